#pragma once
// Changes to folder entries, each one system call, checked. None of them is on the
// disk until the folder is synced (SyncFolder).
#include <time.h>

#include <string>

#include "platform/disk/status.h"

namespace disk {

// rename(2): from takes to's name, replacing what was there, in one step.
Status Rename(const std::string& from, const std::string& to);
// link(2): name becomes a second name of the file existing (never replacing what is
// there: EEXIST).
Status Link(const std::string& existing, const std::string& name);
// A file (or link); a missing one is a failure (ENOENT) the caller may accept.
Status Remove(const std::string& path);
// A missing path counts as removed.
Status RemoveIfThere(const std::string& path);
Status MakeFolder(const std::string& path);  // one level; an existing folder is fine
Status MakeFolders(const std::string& path);  // every missing level, each parent synced
// One level, made now with the given permissions: a name that is taken fails (EEXIST).
Status MakeNewFolder(const std::string& path, unsigned mode);
// A file's or folder's permission bits (chmod); a link is followed.
Status SetMode(const std::string& path, unsigned mode);
// Its access and change times (utimensat, a link itself, never what it names);
// UTIME_OMIT in tv_nsec keeps one.
Status SetTimes(const std::string& path, const timespec times[2]);
// A symbolic link at path naming target. Not recorded: a power cut acted out in a test
// knows files and folders only.
Status MakeSymlink(const std::string& target, const std::string& path);
Status RemoveFolder(const std::string& path);  // an empty folder
// The folder with everything in it (links removed, never followed); a missing one is
// fine.
Status RemoveTree(const std::string& path);
// fsync of the folder: its entries as they stand are on the disk.
Status SyncFolder(const std::string& path);
// The folder holding path ("/" for a top-level name, "." for a bare name).
std::string FolderOf(const std::string& path);
// path made absolute and lexically normal, without a trailing slash.
std::string NormalPath(const std::string& path);
// Whether the normal path is the normal folder or lies inside it.
bool PathInside(const std::string& path, const std::string& folder);
// syncfs: every file and folder of the file system holding path is on the disk.
Status SyncFileSystem(const std::string& path);

}  // namespace disk
