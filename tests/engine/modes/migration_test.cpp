/*
 * Tests VistaMigrate, which moves a program tree and a user tree together into one new folder, and
 * the helpers that write installer scripts from a template. The fixture lays out, in scratch
 * space, a program folder with an executable, a users table and a relative symbolic link, and a
 * user folder with a course table and a notes file, while the target does not yet exist.
 * Whole-tree snapshots are compared before and after: success leaves both trees merged at the
 * target and both sources empty. A refusal leaves Install.abort in the program folder and shows
 * exactly one message. A disk replay checks that the moved trees survive a power cut right at the
 * end.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "engine/course_fixture.h"
#include "engine/modes/installer_scripts.h"
#include "engine/modes/vista_migrate.h"
#include "platform/disk/journal.h"
#include "support/disk_replay.h"

namespace fs = std::filesystem;
using testing_support::ReadFile;
using testing_support::WriteFile;

namespace {

// A missing root gives an empty map, so a source that was moved away compares as empty; a symbolic
// link is recorded as "-> " and its target instead of being followed, so it must arrive as a link
// with the same text.
std::map<std::string, std::string> Tree(const fs::path& root) {
  std::map<std::string, std::string> tree;
  if (!fs::exists(root)) return tree;
  for (const auto& e : fs::recursive_directory_iterator(root))
    if (e.is_symlink())
      tree[fs::relative(e.path(), root).string()] = "-> " + fs::read_symlink(e.path()).string();
    else if (e.is_regular_file())
      tree[fs::relative(e.path(), root).string()] = ReadFile(e.path());
  return tree;
}

class MigrationTest : public package_testing::CourseTest {
 protected:
  void SetUp() override {
    CourseTest::SetUp();
    // Program, user and target are separate folders under the scratch space; only the first two
    // exist before a run.
    program = Scratch("Program Files/Kestal");
    user = Scratch("Users/Kestal");
    target = Scratch("NewHome/Kestal");
    WriteFile(Put(program, "kestal.exe"), "program");
    WriteFile(Put(program, "Databases/Corvane/users.dbf"), "users");
    WriteFile(Put(user, "Databases/Science/Biology/quests.dbf"), "quests");
    WriteFile(Put(user, "notes.txt"), "notes");
    // The link's target is relative, so its text stays the same after the move.
    fs::create_symlink("kestal.exe", program + "/kestal-link");
  }
  // Creates the parent folders of root/relative and returns the joined path, ready for WriteFile.
  static std::string Put(const std::string& root, const std::string& relative) {
    fs::create_directories(fs::path(root + "/" + relative).parent_path());
    return root + "/" + relative;
  }
  std::string program, user, target;
};

// The expected target is the union of both trees, user entries taking a name that both hold;
// success returns 0 and shows nothing.
TEST_F(MigrationTest, BothTreesMoveIntoTheNewTarget) {
  std::map<std::string, std::string> expected = Tree(program);
  for (const auto& [name, bytes] : Tree(user)) expected[name] = bytes;
  EXPECT_EQ(tolvarin::VistaMigrate(program, target, user), 0);
  EXPECT_EQ(Tree(target), expected);
  EXPECT_TRUE(Tree(program).empty());
  EXPECT_TRUE(Tree(user).empty());
  EXPECT_TRUE(presenter_->Shown().empty());
}

// A migration that ended has the moved trees on the disk: a power cut right after it
// finds them in the new place, and nothing left in the old one.
TEST_F(MigrationTest, TheMovedTreesAreOnTheDiskWhenItEnds) {
  fs::remove(program + "/kestal-link");  // the replay knows files and folders only
  std::map<std::string, std::string> expected = Tree(program);
  for (const auto& [name, bytes] : Tree(user)) expected[name] = bytes;
  // Two levels above program is the scratch folder holding Program Files, Users and NewHome, so
  // the replay covers the sources and the target together.
  const fs::path root = fs::path(program).parent_path().parent_path();
  const std::string journal = Scratch("journal");
  testing_support::DiskReplay replay(root.string());
  testing_support::DiskReplay::Environment(journal, root.string());
  disk::journal::Record(journal);
  const int status = tolvarin::VistaMigrate(program, target, user);
  disk::journal::Stop();
  ASSERT_EQ(status, 0);
  replay.Load(journal);
  const fs::path cut = Scratch("cut");
  // Only the final step is cut; inCut maps a real path to the same place inside the cut copy.
  replay.PowerCutAt(replay.Steps(), cut.string());
  const auto inCut = [&](const std::string& path) { return cut / fs::relative(path, root); };
  EXPECT_EQ(Tree(inCut(target)), expected);
  EXPECT_TRUE(Tree(inCut(program)).empty());
  EXPECT_TRUE(Tree(inCut(user)).empty());
}

// An existing target is refused with a nonzero status: Install.abort holding "ABORT" goes into the
// program folder, not the target, and apart from it the program tree is unchanged.
TEST_F(MigrationTest, ExistingTargetIsRefusedWithInstallAbortInTheProgramFolder) {
  fs::create_directories(target);
  const auto before = Tree(program);
  EXPECT_NE(tolvarin::VistaMigrate(program, target, user), 0);
  EXPECT_EQ(ReadFile(program + "/Install.abort"), "ABORT\r\n");
  EXPECT_FALSE(fs::exists(target + "/Install.abort"));
  auto after = Tree(program);
  after.erase("Install.abort");
  EXPECT_EQ(after, before);
  ASSERT_EQ(presenter_->Shown().size(), 1u);
  EXPECT_EQ(presenter_->Shown()[0].box.text, "Error, the destination path already exists.");
}

// "Shared" is a folder in the program tree but a file in the user tree, so that file cannot move;
// Install.abort lists its path after the ABORT line, it stays in place, and everything else still
// moves.
TEST_F(MigrationTest, FilesThatCouldNotMoveAreNamedInInstallAbort) {
  WriteFile(Put(program, "Shared/readme.txt"), "a folder of the program");
  WriteFile(Put(user, "Shared"), "a file where the program's folder goes");
  EXPECT_NE(tolvarin::VistaMigrate(program, target, user), 0);
  EXPECT_EQ(ReadFile(program + "/Install.abort"), "ABORT\r\n" + user + "/Shared\r\n");
  EXPECT_EQ(ReadFile(user + "/Shared"), "a file where the program's folder goes");  // kept where it was
  EXPECT_EQ(ReadFile(target + "/Shared/readme.txt"), "a folder of the program");
  EXPECT_EQ(ReadFile(target + "/notes.txt"), "notes");
  ASSERT_EQ(presenter_->Shown().size(), 1u);
  EXPECT_NE(presenter_->Shown()[0].box.text.find(user + "/Shared"), std::string::npos);
}

// A target inside the user folder is refused before anything in that folder changes.
TEST_F(MigrationTest, TargetInsideAMovedFolderIsRefused) {
  const auto before = Tree(user);
  EXPECT_NE(tolvarin::VistaMigrate(program, user + "/Moved", user), 0);
  EXPECT_TRUE(fs::exists(program + "/Install.abort"));
  EXPECT_EQ(Tree(user), before);
}

// The last folder of the area path, then of the course path, in upper case between backslashes; a
// CourseID of -1 leaves out the course part, so "/inst/Corvane/Area5" gives "\AREA5\".
TEST(InstallerScripts, PathTextIsTheLastFoldersInUpperCase) {
  tolvarin::AreaRecord area;
  area.Path = "/inst/Corvane/Area5";
  tolvarin::CourseRecord course;
  course.Path = "/inst/Corvane/Area5/Course2";
  course.CourseID = 2;
  EXPECT_EQ(tolvarin::InstallerPathText(area, course), "\\AREA5\\COURSE2\\");
  course.CourseID = -1;
  EXPECT_EQ(tolvarin::InstallerPathText(area, course), "\\AREA5\\");
}

// Every <coursename>, <areaname> and <acpath> is replaced, and the script is named after the
// course's display name plus "_courseonly.wse" in the template's folder; a course-level run
// creates CourseUpgrades under upgrades/FullUprades.
TEST_F(MigrationTest, ScriptReplacesEveryPlaceholderAndTakesTheCoursesName) {
  const std::string scripts = Scratch("templates/wise");
  const tolvarin::ProductionFolders folders{scripts, made_.install.brand, Scratch("upgrades")};
  fs::create_directories(scripts);
  const std::string templatePath = scripts + "/template_courseonly.wse";
  WriteFile(templatePath, "Course=<coursename>\r\nArea=<areaname>\r\nPath=<acpath>\r\nAgain=<coursename>\r\n");
  tolvarin::AreaRecord area;
  area.Name = "Science";
  area.Path = made_.install.area;
  tolvarin::CourseRecord course;
  course.DisplayName = "Biology";
  course.CourseID = 3;
  course.Path = made_.install.course;
  ASSERT_TRUE(tolvarin::MakeWiseScript(area, course, templatePath, "", "", folders));
  EXPECT_EQ(ReadFile(scripts + "/Biology_courseonly.wse"),
            "Course=Biology\r\nArea=Science\r\nPath=\\SCIENCE\\BIOLOGY\\\r\nAgain=Biology\r\n");
  EXPECT_TRUE(fs::is_directory(Scratch("upgrades/FullUprades/CourseUpgrades")));

  // At area level the script takes the area's name, <coursename> becomes empty, the path holds the
  // area part only, and AreaUpgrades is created.
  course.CourseID = -1;  // area level
  ASSERT_TRUE(tolvarin::MakeWiseScript(area, course, templatePath, "", "", folders));
  EXPECT_EQ(ReadFile(scripts + "/Science_courseonly.wse"), "Course=\r\nArea=Science\r\nPath=\\SCIENCE\\\r\nAgain=\r\n");
  EXPECT_TRUE(fs::is_directory(Scratch("upgrades/FullUprades/AreaUpgrades")));

  // A template without placeholders is written unchanged; a name with separators
  // stays in the script folder.
  WriteFile(templatePath, "no placeholders\r\n");
  // "../Chem" becomes ".._Chem": the separator is replaced, so the script is still written in the
  // script folder.
  course.CourseID = 4;
  course.DisplayName = "../Chem";
  ASSERT_TRUE(tolvarin::MakeWiseScript(area, course, templatePath, "", "", folders));
  EXPECT_EQ(ReadFile(scripts + "/.._Chem_courseonly.wse"), "no placeholders\r\n");
}

}  // namespace
