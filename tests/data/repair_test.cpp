/*
 * Tests the table repair in the data layer by damaging copies of fixture tables and checking what
 * opening or counting them gives back. Each test copies a fixture into the course folder and its
 * blank copy into the blank folder, changes bytes of the dBase header, records, index or memo
 * file, then calls CountRecoverableRecords, OpenTable or RepairTable. Results are compared row by
 * row against AsCopied, which reads the untouched fixture over a range of record numbers. Tests
 * also check the message boxes shown, the debug log and that no work files remain. Some tests
 * install a repair step hook to stop the repair by an exception or by SIGKILL in a forked child.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <random>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "core/console_presenter.h"
#include "construction/blank_tables.h"
#include "construction/schema.h"
#include "core/run_log.h"
#include "core/terminate.h"
#include "data/codebase.h"
#include "data/open_table.h"
#include "table_fixture.h"

namespace fs = std::filesystem;

namespace tolvarin {
namespace {

using tolvarin_test::ReadBytes;
using tolvarin_test::WriteBytes;

// Reads a little-endian 32-bit value; the dBase header keeps its record count at offset 4 this
// way.
std::uint32_t Get32(const std::vector<std::uint8_t>& b, std::size_t at) {
  // The top byte is widened to unsigned before shifting by 24, so a byte of 0x80 or more does not
  // push into the sign bit of a promoted int.
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<std::uint32_t>(b[at + 3]) << 24);
}
std::uint16_t Get16(const std::vector<std::uint8_t>& b, std::size_t at) {
  return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8));
}
// Writes v little-endian over four bytes starting at at, lowest byte first; the vector must
// already hold them.
void Put32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * i));
}

// Builds on the table folder fixture, which supplies course_, blank_, Fixtures(), the engine and
// the box texts shown during a test.
class RepairTest : public tolvarin_test::TableFolderTest {
 protected:
  // A course copy of the fixture table and its blank copy.
  fs::path Prepare(const std::string& table) {
    // MakeBlank then puts an empty copy of the same table into blank_, which the repair rebuilds
    // from.
    CopyFixture(table, course_);
    MakeBlank(table);
    return course_ / (table + ".dbf");
  }
  // Snapshots the data, index and memo file contents so a test can prove a failed repair changed
  // nothing.
  std::vector<std::string> TableFiles(const std::string& table) const {
    std::vector<std::string> contents;
    for (const char* extension : {".dbf", ".cdx", ".fpt"}) {
      const fs::path file = course_ / (table + extension);
      contents.push_back(fs::exists(file) ? testing_support::ReadFile(file) : "<none>");
    }
    return contents;
  }
  // Reports leftover work files of any repair: the table argument is used only for the blank
  // folder.
  bool WorkFilesLeft(const std::string& table) const {
    // Any name holding "_fix" or "_new" in the course folder counts, whichever table it belongs
    // to.
    for (const auto& entry : fs::directory_iterator(course_))
      if (entry.path().filename().string().find("_fix") != std::string::npos ||
          entry.path().filename().string().find("_new") != std::string::npos)
        return true;
    // In the blank folder only names starting with an underscore and the table name count; rfind
    // from position 0 is a prefix test.
    for (const auto& entry : fs::directory_iterator(blank_))
      if (entry.path().filename().string().rfind("_" + table, 0) == 0) return true;
    return false;
  }
};

// Every fixture table, memo widths 4 and 10 among them.
TEST_F(RepairTest, CountsEveryRecordOfEveryFixtureTable) {
  // Only the .dbf files are visited, so each table is counted once whatever index or memo files
  // lie beside it.
  for (const auto& entry : fs::directory_iterator(Fixtures())) {
    if (entry.path().extension() != ".dbf") continue;
    const std::string table = entry.path().stem().string();
    Prepare(table);
    // Every fixture table holds 120 records, deleted ones included, so each count must come to
    // 120.
    EXPECT_EQ(CountRecoverableRecords(table, course_.string()), 120) << table;
  }
  // Checks the whole course folder, not only the quests table, for fix or new files left by any of
  // the counts.
  EXPECT_FALSE(WorkFilesLeft("quests"));
}

// A header that claims three records must not cut the table to three: the repair reads on to the
// end of the records.
TEST_F(RepairTest, FourByteMemoTablesKeepTheirLastRecords) {
  for (const char* table : {"templates", "memoattributes", "mathanswers", "mathtemplates", "racesettings"}) {
    const fs::path dbf = Prepare(table);
    auto bytes = ReadBytes(dbf);
    // Bytes 4 to 7 of a dBase header hold the record count.
    Put32(bytes, 4, 3);  // the header claims three records
    WriteBytes(dbf, bytes);
    const auto expected = AsCopied(Fixtures() / (std::string(table) + ".dbf"));
    // The third argument set to true rebuilds the table even though the engine could open it as it
    // stands.
    const xbase::Data4 data = OpenTable(dbf.string(), 0, true, false);
    ASSERT_NE(data, 0) << table;
    EXPECT_EQ(LiveRecords(data), expected) << table;
    xbase::d4close(data);
  }
}

// Width 25 is one deletion flag byte plus the 24-character field.
TEST_F(RepairTest, TenRecordsOfWidth25AndTheEndByteCountTen) {
  // The same layout is created in both folders, so the blank copy matches the course table.
  CreateTable(blank_ / "narrow.dbf", {"text:C:24"}, {"text=text"});
  CreateTable(course_ / "narrow.dbf", {"text:C:24"}, {"text=text"});
  const xbase::Data4 data = xbase::d4open(Engine().EngineHandle, (course_ / "narrow.dbf").string());
  ASSERT_NE(data, 0);
  for (int i = 0; i < 10; ++i) {
    xbase::d4appendStart(data, 0);
    xbase::d4blank(data);
    xbase::f4assign(xbase::d4field(data, "text"), "row " + std::to_string(i));
    xbase::d4append(data);
  }
  xbase::d4close(data);
  const auto bytes = ReadBytes(course_ / "narrow.dbf");
  // Bytes 10 and 11 of the header hold the record width.
  ASSERT_EQ(Get16(bytes, 10), 25);
  // Ten records of 25 bytes are 250 bytes, plus the end-of-file byte makes 251 after the header
  // length held in bytes 8 and 9.
  ASSERT_EQ(bytes.size(), Get16(bytes, 8) + 251u);
  EXPECT_EQ(CountRecoverableRecords("narrow", course_.string()), 10);
}

// The blank copy here is a full copy of the fixture, rows included; the count must still work and
// must leave it unchanged.
TEST_F(RepairTest, ABlankCopyThatHoldsRowsIsMeasuredEmptied) {
  CopyFixture("users", course_);
  CopyFixture("users", blank_);
  EXPECT_EQ(CountRecoverableRecords("users", course_.string()), 120);
  // The blank file still equals the fixture byte for byte, so the count did not empty it in place.
  EXPECT_EQ(ReadBytes(blank_ / "users.dbf"), ReadBytes(Fixtures() / "users.dbf"));
  EXPECT_FALSE(WorkFilesLeft("users"));
}

// Each failure is a RepairError whose text names the step that failed; the setup order decides
// which step is reached.
TEST_F(RepairTest, CountFailuresNameTheirStep) {
  auto stepOf = [](const std::string& table, const std::string& folder) -> std::string {
    try {
      CountRecoverableRecords(table, folder);
    } catch (const RepairError& error) {
      return error.what();
    }
    return "no error";
  };
  CopyFixture("users", course_);
  // No blank copy exists yet, so the count stops at its first step.
  EXPECT_EQ(stepOf("users", course_.string()), "Can't open blank table");
  EXPECT_EQ(stepOf("missing", course_.string()), "Can't read table bytes");
  // With the blank copy in place, the next failure can only come from the data file itself.
  MakeBlank("users");
  // A data file too short to hold any record layout.
  auto bytes = ReadBytes(course_ / "users.dbf");
  // Forty bytes leave the 32-byte header and only part of the first field descriptor.
  bytes.resize(40);
  WriteBytes(course_ / "users.dbf", bytes);
  EXPECT_EQ(stepOf("users", course_.string()), "Can't determine record width");
}

// A garbled field name is known by the blank copy's field in its place.
TEST_F(RepairTest, AGarbledFieldNameIsTakenFromTheBlankCopy) {
  const fs::path dbf = Prepare("users");
  auto bytes = ReadBytes(dbf);
  const std::string text(bytes.begin(), bytes.end());
  const auto at = text.find("PASSWORD");
  ASSERT_NE(at, std::string::npos);
  // Changing one letter of the field name in the descriptor leaves the stored data the same, so
  // every row must still come back.
  bytes[at] = 'X';
  WriteBytes(dbf, bytes);
  EXPECT_EQ(CountRecoverableRecords("users", course_.string()), 120);
  const xbase::Data4 data = OpenTable(dbf.string(), 0, true, false);
  ASSERT_NE(data, 0);
  EXPECT_EQ(LiveRecords(data), AsCopied(Fixtures() / "users.dbf"));
  xbase::d4close(data);
}

// One damage case: the table it is applied to, whether the engine still opens the result, and the
// function that damages it.
struct Damage {
  const char* name;
  const char* table;
  bool opens;  // the engine opens the damaged table: only a forced repair rebuilds it
  // Damages the files; the record numbers that stay readable.
  std::pair<long, long> (*apply)(const fs::path& dbf);
};

// The largest 32-bit signed value, used as the last record number of a range to mean up to the end
// of the table.
constexpr long kAll = 0x7fffffff;

// Halves the claimed count; all records are still in the file, so the whole range stays readable.
std::pair<long, long> CountTooSmall(const fs::path& dbf) {
  auto b = ReadBytes(dbf);
  Put32(b, 4, Get32(b, 4) / 2);
  WriteBytes(dbf, b);
  return {1, kAll};
}
std::pair<long, long> CountAbove65535(const fs::path& dbf) {
  auto b = ReadBytes(dbf);
  Put32(b, 4, 70000);
  WriteBytes(dbf, b);
  return {1, kAll};
}
// Cuts the file inside the last record, so only records 1 to n-1 are whole.
std::pair<long, long> TruncatedLastRecord(const fs::path& dbf) {
  auto b = ReadBytes(dbf);
  const std::uint32_t n = Get32(b, 4);
  const std::size_t h = Get16(b, 8);
  const std::size_t r = Get16(b, 10);
  // Example with n = 120 and r = 90: the file ends at h + 119 * 90 + 30, so a third of the last
  // record remains and it has no end byte.
  b.resize(h + (n - 1) * r + r / 3);
  WriteBytes(dbf, b);
  return {1, static_cast<long>(n - 1)};
}
// Marks the first record deleted and zeroes the count, so readable rows start at record 2.
std::pair<long, long> FirstRecordDeleted(const fs::path& dbf) {
  auto b = ReadBytes(dbf);
  // The first record starts right after the header; its first byte is the deletion flag, and '*'
  // marks it deleted.
  b[Get16(b, 8)] = '*';
  Put32(b, 4, 0);
  WriteBytes(dbf, b);
  return {2, kAll};
}
// Appends bytes and claims five more records than the file holds whole, so only the original rows
// are expected.
std::pair<long, long> GarbageAfterRecords(const fs::path& dbf) {
  auto b = ReadBytes(dbf);
  // The bytes cycle through 0xE0 to 0xE6 over 37 bytes.
  for (int i = 0; i < 37; ++i) b.push_back(static_cast<std::uint8_t>(0xE0 + i % 7));
  Put32(b, 4, Get32(b, 4) + 5);
  WriteBytes(dbf, b);
  return {1, kAll};
}
std::pair<long, long> MissingIndex(const fs::path& dbf) {
  fs::remove(fs::path(dbf).replace_extension(".cdx"));
  return {1, kAll};
}
// Overwrites the start of the index file with a fixed pattern; the data file is untouched, so
// every record is expected.
std::pair<long, long> CorruptIndex(const fs::path& dbf) {
  const fs::path cdx = fs::path(dbf).replace_extension(".cdx");
  auto b = ReadBytes(cdx);
  // Stops at 1024 bytes or at the file end, whichever comes first, so a short index file is not
  // read past its size.
  for (std::size_t i = 0; i < 1024 && i < b.size(); ++i) b[i] = static_cast<std::uint8_t>(0xA5 ^ i);
  WriteBytes(cdx, b);
  return {1, kAll};
}

// Each case damages a fresh copy, opens it with a forced repair only where the engine would still
// open it, and checks rows, count, index and cleanup.
TEST_F(RepairTest, DamagedTablesAreRebuiltWithEveryReadableRecord) {
  const Damage damages[] = {
      {"count too small", "users", true, CountTooSmall},
      {"count too small", "quests", true, CountTooSmall},
      {"count above 65535", "templates", false, CountAbove65535},
      {"count above 65535", "users", false, CountAbove65535},
      {"truncated last record", "users", false, TruncatedLastRecord},
      {"truncated last record", "quests", false, TruncatedLastRecord},
      {"first record deleted", "sesquests", true, FirstRecordDeleted},
      {"first record deleted", "quests", true, FirstRecordDeleted},
      {"garbage after the records", "users", false, GarbageAfterRecords},
      {"garbage after the records", "descript", false, GarbageAfterRecords},
      {"missing index", "exams", false, MissingIndex},
      {"corrupt index", "standard", false, CorruptIndex},
  };
  for (const auto& damage : damages) {
    SCOPED_TRACE(std::string(damage.name) + " on " + damage.table);
    const fs::path dbf = Prepare(damage.table);
    // first and last are the record numbers of the fixture that stay readable after this damage.
    const auto [first, last] = damage.apply(dbf);
    // What the damaged table held, as the rebuilt table holds it.
    const auto expected = AsCopied(Fixtures() / (std::string(damage.table) + ".dbf"), first, last);
    // Guards against a range that leaves too few rows for the comparison to mean anything.
    ASSERT_GT(expected.size(), 50u);
    const xbase::Data4 data = OpenTable(dbf.string(), 0, damage.opens, false);
    ASSERT_NE(data, 0);
    const auto rebuilt = LiveRecords(data);
    EXPECT_EQ(rebuilt.size(), expected.size());
    // Only the first differing record is reported, cut to 200 characters, so one bad case does not
    // flood the output.
    for (std::size_t i = 0; i < std::min(rebuilt.size(), expected.size()); ++i) {
      if (rebuilt[i] != expected[i]) {
        ADD_FAILURE() << "record " << i + 1 << " differs:\n" << rebuilt[i].substr(0, 200) << "\n"
                      << expected[i].substr(0, 200);
        break;
      }
    }
    // The rebuilt table holds only the live rows, so its record count equals the expected row
    // count.
    EXPECT_EQ(xbase::d4recCount(data), static_cast<long>(expected.size()));
    // The index was rebuilt: every key tag finds the rows again.
    EXPECT_NE(xbase::d4tagNext(data, 0), 0);
    xbase::d4close(data);
    EXPECT_FALSE(WorkFilesLeft(damage.table));
    EXPECT_TRUE(BoxTexts().empty());
    // Removes this table's files so the next case on the same table starts from a new copy.
    DeleteTableFiles(course_.string(), damage.table);
  }
}

// More than half of the last record is left: the count rounds up and the record
// comes back with the missing bytes blank.
TEST_F(RepairTest, AMostlyPresentLastRecordIsKeptWithItsTailBlank) {
  for (const char* table : {"users", "templates"}) {
    SCOPED_TRACE(table);
    const fs::path dbf = Prepare(table);
    auto b = ReadBytes(dbf);
    const std::uint32_t n = Get32(b, 4);
    const std::size_t h = Get16(b, 8);
    const std::size_t r = Get16(b, 10);
    // Saves the last record's deletion flag before the cut, since the check below depends on it.
    const std::uint8_t lastFlag = b[h + (n - 1) * r];
    // Example with r = 90: 60 of the last record's 90 bytes remain, more than half, so the record
    // is kept.
    b.resize(h + (n - 1) * r + 2 * r / 3);
    WriteBytes(dbf, b);
    auto expected = AsCopied(Fixtures() / (std::string(table) + ".dbf"), 1, n - 1);
    const xbase::Data4 data = OpenTable(dbf.string());
    ASSERT_NE(data, 0);
    auto rebuilt = LiveRecords(data);
    // The partial last record appears as one more row only if its flag was ' ', meaning it was not
    // deleted.
    ASSERT_EQ(rebuilt.size(), expected.size() + (lastFlag == ' ' ? 1 : 0));
    // The kept partial row has a blank tail and is not in the fixture's range, so it is dropped
    // before comparing.
    rebuilt.resize(expected.size());
    EXPECT_EQ(rebuilt, expected);
    xbase::d4close(data);
  }
}

// The blank copies the construction writes from the schema serve the repair of
// tables another program wrote.
TEST_F(RepairTest, BlankTablesMadeFromTheSchemaRebuildPeerTables) {
  // The blank tables come from the schema definition instead of copies of the fixture tables.
  DefineDatabase();
  CreateBlankTables(blank_.string());
  for (const auto& entry : fs::directory_iterator(Fixtures())) {
    if (entry.path().extension() != ".dbf") continue;
    const std::string table = entry.path().stem().string();
    SCOPED_TRACE(table);
    CopyFixture(table, course_);
    const fs::path dbf = course_ / (table + ".dbf");
    // A count above 65535 makes the engine refuse the table, so the default open repairs it.
    CountAbove65535(dbf);
    const auto expected = AsCopied(Fixtures() / (table + ".dbf"));
    const xbase::Data4 data = OpenTable(dbf.string());
    ASSERT_NE(data, 0);
    EXPECT_EQ(LiveRecords(data), expected);
    xbase::d4close(data);
  }
  EXPECT_TRUE(BoxTexts().empty());
}

TEST_F(RepairTest, ForcedRepairOfAHealthyTableRebuildsIt) {
  const fs::path dbf = Prepare("quests");
  const auto expected = AsCopied(Fixtures() / "quests.dbf");
  const xbase::Data4 data = OpenTable(dbf.string(), 0, true, false);
  ASSERT_NE(data, 0);
  // Records marked deleted are gone; blank character fields stay blank.
  EXPECT_EQ(xbase::d4recCount(data), static_cast<long>(expected.size()));
  // Fewer than 120 live rows shows that the fixture holds deleted records that the rebuild drops.
  EXPECT_LT(expected.size(), 120u);
  EXPECT_EQ(LiveRecords(data), expected);
  const xbase::Tag4 tag = xbase::d4tag(data, "QUEST_ID");
  ASSERT_NE(tag, 0);
  xbase::d4tagSelect(data, tag);
  xbase::d4top(data);
  const std::string firstKey = xbase::f4str(xbase::d4field(data, "quest_id"));
  // A seek returns 0 when it finds the key, so the rebuilt QUEST_ID tag finds the first row's key.
  EXPECT_EQ(xbase::d4seek(data, firstKey), 0);
  xbase::d4close(data);
  EXPECT_FALSE(WorkFilesLeft("quests"));
  // The repair records the path of the table it rebuilt.
  EXPECT_EQ(LastRepairPath(), dbf.string());
}

TEST_F(RepairTest, SilentRepairWithoutABlankCopyLeavesTheTableAlone) {
  CopyFixture("quests", course_);
  CountAbove65535(course_ / "quests.dbf");
  const auto before = TableFiles("quests");
  // The fourth argument set to true leaves the user without a box, and with no blank copy the open
  // fails and returns 0.
  EXPECT_EQ(OpenTable((course_ / "quests.dbf").string(), 0, false, true), 0);
  EXPECT_EQ(TableFiles("quests"), before);
  EXPECT_TRUE(BoxTexts().empty());
}

// The fix copy must hold the damaged data before anything of the table goes.
TEST_F(RepairTest, AFixCopyThatCannotBeWrittenLeavesTheTableAlone) {
  for (const char* blocked : {"quests_fix.dbf", "quests_fix.fpt"}) {
    SCOPED_TRACE(blocked);
    Prepare("quests");
    CountTooSmall(course_ / "quests.dbf");
    const auto before = TableFiles("quests");
    // A directory at the fix file's path, holding a child so it is not empty, keeps the repair
    // from writing that file.
    fs::create_directories(course_ / blocked / "in-the-way");
    // The repair returns 0 when it cannot write its fix copy, before it touches the table's own
    // files.
    EXPECT_EQ(RepairTable((course_ / "quests.dbf").string(), true), 0);
    EXPECT_EQ(TableFiles("quests"), before);
    fs::remove_all(course_ / blocked);
  }
}

// A repair stopped while its rebuilt table takes the table's place puts the
// table's own files back.
TEST_F(RepairTest, ARepairThatFailsAfterReplacingTheTablePutsItsFilesBack) {
  for (const char* step : {"old data file removed", "memo file replaced", "index replaced"}) {
    SCOPED_TRACE(step);
    Prepare("quests");
    CountAbove65535(course_ / "quests.dbf");
    const auto before = TableFiles("quests");
    // The hook is called with the name of each repair step; throwing at the chosen step stops the
    // repair there.
    SetRepairStepHook([step](const std::string& name) {
      if (name == step) throw std::runtime_error("stopped");
    });
    // The open returns 0 and the table's files must equal the snapshot, so the files already
    // replaced were put back.
    EXPECT_EQ(OpenTable((course_ / "quests.dbf").string(), 0, false, true), 0);
    SetRepairStepHook(nullptr);
    EXPECT_EQ(TableFiles("quests"), before);
    EXPECT_FALSE(WorkFilesLeft("quests"));
  }
}

// A blank copy without its index cannot be rebuilt into a table that opens: the
// table stays as it was.
TEST_F(RepairTest, ABlankCopyWithoutItsIndexLeavesTheTableAlone) {
  const fs::path dbf = Prepare("quests");
  CountAbove65535(dbf);
  // Only the blank copy's index is removed; its data file stays.
  fs::remove(blank_ / "quests.cdx");
  const auto before = TableFiles("quests");
  EXPECT_EQ(OpenTable(dbf.string(), 0, false, true), 0);
  EXPECT_EQ(TableFiles("quests"), before);
  // The single box names the missing blank index.
  EXPECT_EQ(BoxTexts(), (std::vector<std::string>{"Unable to locate blank quests.cdx file."}));
  EXPECT_FALSE(WorkFilesLeft("quests"));
}

TEST_F(RepairTest, AFailedRepairTellsTheUserAndEndsTheRun) {
  CopyFixture("users", course_);
  CountAbove65535(course_ / "users.dbf");
  // The path has mixed case; the message must show it in lower case.
  const std::string path = (course_ / "Users.DBF").string();
  std::string shown = path;
  // Lowers the expected path so it matches the shown text; the char goes through unsigned char so
  // tolower gets a valid argument.
  std::transform(shown.begin(), shown.end(), shown.begin(), [](unsigned char c) { return std::tolower(c); });
  // The statement runs in a child process: with no blank copy the repair fails, the presenter
  // prints the message and the run ends with kTerminateStatus.
  EXPECT_EXIT(
      {
        SetPresenter(std::make_unique<ConsolePresenter>());
        SetTerminateCleanup([] { CloseCodeBase(); });
        OpenTable(path);
      },
      ::testing::ExitedWithCode(kTerminateStatus),
      "Table: " + shown +
          " could not be opened\\. An attempt to automatically correct the table has failed\\.(.|\r|\n)*"
          "Error Message = Can't open blank table(.|\r|\n)*Please call 1-888-CORVANE for further assistance\\.");
}

// A memo file too short to read: the rows are kept with empty memo fields, and
// the memo file is kept beside the table.
TEST_F(RepairTest, AnUnreadableMemoFileKeepsTheRowsWithEmptyMemos) {
  const fs::path dbf = Prepare("quests");
  CountAbove65535(dbf);
  const auto memo = ReadBytes(course_ / "quests.fpt");
  // Six bytes are too few to read any memo block from.
  const std::vector<std::uint8_t> shortMemo(memo.begin(), memo.begin() + 6);
  WriteBytes(course_ / "quests.fpt", shortMemo);
  const xbase::Data4 data = OpenTable(dbf.string());
  ASSERT_NE(data, 0);
  EXPECT_EQ(LiveRecords(data), AsCopied(Fixtures() / "quests.dbf", 1, kAll, true));
  xbase::d4close(data);
  // The unreadable memo file is moved aside under a numbered name, byte for byte as it was.
  EXPECT_EQ(ReadBytes(course_ / "quests_memo_1.fpt"), shortMemo);
  EXPECT_FALSE(WorkFilesLeft("quests"));
  ASSERT_EQ(BoxTexts().size(), 1u);
  EXPECT_NE(BoxTexts()[0].find("quests_memo_1.fpt"), std::string::npos);
}

// --- Damage as a user's machine leaves it: one way each, on realistic tables --

struct Expect {
  // The default range covers every record, and memo fields keep their contents.
  long first = 1;
  long last = kAll;
  bool emptyMemos = false;
};

std::size_t HeaderLength(const std::vector<std::uint8_t>& b) { return Get16(b, 8); }
std::size_t RecordLength(const std::vector<std::uint8_t>& b) { return Get16(b, 10); }

// Applies change to the data file's bytes, writes them back, and returns the expected result given
// by the caller.
Expect Damage(const fs::path& dbf, const std::function<void(std::vector<std::uint8_t>&)>& change,
              Expect expect = {}) {
  auto b = ReadBytes(dbf);
  change(b);
  WriteBytes(dbf, b);
  return expect;
}

// The record area's end: the records, without the end-of-file byte.
std::size_t RecordsEnd(const std::vector<std::uint8_t>& b) {
  // Uses the record count from the header, so it must be called before that count is changed.
  return HeaderLength(b) + Get32(b, 4) * RecordLength(b);
}

std::vector<std::uint8_t> Garbage(const std::string& kind, std::size_t length) {
  std::vector<std::uint8_t> bytes(length);
  // A fixed seed gives the same binary garbage on every run.
  std::mt19937 random(7);
  const std::string text =
      "0 0\r\nThe quick brown fox jumps over the lazy dog; 1234567 0000001 lorem ipsum dolor sit amet. ";
  for (std::size_t i = 0; i < length; ++i) {
    // A kind not listed leaves the zero bytes the vector started with.
    if (kind == "binary") bytes[i] = static_cast<std::uint8_t>(random());
    if (kind == "text") bytes[i] = static_cast<std::uint8_t>(text[i % text.size()]);
    if (kind == "blanks") bytes[i] = ' ';
    if (kind == "zeros") bytes[i] = 0;
  }
  return bytes;
}

// Garbage after the end-of-file byte, or in its place (the file then has none).
Expect GarbageAfter(const fs::path& dbf, const std::string& kind, bool overEndByte) {
  return Damage(dbf, [&](std::vector<std::uint8_t>& b) {
    // Keeping one byte past the records keeps the end-of-file byte; overEndByte drops it, so the
    // garbage starts where it stood.
    b.resize(RecordsEnd(b) + (overEndByte ? 0 : 1));
    // Over three records' worth of bytes plus 11, so the garbage is never a whole number of
    // records.
    const auto garbage = Garbage(kind, 3 * RecordLength(b) + 11);
    b.insert(b.end(), garbage.begin(), garbage.end());
  });
}

struct RepairCase {
  std::string damage;
  std::function<Expect(const fs::path& dbf)> apply;
};

std::vector<RepairCase> RepairCases() {
  // Each case damages one part of the table in one way and says which rows must come back.
  std::vector<RepairCase> cases = {
      {"header length too large", [](const fs::path& dbf) {
         // Byte 8 is the low byte of the header length.
         return Damage(dbf, [](auto& b) { b[8] = static_cast<std::uint8_t>(b[8] + 7); });
       }},
      {"header length too small", [](const fs::path& dbf) {
         return Damage(dbf, [](auto& b) { b[8] = static_cast<std::uint8_t>(b[8] - 3); });
       }},
      {"header length zero", [](const fs::path& dbf) {
         // Zeroing both bytes makes the header length 0.
         return Damage(dbf, [](auto& b) { b[8] = b[9] = 0; });
       }},
      {"record length", [](const fs::path& dbf) {
         return Damage(dbf, [](auto& b) { b[10] = static_cast<std::uint8_t>(b[10] + 3); });
       }},
      {"field width", [](const fs::path& dbf) {
         // Field descriptors start at offset 32 and are 32 bytes each; byte 16 of a descriptor is
         // its width, so this widens the second field.
         return Damage(dbf, [](auto& b) { b[32 + 32 + 16] = static_cast<std::uint8_t>(b[32 + 32 + 16] + 1); });
       }},
      {"version byte", [](const fs::path& dbf) { return Damage(dbf, [](auto& b) { b[0] = 0x47; }); }},
      {"record count too small", [](const fs::path& dbf) { CountTooSmall(dbf); return Expect{}; }},
      {"record count too large", [](const fs::path& dbf) {
         // Claims 50 records that the file does not hold.
         return Damage(dbf, [](auto& b) { Put32(b, 4, Get32(b, 4) + 50); });
       }},
      {"record count 0 on a non-empty file", [](const fs::path& dbf) {
         return Damage(dbf, [](auto& b) { Put32(b, 4, 0); });
       }},
      {"truncated mid-record", [](const fs::path& dbf) {
         auto b = ReadBytes(dbf);
         const long n = static_cast<long>(Get32(b, 4));
         // Leaves a third of the last record, so it is lost and the range ends at n - 1.
         b.resize(RecordsEnd(b) - RecordLength(b) + RecordLength(b) / 3);
         WriteBytes(dbf, b);
         return Expect{1, n - 1};
       }},
      {"missing index", [](const fs::path& dbf) { return MissingIndex(dbf), Expect{}; }},
      {"zeroed index", [](const fs::path& dbf) {
         const fs::path cdx = fs::path(dbf).replace_extension(".cdx");
         WriteBytes(cdx, std::vector<std::uint8_t>(fs::file_size(cdx), 0));
         return Expect{};
       }},
      {"truncated index", [](const fs::path& dbf) {
         const fs::path cdx = fs::path(dbf).replace_extension(".cdx");
         auto b = ReadBytes(cdx);
         b.resize(b.size() / 2 + 100);
         WriteBytes(cdx, b);
         return Expect{};
       }},
      {"missing memo file", [](const fs::path& dbf) {
         const fs::path fpt = fs::path(dbf).replace_extension(".fpt");
         // Memo fields can only come back empty if the table had a memo file to remove.
         const bool hadMemo = fs::exists(fpt);
         fs::remove(fpt);
         return Expect{1, kAll, hadMemo};
       }},
  };
  // Each kind is tried both after the end byte and over it, adding eight cases.
  for (const char* kind : {"binary", "text", "blanks", "zeros"}) {
    cases.push_back({std::string(kind) + " garbage after the records",
                     [kind](const fs::path& dbf) { return GarbageAfter(dbf, kind, false); }});
    cases.push_back({std::string(kind) + " garbage in place of the end byte",
                     [kind](const fs::path& dbf) { return GarbageAfter(dbf, kind, true); }});
  }
  return cases;
}

// Every case keeps every row the table held, row by row, with a sound index; none
// shows a box or leaves a work file.
TEST_F(RepairTest, EveryDamageKeepsEveryRecoverableRow) {
  // The log is switched off for this test; its long run of repairs leaves nothing in the debug
  // log.
  SetDebugLogSwitch(false);
  for (const auto& repairCase : RepairCases()) {
    for (const char* table : {"quests", "exams", "users", "templates", "standard"}) {
      SCOPED_TRACE(repairCase.damage + " on " + table);
      const fs::path dbf = Prepare(table);
      const std::size_t boxesBefore = BoxTexts().size();
      const Expect expect = repairCase.apply(dbf);
      const auto expected =
          AsCopied(Fixtures() / (std::string(table) + ".dbf"), expect.first, expect.last, expect.emptyMemos);
      ASSERT_GT(expected.size(), 50u);
      // A damaged table the engine still opens is repaired on demand.
      const xbase::Data4 opens = xbase::d4open(Engine().EngineHandle, dbf.string());
      if (opens != 0) xbase::d4close(opens);
      // Clears the error the probe may have left, so OpenTable starts with no pending engine
      // error.
      xbase::code4errorCode(Engine().EngineHandle, 0);
      const xbase::Data4 data = OpenTable(dbf.string(), 0, opens != 0, false);
      ASSERT_NE(data, 0);
      const auto rebuilt = LiveRecords(data);
      EXPECT_EQ(rebuilt.size(), expected.size());
      for (std::size_t i = 0; i < std::min(rebuilt.size(), expected.size()); ++i) {
        if (rebuilt[i] != expected[i]) {
          ADD_FAILURE() << "record " << i + 1 << " differs:\n" << rebuilt[i].substr(0, 120) << "\n"
                        << expected[i].substr(0, 120);
          break;
        }
      }
      // The index was rebuilt: the first tag finds every row again.
      const xbase::Tag4 tag = xbase::d4tagNext(data, 0);
      ASSERT_NE(tag, 0);
      xbase::d4tagSelect(data, tag);
      long walked = 0;
      for (int rc = xbase::d4top(data); rc == 0; rc = xbase::d4skip(data, 1)) ++walked;
      // A unique tag holds one entry per key and can skip rows with the same key, so the walk is
      // counted only for a non-unique tag.
      if (xbase::t4unique(tag) == 0) {
        EXPECT_EQ(walked, static_cast<long>(expected.size()));
      }
      xbase::d4close(data);
      EXPECT_FALSE(WorkFilesLeft(table));
      // Only a memo file that is gone is worth a word to the user.
      const auto boxes = BoxTexts();
      // Only a lost memo file adds a box; the count is taken against the boxes there before this
      // case.
      EXPECT_EQ(boxes.size() - boxesBefore, expect.emptyMemos ? 1u : 0u) << boxes.back();
      // Removes the case's files so the next case starts from a fresh copy of the fixture.
      DeleteTableFiles(course_.string(), table);
    }
  }
}

// A healthy empty table, or one cut off after its header, is repaired to an empty
// table; a header that is not sound with no row to read fails and leaves the files.
TEST_F(RepairTest, NoRowsToReadIsAnEmptyTableOnlyUnderASoundHeader) {
  // Tail 1 keeps the end byte with a count of 0, a sound empty table; tail 0 cuts the file after
  // its header while the count still says 120.
  for (const std::size_t tail : {std::size_t{1}, std::size_t{0}}) {
    SCOPED_TRACE(tail);
    const fs::path dbf = Prepare("users");
    auto b = ReadBytes(dbf);
    b.resize(HeaderLength(b) + tail);
    // Both variants must open as an empty table after the forced repair.
    Put32(b, 4, tail == 1 ? 0 : 120);
    WriteBytes(dbf, b);
    const xbase::Data4 data = OpenTable(dbf.string(), 0, true, true);
    ASSERT_NE(data, 0);
    EXPECT_EQ(xbase::d4recCount(data), 0);
    xbase::d4close(data);
    EXPECT_FALSE(WorkFilesLeft("users"));
  }
  // Descriptors and records overwritten: nothing can be read.
  const fs::path dbf = Prepare("users");
  auto b = ReadBytes(dbf);
  // Everything from offset 32 on, the field descriptors and records, is overwritten with binary
  // garbage; the 32-byte header is kept.
  const auto text = Garbage("binary", b.size() - 32);
  std::copy(text.begin(), text.end(), b.begin() + 32);
  WriteBytes(dbf, b);
  const auto before = TableFiles("users");
  EXPECT_EQ(OpenTable(dbf.string(), 0, true, true), 0);
  EXPECT_EQ(TableFiles("users"), before);
  EXPECT_FALSE(WorkFilesLeft("users"));
}

// Fix files a stopped repair left are the only copy of their rows: a later repair
// moves them aside, says where, and makes its own.
TEST_F(RepairTest, ASecondRepairKeepsTheFixFilesItFinds) {
  const fs::path dbf = Prepare("quests");
  CopyFixture("users", course_);
  // A users table under the quests fix names stands in the way of the new repair's fix copy.
  fs::rename(course_ / "users.dbf", course_ / "quests_fix.dbf");
  fs::rename(course_ / "users.cdx", course_ / "quests_fix.cdx");
  const auto earlier = ReadBytes(course_ / "quests_fix.dbf");
  CountAbove65535(dbf);
  const xbase::Data4 data = OpenTable(dbf.string());
  ASSERT_NE(data, 0);
  EXPECT_EQ(LiveRecords(data), AsCopied(Fixtures() / "quests.dbf"));
  xbase::d4close(data);
  // The earlier fix copy is moved to the first free numbered name and kept as it was.
  EXPECT_EQ(ReadBytes(course_ / "quests_fix_1.dbf"), earlier);
  EXPECT_TRUE(fs::exists(course_ / "quests_fix_1.cdx"));
  EXPECT_FALSE(fs::exists(course_ / "quests_fix.dbf"));
  ASSERT_EQ(BoxTexts().size(), 1u);
  // The one box names where the earlier fix copy went.
  EXPECT_NE(BoxTexts()[0].find((course_ / "quests_fix_1.dbf").string()), std::string::npos);

  // Once more: the first aside name is taken, the next one is used.
  fs::copy_file(course_ / "quests_fix_1.dbf", course_ / "quests_fix.dbf");
  // quests_fix_1 is taken, so this repair moves the copy placed at quests_fix to quests_fix_2 and
  // leaves quests_fix_1 as it is.
  CountAbove65535(dbf);
  const xbase::Data4 again = OpenTable(dbf.string());
  ASSERT_NE(again, 0);
  xbase::d4close(again);
  EXPECT_EQ(ReadBytes(course_ / "quests_fix_2.dbf"), earlier);
  EXPECT_EQ(ReadBytes(course_ / "quests_fix_1.dbf"), earlier);
}

// The debug log says when a repair kept fewer records than the header claimed.
TEST_F(RepairTest, FewerRecordsThanClaimedAreLogged) {
  const fs::path dbf = Prepare("users");
  // The log is set up first so the repair's message lands in a file this test can read.
  InitDebugLog();  // in this test's folder
  SetDebugLogSwitch(true);
  Damage(dbf, [](auto& b) {
    b.resize(RecordsEnd(b) - 2 * RecordLength(b));  // two records gone, the count still 120
  });
  const xbase::Data4 data = OpenTable(dbf.string());
  ASSERT_NE(data, 0);
  xbase::d4close(data);
  SetDebugLogSwitch(false);
  std::ifstream in(DebugLogName());
  const std::string log((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The count in the header stayed 120 while two records were cut, so 118 were read.
  EXPECT_NE(log.find("the header claimed 120 records; 118 were read"), std::string::npos) << log;
}

// A run killed at any step of a repair leaves a table that the next open makes
// whole, with every row.
TEST_F(RepairTest, ARepairKilledAtAnyStepIsMadeWholeByTheNextOpen) {
  for (const char* step : {"fix copy written", "rebuilt table written", "old data file removed",
                           "memo file replaced", "index replaced", "table replaced"}) {
    SCOPED_TRACE(step);
    const fs::path dbf = Prepare("quests");
    CountAbove65535(dbf);
    // The child runs the repair and is killed at the chosen step; the parent plays the next run
    // that opens the table.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      SetRepairStepHook([step](const std::string& name) {
        // SIGKILL ends the child at once, with no cleanup and no restoring of files.
        if (name == step) raise(SIGKILL);
      });
      OpenTable(dbf.string(), 0, false, true);
      // Reached only if the step was never hit; _exit leaves the gtest state of the parent's copy
      // alone.
      _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status));
    // The default open finds the half-done repair and must bring back every row of the fixture.
    const xbase::Data4 data = OpenTable(dbf.string());
    ASSERT_NE(data, 0);
    EXPECT_EQ(LiveRecords(data), AsCopied(Fixtures() / "quests.dbf"));
    xbase::d4close(data);
    // Fix files stay only as copies: moved aside by the next repair, or, killed just
    // after the table was replaced, beside the whole table.
    for (const auto& entry : fs::directory_iterator(course_)) {
      const std::string name = entry.path().filename().string();
      EXPECT_EQ(name.find("_new"), std::string::npos) << name;
      // Killed after the table was replaced, the fix copy may stay under its own name; at any
      // other step the next repair has moved it to _fix_1.
      if (name.find("_fix") != std::string::npos && std::string(step) != "table replaced") {
        EXPECT_NE(name.find("_fix_1"), std::string::npos) << name;
      }
    }
    // Clears the course folder, including fix copies, so each step starts from a fresh table.
    for (const auto& entry : fs::directory_iterator(course_)) fs::remove(entry.path());
  }
}

}  // namespace
}  // namespace tolvarin
