/*
 * Carries out the group's steps while keeping two sets of folders whose entries must reach the
 * disk: stagedFolders_, filled by Stage and synced by Mark before the marker is written, and
 * changedFolders_, filled by Rename and Remove and synced by SyncMoves. The sets make each folder
 * sync once, however many files share it.
 */
#include "platform/disk/group_swap.h"

#include <utility>

#include "platform/disk/durable.h"
#include "platform/disk/entries.h"

namespace disk {

GroupSwap::GroupSwap(std::string marker) : marker_(std::move(marker)) {}

Status GroupSwap::Stage(const std::string& path) {
  Status status = SyncFile(path);
  if (status) stagedFolders_.insert(FolderOf(path));
  return status;
}

Status GroupSwap::Mark(std::string_view text) {
  for (const std::string& folder : stagedFolders_)
    if (Status status = SyncFolder(folder); !status) return status;
  stagedFolders_.clear();
  return ReplaceWhole(marker_, Seal(text));
}

Status GroupSwap::Rename(const std::string& from, const std::string& to) {
  Status status = disk::Rename(from, to);
  if (status) {
    // Both folders are kept, and a rename within one folder leaves one entry.
    changedFolders_.insert(FolderOf(from));
    changedFolders_.insert(FolderOf(to));
  }
  return status;
}

Status GroupSwap::Remove(const std::string& path) {
  Status status = disk::Remove(path);
  if (status) changedFolders_.insert(FolderOf(path));
  return status;
}

Status GroupSwap::SyncMoves() {
  for (const std::string& folder : changedFolders_)
    if (Status status = SyncFolder(folder); !status) return status;
  changedFolders_.clear();
  return {};
}

Status GroupSwap::Finish() {
  Status status = SyncMoves();
  if (status) status = RemoveIfThere(marker_);
  if (status) status = SyncFolder(FolderOf(marker_));
  return status;
}

std::optional<std::string> ReadMarker(const std::string& marker) {
  std::string bytes;
  if (!ReadWhole(marker, bytes)) return std::nullopt;
  // Unseal decides whether the bytes are whole; an unreadable marker gives nothing.
  return Unseal(bytes);
}

}  // namespace disk
