// The core file helpers on the disk layer: a move or copy that fails leaves its
// target as it was, and at every step of a replacement a power cut leaves the old
// file (or folder) or the whole new one.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include "core/file_set_copy.h"
#include "core/files.h"
#include "core/folder_replacement.h"
#include "core_fixture.h"
#include "platform/disk/disk.h"
#include "support/disk_replay.h"

namespace {

namespace fs = std::filesystem;
using core_testing::Put;
using testing_support::DiskReplay;
using testing_support::ReadFile;

class DurableFiles : public core_testing::HostFolderTest {
 protected:
  void TearDown() override {
    disk::journal::Stop();
    HostFolderTest::TearDown();
  }
  std::string Root() const { return At("course"); }
  std::string Journal() const { return At("journal"); }
  std::string Cut() const { return At("cut"); }
  // Runs the step recorded and returns the replay of it.
  DiskReplay& Recorded(const std::function<void()>& step) {
    replay_.emplace(Root());
    DiskReplay::Environment(Journal(), Root());
    disk::journal::Record(Journal());
    step();
    disk::journal::Stop();
    replay_->Load(Journal());
    return *replay_;
  }
  // A file written as a run writes its work: through the layer, not yet synced.
  static void Written(const std::string& path, const std::string& bytes) {
    disk::File file = disk::File::Open(path, disk::Access::Create);
    ASSERT_TRUE(file.Append(bytes));
  }

  std::optional<DiskReplay> replay_;
};

TEST_F(DurableFiles, AMoveOrCopyThatFailsLeavesItsTarget) {
  const std::string target = Root() + "/control2.dbf";
  Put(target, "the teacher's table");
  const std::string missing = Root() + "/control2.dbf.save";
  EXPECT_FALSE(tolvarin::MoveFileOverwrite(missing, target));
  EXPECT_EQ(ReadFile(target), "the teacher's table");
  tolvarin::CopyFileReplace(missing, target);
  EXPECT_EQ(ReadFile(target), "the teacher's table");
  tolvarin::CopyFileOverwrite(missing, target);
  EXPECT_EQ(ReadFile(target), "the teacher's table");
  EXPECT_EQ(Entries("course"), (std::vector<std::string>{"control2.dbf"}));
}

// Each way a file takes another's place, cut off at every step.
TEST_F(DurableFiles, APowerCutDuringAReplacementLeavesTheOldFileOrTheWholeNewOne) {
  struct Case {
    const char* name;
    std::function<void(const std::string& work, const std::string& target)> replace;
  };
  const std::vector<Case> cases = {
      {"move", [](const std::string& work, const std::string& target) {
         EXPECT_TRUE(tolvarin::MoveFileOverwrite(work, target));
       }},
      {"copy", [](const std::string& work, const std::string& target) { tolvarin::CopyFileReplace(work, target); }},
      {"checked copy",
       [](const std::string& work, const std::string& target) { EXPECT_TRUE(tolvarin::CopyFileChecked(work, target)); }},
      {"set", [](const std::string& work, const std::string& target) {
         EXPECT_TRUE(tolvarin::CopyFileSet(fs::path(work).parent_path().string(), fs::path(target).parent_path().string(),
                                           {"quests.dbf"})
                         .empty());
       }},
      {"bytes", [](const std::string&, const std::string& target) {
         tolvarin::WriteFileBytes(target, {'n', 'e', 'w'});
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(Root());
    fs::remove_all(Journal());
    const std::string target = Root() + "/quests.dbf";
    Put(target, "old");
    fs::create_directories(Root() + "/staged");
    DiskReplay& replay = Recorded([&] {
      Written(Root() + "/staged/quests.dbf", "new");
      c.replace(Root() + "/staged/quests.dbf", target);
    });
    ASSERT_EQ(ReadFile(target), "new");
    // A copy leaves its source as the run wrote it: that one the run syncs itself.
    const auto source = [](const std::string& path) { return path.find("/staged/") != std::string::npos; };
    for (const auto& h : replay.UnsyncedAtReplacements(source)) ADD_FAILURE() << h.Text();
    for (std::size_t n = 0; n <= replay.Steps(); ++n) {
      replay.PowerCutAt(n, Cut());
      const std::string left = ReadFile(Cut() + "/quests.dbf");
      EXPECT_TRUE(left == "old" || left == "new") << "after step " << n << ": '" << left << "'";
    }
    replay.PowerCutAt(replay.Steps(), Cut());
    EXPECT_EQ(ReadFile(Cut() + "/quests.dbf"), "new");
  }
}

// A backup folder written beside the one it replaces: after a power cut at any step,
// and the next run's settling, the place holds the old backup or the whole new one.
TEST_F(DurableFiles, APowerCutDuringAFolderReplacementLeavesTheOldFolderOrTheWholeNewOne) {
  const std::string place = Root() + "/backup";
  Put(place + "/quests.dbf", "old quests");
  Put(place + "/TOLVARIN.INI", "old ini");
  DiskReplay& replay = Recorded([&] {
    const std::string fresh = tolvarin::NewFolderBeside(place);
    ASSERT_TRUE(disk::MakeFolder(fresh));
    Written(fresh + "/quests.dbf", "new quests");
    Written(fresh + "/TOLVARIN.INI", "new ini");
    ASSERT_TRUE(tolvarin::PutNewFolderInPlace(place));
  });
  for (const auto& h : replay.UnsyncedAtReplacements()) ADD_FAILURE() << h.Text();
  for (std::size_t n = 0; n <= replay.Steps(); ++n) {
    replay.PowerCutAt(n, Cut());
    tolvarin::SettleFolderReplacement(Cut() + "/backup");
    const std::string quests = ReadFile(Cut() + "/backup/quests.dbf");
    const std::string ini = ReadFile(Cut() + "/backup/TOLVARIN.INI");
    EXPECT_TRUE((quests == "old quests" && ini == "old ini") || (quests == "new quests" && ini == "new ini"))
        << "after step " << n << " (" << replay.StepText(std::max<std::size_t>(n, 1)) << "): '" << quests << "', '"
        << ini << "'";
  }
  replay.PowerCutAt(replay.Steps(), Cut());
  EXPECT_EQ(ReadFile(Cut() + "/backup/quests.dbf"), "new quests");
}

// The files copied into a new folder while it is filled are written once, straight to
// their names, and reach the disk with the whole folder before it takes the old one's
// place: one sync each, and after a power cut at any step the old folder or the whole
// new one.
TEST_F(DurableFiles, CopiesIntoANewFolderAreSyncedOnceWithTheWholeFolder) {
  const std::string place = Root() + "/backup";
  Put(place + "/quests.dbf", "old quests");
  const std::string from = At("source");
  Put(from + "/quests.dbf", "new quests");
  Put(from + "/quests.cdx", "new index");
  Put(from + "/0000001.gif", "picture");
  DiskReplay& replay = Recorded([&] {
    const std::string fresh = tolvarin::NewFolderBeside(place);
    const disk::WholeFolderSync filling(fresh);
    ASSERT_TRUE(disk::MakeFolders(fresh + "/kept"));
    EXPECT_TRUE(tolvarin::CopyFileChecked(from + "/0000001.gif", fresh + "/0000001.gif"));
    EXPECT_TRUE(tolvarin::CopyFileSet(from, fresh, {"quests.dbf", "quests.cdx"}).empty());
    EXPECT_TRUE(tolvarin::CopyFileSet(from, fresh + "/kept", {"quests.dbf"}).empty());
    ASSERT_TRUE(tolvarin::PutNewFolderInPlace(place));
  });
  for (const auto& h : replay.UnsyncedAtReplacements()) ADD_FAILURE() << h.Text();
  std::map<std::string, int> syncs;
  for (std::size_t n = 1; n <= replay.Steps(); ++n) {
    const std::string text = replay.StepText(n);
    EXPECT_EQ(text.find(".tlvcopy"), std::string::npos) << text;
    if (text.rfind("sync ", 0) == 0) ++syncs[fs::path(text.substr(5)).filename().string()];
  }
  EXPECT_EQ(syncs, (std::map<std::string, int>{{"0000001.gif", 1}, {"quests.cdx", 1}, {"quests.dbf", 2}}));
  const std::map<std::string, std::string> whole{
      {"0000001.gif", "picture"}, {"quests.cdx", "new index"}, {"quests.dbf", "new quests"}, {"kept/quests.dbf", "new quests"}};
  for (std::size_t n = 0; n <= replay.Steps(); ++n) {
    replay.PowerCutAt(n, Cut());
    tolvarin::SettleFolderReplacement(Cut() + "/backup");
    std::map<std::string, std::string> left;
    for (const auto& entry : fs::recursive_directory_iterator(Cut() + "/backup"))
      if (entry.is_regular_file()) left[fs::relative(entry.path(), Cut() + "/backup").string()] = ReadFile(entry.path());
    const bool old = left == std::map<std::string, std::string>{{"quests.dbf", "old quests"}};
    EXPECT_TRUE(old || left == whole) << "after step " << n << " (" << replay.StepText(std::max<std::size_t>(n, 1)) << ")";
  }
  replay.PowerCutAt(replay.Steps(), Cut());
  EXPECT_EQ(ReadFile(Cut() + "/backup/0000001.gif"), "picture");
}

// Outside a new folder being filled a copy still goes by way of a synced copy beside
// its target, so that a teacher's file is never met half written.
TEST_F(DurableFiles, CopiesElsewhereAreStillWrittenAsideAndSyncedFirst) {
  const std::string from = At("source");
  Put(from + "/0000001.gif", "picture");
  fs::create_directories(Root());
  const disk::WholeFolderSync filling(tolvarin::NewFolderBeside(Root() + "/backup"));
  DiskReplay& replay = Recorded([&] { EXPECT_TRUE(tolvarin::CopyFileChecked(from + "/0000001.gif", Root() + "/0000001.gif")); });
  ASSERT_GE(replay.Steps(), 2u);
  EXPECT_NE(replay.StepText(1).find(".tlvcopy"), std::string::npos) << replay.StepText(1);
}

}  // namespace
