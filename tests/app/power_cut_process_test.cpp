// The real program recorded through the disk layer (TOLVARIN_DISK_JOURNAL): at every
// removal or replacement of a file the run did not write, nothing it wrote is still
// unsynced, and a power cut acted out at each such step leaves the course, or its
// whole backup, in place.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <set>

#include "construction/upgrade_fixture.h"
#include "core/folder_replacement.h"
#include "core/run_log.h"
#include "core/settings.h"
#include "course_maker.h"
#include "course_tables.h"
#include "data/codebase.h"
#include "host_run.h"
#include "power_cut.h"
#include "platform/zip/zip.h"
#include "support/disk_replay.h"
#include "support/test_support.h"
#include "virtual_display.h"

namespace fs = std::filesystem;
using app_testing::FolderRows;
using testing_support::DiskReplay;

namespace {

using app_testing::RunLogFile;

// Beside the logs, what a restore or an import into work copies writes that nothing
// left rests on: its own copy of the backup or package in its staging folder, which
// it only reads.
bool LogOrSourceCopy(const std::string& path) {
  return RunLogFile(path) || path.find("/UpgradeInPlace/") != std::string::npos;
}

bool LogOrBlank(const std::string& path) { return app_testing::RunLogOrBlankTable(path); }

// The rows of every folder of tables below a folder, by its path there.
std::map<std::string, std::map<std::string, std::multiset<std::string>>> TreeRows(const std::string& top) {
  std::map<std::string, std::map<std::string, std::multiset<std::string>>> rows;
  for (const auto& entry : fs::recursive_directory_iterator(top))
    if (entry.is_directory() && !FolderRows(entry.path()).empty())
      rows[fs::relative(entry.path(), top).string()] = FolderRows(entry.path());
  return rows;
}

// A course maker installation in a scratch folder, the journal of a recorded run and
// the folder a power cut is acted out in.
struct RecordedInstall {
  // A path below the scratch folder, in the cut.
  std::string InCut(const std::string& path) const {
    return cut.str() + "/" + fs::relative(path, host.Scratch()).string();
  }

  app_testing::HostRun host;
  testing_support::TempDir journal;
  testing_support::TempDir cut;
  course_maker::MadeCourse made;
};

std::map<std::string, std::string> Pictures(const std::string& folder) {
  return app_testing::FileBytes(folder, {".gif", ".jpg", ".bmp"});
}

class PowerCutProcess : public ::testing::Test, protected RecordedInstall {
 protected:
  static void SetUpTestSuite() {
    if (tolvarin::Engine().EngineHandle == 0) tolvarin::InitCodeBase();
  }
  void SetUp() override {
    course_maker::CourseOptions options;
    options.questions = 120;
    made = course_maker::MakeCourse(host.Scratch() + "/Install", options);
    backup = host.Scratch() + "/Backup";
    tolvarin::Paths().DatabasesRoot = made.install.databases;
  }
  std::vector<std::string> Args(const std::string& operation) const {
    return {"AppPath:" + made.install.app, "Mode:UserContent", "Operation:" + operation,
            "CoursePath:" + made.install.course, "BackupPath:" + backup};
  }
  // Runs the operation with the disk layer recording it, and finds nothing the run
  // wrote unsynced where it removed or replaced a file it did not write.
  DiskReplay RunRecorded(const std::string& operation) { return RunRecorded(Args(operation)); }
  DiskReplay RunRecorded(const std::vector<std::string>& args, bool (*ignore)(const std::string&) = RunLogFile) {
    return app_testing::RecordedRun(host, journal.str() + "/j", [&] { return host.Run(args); }, ignore);
  }
  // A game package (a backup of another course, with an activity file naming a question).
  std::string MakeGamePackage() {
    course_maker::CourseOptions options;
    options.questions = 40;
    options.seed = 2;
    const course_maker::MadeCourse other = course_maker::MakeCourse(host.Scratch() + "/Other", options);
    const std::string package = host.Scratch() + "/Package";
    const auto packed = app_testing::MakeGamePackage(host, other.install.app, other.install.course, package);
    EXPECT_EQ(packed.status, 0) << packed.stderrText;
    fs::remove_all(package + "/CourseTables");
    testing_support::WriteFile(package + "/game.lda", "<activity>\n<question_id>0000001</question_id>\n</activity>\n");
    return package;
  }
  std::vector<std::string> GameImportArgs(const std::string& package) const {
    return {"AppPath:" + made.install.app, "Mode:UserContent", "Operation:LUDORAIMPORT",
            "CoursePath:" + made.install.course, "BackupPath:" + package};
  }
  // The power cut acted out at each of points leaves the course as it was or as the
  // whole run left it, and a run that said it was done is on the disk.
  using Rows = std::map<std::string, std::multiset<std::string>>;
  void ExpectTheCourseAsItWasOrWhole(const DiskReplay& replay, const std::vector<std::size_t>& points,
                                     const Rows& before, const Rows& after) {
    for (const std::size_t step : points) {
      replay.PowerCutAt(step, cut.str());
      const auto course = FolderRows(InCut(made.install.course));
      EXPECT_TRUE(course == before || course == after) << "after step " << step << " (" << replay.StepText(step) << ")";
    }
    replay.PowerCutAt(replay.Steps(), cut.str());
    EXPECT_EQ(FolderRows(InCut(made.install.course)), after);
  }
  std::string backup;
};

TEST_F(PowerCutProcess, ABackupHasWrittenEverythingDurablyBeforeItEmptiesTheCourse) {
  const auto before = FolderRows(made.install.course);
  const DiskReplay replay = RunRecorded("BACKUP");
  ASSERT_GT(replay.Steps(), 0u);
  const auto written = FolderRows(backup);
  ASSERT_FALSE(written.empty());
  const auto pictures = Pictures(backup);
  ASSERT_FALSE(pictures.empty());

  // The power cut acted out at the course's first and last removal and between.
  const auto points = app_testing::CutPoints(replay, made.install.course);
  ASSERT_FALSE(points.empty());
  for (const std::size_t step : points) {
    replay.PowerCutAt(step, cut.str());
    const auto course = FolderRows(InCut(made.install.course));
    const bool courseWhole = course == before;
    const bool backupWhole =
        fs::exists(InCut(backup)) && FolderRows(InCut(backup)) == written && Pictures(InCut(backup)) == pictures;
    EXPECT_TRUE(courseWhole || backupWhole) << "after step " << step << " (" << replay.StepText(step) << ")";
  }
  // A backup that said it was done is on the disk.
  replay.PowerCutAt(replay.Steps(), cut.str());
  EXPECT_EQ(FolderRows(InCut(backup)), written);
  EXPECT_EQ(Pictures(InCut(backup)), pictures);
}

TEST_F(PowerCutProcess, ARestoreHasWrittenEverythingDurablyBeforeItReplacesTheCourse) {
  const auto original = FolderRows(made.install.course);
  ASSERT_EQ(host.Run(Args("BACKUP")).status, 0);
  const auto before = FolderRows(made.install.course);
  const DiskReplay replay = RunRecorded(Args("RESTORE"), LogOrSourceCopy);
  const auto after = FolderRows(made.install.course);
  ASSERT_EQ(after, original);
  // The restore replaces no table of the emptied course: the cut is acted out at
  // steps spread over the whole run.
  std::vector<std::size_t> points;
  for (std::size_t i = 1; i <= 8; ++i) points.push_back(replay.Steps() * i / 8);
  ExpectTheCourseAsItWasOrWhole(replay, points, before, after);
}

// The layer's full disk, met inside the real program at counted steps of a backup:
// the run fails with a non-zero status and the course keeps every row (or is emptied
// only behind its whole backup); a run with room then backs it up whole.
TEST_F(PowerCutProcess, ABackupThatMeetsAFullDiskAtACountedStepFailsAndKeepsTheCourse) {
  const auto before = FolderRows(made.install.course);
  const std::string saved = host.Scratch() + "/saved-course";
  fs::copy(made.install.course, saved, fs::copy_options::recursive);
  const std::size_t steps = RunRecorded("BACKUP").Steps();
  ASSERT_GT(steps, 10u);
  const auto written = FolderRows(backup);
  int failed = 0;
  for (const std::size_t full : {steps / 4, steps / 2, steps * 3 / 4}) {
    fs::remove_all(made.install.course);
    fs::copy(saved, made.install.course, fs::copy_options::recursive);
    fs::remove_all(backup);
    fs::remove_all(journal.str() + "/j");
    host.AddEnvironment(DiskReplay::Environment(journal.str() + "/j", host.Scratch(), 0, static_cast<long>(full)));
    const auto run = host.Run(Args("BACKUP"));
    // A run whose last writes came before the disk filled ends whole; any other fails,
    // with the course as it was (or emptied only behind its whole backup).
    const bool backupWhole = fs::exists(backup) && FolderRows(backup) == written;
    const bool courseWhole = FolderRows(made.install.course) == before;
    if (run.status != 0) ++failed;
    EXPECT_TRUE(run.status == 0 ? backupWhole : (courseWhole || backupWhole)) << "full from step " << full;
  }
  EXPECT_GT(failed, 0);
  fs::remove_all(made.install.course);
  fs::copy(saved, made.install.course, fs::copy_options::recursive);
  fs::remove_all(backup);
  fs::remove_all(journal.str() + "/j");
  host.AddEnvironment(DiskReplay::Environment(journal.str() + "/j", host.Scratch()));
  ASSERT_EQ(host.Run(Args("BACKUP")).status, 0);
  EXPECT_EQ(FolderRows(backup), written);
}

TEST_F(PowerCutProcess, AnAutomaticBackupReplacesTheOldestSlotOnlyWhole) {
  const std::vector<std::string> args = {"AppPath:" + made.install.app, "Mode:DIRECTCOPY",
                                         "CoursePath:" + made.install.course, "BackupPath:" + backup};
  ASSERT_EQ(host.Run(args).status, 0);
  const auto rows = FolderRows(backup + "/1");
  ASSERT_FALSE(rows.empty());
  // Five slots, the third the oldest: this run replaces it.
  const int ages[] = {5, 6, 9, 7, 8};
  for (int n = 1; n <= 5; ++n) {
    const std::string slot = backup + "/" + std::to_string(n);
    if (n > 1) fs::copy(backup + "/1", slot, fs::copy_options::recursive);
    std::string ini = testing_support::ReadFile(slot + "/TOLVARIN.INI");
    const std::size_t at = ini.find("Created=");
    ASSERT_NE(at, std::string::npos);
    ini.replace(at + 8, 19, tolvarin::FormatTimeStamp(std::chrono::system_clock::now() -
                                                       std::chrono::hours(24 * ages[n - 1])));
    testing_support::WriteFile(slot + "/TOLVARIN.INI", ini);
  }
  const std::string slot = backup + "/3";
  const std::string before = testing_support::ReadFile(slot + "/TOLVARIN.INI");
  const DiskReplay replay = RunRecorded(args);
  ASSERT_NE(testing_support::ReadFile(slot + "/TOLVARIN.INI"), before);
  ASSERT_EQ(FolderRows(slot), rows);

  // At every step that changes the slots, a whole copy stands in the slot, or beside
  // it as the old one stepped aside (which the next run puts back).
  const auto whole = [&](const std::string& folder) {
    return fs::exists(folder + "/TOLVARIN.INI") && FolderRows(folder) == rows;
  };
  const auto points = app_testing::CutPoints(replay, backup);
  ASSERT_FALSE(points.empty());
  for (const std::size_t step : points) {
    replay.PowerCutAt(step, cut.str());
    EXPECT_TRUE(whole(InCut(slot)) || whole(InCut(tolvarin::OldFolderBeside(slot))))
        << "after step " << step << " (" << replay.StepText(step) << ")";
    EXPECT_EQ(FolderRows(InCut(made.install.course)), rows);
  }
  // An automatic backup that said it was done is on the disk.
  replay.PowerCutAt(replay.Steps(), cut.str());
  EXPECT_NE(testing_support::ReadFile(InCut(slot) + "/TOLVARIN.INI"), before);
}

TEST_F(PowerCutProcess, AGameImportReplacesTheCourseOnlyWhole) {
  const std::string package = MakeGamePackage();
  if (HasFatalFailure()) return;
  const auto before = FolderRows(made.install.course);
  const DiskReplay replay = RunRecorded(GameImportArgs(package), LogOrSourceCopy);
  const auto after = FolderRows(made.install.course);
  ASSERT_NE(after, before);

  const auto points = app_testing::CutPoints(replay, made.install.course);
  ASSERT_FALSE(points.empty());
  ExpectTheCourseAsItWasOrWhole(replay, points, before, after);
}

// An upgrade of a course an older program left: two tables in an older layout, which
// it rebuilds beside them and swaps in, and one under its former name, which it moves
// to its own. A power cut at each of its replacements, then the upgrade run again on
// what the cut left, ends as the whole run did.
TEST_F(PowerCutProcess, AnUpgradeCutAtItsReplacementsAndRunAgainEndsAsTheWholeRun) {
  const fs::path course = made.install.course;
  upgrade_testing::InAnOlderLayout(course, {"quests", "exams"});
  for (const char* extension : {".dbf", ".cdx", ".fpt"})
    if (fs::exists(course / (std::string("sesquests") + extension)))
      fs::rename(course / (std::string("sesquests") + extension), course / (std::string("sesquest") + extension));
  const std::vector<std::string> args = {"AppPath:" + made.install.app, "Mode:NEWUPGRADE"};
  const DiskReplay replay = RunRecorded(args, LogOrBlank);
  const auto after = FolderRows(course);
  ASSERT_TRUE(upgrade_testing::Conforms(course / "quests.dbf", "quests"));
  ASSERT_TRUE(fs::exists(course / "sesquests.dbf") && !fs::exists(course / "sesquest.dbf"));

  const auto points = app_testing::CutPoints(replay, course.string(), 5, LogOrBlank);
  ASSERT_GE(points.size(), 4u);
  for (const std::size_t step : points) {
    replay.PowerCutAt(step, cut.str());
    const auto again = host.Run({"AppPath:" + InCut(made.install.app), "Mode:NEWUPGRADE"});
    EXPECT_EQ(again.status, 0) << "after step " << step << " (" << replay.StepText(step) << ")\n" << again.stderrText;
    EXPECT_EQ(FolderRows(InCut(course)), after) << "after step " << step << " (" << replay.StepText(step) << ")";
  }
}

// APPENDPACKAGE lays out a course its install set delivers in data.zip, takes the
// install set away and upgrades the live course (two tables in an older layout): a
// power cut at each of its replacements, then the run again, ends as the whole run did.
TEST_F(PowerCutProcess, AnAppendedPackageCutAtItsReplacementsAndRunAgainEndsAsTheWholeRun) {
  course_maker::CourseOptions options;
  options.questions = 40;
  options.seed = 2;
  const course_maker::MadeCourse other = course_maker::MakeCourse(host.Scratch() + "/Other", options);
  const fs::path delivered = fs::path(made.install.databases) / "CorvaneInst" / "1" / "4";
  upgrade_testing::MakeArea(delivered.parent_path(), 1, "Science");
  upgrade_testing::MakeCourse(delivered, 4);
  std::vector<std::string> files;
  for (const auto& entry : fs::directory_iterator(other.install.course)) {
    const std::string extension = entry.path().extension().string();
    if (extension == ".dbf" || extension == ".cdx" || extension == ".fpt") files.push_back(entry.path().string());
  }
  ASSERT_TRUE(zipio::WriteArchive((delivered / "data.zip").string(), files).ok);
  fs::remove_all(host.Scratch() + "/Other");
  upgrade_testing::InAnOlderLayout(made.install.course, {"quests", "exams"});
  const std::vector<std::string> args = {"AppPath:" + made.install.app, "Mode:APPENDPACKAGE"};
  const DiskReplay replay = RunRecorded(args, LogOrBlank);
  const auto after = TreeRows(made.install.brand);
  ASSERT_EQ(after.size(), 2u) << "the delivered course is laid out beside the live one";
  ASSERT_FALSE(fs::exists(delivered));

  const auto points = app_testing::CutPoints(replay, made.install.databases, 5, LogOrBlank);
  ASSERT_GE(points.size(), 4u);
  for (const std::size_t step : points) {
    replay.PowerCutAt(step, cut.str());
    const auto again = host.Run({"AppPath:" + InCut(made.install.app), "Mode:APPENDPACKAGE"});
    EXPECT_EQ(again.status, 0) << "after step " << step << " (" << replay.StepText(step) << ")\n" << again.stderrText;
    EXPECT_EQ(TreeRows(InCut(made.install.brand)), after) << "after step " << step << " (" << replay.StepText(step)
                                                         << ")";
  }
}

// A recovery of an automatic backup in mode 2 (with windows): the slot's tables take
// the place of the course's. A power cut at each of its replacements leaves the course
// with its former tables or the slot's, and a recovery run again on what the cut left
// gives the slot's.
class PowerCutRecovery : public app_testing::DisplayTest, protected RecordedInstall {
 protected:
  void SetUp() override {
    DisplayTest::SetUp();
    if (IsSkipped()) return;
    if (tolvarin::Engine().EngineHandle == 0) tolvarin::InitCodeBase();
    course_maker::CourseOptions options;
    options.questions = 40;
    made = course_maker::MakeCourse(host.Scratch() + "/Install", options);
    tolvarin::Paths().DatabasesRoot = made.install.databases;
  }
  std::vector<std::string> Args(const std::string& app) const {
    return {"AppPath:" + app, "Brand:Corvane", "AreaID:1", "CourseID:3"};
  }
};

TEST_F(PowerCutRecovery, ARecoveryCutAtItsReplacementsLeavesTheFormerTablesOrTheSlotsAndRunAgainEndsWhole) {
  auto directCopy = Args(made.install.app);
  directCopy.push_back("Mode:DIRECTCOPY");
  ASSERT_EQ(host.Run(directCopy).status, 0);
  const std::string slot = made.install.databases + "/Backup/Corvane/Science/Biology/1";
  const auto recovered = FolderRows(slot);
  // Since the backup a table was dropped.
  const fs::path course = made.install.course;
  for (const char* extension : {".dbf", ".cdx", ".fpt"})
    fs::remove(course / (std::string("exams") + extension));
  const auto former = FolderRows(course);
  ASSERT_NE(former, recovered);

  const std::vector<std::string> steps = {"pick:lstCourses=Biology", "click:cmdRecover", "Yes", "OK"};
  auto recover = Args(made.install.app);
  recover.push_back("Mode:RECOVER");
  const DiskReplay replay =
      app_testing::RecordedRun(host, journal.str() + "/j", [&] { return host.RunOnDisplay(recover, steps, Display()); });
  ASSERT_EQ(FolderRows(course), recovered);

  const auto points = app_testing::CutPoints(replay, course.string(), 5, LogOrBlank);
  ASSERT_GE(points.size(), 4u);
  for (const std::size_t step : points) {
    const std::string when = "after step " + std::to_string(step) + " (" + replay.StepText(step) + ")";
    replay.PowerCutAt(step, cut.str());
    const auto cutRows = FolderRows(InCut(course.string()));
    EXPECT_TRUE(cutRows == former || cutRows == recovered) << when;
    auto again = Args(InCut(made.install.app));
    again.push_back("Mode:RECOVER");
    const auto run = host.RunOnDisplay(again, steps, Display());
    EXPECT_EQ(run.status, 0) << when << "\n" << run.stderrText;
    EXPECT_EQ(FolderRows(InCut(course.string())), recovered) << when;
  }
}

// An import stopped after its group went in, and finished by another run but for the
// package's activity file, leaves the rewritten file beside the package's: the next
// import puts it in place, on the disk by the time it ends.
TEST_F(PowerCutProcess, AnActivityFileLeftAsideIsPutInPlaceDurably) {
  const std::string package = MakeGamePackage();
  if (HasFatalFailure()) return;
  const std::string activity = package + "/game.lda";
  const std::string original = testing_support::ReadFile(activity);
  ASSERT_EQ(host.Run(GameImportArgs(package)).status, 0);
  const std::string rewritten = testing_support::ReadFile(activity);
  ASSERT_NE(rewritten, original);
  fs::rename(activity, activity + ".tolvarin-new");
  testing_support::WriteFile(activity, original);

  const DiskReplay replay = RunRecorded(GameImportArgs(package), LogOrSourceCopy);
  ASSERT_EQ(testing_support::ReadFile(activity), rewritten);
  replay.PowerCutAt(replay.Steps(), cut.str());
  EXPECT_EQ(testing_support::ReadFile(InCut(activity)), rewritten);
}

}  // namespace
