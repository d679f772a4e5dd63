// Fuzzes the reader of a backup's record (TOLVARIN.INI: the description, each file's
// size and checksum, each table's rows): whatever the file holds, a record that reads
// is rewritten by the writer and reads back the same, its description included.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "engine/package/backup_contents.h"
#include "fuzz_support.h"
#include "platform/profile/profile.h"

namespace {

std::string Shown(const tolvarin::BackupContents& c, const std::string& folder) {
  std::string text;
  for (const char* key : {"Created", "Type", "AreaID", "CourseID"})
    text += std::string(key) + ": " + profile::GetString(folder + "/TOLVARIN.INI", "Tolvarin", key, "<none>") + "\n";
  for (const auto& f : c.files) text += f.name + "=" + std::to_string(f.size) + " " + std::to_string(f.checksum) + "\n";
  for (const auto& [table, rows] : c.rows) text += table + "=" + std::to_string(rows) + "\n";
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string folder = fuzzing::FreshFolder("backup");
  fuzzing::WriteBytes(folder + "/TOLVARIN.INI", std::string_view(reinterpret_cast<const char*>(data), size));
  const auto first = tolvarin::ReadBackupContents(folder);
  if (!first) return 0;
  const std::string before = Shown(*first, folder);
  if (!tolvarin::WriteBackupContents(folder, *first)) fuzzing::Broken("the record could not be rewritten");
  const auto second = tolvarin::ReadBackupContents(folder);
  if (!second) fuzzing::Broken("the rewritten record does not read");
  if (const std::string after = Shown(*second, folder); after != before)
    fuzzing::Broken("the rewritten record reads otherwise:\n" + before + "---\n" + after);
  return 0;
}
