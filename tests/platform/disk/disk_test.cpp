// The disk layer: its results, its one durable protocol and group swap, and its test
// environment (recording, power cuts, a full disk and a stop at a counted step).
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>

#include "platform/disk/disk.h"
#include "support/disk_replay.h"
#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;
using testing_support::DiskReplay;
using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::WriteFile;

// A folder tree with a recording of what a test does to it.
class Recorded : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = (temp_.path() / "root").string();
    journal_ = (temp_.path() / "journal").string();
    fs::create_directories(root_ + "/course");
    WriteFile(Course("table.dbf"), "old table");
    WriteFile(Course("table.cdx"), "old index");
  }
  void TearDown() override { disk::journal::Stop(); }

  std::string Course(const std::string& name) const { return root_ + "/course/" + name; }
  // Starts the recording (with the picture taken before it).
  DiskReplay& Record(long stop = 0, long full = 0) {
    replay_.emplace(root_);
    DiskReplay::Environment(journal_, root_, stop, full);
    disk::journal::Record(journal_);
    return *replay_;
  }
  DiskReplay& Finish() {
    disk::journal::Stop();
    replay_->Load(journal_);
    return *replay_;
  }
  std::string Cut() const { return (temp_.path() / "cut").string(); }

  TempDir temp_;
  std::string root_;
  std::string journal_;
  std::optional<DiskReplay> replay_;
};

TEST(DiskStatus, SaysWhichOperationOnWhichPathFailedAndWhy) {
  TempDir temp;
  const std::string missing = (temp.path() / "missing.dbf").string();
  disk::Status status;
  disk::File file = disk::File::Open(missing, disk::Access::ReadWrite, &status);
  EXPECT_FALSE(file.IsOpen());
  ASSERT_FALSE(status);
  EXPECT_EQ(status.failure().operation, "open");
  EXPECT_EQ(status.failure().path, missing);
  EXPECT_EQ(status.error(), ENOENT);
  EXPECT_NE(status.Text().find(missing), std::string::npos);

  status = disk::CopyWhole(missing, (temp.path() / "copy").string());
  EXPECT_EQ(status.failure().path, missing);
  EXPECT_FALSE(fs::exists(disk::AsideNameFor((temp.path() / "copy").string())));
  EXPECT_FALSE(disk::Rename(missing, (temp.path() / "x").string()));
  EXPECT_EQ(disk::Remove(missing).error(), ENOENT);
  EXPECT_TRUE(disk::RemoveIfThere(missing));
}

TEST(DiskSeal, TellsAWholeTextFromAnEmptyOrTornOne) {
  const std::string sealed = disk::Seal("orders .dbf .cdx\n");
  EXPECT_EQ(disk::Unseal(sealed), "orders .dbf .cdx\n");
  EXPECT_EQ(disk::Unseal(disk::Seal("")), "");
  for (const std::string& bad : {std::string(), sealed.substr(0, sealed.size() - 1), sealed.substr(0, 6),
                                 std::string("orders .dbf\n"), sealed.substr(3)})
    EXPECT_FALSE(disk::Unseal(bad).has_value()) << bad;
}

// A log two runs append to at once: each line lands whole at the end, none over another.
TEST(DiskAppend, EveryAppendLandsAtTheEndWhoeverElseAppends) {
  TempDir temp;
  const std::string log = (temp.path() / "run.log").string();
  WriteFile(log, "kept\n");
  disk::File first = disk::File::Open(log, disk::Access::Append);
  disk::File second = disk::File::Open(log, disk::Access::Append);
  ASSERT_TRUE(first.IsOpen() && second.IsOpen());
  for (const auto& [file, line] : {std::pair{&first, "one\n"}, {&second, "two\n"}, {&first, "three\n"}})
    ASSERT_TRUE(file->Append(line));
  EXPECT_EQ(ReadFile(log), "kept\none\ntwo\nthree\n");
}

TEST_F(Recorded, ReplaceWholeWritesAsideSyncsRenamesOverAndSyncsTheFolder) {
  DiskReplay& replay = Record();
  ASSERT_TRUE(disk::ReplaceWhole(Course("table.dbf"), "new table"));
  Finish();
  EXPECT_EQ(ReadFile(Course("table.dbf")), "new table");
  EXPECT_FALSE(fs::exists(disk::AsideNameFor(Course("table.dbf"))));
  std::vector<std::string> kinds;
  for (std::size_t n = 1; n <= replay.Steps(); ++n) kinds.push_back(replay.StepText(n).substr(0, replay.StepText(n).find(' ')));
  EXPECT_EQ(kinds, (std::vector<std::string>{"create", "sync", "rename", "syncdir"}));
  for (const auto& h : replay.UnsyncedAtReplacements()) ADD_FAILURE() << h.Text();
  ASSERT_EQ(replay.Replacements().size(), 1u);
  EXPECT_EQ(replay.Replacements()[0].action, "replace");
}

// At every step a power cut leaves the old file or the whole new one.
TEST_F(Recorded, PowerCutDuringReplaceWholeLeavesOldOrNewNeverLess) {
  DiskReplay& replay = Record();
  ASSERT_TRUE(disk::ReplaceWhole(Course("table.dbf"), "new table"));
  Finish();
  for (std::size_t n = 0; n <= replay.Steps(); ++n) {
    replay.PowerCutAt(n, Cut());
    const std::string table = ReadFile(Cut() + "/course/table.dbf");
    EXPECT_TRUE(table == "old table" || table == "new table") << "after step " << n << ": '" << table << "'";
    EXPECT_EQ(ReadFile(Cut() + "/course/table.cdx"), "old index");
  }
  replay.PowerCutAt(replay.Steps(), Cut());
  EXPECT_EQ(ReadFile(Cut() + "/course/table.dbf"), "new table");
}

// The environment itself: a writer that renames before it syncs is caught both ways.
TEST_F(Recorded, PowerCutUndoesUnsyncedWritesAndEntriesAndFindsTheHazard) {
  DiskReplay& replay = Record();
  {
    disk::File file = disk::File::Open(Course("new.tmp"), disk::Access::Create);
    ASSERT_TRUE(file.Append("new table"));
  }
  ASSERT_TRUE(disk::Rename(Course("new.tmp"), Course("table.dbf")));
  {
    disk::File index = disk::File::Open(Course("table.cdx"), disk::Access::ReadWrite);
    ASSERT_TRUE(index.WriteAt(0, "NEW"));  // rewritten in place, never synced
  }
  ASSERT_TRUE(disk::Remove(Course("table.cdx")));
  Finish();

  replay.PowerCutAt(replay.Steps(), Cut());
  // Nothing was synced: the folder's entries and the index's bytes are as before.
  EXPECT_EQ(ReadFile(Cut() + "/course/table.dbf"), "old table");
  EXPECT_EQ(ReadFile(Cut() + "/course/table.cdx"), "old index");
  EXPECT_FALSE(fs::exists(Cut() + "/course/new.tmp"));

  const auto hazards = replay.UnsyncedAtReplacements();
  ASSERT_EQ(hazards.size(), 2u);
  EXPECT_EQ(hazards[0].action, "replace");
  EXPECT_EQ(hazards[0].path, fs::weakly_canonical(Course("table.dbf")).string());
  EXPECT_FALSE(hazards[0].unsynced.empty());
  EXPECT_EQ(hazards[1].action, "remove");  // the index, written in place and never synced
  EXPECT_EQ(replay.Replacements()[1].action, "write over");
}

TEST_F(Recorded, ASyncedFolderKeepsARenameWhoseFileWasNotSynced) {
  DiskReplay& replay = Record();
  {
    disk::File file = disk::File::Open(Course("new.tmp"), disk::Access::Create);
    ASSERT_TRUE(file.Append("new table"));
  }
  ASSERT_TRUE(disk::RenameDurably(Course("new.tmp"), Course("table.dbf")));
  Finish();
  replay.PowerCutAt(replay.Steps(), Cut());
  // The rename is on the disk, the bytes are not: the empty table a power cut can leave.
  EXPECT_TRUE(fs::exists(Cut() + "/course/table.dbf"));
  EXPECT_EQ(ReadFile(Cut() + "/course/table.dbf"), "");
}

// The marker of a group swap is whole before the first rename it governs; a marker
// renamed into place without its bytes reads as no marker at all, never as an empty
// list of moves.
TEST_F(Recorded, GroupSwapMarkerIsWholeBeforeItsFirstRenameAtEveryPowerCut) {
  fs::create_directories(Course(".swap"));
  WriteFile(Course(".swap/table.dbf"), "new table");
  WriteFile(Course(".swap/table.cdx"), "new index");
  DiskReplay& replay = Record();
  disk::GroupSwap swap(Course(".swap/table.ready"));
  ASSERT_TRUE(swap.Stage(Course(".swap/table.dbf")));
  ASSERT_TRUE(swap.Stage(Course(".swap/table.cdx")));
  ASSERT_TRUE(swap.Mark(".dbf\n.cdx\n"));
  ASSERT_TRUE(swap.Remove(Course("table.cdx")));
  ASSERT_TRUE(swap.Rename(Course(".swap/table.dbf"), Course("table.dbf")));
  ASSERT_TRUE(swap.Rename(Course(".swap/table.cdx"), Course("table.cdx")));
  ASSERT_TRUE(swap.Finish());
  Finish();
  for (const auto& h : replay.UnsyncedAtReplacements()) ADD_FAILURE() << h.Text();

  for (std::size_t n = 0; n <= replay.Steps(); ++n) {
    replay.PowerCutAt(n, Cut());
    const std::string marker = Cut() + "/course/.swap/table.ready";
    const auto read = disk::ReadMarker(marker);
    if (fs::exists(marker)) {
      EXPECT_EQ(read, ".dbf\n.cdx\n") << "after step " << n;
    }
    const std::string table = ReadFile(Cut() + "/course/table.dbf");
    // The live table is either the old one, or the marker is there to finish the group.
    if (table != "old table") {
      EXPECT_EQ(table, "new table") << "after step " << n;
      EXPECT_TRUE(read.has_value() || ReadFile(Cut() + "/course/table.cdx") == "new index") << "after step " << n;
    }
    if (!fs::exists(Cut() + "/course/table.cdx")) {
      EXPECT_TRUE(read.has_value()) << "after step " << n;
    }
  }
  replay.PowerCutAt(replay.Steps(), Cut());
  EXPECT_EQ(ReadFile(Cut() + "/course/table.dbf"), "new table");
  EXPECT_EQ(ReadFile(Cut() + "/course/table.cdx"), "new index");
  EXPECT_FALSE(fs::exists(Cut() + "/course/.swap/table.ready"));
}

// Inside a group swap the moves may leave the folders they change unsynced until the
// marker goes, but nothing else: a file renamed in whose bytes were never synced, a
// folder changed before the marker and not synced, a marker written without a sync, or
// a marker removed before the moves' folders are synced.
TEST_F(Recorded, TheCheckOfAGroupSwapFindsEveryGapInsideIt) {
  const auto marker = [](const std::string& path) { return path.ends_with(".ready"); };
  const auto write = [](const std::string& path, const std::string& bytes, bool sync) {
    disk::File file = disk::File::Open(path, disk::Access::Create);
    ASSERT_TRUE(file.Append(bytes));
    if (sync) ASSERT_TRUE(file.Sync());
  };
  const struct {
    const char* name;
    bool stageTable;          // the staged table synced
    bool changeFolderBefore;  // a file made in the pictures' folder before the marker, its folder not synced
    bool sealMarker;          // the marker written through the group (else plainly, never synced)
    bool moveThroughGroup;    // the moves made through the group (else Finish syncs none of their folders)
    const char* found;        // an action the check names, "" for none
  } cases[] = {
      {"a whole group over two folders", true, false, true, true, ""},
      {"a staged file never synced", false, false, true, true, "replace"},
      {"a folder changed before the marker", true, true, true, true, "remove"},
      {"a marker never synced", true, false, false, true, "mark"},
      {"a marker removed before the moves are synced", true, false, true, false, "finish"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(Course(".swap"));
    fs::remove_all(Course("pictures"));
    fs::remove_all(journal_);
    fs::create_directories(Course(".swap"));
    fs::create_directories(Course("pictures"));
    WriteFile(Course("pictures/a.gif"), "old picture");
    DiskReplay& replay = Record();
    disk::GroupSwap swap(Course(".swap/table.ready"));
    write(Course(".swap/table.dbf"), "new table", false);
    write(Course(".swap/a.gif"), "new picture", true);
    if (c.stageTable) ASSERT_TRUE(swap.Stage(Course(".swap/table.dbf")));
    ASSERT_TRUE(swap.Stage(Course(".swap/a.gif")));
    if (c.changeFolderBefore) write(Course("pictures/b.gif"), "another picture", true);
    if (c.sealMarker) {
      ASSERT_TRUE(swap.Mark(".dbf\n"));
    } else {
      write(Course(".swap/.table.ready.part"), disk::Seal(".dbf\n"), false);
      ASSERT_TRUE(disk::Rename(Course(".swap/.table.ready.part"), Course(".swap/table.ready")));
    }
    const auto remove = [&](const std::string& path) { return c.moveThroughGroup ? swap.Remove(path) : disk::Remove(path); };
    const auto rename = [&](const std::string& from, const std::string& to) {
      return c.moveThroughGroup ? swap.Rename(from, to) : disk::Rename(from, to);
    };
    ASSERT_TRUE(rename(Course(".swap/a.gif"), Course("pictures/a.gif")));
    ASSERT_TRUE(remove(Course("table.cdx")));
    ASSERT_TRUE(rename(Course(".swap/table.dbf"), Course("table.dbf")));
    ASSERT_TRUE(swap.Finish());
    Finish();
    const auto hazards = replay.UnsyncedAtReplacements(nullptr, marker);
    if (*c.found == '\0') {
      for (const auto& h : hazards) ADD_FAILURE() << h.Text();
    } else {
      EXPECT_TRUE(std::ranges::any_of(hazards, [&](const auto& h) { return h.action == c.found; }));
    }
    WriteFile(Course("table.cdx"), "old index");
  }
}

TEST_F(Recorded, AMarkerRenamedInWithoutItsBytesIsNoMarker) {
  fs::create_directories(Course(".swap"));
  DiskReplay& replay = Record();
  {
    disk::File part = disk::File::Open(Course(".swap/table.ready.part"), disk::Access::Create);
    ASSERT_TRUE(part.Append(disk::Seal(".dbf\n")));
  }
  ASSERT_TRUE(disk::RenameDurably(Course(".swap/table.ready.part"), Course(".swap/table.ready")));
  Finish();
  replay.PowerCutAt(replay.Steps(), Cut());
  ASSERT_TRUE(fs::exists(Cut() + "/course/.swap/table.ready"));
  EXPECT_EQ(ReadFile(Cut() + "/course/.swap/table.ready"), "");
  EXPECT_FALSE(disk::ReadMarker(Cut() + "/course/.swap/table.ready").has_value());
}

// A full disk met at each counted step of a replacement leaves the target as it was
// and nothing beside it, with a failure that names the file.
TEST_F(Recorded, FullDiskAtACountedStepFailsTheReplacementAndLeavesTheTarget) {
  for (long full = 1; full <= 2; ++full) {
    Record(0, full);
    const disk::Status status = disk::ReplaceWhole(Course("table.dbf"), "new table");
    Finish();
    ASSERT_FALSE(status) << full;
    EXPECT_EQ(status.error(), ENOSPC);
    EXPECT_NE(status.failure().path.find("table.dbf"), std::string::npos);
    EXPECT_EQ(ReadFile(Course("table.dbf")), "old table");
    EXPECT_FALSE(fs::exists(disk::AsideNameFor(Course("table.dbf"))));
    fs::remove_all(journal_);
  }
}

TEST_F(Recorded, StopAtACountedStepKillsTheProcessRightAfterIt) {
  EXPECT_EXIT(
      {
        Record(3);
        (void)disk::ReplaceWhole(Course("table.dbf"), "new table");
        std::exit(0);
      },
      ::testing::KilledBySignal(SIGKILL), "");
  DiskReplay replay(root_);
  replay.Load(journal_);
  ASSERT_EQ(replay.Steps(), 3u);
  EXPECT_EQ(replay.StepText(3).rfind("rename", 0), 0u);
  EXPECT_EQ(ReadFile(Course("table.dbf")), "new table");
}

TEST_F(Recorded, AMappingsWritesReachTheDiskWhenFlushed) {
  DiskReplay& replay = Record();
  {
    disk::File index = disk::File::Open(Course("table.cdx"), disk::Access::ReadWrite);
    disk::Mapping map = disk::Mapping::Map(index, 9, true);
    ASSERT_TRUE(map.IsMapped());
    map.Data()[0] = 'N';
    map.NoteChanged();
    ASSERT_TRUE(map.Flush());
    map.Data()[1] = 'E';
    map.NoteChanged();
  }
  Finish();
  EXPECT_EQ(ReadFile(Course("table.cdx")), "NEd index");
  replay.PowerCutAt(replay.Steps(), Cut());
  EXPECT_EQ(ReadFile(Cut() + "/course/table.cdx"), "Nld index");
  replay.PowerCutAt(1, Cut());
  EXPECT_EQ(ReadFile(Cut() + "/course/table.cdx"), "old index");
}

TEST_F(Recorded, SyncOfTheFileSystemCountsForEveryFileAndFolderWritten) {
  DiskReplay& replay = Record();
  {
    disk::File file = disk::File::Open(Course("new.dbf"), disk::Access::Create);
    ASSERT_TRUE(file.Append("appended rows"));
  }
  ASSERT_TRUE(disk::MakeFolders(root_ + "/backup/1"));
  ASSERT_TRUE(disk::Rename(Course("new.dbf"), root_ + "/backup/1/new.dbf"));
  ASSERT_TRUE(disk::SyncFileSystem(root_));
  ASSERT_TRUE(disk::Remove(Course("table.dbf")));
  Finish();
  EXPECT_TRUE(replay.UnsyncedAtReplacements().empty());
  replay.PowerCutAt(replay.Steps(), Cut());
  EXPECT_EQ(ReadFile(Cut() + "/backup/1/new.dbf"), "appended rows");
  EXPECT_TRUE(fs::exists(Cut() + "/course/table.dbf"));  // its removal was not synced
}

// Inside a new folder synced whole later, the syncs of its files, mappings and folders
// are left to that one sync; outside it every sync is made. A power cut before the
// folder's sync leaves nothing of what was written there, one after it all of it.
TEST_F(Recorded, SyncsInsideAFolderSyncedWholeAreLeftToItsSyncTree) {
  DiskReplay& replay = Record();
  const std::string fresh = root_ + "/backup.new";
  {
    const disk::WholeFolderSync whole(fresh);
    ASSERT_TRUE(disk::MakeFolders(fresh + "/kept"));
    for (const std::string& path : {fresh + "/quests.dbf", fresh + "/kept/quests.dbf", Course("new.dbf")}) {
      disk::File file = disk::File::Open(path, disk::Access::Create);
      ASSERT_TRUE(file.Append("rows"));
      ASSERT_TRUE(file.SyncData());
      ASSERT_TRUE(file.Sync());
    }
    {
      disk::File index = disk::File::Open(fresh + "/quests.cdx", disk::Access::Create);
      ASSERT_TRUE(index.Allocate(4096));
      disk::Mapping map = disk::Mapping::Map(index, 4096, true);
      ASSERT_TRUE(map.IsMapped());
      std::memcpy(map.Data(), "index", 5);
      map.NoteChanged();
      ASSERT_TRUE(map.Flush());
    }
    ASSERT_TRUE(disk::SyncFolder(fresh + "/kept"));
    ASSERT_TRUE(disk::SyncFolder(root_ + "/course"));
    ASSERT_TRUE(disk::SyncTree(fresh));
  }
  Finish();
  // The steps before the folder's own sync, which notes everything in it synced.
  std::size_t beforeTree = 0;
  std::vector<std::string> synced;
  for (std::size_t n = 1; n <= replay.Steps() && beforeTree == 0; ++n) {
    const std::string text = replay.StepText(n);
    if (text.rfind("sync", 0) != 0) continue;
    if (text.find(fresh) != std::string::npos) beforeTree = n - 1;
    else synced.push_back(text);
  }
  EXPECT_EQ(synced, (std::vector<std::string>{"syncdir " + root_, "sync " + Course("new.dbf"),
                                              "sync " + Course("new.dbf"), "syncdir " + root_ + "/course"}));
  replay.PowerCutAt(beforeTree, Cut());
  EXPECT_TRUE(fs::is_empty(Cut() + "/backup.new"));
  EXPECT_EQ(ReadFile(Cut() + "/course/new.dbf"), "rows");
  replay.PowerCutAt(replay.Steps(), Cut());
  EXPECT_EQ(ReadFile(Cut() + "/backup.new/kept/quests.dbf"), "rows");
  EXPECT_EQ(ReadFile(Cut() + "/backup.new/quests.cdx").substr(0, 5), "index");
}

}  // namespace
