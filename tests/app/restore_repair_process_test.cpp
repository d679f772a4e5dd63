// The gradebook's restore-point dialog and the repair dialog through the real
// program with windows (under Xvfb), on a course maker course, driven by scripted
// steps: Mode:PRECISIONRESTORE on backups made by Mode:PRECISIONBACKUP runs, and
// Mode:REPAIRCORRUPTTABLE on damaged tables.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "core/settings.h"
#include "course_maker.h"
#include "course_tables.h"
#include "data/codebase.h"
#include "data/open_table.h"
#include "data/table_registry.h"
#include "host_run.h"
#include "kill_point.h"
#include "power_cut.h"
#include "platform/xbase/xbase.h"
#include "virtual_display.h"

namespace fs = std::filesystem;
using app_testing::HostRun;
using app_testing::RunResult;
using app_testing::DisplayTest;
using testing_support::ReadFile;
using testing_support::WriteFile;

namespace {

std::map<std::string, std::string> TableFiles(const fs::path& folder) {
  return app_testing::FileBytes(folder, {".dbf", ".cdx", ".fpt"});
}

// Each row's first field and its field at index, joined by "|".
std::multiset<std::string> KeyAndText(const std::multiset<std::string>& rows, std::size_t index) {
  std::multiset<std::string> kept;
  for (const std::string& row : rows) {
    std::vector<std::string> fields(1);
    for (char c : row) {
      if (c == '|') fields.emplace_back();
      else fields.back() += c;
    }
    kept.insert(fields[0] + "|" + (index < fields.size() ? fields[index] : ""));
  }
  return kept;
}

// A profile's element naming rows of a table by their key values.
std::string TableElement(const std::string& name, const std::string& tag, const std::vector<std::int32_t>& ids) {
  std::string element = "<TableBackupProfile><Name>" + name + "</Name><Tag>" + tag + "</Tag>";
  for (const std::int32_t id : ids) {
    char text[16];
    std::snprintf(text, sizeof text, "%07d", id);
    element += "<ID>" + std::string(text) + "</ID>";
  }
  return element + "</TableBackupProfile>";
}

class RestoreRepairProcess : public DisplayTest {
 public:
  void SetUp() override {
    DisplayTest::SetUp();
    if (IsSkipped()) return;
    if (tolvarin::Engine().EngineHandle == 0) tolvarin::InitCodeBase();
    course_maker::CourseOptions options;
    options.questions = 60;
    made = course_maker::MakeCourse(host.Scratch() + "/Install", options);
    course = made.install.course;
    backups = fs::path(made.install.databases) / "Backup";
  }
  RunResult Run(const std::string& mode, const std::vector<std::string>& steps) const {
    return host.RunOnDisplay({"AppPath:" + made.install.app, "Mode:" + mode}, steps, Display());
  }
  // Sets the question text of the course's record.
  void Change(long record, const std::string& text) const {
    const xbase::Data4 data =
        xbase::d4open(tolvarin::Engine().EngineHandle, (course / "quests.dbf").string());
    ASSERT_NE(data, 0);
    ASSERT_EQ(xbase::d4go(data, record), 0);
    xbase::f4assign(xbase::d4field(data, "question"), text);
    ASSERT_EQ(xbase::d4flush(data), 0);
    xbase::d4close(data);
  }
  // A precision backup of the first questions of the course, as the gradebook makes
  // one: its profile, then a PRECISIONBACKUP run; each an hour after the one before.
  void Backup(int number) const {
    const fs::path folder = backups / ("GradebookBackup" + std::to_string(number));
    PrecisionBackupInto(folder);
    fs::last_write_time(folder / "backupprofile.xml",
                        fs::file_time_type::clock::now() - std::chrono::hours(10 - number));
  }
  // The profile of the first questions of the course (or of the tables given, their
  // TableBackupProfile elements) into the folder, then a PRECISIONBACKUP run on it.
  void PrecisionBackupInto(const fs::path& folder, std::string tables = "") const {
    fs::create_directories(folder);
    if (tables.empty()) {
      std::vector<std::int32_t> first;
      for (int i = 0; i < 6; ++i) first.push_back(made.content.questions[static_cast<std::size_t>(i)].id);
      tables = TableElement("quests", "quest_id", first);
    }
    WriteFile(folder / "backupprofile.xml",
              "<CourseBackupProfile><Path>" + course.string() + "/</Path>" + tables + "</CourseBackupProfile>");
    const RunResult run = host.Run({"AppPath:" + made.install.app, "Mode:PRECISIONBACKUP",
                                        "BackupPath:" + folder.string()});
    ASSERT_EQ(run.status, 0) << run.stderrText;
  }

  HostRun host;
  course_maker::MadeCourse made;
  fs::path course, backups;
};

// Where a backup holds the course's tables: below its folder as the course lies below the brand folder.
fs::path BackupTables(const fs::path& backups, int number) {
  return backups / ("GradebookBackup" + std::to_string(number)) / "Science" / "Biology";
}

const std::vector<std::string> kToCourse{"click:cmdRestoreTypeNext", "shot:type", "click:cmdChooseNext",
                                         "pick:lstCourses=Biology", "shot:courses", "click:cmdRestore"};

TEST_F(RestoreRepairProcess, RestoringToTheThirdBackupAppliesOneToThreeAfterACheckedRestorePoint) {
  Backup(1);
  Change(2, "Changed before the second backup");
  Backup(2);
  Change(3, "Changed before the third backup");
  Backup(3);
  Change(1, "Changed after every backup");
  Change(2, "Changed again after every backup");
  const auto before = TableFiles(course);
  const auto rowsBefore = app_testing::Rows(course / "quests.dbf");

  // Declining the question, or closing the dialog, changes nothing.
  for (const std::vector<std::string>& steps :
       {std::vector<std::string>{"close:frmGBRestore"},
        [] {
          auto s = kToCourse;
          s.insert(s.end(), {"No", "close:frmGBRestore"});
          return s;
        }()}) {
    const RunResult run = Run("PRECISIONRESTORE", steps);
    EXPECT_EQ(run.status, 0) << run.stderrText;
    EXPECT_EQ(TableFiles(course), before);
    EXPECT_FALSE(fs::exists(backups / "RestorePoint1.zip"));
  }

  std::vector<std::string> steps = kToCourse;
  steps.insert(steps.end(), {"Yes", "OK", "close:frmGBRestore"});
  const RunResult run = Run("PRECISIONRESTORE", steps);
  ASSERT_EQ(run.status, 0) << run.stderrText;
  ASSERT_EQ(run.boxes.size(), 2u) << run.stderrText;
  EXPECT_NE(run.boxes[0].box.text.find("to its state on "), std::string::npos) << run.boxes[0].box.text;
  EXPECT_EQ(run.boxes[1].box.text, "Your databases have been restored. ");
  // The course holds exactly the third backup's rows, with clean tags.
  const auto restored = app_testing::Rows(course / "quests.dbf");
  EXPECT_EQ(restored, app_testing::Rows(BackupTables(backups, 3) / "quests.dbf"));
  EXPECT_EQ(restored.size(), 6u);
  std::string all;
  for (const std::string& row : restored) all += row + "\n";
  EXPECT_NE(all.find("Changed before the second backup"), std::string::npos) << all;
  EXPECT_NE(all.find("Changed before the third backup"), std::string::npos) << all;
  EXPECT_EQ(all.find("after every backup"), std::string::npos) << all;
  // The restore point holds the course as it was, every file of it.
  const fs::path unpacked = host.Scratch() + "/unpacked";
  ASSERT_EQ(std::system(("unzip -q -o " + (backups / "RestorePoint1.zip").string() + " -d " + unpacked.string())
                            .c_str()),
            0);
  EXPECT_EQ(TableFiles(unpacked), before);
  EXPECT_EQ(app_testing::Rows(unpacked / "quests.dbf"), rowsBefore);
}

// The test maker's character attributes of the questions and exams a gradebook backup
// names, stored under the upper-case table name ("QUESTS"): the backup holds every one
// of them, and a restore to it brings each back over the values changed and the row
// removed since.
TEST_F(RestoreRepairProcess, ARestoreBringsBackEveryAttributeRowTheBackupHolds) {
  std::map<std::string, std::vector<std::int32_t>> owners;  // QUESTS, EXAMS -> rows with character attributes
  for (const course_maker::AttributeRow& row : made.content.attributes) {
    std::vector<std::int32_t>& ids = owners[row.tableName];
    if (row.valueTable == "charattributes" && std::find(ids.begin(), ids.end(), row.rowId) == ids.end())
      ids.push_back(row.rowId);
  }
  ASSERT_FALSE(owners["QUESTS"].empty());
  ASSERT_FALSE(owners["EXAMS"].empty());
  PrecisionBackupInto(backups / "GradebookBackup1",
                      TableElement("quests", "quest_id", owners["QUESTS"]) + TableElement("exams", "exam_id", owners["EXAMS"]));
  const auto attributes = app_testing::Rows(course / "charattributes.dbf");
  const auto held = app_testing::Rows(BackupTables(backups, 1) / "charattributes.dbf");
  EXPECT_EQ(held, attributes) << "the backup does not hold every attribute row of its rows";

  // Since the backup: every value changed, and the first row removed.
  const xbase::Data4 data = xbase::d4open(tolvarin::Engine().EngineHandle, (course / "charattributes.dbf").string());
  ASSERT_NE(data, 0);
  for (int rc = xbase::d4top(data); rc == 0; rc = xbase::d4skip(data, 1)) {
    xbase::f4assign(xbase::d4field(data, "attr_value"), "Changed since");
    ASSERT_EQ(xbase::d4flush(data), 0);
  }
  ASSERT_EQ(xbase::d4go(data, 1), 0);
  xbase::d4delete(data);
  ASSERT_EQ(xbase::d4pack(data), 0);
  xbase::d4close(data);

  std::vector<std::string> steps = kToCourse;
  steps.insert(steps.end(), {"Yes", "OK", "close:frmGBRestore"});
  const RunResult run = Run("PRECISIONRESTORE", steps);
  ASSERT_EQ(run.status, 0) << run.stderrText;
  ASSERT_EQ(run.boxes.size(), 2u) << run.stderrText;
  EXPECT_EQ(run.boxes[1].box.text, "Your databases have been restored. ");
  EXPECT_EQ(app_testing::Rows(course / "charattributes.dbf"), held);
}

TEST_F(RestoreRepairProcess, ADamagedIncrementLeavesTheCourseAsItWas) {
  Backup(1);
  Backup(2);
  ASSERT_TRUE(fs::exists(BackupTables(backups, 2) / "quests.dbf"));
  WriteFile(BackupTables(backups, 2) / "quests.dbf", std::string(4000, 'x'));
  Change(1, "Changed after every backup");
  const auto before = TableFiles(course);
  std::vector<std::string> steps = kToCourse;
  steps.insert(steps.end(), {"Yes", "OK", "close:frmGBRestore"});
  const RunResult run = Run("PRECISIONRESTORE", steps);
  ASSERT_EQ(run.status, 0) << run.stderrText;
  ASSERT_EQ(run.boxes.size(), 2u) << run.stderrText;
  EXPECT_NE(run.boxes[1].box.text.find("Biology: the backups could not be applied; it was left as it was (its files "
                                       "are also kept in " +
                                       (backups / "RestorePoint1.zip").string()),
            std::string::npos)
      << run.boxes[1].box.text;
  EXPECT_EQ(TableFiles(course), before);
}

// A restore killed at any point: every table of the course opens clean, and once the
// next run has completed or undone what the kill left, the course holds its tables as
// they were or exactly the restored set, never a part of each.
TEST_F(RestoreRepairProcess, ARestoreKilledAtAnyPointLeavesTheCourseAsItWasOrWhollyRestored) {
  tolvarin::Paths().DatabasesRoot = made.install.databases;  // the blank copies of the automatic repair
  Backup(1);
  Change(2, "Changed before the second backup");
  Backup(2);
  Change(1, "Changed after every backup");
  const auto before = TableFiles(course);
  const auto asItWas = app_testing::FolderRows(course);
  const auto putBefore = [&] {
    for (const auto& [name, bytes] : TableFiles(course)) fs::remove(course / name);
    for (const auto& [name, bytes] : before) WriteFile(course / name, bytes);
  };
  std::vector<std::string> steps = kToCourse;
  steps.insert(steps.end(), {"Yes", "OK", "close:frmGBRestore"});
  // What one whole restore leaves: the second backup's questions, with no other table
  // of the course but the attributes table the backups hold.
  ASSERT_EQ(Run("PRECISIONRESTORE", steps).status, 0);
  const auto restored = app_testing::FolderRows(course);
  ASSERT_EQ(restored.at("quests"), app_testing::Rows(BackupTables(backups, 2) / "quests.dbf"));
  ASSERT_NE(asItWas, restored);
  const std::string saved = "Gradebook restore: " + course.string() + " saved into";
  const struct {
    std::string marker;  // a run-log line
    int pauseMicroseconds;
  } points[] = {{saved, 0},
                {saved, 2000},
                {saved, 8000},
                {saved, 20000},
                {"Gradebook restore: applying", 300},
                {"Gradebook restore: putting the restored tables", 0},
                {"Gradebook restore: putting the restored tables", 30000}};
  int killed = 0, asItWasCount = 0;
  for (const auto& point : points) {
    SCOPED_TRACE(point.marker + " +" + std::to_string(point.pauseMicroseconds) + "us");
    putBefore();
    if (app_testing::RunAndKillAt({"AppPath:" + made.install.app, "Mode:PRECISIONRESTORE"},
                                  made.install.app + "/tolvarin.log", point.marker,
                                  std::chrono::microseconds(point.pauseMicroseconds),
                                  host.DisplayEnvironment(steps, Display())))
      ++killed;
    // The course is read once the next run has finished what the kill left: a table
    // caught between two moves of the swap (a new memo file beside the old data file)
    // would be taken for damaged and rebuilt by the system's open, and the swap then
    // completed over the rebuilt files.
    const RunResult next = Run("PRECISIONRESTORE", {"close:frmGBRestore"});
    EXPECT_EQ(next.status, 0) << next.stderrText;
    const auto now = app_testing::FolderRows(course);
    std::string tables;
    for (const auto& [name, rows] : now) tables += " " + name + "(" + std::to_string(rows.size()) + ")";
    EXPECT_TRUE(now == asItWas || now == restored) << "the course holds" << tables;
    asItWasCount += now == asItWas;
    EXPECT_FALSE(fs::exists(course / ".tolvarin-swap"));
    app_testing::CheckFolder(course);
  }
  std::printf("%d of %zu restores were killed before they ended, %d leaving the course as it was\n", killed,
              std::size(points), asItWasCount);
}

TEST_F(RestoreRepairProcess, RepairRebuildsDamagedTablesKeepingEveryRowAndSafetyCopies) {
  const auto quests = app_testing::Rows(course / "quests.dbf");
  const auto exams = app_testing::Rows(course / "exams.dbf");
  // A wrong count, a missing index, and a cut data file (its last record half gone).
  std::string bytes = ReadFile(course / "quests.dbf");
  bytes[4] = 1, bytes[5] = bytes[6] = bytes[7] = 0;
  WriteFile(course / "quests.dbf", bytes);
  fs::remove(course / "exams.cdx");
  const auto questypeRows = app_testing::Rows(course / "questype.dbf").size();
  const std::string questype = ReadFile(course / "questype.dbf");
  const auto width = static_cast<unsigned char>(questype[10]) | static_cast<unsigned char>(questype[11]) << 8;
  WriteFile(course / "questype.dbf", questype.substr(0, questype.size() - 1 - width * 2 / 3));
  fs::rename(course / "exams.dbf", course / "EXAMS.DBF");
  if (fs::exists(course / "exams.fpt")) fs::rename(course / "exams.fpt", course / "EXAMS.FPT");
  const std::string damaged = ReadFile(course / "quests.dbf");

  const RunResult run =
      Run("REPAIRCORRUPTTABLE", {"click:cmdRepair", "esc", "pick:lstDBLoc=Science\\Biology", "shot:repair",
                                 "pick:lstDatabaseFiles=quests.dbf", "click:cmdRepair", "OK",
                                 "pick:lstDatabaseFiles=EXAMS.DBF", "click:cmdRepair", "OK",
                                 "pick:lstDatabaseFiles=questype.dbf", "click:cmdRepair", "OK", "close:frmRepairCorruption"});
  ASSERT_EQ(run.status, 0) << run.stderrText;
  ASSERT_EQ(run.boxes.size(), 4u) << run.stderrText;
  for (const char* repaired : {"Repaired:", "quests.dbf", "EXAMS.DBF", "questype.dbf"})
    EXPECT_NE((run.boxes[1].box.text + run.boxes[2].box.text + run.boxes[3].box.text).find(repaired),
              std::string::npos)
        << repaired;
  EXPECT_EQ(run.boxes[0].box.text, "Please select one or more files.");
  EXPECT_EQ(run.boxes[0].box.icon, 16);
  for (std::size_t i = 1; i < 4; ++i)
    EXPECT_EQ(run.boxes[i].box.text.rfind("Finished processing selected tables.", 0), 0u) << run.boxes[i].box.text;
  // Every row with its key and text.
  EXPECT_EQ(KeyAndText(app_testing::Rows(course / "quests.dbf"), 6), KeyAndText(quests, 6));
  EXPECT_EQ(KeyAndText(app_testing::Rows(course / "EXAMS.DBF"), 4), KeyAndText(exams, 4));
  // Only the cut record is gone (the last one may have been a deleted one).
  EXPECT_GE(app_testing::Rows(course / "questype.dbf").size(), questypeRows - 1);
  // Each table's files as they were went into a dated safety folder first.
  std::vector<fs::path> copies;
  for (const auto& e : fs::recursive_directory_iterator(backups))
    if (e.path().filename() == "quests.dbf") copies.push_back(e.path());
  ASSERT_EQ(copies.size(), 1u);
  EXPECT_EQ(ReadFile(copies[0]), damaged);
  EXPECT_EQ(copies[0].parent_path().filename(), "Biology");
}

// A restore killed right after each step of putting its tables in place (its marker,
// then each move into the course): a precision backup of the course, the next run,
// finishes that swap before it reads a table, so that it backs up the restored rows
// whole and leaves the course exactly restored.
TEST_F(RestoreRepairProcess, APrecisionBackupFinishesTheSwapOfAKilledRestoreBeforeItReads) {
  tolvarin::Paths().DatabasesRoot = made.install.databases;
  Backup(1);
  Change(2, "Changed before the second backup");
  Backup(2);
  Change(1, "Changed after every backup");
  const auto before = TableFiles(course);
  const auto putBefore = [&] {
    for (const auto& [name, bytes] : TableFiles(course)) fs::remove(course / name);
    for (const auto& [name, bytes] : before) WriteFile(course / name, bytes);
  };
  std::vector<std::string> steps = kToCourse;
  steps.insert(steps.end(), {"Yes", "OK", "close:frmGBRestore"});
  const auto restore = [&] {
    return host.RunOnDisplay({"AppPath:" + made.install.app, "Mode:PRECISIONRESTORE"}, steps, Display());
  };
  app_testing::KillPoint kill(host);
  const std::string inCourse = course.string() + "/*";
  RunResult whole;
  const std::vector<std::string> renames = kill.Steps("rename", inCourse, restore, &whole);
  ASSERT_EQ(whole.status, 0) << whole.stderrText;
  const auto restored = app_testing::FolderRows(course);
  const auto marker = std::find_if(renames.begin(), renames.end(), [](const std::string& path) {
    return path.size() > 6 && path.substr(path.size() - 6) == ".ready";
  });
  ASSERT_NE(marker, renames.end());
  ASSERT_GT(renames.end() - marker, 1) << "the swap moves tables into the course after its marker";

  const fs::path check = fs::path(host.Scratch()) / "Check";
  for (auto at = marker; at != renames.end(); ++at) {
    SCOPED_TRACE("killed after the rename to " + *at);
    putBefore();
    ASSERT_TRUE(kill.KilledAt({"rename", inCourse, at - renames.begin() + 1}, restore));
    fs::remove_all(check);
    PrecisionBackupInto(check);
    EXPECT_EQ(app_testing::Rows(check / "Science" / "Biology" / "quests.dbf"), restored.at("quests"));
    EXPECT_FALSE(fs::exists(course / ".tolvarin-swap"));
    EXPECT_TRUE(app_testing::FolderRows(course) == restored);
  }
}

// The dialogs' runs: nothing the run wrote is unsynced where it removes or replaces a
// file of the course, and a power cut acted out at each tree a cut can leave from its
// first such step on: once the next start of the dialog has finished what the cut
// left, the course is as it was or as the whole run left it.
struct DialogCut {
  const char* name;
  const char* mode;
  // Lays out what the run needs in the fixture's course; the dialog's steps.
  std::function<std::vector<std::string>(RestoreRepairProcess&)> lay;
  const char* close;  // the step that closes the dialog
  // What of the installation the run changes, as one text, with the course's tables
  // opening.
  std::function<std::string(const RestoreRepairProcess&)> state;
};

// Every table's rows; each opens through the system's open.
std::string RowsText(const RestoreRepairProcess& test) {
  std::string text;
  for (const auto& [table, rows] : app_testing::FolderRows(test.course)) {
    text += table + ":\n";
    for (const std::string& row : rows) text += row + "\n";
  }
  app_testing::CheckFolder(test.course);
  return text;
}

// The questions' data file, its safety copy once the table is no longer what it keeps,
// and its rows as the system's open reads them in a copy (repairing it, or finishing a
// repair a run left).
std::string RepairedTableText(const RestoreRepairProcess& test) {
  const std::string live = ReadFile(test.course / "quests.dbf");
  std::string text = live + "\nsafety copy:";
  if (fs::exists(test.backups))
    for (const auto& e : fs::recursive_directory_iterator(test.backups))
      if (e.path().filename() == "quests.dbf" && ReadFile(e.path()) != live) text += ReadFile(e.path());
  const fs::path copy = fs::path(test.host.Scratch()) / "read-copy";
  fs::remove_all(copy);
  fs::create_directories(copy);
  for (const auto& e : fs::directory_iterator(test.course))
    if (e.path().filename().string().rfind("quests", 0) == 0) fs::copy_file(e.path(), copy / e.path().filename());
  xbase::Data4 data = tolvarin::OpenTable((copy / "quests.dbf").string(), 0, false, true);
  EXPECT_NE(data, 0);
  if (data != 0) tolvarin::CloseTable(data);
  text += "\nrows:";
  for (const std::string& row : app_testing::Rows(copy / "quests.dbf")) text += row + "\n";
  return text;
}

const DialogCut kDialogCuts[] = {
    {"PrecisionRestore", "PRECISIONRESTORE",
     [](RestoreRepairProcess& test) {
       test.Backup(1);
       test.Change(2, "Changed before the second backup");
       test.Backup(2);
       test.Change(1, "Changed after every backup");
       std::vector<std::string> steps = kToCourse;
       steps.insert(steps.end(), {"Yes", "OK", "close:frmGBRestore"});
       return steps;
     },
     "close:frmGBRestore", RowsText},
    {"RepairDialog", "REPAIRCORRUPTTABLE",
     [](RestoreRepairProcess& test) {
       // A wrong count of records in the questions' table.
       std::string bytes = ReadFile(test.course / "quests.dbf");
       bytes[4] = 1, bytes[5] = bytes[6] = bytes[7] = 0;
       WriteFile(test.course / "quests.dbf", bytes);
       return std::vector<std::string>{"pick:lstDBLoc=Science\\Biology", "pick:lstDatabaseFiles=quests.dbf",
                                       "click:cmdRepair", "OK", "close:frmRepairCorruption"};
     },
     "close:frmRepairCorruption", RepairedTableText},
};

class PowerCutDialog : public RestoreRepairProcess, public ::testing::WithParamInterface<DialogCut> {};

TEST_P(PowerCutDialog, LeavesTheCourseAsItWasOrAsTheWholeRunLeftIt) {
  const DialogCut& cut = GetParam();
  tolvarin::Paths().DatabasesRoot = made.install.databases;  // the blank copies of the automatic repair
  const std::vector<std::string> steps = cut.lay(*this);
  const std::string before = cut.state(*this);
  testing_support::TempDir journal;
  const auto replay = app_testing::RecordedRun(host, journal.str() + "/j", [&] { return Run(cut.mode, steps); });
  const std::string after = cut.state(*this);
  ASSERT_NE(after, before);
  const auto points = app_testing::CutPoints(replay, course.string(), app_testing::kEveryTree);
  ASSERT_FALSE(points.empty());
  for (const std::size_t step : points) {
    SCOPED_TRACE("after step " + std::to_string(step) + " (" + replay.StepText(step) + ")");
    replay.PowerCutAt(step, host.Scratch());
    const RunResult next = Run(cut.mode, {cut.close});
    EXPECT_EQ(next.status, 0) << next.stderrText;
    EXPECT_FALSE(fs::exists(course / ".tolvarin-swap"));
    // A run that said it was done is on the disk.
    const std::string now = cut.state(*this);
    EXPECT_TRUE((step < replay.Steps() && now == before) || now == after);
  }
}

INSTANTIATE_TEST_SUITE_P(Dialogs, PowerCutDialog, ::testing::ValuesIn(kDialogCuts),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
