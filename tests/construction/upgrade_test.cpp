/*
 * Tests of the upgrade that brings a host's database folders to the current table layouts:
 * renaming tables that have former names, rebuilding tables while keeping their rows, splitting
 * the old DBF folder over the courses, merging install sets, reading the edition and course
 * numbers, converting the old classification outline, and recovering a table swap or rename cut
 * short. Most tests start from UpgradeRun's fresh host and Upgrade's brand, area and two courses,
 * lay out old tables with MakeTable, call one entry point, then check the files through Column,
 * ReadRows, Conforms, TableFiles, DebugLog and the boxes the scripted presenter was asked to show.
 * Several tests reset the construction state and run a second time, expecting no file to change.
 * The power-cut tests record the disk calls in a journal and replay every prefix of it into a
 * separate folder.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "construction/blank_tables.h"
#include "construction/classification.h"
#include "construction/construction_run.h"
#include "construction/install_set.h"
#include "construction/restore_upgrade.h"
#include "construction/table_rebuild.h"
#include "construction/table_swap.h"
#include "construction/upgrade_passes.h"
#include "construction/upgrade_fixture.h"
#include "construction/upgrade_run.h"
#include "core/presenter.h"
#include "platform/disk/journal.h"
#include "platform/zip/zip.h"
#include "core/progress.h"
#include "core/run_log.h"
#include "core/scripted_presenter.h"
#include "core/settings.h"
#include "data/catalogue.h"
#include "data/table_registry.h"
#include "support/disk_replay.h"

namespace tolvarin {
namespace {

using namespace upgrade_testing;

// Fixture for a live host: brand Corvane holds area Science (area id 1) with Biology in course
// slot 0 and Chemistry in slot 1, plus a common users table with two rows that most tests build on
// or overwrite.
class Upgrade : public UpgradeRun {
 protected:
  // The base SetUp runs first so the host folder, TMPDIR, presenter and progress sink are in place
  // before any table is written under the host.
  void SetUp() override {
    UpgradeRun::SetUp();
    brand_ = app_ / "Databases" / "Corvane";
    area_ = brand_ / "Science";
    course0_ = area_ / "Biology";
    course1_ = area_ / "Chemistry";
    MakeArea(area_, 1, "Science");
    MakeCourse(course0_, 0);
    MakeCourse(course1_, 1);
    MakeTable(brand_, "users", Layout("users"), {User("0001001", "LATSEK"), User("0000001", "MENTOR")});
  }

  // The brand, area and the two course folders, in the order SetUp creates them.
  fs::path brand_, area_, course0_, course1_;
};

// An old printopt layout: option bit fields in place of the document.
TableDef OldPrintOpt() {
  // The xml field's name is cleared, as the old layout keeps option fields where the document now
  // goes; the loop and headerl1 then add those older fields.
  TableDef def = WithField(Layout("printopt"), "xml", [](FieldDef& f) { f.Name = ""; });
  for (const char* name : {"testOpt", "printType", "printType2", "appendice", "numbspcmc", "numbspcfr"}) {
    def.Fields.push_back(MakeFieldDef(name, 6, 1));
  }
  def.Fields.push_back(MakeFieldDef("headerl1", 40, 0));
  return def;
}

// One construction run over a course holding tables under former names, an obsolete table, tables
// of older layouts and tables already conforming, with a second run checking nothing is rewritten.
TEST_F(Upgrade, LiveCourseFoldersAreBroughtToTheSchemaKeepingEveryRow) {
  // A third common user, SMITH as 0000005, is the user the class row below points to, so the
  // rebuilt classes table can be checked to keep that identifier.
  MakeTable(brand_, "users", Layout("users"),
            {User("0001001", "LATSEK"), User("0000001", "MENTOR"), User("0000005", "SMITH")});
  MakeTable(course0_, "sesquest", Layout("sesquests"),
            {{{"sesques_id", "0000011"}, {"session_id", "0000001"}}, {{"sesques_id", "0000012"}, {"session_id", "0000001"}}});
  MakeTable(course0_, "sesresul", Layout("sesresults"), {{{"sesques_id", "0000011"}, {"student_id", "0000031"}}});
  MakeTable(course0_, "control2", Layout("brandcontrol"), {{{"table", "quests"}}});
  // Old exams lacks print_id, classes has a 40-wide section, templates a 10-wide blob and questype
  // lacks the TAXONOMY tag: each differs from its layout and so needs rebuilding.
  MakeTable(course0_, "exams", WithField(Layout("exams"), "print_id", [](FieldDef& f) { f.Name = ""; }),
            {{{"exam_id", "0020001"}, {"name", "Midterm"}}, {{"exam_id", "0020002"}, {"name", "Final"}}});
  MakeTable(course0_, "classes", WithField(Layout("classes"), "section", [](FieldDef& f) { f.Len = 40; }),
            {{{"class_id", "0000101"}, {"section", "Period 3 Biology"}, {"user_id", "0000005"}}});
  MakeTable(course0_, "templates", WithField(Layout("templates"), "blob", [](FieldDef& f) { f.Len = 10; }),
            {{{"templateid", "0000201"}, {"blob", "<template>kept</template>"}}});
  MakeTable(course0_, "questype", WithoutTag(Layout("questype"), "TAXONOMY"),
            {{{"quest_id", "0020001"}, {"type", "3"}}});
  // Old students rows hold one full name; the three forms (comma, space, single word) are split
  // differently during the rebuild.
  MakeTable(course0_, "students", OldStudents(),
            {{{"student_id", "0000031"}, {"name", "Doe, Jane"}},
             {{"student_id", "0000032"}, {"name", "John Smith"}},
             {{"student_id", "0000033"}, {"name", "Cher"}}});
  // The printopt row carries an option value and a header text that the rebuild turns into the xml
  // document checked further down.
  MakeTable(course0_, "printopt", OldPrintOpt(),
            {{{"print_id", "0000002"}, {"descript", "Mine"}, {"printType", "1024"}, {"headerl1", "Name:"}}});
  MakeTable(course0_, "quests", Layout("quests"), {{{"quest_id", "0020001"}, {"question", "What is a cell?"}}});
  // Byte copies of two tables that already conform, taken before the run, to show such tables are
  // left untouched.
  const std::string questsBefore = testing_support::ReadFile(course0_ / "quests.dbf");
  const std::string usersBefore = testing_support::ReadFile(brand_ / "users.dbf");

  // One full construction run over the whole Databases tree.
  ConstructDatabases(true);

  // Every step here is expected to pass without asking the user anything.
  EXPECT_TRUE(presenter_->Shown().empty());
  ExpectEveryTableConforms();
  EXPECT_EQ(testing_support::ReadFile(brand_ / "users.dbf"), usersBefore);
  EXPECT_EQ(testing_support::ReadFile(course0_ / "quests.dbf"), questsBefore);
  // Former names.
  EXPECT_FALSE(fs::exists(course0_ / "sesquest.dbf"));
  EXPECT_FALSE(fs::exists(course0_ / "sesquest.cdx"));
  EXPECT_FALSE(fs::exists(course0_ / "sesresul.dbf"));
  // The renamed tables keep their rows under the new names sesquests and sesresults; Column's
  // lists compare in sorted order, as Final before Midterm below shows.
  EXPECT_EQ(Column(course0_ / "sesquests.dbf", "sesques_id"), (std::vector<std::string>{"0000011", "0000012"}));
  EXPECT_EQ(Column(course0_ / "sesresults.dbf", "student_id"), (std::vector<std::string>{"0000031"}));
  // Obsolete.
  EXPECT_FALSE(fs::exists(course0_ / "control2.dbf"));
  EXPECT_FALSE(fs::exists(course0_ / "control2.cdx"));
  // Rebuilt with their rows.
  EXPECT_EQ(Column(course0_ / "exams.dbf", "name"), (std::vector<std::string>{"Final", "Midterm"}));
  EXPECT_EQ(Column(course0_ / "classes.dbf", "section"), (std::vector<std::string>{"Period 3 Biology"}));
  EXPECT_EQ(Column(course0_ / "classes.dbf", "user_id"), (std::vector<std::string>{"0000005"}));
  EXPECT_EQ(Column(course0_ / "templates.dbf", "blob"), (std::vector<std::string>{"<template>kept</template>"}));
  EXPECT_EQ(Column(course0_ / "questype.dbf", "type"), (std::vector<std::string>{"3"}));
  // ReadRows keeps the rows' stored order, so index 0, 1 and 2 are Jane Doe, John Smith and Cher
  // as written above.
  const auto students = ReadRows(course0_ / "students.dbf");
  ASSERT_EQ(students.size(), 3u);
  EXPECT_EQ(students[0].at("last_name"), "Doe");
  EXPECT_EQ(students[0].at("first_name"), "Jane");
  EXPECT_EQ(students[1].at("first_name"), "John");
  EXPECT_EQ(students[1].at("last_name"), "Smith");
  EXPECT_EQ(students[2].at("first_name"), "Cher");
  // A single word goes wholly to the given name, leaving the family name empty.
  EXPECT_EQ(students[2].at("last_name"), "");
  const auto printopt = ReadRows(course0_ / "printopt.dbf");
  ASSERT_EQ(printopt.size(), 2u);  // the template's default row and the converted one
  EXPECT_EQ(printopt[1].at("print_id"), "0000002");
  // rfind with position 0 only matches at the start, so this checks the document begins with the
  // printopt element.
  EXPECT_EQ(printopt[1].at("xml").rfind("<printopt>", 0), 0u);
  // The stored option value and the old headerl1 text come out as elements of the new document.
  EXPECT_NE(printopt[1].at("xml").find("<print_exam>False</print_exam>"), std::string::npos);
  EXPECT_NE(printopt[1].at("xml").find("<left>Name:</left>"), std::string::npos);
  // Missing tables are made in course folders, apart from those with a former name.
  for (const char* made : {"quests", "exams", "templates", "charattributes", "students"}) {
    EXPECT_TRUE(fs::exists(course1_ / (std::string(made) + ".dbf"))) << made;
  }
  EXPECT_FALSE(fs::exists(course1_ / "sesquests.dbf"));
  EXPECT_FALSE(fs::exists(course1_ / "sesresults.dbf"));
  EXPECT_FALSE(fs::exists(area_ / "quests.dbf"));  // area folders get none

  // A second run rewrites nothing.
  const auto before = TableFiles(app_ / "Databases");
  // Resetting the construction state lets the second call run as from a fresh start, rather than
  // skipping work already marked done.
  Construction() = ConstructionState{};
  ConstructDatabases(true);
  EXPECT_EQ(TableFiles(app_ / "Databases"), before);
}

// SplitOldCourses maps old course numbers 1 and 2 to slots 0 and 1, so old rows tagged with course
// 1 land in Biology and those tagged 2 in Chemistry.
TEST_F(Upgrade, OldSingleDatabaseIsSplitOverTheCoursesAndThenDeleted) {
  SplitOldCourses();
  // JONES takes identifier 0000005 in the common users, the same one SMITH holds in the old
  // folder, forcing an identifier clash on merge.
  MakeTable(brand_, "users", Layout("users"),
            {User("0001001", "LATSEK"), User("0000001", "MENTOR"), User("0000005", "JONES")});
  const fs::path old = app_ / "DBF";
  // Old LATSEK has identifier 0000009 while the common LATSEK has 0001001; the merge is by name,
  // so class rows pointing to 0000009 must be rewritten.
  MakeTable(old, "users", Layout("users"), {User("0000009", "LATSEK"), User("0000005", "SMITH")});
  MakeTable(old, "classes", Layout("classes"),
            {{{"class_id", "0000101"}, {"course", "1"}, {"user_id", "0000009"}},
             {{"class_id", "0000102"}, {"course", "2"}, {"user_id", "0000005"}}});
  MakeTable(old, "students", OldStudents(),
            {{{"student_id", "0000031"}, {"class_id", "0000101"}, {"name", "Doe, Jane"}},
             {{"student_id", "0000032"}, {"class_id", "0000102"}, {"name", "Max Planck"}}});
  MakeTable(old, "charattributes", Layout("charattributes"),
            {{{"table_name", "classes"}, {"table_id", "0000102"}, {"attr_key", "room"}, {"attr_value", "B12"}}});
  MakeTable(old, "exams", Layout("exams"), {{{"exam_id", "0020001"}, {"name", "Quiz"}}});
  MakeTable(old, "quests", Layout("quests"), {{{"quest_id", "0020001"}, {"question", "Why?"}}});
  // A picture file beside the old tables, expected to reach each course folder.
  testing_support::WriteFile(old / "0020001.gif", "GIF89a");

  ConstructDatabases(true);

  EXPECT_TRUE(presenter_->Shown().empty());
  // On failure, the debug log is printed to show why the old folder was not removed.
  EXPECT_FALSE(fs::exists(old)) << DebugLog();
  ExpectEveryTableConforms();
  // Users merged by name; SMITH's identifier is taken by JONES, so SMITH gets a new one.
  const auto users = ReadRows(brand_ / "users.dbf");
  // Three common users plus SMITH: old LATSEK merges into the existing 0001001 and SMITH, clashing
  // with JONES on 0000005, is appended last under a new identifier.
  ASSERT_EQ(users.size(), 4u);
  EXPECT_EQ(users[3].at("user_name"), "SMITH");
  const std::string smith = users[3].at("user_id");
  EXPECT_NE(smith, "0000005");
  // Each course keeps its own classes, with the users' identifiers in the merged table.
  EXPECT_EQ(Column(course0_ / "classes.dbf", "class_id"), (std::vector<std::string>{"0000101"}));
  // Class 0000101 was owned by old LATSEK 0000009; after the merge it points to the common LATSEK
  // 0001001.
  EXPECT_EQ(Column(course0_ / "classes.dbf", "user_id"), (std::vector<std::string>{"0001001"}));
  EXPECT_EQ(Column(course1_ / "classes.dbf", "class_id"), (std::vector<std::string>{"0000102"}));
  // Class 0000102 was owned by old SMITH 0000005; it now holds SMITH's newly given identifier, not
  // JONES's.
  EXPECT_EQ(Column(course1_ / "classes.dbf", "user_id"), (std::vector<std::string>{smith}));
  EXPECT_EQ(Column(course0_ / "students.dbf", "last_name"), (std::vector<std::string>{"Doe"}));
  EXPECT_EQ(Column(course1_ / "students.dbf", "last_name"), (std::vector<std::string>{"Planck"}));
  // Foreign rows leave with their attribute rows: the room goes with class 0000102 only.
  EXPECT_EQ(Column(course1_ / "charattributes.dbf", "attr_value"), (std::vector<std::string>{"B12"}));
  EXPECT_TRUE(Column(course0_ / "charattributes.dbf", "attr_value").empty());
  // Unsplit tables and images reach every course.
  for (const fs::path& course : {course0_, course1_}) {
    EXPECT_EQ(Column(course / "exams.dbf", "name"), (std::vector<std::string>{"Quiz"})) << course;
    EXPECT_TRUE(fs::exists(course / "0020001.gif")) << course;
  }
}

// Old class rows with course 7 have no slot in this edition, so the table holding them cannot be
// fully split and is kept.
TEST_F(Upgrade, OldFolderWhoseRowsHaveNoCourseIsKeptUnderAnotherName) {
  SplitOldCourses();
  const fs::path old = app_ / "DBF";
  MakeTable(old, "classes", Layout("classes"),
            {{{"class_id", "0000101"}, {"course", "1"}}, {{"class_id", "0000107"}, {"course", "7"}}});
  MakeTable(old, "exams", Layout("exams"), {{{"exam_id", "0020001"}, {"name", "Quiz"}}});

  ConstructDatabases(true);

  EXPECT_FALSE(fs::exists(old));
  const fs::path kept = app_ / "DBF-kept";
  ASSERT_TRUE(fs::exists(kept / "classes.dbf"));
  // The kept table holds both rows, the carried-over 0000101 as well as the unplaced 0000107.
  EXPECT_EQ(Column(kept / "classes.dbf", "class_id"), (std::vector<std::string>{"0000101", "0000107"}));
  // Exams was fully carried to the courses, so the kept folder does not hold it.
  EXPECT_FALSE(fs::exists(kept / "exams.dbf"));  // carried over, so gone
  EXPECT_EQ(Column(course0_ / "classes.dbf", "class_id"), (std::vector<std::string>{"0000101"}));
  // The log names the table and the folder kept, and nothing else.
  const auto lines = KeptLines(DebugLog());
  ASSERT_EQ(lines.size(), 2u) << DebugLog();
  EXPECT_NE(lines[0].find((old / "classes.dbf").string()), std::string::npos) << lines[0];
  EXPECT_NE(lines[1].find(kept.string()), std::string::npos) << lines[1];

  // The kept folder is not visited again: a second run changes nothing.
  const auto before = TableFiles(app_);
  Construction() = ConstructionState{};
  ConstructDatabases(true);
  EXPECT_EQ(TableFiles(app_), before);
}

// Without SplitOldCourses the old exams has no course column to split by, and course0 already
// holds an exams table with a row of its own.
TEST_F(Upgrade, ACourseThatHoldsRowsOfItsOwnKeepsThemAndTheOldRowsStayInTheOldFolder) {
  const fs::path old = app_ / "DBF";
  MakeTable(old, "exams", Layout("exams"), {{{"exam_id", "0020001"}, {"name", "Old quiz"}}});
  MakeTable(course0_, "exams", Layout("exams"), {{{"exam_id", "0020007"}, {"name", "Course quiz"}}});
  const std::string before = testing_support::ReadFile(course0_ / "exams.dbf");

  ConstructDatabases(true);

  // Course0's own exams is untouched, byte for byte, while course1, empty before, takes the old
  // rows.
  EXPECT_EQ(testing_support::ReadFile(course0_ / "exams.dbf"), before);
  EXPECT_EQ(Column(course1_ / "exams.dbf", "name"), (std::vector<std::string>{"Old quiz"}));
  // The old rows were not placed everywhere, so the old table also stays, under DBF-kept.
  EXPECT_EQ(Column(app_ / "DBF-kept" / "exams.dbf", "name"), (std::vector<std::string>{"Old quiz"}));
}

// An old folder named after a course number goes as a whole to that course's slot; the tables
// there are also renamed and rebuilt on the way.
TEST_F(Upgrade, OldPerCourseFolderGoesToItsCourse) {
  SplitOldCourses();
  const fs::path old = app_ / "DBF" / "0000002";  // old course 2: slot 1
  MakeTable(old, "exams", Layout("exams"), {{{"exam_id", "0020001"}, {"name", "Quiz"}}});
  MakeTable(old, "students", OldStudents(), {{{"student_id", "0000031"}, {"name", "Doe, Jane"}}});
  MakeTable(old, "sesquest", Layout("sesquests"), {{{"sesques_id", "0000011"}}});

  ConstructDatabases(true);

  // The whole DBF folder is gone once its only subfolder has been moved.
  EXPECT_FALSE(fs::exists(app_ / "DBF"));
  EXPECT_EQ(Column(course1_ / "exams.dbf", "name"), (std::vector<std::string>{"Quiz"}));
  EXPECT_EQ(Column(course1_ / "students.dbf", "first_name"), (std::vector<std::string>{"Jane"}));
  EXPECT_EQ(Column(course1_ / "sesquests.dbf", "sesques_id"), (std::vector<std::string>{"0000011"}));
  // Nothing from old course 2 reaches course0.
  EXPECT_TRUE(Column(course0_ / "exams.dbf", "name").empty());
}

// The rebuild copies a table into the rebuild folder under cortemp in the temporary folder; here
// that copy cannot be written, and the table must survive unchanged.
TEST_F(Upgrade, ATableWhoseCopyFailsStaysAsItWasAndIsLogged) {
  MakeTable(course0_, "exams", WithField(Layout("exams"), "print_id", [](FieldDef& f) { f.Name = ""; }),
            {{{"exam_id", "0020001"}, {"name", "Midterm"}}});
  const std::string before = testing_support::ReadFile(course0_ / "exams.dbf");
  // A folder where the copy's data file would go: the copy into cortemp fails.
  fs::create_directories(dir_.path() / "tmp" / ("tolvarin-" + std::to_string(getuid())) / "cortemp" / "rebuild" / "exams.dbf");

  ConstructDatabases(true);

  EXPECT_EQ(testing_support::ReadFile(course0_ / "exams.dbf"), before);
  // The failure is logged with an error marker and the table's file name, and no box is shown:
  // each shown box is reported as a test failure below.
  EXPECT_NE(DebugLog().find("TOLVARIN ERROR: "), std::string::npos);
  EXPECT_NE(DebugLog().find("exams.dbf"), std::string::npos);
  for (const auto& shown : presenter_->Shown()) ADD_FAILURE() << shown.box.text;
}

// Area 5 is a combined area; the test expects its course 0 to land in the General area's course
// with slot 14, after which the combined folder is removed.
TEST_F(Upgrade, CombinedAreaFiveIsMovedIntoItsCoursesAndDeleted) {
  const fs::path area0 = brand_ / "General";
  MakeArea(area0, 0, "General");
  MakeCourse(area0 / "Slot14", 14);
  const fs::path area5 = brand_ / "Combined";
  MakeArea(area5, 5, "Combined");
  MakeCourse(area5 / "First", 0);
  MakeTable(area5 / "First", "exams", Layout("exams"), {{{"exam_id", "0020001"}, {"name", "Quiz"}}});

  ConstructDatabases(true);

  EXPECT_FALSE(fs::exists(area5));
  EXPECT_EQ(Column(area0 / "Slot14" / "exams.dbf", "name"), (std::vector<std::string>{"Quiz"}));
}

// With course 2 in area 5, which has no target, the combined folder is not deleted outright but
// moved aside under a kept name.
TEST_F(Upgrade, CombinedAreaFiveWithACourseWithoutTargetIsKept) {
  const fs::path area5 = brand_ / "Combined";
  MakeArea(area5, 5, "Combined");
  MakeCourse(area5 / "Second", 2);  // course 2 of the combined area has no new place
  MakeTable(area5 / "Second", "exams", Layout("exams"), {{{"exam_id", "0020001"}, {"name", "Quiz"}}});

  ConstructDatabases(true);

  EXPECT_FALSE(fs::exists(area5));
  const fs::path kept = app_ / "Databases" / "Combined-kept";
  EXPECT_EQ(Column(kept / "Second" / "exams.dbf", "name"), (std::vector<std::string>{"Quiz"}));
}

// A restored folder outside the Databases tree is upgraded in place, with the blank tables made
// first under Databases/Blank.
TEST_F(Upgrade, RestoredFolderIsUpgradedInPlace) {
  const fs::path staging = dir_.path() / "UpgradeInPlace";
  Paths().DatabasesRoot = (app_ / "Databases").string();
  CreateBlankTables((app_ / "Databases" / "Blank").string());
  // An older sesresults layout under its former name, with a 10-wide time field.
  MakeTable(staging, "sesresul", WithField(Layout("sesresults"), "time", [](FieldDef& f) { f.Len = 10; }),
            {{{"sesques_id", "0000011"}, {"student_id", "0000031"}, {"answer", "B"}}});
  MakeTable(staging, "quests", Layout("quests"), {{{"quest_id", "0020001"}}});
  MakeTable(staging, "control2", Layout("brandcontrol"), {});
  // attributes lacks the Name tag, yet the test expects the file to be left byte for byte as it
  // was.
  MakeTable(staging, "attributes", WithoutTag(Layout("attributes"), "Name"), {{{"attr_key", "room"}}});
  const std::string quests = testing_support::ReadFile(staging / "quests.dbf");
  const std::string attributes = testing_support::ReadFile(staging / "attributes.dbf");

  // The staging folder is passed directly, not found by scanning.
  UpgradeRestoredDatabase(staging.string());

  EXPECT_FALSE(fs::exists(staging / "sesresul.dbf"));
  // ASSERT stops the test here if the renamed table does not conform, since reading its column
  // below would be meaningless.
  ASSERT_TRUE(Conforms(staging / "sesresults.dbf", "sesresults"));
  EXPECT_EQ(Column(staging / "sesresults.dbf", "answer"), (std::vector<std::string>{"B"}));
  // Unlike a course folder, a restored folder gets no missing tables made, and control2 is removed
  // as in course folders.
  EXPECT_FALSE(fs::exists(staging / "templates.dbf"));
  EXPECT_FALSE(fs::exists(staging / "control2.dbf"));
  EXPECT_EQ(testing_support::ReadFile(staging / "quests.dbf"), quests);
  EXPECT_EQ(testing_support::ReadFile(staging / "attributes.dbf"), attributes);
}

// Each case stops a swap of templates_new into templates at a different point, then recovery must
// leave one whole templates table and nothing else in the folder.
TEST_F(Upgrade, AnInterruptedSwapIsTakenBackOrFinished) {
  // Old table: one row "old"; rebuilt table: one row "new".
  const fs::path folder = dir_.path() / "swap";
  // Builds a one-row templates-layout table under the given name; its blob text tells the old
  // table from the rebuilt one.
  auto make = [&](const std::string& file, const std::string& text) {
    MakeTable(folder, file, Layout("templates"), {{{"templateid", "0000001"}, {"blob", text}}});
  };
  // fs::rename throws if the source is missing, so each rename below also checks that the table's
  // file is there.
  auto move = [&](const std::string& from, const std::string& to) { fs::rename(folder / from, folder / to); };
  // Each case names the interruption, acts it out on the folder, and gives the blob recovery is
  // expected to leave.
  struct Case {
    const char* what;
    std::function<void()> interrupt;
    const char* expected;
  } cases[] = {
      {"data file moved aside", [&] { move("templates.dbf", "templates_old.dbf"); }, "old"},
      {"new data file moved in",
       [&] {
         // All three old files moved aside but only the new data file moved in, so the new table
         // is incomplete and recovery goes back to the old.
         for (const char* e : {".dbf", ".cdx", ".fpt"}) move(std::string("templates") + e, std::string("templates_old") + e);
         move("templates_new.dbf", "templates.dbf");
       },
       "old"},
      {"old data file deleted",
       [&] {
         // All old files aside and all new files in; with the old data file deleted there is no
         // old table left, so recovery must finish with the new one.
         for (const char* e : {".dbf", ".cdx", ".fpt"}) move(std::string("templates") + e, std::string("templates_old") + e);
         for (const char* e : {".dbf", ".cdx", ".fpt"}) move(std::string("templates_new") + e, std::string("templates") + e);
         fs::remove(folder / "templates_old.dbf");
       },
       "new"},
  };
  // The folder is cleared and both tables remade for each case, so no case sees another's
  // leftovers.
  for (const Case& c : cases) {
    fs::remove_all(folder);
    make("templates", "old");
    make("templates_new", "new");
    c.interrupt();
    RecoverTableSwap(folder.string(), "templates");
    EXPECT_EQ(Column(folder / "templates.dbf", "blob"), (std::vector<std::string>{c.expected})) << c.what;
    for (const auto& entry : fs::directory_iterator(folder)) {
      // Only files with stem templates may remain: no templates_old or templates_new file after
      // recovery.
      EXPECT_EQ(entry.path().stem().string(), "templates") << c.what << " left " << entry.path();
    }
  }
}

// The swap acted out with a power cut after each of its steps, then the next open's
// recovery: the table is the old one or the whole rebuilt one.
TEST_F(Upgrade, APowerCutAtAnyStepOfASwapLeavesTheOldTableOrTheRebuiltOne) {
  const fs::path folder = dir_.path() / "swap";
  // The old table with blob old and the rebuilt table with blob new, side by side as a finished
  // rebuild leaves them.
  for (const auto& [file, text] : {std::pair{"templates", "old"}, {"templates_new", "new"}})
    MakeTable(folder, file, Layout("templates"), {{{"templateid", "0000001"}, {"blob", text}}});
  // The journal file sits outside the swap folder so it is not among the files being replayed.
  const std::string journal = (dir_.path() / "journal").string();
  testing_support::DiskReplay replay(folder.string());
  testing_support::DiskReplay::Environment(journal, folder.string());
  // Recording runs only around the swap call, so the journal holds just the swap's disk steps.
  disk::journal::Record(journal);
  const bool swapped = SwapInRebuiltTable(folder.string(), "templates");
  disk::journal::Stop();
  // The swap must report success for the final check, that a finished swap stays finished, to
  // hold.
  ASSERT_TRUE(swapped);
  replay.Load(journal);
  // Each issue the replay reports about the recorded replacements is turned into a test failure
  // with its text.
  for (const auto& h : replay.UnsyncedAtReplacements()) ADD_FAILURE() << h.Text();
  const fs::path cut = dir_.path() / "cut";
  // n runs from 0, no step done, through Steps, all done; each cut state is rebuilt in its own
  // folder and recovered there.
  for (std::size_t n = 0; n <= replay.Steps(); ++n) {
    replay.PowerCutAt(n, cut.string());
    RecoverTableSwap(cut.string(), "templates");
    const auto blob = Column(cut / "templates.dbf", "blob");
    // Any cut may leave either table, but never a mix or neither.
    EXPECT_TRUE(blob == std::vector<std::string>{"old"} || blob == std::vector<std::string>{"new"})
        << "after step " << n;
  }
  // A swap that said it was done stays done through the next open's recovery.
  replay.PowerCutAt(replay.Steps(), cut.string());
  RecoverTableSwap(cut.string(), "templates");
  EXPECT_EQ(Column(cut / "templates.dbf", "blob"), std::vector<std::string>{"new"});
}

// A table moved from its former name to its own, acted out with a power cut after
// each step: one of the two names holds every file of the table, and once the move
// said it was done, the new name does.
TEST_F(Upgrade, APowerCutAtAnyStepOfAFormerNamesMoveLeavesTheWholeTableUnderOneName) {
  // Moves sesquest, the former name, to sesquests with the moves recorded; each cut must leave
  // every file whole under one of the two names.
  const fs::path folder = dir_.path() / "former";
  fs::create_directories(folder);
  // Each extension gets distinct bytes, so a file that ends up under the wrong name or truncated
  // is detected.
  const std::map<std::string, std::string> files = {{".dbf", "data"}, {".cdx", "index"}, {".fpt", "memo"}};
  for (const auto& [extension, bytes] : files) testing_support::WriteFile(folder / ("sesquest" + extension), bytes);
  const std::string journal = (dir_.path() / "journal").string();
  testing_support::DiskReplay replay(folder.string());
  testing_support::DiskReplay::Environment(journal, folder.string());
  disk::journal::Record(journal);
  // The arguments are the folder, the new name, then the former name.
  RenameFormerTable(folder.string(), "sesquests", "sesquest");
  disk::journal::Stop();
  replay.Load(journal);
  for (const auto& h : replay.UnsyncedAtReplacements()) ADD_FAILURE() << h.Text();
  const fs::path cut = dir_.path() / "cut";
  // True when all three files of the named table exist in the cut folder with exactly their first
  // bytes.
  const auto whole = [&](const std::string& name) {
    for (const auto& [extension, bytes] : files)
      if (!fs::exists(cut / (name + extension)) || testing_support::ReadFile(cut / (name + extension)) != bytes)
        return false;
    return true;
  };
  for (std::size_t n = 0; n <= replay.Steps(); ++n) {
    replay.PowerCutAt(n, cut.string());
    EXPECT_TRUE(whole("sesquest") || whole("sesquests")) << "after step " << n;
  }
  replay.PowerCutAt(replay.Steps(), cut.string());
  EXPECT_TRUE(whole("sesquests"));
  // After the whole move, no file is left under the former name, not even one of the three.
  EXPECT_FALSE(fs::exists(cut / "sesquest.dbf") || fs::exists(cut / "sesquest.cdx") || fs::exists(cut / "sesquest.fpt"));
}

// Each case writes a Version into Kestal.INI and, for some, a descript row in an old course
// folder, then checks the edition code, group and how many boxes the lookup showed.
TEST_F(Upgrade, EditionComesFromTheCatalogueAndTheOldCombinedDatabase) {
  SplitOldCourses();
  struct Case {
    const char* version;
    const char* firstDescription;  // nullptr: no old DBF/0000002
    int code;
    int group;
    size_t boxes;
  } cases[] = {{"Science Plus", nullptr, 7, 1, 0}, {"science plus", nullptr, 7, 1, 0}, {"3", nullptr, 3, 1, 0},
               {"Unknown", nullptr, 0, -1, 0},     {"1", "9999", 15, 0, 0},          {"1", "1234", 17, -1, 1},
               {"7", "1234", 7, 1, 0}};
  // Each case starts without the old folder, so only a case that gives firstDescription has a
  // descript table.
  for (const Case& c : cases) {
    testing_support::WriteFile(app_ / "Kestal.INI", std::string("[Edition]\r\nVersion=") + c.version + "\r\n");
    fs::remove_all(app_ / "dbf");
    if (c.firstDescription) {
      MakeTable(app_ / "dbf" / "0000002", "descript", Layout("descript"), {{{"descript", c.firstDescription}}});
    }
    // The boxes counted are only those shown during this case.
    const size_t before = presenter_->Shown().size();
    ReadEdition();
    LoadCourseNames();
    EXPECT_EQ(Edition().Code, c.code) << c.version;
    EXPECT_EQ(Edition().Group, c.group) << c.version;
    EXPECT_EQ(presenter_->Shown().size() - before, c.boxes) << c.version;
  }
  // Back to Science Plus with the edition file SplitOldCourses copied, to check the slot mapping
  // and the course and area ids.
  testing_support::WriteFile(app_ / "Kestal.INI", "[Edition]\r\nVersion=Science Plus\r\n");
  ReadEdition();
  LoadCourseNames();
  EXPECT_EQ(GetCourseSlot(1), 0);
  EXPECT_EQ(GetCourseSlot(2), 1);  // 2 reads the slot of 3
  // Old course 3 has no slot in this edition.
  EXPECT_EQ(GetCourseSlot(3), -1);
  MakeCourse(app_ / "DBF" / "0000002", 9);  // a course.ini there is never read
  // The id of an old numbered folder comes from its name, old course 2 giving 1, not from the
  // course.ini MakeCourse put there with 9.
  EXPECT_EQ(GetCourseID((app_ / "DBF" / "0000002").string()), 1);
  EXPECT_EQ(Edition().Titles[3], "Chemistry");
  EXPECT_EQ(GetCourseID(course0_.string()), 0);
  // Course0 lies in the Science area, made with area id 1.
  EXPECT_EQ(GetAreaID(course0_.string()), 1);
}

// The old outline of units, chapters, topics and subtopics becomes nodes of tree 1 in
// standard.dbf, and each question gets one link in StanQues.dbf.
TEST_F(Upgrade, ClassificationWritesTheOutlineAndLinksEveryQuestionOnceToTheNodeItLivesUnder) {
  Paths().DatabasesRoot = (app_ / "Databases").string();
  CreateBlankTables((app_ / "Databases" / "Blank").string());
  // The old numbered course folder is only read; the staging folder receives the output.
  const fs::path old = app_ / "DBF" / "0000001";
  MakeTable(old, "quests", Layout("quests"),
            {{{"quest_id", "0000011"}, {"subtopicid", "0000005"}},
             {{"quest_id", "0000012"}, {"subtopicid", "0000007"}},
             {{"quest_id", "0000013"}, {"subtopicid", "0000008"}}});
  // The old standard table already holds node 5 under node 1, which question 11's subtopic id
  // refers to.
  MakeTable(old, "standard", Layout("standard"),
            {{{"tree_id", "1"}, {"node_id", "5"}, {"parent_id", "1"}, {"descript", "Cells"}}});
  // The old outline: subtopic 7 has a text of its own; subtopic 8 repeats its topic's.
  MakeTable(old, "units", OutlineLevel("unit_id", nullptr), {{{"unit_id", "0000001"}, {"descript", "Life"}}});
  MakeTable(old, "chapters", OutlineLevel("chapter_id", "unit_id"),
            {{{"chapter_id", "0000002"}, {"unit_id", "0000001"}, {"descript", "The cell"}}});
  MakeTable(old, "topics", OutlineLevel("topic_id", "chapter_id"),
            {{{"topic_id", "0000003"}, {"chapter_id", "0000002"}, {"descript", "Membranes"}}});
  MakeTable(old, "subtopic", OutlineLevel("subtopicid", "topic_id"),
            {{{"subtopicid", "0000007"}, {"topic_id", "0000003"}, {"descript", "Osmosis"}},
             {{"subtopicid", "0000008"}, {"topic_id", "0000003"}, {"descript", "membranes"}}});

  // Captured to check the conversion writes nothing into the old folder.
  const auto before = TableFiles(old);
  const fs::path stage = app_ / "stage";

  EXPECT_TRUE(ConvertClassification(old.string(), stage.string()));
  // A second conversion into the same staging folder must not add nodes or links twice, as the
  // emplace checks below show.
  EXPECT_TRUE(ConvertClassification(old.string(), stage.string()));

  EXPECT_TRUE(presenter_->Shown().empty());
  EXPECT_EQ(TableFiles(old), before) << "the old folder was written";
  std::map<std::string, std::string> parentOf;  // node -> parent, tree 1
  for (const Row& node : ReadRows(stage / "standard.dbf")) {
    EXPECT_EQ(node.at("tree_id"), "1");
    // emplace fails on a node id already seen, flagging a node written twice.
    EXPECT_TRUE(parentOf.emplace(node.at("node_id"), node.at("parent_id")).second) << "twice: " << node.at("node_id");
  }
  // Unit, chapter, topic and subtopic 7 each appear as a node chained under the previous one;
  // subtopic 8 gets no node, its text matching its topic's apart from case.
  EXPECT_EQ(parentOf, (std::map<std::string, std::string>{
                          {"1", "0"}, {"5", "1"}, {"1001", "1"}, {"2002", "1001"}, {"3003", "2002"}, {"4007", "3003"}}));
  std::map<std::string, std::string> nodeOf;  // question -> node
  for (const Row& link : ReadRows(stage / "StanQues.dbf")) {
    EXPECT_TRUE(nodeOf.emplace(link.at("quest_id"), link.at("node_id")).second) << "twice: " << link.at("quest_id");
  }
  // Question 13 under subtopic 8 is linked to its topic's node 3003, question 12 to subtopic 7's
  // node 4007, and question 11 to the existing node 5.
  EXPECT_EQ(nodeOf, (std::map<std::string, std::string>{{"11", "5"}, {"12", "4007"}, {"13", "3003"}}));
}

// An install set delivering a new version of Biology (area 1, slot 0) and a new
// course in slot 3.
class InstallSet : public Upgrade {
 protected:
  // The install set's numbered folders give area 1 with course 0 and a new course 3, and course0
  // gets a live quests table sharing key 0000005 with the delivered one.
  void SetUp() override {
    Upgrade::SetUp();
    install_ = app_ / "Databases" / "CorvaneInst";
    MakeArea(install_ / "1", 1, "Science");
    MakeCourse(install_ / "1" / "0", 0);
    MakeCourse(install_ / "1" / "3", 3);
    MakeTable(course0_, "quests", Layout("quests"),
              {{{"quest_id", "0000005"}, {"question", "Old publisher text"}},
               {{"quest_id", "0020001"}, {"question", "Mine"}}});
    fs::create_directories(install_ / "1" / "0" / "Bitmaps");
    // A bitmap and an archive delivered beside course 0's data, expected to be moved into the live
    // course.
    testing_support::WriteFile(install_ / "1" / "0" / "Bitmaps" / "0000005.gif", "GIF89a");
    testing_support::WriteFile(install_ / "1" / "0" / "pictures.vra", "archive");
    // The new course 3 delivers exams with one row, for the laid-out course to carry.
    MakeTable(install_ / "1" / "3", "exams", Layout("exams"), {{{"exam_id", "0000009"}, {"name", "Delivered"}}});
  }
  // The delivered quests: 0000005 with new text replaces the live row of that key, and 0000006 is
  // new.
  std::vector<Row> Delivered() const {
    return {{{"quest_id", "0000005"}, {"question", "New publisher text"}},
            {{"quest_id", "0000006"}, {"question", "Another"}}};
  }
  // After a merge: the install folder is gone, quests holds Another, Mine and the new text for
  // 0000005 while the old publisher text is gone, the files have moved, every table conforms and
  // no box was shown.
  void ExpectMerged() {
    EXPECT_FALSE(fs::exists(install_)) << DebugLog();
    EXPECT_EQ(Column(course0_ / "quests.dbf", "question"),
              (std::vector<std::string>{"Another", "Mine", "New publisher text"}));
    EXPECT_TRUE(fs::exists(course0_ / "Bitmaps" / "0000005.gif"));
    EXPECT_TRUE(fs::exists(course0_ / "pictures.vra"));
    ExpectEveryTableConforms();
    EXPECT_TRUE(presenter_->Shown().empty());
  }
  fs::path install_;
};

TEST_F(InstallSet, DeliveredTablesAreMergedIntoTheLiveCoursesAndNewCoursesLaidOut) {
  MakeTable(install_ / "1" / "0", "quests", Layout("quests"), Delivered());

  ConstructDatabases(true);

  ExpectMerged();
  // The new course is laid out under the brand as area folder 1 with course folder 3, and gets a
  // course.ini.
  const fs::path added = brand_ / "1" / "3";
  EXPECT_EQ(Column(added / "exams.dbf", "name"), (std::vector<std::string>{"Delivered"}));
  EXPECT_TRUE(fs::exists(added / "course.ini"));

  const auto before = TableFiles(app_ / "Databases");
  // A second run after resetting the construction state changes no file, so the set is not merged
  // again.
  Construction() = ConstructionState{};
  ConstructDatabases(true);
  EXPECT_EQ(TableFiles(app_ / "Databases"), before);
}

// An old DBF folder with an unplaceable class row is kept during the same run as the install set
// merge; the merge must still happen only once.
TEST_F(InstallSet, IsMergedOnceEvenWhenAnOldFolderIsKept) {
  SplitOldCourses();
  MakeTable(install_ / "1" / "0", "quests", Layout("quests"), Delivered());
  MakeTable(app_ / "DBF", "classes", Layout("classes"), {{{"class_id", "0000107"}, {"course", "7"}}});

  ConstructDatabases(true);

  ExpectMerged();
  EXPECT_EQ(Column(app_ / "DBF-kept" / "classes.dbf", "class_id"), (std::vector<std::string>{"0000107"}));
  const auto before = TableFiles(app_);
  // UseHost resets every per-process setting and state, so the second run behaves like a new
  // process start on the same host.
  UseHost(app_);
  ConstructDatabases(true);
  EXPECT_EQ(TableFiles(app_), before);
}

TEST_F(InstallSet, CommonUsersOfAnOlderLayoutAreRebuiltFromTheBlankTable) {
  MakeTable(install_ / "1" / "0", "quests", Layout("quests"), Delivered());
  // The common users table has a 30-wide user_name, an older layout.
  MakeTable(brand_, "users", WithField(Layout("users"), "user_name", [](FieldDef& f) { f.Len = 30; }),
            {User("0001001", "LATSEK"), User("0000005", "SMITH")});

  ConstructDatabases(true);

  ExpectMerged();
  // MENTOR, from the blank users table, is added; LATSEK, present in both, appears once.
  EXPECT_EQ(Column(brand_ / "users.dbf", "user_name"), (std::vector<std::string>{"LATSEK", "MENTOR", "SMITH"}));
  EXPECT_EQ(Column(brand_ / "users.dbf", "user_id"), (std::vector<std::string>{"0000001", "0000005", "0001001"}));
}

// The delivered quests exist only inside data.zip in the install course, so the merge passing
// shows the archive was unpacked before merging.
TEST_F(InstallSet, AppendPackageUnpacksTheCoursesDataFirst) {
  const fs::path staging = dir_.path() / "zipped";
  MakeTable(staging, "quests", Layout("quests"), Delivered());
  std::vector<std::string> files;
  for (const auto& entry : fs::directory_iterator(staging)) files.push_back(entry.path().string());
  // The archive is written from the staging folder's files; the test stops if writing fails.
  ASSERT_TRUE(zipio::WriteArchive((install_ / "1" / "0" / "data.zip").string(), files).ok);

  AppendPackageDatabases();

  ExpectMerged();
}

// Comma form: family name before the comma, given name after, both trimmed; space form: the first
// word is the given name and the rest the family name; one word is a given name only.
TEST(StudentNames, SplitIntoFamilyAndGivenNames) {
  struct Case {
    const char* name;
    const char* last;
    const char* first;
  } cases[] = {{"Doe, Jane", "Doe", "Jane"},
               {"  Doe ,Jane  ", "Doe", "Jane"},
               {"Jane Doe", "Doe", "Jane"},
               {"Mary Ann Lee", "Ann Lee", "Mary"},
               {"Cher", "", "Cher"},
               {"", "", ""}};
  for (const Case& c : cases) {
    std::string last, first;
    SplitStudentName(c.name, last, first);
    EXPECT_EQ(last, c.last) << c.name;
    EXPECT_EQ(first, c.first) << c.name;
  }
}

// Copying rows from old into new: B (0020001) matches Y's key so new keeps Y; C has no match and
// is appended; A, keyed 0000000, is appended even though X holds that key, giving 2 appended and 1
// matched.
TEST_F(Upgrade, RowsWhoseKeyIsZeroAreAlwaysAppendedAndOthersMatchedByTheirKey) {
  const fs::path folder = dir_.path() / "rows";
  MakeTable(folder, "old", Layout("exams"),
            {{{"exam_id", "0000000"}, {"name", "A"}}, {{"exam_id", "0020001"}, {"name", "B"}},
             {{"exam_id", "0020002"}, {"name", "C"}}});
  MakeTable(folder, "new", Layout("exams"), {{{"exam_id", "0000000"}, {"name", "X"}}, {{"exam_id", "0020001"}, {"name", "Y"}}});
  // Both tables are opened with the same code handle Code() returns; the copy works on open
  // handles, not paths.
  const xbase::Data4 oldTable = xbase::d4open(Code(), (folder / "old.dbf").string());
  const xbase::Data4 newTable = xbase::d4open(Code(), (folder / "new.dbf").string());
  const RowCopyCount count = CopyTableRows("exams", folder.string(), folder.string(), oldTable, newTable, false);
  // Both handles are closed before new.dbf is read back by Column.
  xbase::d4close(oldTable);
  xbase::d4close(newTable);
  EXPECT_EQ(count.Appended, 2);
  EXPECT_EQ(count.Matched, 1);
  EXPECT_EQ(Column(folder / "new.dbf", "name"), (std::vector<std::string>{"A", "C", "X", "Y"}));
}

}  // namespace
}  // namespace tolvarin
