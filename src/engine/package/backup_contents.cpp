/*
 * Builds, writes, reads and checks the record that a backup folder's description file carries.
 * MeasureBackupFolder gathers each regular file's relative name, size and CRC-32, plus the
 * undeleted rows of each table from LiveRows. WriteBackupContents keeps the description's own
 * lines, drops any earlier record sections and appends fresh ones. ReadBackupContents parses those
 * sections back, and ContentsProblems and MissingRows compare a folder with what was read, one
 * readable text per difference.
 */
#include "engine/package/backup_contents.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <system_error>

#include "core/files.h"
#include "core/paths.h"
#include "core/strings.h"
#include "data/codebase.h"
#include "engine/package/backup_folder.h"
#include "platform/disk/disk.h"
#include "platform/xbase/xbase.h"

namespace tolvarin {
namespace fs = std::filesystem;
namespace {

// Section headers of the record; SectionLine matches them ignoring case and surrounding blanks.
constexpr const char* kFilesSection = "[Contents]";
constexpr const char* kRowsSection = "[Rows]";

// The CRC-32 tables for eight bytes at a time: table k gives the remainder of a byte
// followed by k zero bytes.
const std::array<std::array<std::uint32_t, 256>, 8>& CrcTables() {
  // Built once on first use; a function-local static is initialised exactly once, even when
  // threads race.
  static const auto tables = [] {
    std::array<std::array<std::uint32_t, 256>, 8> t{};
    for (std::uint32_t n = 0; n < 256; ++n) {
      std::uint32_t c = n;
      // Table 0 is the one-byte table: each byte is shifted right through eight bit steps, with
      // the constant folded in whenever a 1 bit drops out.
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[0][n] = c;
    }
    for (std::size_t k = 1; k < 8; ++k)
      for (std::uint32_t n = 0; n < 256; ++n) t[k][n] = (t[k - 1][n] >> 8) ^ t[0][t[k - 1][n] & 0xFF];
    return t;
  }();
  return tables;
}

std::uint32_t Update(std::uint32_t crc, const char* data, std::size_t size) {
  const auto& t = CrcTables();
  const auto* p = reinterpret_cast<const unsigned char*>(data);
  for (; size >= 8; size -= 8, p += 8) {
    // The running remainder is folded into the first four bytes, read least significant first;
    // bytes 4 to 7 index their tables alone. Byte 0 lies furthest from the end, hence table 7.
    const std::uint32_t low = crc ^ (p[0] | p[1] << 8 | p[2] << 16 | static_cast<std::uint32_t>(p[3]) << 24);
    crc = t[7][low & 0xFF] ^ t[6][(low >> 8) & 0xFF] ^ t[5][(low >> 16) & 0xFF] ^ t[4][low >> 24] ^ t[3][p[4]] ^
          t[2][p[5]] ^ t[1][p[6]] ^ t[0][p[7]];
  }
  // Fewer than eight bytes remain, so they go one byte per step through table 0.
  for (; size > 0; --size, ++p) crc = t[0][(crc ^ *p) & 0xFF] ^ (crc >> 8);
  return crc;
}

// The size and checksum of a file's bytes, read a block at a time; nullopt when it
// cannot be read.
std::optional<FileSum> FileCrc(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  FileSum sum;
  std::uint32_t crc = 0xFFFFFFFFu;
  std::vector<char> buffer(1 << 16);
  // A short last read sets eof yet still delivers gcount bytes, which the second test keeps; the
  // eof break then ends the loop.
  while (in.read(buffer.data(), static_cast<std::streamsize>(buffer.size())) || in.gcount() > 0) {
    const auto got = static_cast<std::size_t>(in.gcount());
    crc = Update(crc, buffer.data(), got);
    sum.size += got;
    if (in.eof()) break;
  }
  // Only bad marks a real read error; eof and fail are the normal end of the file.
  if (in.bad()) return std::nullopt;
  sum.checksum = crc ^ 0xFFFFFFFFu;
  return sum;
}

bool IsDescription(const std::string& relative) {
  const std::string upper = ToUpper(relative);
  // The description and its .part copy hold the record itself, so they are never entries of it.
  return upper == ToUpper(std::string(kDescriptionFile)) || upper == ToUpper(std::string(kDescriptionFile) + ".part");
}

std::string Hex(std::uint32_t value) {
  char text[9];
  // Eight lower-case hex digits with leading zeros, e.g. 255 gives 000000ff; ReadBackupContents
  // reads them back in base 16.
  std::snprintf(text, sizeof text, "%08x", value);
  return text;
}

// "the table quests" for a table's files, the file's own name otherwise.
std::string Named(const std::string& relative) {
  const std::string ext = ToUpper(GetFileExtension(relative));
  // Only a DBF, CDX or FPT file at the top of the folder, other than the version file, is named as
  // a table; anything in a subfolder is named as a file.
  if (relative.find('/') == std::string::npos && (ext == "DBF" || ext == "CDX" || ext == "FPT") &&
      ToUpper(relative) != ToUpper(std::string(kVersionFile)))
    return "the table " + GetFileName(relative, false) + " (" + relative + ")";
  return "the file " + relative;
}

enum class Section { Other, Files, Rows };

// The section a line begins, taken as the initialisation-file reader takes it ("["
// first and a "]" after it, blanks and tabs around the name, any case), so that the
// description's keys read the same once the record is rewritten; nullopt for a line
// that begins none.
std::optional<Section> SectionLine(const std::string& line) {
  const std::size_t first = line.find_first_not_of(" \t");
  if (first == std::string::npos || line[first] != '[') return std::nullopt;
  const std::size_t close = line.find(']', first);
  if (close == std::string::npos) return std::nullopt;
  std::string name = line.substr(first + 1, close - first - 1);
  // The min stops an all-blank name from erasing from npos; the trailing erase then empties it,
  // because npos + 1 is 0.
  name.erase(0, std::min(name.size(), name.find_first_not_of(" \t")));
  name.erase(name.find_last_not_of(" \t") + 1);
  auto named = [&](const char* header) { return EqualsNoCase("[" + name + "]", header); };
  return named(kFilesSection) ? Section::Files : named(kRowsSection) ? Section::Rows : Section::Other;
}

// The description file's lines without the record's sections.
std::vector<std::string> DescriptionLines(const std::string& text) {
  std::vector<std::string> lines;
  bool skipping = false;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // A record header turns skipping on and any other header turns it off, so the record is
    // dropped wherever it sits and other sections are kept.
    if (const std::optional<Section> section = SectionLine(line)) skipping = *section != Section::Other;
    if (!skipping) lines.push_back(line);
  }
  while (!lines.empty() && Trim(lines.back()).empty()) lines.pop_back();
  return lines;
}

}  // namespace

std::uint32_t Crc32(const std::string& bytes) { return Update(0xFFFFFFFFu, bytes.data(), bytes.size()) ^ 0xFFFFFFFFu; }

std::optional<std::uint32_t> FileChecksum(const std::string& path) {
  const std::optional<FileSum> sum = FileCrc(path);
  return sum ? std::optional<std::uint32_t>(sum->checksum) : std::nullopt;
}

std::optional<FileSum> FileSizeAndChecksum(const std::string& path) { return FileCrc(path); }

std::map<std::string, long> LiveRows(const std::string& folder) {
  std::map<std::string, long> rows;
  for (const std::string& path : GetFilesInFolder(folder, kAttrNormal, "DBF")) {
    const std::string name = ToUpper(GetFileName(path, false));
    if (name == ToUpper(GetFileName(kVersionFile, false))) continue;
    if (fs::is_symlink(path)) continue;
    const xbase::Data4 data = xbase::d4open(Engine().EngineHandle, path);
    if (data == 0) continue;
    long live = 0;
    xbase::d4tagSelect(data, 0);
    for (int rc = xbase::d4top(data); rc == 0; rc = xbase::d4skip(data, 1))
      if (!xbase::d4deleted(data)) ++live;
    xbase::d4close(data);
    // A table that fails to open is absent here, so MissingRows counts it as 0 rows.
    rows[name] = live;
  }
  return rows;
}

BackupContents MeasureBackupFolder(const std::string& folder) {
  BackupContents contents;
  const fs::path root = FindPath(folder);
  std::error_code ec;
  std::vector<fs::path> files;
  for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec))
    if (it->is_regular_file() && !it->is_symlink()) files.push_back(it->path());
  for (const fs::path& path : files) {
    // generic_string gives "/" separators, e.g. CourseTables/quests.DBF, so the record reads the
    // same on every platform.
    const std::string relative = path.lexically_relative(root).generic_string();
    if (IsDescription(relative)) continue;
    const auto crc = FileChecksum(path.string());
    contents.files.push_back({relative, fs::file_size(path, ec), crc.value_or(0)});
  }
  std::sort(contents.files.begin(), contents.files.end(),
            [](const RecordedFile& a, const RecordedFile& b) { return a.name < b.name; });
  contents.rows = LiveRows(folder);
  return contents;
}

bool WriteBackupContents(const std::string& folder, const BackupContents& contents) {
  const std::string final = FindPath(JoinPath(folder, kDescriptionFile));
  std::string text;
  {
    std::ifstream in(final, std::ios::binary);
    // The description must already exist; its own lines are kept and only the record is replaced.
    if (!in) return false;
    std::ostringstream all;
    all << in.rdbuf();
    text = all.str();
  }
  std::string out;
  for (const std::string& line : DescriptionLines(text)) out += line + "\r\n";
  out += std::string("\r\n") + kFilesSection + "\r\n";
  for (const RecordedFile& file : contents.files)
    out += file.name + "=" + std::to_string(file.size) + " " + Hex(file.checksum) + "\r\n";
  out += std::string("\r\n") + kRowsSection + "\r\n";
  for (const auto& [table, rows] : contents.rows) out += table + "=" + std::to_string(rows) + "\r\n";

  // The record replaces the description whole and is on the disk before the run goes
  // on to empty the course it describes.
  disk::Status status;
  disk::AsideFile record = disk::AsideFile::Begin(final, &status, final + ".part");
  if (!status.ok() || !record.file().Append(out).ok()) return false;
  return record.Commit().ok();
}

std::optional<BackupContents> ReadBackupContents(const std::string& folder) {
  std::ifstream in(FindPath(JoinPath(folder, kDescriptionFile)), std::ios::binary);
  if (!in) return std::nullopt;
  BackupContents contents;
  bool recorded = false;
  Section section = Section::Other;
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const std::string trimmed = Trim(line);
    if (trimmed.empty()) continue;
    if (const std::optional<Section> begun = SectionLine(line)) {
      section = *begun;
      // Only a record header makes the file count as recorded; a description without one gives
      // nullopt.
      recorded = recorded || section != Section::Other;
      continue;
    }
    // The last '=' splits the line, so a file name holding '=' stays whole.
    const std::size_t eq = trimmed.rfind('=');
    if (section == Section::Other || eq == std::string::npos) continue;
    const std::string key = trimmed.substr(0, eq);
    const std::string value = trimmed.substr(eq + 1);
    if (section == Section::Files) {
      RecordedFile file{key, 0, 0};
      std::istringstream fields(value);
      std::string size, sum;
      fields >> size >> sum;
      // A size or checksum that cannot be read matches no file: the check then fails.
      const std::optional<std::uintmax_t> bytes = WholeNumberText<std::uintmax_t>(size);
      const std::optional<std::uint32_t> checksum = WholeNumberText<std::uint32_t>(sum, 16);
      // Example: "a.DBF=12 zz" has no readable checksum, so the size becomes the largest value and
      // no real file can match it.
      file.size = bytes && checksum ? *bytes : std::numeric_limits<std::uintmax_t>::max();
      file.checksum = checksum.value_or(0);
      contents.files.push_back(file);
    } else {
      // Likewise a count that cannot be read: no table holds that many rows.
      const std::optional<long> rows = WholeNumberText<long>(value);
      // A negative count is treated as unreadable too.
      contents.rows[ToUpper(key)] = rows && *rows >= 0 ? *rows : std::numeric_limits<long>::max();
    }
  }
  if (!recorded) return std::nullopt;
  return contents;
}

std::vector<std::string> ContentsProblems(const std::string& folder, const BackupContents& recorded) {
  std::vector<std::string> problems;
  const fs::path root = FindPath(folder);
  for (const RecordedFile& file : recorded.files) {
    // A recorded name that climbs out of the folder is no part of it.
    const fs::path relative = fs::path(file.name).lexically_normal();
    // lexically_normal folds inner steps, e.g. a/../../x becomes ../x, whose leading ".." is
    // caught here.
    if (relative.is_absolute() || relative.empty() || *relative.begin() == "..") {
      problems.push_back(Named(file.name) + " lies outside the backup folder");
      continue;
    }
    const fs::path path = FindPath((root / relative).string());
    std::error_code ec;
    const fs::file_status status = fs::symlink_status(path, ec);
    if (ec || !fs::exists(status)) {
      problems.push_back(Named(file.name) + " is missing");
    } else if (!fs::is_regular_file(status)) {
      problems.push_back(Named(file.name) + " is not a file of the backup folder");
    } else if (fs::file_size(path, ec) != file.size || FileChecksum(path.string()) != std::optional<std::uint32_t>(file.checksum)) {
      problems.push_back(Named(file.name) + " is damaged");
    }
  }
  return problems;
}

std::vector<std::string> MissingRows(const std::string& folder, const BackupContents& recorded) {
  std::vector<std::string> problems;
  const std::map<std::string, long> now = LiveRows(folder);
  for (const auto& [table, rows] : recorded.rows) {
    const auto found = now.find(table);
    const long live = found == now.end() ? 0 : found->second;
    // Only fewer rows than recorded is a problem, so added rows pass; e.g. 7 live of 10 recorded
    // gives "the table QUESTS holds 7 of its 10 rows".
    if (live < rows)
      problems.push_back("the table " + table + " holds " + std::to_string(live) + " of its " + std::to_string(rows) +
                         " rows");
  }
  return problems;
}

}  // namespace tolvarin
