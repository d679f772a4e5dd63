// The real program with a display: a bad Mode shows the facility's box in a real
// window (under Xvfb), and without a display it still prints the box and ends; a
// display that cannot be reached never ends a run with an abort.
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/terminate.h"
#include "host_run.h"
#include "virtual_display.h"

namespace {

using app_testing::HostRun;
using app_testing::RunResult;
using app_testing::DisplayTest;
using app_testing::FailingDisplay;
using app_testing::VirtualDisplay;

TEST(WindowProcess, BadModeShowsTheFacilityBoxOnTheDisplay) {
  VirtualDisplay display;
  if (display.Name().empty()) GTEST_SKIP() << display.Missing();

  HostRun host;
  host.HostIni("");
  const RunResult run = host.RunOnDisplay({"AppPath:" + host.App(), "Mode:Backup"}, {"OK"}, display.Name());

  EXPECT_EQ(run.status, tolvarin::kTerminateStatus) << run.stderrText;
  const std::vector<tolvarin::ShownBox>& boxes = run.boxes;
  ASSERT_EQ(boxes.size(), 1u) << run.stderrText;
  EXPECT_EQ(boxes[0].kind, "Facility");
  EXPECT_EQ(boxes[0].box.text, "Invalid Mode parameter.");
  EXPECT_EQ(boxes[0].box.captions, std::vector<std::string>{"OK"});
  // The box was a window: nothing went to the console.
  EXPECT_EQ(run.stderrText.find("Invalid Mode parameter."), std::string::npos) << run.stderrText;
}

TEST(WindowProcess, WithoutADisplayTheBoxIsPrinted) {
  HostRun host;
  host.HostIni("");
  const RunResult run = host.RunUnscripted({"Mode:Backup"});
  EXPECT_EQ(run.status, tolvarin::kTerminateStatus);
  EXPECT_NE(run.stderrText.find("Invalid Mode parameter."), std::string::npos) << run.stderrText;
}

// A display that cannot be reached: one that takes each connection and closes it, or
// one that answers the first connection (a look at it) and closes the next (Qt's own),
// as a display that stops answering. A run that shows no window never reaches for it;
// one that shows a box says on stderr and in the run log that the display could not be
// reached and goes on without windows; a run whose work is in windows says so and ends
// non-zero. None ends with an abort.
struct UnreachableCase {
  const char* name;
  bool answersFirst;  // the display answers the first connection
  std::vector<std::string> words;
  int status;
  bool reached;  // the run reached for the display
};
void PrintTo(const UnreachableCase& c, std::ostream* out) { *out << c.name; }

class UnreachableDisplay : public DisplayTest, public ::testing::WithParamInterface<UnreachableCase> {};

TEST_P(UnreachableDisplay, NeverEndsARunWithAnAbort) {
  const UnreachableCase c = GetParam();
  const FailingDisplay display(c.answersFirst ? Display() : "");
  ASSERT_FALSE(display.Name().empty()) << "no socket for the display";
  HostRun host;
  host.HostIni("");
  host.Put("Course/readme.txt", "a course folder");
  std::vector<std::string> args{"AppPath:" + host.App(), "CoursePath:" + host.At("Course")};
  args.insert(args.end(), c.words.begin(), c.words.end());
  const RunResult run = host.RunOnDisplay(args, {}, display.Name());

  EXPECT_EQ(run.status, c.status) << run.stderrText;
  if (!c.reached) {
    EXPECT_EQ(display.Connections(), 0) << run.stderrText;
    return;
  }
  const std::string said = "The display \"" + display.Name() + "\" could not be reached: ";
  EXPECT_NE(run.stderrText.find("TOLVARIN: " + said), std::string::npos) << run.stderrText;
  EXPECT_NE(host.Log().find("TOLVARIN ERROR: " + said), std::string::npos) << host.Log();
}

INSTANTIATE_TEST_SUITE_P(
    Runs, UnreachableDisplay,
    ::testing::Values(
        UnreachableCase{"NothingToShowRefused", false, {"Mode:FIXCOURSEDAT"}, 0, false},
        UnreachableCase{"NothingToShowAnsweredOnce", true, {"Mode:FIXCOURSEDAT"}, 0, false},
        UnreachableCase{"PrecisionBackupAnsweredOnce", true, {"Mode:PRECISIONBACKUP"}, 1, false},
        UnreachableCase{"ABoxRefused", false, {"Mode:Backup"}, tolvarin::kTerminateStatus, true},
        UnreachableCase{"ABoxAnsweredOnce", true, {"Mode:Backup"}, tolvarin::kTerminateStatus, true},
        UnreachableCase{"AWindowedModeRefused", false, {"Mode:PRECISIONRESTORE"}, 1, true},
        UnreachableCase{"AWindowedModeAnsweredOnce", true, {"Mode:PRECISIONRESTORE"}, 1, true}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
