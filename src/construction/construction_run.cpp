/*
 * Holds the run-wide construction state and the helpers the table rebuild steps share: temp stage
 * paths, opening a table for upgrade, forced debug logging, and the reporting of tables that could
 * not be updated. TableFailureCause looks for a likely cause in turn (a protected file, a
 * protected folder, a full disk, a full temp disk), and NotUpToDateMessage turns the collected
 * failures into one user-facing text.
 */
#include "construction/construction_run.h"

#include "core/files.h"
#include "core/paths.h"
#include "core/run_log.h"
#include "data/codebase.h"
#include "data/open_table.h"

#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "construction/table_swap.h"

namespace tolvarin {

// A function-local static: built on first use and shared by every caller for the life of the
// process.
ConstructionState& Construction() {
  static ConstructionState state;
  return state;
}

void ResetRowLists() {
  ConstructionState& state = Construction();
  state.ValueRemaps.clear();
  state.KeptRows.clear();
  state.KeptKeys.clear();
  state.DeletedRows = 0;
}

// The path ends in a slash; TableFailureCause drops that last character when it names the folder.
std::string RebuildTempFolder() {
  const std::string temp = GetTempFolder();
  if (temp.empty()) return "";
  // A folder of its own inside cortemp: a restore keeps the package's content in
  // cortemp itself while it upgrades the tables.
  return JoinPath(temp, "cortemp/rebuild/");
}

std::string ClassificationStage() {
  const std::string temp = GetTempFolder();
  return temp.empty() ? "" : JoinPath(temp, "cortemp/classification/");
}

// Returns 0 when the path is not a regular file. The engine is started lazily on first use.
xbase::Data4 OpenForUpgrade(const std::string& path) {
  const std::string real = FindPath(path);
  struct stat st;
  if (::stat(real.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return 0;
  if (Engine().EngineHandle == 0) InitCodeBase();
  const xbase::Code4 code = Engine().EngineHandle;
  // Clears the error code first, so the code read after d4open belongs to this open.
  xbase::code4errorCode(code, 0);
  const xbase::Data4 data = xbase::d4open(code, real);
  if (data != 0) return data;
  // An access error is final; any other failure retries through OpenTable.
  if (xbase::code4errorCode(code, 0) == xbase::kErrorAccess) return 0;
  return OpenTable(real, 0, false, true);
}

// Forces the debug log on for this one line, then restores the switch as it was.
void LogConstructionNote(const std::string& text) {
  const bool previous = DebugLogSwitch();
  SetDebugLogSwitch(true);
  WriteDebugLog(text);
  SetDebugLogSwitch(previous);
}

void LogConstructionError(const std::string& text) { LogConstructionNote("TOLVARIN ERROR: " + text); }

namespace {

constexpr const char* kTableExtensions[] = {".dbf", ".cdx", ".fpt"};

bool Refused(int error) { return error == EPERM || error == EACCES || error == EROFS; }

// The nearest folder at or above the path that exists.
std::string ExistingFolder(std::string path) {
  struct stat st;
  while (!path.empty() && (::stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))) {
    // Starts searching before the last character, so a trailing slash is skipped. Example: "/a/b/"
    // finds the slash at index 2 and becomes "/a"; "/a" finds index 0 and becomes "/".
    const std::size_t slash = path.find_last_of('/', path.size() > 1 ? path.size() - 2 : 0);
    if (slash == std::string::npos) return "";
    path = slash == 0 ? "/" : path.substr(0, slash);
  }
  return path;
}

bool RoomFor(const std::string& folder, std::uintmax_t bytes) {
  const std::string existing = ExistingFolder(folder);
  struct statvfs disk;
  // When free space cannot be measured, the check passes rather than blaming the disk.
  if (existing.empty() || ::statvfs(existing.c_str(), &disk) != 0) return true;
  return static_cast<std::uintmax_t>(disk.f_bavail) * disk.f_frsize >= bytes;
}

}  // namespace

// Returns step when no cause is found. A missing table file adds 0 bytes and is not checked for
// write access.
std::string TableFailureCause(const std::string& folder, const std::string& name, const std::string& step) {
  std::uintmax_t bytes = 0;
  for (const char* extension : kTableExtensions) {
    const std::string path = TableFilePath(folder, name, extension);
    struct stat st;
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    bytes += static_cast<std::uintmax_t>(st.st_size);
    if (::access(path.c_str(), W_OK) != 0 && Refused(errno))
      return "the file " + path + " cannot be changed or replaced (it is read-only or protected)";
  }
  std::string real = FindPath(folder);
  while (real.size() > 1 && real.back() == '/') real.pop_back();
  if (::access(real.c_str(), W_OK) != 0 && Refused(errno))
    return "nothing can be written into the folder " + real + " (it is read-only or protected)";
  // A rebuild holds the old table, a copy of it and the rebuilt table at once.
  const std::uintmax_t needed = 2 * bytes + (64u << 10);
  // Example: table files totalling 10 MiB need 20 MiB plus 64 KiB free.
  if (!RoomFor(real, needed)) return "the disk that holds " + real + " is full";
  const std::string temp = RebuildTempFolder();
  if (!temp.empty() && !RoomFor(temp, needed))
    return "the disk of the temporary folder " + temp.substr(0, temp.size() - 1) + " is full";
  return step;
}

std::string NotUpToDateMessage(const std::vector<TableNotUpToDate>& tables) {
  if (tables.empty()) return "";
  constexpr std::size_t kNamed = 10;
  std::string text = "These tables could not be brought up to date:\n";
  for (std::size_t i = 0; i < tables.size() && i < kNamed; ++i)
    text += "\n" + tables[i].Table + ": " + tables[i].Cause + ".";
  // Only the first ten tables are named; for 13 tables the text ends with "... and 3 more".
  if (tables.size() > kNamed) text += "\n... and " + std::to_string(tables.size() - kNamed) + " more (the debug log names them).";
  text +=
      "\n\nNothing was lost: each of them stays as it was, and so does every folder its rows come from.  Please run "
      "the upgrade again once that is mended.";
  return text;
}

}  // namespace tolvarin
