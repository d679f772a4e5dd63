/*
 * Implements the disk layer's whole-file operations. AsideFile writes a new version under a hidden
 * name next to its target, and Commit syncs it, closes it, renames it over the target and syncs
 * the folder. ReplaceWhole and CopyWhole are Begin, write and Commit. The copy helpers all go
 * through CopyInto, which copies in 1 MiB chunks and checks sizes; they differ in whether the
 * target must be new, is synced, or is left for a later SyncTree. SyncTree syncs each file system
 * under a folder once. Seal and Unseal add and check a length trailer so a reader can tell a whole
 * text from a torn one.
 */
#include "platform/disk/durable.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <utility>
#include <vector>

#include "platform/disk/entries.h"

namespace disk {
namespace {

constexpr std::string_view kSealHead = "#sealed ";

// The text after the last slash, or the whole path when there is none: "/a/b" gives "b".
std::string NameOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A path in target's folder: "data/x.dbf" gives "data/" plus name, "x.dbf" gives name alone, and
// "/x" gives "/" plus name.
std::string Beside(const std::string& target, const std::string& name) {
  const std::string folder = FolderOf(target);
  return target.find('/') == std::string::npos ? name : (folder == "/" ? "/" : folder + "/") + name;
}

}  // namespace

// "data/x.dbf" gives "data/.x.dbf.tlvcopy".
std::string AsideNameFor(const std::string& target) { return Beside(target, "." + NameOf(target) + ".tlvcopy"); }

// A stale aside file is removed first so that CreateNew starts from nothing. On failure aside_ is
// cleared, so Abandon removes nothing this object did not make and Commit reports EBADF. status
// may be null.
AsideFile AsideFile::Begin(const std::string& target, Status* status, const std::string& aside) {
  AsideFile made;
  made.target_ = target;
  made.aside_ = aside.empty() ? AsideNameFor(target) : aside;
  Status result = RemoveIfThere(made.aside_);
  if (result) made.file_ = File::Open(made.aside_, Access::CreateNew, &result);
  if (!result) made.aside_.clear();
  if (status) *status = result;
  return made;
}

// Dropping an uncommitted AsideFile removes its aside file and leaves the target untouched.
AsideFile::~AsideFile() { Abandon(); }

// Exchanging aside_ leaves other empty, so other's destructor removes nothing.
AsideFile::AsideFile(AsideFile&& other) noexcept
    : file_(std::move(other.file_)), aside_(std::exchange(other.aside_, {})), target_(std::move(other.target_)) {}

// Any aside file this object still holds is abandoned before it takes over other's.
AsideFile& AsideFile::operator=(AsideFile&& other) noexcept {
  if (this != &other) {
    Abandon();
    file_ = std::move(other.file_);
    aside_ = std::exchange(other.aside_, {});
    target_ = std::move(other.target_);
  }
  return *this;
}

// An empty aside_ means nothing is pending: committed, moved from, or never begun. Close and
// remove errors are ignored.
void AsideFile::Abandon() {
  if (aside_.empty()) return;
  (void)file_.Close();
  (void)RemoveIfThere(aside_);
  aside_.clear();
}

// The aside file is synced before the rename so the target name never points at bytes not yet on
// the disk. aside_ is cleared after the rename, so a failed folder sync does not remove the file
// now at the target. A second Commit returns EBADF.
Status AsideFile::Commit() {
  if (aside_.empty()) return Status::Fail("write", target_, EBADF);
  Status status = file_.Sync();
  if (status) status = file_.Close();
  if (status) status = Rename(aside_, target_);
  if (!status) {
    Abandon();
    return status;
  }
  aside_.clear();
  return SyncFolder(FolderOf(target_));
}

Status ReplaceWhole(const std::string& target, std::string_view bytes) {
  Status status;
  AsideFile aside = AsideFile::Begin(target, &status);
  if (status) status = aside.file().Append(bytes);
  if (status) status = aside.Commit();
  return status;
}

namespace {

// Reads from the running offset until a read returns 0 bytes. Afterwards the source size, the copy
// size and the bytes copied must all agree, else EIO, for example when the source grew or shrank
// during the copy.
Status CopyInto(const File& in, File& out, const std::string& source) {
  std::vector<char> buffer(1 << 20);
  std::int64_t at = 0;
  for (;;) {
    std::size_t got = 0;
    if (Status status = in.ReadAt(at, buffer.data(), buffer.size(), got); !status) return status;
    if (got == 0) break;
    if (Status status = out.Append(std::string_view(buffer.data(), got)); !status) return status;
    at += static_cast<std::int64_t>(got);
  }
  std::int64_t sourceSize = 0, copySize = 0;
  if (Status status = in.Size(sourceSize); !status) return status;
  if (Status status = out.Size(copySize); !status) return status;
  if (sourceSize != copySize || copySize != at) return Status::Fail("copy", source, EIO);
  return {};
}

// The names in a folder, "." and ".." left out.
Status NamesIn(const std::string& folder, std::vector<std::string>& names) {
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return Status::FromErrno("list", folder);
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  ::closedir(dir);
  return {};
}

}  // namespace

// The source is opened before Begin, so a missing source leaves no aside file.
Status CopyWhole(const std::string& source, const std::string& target) {
  Status status;
  File in = File::Open(source, Access::Read, &status);
  if (!status) return status;
  AsideFile aside = AsideFile::Begin(target, &status);
  if (status) status = CopyInto(in, aside.file(), source);
  if (status) status = aside.Commit();
  return status;
}

namespace {

// A target that cannot be created is returned without removal, since the file there is not this
// call's. Once the target has been created, any later failure removes it.
Status CopyIntoNew(const std::string& source, const std::string& target, bool sync) {
  Status status;
  File in = File::Open(source, Access::Read, &status);
  if (!status) return status;
  File out = File::Open(target, Access::CreateNew, &status);
  if (!status) return status;
  status = CopyInto(in, out, source);
  if (status && sync) status = out.Sync();
  if (status) status = out.Close();
  if (!status) (void)RemoveIfThere(target);
  return status;
}

// The folders below folder (links not followed) that are on another file system than
// their parent, each noted under its device.
Status FindFileSystems(const std::string& folder, dev_t device, std::map<dev_t, std::string>& found) {
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return Status::FromErrno("list", folder);
  std::vector<std::string> folders;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (name == "." || name == ".." || (entry->d_type != DT_DIR && entry->d_type != DT_UNKNOWN)) continue;
    folders.push_back(folder + "/" + name);
  }
  ::closedir(dir);
  for (const std::string& path : folders) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return Status::FromErrno("list", path);
    if (!S_ISDIR(st.st_mode)) continue;
    if (st.st_dev != device) found.emplace(st.st_dev, path);
    if (Status status = FindFileSystems(path, st.st_dev, found); !status) return status;
  }
  return {};
}

}  // namespace

// Synced, so it can be renamed over a target at once.
Status CopyAside(const std::string& source, const std::string& aside) { return CopyIntoNew(source, aside, true); }

// Left unsynced for a later SyncTree of its folder.
Status CopyNew(const std::string& source, const std::string& target) { return CopyIntoNew(source, target, false); }

// Opens with Create, so the target may already exist. A failure leaves the target as it is.
Status CopyUnsynced(const std::string& source, const std::string& target) {
  Status status;
  File in = File::Open(source, Access::Read, &status);
  if (!status) return status;
  File out = File::Open(target, Access::Create, &status);
  if (status) status = CopyInto(in, out, source);
  if (status) status = out.Close();
  return status;
}

// MakeFolder accepts a folder already there. lstat keeps links from being followed, and entries
// that are neither folders, links nor regular files are passed over with no error.
Status CopyTreeUnsynced(const std::string& source, const std::string& target) {
  if (Status status = MakeFolder(target); !status) return status;
  std::vector<std::string> names;
  if (Status status = NamesIn(source, names); !status) return status;
  for (const std::string& name : names) {
    const std::string from = source + "/" + name;
    const std::string to = target + "/" + name;
    struct stat st {};
    if (::lstat(from.c_str(), &st) != 0) return Status::FromErrno("list", from);
    Status status;
    if (S_ISDIR(st.st_mode)) {
      status = CopyTreeUnsynced(from, to);
    } else if (S_ISLNK(st.st_mode)) {
      // A link's st_size is the length of the text it names, but it may be 0, so 4096 bytes are
      // used then. readlink adds no terminator, hence the resize to got.
      std::string named(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 4096), '\0');
      const ssize_t got = ::readlink(from.c_str(), named.data(), named.size());
      if (got < 0) return Status::FromErrno("read", from);
      named.resize(static_cast<std::size_t>(got));
      status = MakeSymlink(named, to);
    } else if (S_ISREG(st.st_mode)) {
      status = CopyNew(from, to);
    }
    if (!status) return status;
  }
  return {};
}

// A regular file is synced alone, and any other entry that is not a folder is skipped with
// success. The map is keyed by device, so each file system is synced once, with the root's own
// device under folder itself.
Status SyncTree(const std::string& folder) {
  struct stat st {};
  if (::lstat(folder.c_str(), &st) != 0) return Status::FromErrno("sync", folder);
  if (S_ISREG(st.st_mode)) return SyncFile(folder);
  if (!S_ISDIR(st.st_mode)) return {};
  std::map<dev_t, std::string> systems{{st.st_dev, folder}};
  if (Status status = FindFileSystems(folder, st.st_dev, systems); !status) return status;
  for (const auto& [device, path] : systems)
    if (Status status = SyncFileSystem(path); !status) return status;
  return {};
}

// Each read starts at the current length of bytes and the loop ends at the first empty read, so a
// 64 KiB file costs two reads.
Status ReadWhole(const std::string& path, std::string& bytes) {
  Status status;
  File in = File::Open(path, Access::Read, &status);
  if (!status) return status;
  bytes.clear();
  char buffer[65536];
  for (;;) {
    std::size_t got = 0;
    if (status = in.ReadAt(static_cast<std::int64_t>(bytes.size()), buffer, sizeof buffer, got); !status)
      return status;
    if (got == 0) return {};
    bytes.append(buffer, got);
  }
}

Status SyncFile(const std::string& path) {
  Status status;
  File file = File::Open(path, Access::Read, &status);
  if (status) status = file.Sync();
  return status;
}

// The destination folder is synced first. The source folder is synced as well only when its folder
// text differs.
Status RenameDurably(const std::string& from, const std::string& to) {
  Status status = Rename(from, to);
  if (status) status = SyncFolder(FolderOf(to));
  if (status && FolderOf(from) != FolderOf(to)) status = SyncFolder(FolderOf(from));
  return status;
}

Status RemoveDurably(const std::string& path) {
  Status status = Remove(path);
  return status ? SyncFolder(FolderOf(path)) : status;
}

// "abc" becomes "abc\n#sealed 3\n".
std::string Seal(std::string_view text) {
  return std::string(text) + "\n" + std::string(kSealHead) + std::to_string(text.size()) + "\n";
}

// Trace of "abc\n#sealed 3\n" (14 bytes): head is 4 and bytes[3] is a newline, number is "3", and
// 3 + 1 equals head, so "abc" is returned. rfind finds the last marker, so a text holding "#sealed
// " itself still unseals. The 18-digit cap keeps stoull from overflowing.
std::optional<std::string> Unseal(std::string_view bytes) {
  if (bytes.empty() || bytes.back() != '\n') return std::nullopt;
  const std::size_t head = bytes.rfind(kSealHead);
  if (head == std::string_view::npos || head == 0 || bytes[head - 1] != '\n') return std::nullopt;
  const std::string_view number = bytes.substr(head + kSealHead.size(), bytes.size() - 1 - head - kSealHead.size());
  if (number.empty() || number.size() > 18 || number.find_first_not_of("0123456789") != std::string_view::npos)
    return std::nullopt;
  const std::size_t length = std::stoull(std::string(number));
  if (length + 1 != head) return std::nullopt;
  return std::string(bytes.substr(0, length));
}

}  // namespace disk
