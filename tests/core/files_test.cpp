/*
 * Checks the core file helpers against the fresh host folder that HostFolderTest gives each test:
 * names that match without regard to case, making and deleting folders, copies and moves by
 * pattern, reading and writing text and bytes, comparing files block by block, and the
 * writable-folder probe with the boxes it shows. Each test builds its files with Put or
 * std::filesystem and calls one helper. It then checks the result through Entries, ReadFile or the
 * presenter's recorded boxes, and queues answers with Script before a box is expected. AppPath,
 * WritableFolders and the presenter are reset around every test, so no test sees another's state.
 */
#include "core/files.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "core/paths.h"
#include "core/text_cipher.h"
#include "core_fixture.h"
#include "read_only_folder.h"

namespace fs = std::filesystem;
using testing_support::ReadFile;
using testing_support::WriteFile;
using namespace tolvarin;

namespace {

class FilesTest : public core_testing::HostFolderTest {};

// The files are made in one case and looked up in another, so every lookup here must match names
// without regard to case; the empty path is expected to count as missing.
TEST_F(FilesTest, ExistenceIsCaseFreeForFilesAndFolders) {
  fs::create_directories(At("Databases/Corvane"));
  core_testing::Put(At("Kestal.exe"), "");
  EXPECT_TRUE(FileExists(At("kestal.exe")));
  EXPECT_TRUE(FileExists(At("databases")));  // folders count too
  EXPECT_TRUE(FolderExists(At("DATABASES/corvane/")));
  EXPECT_FALSE(FileExists(At("gradebook.exe")));
  EXPECT_FALSE(FileExists(""));
}

// The existing "Backups" folder is reached as "backups": the tree must reuse it, since a second
// folder differing only in case would show as a third top-level entry.
TEST_F(FilesTest, CreateFolderTreeMakesEveryLevelOnce) {
  EXPECT_TRUE(CreateFolderTree(At("a/b/c/d")));
  EXPECT_TRUE(fs::is_directory(At("a/b/c/d")));
  EXPECT_TRUE(CreateFolderTree(At("a/b/c/d")));  // already there
  fs::create_directory(At("Backups"));
  EXPECT_TRUE(CreateFolderTree(At("backups/daily")));
  EXPECT_EQ(Entries("Backups"), (std::vector<std::string>{"daily"}));
  EXPECT_EQ(Entries(), (std::vector<std::string>{"Backups", "a"}));  // no second "backups"
}

// A path through a plain file, or naming the file itself, must fail rather than count a file as a
// folder; the read-only case runs only where ReadOnlyFolder reports that it closed the folder.
TEST_F(FilesTest, CreateFolderTreeReportsAFolderItCouldNotMake) {
  core_testing::Put(At("plainfile"), "x");
  EXPECT_FALSE(CreateFolderTree(At("plainfile/sub")));
  EXPECT_FALSE(CreateFolderTree(At("plainfile")));
  fs::create_directory(At("locked"));
  core_testing::ReadOnlyFolder locked(At("locked"));
  if (locked.Works()) {
    EXPECT_FALSE(CreateFolderTree(At("locked/new/deeper")));
  }
}

// With false, only top-folder files whose extension is outside the space-separated, case-free list
// go (notes.txt), and sub is left alone; with true, subfolders go too, and "dbf" alone now drops
// DATA.CDX.
TEST_F(FilesTest, DeleteFolderFilesKeepsTheListedExtensionsInTheTopFolderOnly) {
  core_testing::Put(At("db/data.dbf"), "");
  core_testing::Put(At("db/DATA.CDX"), "");
  core_testing::Put(At("db/notes.txt"), "");
  fs::create_directories(At("db/sub/deep"));
  core_testing::Put(At("db/sub/kept.dbf"), "");
  core_testing::Put(At("db/sub/deep/x.dbf"), "");
  DeleteFolderFiles(At("db"), false, "DBF CDX");
  EXPECT_EQ(Entries("db"), (std::vector<std::string>{"DATA.CDX", "data.dbf", "sub"}));
  DeleteFolderFiles(At("db/"), true, "dbf");
  EXPECT_EQ(Entries("db"), (std::vector<std::string>{"data.dbf"}));
}

// The filter is semicolon-separated and case-free, a folder named folder.dbf is not listed, and
// the results are full paths with A.DBF before b.Fpt; an empty filter lists all three files.
TEST_F(FilesTest, GetFilesInFolderFiltersExtensionsWithoutCase) {
  for (const char* name : {"b.Fpt", "A.DBF", "c.cdx"}) core_testing::Put(At(std::string("t/") + name), "");
  fs::create_directory(At("t/folder.dbf"));
  EXPECT_EQ(GetFilesInFolder(At("t"), kAttrNormal, "dbf;fpt"),
            (std::vector<std::string>{At("t/A.DBF"), At("t/b.Fpt")}));
  EXPECT_EQ(GetFilesInFolder(At("t"), kAttrNormal, "").size(), 3u);
}

// The top folder comes first, then its direct subfolders sorted without case (a before B); with
// true, each subtree follows in that same order, so a's x and y come before B's z.
TEST_F(FilesTest, SubFoldersListEachFolderThenTheSubtreesInOrder) {
  for (const char* f : {"r/B", "r/a", "r/a/y", "r/a/x", "r/B/z"}) fs::create_directories(At(f));
  EXPECT_EQ(GetSubFolders(At("r"), false), (std::vector<std::string>{At("r"), At("r/a"), At("r/B")}));
  EXPECT_EQ(GetSubFolders(At("r"), true),
            (std::vector<std::string>{At("r"), At("r/a"), At("r/B"), At("r/a/x"), At("r/a/y"), At("r/B/z")}));
}

// users.* matches users.dbf and USERS.cdx but not other.dbf, and the copy lands on the existing
// Users.DBF under its own spelling instead of adding a second file.
TEST_F(FilesTest, CopyFilesByPatternByItsFourCases) {
  core_testing::Put(At("src/users.dbf"), "new");
  core_testing::Put(At("src/USERS.cdx"), "newx");
  core_testing::Put(At("src/other.dbf"), "o");
  core_testing::Put(At("dst/Users.DBF"), "old");
  // Plain copy overwrites the existing file under its own name.
  EXPECT_TRUE(CopyFilesByPattern(At("src/users.*"), At("dst"), false, false));
  EXPECT_EQ(Entries("dst"), (std::vector<std::string>{"USERS.cdx", "Users.DBF"}));
  EXPECT_EQ(ReadFile(At("dst/Users.DBF")), "new");
  // A plain move refuses a target that exists, and says so.
  EXPECT_FALSE(CopyFilesByPattern(At("src/users.dbf"), At("dst"), false, true));
  EXPECT_TRUE(fs::exists(At("src/users.dbf")));
  // Overwrite and move replaces it.
  core_testing::Put(At("src/users.dbf"), "newer");
  EXPECT_TRUE(CopyFilesByPattern(At("src/USERS.DBF"), At("dst"), true, true));
  EXPECT_FALSE(fs::exists(At("src/users.dbf")));
  EXPECT_EQ(ReadFile(At("dst/Users.DBF")), "newer");
  EXPECT_EQ(Entries("dst").size(), 2u);
}

// Sources are found in any case (A.TXT opens a.txt), and a target given as b.txt or b.TxT replaces
// B.TXT, keeping that spelling; the move also takes c.txt away.
TEST_F(FilesTest, SingleFileCopiesAndMovesReplaceTheTargetWhateverItsCase) {
  core_testing::Put(At("a.txt"), "A");
  core_testing::Put(At("B.TXT"), "old");
  CopyFileReplace(At("A.TXT"), At("b.txt"));
  EXPECT_EQ(ReadFile(At("B.TXT")), "A");
  CopyFileOverwrite(At("a.txt"), At("c.txt"));
  EXPECT_EQ(ReadFile(At("c.txt")), "A");
  MoveFileOverwrite(At("c.txt"), At("b.TxT"));
  EXPECT_EQ(Entries(), (std::vector<std::string>{"B.TXT", "a.txt"}));
  DeleteFile(At("A.txt"));
  EXPECT_EQ(Entries(), (std::vector<std::string>{"B.TXT"}));
}

// The link inside tree points at outside: the delete must remove the link without following it, so
// keep.txt survives. A missing path reports false, and a plain file is deleted and reports true.
TEST_F(FilesTest, DeleteFolderTreeRemovesEverythingButFollowsNoLink) {
  core_testing::Put(At("outside/keep.txt"), "k");
  core_testing::Put(At("tree/a/b/.hidden"), "");
  core_testing::Put(At("tree/top.txt"), "");
  fs::create_directory_symlink(At("outside"), At("tree/a/link"));
  EXPECT_TRUE(DeleteFolderTree(At("tree")));
  EXPECT_FALSE(fs::exists(At("tree")));
  EXPECT_TRUE(fs::exists(At("outside/keep.txt")));
  EXPECT_FALSE(DeleteFolderTree(At("never-there")));
  core_testing::Put(At("single.txt"), "");
  EXPECT_TRUE(DeleteFolderTree(At("single.txt")));
}

// a.dbf replaces A.DBF whatever its case, while the source folders stay behind empty: from keeps
// only sub.
TEST_F(FilesTest, MoveFolderTreeMovesFilesAndSubfoldersAndLeavesEmptyFolders) {
  core_testing::Put(At("from/a.dbf"), "a");
  core_testing::Put(At("from/sub/b.dbf"), "b");
  core_testing::Put(At("to/A.DBF"), "old");
  MoveFolderTree(At("from"), At("to"));
  EXPECT_EQ(ReadFile(At("to/A.DBF")), "a");
  EXPECT_EQ(ReadFile(At("to/sub/b.dbf")), "b");
  EXPECT_EQ(Entries("from"), (std::vector<std::string>{"sub"}));
  EXPECT_TRUE(Entries("from/sub").empty());
}

// \r\n, \n and a lone \r each end a line. A third argument of false joins lines with nothing,
// while true ends each with \r\n, even the last. A second argument of true turns the tab and the
// bytes 0x01, 0x7f and 0xff into spaces, giving "a b   c". The literal is split after \xff so that
// c is not read as part of the hex escape.
TEST_F(FilesTest, TextFilesReadLineByLine) {
  core_testing::Put(At("t.txt"), "one\r\ntwo\nthree\rfour");
  EXPECT_EQ(ReadTextFile(At("t.txt"), false, false), "onetwothreefour");
  EXPECT_EQ(ReadTextFile(At("T.TXT"), false, true), "one\r\ntwo\r\nthree\r\nfour\r\n");
  core_testing::Put(At("b.bin"), std::string("a\tb\x01\x7f\xff" "c", 7));
  EXPECT_EQ(ReadTextFile(At("b.bin"), true, false), "a b   c");
  EXPECT_EQ(ReadTextFile(At("missing.txt"), false, false), "");
}

// The #CORVANE line itself is dropped and the lines after it are deciphered; the test skips when
// the ciphertext holds a line break, since the reader would split it into two lines.
TEST_F(FilesTest, LinesAfterTheMarkerAreDeciphered) {
  const std::string secret = EncryptText("secret words");
  if (secret.find_first_of("\r\n") != std::string::npos) GTEST_SKIP() << "this text enciphers to a line break";
  core_testing::Put(At("c.txt"), "plain\r\n#CORVANE\r\n" + secret + "\r\n");
  EXPECT_EQ(ReadTextFile(At("c.txt"), false, false), "plainsecret words");
}

// WriteTextFile adds \r\n. The byte round trip includes 0, 255, 10 and 13, so any change to line
// ends or any stop at a zero would show; an empty file and a missing one both read as empty.
TEST_F(FilesTest, WholeFilesRoundTrip) {
  WriteTextFile(At("w.txt"), "line");
  EXPECT_EQ(ReadFile(At("w.txt")), "line\r\n");
  const std::vector<std::uint8_t> bytes{0, 1, 2, 255, 10, 13};
  WriteFileBytes(At("w.bin"), bytes);
  EXPECT_EQ(ReadFileBytes(At("W.BIN")), bytes);
  core_testing::Put(At("empty.bin"), "");
  EXPECT_TRUE(ReadFileBytes(At("empty.bin")).empty());
  EXPECT_TRUE(ReadFileBytes(At("none.bin")).empty());
  EXPECT_FALSE(fs::exists(At("none.bin")));  // reading never makes a file
}

// Files are compared a block at a time: lengths and differences on either side of a
// block's end, the last byte, and names of any case.
TEST_F(FilesTest, SameFileBytesComparesWholeFilesAcrossBlocks) {
  // Blocks are 65536 bytes and base is 2*65536+7 = 131079 bytes, so its last block is partial;
  // atBlockEnd differs at index 65535, the last byte of the first block.
  const std::size_t block = 1 << 16;
  const std::string base(2 * block + 7, 'x');
  std::string lastByte = base;
  lastByte.back() = 'y';
  std::string atBlockEnd = base;
  atBlockEnd[block - 1] = 'y';
  struct Case {
    const char* what;
    std::string a, b;
    bool same;
  };
  const Case cases[] = {
      {"both empty", "", "", true},
      {"same across blocks", base, base, true},
      {"a whole block each", base.substr(0, block), base.substr(0, block), true},
      {"one byte more past a block", base.substr(0, block), base.substr(0, block + 1), false},
      {"one byte more past a block, the other way", base.substr(0, block + 1), base.substr(0, block), false},
      {"the last byte differs", base, lastByte, false},
      {"a block's last byte differs", base, atBlockEnd, false},
      {"empty beside bytes", "", "x", false},
  };
  for (const Case& c : cases) {
    core_testing::Put(At("a.bin"), c.a);
    core_testing::Put(At("b.bin"), c.b);
    // B.BIN is named in upper case so that the comparison also checks case-free lookup of names.
    EXPECT_EQ(SameFileBytes(At("a.bin"), At("B.BIN")), c.same) << c.what;
  }
  // A missing file never compares as the same, not even with itself.
  EXPECT_FALSE(SameFileBytes(At("a.bin"), At("none.bin")));
  EXPECT_FALSE(SameFileBytes(At("none.bin"), At("none.bin")));
}

// The third argument true keeps the failure quiet. With false, one box is shown, and rfind(..., 0)
// == 0 checks only its start, since the error code that follows may vary.
TEST_F(FilesTest, OpenFileCheckedTellsTheUserWhenTheOpenFails) {
  disk::File quiet = OpenFileChecked(At("no/such/file.txt"), FileMode::Input, true);
  EXPECT_FALSE(quiet.IsOpen());
  EXPECT_TRUE(Shown().empty());
  disk::File loud = OpenFileChecked(At("no/such/file.txt"), FileMode::Input, false);
  EXPECT_FALSE(loud.IsOpen());
  ASSERT_EQ(Shown().size(), 1u);
  EXPECT_EQ(Shown()[0].box.text.rfind("There was an error opening the file: " + At("no/such/file.txt") +
                                          "\r\n\r\nError code: ",
                                      0),
            0u);
  // Opening for Binary creates the missing file.
  disk::File binary = OpenFileChecked(At("made.bin"), FileMode::Binary, false);
  EXPECT_TRUE(binary.IsOpen());
  EXPECT_TRUE(fs::exists(At("made.bin")));
}

// test.dat already holds the user's text, so the probe must neither use nor overwrite that name
// and must leave no file of its own. It records NormalizePath(App()) as writable and shows no box.
TEST_F(FilesTest, WritableProbeLeavesNothingAndNeverTouchesTheUsersFiles) {
  core_testing::Put(At("test.dat"), "the user's own file");
  EXPECT_TRUE(CheckFolderWritable(At("Kestal.INI"), false, true));
  EXPECT_EQ(ReadFile(At("test.dat")), "the user's own file");
  EXPECT_EQ(Entries(), (std::vector<std::string>{"test.dat"}));
  EXPECT_EQ(WritableFolders().count(NormalizePath(App())), 1u);
  EXPECT_TRUE(Shown().empty());
}

// With the third argument true, a folder outside AppPath answers true without being probed or
// recorded, while false probes and records it; a missing folder also answers true and is not
// recorded.
TEST_F(FilesTest, WritableProbeSkipsFoldersOutsideAppPathAndMissingOnes) {
  testing_support::TempDir outside;
  EXPECT_TRUE(CheckFolderWritable(outside.str() + "/x.ini", false, true));
  EXPECT_EQ(WritableFolders().count(NormalizePath(outside.str())), 0u);
  EXPECT_TRUE(CheckFolderWritable(outside.str() + "/x.ini", false, false));
  EXPECT_EQ(WritableFolders().count(NormalizePath(outside.str())), 1u);
  EXPECT_TRUE(CheckFolderWritable(At("missing/x.ini"), false, true));
  EXPECT_TRUE(WritableFolders().count(NormalizePath(At("missing"))) == 0);
}

// "Continue Anyway" is the queued answer, yet the check still returns false. The box is expected
// to have icon 16, two buttons, and default and cancel both on button 1.
TEST_F(FilesTest, ReadOnlyFolderShowsThePermissionsBoxAndIsTestedAgain) {
  fs::create_directory(At("ro"));
  core_testing::ReadOnlyFolder ro(At("ro"));
  if (!ro.Works()) GTEST_SKIP() << "cannot make a folder read-only here";
  Script().Push("Continue Anyway");
  EXPECT_FALSE(CheckFolderWritable(At("ro/a.dbf"), false, true));
  ASSERT_EQ(Shown().size(), 1u);
  const ShownBox& box = Shown()[0];
  EXPECT_EQ(box.box.title, "Corvane");
  EXPECT_EQ(box.box.icon, 16);
  EXPECT_EQ(box.box.captions, (std::vector<std::string>{"Exit Program", "Continue Anyway"}));
  EXPECT_EQ(box.box.defaultButton, 1);
  EXPECT_EQ(box.box.cancelButton, 1);
  EXPECT_EQ(box.box.text.rfind("Error: Unable to create temporary file in \"" + At("ro/") + "\".\r\n\r\nIt appears", 0),
            0u);
  // The failed folder was not recorded, so this quiet call probes it again and again returns false
  // without a box.
  EXPECT_FALSE(CheckFolderWritable(At("ro/a.dbf"), true, true));  // quiet, and tried again
  EXPECT_EQ(Shown().size(), 1u);
}

// kAttrNormal lists only plain, unhidden files; kAttrDirectory adds Dir.gif and kAttrHidden adds
// .hidden.gif. The listing is sorted without case: A.GIF, b.gif, Dir.gif.
TEST_F(FilesTest, DirCheckedListsSortedWithoutCase) {
  for (const char* name : {"b.gif", "A.GIF", ".hidden.gif", "c.txt"}) core_testing::Put(At(std::string("img/") + name), "");
  fs::create_directory(At("img/Dir.gif"));
  EXPECT_EQ(DirChecked(At("img/*.gif"), kAttrNormal), (std::vector<std::string>{"A.GIF", "b.gif"}));
  EXPECT_EQ(DirChecked(At("IMG/*.gif"), kAttrDirectory), (std::vector<std::string>{"A.GIF", "b.gif", "Dir.gif"}));
  EXPECT_EQ(DirChecked(At("img/*.gif"), kAttrHidden).size(), 3u);
}

// The queued string comes back as the chosen folder, and the box is recorded as kind "Folder" with
// the start folder as its text.
TEST_F(FilesTest, BrowseForFolderAsksThePresenter) {
  Script().Push("/chosen/folder");
  EXPECT_EQ(BrowseForFolder("Pick", "/start"), "/chosen/folder");
  ASSERT_EQ(Shown().size(), 1u);
  EXPECT_EQ(Shown()[0].kind, "Folder");
  EXPECT_EQ(Shown()[0].box.text, "/start");
}

}  // namespace
