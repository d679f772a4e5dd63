#include "core/folder_replacement.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <system_error>

#include "core/run_lock.h"
#include "platform/disk/disk.h"

namespace tolvarin {
namespace fs = std::filesystem;
namespace {

std::string WithoutTrailingSlash(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

bool IsFolder(const std::string& path) {
  std::error_code error;
  return fs::is_directory(fs::symlink_status(path, error));
}

// Gone, or only the empty folder that the start of a run makes for BackupPath.
bool IsGone(const std::string& folder) {
  std::error_code error;
  if (!fs::exists(fs::symlink_status(folder, error))) return true;
  return IsFolder(folder) && fs::is_empty(folder, error) && !error;
}

// The old folder goes once what the new one keeps of it was moved over and is on
// the disk there.
void DropReplaced(const std::string& old, const std::string& placed, const KeepFromReplaced& keep) {
  // A failure leaves it for the next run.
  if (keep && (!keep(old, placed) || !disk::SyncTree(placed) || !disk::SyncTree(old))) return;
  if (RemoveFolderWhole(old)) (void)disk::SyncFolder(disk::FolderOf(old));
}

}  // namespace

std::string NewFolderBeside(const std::string& folder) { return WithoutTrailingSlash(folder) + ".tolvarin-new"; }
std::string OldFolderBeside(const std::string& folder) { return WithoutTrailingSlash(folder) + ".tolvarin-old"; }

// Folders of the tree that are the run's own but closed to writing (a copy of read-only
// media) are opened to their owner, so that what is in them can go.
void OpenOwnFoldersToWriting(const std::string& folder) {
  struct stat st;
  if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) return;
  if ((st.st_mode & S_IRWXU) != S_IRWXU) (void)disk::SetMode(folder, (st.st_mode & 07777) | S_IRWXU);
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(folder, error))
    if (entry.is_directory(error) && !entry.is_symlink(error)) OpenOwnFoldersToWriting(entry.path().string());
}

bool RemoveFolderWhole(const std::string& folder) {
  bool removed = static_cast<bool>(disk::RemoveTree(folder));
  if (!removed && IsFolder(folder)) {
    OpenOwnFoldersToWriting(folder);
    removed = static_cast<bool>(disk::RemoveTree(folder));
  }
  std::error_code error;
  return removed && !fs::exists(fs::symlink_status(folder, error));
}

bool PutNewFolderInPlace(const std::string& target, const KeepFromReplaced& keep) {
  const std::string placed = WithoutTrailingSlash(target);
  const std::string fresh = NewFolderBeside(target);
  const std::string old = OldFolderBeside(target);
  const std::string parent = disk::FolderOf(placed);
  std::error_code error;
  const bool replacing = fs::exists(fs::symlink_status(placed, error));
  // Everything of the new folder is on the disk before the old one steps aside, and
  // both renames before the old one goes.
  if (!disk::SyncTree(fresh) || !disk::SyncFolder(parent)) return false;
  if (replacing) {
    if (!RemoveFolderWhole(old)) return false;
    if (!disk::Rename(placed, old)) return false;
  }
  HoldFolderRenamedIntoPlace(fresh);
  if (!disk::Rename(fresh, placed)) {
    if (replacing) (void)disk::Rename(old, placed);
    return false;
  }
  if (!disk::SyncFolder(parent)) return false;  // the next run settles it
  if (replacing) DropReplaced(old, placed, keep);
  return true;
}

std::string ReplacedFolderLeftAside(const std::string& target) {
  const std::string old = OldFolderBeside(target);
  if (!IsFolder(old)) return "";
  const std::string shown = WithoutTrailingSlash(fs::path(target).lexically_normal().string());
  return ", moved aside into \"" + OldFolderBeside(shown) + "\", could not be removed.  Please remove that folder: "
         "nothing can take the place of \"" + shown + "\" while it is there.";
}

void SettleFolderReplacement(const std::string& target, const KeepFromReplaced& keep) {
  const std::string placed = WithoutTrailingSlash(target);
  const std::string fresh = NewFolderBeside(target);
  const std::string old = OldFolderBeside(target);
  std::error_code error;
  if (IsFolder(old)) {
    if (IsGone(placed)) {
      // Killed between the two renames: a new folder beside is a complete one.
      const bool hasFresh = IsFolder(fresh);
      if (IsFolder(placed)) (void)disk::RemoveFolder(placed);
      HoldFolderRenamedIntoPlace(hasFresh ? fresh : old);
      const bool moved = disk::Rename(hasFresh ? fresh : old, placed) && disk::SyncFolder(disk::FolderOf(placed));
      if (moved && hasFresh) DropReplaced(old, placed, keep);
      return;
    }
    DropReplaced(old, placed, keep);
  }
  if (IsFolder(fresh)) RemoveFolderWhole(fresh);
}

}  // namespace tolvarin
