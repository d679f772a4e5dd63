// What the engine puts on the disk: a table a run syncs is whole after a power cut,
// and a rewritten index is on the disk with its update mark before its new pages, and
// with its new pages before the mark is cleared.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/disk/journal.h"
#include "platform/xbase/cdx_index.h"
#include "support/disk_replay.h"
#include "table_test_util.h"

namespace {

namespace fs = std::filesystem;
using namespace xbase;
using testing_support::DiskReplay;
using testing_support::ReadFile;
using testing_support::TempDir;
using xbase_test::AppendRow;
using xbase_test::Engine;

std::string Id(int i) {
  char id[16];
  std::snprintf(id, sizeof id, "%07d", i);
  return id;
}

class DurableTable : public ::testing::Test {
 protected:
  void SetUp() override {
    root = (dir.path() / "course").string();
    journal = (dir.path() / "journal").string();
    fs::create_directories(root);
    path = root + "/rows.dbf";
    Data4 data = d4create(engine.code(), path, {{"id", 'C', 7, 0}, {"note", 'M', 10, 0}},
                          {{"ID", "id", "", kUniqueError, 0}});
    ASSERT_NE(data, 0);
    for (int i = 1; i <= 3; ++i) ASSERT_EQ(AppendRow(data, {Id(i), "before"}), 0);
    ASSERT_EQ(d4close(data), 0);
  }
  void TearDown() override { disk::journal::Stop(); }
  DiskReplay& Record() {
    replay.emplace(root);
    DiskReplay::Environment(journal, root);
    disk::journal::Record(journal);
    return *replay;
  }
  DiskReplay& Finish() {
    disk::journal::Stop();
    replay->Load(journal);
    return *replay;
  }
  // The copies the journal holds of a file each time it was synced, in order.
  std::vector<std::string> SyncedCopies(const std::string& name) const {
    std::vector<std::string> copies;
    std::ifstream in(journal + "/journal");
    for (std::string line; std::getline(in, line);) {
      if (line.rfind("sync\t", 0) != 0) continue;
      const std::size_t last = line.rfind('\t');
      const std::string file = line.substr(0, last);
      if (file.size() >= name.size() && file.compare(file.size() - name.size(), name.size(), name) == 0)
        copies.push_back(ReadFile(journal + "/" + line.substr(last + 1)));
    }
    return copies;
  }

  TempDir dir;
  Engine engine;
  std::string root, journal, path;
  std::optional<DiskReplay> replay;
};

TEST_F(DurableTable, ASyncedTableIsWholeAfterAPowerCut) {
  DiskReplay& r = Record();
  Data4 data = d4open(engine.code(), path);
  ASSERT_NE(data, 0);
  for (int i = 4; i <= 40; ++i) ASSERT_EQ(AppendRow(data, {Id(i), std::string(300, 'm')}), 0);
  ASSERT_EQ(d4sync(data), 0);
  ASSERT_EQ(d4close(data), 0);
  Finish();
  const std::string cut = (dir.path() / "cut").string();
  r.PowerCutAt(r.Steps(), cut);
  for (const char* name : {"/rows.dbf", "/rows.fpt", "/rows.cdx"})
    EXPECT_EQ(ReadFile(cut + name), ReadFile(root + name)) << name;
}

TEST_F(DurableTable, ARewrittenIndexReachesTheDiskMarkedThenWholeBeforeItsMarkIsCleared) {
  const std::string before = ReadFile(root + "/rows.cdx");
  Record();
  Data4 data = d4open(engine.code(), path);
  ASSERT_NE(data, 0);
  ASSERT_EQ(d4lockAll(data), 0);
  ASSERT_EQ(d4bulkAppend(data, 1), 0);
  for (int i = 4; i <= 400; ++i) ASSERT_EQ(AppendRow(data, {Id(i), "bulk"}), 0);
  ASSERT_EQ(d4bulkAppend(data, 0), 0);
  ASSERT_EQ(d4close(data), 0);
  Finish();
  const std::string after = ReadFile(root + "/rows.cdx");
  const auto copies = SyncedCopies("/rows.cdx");
  ASSERT_GE(copies.size(), 2u);
  // The first copy on the disk carries the mark over the old pages.
  EXPECT_NE(copies.front()[detail::kCdxMarkOffset], 0);
  EXPECT_EQ(copies.front().substr(1024, before.size() - 1024), before.substr(1024));
  // The last one before the mark is cleared holds the whole new tree.
  EXPECT_NE(copies.back()[detail::kCdxMarkOffset], 0);
  EXPECT_EQ(copies.back().substr(1024), after.substr(1024));
  EXPECT_EQ(after[detail::kCdxMarkOffset], 0);
}

}  // namespace
