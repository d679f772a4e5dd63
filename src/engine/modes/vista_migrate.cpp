/*
 * Moves the program folder and then the user-content folder into a new target folder, refusing
 * first when the target already exists or lies inside either source. MoveTreeChecked walks a
 * source through MoveInto, which recreates each subfolder under the target and hands each file or
 * link to MoveOne. A path that cannot be moved is collected and the walk goes on. VistaMigrate
 * gathers the failures of both trees; on any failure it writes the install-abort file into the
 * program folder, listing them, shows them in a box and returns the terminate status.
 */
#include "engine/modes/vista_migrate.h"

#include <filesystem>
#include <system_error>

#include "core/box_buttons.h"
#include "core/paths.h"
#include "core/system_box.h"
#include "core/terminate.h"
#include "platform/disk/disk.h"

namespace tolvarin {
namespace fs = std::filesystem;
namespace {

// Moves one file (or link) over its target. Across file systems the copy is on the
// disk, checked, before its source goes.
bool MoveOne(const fs::path& from, const fs::path& to, bool isLink) {
  // A rename within one file system moves the entry at once; only when it fails is the entry
  // copied and its source removed.
  if (disk::Rename(from.string(), to.string())) return true;
  if (isLink) {
    std::error_code ec;
    // A link is recreated pointing where the old one points, not followed and copied, and its
    // folder is synced before the source goes.
    const fs::path linkTarget = fs::read_symlink(from, ec);
    if (ec || !disk::RemoveIfThere(to.string()) || !disk::MakeSymlink(linkTarget.string(), to.string()) ||
        !disk::SyncFolder(to.parent_path().string()))
      return false;
  } else if (!disk::CopyWhole(from.string(), to.string())) {
    return false;
  }
  // Reaching here means the target holds a full copy; a failed removal still reports the move as
  // failed.
  return disk::Remove(from.string()).ok();
}

void MoveInto(const fs::path& source, const fs::path& target, std::vector<std::string>& failed) {
  std::error_code ec;
  // A target that cannot be made, or that exists as something other than a folder, fails the whole
  // source folder unread.
  if (!disk::MakeFolders(target.string()) || !fs::is_directory(target, ec)) {
    failed.push_back(source.string());
    return;
  }
  // Entries are listed first and moved after, so the folder is not changed while it is iterated;
  // after a listing error the entries read so far are still moved.
  std::vector<fs::directory_entry> entries;
  for (auto it = fs::directory_iterator(source, ec); !ec && it != fs::directory_iterator(); it.increment(ec))
    entries.push_back(*it);
  if (ec) failed.push_back(source.string());
  bool moved = false;
  for (const fs::directory_entry& entry : entries) {
    const fs::file_status status = entry.symlink_status(ec);
    const fs::path to = FindPath((target / entry.path().filename()).string());
    // The status is taken without following links, so a link to a folder is moved as a link rather
    // than descended into.
    if (fs::is_directory(status)) {
      MoveInto(entry.path(), to, failed);
    } else if (MoveOne(entry.path(), to, fs::is_symlink(status))) {
      moved = true;
    } else {
      failed.push_back(entry.path().string());
    }
  }
  // What moved is on the disk in its new folder before it is gone from the old.
  if (moved && (!disk::SyncFolder(target.string()) || !disk::SyncFolder(source.string())))
    failed.push_back(source.string());
}

}  // namespace

// The file is an ABORT line followed by one failed path per line, each ending in CRLF; the result
// of writing it is dropped.
void WriteInstallAbort(const std::string& folder, const std::vector<std::string>& failedFiles) {
  std::string text = "ABORT\r\n";
  for (const std::string& file : failedFiles) text += file + "\r\n";
  (void)disk::ReplaceWhole(JoinPath(FindPath(folder), kInstallAbortFile), text);
}

std::vector<std::string> MoveTreeChecked(const std::string& source, const std::string& target) {
  std::vector<std::string> failed;
  std::error_code ec;
  const fs::path from = FindPath(source);
  // A missing source, or a link in its place, counts as one failed path.
  if (!fs::is_directory(fs::symlink_status(from, ec))) {
    failed.push_back(source);
    return failed;
  }
  MoveInto(from, FindPath(target), failed);
  return failed;
}

int VistaMigrate(const std::string& programFilesPath, const std::string& targetPath,
                 const std::string& userContentPath) {
  std::error_code ec;
  // An empty target, or anything already there, even a dangling link, stops the run before any
  // file moves.
  if (targetPath.empty() || fs::exists(fs::symlink_status(FindPath(targetPath), ec))) {
    WriteInstallAbort(programFilesPath);
    MsgBox("Error, the destination path already exists.", kMbOkOnly);
    return kTerminateStatus;
  }
  // A target inside a folder being moved would be moved into itself without end.
  for (const std::string& source : {programFilesPath, userContentPath})
    if (!source.empty() && PathStartsWith(FindPath(source), FindPath(targetPath))) {
      WriteInstallAbort(programFilesPath);
      MsgBox("Error, the destination path lies inside a folder that is to be moved.", kMbOkOnly);
      return kTerminateStatus;
    }
  // Both trees go into the same target, and the second tree's failures are appended to the
  // first's, so one list reaches both the abort file and the message.
  std::vector<std::string> failed = MoveTreeChecked(programFilesPath, targetPath);
  for (const std::string& file : MoveTreeChecked(userContentPath, targetPath)) failed.push_back(file);
  if (failed.empty()) return 0;
  WriteInstallAbort(programFilesPath, failed);
  std::string list;
  for (const std::string& file : failed) list += "\r\n" + file;
  MsgBox("Error, these files could not be moved to " + targetPath + ":" + list, kMbCritical);
  return kTerminateStatus;
}

}  // namespace tolvarin
