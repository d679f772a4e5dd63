// A package is written through the disk layer: a power cut at any step leaves the
// old package or the whole new one, and a full disk fails the write with the old
// one in place.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "platform/disk/journal.h"
#include "platform/zip/zip.h"
#include "support/disk_replay.h"
#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;
using testing_support::DiskReplay;
using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::WriteFile;

// Each test starts from three table files of 20000, 20001 and 20002 bytes, each filled with one
// letter, and a package that holds only the first, so that writing all three must replace an
// existing package with different bytes.
class DurablePackage : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(root);
    for (int i = 0; i < 3; ++i) {
      const std::string file = (dir.path() / ("table" + std::to_string(i) + ".dbf")).string();
      WriteFile(file, std::string(20000 + i, static_cast<char>('a' + i)));
      files.push_back(file);
    }
    ASSERT_TRUE(zipio::WriteArchive(package, {files[0]}).ok);
  }
  // Stopping here as well means recording ends even when an assertion returns early between Record
  // and Stop.
  void TearDown() override { disk::journal::Stop(); }

  TempDir dir;
  std::string root = (dir.path() / "backups").string();
  std::string journal = (dir.path() / "journal").string();
  std::string package = root + "/course.zip";
  std::vector<std::string> files;
};

TEST_F(DurablePackage, APowerCutLeavesTheOldPackageOrTheWholeNewOne) {
  const std::string before = ReadFile(package);
  DiskReplay replay(root);
  DiskReplay::Environment(journal, root);
  disk::journal::Record(journal);
  ASSERT_TRUE(zipio::WriteArchive(package, files).ok);
  disk::journal::Stop();
  // The replay is loaded only after Stop, so it sees every step the write took.
  replay.Load(journal);
  const std::string after = ReadFile(package);
  ASSERT_NE(before, after);
  const std::string cut = (dir.path() / "cut").string();
  // A cut is tried before the first step (n = 0) and after each step up to and including the last,
  // and each must leave the old bytes or the new ones, never a mix.
  for (std::size_t n = 0; n <= replay.Steps(); ++n) {
    replay.PowerCutAt(n, cut);
    const std::string left = ReadFile(cut + "/course.zip");
    EXPECT_TRUE(left == before || left == after) << "after step " << n << ": " << left.size() << " bytes";
  }
  // A cut after the last step must already show the new package.
  replay.PowerCutAt(replay.Steps(), cut);
  EXPECT_EQ(ReadFile(cut + "/course.zip"), after);
  EXPECT_TRUE(replay.UnsyncedAtReplacements().empty());
}

TEST_F(DurablePackage, AFullDiskAtEachStepFailsTheWriteAndKeepsTheOldPackage) {
  const std::string before = ReadFile(package);
  // Step 1 makes the file beside the package, step 2 would be its first write.
  for (long full = 1; full <= 2; ++full) {
    // The argument `full` is the step at which the disk is full.
    DiskReplay::Environment(journal, root, 0, full);
    disk::journal::Record(journal);
    const zipio::Outcome outcome = zipio::WriteArchive(package, files);
    disk::journal::Stop();
    // The journal is removed so that the next round records only its own write.
    fs::remove_all(journal);
    EXPECT_FALSE(outcome.ok) << full;
    EXPECT_FALSE(outcome.error.empty());
    EXPECT_EQ(ReadFile(package), before);
    std::size_t beside = 0;
    // Counting every entry but the package catches a file left beside it by the failed write.
    for (const auto& entry : fs::directory_iterator(root)) beside += entry.path() != package;
    EXPECT_EQ(beside, 0u) << full;
  }
}

}  // namespace
