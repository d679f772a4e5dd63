/*
 * Wraps each open descriptor and each shared mapping of the disk layer so that a change first asks
 * the journal whether to fail (Before) and afterwards reports itself (After). A File or Mapping
 * reports its first change since the last sync once, through noted_, and a sync clears that flag
 * so the next change is reported again. Open runs stat before opening, so it knows whether the
 * open will make the file or empty it and can tell the journal a create or a write before it
 * happens. Syncs return early when SyncedWithItsFolder holds for the path. With syncs switched
 * off, only the system call is skipped and the journal still records the sync.
 */
#include "platform/disk/file.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "platform/disk/entries.h"
#include "platform/disk/journal.h"
#include "platform/disk/whole_folder_sync.h"

namespace disk {
namespace {

using journal::detail::Kind;

// ReadWriteOrRead and LockFile start out asking to write and fall back in Open; O_NOFOLLOW makes
// LockFile's open fail on a symbolic link instead of following it.
int FlagsOf(Access access) {
  switch (access) {
    case Access::Read: return O_RDONLY;
    case Access::ReadWrite:
    case Access::ReadWriteOrRead: return O_RDWR;
    case Access::Create: return O_RDWR | O_CREAT | O_TRUNC;
    case Access::CreateNew: return O_RDWR | O_CREAT | O_EXCL;
    case Access::OpenOrCreate: return O_RDWR | O_CREAT;
    case Access::Append: return O_WRONLY | O_CREAT | O_APPEND;
    case Access::LockFile: return O_RDWR | O_CREAT | O_NOFOLLOW;
  }
  // Reached only for a value outside the enum, which is then opened read only.
  return O_RDONLY;
}

// True exactly for the modes whose flags carry O_CREAT, so Open knows the open may make a file.
bool Creates(Access access) {
  return access == Access::Create || access == Access::CreateNew || access == Access::OpenOrCreate ||
         access == Access::Append || access == Access::LockFile;
}

// Makes every status out-parameter optional: with a null pointer the result is dropped.
void Set(Status* status, Status value) {
  if (status) *status = std::move(value);
}

}  // namespace

File File::Open(const std::string& path, Access access, Status* status) {
  File file;
  const bool creates = Creates(access);
  struct stat before {};
  // Whether the name exists before the open decides what the journal is told: a missing name will
  // be created, and an existing one is changed only by Create, which truncates it.
  const bool existed = ::stat(path.c_str(), &before) == 0;
  // Only an open that will make the file, or truncate it with Create, asks first; a refusal
  // (ENOSPC once the journal's full step is reached) returns an unopened File.
  if (creates && (!existed || access == Access::Create)) {
    if (const int error = journal::detail::Before(existed ? Kind::Write : Kind::Create, path)) {
      Set(status, Status::Fail("create", path, error));
      return file;
    }
  }
  // The 0666 mode applies only when the file is made and is narrowed by the umask.
  int fd = ::open(path.c_str(), FlagsOf(access) | O_CLOEXEC, 0666);
  bool writable = access != Access::Read;
  // Only these two accept a read-only descriptor when writing is refused by permissions or a
  // read-only file system; writable_ is then cleared, so later writes fail with EBADF.
  const bool fallsBack = access == Access::ReadWriteOrRead || access == Access::LockFile;
  if (fd < 0 && fallsBack && (errno == EACCES || errno == EROFS || errno == EPERM)) {
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | (access == Access::LockFile ? O_NOFOLLOW : 0));
    writable = false;
  }
  if (fd < 0) {
    // errno still holds the failure of the last open tried.
    Set(status, Status::FromErrno(creates ? "create" : "open", path));
    return file;
  }
  struct stat st {};
  // fstat supplies the inode that the journal keys its entries by; on failure the descriptor is
  // closed before an unopened File is returned.
  if (::fstat(fd, &st) != 0) {
    Set(status, Status::FromErrno("open", path));
    ::close(fd);
    return file;
  }
  file.fd_ = fd;
  file.writable_ = writable;
  // Append mode makes WriteAt use write(2), which ignores the offset.
  file.atEnd_ = access == Access::Append;
  file.ino_ = st.st_ino;
  file.path_ = path;
  // Reported only after the open of a new name succeeded; noted_ is set because the create already
  // counts as this file's unsynced change.
  if (creates && !existed) {
    journal::detail::After(Kind::Create, path, st.st_ino);
    file.noted_ = true;
    // A log's name lasts from its first line: its folder is synced once, when it is made.
    if (access == Access::Append) (void)SyncFolder(FolderOf(path));
  } else if (access == Access::Create && before.st_size > 0) {
    // Emptying a file that had bytes is a change to report; an empty file that stays empty is not.
    file.NoteChanged();
  }
  Set(status, Status());
  return file;
}

File::~File() {
  if (fd_ >= 0) ::close(fd_);
}

// The descriptor is taken and -1 left behind, so the moved-from object's destructor closes
// nothing.
File::File(File&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      writable_(other.writable_),
      atEnd_(other.atEnd_),
      ino_(other.ino_),
      appendAt_(other.appendAt_),
      noted_(other.noted_),
      path_(std::move(other.path_)) {}

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    // This object's own descriptor is closed before it takes the other's; a self-move changes
    // nothing.
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
    writable_ = other.writable_;
    atEnd_ = other.atEnd_;
    ino_ = other.ino_;
    appendAt_ = other.appendAt_;
    noted_ = other.noted_;
    path_ = std::move(other.path_);
  }
  return *this;
}

// Reports at most one write between syncs: noted_ stays set until SyncData or Sync clears it, and
// nothing happens while no recording is on.
void File::NoteChanged() const {
  if (noted_ || !journal::detail::On()) return;
  journal::detail::After(Kind::Write, path_, ino_);
  noted_ = true;
}

// Measures through the descriptor, so the open file is measured even if its name has since moved.
Status File::Size(std::int64_t& size) const {
  struct stat st {};
  if (::fstat(fd_, &st) != 0) return Status::FromErrno("measure", path_);
  size = st.st_size;
  return {};
}

// Loops because pread may return fewer bytes; it retries on EINTR and stops at the end of the
// file, leaving got short without failing. Example: count 100 at offset 950 of a 1000-byte file
// gives got 50.
Status File::ReadAt(std::int64_t offset, void* to, std::size_t count, std::size_t& got) const {
  auto* out = static_cast<char*>(to);
  got = 0;
  while (got < count) {
    const ssize_t n = ::pread(fd_, out + got, count - got, static_cast<off_t>(offset + got));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Status::FromErrno("read", path_);
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  return {};
}

Status File::ReadExactly(std::int64_t offset, void* to, std::size_t count) const {
  std::size_t got = 0;
  Status status = ReadAt(offset, to, count, got);
  // A short read becomes EIO; a read error keeps its own status.
  if (status && got != count) return Status::Fail("read", path_, EIO);
  return status;
}

Status File::WriteAt(std::int64_t offset, std::string_view bytes) {
  // These checks come before the journal is asked, so the journal may refuse (ENOSPC) only a write
  // that could proceed, before any byte is written.
  if (!writable_) return Status::Fail("write", path_, EBADF);
  if (offset < 0) return Status::Fail("write", path_, EINVAL);
  if (const int error = journal::detail::Before(Kind::Write, path_)) return Status::Fail("write", path_, error);
  std::size_t done = 0;
  while (done < bytes.size()) {
    // Opened to append, every write lands at the end (the offset counts for nothing).
    const ssize_t n = atEnd_ ? ::write(fd_, bytes.data() + done, bytes.size() - done)
                             : ::pwrite(fd_, bytes.data() + done, bytes.size() - done, static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Status::FromErrno("write", path_);
    // A write of zero bytes would loop forever, so it is treated as a full disk.
    if (n == 0) return Status::Fail("write", path_, ENOSPC);
    done += static_cast<std::size_t>(n);
  }
  // Reported only once every byte is written; a failure part-way returns before this.
  NoteChanged();
  return {};
}

Status File::Append(std::string_view bytes) {
  // appendAt_ moves only on success, so a failed append is tried again at the same offset; in
  // Append mode the file's end is used, yet appendAt_ still counts the bytes appended.
  Status status = WriteAt(appendAt_, bytes);
  if (status) appendAt_ += static_cast<std::int64_t>(bytes.size());
  return status;
}

Status File::Truncate(std::int64_t size) {
  if (!writable_) return Status::Fail("truncate", path_, EBADF);
  // ftruncate may grow or shrink the file; the journal is not asked first, so a truncate is never
  // refused by it.
  if (::ftruncate(fd_, static_cast<off_t>(size)) != 0) return Status::FromErrno("truncate", path_);
  NoteChanged();
  return {};
}

Status File::Allocate(std::int64_t size) {
  if (!writable_) return Status::Fail("allocate", path_, EBADF);
  std::int64_t old = 0;
  if (Status status = Size(old); !status) return status;
  // A size at or below the current length does nothing and succeeds. Example: old 4096, size 10000
  // allocates 5904 bytes from offset 4096.
  if (size <= old) return {};
  if (const int error = journal::detail::Before(Kind::Write, path_)) return Status::Fail("allocate", path_, error);
  int error = 0;
  do {
    error = ::posix_fallocate(fd_, static_cast<off_t>(old), static_cast<off_t>(size - old));
  } while (error == EINTR);
  if (error != 0) {
    // Some file systems keep the part they could allocate, and the length with it.
    std::int64_t now = old;
    // Cuts back only when the length actually moved; the error returned is fallocate's, not the
    // truncate's.
    if (Size(now) && now != old) (void)::ftruncate(fd_, static_cast<off_t>(old));
    return Status::Fail("allocate", path_, error);
  }
  NoteChanged();
  return {};
}

Status File::SyncData() {
  if (SyncedWithItsFolder(path_)) return {};
  if (!journal::detail::SyncsOff() && ::fdatasync(fd_) != 0) return Status::FromErrno("sync", path_);
  // The journal records the sync with a copy of the bytes read through fd_; clearing noted_ lets
  // the next change be reported again.
  if (journal::detail::On()) journal::detail::After(Kind::Sync, path_, ino_, fd_);
  noted_ = false;
  return {};
}

Status File::Sync() {
  if (SyncedWithItsFolder(path_)) return {};
  // Same as SyncData, but fsync also writes every attribute.
  if (!journal::detail::SyncsOff() && ::fsync(fd_) != 0) return Status::FromErrno("sync", path_);
  if (journal::detail::On()) journal::detail::After(Kind::Sync, path_, ino_, fd_);
  noted_ = false;
  return {};
}

// Afterwards the destructor closes nothing; the caller gets the descriptor, or -1 when none was
// open.
int File::Release() { return std::exchange(fd_, -1); }

Status File::Close() {
  if (fd_ < 0) return {};
  // fd_ is cleared before the close, so the destructor never closes the same number again; an
  // EINTR from close is reported as success.
  const int fd = std::exchange(fd_, -1);
  if (::close(fd) != 0 && errno != EINTR) return Status::FromErrno("close", path_);
  return {};
}

Mapping Mapping::Map(const File& file, std::size_t size, bool writable, Status* status) {
  // The mapping keeps the File's descriptor number for the journal's copies but never closes it.
  return Map(file.Descriptor(), file.Path(), size, writable, status);
}

Mapping Mapping::Map(int fd, const std::string& path, std::size_t size, bool writable, Status* status) {
  Mapping mapping;
  // A zero length is refused before mmap, which rejects it too.
  if (size == 0 || fd < 0) {
    Set(status, Status::Fail("map", path, EINVAL));
    return mapping;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    Set(status, Status::FromErrno("map", path));
    return mapping;
  }
  // MAP_SHARED makes stores into the memory changes to the file itself, which Flush then writes
  // out.
  void* p = ::mmap(nullptr, size, PROT_READ | (writable ? PROT_WRITE : 0), MAP_SHARED, fd, 0);
  if (p == MAP_FAILED) {
    Set(status, Status::FromErrno("map", path));
    return mapping;
  }
  mapping.data_ = static_cast<unsigned char*>(p);
  mapping.length_ = size;
  mapping.writable_ = writable;
  mapping.fd_ = fd;
  mapping.ino_ = st.st_ino;
  mapping.path_ = path;
  Set(status, Status());
  return mapping;
}

// Unmap may be called twice: the second call finds data_ null and only zeroes the length.
Mapping::~Mapping() { Unmap(); }

Mapping::Mapping(Mapping&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      length_(std::exchange(other.length_, 0)),
      writable_(other.writable_),
      fd_(other.fd_),
      ino_(other.ino_),
      noted_(other.noted_),
      path_(std::move(other.path_)) {}

Mapping& Mapping::operator=(Mapping&& other) noexcept {
  if (this != &other) {
    Unmap();
    data_ = std::exchange(other.data_, nullptr);
    length_ = std::exchange(other.length_, 0);
    writable_ = other.writable_;
    fd_ = other.fd_;
    ino_ = other.ino_;
    noted_ = other.noted_;
    path_ = std::move(other.path_);
  }
  return *this;
}

void Mapping::Unmap() {
  if (data_) ::munmap(data_, length_);
  data_ = nullptr;
  length_ = 0;
}

Status Mapping::Cover(std::size_t size) {
  if (size <= length_) return {};
  // An unmapped object has no mapping to grow.
  if (!data_) return Status::Fail("map", path_, EINVAL);
  // Grows in steps, so that a growing file is mapped again now and then, not per page.
  std::size_t want = size + size / 4 + 65536;
  want = (want + 4095) / 4096 * 4096;
  // MREMAP_MAYMOVE lets the address change, so pointers taken from Data() before Cover may be
  // stale afterwards.
  void* p = ::mremap(data_, length_, want, MREMAP_MAYMOVE);
  if (p == MAP_FAILED) return Status::FromErrno("map", path_);
  data_ = static_cast<unsigned char*>(p);
  length_ = want;
  return {};
}

void Mapping::NoteChanged() const {
  if (noted_ || !journal::detail::On()) return;
  journal::detail::After(Kind::Write, path_, ino_);
  noted_ = true;
}

Status Mapping::Flush() {
  // An unmapped or read-only mapping has nothing to flush and succeeds.
  if (!data_ || !writable_ || SyncedWithItsFolder(path_)) return {};
  if (!journal::detail::SyncsOff() && ::msync(data_, length_, MS_SYNC) != 0) return Status::FromErrno("sync", path_);
  if (journal::detail::On()) journal::detail::After(Kind::Sync, path_, ino_, fd_);
  noted_ = false;
  return {};
}

Status Mapping::FlushFirst(std::size_t bytes) {
  // The range must lie within the mapped length; the journal still copies the whole file as if all
  // of it were synced.
  if (!data_ || bytes == 0 || bytes > length_) return Status::Fail("sync", path_, EINVAL);
  if (SyncedWithItsFolder(path_)) return {};
  // The system syncs the file's pages that the range covers, a whole page at least.
  if (!journal::detail::SyncsOff() && ::msync(data_, bytes, MS_SYNC) != 0) return Status::FromErrno("sync", path_);
  if (journal::detail::On()) journal::detail::After(Kind::Sync, path_, ino_, fd_);
  noted_ = false;
  return {};
}

}  // namespace disk
