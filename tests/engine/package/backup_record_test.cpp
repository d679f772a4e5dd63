// The backup's record in TOLVARIN.INI comes from outside on a restore: a value it
// cannot read matches nothing, and a record rewritten reads as it did.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <string>

#include "engine/package/backup_contents.h"
#include "platform/profile/profile.h"
#include "support/test_support.h"

namespace {

using testing_support::TempDir;
using testing_support::WriteFile;

TEST(BackupRecord, AValueThatCannotBeReadMatchesNothing) {
  TempDir dir;
  WriteFile(dir.path() / "TOLVARIN.INI",
            "[Tolvarin]\r\nType=UserContent\r\n[Contents]\r\nquests.dbf=4096 0000abcd\r\nquests.fpt=12x 0000abcd\r\n"
            "exams.dbf=18446744073709551616 0000abcd\r\nexams.cdx=10 1ffffffff\r\n[Rows]\r\nQUESTS=12\r\n"
            "EXAMS=99999999999999999999\r\nUSERS=-3\r\nSESSIONS=4294967296\r\n");
  const auto record = tolvarin::ReadBackupContents(dir.str());
  ASSERT_TRUE(record);
  ASSERT_EQ(record->files.size(), 4u);
  EXPECT_EQ(record->files[0].size, 4096u);
  EXPECT_EQ(record->files[0].checksum, 0xabcdu);
  for (std::size_t i = 1; i < 4; ++i)
    EXPECT_EQ(record->files[i].size, std::numeric_limits<std::uintmax_t>::max()) << record->files[i].name;
  constexpr long kNone = std::numeric_limits<long>::max();
  EXPECT_EQ(record->rows.at("QUESTS"), 12);
  EXPECT_EQ(record->rows.at("EXAMS"), kNone);
  EXPECT_EQ(record->rows.at("USERS"), kNone);
  EXPECT_EQ(record->rows.at("SESSIONS"), 4294967296L);
}

// A line that begins with "[" but holds no "]" begins no section for the reader of
// initialisation files; taken for one, it let a rewrite move the lines after it into
// the description, where "Type" then read otherwise.
TEST(BackupRecord, ARewrittenRecordReadsAsItDid) {
  TempDir dir;
  const std::string file = (dir.path() / "TOLVARIN.INI").string();
  WriteFile(file, "[Tolvarin]\r\nCreated=2024-05-01 10:00:00\r\n\r\n[Contents]\r\nquests.dbf=4 0000abcd\r\n"
                  "[Ro=1 2\r\nType=Sneaked\r\n\r\n[ rows ]\r\nQUESTS=3\r\n");
  const auto first = tolvarin::ReadBackupContents(dir.str());
  ASSERT_TRUE(first);
  EXPECT_EQ(first->rows, (std::map<std::string, long>{{"QUESTS", 3}}));
  EXPECT_EQ(profile::GetString(file, "Tolvarin", "Type", "<none>"), "<none>");
  ASSERT_TRUE(tolvarin::WriteBackupContents(dir.str(), *first));
  const auto second = tolvarin::ReadBackupContents(dir.str());
  ASSERT_TRUE(second);
  EXPECT_EQ(profile::GetString(file, "Tolvarin", "Type", "<none>"), "<none>");
  EXPECT_EQ(profile::GetString(file, "Tolvarin", "Created", "<none>"), "2024-05-01 10:00:00");
  ASSERT_EQ(second->files.size(), first->files.size());
  for (std::size_t i = 0; i < first->files.size(); ++i) {
    EXPECT_EQ(second->files[i].name, first->files[i].name);
    EXPECT_EQ(second->files[i].size, first->files[i].size);
    EXPECT_EQ(second->files[i].checksum, first->files[i].checksum);
  }
  EXPECT_EQ(second->rows, first->rows);
}

// The checksum is the one every record written so far holds (CRC-32): the same as a
// byte at a time over lengths on either side of each eight-byte step.
TEST(BackupRecord, TheChecksumIsTheCrc32OfTheBytes) {
  const auto bitwise = [](const std::string& bytes) {
    std::uint32_t crc = 0xFFFFFFFFu;
    for (const char c : bytes) {
      crc ^= static_cast<unsigned char>(c);
      for (int k = 0; k < 8; ++k) crc = (crc & 1) ? 0xEDB88320u ^ (crc >> 1) : crc >> 1;
    }
    return crc ^ 0xFFFFFFFFu;
  };
  EXPECT_EQ(tolvarin::Crc32("123456789"), 0xCBF43926u);
  EXPECT_EQ(tolvarin::Crc32(""), 0u);
  std::string bytes;
  for (int n = 0; n < 40; ++n) {
    EXPECT_EQ(tolvarin::Crc32(bytes), bitwise(bytes)) << n << " bytes";
    bytes.push_back(static_cast<char>(n * 37 + 200));
  }
  TempDir dir;
  const std::string big(200000, '\xA7');
  WriteFile(dir.path() / "0000001.gif", big);
  EXPECT_EQ(tolvarin::FileChecksum((dir.path() / "0000001.gif").string()), std::optional<std::uint32_t>(bitwise(big)));
}

}  // namespace
