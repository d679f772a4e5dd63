#include "core/folder_replacement.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;

// An old backup folder holding a folder of the teacher's that is closed to writing (a
// copy of read-only media): its owner's run removes it whole, and a new folder takes
// its place with nothing left beside it.
TEST(FolderReplacement, AFolderOfTheRunsOwnClosedToWritingIsRemovedWhole) {
  testing_support::TempDir dir;
  const std::string root = dir.str() + "/shared", target = root + "/Backup";
  fs::create_directories(target + "/Scans/2019");
  testing_support::WriteFile(target + "/Scans/2019/page.gif", "a scanned page");
  testing_support::WriteFile(target + "/quests.dbf", "the old backup");
  fs::create_directories(fs::path(target).concat(".tolvarin-new"));
  testing_support::WriteFile(target + ".tolvarin-new/quests.dbf", "the new backup");
  for (const char* closed : {"/Scans/2019", "/Scans"})
    fs::permissions(target + closed, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                         fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
  // As root nothing is closed: the run is made as another user, who owns the folders.
  const auto run = [&]() -> std::string {
    const bool placed = tolvarin::PutNewFolderInPlace(target);
    return std::string(placed ? "placed" : "not placed") + tolvarin::ReplacedFolderLeftAside(target);
  };
  std::string outcome;
  if (::getuid() == 0) {
    fs::permissions(dir.str(), fs::perms::others_exec, fs::perm_options::add);
    for (const auto& entry : fs::recursive_directory_iterator(root))
      ASSERT_EQ(::lchown(entry.path().c_str(), testing_support::kNobody, testing_support::kNobody), 0);
    ASSERT_EQ(::chown(root.c_str(), testing_support::kNobody, testing_support::kNobody), 0);
    outcome = testing_support::AsNobody(run);
  } else {
    outcome = run();
  }
  EXPECT_EQ(outcome, "placed");
  EXPECT_EQ(testing_support::ReadFile(target + "/quests.dbf"), "the new backup");
  EXPECT_FALSE(fs::exists(target + ".tolvarin-old"));
  EXPECT_FALSE(fs::exists(target + ".tolvarin-new"));
}

}  // namespace
