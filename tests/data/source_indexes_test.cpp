// The indexes of a source's staged copy: checked against the records, built again from
// them when they disagree, and the records never touched; an index that cannot be
// built again is named.
#include "data/source_indexes.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "data/codebase.h"
#include "platform/xbase/dbf.h"
#include "platform/xbase/tag_check.h"
#include "support/test_support.h"

namespace fs = std::filesystem;
namespace xd = xbase::detail;
using testing_support::ReadFile;
using testing_support::WriteFile;

namespace {

class SourceIndexes : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (tolvarin::Engine().EngineHandle == 0) tolvarin::InitCodeBase();
  }
  // A peer-made questions table, its files writable.
  void SetUp() override {
    const fs::path from = testing_support::SharedDir() / "fixtures/xbase/peer-made";
    for (const char* ext : {".dbf", ".cdx", ".fpt"}) {
      const fs::path to = dir.path() / (std::string("quests") + ext);
      fs::copy_file(from / (std::string("quests") + ext), to);
      fs::permissions(to, fs::perms::owner_write, fs::perm_options::add);
    }
  }
  // Every tag of the table agrees with its records.
  bool TagsAgree() const {
    const xbase::Data4 data = xbase::d4open(tolvarin::Engine().EngineHandle, dbf().string());
    if (data == 0) return false;
    bool agree = xbase::d4tagNext(data, 0) != 0;
    for (const auto& tag : xd::CheckTags(data)) agree = agree && tag.Problems().empty();
    xbase::d4close(data);
    return agree;
  }
  fs::path dbf() const { return dir.path() / "quests.dbf"; }
  fs::path cdx() const { return dir.path() / "quests.cdx"; }

  testing_support::TempDir dir;
};

TEST_F(SourceIndexes, ASoundIndexIsLeftAsItIs) {
  const std::string data = ReadFile(dbf()), index = ReadFile(cdx());
  EXPECT_EQ(tolvarin::RebuildSourceIndexes(dir.str()), std::vector<std::string>{});
  EXPECT_EQ(ReadFile(dbf()), data);
  EXPECT_EQ(ReadFile(cdx()), index);
}

// A key changed in the records behind the index's back: the index is built again by
// its own tags from the records, which stay byte for byte as they were.
TEST_F(SourceIndexes, AnIndexThatDisagreesIsBuiltAgainFromTheRecordsAsTheyAre) {
  std::string bytes = ReadFile(dbf());
  xd::DbfHeader header;
  ASSERT_EQ(xd::ParseDbfHeader(bytes, static_cast<std::int64_t>(bytes.size()), header), xbase::kSuccess);
  const auto& first = header.fields.front().layout;  // the identifier
  bytes.replace(header.headerLength + static_cast<std::size_t>(first.offset), 7, "9999999");
  WriteFile(dbf(), bytes);
  ASSERT_FALSE(TagsAgree());
  EXPECT_EQ(tolvarin::RebuildSourceIndexes(dir.str()), std::vector<std::string>{});
  EXPECT_TRUE(TagsAgree());
  EXPECT_EQ(ReadFile(dbf()), bytes);
}

// Cut short, the index holds no tag definitions any more; without a blank copy of the
// table there are none to build it by: it is named, and the records stay as they were.
TEST_F(SourceIndexes, AnIndexWithNothingToBuildItByIsNamed) {
  const std::string data = ReadFile(dbf());
  fs::resize_file(cdx(), 100);
  const std::vector<std::string> problems = tolvarin::RebuildSourceIndexes(dir.str());
  ASSERT_EQ(problems.size(), 1u);
  EXPECT_EQ(problems[0].rfind("quests.cdx: ", 0), 0u) << problems[0];
  EXPECT_EQ(ReadFile(dbf()), data);
}

// A table some program keeps without an index, which the program knows no tags of, is
// read as it is.
TEST_F(SourceIndexes, ATableKeptWithoutAnIndexIsReadAsItIs) {
  const fs::path plain = dir.path() / "notes.dbf";
  const xbase::Data4 data =
      xbase::d4create(tolvarin::Engine().EngineHandle, plain.string(), {{"NOTE", 'C', 20, 0, 0}}, {});
  ASSERT_NE(data, 0);
  xbase::d4close(data);
  const std::string bytes = ReadFile(plain);
  EXPECT_EQ(tolvarin::RebuildSourceIndexes(dir.str()), std::vector<std::string>{});
  EXPECT_EQ(ReadFile(plain), bytes);
  EXPECT_FALSE(fs::exists(dir.path() / "notes.cdx"));
}

}  // namespace
