/*
 * Helpers that read back what a run left in course and backup folders, and that stop a run
 * part-way. Tables finds a folder's .dbf files, which Rows, FolderRows and CheckFolder open to
 * collect live rows while asserting that every tag checks clean. FileBytes, TreeBytes and
 * TreeState take snapshots that tests compare before and after a run. IndexDamages damages an
 * index file in named ways, ForgetBackupRecord keeps only the [Tolvarin] section of a backup's
 * TOLVARIN.INI and removes its CourseTables folder, and RunAndKillAt kills the program once its
 * run log shows a marker.
 */
#include "course_tables.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <fstream>

#include "data/codebase.h"
#include "engine/package/backup_contents.h"
#include "data/open_table.h"
#include "data/table_registry.h"
#include "host_run.h"
#include "platform/xbase/tag_check.h"
#include "platform/xbase/xbase.h"
#include "spawned_run.h"

namespace fs = std::filesystem;

namespace app_testing {
namespace {

std::string Lower(std::string text) {
  // The cast to unsigned char keeps std::tolower defined for bytes above 127.
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

long LiveRows(xbase::Data4 data) {
  long rows = 0;
  // d4top and d4skip return 0 while positioned on a record, so the loop ends at the first nonzero
  // code; records flagged deleted are walked but not counted.
  for (int rc = xbase::d4top(data); rc == 0; rc = xbase::d4skip(data, 1))
    if (!xbase::d4deleted(data)) ++rows;
  return rows;
}

// Whether the run log holds the marker at a line's start after the first bytes
// (earlier runs' lines).
bool LogHas(const fs::path& runLog, std::uintmax_t from, const std::string& marker) {
  std::ifstream in(runLog, std::ios::binary);
  // Bytes before `from` are skipped, so a marker written by an earlier run into the same log is
  // not matched.
  in.seekg(static_cast<std::streamoff>(from));
  std::string line;
  while (std::getline(in, line))
    if (line.rfind(marker, 0) == 0) return true;
  return false;
}

}  // namespace

std::map<std::string, fs::path> Tables(const fs::path& folder) {
  std::map<std::string, fs::path> tables;
  for (const auto& entry : fs::directory_iterator(folder)) {
    const std::string name = Lower(entry.path().stem().string());
    // Both the stem and the extension are lower-cased, so "Status.DBF" is left out and
    // "Quests.DBF" becomes key "quests"; two files differing only in case share one key, and the
    // one listed last wins.
    if (Lower(entry.path().extension().string()) == ".dbf" && name != "status") tables[name] = entry.path();
  }
  return tables;
}

std::multiset<std::string> Rows(const fs::path& dbf) {
  std::multiset<std::string> rows;
  xbase::Data4 data = xbase::d4open(tolvarin::Engine().EngineHandle, dbf.string());
  EXPECT_NE(data, 0) << dbf;
  // A failed open has already recorded a test failure, and it yields an empty set rather than
  // stopping the caller.
  if (data == 0) return rows;
  for (int rc = xbase::d4top(data); rc == 0; rc = xbase::d4skip(data, 1)) {
    if (xbase::d4deleted(data)) continue;
    std::string row;
    // Each field's text is followed by "|", so a row with fields "7" and "Ann" becomes "7|Ann|";
    // the multiset keeps identical rows as separate entries.
    for (int j = 1; j <= xbase::d4numFields(data); ++j) row += xbase::f4memoStr(xbase::d4fieldJ(data, j)) + "|";
    rows.insert(row);
  }
  for (const auto& tag : xbase::detail::CheckTags(data)) EXPECT_TRUE(tag.Problems().empty()) << dbf << " " << tag.Line();
  xbase::d4close(data);
  return rows;
}

std::map<std::string, std::multiset<std::string>> FolderRows(const fs::path& folder) {
  std::map<std::string, std::multiset<std::string>> rows;
  for (const auto& [name, path] : Tables(folder)) rows[name] = Rows(path);
  return rows;
}

std::map<std::string, std::string> FileBytes(const fs::path& folder, const std::vector<std::string>& extensions) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::directory_iterator(folder)) {
    if (!entry.is_regular_file()) continue;
    const std::string ext = entry.path().extension().string();
    // An empty list accepts every file; otherwise the extension must match an entry exactly, case
    // included.
    if (!extensions.empty() && std::find(extensions.begin(), extensions.end(), ext) == extensions.end()) continue;
    files[entry.path().filename().string()] = testing_support::ReadFile(entry.path());
  }
  return files;
}

std::map<std::string, long> CheckFolder(const fs::path& folder) {
  std::map<std::string, long> rows;
  for (const auto& [name, path] : Tables(folder)) {
    xbase::Data4 data = tolvarin::OpenTable(path.string(), 0, false, true);
    EXPECT_NE(data, 0) << path;
    if (data == 0) continue;
    for (const auto& tag : xbase::detail::CheckTags(data))
      EXPECT_TRUE(tag.Problems().empty()) << path << " " << tag.Line();
    // Keys carry ".dbf", unlike the bare lower-case names Tables returns.
    rows[name + ".dbf"] = LiveRows(data);
    tolvarin::CloseTable(data);
  }
  return rows;
}

void ForgetBackupRecord(const fs::path& folder) {
  const fs::path ini = folder / "TOLVARIN.INI";
  std::string kept;
  bool keeping = true;
  for (const std::string& line : Lines(testing_support::ReadFile(ini))) {
    // A section header switches keeping on only for "[Tolvarin]". Lines before the first header
    // are kept because keeping starts true, and blank lines are dropped.
    if (!line.empty() && line.front() == '[') keeping = line == "[Tolvarin]";
    // Kept lines are rejoined with CRLF.
    if (keeping && !line.empty()) kept += line + "\r\n";
  }
  testing_support::WriteFile(ini, kept);
  fs::remove_all(folder / "CourseTables");
}

bool RunAndKillAt(const std::vector<std::string>& args, const fs::path& runLog, const std::string& marker,
                  std::chrono::microseconds pause, const std::vector<std::string>& environment) {
  std::error_code error;
  // The log's size before the run is taken, so only lines this run appends are searched.
  const std::uintmax_t earlier = fs::exists(runLog) ? fs::file_size(runLog, error) : 0;
  std::chrono::steady_clock::time_point seen{};
  const Ending ending = RunUntil(HostRun::Program(), args, [&] {
    // A default time point means the marker has not been seen yet. Once it is seen, the predicate
    // turns true after the pause, so a zero pause kills at the first poll after the marker
    // appears.
    if (seen == std::chrono::steady_clock::time_point{}) {
      if (!LogHas(runLog, earlier, marker)) return false;
      seen = std::chrono::steady_clock::now();
    }
    return std::chrono::steady_clock::now() >= seen + pause;
  }, environment);
  return ending.killed;
}

std::map<std::string, std::string> TreeBytes(const std::vector<fs::path>& folders) {
  std::map<std::string, std::string> files;
  for (const fs::path& folder : folders) {
    if (!fs::exists(folder)) continue;
    if (fs::is_regular_file(folder)) {
      files[folder.string()] = testing_support::ReadFile(folder);
      continue;
    }
    for (auto it = fs::recursive_directory_iterator(folder); it != fs::recursive_directory_iterator(); ++it) {
      const std::string name = it->path().string();
      // Paths containing "/logs/" and every file named tolvarin.log are skipped at any depth.
      if (it->path().filename() == "tolvarin.log" || name.find("/logs/") != std::string::npos) continue;
      if (it->is_symlink())
        files[name] = "link to " + fs::read_symlink(it->path()).string();
      else if (it->is_regular_file())
        files[name] = testing_support::ReadFile(it->path());
    }
  }
  return files;
}

const std::vector<IndexDamage>& IndexDamages() {
  static const std::vector<IndexDamage> damages = {
      {"cut short to 100 bytes", [](const fs::path& cdx) { fs::resize_file(cdx, 100); }},
      {"cut in half", [](const fs::path& cdx) { fs::resize_file(cdx, fs::file_size(cdx) / 2); }},
      {"its root pointing outside the file",
       [](const fs::path& cdx) {
         std::string bytes = testing_support::ReadFile(cdx);
         // The offset is a multiple of 512 lying past the file's end: for a 5000-byte file,
         // 5000/512 = 9, plus 8 gives 17, and 17*512 = 8704.
         const std::uint32_t outside = static_cast<std::uint32_t>((bytes.size() / 512 + 8) * 512);
         // The first four bytes are written low byte first.
         for (int i = 0; i < 4; ++i) bytes[static_cast<std::size_t>(i)] = static_cast<char>(outside >> (8 * i));
         testing_support::WriteFile(cdx, bytes);
       }},
      {"its pages zeroed",
       [](const fs::path& cdx) {
         std::string bytes = testing_support::ReadFile(cdx);
         std::fill(bytes.begin() + 512, bytes.end(), '\0');
         testing_support::WriteFile(cdx, bytes);
       }},
      {"missing", [](const fs::path& cdx) { fs::remove(cdx); }},
  };
  return damages;
}

std::map<std::string, std::string> TreeState(const std::vector<fs::path>& folders) {
  const auto describe = [](const fs::path& path) -> std::string {
    // symlink_status describes a link itself rather than its target.
    const fs::file_status status = fs::symlink_status(path);
    if (fs::is_symlink(status)) return "link to " + fs::read_symlink(path).string();
    // The raw tick count of the write time is recorded, so a file rewritten with the same bytes
    // still reads as changed.
    const std::string modified = "modified " + std::to_string(fs::last_write_time(path).time_since_epoch().count());
    if (fs::is_directory(status)) return "folder " + modified;
    const std::string bytes = testing_support::ReadFile(path);
    return std::to_string(bytes.size()) + " bytes, checksum " + std::to_string(tolvarin::Crc32(bytes)) + ", " + modified;
  };
  std::map<std::string, std::string> state;
  for (const fs::path& folder : folders) {
    // A dangling link still counts as present because symlink_status does not follow it.
    if (!fs::exists(fs::symlink_status(folder))) continue;
    state[folder.string()] = describe(folder);
    // Only real folders are walked; a link to a folder is recorded as its target.
    if (!fs::is_directory(fs::symlink_status(folder))) continue;
    for (auto it = fs::recursive_directory_iterator(folder); it != fs::recursive_directory_iterator(); ++it)
      state[it->path().string()] = describe(it->path());
  }
  return state;
}

}  // namespace app_testing
