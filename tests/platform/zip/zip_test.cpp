/*
 * Tests the zip layer against Info-ZIP and hand-made archives. WriteArchive must build a flat,
 * deflated package, report progress once per file in order, and leave any earlier package
 * untouched when it fails. ListEntries must report names, sizes, encryption and links. ExtractAll
 * and ExtractEntry must match existing names whatever their case, skip entries that SafeEntryPath
 * rejects or that would pass through a link, and change nothing on damaged, oversized or
 * password-locked archives. Several tests shell out to zip, unzip and zipinfo, so those tools must
 * be installed.
 */
#include "platform/zip/zip.h"

#include <gtest/gtest.h>
#include <sys/statvfs.h>
#include <zip.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <random>

#include "support/raw_zip.h"
#include "support/test_support.h"

namespace fs = std::filesystem;
using testing_support::MakeRawArchive;
using testing_support::RawEntry;
using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::WriteFile;

namespace {

// The fixed seed gives the same bytes on every run; taking the low byte of each draw makes data
// that hardly compresses.
std::string RandomBytes(size_t n, unsigned seed) {
  std::mt19937 gen(seed);
  std::string s(n, '\0');
  for (char& c : s) c = static_cast<char>(gen() & 0xff);
  return s;
}

// Returns the command's status as std::system gives it, with all output thrown away; the tests
// treat 0 as success.
int Shell(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()); }

// Every file under a folder, relative path to content.
std::map<std::string, std::string> Tree(const fs::path& root) {
  // Symlinks count as entries too, so an unexpected link shows up as a difference when two trees
  // are compared.
  std::map<std::string, std::string> tree;
  for (const auto& e : fs::recursive_directory_iterator(root))
    if (e.is_regular_file() || e.is_symlink()) tree[fs::relative(e.path(), root).string()] = ReadFile(e.path());
  return tree;
}

class ZipTest : public ::testing::Test {
 protected:
  TempDir dir;
  // Source files live under src, with their subfolders made first; Tree(src) is what extracted
  // folders are compared against.
  fs::path Make(const std::string& name, const std::string& content) {
    fs::path p = dir.path() / "src" / name;
    fs::create_directories(p.parent_path());
    WriteFile(p, content);
    return p;
  }
};

TEST_F(ZipTest, WrittenPackageIsFlatDeflatedCheckedAndReadByInfoZip) {
  // QUESTS.DBF is 200000 + 5000 = 205000 bytes, the size checked in the listing below.
  std::vector<std::string> files = {Make("QUESTS.DBF", std::string(200000, 'q') + RandomBytes(5000, 1)).string(),
                                    Make("quests.cdx", RandomBytes(70000, 2)).string(),
                                    Make("empty.fpt", "").string(),
                                    Make("TOLVARIN.INI", "[Tolvarin]\r\nType=UserContent\r\n").string()};
  std::vector<std::string> reported;
  const std::string package = (dir.path() / "out" / "backup.zip").string();
  fs::create_directories(dir.path() / "out");
  // The callback receives the entry name, its index and the total; the index must equal the number
  // of calls so far, so it fires once per file, in list order.
  const zipio::Outcome written = zipio::WriteArchive(package, files, [&](const std::string& name, size_t i, size_t n) {
    EXPECT_EQ(i, reported.size());
    EXPECT_EQ(n, 4u);
    reported.push_back(name);
  });
  ASSERT_TRUE(written.ok) << written.error;
  EXPECT_EQ(reported, (std::vector<std::string>{"QUESTS.DBF", "quests.cdx", "empty.fpt", "TOLVARIN.INI"}));
  EXPECT_EQ(fs::directory_iterator(dir.path() / "out")->path().filename(), "backup.zip");  // nothing else left
  // The inputs come to about 275000 bytes, of which only the 200000 repeated 'q's compress, so
  // staying under 100000 shows that deflate was used.
  EXPECT_LT(fs::file_size(package), 100000u);                                              // deflated

  // Info-ZIP tests it clean, sees no password and extracts the same bytes.
  EXPECT_EQ(Shell("unzip -t -P '' " + package), 0);
  // zipinfo shows an encrypted entry with an uppercase B or T in this column; grep exits nonzero
  // when no line matches.
  EXPECT_NE(Shell("zipinfo " + package + " | grep -E '^-.* [BT][xX-] '"), 0);  // no encrypted entry
  // defN is zipinfo's mark for an entry deflated at normal level.
  EXPECT_EQ(Shell("zipinfo " + package + " | grep -q ' defN '"), 0);
  const fs::path back = dir.path() / "infozip";
  ASSERT_EQ(Shell("unzip -q " + package + " -d " + back.string()), 0);
  EXPECT_EQ(Tree(back), Tree(dir.path() / "src"));

  std::vector<zipio::Entry> entries;
  ASSERT_TRUE(zipio::ListEntries(package, entries).ok);
  ASSERT_EQ(entries.size(), 4u);
  EXPECT_EQ(entries[0].size, 205000u);
  EXPECT_FALSE(entries[0].encrypted);

  // Our own extraction gives the same files back.
  const fs::path ours = dir.path() / "ours";
  // An empty password is given because nothing is encrypted.
  const zipio::Outcome extracted = zipio::ExtractAll(package, ours.string(), "");
  ASSERT_TRUE(extracted.ok) << extracted.error;
  EXPECT_EQ(extracted.written.size(), 4u);
  EXPECT_TRUE(extracted.skipped.empty());
  EXPECT_EQ(Tree(ours), Tree(dir.path() / "src"));
}

TEST_F(ZipTest, FailedWriteKeepsTheEarlierPackage) {
  const fs::path package = dir.path() / "backup.zip";
  WriteFile(package, "the earlier package");
  const std::string good = Make("a.dbf", "a").string();
  struct Case {
    const char* what;
    std::vector<std::string> files;
  };
  // The second case has "a.dbf" and "sub/A.DBF", whose flat names differ only in case, so the
  // write must refuse the pair.
  const Case cases[] = {
      {"missing file", {good, (dir.path() / "src" / "gone.dbf").string()}},
      {"two files of one name", {good, Make("sub/A.DBF", "b").string()}},
  };
  for (const Case& c : cases) {
    const zipio::Outcome out = zipio::WriteArchive(package.string(), c.files);
    EXPECT_FALSE(out.ok) << c.what;
    EXPECT_FALSE(out.error.empty()) << c.what;
    EXPECT_EQ(ReadFile(package), "the earlier package") << c.what;
    size_t files = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir.path())) ++files;
    // The folder holds only the package and src, so no temporary file is left behind.
    EXPECT_EQ(files, 2u) << c.what;  // the package and src: no leftovers
  }
}

TEST_F(ZipTest, EmptyFileListWritesAnEmptyArchive) {
  const std::string package = (dir.path() / "empty.zip").string();
  ASSERT_TRUE(zipio::WriteArchive(package, {}).ok);
  // The vector is filled beforehand so the check shows that ListEntries clears it rather than
  // appending.
  std::vector<zipio::Entry> entries{{"x"}};
  ASSERT_TRUE(zipio::ListEntries(package, entries).ok);
  EXPECT_TRUE(entries.empty());
}

TEST_F(ZipTest, ExtractionKeepsSubfoldersAndReplacesFilesWhateverTheirCase) {
  Make("QUESTS.DBF", "new table");
  Make("Bitmaps/0020000.gif", "picture");
  const fs::path package = dir.path() / "p.zip";
  // Zipping from inside src makes the entry names relative: QUESTS.DBF and Bitmaps/0020000.gif.
  ASSERT_EQ(Shell("cd " + (dir.path() / "src").string() + " && zip -qr " + package.string() + " ."), 0);

  const fs::path dest = dir.path() / "dest";
  // The destination already has BITMAPS and quests.dbf in other cases, so extraction must reuse
  // those names rather than add new ones beside them.
  fs::create_directories(dest / "BITMAPS");
  WriteFile(dest / "quests.dbf", "old table");
  const zipio::Outcome out = zipio::ExtractAll(package.string(), dest.string(), "");
  ASSERT_TRUE(out.ok) << out.error;
  EXPECT_EQ(ReadFile(dest / "quests.dbf"), "new table");
  // This passes on case-insensitive file systems, where both names lead to the same file, and
  // fails only when two different files exist.
  EXPECT_FALSE(fs::exists(dest / "QUESTS.DBF") && fs::exists(dest / "quests.dbf") &&
               !fs::equivalent(dest / "QUESTS.DBF", dest / "quests.dbf"));
  EXPECT_EQ(ReadFile(dest / "BITMAPS" / "0020000.gif"), "picture");
}

// Backslashes become slashes, "." and empty segments drop out, and a trailing slash stays for
// folder entries; every name here with a ".." segment, a root, a drive letter, no name at all or a
// control character maps to "", with a reason.
TEST(ZipNames, SafeEntryPath) {
  struct Case {
    const char* name;
    const char* safe;  // "" when the entry is skipped
  };
  const Case cases[] = {
      {"quests.dbf", "quests.dbf"},
      {"Bitmaps\\0020000.gif", "Bitmaps/0020000.gif"},
      {"./a//b.txt", "a/b.txt"},
      {"sub/", "sub/"},
      {"../evil.txt", ""},
      {"a/../../evil.txt", ""},
      {"a\\..\\b.txt", ""},
      {"/etc/passwd", ""},
      {"\\evil.txt", ""},
      {"C:evil.txt", ""},
      {"C:\\Windows\\evil.txt", ""},
      {"", ""},
      {"./", ""},
      {"bad\nname", ""},
  };
  for (const Case& c : cases) {
    std::string reason;
    EXPECT_EQ(zipio::SafeEntryPath(c.name, reason), c.safe) << c.name;
    // An empty expected value marks a skipped entry, which must come with a reason.
    if (!*c.safe) {
      EXPECT_FALSE(reason.empty()) << c.name;
    }
  }
}

TEST_F(ZipTest, EntriesThatWouldLandOutsideAreSkippedAndListed) {
  const fs::path package = dir.path() / "evil.zip";
  // The third field marks "link" as a symlink entry pointing to "..".
  MakeRawArchive(package, {{"good.txt", "good"},
                           {"../evil1.txt", "evil"},
                           {"/tmp/evil2.txt", "evil"},
                           {"C:\\evil3.txt", "evil"},
                           {"sub\\..\\..\\evil4.txt", "evil"},
                           {"link", "..", true},
                           {"through/x.txt", "evil"},
                           {"victim.txt", "evil"}});
  const fs::path dest = dir.path() / "dest";
  const fs::path outside = dir.path() / "outside";
  fs::create_directories(dest);
  fs::create_directories(outside);
  WriteFile(outside / "victim.txt", "untouched");
  // through leads into outside, so "through/x.txt" would land outside dest if it were written
  // through the link.
  fs::create_directory_symlink(outside, dest / "through");
  fs::create_symlink(outside / "victim.txt", dest / "victim.txt");

  const zipio::Outcome out = zipio::ExtractAll(package.string(), dest.string(), "");
  ASSERT_TRUE(out.ok) << out.error;
  EXPECT_EQ(out.skipped.size(), 6u);
  for (const char* name : {"../evil1.txt", "/tmp/evil2.txt", "C:\\evil3.txt", "sub\\..\\..\\evil4.txt", "link",
                           "through/x.txt"}) {
    bool listed = false;
    // rfind with position 0 tests for a prefix: each skipped item starts with the entry name and
    // ": ".
    for (const std::string& s : out.skipped) listed |= s.rfind(std::string(name) + ": ", 0) == 0;
    EXPECT_TRUE(listed) << name;
  }
  EXPECT_EQ(ReadFile(dest / "good.txt"), "good");
  // A link already in the folder is replaced, never written through.
  EXPECT_FALSE(fs::is_symlink(dest / "victim.txt"));
  EXPECT_EQ(ReadFile(dest / "victim.txt"), "evil");
  EXPECT_EQ(Tree(outside), (std::map<std::string, std::string>{{"victim.txt", "untouched"}}));
  EXPECT_FALSE(fs::exists(dir.path() / "evil1.txt"));
  EXPECT_FALSE(fs::exists(dir.path() / "evil4.txt"));
  // The listing tells links apart, so that a caller can refuse them before extracting.
  std::vector<zipio::Entry> entries;
  ASSERT_TRUE(zipio::ListEntries(package.string(), entries).ok);
  ASSERT_EQ(entries.size(), 8u);
  for (const zipio::Entry& e : entries) EXPECT_EQ(e.link, e.name == "link") << e.name;
}

TEST_F(ZipTest, DamagedArchivesChangeNothing) {
  Make("a.dbf", RandomBytes(50000, 3));
  Make("b.dbf", RandomBytes(50000, 4));
  const fs::path good = dir.path() / "good.zip";
  // With -0 the entries are stored uncompressed, so a.dbf's 50000 bytes plus headers end a little
  // past 50000, and byte 60000 falls inside b.dbf's data.
  ASSERT_EQ(Shell("cd " + (dir.path() / "src").string() + " && zip -q -0 " + good.string() + " a.dbf b.dbf"), 0);
  const std::string bytes = ReadFile(good);

  std::string crcDamaged = bytes;
  crcDamaged[60000] ^= 0x55;  // inside b.dbf's stored data
  struct Case {
    const char* what;
    std::string content;
  };
  const Case cases[] = {
      {"not a zip", "this is a text file, not a package"},
      {"truncated", bytes.substr(0, bytes.size() / 2)},
      {"CRC damaged", crcDamaged},
      {"empty file", ""},
  };
  for (const Case& c : cases) {
    const fs::path package = dir.path() / "bad.zip";
    WriteFile(package, c.content);
    const fs::path dest = dir.path() / "dest";
    fs::remove_all(dest);
    fs::create_directories(dest);
    WriteFile(dest / "a.dbf", "the old a");
    const zipio::Outcome out = zipio::ExtractAll(package.string(), dest.string(), "");
    EXPECT_FALSE(out.ok) << c.what;
    EXPECT_FALSE(out.error.empty()) << c.what;
    // Nothing may be written or replaced, even in the CRC case where a.dbf itself is intact and
    // could come out before the damage in b.dbf is found.
    EXPECT_EQ(Tree(dest), (std::map<std::string, std::string>{{"a.dbf", "the old a"}})) << c.what;
  }
}

// An extraction that fails takes away the folders it made for the archive's folder
// entries; and a file whose name a later entry's folder takes is left out, as it is
// when the folder comes first, rather than failing half put in place.
TEST_F(ZipTest, AFailedExtractionLeavesNoFolderItMadeBehind) {
  Make("sub/a.txt", "secret");
  const fs::path locked = dir.path() / "locked.zip";
  // The archive is encrypted, so extracting with an empty password fails, and the folder made for
  // sub must go with it.
  ASSERT_EQ(Shell("cd " + (dir.path() / "src").string() + " && zip -q -r -P pass9 " + locked.string() + " sub"), 0);
  const fs::path dest = dir.path() / "dest";
  fs::create_directories(dest);
  WriteFile(dest / "kept.dbf", "kept");
  const zipio::Outcome out = zipio::ExtractAll(locked.string(), dest.string(), "");
  EXPECT_FALSE(out.ok);
  EXPECT_FALSE(fs::exists(dest / "sub"));
  EXPECT_EQ(Tree(dest), (std::map<std::string, std::string>{{"kept.dbf", "kept"}}));

  // In either order, file x would need the name that x/y's folder takes, so x is left out as the
  // one skipped entry and extraction still succeeds.
  for (const bool fileFirst : {true, false}) {
    const fs::path package = dir.path() / "clash.zip";
    std::vector<RawEntry> entries{{"x", "file x"}, {"x/y", "file y"}};
    if (!fileFirst) std::swap(entries[0], entries[1]);
    MakeRawArchive(package, entries);
    const fs::path into = dir.path() / (fileFirst ? "clash1" : "clash2");
    const zipio::Outcome clash = zipio::ExtractAll(package.string(), into.string(), "");
    EXPECT_TRUE(clash.ok) << clash.error;
    EXPECT_EQ(Tree(into), (std::map<std::string, std::string>{{"x/y", "file y"}})) << fileFirst;
    EXPECT_EQ(clash.skipped.size(), 1u) << fileFirst;
  }
}

// Sets every uncompressed size of a stored archive to about 4 GB in both headers.
void InflateDeclaredSizes(const fs::path& package) {
  std::string b = ReadFile(package);
  // Writes the little-endian value 0xfffffff0, just under 4 GB, at the given offset.
  auto put = [&](size_t at) { b[at] = '\xf0', b[at + 1] = '\xff', b[at + 2] = '\xff', b[at + 3] = '\xff'; };
  for (size_t i = 0; i + 4 < b.size(); ++i) {
    // The uncompressed size sits at offset 22 in a local header and at offset 24 in a central
    // directory header.
    if (b.compare(i, 4, std::string("PK\3\4", 4)) == 0) put(i + 22);
    if (b.compare(i, 4, std::string("PK\1\2", 4)) == 0) put(i + 24);
  }
  WriteFile(package, b);
}

TEST_F(ZipTest, ArchiveLargerThanTheFreeSpaceIsRefusedWhole) {
  struct statvfs fs;
  ASSERT_EQ(::statvfs(dir.str().c_str(), &fs), 0);
  const std::uint64_t free = static_cast<std::uint64_t>(fs.f_bavail) * fs.f_frsize;
  // Enough entries that their declared sizes exceed the free space: with 10 GB free this gives 2 +
  // 2 = 4 entries, about 16 GB in all.
  const size_t count = static_cast<size_t>(free / 0xfffffff0ull) + 2;
  // This keeps the test from building an enormous archive on a very large disk.
  ASSERT_LT(count, 100000u);
  std::vector<RawEntry> entries;
  for (size_t i = 0; i < count; ++i) entries.push_back({"f" + std::to_string(i), "x"});
  const fs::path package = dir.path() / "bomb.zip";
  MakeRawArchive(package, entries);
  InflateDeclaredSizes(package);
  const fs::path dest = dir.path() / "dest";
  const zipio::Outcome out = zipio::ExtractAll(package.string(), dest.string(), "");
  EXPECT_FALSE(out.ok);
  EXPECT_NE(out.error.find("free"), std::string::npos) << out.error;
  // The destination exists afterwards but holds nothing, so no entry was extracted before the
  // refusal.
  EXPECT_TRUE(fs::is_empty(dest));
}

TEST_F(ZipTest, OneEntryOfAPasswordProtectedArchive) {
  Make("pics/L0020000.gif", "large picture");
  Make("pics/0020001.png", "small picture");
  const fs::path archive = dir.path() / "imarc.vra";
  ASSERT_EQ(Shell("cd " + (dir.path() / "src").string() + " && zip -q -r -P s3cretPass9 " + archive.string() + " pics"),
            0);
  std::vector<zipio::Entry> entries;
  ASSERT_TRUE(zipio::ListEntries(archive.string(), entries).ok);
  for (const zipio::Entry& e : entries)
    if (!e.directory) {
      EXPECT_TRUE(e.encrypted) << e.name;
    }

  const fs::path out = dir.path() / "out";
  // The name is matched regardless of case against pics/L0020000.gif, and the file is written
  // straight into out under the name asked for, without the pics folder.
  const zipio::Outcome got = zipio::ExtractEntry(archive.string(), "l0020000.GIF", out.string(), "s3cretPass9");
  ASSERT_TRUE(got.ok) << got.error;
  EXPECT_EQ(ReadFile(out / "l0020000.GIF"), "large picture");
  EXPECT_EQ(Tree(out).size(), 1u);

  struct Case {
    const char* what;
    const char* name;
    const char* password;
  };
  const Case failures[] = {
      {"wrong password", "0020001.png", "wrong"},
      {"no password", "0020001.png", ""},
      {"not in the archive", "0029999.png", "s3cretPass9"},
      {"not a bare name", "../0020001.png", "s3cretPass9"},
  };
  for (const Case& c : failures) {
    const zipio::Outcome bad = zipio::ExtractEntry(archive.string(), c.name, out.string(), c.password);
    EXPECT_FALSE(bad.ok) << c.what;
    // No failure may leave the requested file behind, and out must still hold only the one earlier
    // file.
    EXPECT_FALSE(fs::exists(out / "0020001.png")) << c.what;
    EXPECT_EQ(Tree(out).size(), 1u) << c.what;
  }
}

}  // namespace
