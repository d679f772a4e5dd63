#include "core/run_lock.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "core/folder_replacement.h"
#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using tolvarin::LockKey;
using tolvarin::TakeFolderLocks;

class RunLock : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* folder : {"Databases/Corvane/Science/Biology", "Databases/Corvane/Science/Chemistry", "Backup", "Backups"})
      fs::create_directories(root_ + "/" + folder);
  }
  std::string At(const std::string& relative) const { return root_ + "/" + relative; }
  tolvarin::LockAttempt Take(const std::vector<std::string>& folders, std::chrono::milliseconds wait = 0ms) const {
    return TakeFolderLocks(folders, wait);
  }

  testing_support::TempDir dir_;
  std::string root_ = dir_.str() + "/Host";
};

// Every path under a folder, files and folders alike.
std::vector<std::string> Listing(const std::string& root) {
  std::vector<std::string> paths;
  for (const auto& entry : fs::recursive_directory_iterator(root)) paths.push_back(entry.path().string());
  std::sort(paths.begin(), paths.end());
  return paths;
}

TEST_F(RunLock, OneFolderHasOneKeyHoweverItIsWritten) {
  const std::string course = At("Databases/Corvane/Science/Biology");
  fs::create_directory_symlink(course, At("linked"));
  const std::string key = LockKey(course);
  for (const std::string& spelling :
       {At("DATABASES/corvane/Science/BIOLOGY"), course + "/", At("Databases//Corvane/Science/Chemistry/../Biology"),
        At("linked"), course + ".tolvarin-new", At("Databases/Corvane/Science/biology.TOLVARIN-OLD")})
    EXPECT_EQ(LockKey(spelling), key) << spelling;
  for (const std::string& other : {At("Databases/Corvane/Science/Chemistry"), course + "/sub", course + "2",
                                   At("Databases/Corvane/Science/.tolvarin-new")})
    EXPECT_NE(LockKey(other), key) << other;
}

// A run holds its folders, and the folders above them shared: a second run on one
// of them, or on a folder inside or above one, is refused; folders side by side are not.
TEST_F(RunLock, ARunIsKeptOffTheFoldersAnotherHoldsAndThoseInsideAndAboveThem) {
  const struct {
    const char* held;
    const char* wanted;
    const char* busy;    // the folder the refusal names; nullptr: taken
    bool above = false;  // busy is a folder above the wanted one, named as it stands on disk
  } cases[] = {
      {"Databases/Corvane/Science/Biology", "databases/CORVANE/science/biology", "databases/CORVANE/science/biology"},
      {"Databases/Corvane/Science/Biology", "Databases/Corvane/Science/Biology/.tolvarin-swap",
       "Databases/Corvane/Science/Biology", true},
      {"Databases/Corvane/Science/Biology", "Databases", "Databases"},
      {"Backup", "Backup.tolvarin-new", "Backup.tolvarin-new"},
      {"Databases/Corvane/Science/Biology", "Databases/Corvane/Science/Chemistry", nullptr},
      {"Backup", "Databases/Corvane/Science/Chemistry", nullptr},
      {"Backup", "Backups", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.held) + " held, " + c.wanted + " wanted");
    const tolvarin::LockAttempt holder = Take({At(c.held)});
    ASSERT_TRUE(holder.taken) << holder.error << holder.busy;
    const tolvarin::LockAttempt second = Take({At(c.wanted)});
    EXPECT_TRUE(second.error.empty()) << second.error;
    if (c.busy) {
      EXPECT_FALSE(second.taken);
      EXPECT_EQ(second.busy, c.above ? fs::weakly_canonical(At(c.busy)).string() : At(c.busy));
    } else {
      EXPECT_TRUE(second.taken) << second.busy;
    }
  }
}

// A backup swaps a new folder into its folder's place: the name stays held, and a run
// that waited for the folder swapped away finds the name taken again.
TEST_F(RunLock, AFolderSwappedForAnotherUnderItsNameStaysHeld) {
  tolvarin::LockAttempt holder = Take({At("Backup")});
  ASSERT_TRUE(holder.taken);
  tolvarin::RunLocks() = std::move(holder.locks);
  fs::create_directory(At("Backup.tolvarin-new"));
  bool swapped = false;
  const tolvarin::LockAttempt waiter = TakeFolderLocks({At("Backup")}, 60s, [&](const std::string&) {
    if (swapped) return;
    swapped = true;
    ASSERT_TRUE(tolvarin::PutNewFolderInPlace(At("Backup")));
    EXPECT_EQ(Take({At("Backup")}).busy, At("Backup"));
    tolvarin::RunLocks().Release();
  });
  EXPECT_TRUE(swapped);
  ASSERT_TRUE(waiter.taken) << waiter.busy << waiter.error;
  EXPECT_EQ(Take({At("Backup")}).busy, At("Backup"));  // the waiter holds the folder now in its place
}

TEST_F(RunLock, ARefusedRunHoldsNothingAndAWaitingOneGoesOnOnceTheFolderIsFree) {
  tolvarin::LockAttempt holder = Take({At("Backup")});
  ASSERT_TRUE(holder.taken);
  const std::vector<std::string> both{At("Databases/Corvane/Science/Biology"), At("Backup")};
  EXPECT_FALSE(Take(both).taken);
  EXPECT_TRUE(Take({At("Databases/Corvane/Science/Biology")}).taken);  // nothing of the refused run is held

  // The run waits; here the holder lets go as soon as it hears that someone waits.
  std::vector<std::string> told;
  const tolvarin::LockAttempt waited = TakeFolderLocks(both, 60s, [&](const std::string& busy) {
    told.push_back(busy);
    holder.locks.Release();
  });
  EXPECT_TRUE(waited.taken) << waited.busy << waited.error;
  EXPECT_EQ(told, std::vector<std::string>{At("Backup")});
  EXPECT_FALSE(Take({At("Backup")}).taken);
}

// The lock is on the folder itself: nothing is written into it or beside it, and a
// folder yet to be made is held through the nearest one above it, whoever makes it.
TEST_F(RunLock, AFolderIsHeldThroughItselfOrTheNearestFolderAboveItWithNothingWritten) {
  const std::vector<std::string> before = Listing(dir_.str());
  const std::string course = At("Databases/Corvane/Science/Biology");
  const tolvarin::LockAttempt holder = Take({course, At("Backup/Corvane/Science/Biology")});
  ASSERT_TRUE(holder.taken) << holder.error << holder.busy;
  EXPECT_EQ(Listing(dir_.str()), before);
  fs::create_directories(At("Backup/Corvane/Science/Biology"));
  for (const char* held : {"Backup", "Backup/Corvane/Science/Biology", "Backup/Corvane/Science/Chemistry"})
    EXPECT_EQ(Take({At(held)}).busy, fs::weakly_canonical(At("Backup")).string()) << held;
  EXPECT_TRUE(Take({At("Databases/Corvane/Science/Chemistry")}).taken);
}

// A folder the run may not open cannot be locked: the run is refused, naming it.
TEST_F(RunLock, AFolderThatCannotBeOpenedRefusesTheRunNamingIt) {
  const std::string closed = At("Databases/Corvane/Science/Biology");
  fs::permissions(dir_.str(), fs::perms::all);  // others may reach it
  fs::permissions(root_, fs::perms::all);
  fs::permissions(closed, fs::perms::owner_all | fs::perms::others_exec | fs::perms::group_exec);
  // As root every folder opens: the attempt is made as another user, in a child.
  const auto attempt = [&](const std::string& folder) {
    return ::getuid() == 0 ? testing_support::AsNobody([&] { return Take({folder}).error; }) : Take({folder}).error;
  };
  for (const std::string& folder : {closed, closed + "/Sub", closed + "/.tolvarin-swap"}) {
    const std::string error = attempt(folder);
    EXPECT_NE(error.find("\"" + closed + "\""), std::string::npos) << folder << ": " << error;
  }
  EXPECT_EQ(attempt(At("Databases/Corvane/Science/Chemistry")), "");
}

}  // namespace
