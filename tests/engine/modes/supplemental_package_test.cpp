/*
 * Tests CreateSupplementalPackage, which stages into the temporary folder the quests, questype and
 * descript rows for a range of question identifiers plus a comma list of extra ones, and
 * ExtraQuestionIDs, which reads that list. The fixture points the settings at the made course's
 * Kestal.INI and area, sets the supplemental-package mode, and adds two description rows so the
 * course has a first description. Each staged table is read back as a set of identifiers and
 * compared with the questions expected and their descriptions. Further cases cover blank tables
 * found only through Kestal.INI, and a missing course ending the process.
 */
#include "engine/modes/supplemental_package.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "core/ini_file.h"
#include "core/settings.h"
#include "core/terminate.h"
#include "data/open_table.h"
#include "engine/course_fixture.h"
#include "engine/gradebook_fixture.h"
#include "engine/package/packages.h"

namespace fs = std::filesystem;
using testing_support::WriteFile;

namespace {

// Only values above zero are kept, in the order given: words, zero and negatives are dropped,
// blanks are trimmed, fractions round half to even (2.5 to 2, 3.5 to 4), and a value past the Long
// range gives nothing.
TEST(SupplementalExtraIDs, TakesEveryValueAboveZeroInOrder) {
  struct Case {
    std::string text;
    std::vector<std::int32_t> ids;
  };
  const Case cases[] = {
      {"12,x,0,40", {12, 40}},
      {"", {}},
      {",, 7 ,-3,2.5,3.5,", {7, 2, 4}},  // halves to even, as the identifier words are read
      {"20001", {20001}},
      {"99999999999", {}},  // beyond the Long range: no identifier
  };
  for (const Case& c : cases) EXPECT_EQ(tolvarin::ExtraQuestionIDs(c.text), c.ids) << c.text;
}

class SupplementalPackageTest : public package_testing::CourseTest {
 protected:
  void SetUp() override {
    CourseTest::SetUp();
    tolvarin::IniSetFile("Tolvarin", made_.install.app + "/Kestal.INI");
    tolvarin::Settings().Mode = tolvarin::kCreateSupplementalPackageMode;
    tolvarin::Paths().AreaFolder = made_.install.area;
    // The small course has no descriptions: the first in natural order is 7.
    gradebook_testing::AddRows(Course("descript.dbf"), {{{"descriptid", "0000007"}}, {{"descriptid", "0020001"}}});
  }
  void TearDown() override {
    tolvarin::SetProductionBlankFolder("");
    CourseTest::TearDown();
  }
  // Ids reads one field from every row of a staged table; std::stoi turns zero-padded text such as
  // "0020001" into 20001.
  static std::string Staging() { return tolvarin::CorTempFolder(); }
  static std::set<std::int32_t> Ids(const std::string& table, const std::string& field) {
    std::set<std::int32_t> ids;
    for (const std::string& row : gradebook_testing::Rows(Staging() + "/" + table + ".dbf", {field}))
      ids.insert(std::stoi(row));
    return ids;
  }
  // The description rows a package of these questions holds: the course's first
  // description and those of the questions.
  std::set<std::int32_t> Descriptions(const std::set<std::int32_t>& questions) const {
    // Description 7, the first one, is always staged, plus the nonzero description of each
    // question found in the made content; a question the content lacks adds none.
    std::set<std::int32_t> ids{7};
    for (const std::int32_t q : questions)
      if (const auto* row = made_.content.Question(q); row && row->descriptId) ids.insert(row->descriptId);
    return ids;
  }
};

TEST_F(SupplementalPackageTest, StagesTheRangeTheExtrasAndTheFirstDescription) {
  // Questions 1 to 36 are the publisher's, 20000 to 20023 the teachers'.
  fs::create_directories(Staging());
  // The earlier export's TOLVARIN.INI must be gone from the staging folder after each run.
  WriteFile(Staging() + "/TOLVARIN.INI", "[Tolvarin]\r\nType=UserContent\r\n");  // an earlier export's
  struct Case {
    std::int32_t first, last;
    std::string extras;
    std::set<std::int32_t> questions;
  };
  // When the first identifier is above the last there is no range, only extras; 40 names no
  // question and is dropped, and 19990 to 20001 holds only 20000 and 20001.
  const Case cases[] = {
      {5, 12, "20003,x,0,20005", {5, 6, 7, 8, 9, 10, 11, 12, 20003, 20005}},
      {30, 10, "12, x, 0, 40, 20004", {12, 20004}},  // no range; 40 names no question
      {19990, 20001, "", {20000, 20001}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.first) + ".." + std::to_string(c.last));
    ASSERT_EQ(tolvarin::CreateSupplementalPackage(c.first, c.last, Course(), c.extras), 0);
    EXPECT_EQ(Ids("quests", "quest_id"), c.questions);
    EXPECT_EQ(Ids("questype", "quest_id"), c.questions);
    EXPECT_EQ(Ids("descript", "descriptid"), Descriptions(c.questions));
    EXPECT_FALSE(fs::exists(Staging() + "/TOLVARIN.INI"));
  }
  EXPECT_TRUE(presenter_->Shown().empty());
}

TEST_F(SupplementalPackageTest, TakesTheBuildMachinesBlankFolderWhenThereIsNoOther) {
  // The only blank tables stand where Kestal.INI names them.
  const std::string production = Scratch("production-blank");
  // With the blank tables moved away the run fails and shows a message; once Kestal.INI names
  // their new folder, the same run succeeds.
  fs::rename(made_.install.blank, production);
  ASSERT_NE(tolvarin::CreateSupplementalPackage(1, 3, Course(), ""), 0);
  EXPECT_FALSE(presenter_->Shown().empty());

  tolvarin::IniWriteString(tolvarin::kProductionBlankFolderKey, production);
  ASSERT_EQ(tolvarin::CreateSupplementalPackage(1, 3, Course(), ""), 0);
  EXPECT_EQ(Ids("quests", "quest_id"), (std::set<std::int32_t>{1, 2, 3}));
}

// An empty or missing course ends the process with kTerminateStatus; the checks afterwards confirm
// that no course folder was created and no table was staged.
TEST_F(SupplementalPackageTest, AMissingCourseEndsTheRun) {
  for (const std::string& course : {std::string(), Scratch("no-course")})
    EXPECT_EXIT(tolvarin::CreateSupplementalPackage(1, 3, course, ""),
                ::testing::ExitedWithCode(tolvarin::kTerminateStatus), "")
        << course;
  EXPECT_FALSE(fs::exists(Scratch("no-course")));
  EXPECT_FALSE(fs::exists(Staging() + "/quests.dbf"));
}

}  // namespace
