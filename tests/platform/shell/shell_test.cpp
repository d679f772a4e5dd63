/*
 * Tests the shell helpers against real folders. `TempFolder` is expected to return
 * `$TMPDIR/tolvarin-<uid>/`, creating the folder with mode 0700 or tightening an existing one. It
 * returns an empty string when a link, a file or another user's folder holds that name.
 * `ResolveCase` and `ResolveCaseIn` map each path part to an existing entry regardless of case.
 * `ListFiles`, `ListFolders` and `MatchPattern` match and sort regardless of case.
 * `TmpDirOverride` redirects TMPDIR for one test and puts it back when the test ends.
 */
#include "platform/shell/shell.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "support/test_support.h"

namespace fs = std::filesystem;
using testing_support::TempDir;
using testing_support::WriteFile;

namespace {

// Points TMPDIR at a folder for one test.
class TmpDirOverride {
 public:
  explicit TmpDirOverride(const std::string& dir) {
    // Records whether TMPDIR was set at all, not just its value, so the destructor can tell an
    // unset variable from an empty one.
    if (const char* old = std::getenv("TMPDIR")) old_ = old, had_ = true;
    ::setenv("TMPDIR", dir.c_str(), 1);
  }
  // Runs before the `TempDir` declared earlier in each test is destroyed, so TMPDIR never points
  // at a folder that is already gone.
  ~TmpDirOverride() {
    if (had_)
      ::setenv("TMPDIR", old_.c_str(), 1);
    else
      ::unsetenv("TMPDIR");
  }

 private:
  std::string old_;
  bool had_ = false;
};

TEST(ShellTemp, PrivateFolderIsCreatedOwnerOnly) {
  TempDir dir;
  TmpDirOverride over(dir.str());
  const std::string temp = shell::TempFolder();
  ASSERT_FALSE(temp.empty());
  EXPECT_EQ(temp.back(), '/');
  struct stat st;
  // Uses `lstat` so that a symlink at the returned path shows up as a link instead of being
  // followed to its target.
  ASSERT_EQ(::lstat(temp.c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  // Masking with 0777 drops the file-type bits and keeps only the nine permission bits.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_EQ(st.st_uid, ::getuid());
  EXPECT_EQ(shell::TempFolder(), temp);  // the same folder every time
}

TEST(ShellTemp, LooseFolderOfOursIsTightened) {
  TempDir dir;
  TmpDirOverride over(dir.str());
  // This is the name `TempFolder` must settle on: TMPDIR, then "/tolvarin-", then the real uid.
  const std::string expected = dir.str() + "/tolvarin-" + std::to_string(::getuid());
  ::mkdir(expected.c_str(), 0777);
  ::chmod(expected.c_str(), 0777);
  ASSERT_EQ(shell::TempFolder(), expected + "/");
  struct stat st;
  ::lstat(expected.c_str(), &st);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST(ShellTemp, LinkInItsPlaceIsRefused) {
  TempDir dir;
  TmpDirOverride over(dir.str());
  fs::create_directory(dir.path() / "elsewhere");
  // The link points at a real directory of ours, so the refusal rests on the name being a link,
  // not on its target.
  fs::create_directory_symlink(dir.path() / "elsewhere", dir.path() / ("tolvarin-" + std::to_string(::getuid())));
  EXPECT_EQ(shell::TempFolder(), "");
}

TEST(ShellTemp, FileInItsPlaceIsRefused) {
  TempDir dir;
  TmpDirOverride over(dir.str());
  WriteFile(dir.path() / ("tolvarin-" + std::to_string(::getuid())), "x");
  EXPECT_EQ(shell::TempFolder(), "");
}

TEST(ShellTemp, FolderOfAnotherUserIsRefused) {
  // Giving a folder to another uid with `chown` needs root, so the test skips otherwise.
  if (::geteuid() != 0) GTEST_SKIP() << "only root can give a folder away";
  TempDir dir;
  TmpDirOverride over(dir.str());
  const std::string expected = dir.str() + "/tolvarin-" + std::to_string(::getuid());
  ASSERT_EQ(::mkdir(expected.c_str(), 0700), 0);
  ASSERT_EQ(::chown(expected.c_str(), 12345, 12345), 0);
  EXPECT_EQ(shell::TempFolder(), "");
}

TEST(ShellCase, ResolvesEachPartWithoutCase) {
  TempDir dir;
  fs::create_directories(dir.path() / "Databases" / "Corvane");
  WriteFile(dir.path() / "Databases" / "Corvane" / "USERS.DBF", "");
  EXPECT_EQ(shell::ResolveCase(dir.str() + "/databases/CORVANE/users.dbf"), dir.str() + "/Databases/Corvane/USERS.DBF");
  // Parts that do not exist keep the case they were written in.
  EXPECT_EQ(shell::ResolveCase(dir.str() + "/DATABASES/New/File.txt"), dir.str() + "/Databases/New/File.txt");
  // A trailing slash survives resolution.
  EXPECT_EQ(shell::ResolveCase(dir.str() + "/Databases/"), dir.str() + "/Databases/");
}

TEST(ShellCase, ExactNameWinsOverOtherSpellings) {
  TempDir dir;
  WriteFile(dir.path() / "kestal.ini", "a");
  WriteFile(dir.path() / "Kestal.INI", "b");
  EXPECT_EQ(shell::ResolveCase(dir.str() + "/Kestal.INI"), dir.str() + "/Kestal.INI");
  EXPECT_EQ(shell::ResolveCase(dir.str() + "/kestal.ini"), dir.str() + "/kestal.ini");
  // None exact: the same spelling every time, the first in plain order, whatever
  // order the folder lists them in.
  WriteFile(dir.path() / "KESTAL.ini", "c");
  // None of the three spellings is exact, so byte order decides. "KESTAL.ini" sorts before
  // "Kestal.INI" because 'E' (0x45) is less than 'e' (0x65), and both sort before "kestal.ini".
  EXPECT_EQ(shell::ResolveCase(dir.str() + "/KESTAL.INI"), dir.str() + "/KESTAL.ini");
}

// Many names of one folder at once resolve as each would alone.
TEST(ShellCase, NamesOfOneFolderResolveAsEachAlone) {
  TempDir dir;
  fs::create_directories(dir.path() / "Course");
  for (const char* name : {"QUESTS.DBF", "quests.cdx", "Quests.CDX", "exams.fpt", "0000001.gif"})
    WriteFile(dir.path() / "Course" / name, "");
  const std::string folder = dir.str() + "/COURSE/";
  // The names include one that does not exist, an empty one and one with a subfolder. Each still
  // gets exactly one result, in input order, equal to what `ResolveCase` gives for folder plus
  // name.
  const std::vector<std::string> names{"quests.dbf", "QUESTS.CDX", "quests.cdx", "exams.FPT", "quests_fix.dbf", "", "sub/x.dbf"};
  const std::vector<std::string> found = shell::ResolveCaseIn(folder, names);
  ASSERT_EQ(found.size(), names.size());
  for (std::size_t i = 0; i < names.size(); ++i) EXPECT_EQ(found[i], shell::ResolveCase(folder + names[i])) << names[i];
  EXPECT_EQ(found[0], dir.str() + "/Course/QUESTS.DBF");
  EXPECT_EQ(found[4], dir.str() + "/Course/quests_fix.dbf");
  // When the folder is missing, each name is joined to the folder unchanged.
  EXPECT_EQ(shell::ResolveCaseIn(dir.str() + "/Missing", {"A.dbf"}), (std::vector<std::string>{dir.str() + "/Missing/A.dbf"}));
}

TEST(ShellList, SortedWithoutCaseAndMatchedWithoutCase) {
  TempDir dir;
  for (const char* name : {"b.DBF", "A.dbf", "c.cdx", "0012345.GIF", "0012345.gif.bak", "x.Dbf"})
    WriteFile(dir.path() / name, "");
  fs::create_directory(dir.path() / "Sub.dbf");
  fs::create_directory(dir.path() / "alpha");
  // Results are sorted regardless of case and folders are left out, so the folder "Sub.dbf" is not
  // listed even though it matches.
  EXPECT_EQ(shell::ListFiles(dir.str(), "*.dbf"), (std::vector<std::string>{"A.dbf", "b.DBF", "x.Dbf"}));
  EXPECT_EQ(shell::ListFiles(dir.str(), "00?????.gif"), (std::vector<std::string>{"0012345.GIF"}));
  // "alpha" comes before "Sub.dbf" although 'S' is a smaller byte than 'a', which shows the sort
  // ignores case.
  EXPECT_EQ(shell::ListFolders(dir.str(), "*"), (std::vector<std::string>{"alpha", "Sub.dbf"}));
  EXPECT_EQ(shell::ListFiles(dir.str() + "/ALPHA", "*").size(), 0u);
  // "*.*" matches all six files, including "0012345.gif.bak", which has two dots.
  EXPECT_EQ(shell::ListFiles(dir.str(), "*.*").size(), 6u);
}

TEST(ShellPattern, StarAndQuestionMark) {
  struct Case {
    const char* name;
    const char* pattern;
    bool match;
  } cases[] = {
      {"users.dbf", "*.DBF", true},  {"users.dbf", "USERS.*", true}, {"users", "*.*", true},
      {"users.dbf", "*.cdx", false}, {"ab", "a?", true},             {"a", "a?", false},
      {"abc", "a*c", true},          {"ac", "a*c", true},            {"abd", "a*c", false},
  };
  // "*" matches any run of characters, including none ("ac" against "a*c"), while "?" matches
  // exactly one. "*.*" also matches "users", which has no dot.
  for (const Case& c : cases) EXPECT_EQ(shell::MatchPattern(c.name, c.pattern), c.match) << c.name << " " << c.pattern;
}

TEST(ShellMisc, NoMappedDrives) { EXPECT_EQ(shell::MappedDriveShare("Z:"), ""); }

}  // namespace
