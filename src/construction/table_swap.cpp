#include "construction/table_swap.h"

#include <cctype>
#include <filesystem>
#include <system_error>

#include "core/files.h"
#include "core/paths.h"
#include "platform/disk/disk.h"

namespace tolvarin {
namespace {

constexpr const char* kExtensions[] = {".dbf", ".cdx", ".fpt"};

bool Move(const std::string& from, const std::string& to) { return static_cast<bool>(disk::Rename(from, to)); }

void DeleteSet(const std::string& folder, const std::string& name) {
  for (const char* extension : kExtensions) {
    const std::string file = TableFilePath(folder, name, extension);
    if (FileExists(file)) DeleteFile(file);
  }
}

// A file name with a suffix put before its extension, or taken from there, the rest of
// it spelled as it stands: "StanQues.dbf" and "StanQues_old.dbf".
std::string WithSuffix(const std::string& path, const std::string& suffix) {
  const std::size_t dot = path.rfind('.');
  return path.substr(0, dot) + suffix + path.substr(dot);
}
std::string WithoutSuffix(const std::string& path, const std::string& suffix) {
  const std::size_t dot = path.rfind('.');
  return path.substr(0, dot - suffix.size()) + path.substr(dot);
}

// Moves folder/<name>_old.* back over the live names, each under the spelling it had
// before it stepped aside (the data file last, so that a second interruption still
// finds it and starts again).
bool PutOldBack(const std::string& folder, const std::string& name) {
  const std::string old = name + kOldSuffix;
  bool moved = true;
  for (const char* extension : {".cdx", ".fpt", ".dbf"}) {
    const std::string from = TableFilePath(folder, old, extension);
    if (!FileExists(from)) continue;
    const std::string live = TableFilePath(folder, name, extension);
    if (FileExists(live)) DeleteFile(live);
    moved = Move(from, WithoutSuffix(from, kOldSuffix)) && moved;
  }
  return disk::SyncFolder(FindPath(folder)) && moved;
}

}  // namespace

bool SyncRunWrites(const std::string& folder) { return static_cast<bool>(disk::SyncFileSystem(FindPath(folder))); }

std::string TableFilePath(const std::string& folder, const std::string& name, const std::string& extension) {
  return FindPath(JoinPath(folder, name + extension));
}

bool TableFileExists(const std::string& folder, const std::string& name) {
  return FileExists(TableFilePath(folder, name, ".dbf"));
}

void DeleteRebuiltTable(const std::string& folder, const std::string& name) { DeleteSet(folder, name + kNewSuffix); }

bool SwapInRebuiltTable(const std::string& folder, const std::string& name) {
  const std::string fresh = name + kNewSuffix;
  const std::string old = name + kOldSuffix;
  if (FileExists(TableFilePath(folder, old, ".dbf"))) return false;  // an unfinished swap comes first
  DeleteSet(folder, old);
  // Live names as they stand on disk, so the table keeps the spelling it had; a file it
  // lacks is spelled as its data file is. Each steps aside under its own spelling, so
  // that a run killed in between puts it back under that spelling.
  std::string live[3];
  for (int i = 0; i < 3; ++i) live[i] = TableFilePath(folder, name, kExtensions[i]);
  if (FileExists(live[0]))
    for (int i : {1, 2})
      if (!FileExists(live[i])) live[i] = live[0].substr(0, live[0].rfind('.')) + kExtensions[i];
  // The rebuilt table, and what the run wrote that it rests on, before anything of the
  // live table steps aside.
  if (!SyncRunWrites(folder)) {
    DeleteSet(folder, fresh);
    return false;
  }

  for (int i = 0; i < 3; ++i) {
    if (!FileExists(live[i])) continue;
    if (!Move(live[i], WithSuffix(live[i], kOldSuffix))) {
      PutOldBack(folder, name);
      DeleteSet(folder, fresh);
      return false;
    }
  }
  // The data file last: until it is in, the table is missing rather than mixed.
  for (int i : {1, 2, 0}) {
    const std::string from = TableFilePath(folder, fresh, kExtensions[i]);
    if (!FileExists(from)) continue;
    if (!Move(from, live[i])) {
      PutOldBack(folder, name);
      DeleteSet(folder, fresh);
      return false;
    }
  }
  // The moves are on the disk before the old table goes.
  if (!disk::SyncFolder(FindPath(folder))) {
    PutOldBack(folder, name);
    return false;
  }
  DeleteSet(folder, old);  // the data file first: without it the rest is leftover
  // Old files a power cut brought back would be put back in place by the next open.
  return static_cast<bool>(disk::SyncFolder(FindPath(folder)));
}

bool PlaceBlankTable(const std::string& blankFolder, const std::string& folder, const std::string& name) {
  const std::string fresh = name + kNewSuffix;
  DeleteSet(folder, fresh);
  for (const char* extension : kExtensions) {
    const std::string source = TableFilePath(blankFolder, name, extension);
    if (!FileExists(source)) continue;
    const std::string target = TableFilePath(folder, fresh, extension);
    CopyFileReplace(source, target);
    if (!FileExists(target)) {
      DeleteSet(folder, fresh);
      return false;
    }
  }
  if (!FileExists(TableFilePath(folder, fresh, ".dbf"))) return false;
  return SwapInRebuiltTable(folder, name);
}

bool HasSwapWorkFiles(const std::string& folder) {
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(FindPath(folder), error)) {
    std::string stem = entry.path().stem().string();
    for (char& c : stem) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (stem.size() > 4 && (stem.ends_with(kNewSuffix) || stem.ends_with(kOldSuffix))) return true;
  }
  return false;
}

void RenameFormerTable(const std::string& folder, const std::string& name, const std::string& formerName) {
  // The memo and index get the new name as a second link, on the disk before the data
  // file moves, and leave the former name only once that move is on the disk too: at
  // every moment, and after a power cut, one of the two names holds the whole table.
  const std::string real = FindPath(folder);
  if (!SyncRunWrites(real)) return;
  for (const char* extension : {".fpt", ".cdx"}) {
    const std::string from = TableFilePath(folder, formerName, extension);
    if (!FileExists(from)) continue;
    const std::string to = TableFilePath(folder, name, extension);
    if (FileExists(to)) DeleteFile(to);
    if (!disk::Link(from, to) && !MoveFileOverwrite(from, to)) return;  // no links there: moved as before
  }
  if (!disk::SyncFolder(real)) return;
  const std::string data = TableFilePath(folder, formerName, ".dbf");
  if (FileExists(data) && !MoveFileOverwrite(data, TableFilePath(folder, name, ".dbf"))) return;
  for (const char* extension : {".cdx", ".fpt"}) {
    const std::string from = TableFilePath(folder, formerName, extension);
    if (FileExists(from) && FileExists(TableFilePath(folder, name, extension))) DeleteFile(from);
  }
  (void)disk::SyncFolder(real);
}

void RecoverTableSwap(const std::string& folder, const std::string& name) {
  if (!HasSwapWorkFiles(folder)) return;
  const std::string old = name + kOldSuffix;
  // Old files stay until every one of them is back in place.
  if (FileExists(TableFilePath(folder, old, ".dbf")) && !PutOldBack(folder, name)) return;
  DeleteSet(folder, old);
  DeleteSet(folder, name + kNewSuffix);
}

}  // namespace tolvarin
