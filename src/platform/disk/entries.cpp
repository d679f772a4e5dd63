/*
 * Wraps the POSIX calls that change names and folders. Each wrapper returns a Status with the
 * operation, the path and errno, and after a successful change notes it through
 * journal::detail::After. Folder creation also asks journal::detail::Before first, which can fail
 * the step with its own error. SyncFolder skips folders that SyncedWithItsFolder reports covered,
 * and both sync calls do no real sync when SyncsOff is set. FolderOf, NormalPath and PathInside
 * work on path text.
 */
#include "platform/disk/entries.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <system_error>
#include <vector>

#include "platform/disk/journal.h"
#include "platform/disk/whole_folder_sync.h"

namespace disk {
namespace {

using journal::detail::Kind;

// Uses lstat, so a link to a folder does not count as a folder.
bool IsFolder(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

// Trailing slashes are dropped first: "a/b/" gives "a", "x" gives ".", "/x" gives "/", and "/"
// stays "/".
std::string FolderOf(const std::string& path) {
  std::string trimmed = path;
  while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.pop_back();
  const std::size_t slash = trimmed.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : trimmed.substr(0, slash);
}

// Resolved against the working folder, then "." and ".." are removed by text alone without reading
// the disk, and any trailing slash is dropped.
std::string NormalPath(const std::string& path) {
  std::error_code error;
  std::string normal = std::filesystem::absolute(std::filesystem::path(path), error).lexically_normal().string();
  while (normal.size() > 1 && normal.back() == '/') normal.pop_back();
  return normal;
}

// Compares text only, so both paths should be spelt alike, for example through NormalPath. "/a/bc"
// is not inside "/a/b" because the next character must be a slash, and "/" holds every absolute
// path.
bool PathInside(const std::string& path, const std::string& folder) {
  return path == folder || (path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 &&
                            (folder == "/" || path[folder.size()] == '/'));
}

// Noted in the journal only after the rename succeeds.
Status Rename(const std::string& from, const std::string& to) {
  if (::rename(from.c_str(), to.c_str()) != 0) return Status::FromErrno("rename", from + " to " + to);
  journal::detail::After(Kind::Rename, from, 0, -1, to);
  return {};
}

Status Link(const std::string& existing, const std::string& name) {
  if (::link(existing.c_str(), name.c_str()) != 0) return Status::FromErrno("link", existing + " to " + name);
  journal::detail::After(Kind::Link, existing, 0, -1, name);
  return {};
}

Status Remove(const std::string& path) {
  if (::unlink(path.c_str()) != 0) return Status::FromErrno("remove", path);
  journal::detail::After(Kind::Remove, path);
  return {};
}

// A missing file counts as success; any other error is returned.
Status RemoveIfThere(const std::string& path) {
  Status status = Remove(path);
  return status || status.error() == ENOENT ? Status() : status;
}

// An existing folder is accepted. An existing file of another kind fails with EEXIST, and only a
// folder actually made is journaled.
Status MakeFolder(const std::string& path) {
  if (const int error = journal::detail::Before(Kind::MakeFolder, path)) return Status::Fail("make", path, error);
  if (::mkdir(path.c_str(), 0777) != 0) {
    if (errno == EEXIST && IsFolder(path)) return {};
    return Status::FromErrno("make", path);
  }
  journal::detail::After(Kind::MakeFolder, path);
  return {};
}

// Unlike MakeFolder, a folder already there is an error.
Status MakeNewFolder(const std::string& path, unsigned mode) {
  if (const int error = journal::detail::Before(Kind::MakeFolder, path)) return Status::Fail("make", path, error);
  if (::mkdir(path.c_str(), static_cast<mode_t>(mode)) != 0) return Status::FromErrno("make", path);
  journal::detail::After(Kind::MakeFolder, path);
  return {};
}

// Attributes are not recorded: a power cut acted out in a test keeps what it knows of
// bytes and names only.
Status SetMode(const std::string& path, unsigned mode) {
  if (::chmod(path.c_str(), static_cast<mode_t>(mode)) != 0) return Status::FromErrno("change", path);
  return {};
}

// AT_SYMLINK_NOFOLLOW changes a link's own times rather than those of what it names.
Status SetTimes(const std::string& path, const timespec times[2]) {
  if (::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW) != 0) return Status::FromErrno("change", path);
  return {};
}

Status MakeSymlink(const std::string& target, const std::string& path) {
  if (::symlink(target.c_str(), path.c_str()) != 0) return Status::FromErrno("link", path);
  return {};
}

// Recurses up to the first existing folder, then makes each level and syncs its parent. "a/b/c"
// with only "a" present makes b and syncs "a", then makes c and syncs "a/b". "a" alone syncs ".".
Status MakeFolders(const std::string& path) {
  if (path.empty() || IsFolder(path)) return {};
  const std::string parent = FolderOf(path);
  if (parent != path && parent != "." && parent != "/") {
    if (Status status = MakeFolders(parent); !status) return status;
  }
  if (Status status = MakeFolder(path); !status) return status;
  return SyncFolder(parent);
}

Status RemoveFolder(const std::string& path) {
  if (::rmdir(path.c_str()) != 0) return Status::FromErrno("remove", path);
  journal::detail::After(Kind::RemoveFolder, path);
  return {};
}

// A missing path counts as success, and links are removed, never followed. Names are gathered and
// the folder closed before the children are removed, then the emptied folder goes.
Status RemoveTree(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return errno == ENOENT ? Status() : Status::FromErrno("remove", path);
  if (!S_ISDIR(st.st_mode)) return Remove(path);
  std::vector<std::string> names;
  if (DIR* dir = ::opendir(path.c_str())) {
    while (const dirent* entry = ::readdir(dir)) {
      const std::string name = entry->d_name;
      if (name != "." && name != "..") names.push_back(name);
    }
    ::closedir(dir);
  } else {
    return Status::FromErrno("list", path);
  }
  for (const std::string& name : names)
    if (Status status = RemoveTree(path + "/" + name); !status) return status;
  return RemoveFolder(path);
}

// errno is read straight after fsync, before close can change it. A tolerated EINVAL or ENOTSUP is
// still journaled as a folder sync.
Status SyncFolder(const std::string& path) {
  if (SyncedWithItsFolder(path)) return {};
  const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return Status::FromErrno("sync", path);
  const int rc = journal::detail::SyncsOff() ? 0 : ::fsync(fd);
  const int error = errno;
  ::close(fd);
  // Some file systems cannot sync a folder and say so; their entries are written
  // with the files.
  if (rc != 0 && error != EINVAL && error != ENOTSUP) return Status::Fail("sync", path, error);
  journal::detail::After(Kind::SyncFolder, path);
  return {};
}

// syncfs syncs the whole file system holding path, and the journal notes it as a sync of
// everything.
Status SyncFileSystem(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return Status::FromErrno("sync", path);
  const int rc = journal::detail::SyncsOff() ? 0 : ::syncfs(fd);
  const int error = errno;
  ::close(fd);
  if (rc != 0) return Status::Fail("sync", path, error);
  journal::detail::AfterSyncAll();
  return {};
}

}  // namespace disk
