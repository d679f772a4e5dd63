/*
 * Checks the run log and the daily debug log kept in the host folder. BeginLog opens the log or
 * appends to it, WriteLog adds a step line, WriteLogRow holds a row line until the next step or
 * the end, and EndLog closes the log. Each test runs in a HostFolderTest folder reached through At
 * and Entries. TearDown sets Mode back to the user-content mode and closes the log, so a test that
 * changes Mode or leaves the log open does not carry over into the next one.
 */
#include "core/run_log.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <regex>

#include "core_fixture.h"

namespace fs = std::filesystem;
using testing_support::ReadFile;
using testing_support::WriteFile;
using namespace tolvarin;

namespace {

class RunLogTest : public core_testing::HostFolderTest {
 protected:
  // Mode is reset before EndLog because the test of other modes shows that EndLog leaves the log
  // open outside the user-content mode.
  void TearDown() override {
    Settings().Mode = kUserContentMode;
    EndLog(false);
    core_testing::HostFolderTest::TearDown();
  }
};

// Each field is zero-padded, as in 2024-03-05 07:08:09. The log tests match the same 19 characters
// with [-0-9 :]{19}.
const std::regex kStamp(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d)");

TEST(TimeStamp, WrittenAsTheLogsWriteIt) {
  // The time is built through mktime on local time with tm_isdst -1, so the expected text holds in
  // any time zone. tm_mon 2 is March because months count from 0.
  std::tm tm{};
  tm.tm_year = 2024 - 1900;
  tm.tm_mon = 2;
  tm.tm_mday = 5;
  tm.tm_hour = 7;
  tm.tm_min = 8;
  tm.tm_sec = 9;
  tm.tm_isdst = -1;
  const auto when = std::chrono::system_clock::from_time_t(std::mktime(&tm));
  EXPECT_EQ(FormatTimeStamp(when), "2024-03-05 07:08:09");
  EXPECT_TRUE(std::regex_match(TimeStampNow(), kStamp));
}

TEST_F(RunLogTest, UserContentRunWritesBeginStepsAndEnd) {
  // Matching this earlier line first shows that BeginLog(true) adds its Begin Log stamp after what
  // the file already held.
  core_testing::Put(At("TOLVARIN.LOG"), "earlier run\r\n");
  BeginLog(true);
  WriteLog("Mode = 0");
  EndLog(true);
  WriteLog("after the end");  // nothing between EndLog and the next BeginLog
  const std::string log = ReadFile(At("TOLVARIN.LOG"));
  EXPECT_TRUE(std::regex_match(log, std::regex("earlier run\r\nBegin Log: [-0-9 :]{19}\r\nMode = 0\r\n"
                                               "End Log: [-0-9 :]{19}\r\n")))
      << log;
  EXPECT_EQ(Entries(), (std::vector<std::string>{"TOLVARIN.LOG"}));  // appended, found whatever its case
}

// Row lines wait for the next step line (a killed run keeps every step before the
// kill) and come out in their place, or at the end of the log.
TEST_F(RunLogTest, RowLinesGoOutWithTheNextStepInTheirPlace) {
  // BeginLog(false) writes no Begin Log line, so the expected texts start straight with the first
  // step.
  BeginLog(false);
  WriteLog("Copying table: QUESTS");
  WriteLogRow("Mapping image: 0");
  // Only the step line is on disk at this point; the row line is still held.
  EXPECT_EQ(ReadFile(At("tolvarin.log")), "Copying table: QUESTS\r\n");
  WriteLog("Copying table: EXAMS");
  WriteLogRow("    Copied Row ID#0000001 to 0000001");
  EXPECT_EQ(ReadFile(At("tolvarin.log")), "Copying table: QUESTS\r\nMapping image: 0\r\nCopying table: EXAMS\r\n");
  EndLog(false);
  EXPECT_EQ(ReadFile(At("tolvarin.log")), "Copying table: QUESTS\r\nMapping image: 0\r\nCopying table: EXAMS\r\n"
                                          "    Copied Row ID#0000001 to 0000001\r\n");
  // In the recover mode row lines are dropped, not held, so reopening and closing leaves no trace
  // of them.
  Settings().Mode = kRecoverMode;
  BeginLog(false);
  WriteLogRow("not in this mode");
  EndLog(false);
  EXPECT_EQ(ReadFile(At("tolvarin.log")).find("not in this mode"), std::string::npos);
}

// A run that ends through exit() without closing the log keeps its last row lines.
TEST_F(RunLogTest, ARunThatEndsThroughExitKeepsItsLastRows) {
  // EXPECT_EXIT runs the block in a child process. The parent then reads what the child left on
  // disk after std::exit with no EndLog, and the held row line must be there.
  EXPECT_EXIT(
      {
        BeginLog(false);
        WriteLog("Copying table: QUESTS");
        WriteLogRow("Mapping image: 0");
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
  EXPECT_EQ(ReadFile(At("tolvarin.log")), "Copying table: QUESTS\r\nMapping image: 0\r\n");
}

TEST_F(RunLogTest, OtherModesWriteNoStepAndNeverClose) {
  BeginLog(true);  // start-up opens it while Mode is still 0
  Settings().Mode = kRecoverMode;
  WriteLog("Mode = 2");
  // After Mode changes, WriteLog adds nothing and EndLog(true) writes no End Log line. Only the
  // begin line remains, and the log stays open.
  EndLog(true);
  EXPECT_TRUE(RunLogIsOpen());
  const std::string log = ReadFile(At("tolvarin.log"));
  EXPECT_TRUE(std::regex_match(log, std::regex("Begin Log: [-0-9 :]{19}\r\n"))) << log;
}

TEST_F(RunLogTest, ClosingAndReopeningWithoutLinesKeepsOneFile) {
  BeginLog(true);
  // EndLog(false) adds no End Log line, unlike EndLog(true). The second BeginLog(false) then goes
  // on in the same file.
  EndLog(false);
  BeginLog(false);
  WriteLog("step");
  const std::string log = ReadFile(At("tolvarin.log"));
  EXPECT_TRUE(std::regex_match(log, std::regex("Begin Log: [-0-9 :]{19}\r\nstep\r\n"))) << log;
}

TEST_F(RunLogTest, LogButtonAddsNoLineAndLaterStepsGoOnInTheSameFile) {
  // PATH is saved so it can be restored after the viewer call and before the log is read.
  const std::string path = ::getenv("PATH") ? ::getenv("PATH") : "";
  ::setenv("PATH", App().c_str(), 1);  // no viewer here: nothing is started
  BeginLog(true);
  WriteLog("before");
  // The failed open must add no line, and the steps written before and after it land in the same
  // file.
  EXPECT_FALSE(OpenRunLogInViewer());
  WriteLog("after");
  ::setenv("PATH", path.c_str(), 1);
  const std::string log = ReadFile(At("tolvarin.log"));
  EXPECT_TRUE(std::regex_match(log, std::regex("Begin Log: [-0-9 :]{19}\r\nbefore\r\nafter\r\n"))) << log;
}

// Gives the debug log name for the day daysBack before today, in local time.
std::string DayName(int daysBack) {
  std::time_t t = std::time(nullptr);
  std::tm tm{};
  ::localtime_r(&t, &tm);
  // A negative or zero tm_mday is normalised back into earlier months by mktime. Setting the hour
  // to noon keeps a daylight-saving shift from moving the date.
  tm.tm_mday -= daysBack;
  tm.tm_hour = 12;
  tm.tm_isdst = -1;
  t = std::mktime(&tm);
  ::localtime_r(&t, &tm);
  char buffer[32];
  std::strftime(buffer, sizeof buffer, "debuglog_%Y_%m_%d.txt", &tm);
  return buffer;
}

TEST_F(RunLogTest, DebugLogPrunesEightToThirtyDaysAndWritesNothing) {
  // Files 7, 8, 30 and 31 days old are made; only the two in the eight-to-thirty range are pruned.
  for (int days : {7, 8, 30, 31}) core_testing::Put(At("Logs/" + DayName(days)), "");
  InitDebugLog();
  // The name is set for today, but with the switch off no file is made, and Logs stays the only
  // entry in the host folder.
  EXPECT_EQ(DebugLogName(), At("Logs/" + DayName(0)));
  EXPECT_EQ(Entries("Logs"), (std::vector<std::string>{DayName(31), DayName(7)}));
  WriteDebugLog("TOLVARIN ERROR: x");  // the switch is off
  EXPECT_FALSE(fs::exists(At("Logs/" + DayName(0))));
  EXPECT_EQ(Entries(), (std::vector<std::string>{"Logs"}));
}

TEST_F(RunLogTest, DebugLogMakesItsFolderAndWritesWhenSwitchedOn) {
  InitDebugLog();
  // With no folder there, InitDebugLog makes one named logs in lower case.
  EXPECT_TRUE(fs::is_directory(At("logs")));
  SetDebugLogSwitch(true);
  WriteDebugLog("line one");
  SetDebugLogSwitch(false);
  EXPECT_EQ(ReadFile(At("logs/" + DayName(0))), "line one\r\n");
}

}  // namespace
