// The precision backup by profile, on a small gradebook installation.
#include "engine/modes/precision_backup.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "engine/modes/gradebook_profile.h"
#include "gradebook_fixture.h"
#include "support/test_support.h"

namespace fs = std::filesystem;

namespace gradebook_testing {
namespace {

using namespace tolvarin;
using testing_support::WriteFile;

// One table element of a profile: the table name, the tag used to find its rows, and the key
// values to back up, each written as its own ID element.
struct TableLayout {
  std::string name, tag;
  std::vector<std::string> ids;
};
// One course element: the course folder path as the profile names it, and the tables to back up
// from it.
struct CourseSpec {
  std::string path;
  std::vector<TableLayout> tables;
};

// Builds profile text with CRLF line endings and inserts every value exactly as given, without
// escaping. Nesting is BackupProfile, then one CourseBackupProfile per course holding Path and its
// TableBackupProfile elements, then Name, Tag and one ID per key. A course with no tables gets
// only its Path, and a table with no ids gets no ID element.
std::string ProfileXml(const std::vector<CourseSpec>& courses) {
  std::string xml = "<?xml version=\"1.0\"?>\r\n<BackupProfile>\r\n";
  for (const auto& course : courses) {
    xml += "  <CourseBackupProfile>\r\n    <Path>" + course.path + "</Path>\r\n";
    for (const auto& table : course.tables) {
      xml += "    <TableBackupProfile>\r\n      <Name>" + table.name + "</Name>\r\n      <Tag>" + table.tag + "</Tag>\r\n";
      for (const auto& id : table.ids) xml += "      <ID>" + id + "</ID>\r\n";
      xml += "    </TableBackupProfile>\r\n";
    }
    xml += "  </CourseBackupProfile>\r\n";
  }
  return xml + "</BackupProfile>\r\n";
}

// The parser keeps courses and tables in file order and trims the spaces around an ID, so "
// 0000002 " comes back as "0000002". A table without ID elements yields an empty list.
TEST(GradebookProfile, ReadsCoursesTablesAndKeysInFileOrder) {
  const auto courses = ParseBackupProfile(ProfileXml({{"C:\\K\\Databases\\Corvane\\", {{"students", "student_id", {"0000001", " 0000002 "}}}},
                                                      {"C:\\K\\Databases\\Corvane\\Math\\Algebra\\",
                                                       {{"classes", "class_id", {"0000010"}}, {"sessions", "session_id", {}}}}}));
  ASSERT_EQ(courses.size(), 2u);
  EXPECT_EQ(courses[0].Path, "C:\\K\\Databases\\Corvane\\");
  ASSERT_EQ(courses[0].Tables.size(), 1u);
  EXPECT_EQ(courses[0].Tables[0].Name, "students");
  EXPECT_EQ(courses[0].Tables[0].Tag, "student_id");
  EXPECT_EQ(courses[0].Tables[0].IDs, (std::vector<std::string>{"0000001", "0000002"}));
  ASSERT_EQ(courses[1].Tables.size(), 2u);
  EXPECT_EQ(courses[1].Tables[1].Name, "sessions");
  EXPECT_TRUE(courses[1].Tables[1].IDs.empty());
  // Text that is not a profile yields no courses at all rather than an error.
  EXPECT_TRUE(ParseBackupProfile("not a profile").empty());
}

// ProfileTargetPart gives the folder below the backup where a course is mirrored: the text after
// the Databases/Corvane marker, matched in any letter case, with '/' separators and no trailing
// one. "." and empty components are dropped. A path with ".." that climbs above the marker yields
// no value, and the brand folder itself yields "". Without a marker the part starts at the 17th
// character: in "D:\Gradebook\Data\Course1\" that is the 'a' of "Data", giving "a/Course1".
TEST(GradebookProfile, TargetPartIsThePathBelowTheBrandFolderAndNeverLeavesIt) {
  struct Case {
    const char* path;
    std::optional<std::string> part;
  } cases[] = {
      {"C:\\Kestal\\Databases\\Corvane\\Math\\Algebra\\", "Math/Algebra"},
      {"/opt/kestal/databases/corvane/Math/Algebra/", "Math/Algebra"},
      {"C:\\Kestal\\Databases\\Corvane\\", ""},
      {"D:\\Gradebook\\Data\\Course1\\", "a/Course1"},  // no marker: from the 17th character on
      {"C:\\Kestal\\Databases\\Corvane\\.\\Math\\\\Algebra\\", "Math/Algebra"},
      {"C:\\Kestal\\Databases\\Corvane\\..\\..\\..\\etc\\", std::nullopt},
      {"C:\\Kestal\\Databases\\Corvane\\Math\\..\\..\\x\\", std::nullopt},
      {"/Databases/Corvane/../", std::nullopt},
  };
  // Each failing case reports its path.
  for (const Case& c : cases) EXPECT_EQ(ProfileTargetPart(c.path), c.part) << c.path;
  // Spaces and dots inside a name are accepted. Empty, ".", "..", absolute names and any name
  // holding '/' or '\' are refused, so "../students" fails on its separator.
  for (const char* name : {"students", "Class Tables", "a.b"}) EXPECT_TRUE(IsSafeTableName(name)) << name;
  for (const char* name : {"", ".", "..", "../students", "a/b", "a\\b", "/etc/passwd"})
    EXPECT_FALSE(IsSafeTableName(name)) << name;
}

// The key lower-cases the table name and pads it to 20 characters, then pads the id to 40, for 60
// in all. "Students" (8) takes 12 spaces, and "0000042" (7) takes 33.
TEST(GradebookProfile, AttributeKeysArePaddedNameThenFortyCharacterValue) {
  EXPECT_EQ(AttributeRowKey("Students", "0000042"),
            "students" + std::string(12, ' ') + "0000042" + std::string(33, ' '));
  EXPECT_EQ(AttributeRowKey("students", "42").size(), 60u);
  // Leading zeros are dropped, but an all-zero number keeps one digit.
  EXPECT_EQ(PlainNumberText("0000042"), "42");
  EXPECT_EQ(PlainNumberText("0000000"), "0");
}

// Accepted names: text may come before the word, but only digits may follow it. So
// "xGradebookBackup3" counts, while "GradebookBackup2b", "GradebookBackup 5" and a bare
// "GradebookBackup" do not.
TEST(GradebookProfile, BackupsAreListedInNumberOrder) {
  testing_support::TempDir temp;
  // Only a whole number after the word, and a folder holding a profile, make a backup.
  for (const char* name : {"GradebookBackup10", "GradebookBackup2", "GradebookBackup1", "Other", "GradebookBackup2b",
                           "xGradebookBackup3", "GradebookBackup 5", "GradebookBackup"}) {
    // Every candidate gets a profile file, so only its name decides whether it is listed. An empty
    // profile is enough.
    fs::create_directories(temp.path() / name);
    WriteFile(temp.path() / name / kBackupProfileName, "");
  }
  // A well-named folder without a profile, and a well-named plain file, are both left out.
  fs::create_directories(temp.path() / "GradebookBackup6");  // no profile
  WriteFile(temp.path() / "GradebookBackup4", "a file, not a backup");
  std::vector<std::string> names;
  std::vector<long> numbers;
  const auto backups = ListGradebookBackups(temp.str());
  for (const auto& backup : backups) {
    names.push_back(fs::path(backup.Folder).filename().string());
    numbers.push_back(backup.Number);
  }
  // The order is numeric, so 10 comes after 3 and not after 1 as it would in text order.
  EXPECT_EQ(names, (std::vector<std::string>{"GradebookBackup1", "GradebookBackup2", "xGradebookBackup3",
                                             "GradebookBackup10"}));
  EXPECT_EQ(numbers, (std::vector<long>{1, 2, 3, 10}));

  // Applying 1 to N needs each of them once.
  struct Case {
    std::vector<long> present;
    long number;
    long missing;
  };
  // MissingIncrement returns the first number from 1 to the given number that is not listed
  // exactly once, or 0 when every one is. With {1,3} and 3 it returns 2. With {1,2,2,3} and 3 the
  // duplicated 2 is returned. Numbers above the given one are ignored: {1,2,3} with 2 gives 0. An
  // empty list with 1 gives 1.
  for (const Case& c : std::vector<Case>{{{1, 2, 3}, 3, 0}, {{1, 2, 3}, 2, 0}, {{1, 3}, 3, 2}, {{2, 3}, 3, 1},
                                         {{1, 2, 2, 3}, 3, 2}, {{1, 2, 2}, 1, 0}, {{}, 1, 1}}) {
    std::vector<GradebookBackup> listed;
    // Only names and numbers are listed; no folder is created, so the check works from the list
    // alone.
    for (long n : c.present) listed.push_back({"GradebookBackup" + std::to_string(n), n});
    EXPECT_EQ(MissingIncrement(listed, c.number), c.missing) << c.number;
  }
}

// The brand folder's students with their character attributes, and a course's classes.
class PrecisionBackupTest : public GradebookTest {
 protected:
  // Students 1 and 2 belong to class 0000010 and student 3 to class 0000011. Only the brand folder
  // holds charattributes, so course tables have no attributes to carry.
  void SetUp() override {
    GradebookTest::SetUp();
    PutBlank("students", brand_);
    AddRows(brand_ / "students.dbf", {{{"student_id", "0000001"}, {"last_name", "Abel"}, {"class_id", "0000010"}},
                                     {{"student_id", "0000002"}, {"last_name", "Baker"}, {"class_id", "0000010"}},
                                     {{"student_id", "0000003"}, {"last_name", "Cruz"}, {"class_id", "0000011"}}});
    PutBlank("charattributes", brand_);
    // Student 1's attributes under the padded number, student 3's under the plain one.
    AddRows(brand_ / "charattributes.dbf",
            {{{"table_name", "students"}, {"table_id", "0000001"}, {"attr_key", "nickname"}, {"attr_value", "Al"}},
             {{"table_name", "students"}, {"table_id", "0000001"}, {"attr_key", "seat"}, {"attr_value", "A4"}},
             {{"table_name", "students"}, {"table_id", "0000002"}, {"attr_key", "nickname"}, {"attr_value", "Bo"}},
             {{"table_name", "students"}, {"table_id", "3"}, {"attr_key", "nickname"}, {"attr_value", "Cee"}}});
    PutBlank("classes", course_);
    AddRows(course_ / "classes.dbf", {{{"class_id", "0000010"}, {"section", "3Algebra"}, {"user_id", "0001001"}},
                                     {{"class_id", "0000011"}, {"section", "Geometry"}, {"user_id", "0001001"}}});
    // The backup folder uses a name the backup listing accepts.
    backup_ = root_ / "Backup" / "GradebookBackup1";
    fs::create_directories(backup_);
  }

  // The paths end in a separator, as profile paths do.
  std::string BrandPath() const { return brand_.string() + "/"; }
  std::string CoursePath() const { return course_.string() + "/"; }
  void WriteProfile(const std::vector<CourseSpec>& courses) const {
    WriteFile(backup_ / kBackupProfileName, ProfileXml(courses));
  }
  // The second argument is the blank-table folder. The "no blank" case below shows that a table
  // with no blank there is skipped.
  PrecisionBackupResult Run() const { return RunPrecisionBackup(backup_.string(), blank_.string()); }

  fs::path backup_;
};

// Tables counts the elements written, and Rows counts keys found: students 1 and 3 plus class
// 0000011 make 3. The absent key 0000009 is neither counted nor makes its element skipped.
TEST_F(PrecisionBackupTest, MirrorsEachCourseWithItsRowsAndCharacterAttributes) {
  WriteProfile({{BrandPath(), {{"students", "student_id", {"0000001", "0000003", "0000009"}}}},
                {CoursePath(), {{"classes", "class_id", {"0000011"}}}}});
  const PrecisionBackupResult result = Run();
  EXPECT_EQ(result.Skipped, 0);
  EXPECT_EQ(result.Tables, 2);
  EXPECT_EQ(result.Rows, 3);  // 0000009 is not there and is skipped
  EXPECT_EQ(Rows(backup_ / "students.dbf", {"student_id", "last_name"}),
            (std::vector<std::string>{"0000001|Abel", "0000003|Cruz"}));
  // Both key forms are found: the padded one for student 1, the plain one for student 3.
  EXPECT_EQ(Rows(backup_ / "charattributes.dbf", {"table_id", "attr_key", "attr_value"}),
            (std::vector<std::string>{"0000001|nickname|Al", "0000001|seat|A4", "3|nickname|Cee"}));
  // The course has no charattributes: its rows come without attributes.
  EXPECT_EQ(Rows(backup_ / "Math/Algebra/classes.dbf", {"class_id", "section"}),
            (std::vector<std::string>{"0000011|Geometry"}));
  // Without a charattributes table in the course, none is created in its mirror.
  EXPECT_FALSE(fs::exists(backup_ / "Math/Algebra/charattributes.dbf"));
  // An empty TagProblems result means each written table's index agrees with its rows.
  for (const char* table : {"students.dbf", "charattributes.dbf", "Math/Algebra/classes.dbf"})
    EXPECT_EQ(TagProblems(backup_ / table), "") << table;
  // The swap folder used during the run does not remain afterwards.
  EXPECT_FALSE(fs::exists(backup_ / ".tolvarin-swap"));

  // A second run replaces the table and writes over the attribute rows it already has.
  AddRows(brand_ / "charattributes.dbf",
          {{{"table_name", "students"}, {"table_id", "0000003"}, {"attr_key", "seat"}, {"attr_value", "C1"}}});
  // The student table is rebuilt, so it still holds two rows and not four. The attribute table
  // keeps its earlier rows and gains the new seat of student 3.
  EXPECT_EQ(Run().Skipped, 0);
  EXPECT_EQ(Rows(backup_ / "students.dbf", {"student_id"}), (std::vector<std::string>{"0000001", "0000003"}));
  EXPECT_EQ(Rows(backup_ / "charattributes.dbf", {"table_id", "attr_key", "attr_value"}),
            (std::vector<std::string>{"0000001|nickname|Al", "0000001|seat|A4", "3|nickname|Cee", "0000003|seat|C1"}));
}

// The first run writes a good backup of both classes. Its bytes are the baseline that each failing
// run below must leave as it is.
TEST_F(PrecisionBackupTest, AnElementThatDoesNotOpenKeepsTheEarlierBackupFile) {
  WriteProfile({{CoursePath(), {{"classes", "class_id", {"0000010", "0000011"}}}}});
  ASSERT_EQ(Run().Rows, 2);
  const auto earlier = testing_support::ReadFile(backup_ / "Math/Algebra/classes.dbf");

  // The source is damaged, the tag is unknown, there is no blank table: each is
  // skipped and the earlier backup file stays byte for byte.
  const fs::path source = course_ / "classes.dbf";
  const std::string good = testing_support::ReadFile(source);
  // Each case breaks one input with spoil and restores it with mend. The tag is the only profile
  // value a case may change.
  struct Case {
    std::string name;
    std::function<void()> spoil, mend;
    std::string tag = "class_id";
  } cases[] = {
      {"damaged source", [&] { WriteFile(source, "not a table"); }, [&] { WriteFile(source, good); }},
      {"unknown tag", [] {}, [] {}, "no_such_tag"},
      {"no blank", [&] { fs::rename(blank_ / "classes.dbf", blank_ / "keep.dbf"); },
       [&] { fs::rename(blank_ / "keep.dbf", blank_ / "classes.dbf"); }},
  };
  for (const Case& c : cases) {
    // The profile is rewritten for each case because the tag differs. mend runs straight after
    // Run, before any expectation, so the next case starts from good inputs even when this one
    // fails.
    c.spoil();
    WriteProfile({{CoursePath(), {{"classes", c.tag, {"0000010"}}}}});
    const PrecisionBackupResult result = Run();
    c.mend();
    EXPECT_EQ(result.Skipped, 1) << c.name;
    EXPECT_EQ(result.Tables, 0) << c.name;
    // A skipped element leaves its earlier mirrored table exactly as it was, index included.
    EXPECT_EQ(testing_support::ReadFile(backup_ / "Math/Algebra/classes.dbf"), earlier) << c.name;
    EXPECT_EQ(TagProblems(backup_ / "Math/Algebra/classes.dbf"), "") << c.name;
  }
  // And the source stayed untouched by the attempt.
  EXPECT_EQ(testing_support::ReadFile(source), good);
}

// The backup holds a symbolic link to a folder outside it. The profile offers six targets: three
// table names that climb, are ".." or are absolute, and three course paths that climb above the
// marker or pass through the link. Every one must be skipped.
TEST_F(PrecisionBackupTest, HostileNamesAndPathsWriteNothingOutsideTheBackupFolder) {
  fs::create_directories(temp_.path() / "outside");
  fs::create_symlink(temp_.path() / "outside", backup_ / "link");
  WriteProfile({{BrandPath(),
                 {{"../../../outside/students", "student_id", {"0000001"}},
                  {"..", "student_id", {"0000001"}},
                  {"/tmp/students", "student_id", {"0000001"}}}},
                {brand_.string() + "/../../../../outside/", {{"students", "student_id", {"0000001"}}}},
                {brand_.string() + "/link/", {{"students", "student_id", {"0000001"}}}},
                {brand_.string() + "/link/deeper/", {{"students", "student_id", {"0000001"}}}}});
  // The listing of the whole temporary tree is taken before the run and compared afterwards, so a
  // write anywhere outside the backup would show.
  const std::vector<std::string> before = FilesBelow(temp_.path());
  const PrecisionBackupResult result = Run();
  EXPECT_EQ(result.Tables, 0);
  EXPECT_EQ(result.Skipped, 6);
  EXPECT_EQ(FilesBelow(temp_.path()), before);
  EXPECT_TRUE(fs::is_empty(temp_.path() / "outside"));
}

}  // namespace
}  // namespace gradebook_testing
