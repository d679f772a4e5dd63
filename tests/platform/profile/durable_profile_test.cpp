// A settings file is replaced through the disk layer: a power cut at any step leaves
// the old file or the whole new one, never an empty or short one.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/disk/journal.h"
#include "platform/profile/profile.h"
#include "support/disk_replay.h"
#include "support/test_support.h"

namespace {

using testing_support::DiskReplay;
using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::WriteFile;

TEST(DurableProfile, APowerCutLeavesTheOldSettingsOrTheWholeNewOnes) {
  TempDir dir;
  const std::string root = dir.str() + "/backup";
  const std::string journal = dir.str() + "/journal";
  std::filesystem::create_directories(root);
  const std::string file = root + "/TOLVARIN.INI";
  WriteFile(file, "[Tolvarin]\r\nCreated=2024-01-02 03:04:05\r\n");
  const std::string before = ReadFile(file);
  DiskReplay replay(root);
  DiskReplay::Environment(journal, root);
  disk::journal::Record(journal);
  const bool written = profile::WriteString(file, "Tolvarin", "Type", "UserContent");
  disk::journal::Stop();
  ASSERT_TRUE(written);
  replay.Load(journal);
  const std::string after = ReadFile(file);
  for (std::size_t n = 0; n <= replay.Steps(); ++n) {
    replay.PowerCutAt(n, dir.str() + "/cut");
    const std::string left = ReadFile(dir.str() + "/cut/TOLVARIN.INI");
    EXPECT_TRUE(left == before || left == after) << "after step " << n << ": '" << left << "'";
  }
  replay.PowerCutAt(replay.Steps(), dir.str() + "/cut");
  EXPECT_EQ(ReadFile(dir.str() + "/cut/TOLVARIN.INI"), after);
}

}  // namespace
