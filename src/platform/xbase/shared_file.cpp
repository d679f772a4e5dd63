/*
 * Keeps one descriptor per file and process, together with the book of byte-range locks this
 * process's handles hold. Open looks the file up by device and inode in a process-wide table of
 * weak pointers, so handles of one file share one SharedFile while any of them lives. Lock asks
 * fcntl only when no handle of the process already holds the range, and it records each owner's
 * range with a count. Unlock and UnlockAll give back to the system only the bytes no remaining
 * entry covers. The file's first bytes can be read and written through a shared mapping instead of
 * system calls.
 */
#include "platform/xbase/shared_file.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <map>
#include <thread>
#include <utility>

#include "platform/xbase/xbase.h"

namespace xbase::detail {
namespace {

using FileKey = std::pair<dev_t, ino_t>;

// Function-local, so the table is made on first use; weak pointers let it find a live file without
// keeping that file open.
std::map<FileKey, std::weak_ptr<SharedFile>>& OpenFiles() {
  static std::map<FileKey, std::weak_ptr<SharedFile>> files;
  return files;
}

// Errors meaning refusal map to kErrorAccess; any other error is a failed create or a failed read,
// depending on create.
int CodeOfErrno(int error, bool create) {
  if (error == EACCES || error == EPERM || error == EROFS || error == ETXTBSY || error == EBUSY) return kErrorAccess;
  return create ? kErrorCreate : kErrorRead;
}

// Sets or clears a lock without waiting (F_SETLK), retrying only when a signal interrupts. False
// leaves the cause in errno, and a length of 0 reaches to the file's end, as fcntl defines.
bool SetLock(int fd, short type, std::int64_t offset, std::int64_t length) {
  struct flock lock {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = static_cast<off_t>(offset);
  lock.l_len = static_cast<off_t>(length);
  while (fcntl(fd, F_SETLK, &lock) != 0) {
    if (errno != EINTR) return false;
  }
  return true;
}

}  // namespace

// Touching the book constructs its static now, so that it is destroyed after objects made later.
void SharedFile::KeepOpenFilesBook() { (void)OpenFiles(); }

std::shared_ptr<SharedFile> SharedFile::Open(const std::string& path, bool create, int& code) {
  code = kSuccess;
  struct stat st {};
  // A file that exists may already be open in this process; a missing file is only allowed with
  // create.
  if (stat(path.c_str(), &st) == 0) {
    if (!S_ISREG(st.st_mode)) {
      // A directory counts as refused, and any other non-regular file as unreadable.
      code = S_ISDIR(st.st_mode) ? kErrorAccess : kErrorRead;
      return nullptr;
    }
    auto& files = OpenFiles();
    auto it = files.find({st.st_dev, st.st_ino});
    if (it != files.end()) {
      auto existing = it->second.lock();
      // A forked child inherits the table but not the parent's locks: it starts over.
      if (existing && existing->pid_ == getpid()) {
        // With create, a file already open here is truncated through the shared descriptor rather
        // than opened again.
        if (create && !existing->Truncate(0)) {
          code = kErrorCreate;
          return nullptr;
        }
        return existing;
      }
      // A dead entry, or one from another process, is dropped before the file is opened anew.
      files.erase(it);
    }
  } else if (!create) {
    code = errno == EACCES ? kErrorAccess : kErrorRead;
    return nullptr;
  }

  disk::Status status;
  disk::File opened = disk::File::Open(path, create ? disk::Access::Create : disk::Access::ReadWriteOrRead, &status);
  if (!opened.IsOpen()) {
    code = CodeOfErrno(status.error(), create);
    return nullptr;
  }
  // Device and inode come from the opened descriptor, because a file just created had none when
  // stat ran.
  if (fstat(opened.Descriptor(), &st) != 0 || !S_ISREG(st.st_mode)) {
    code = kErrorRead;
    return nullptr;
  }
  std::shared_ptr<SharedFile> file(new SharedFile());
  file->fd_ = opened.Descriptor();
  file->file_ = std::move(opened);
  file->pid_ = getpid();
  file->dev_ = st.st_dev;
  file->ino_ = st.st_ino;
  OpenFiles()[{st.st_dev, st.st_ino}] = file;
  return file;
}

// Drops the table entry only while it is expired, so an entry of a live file with this device and
// inode is never removed.
SharedFile::~SharedFile() {
  head_.Unmap();
  (void)file_.Close();
  auto& files = OpenFiles();
  auto it = files.find({dev_, ino_});
  if (it != files.end() && it->second.expired()) files.erase(it);
}

std::int64_t SharedFile::Size() const {
  std::int64_t size = -1;
  return file_.Size(size) ? size : -1;
}

// The read's status is ignored; only the count of bytes that arrived is returned.
std::size_t SharedFile::ReadSome(std::int64_t offset, void* to, std::size_t count) const {
  std::size_t got = 0;
  (void)file_.ReadAt(offset, to, count, got);
  return got;
}

bool SharedFile::Read(std::int64_t offset, void* to, std::size_t count) const {
  // A negative offset fails without reading.
  return offset >= 0 && ReadSome(offset, to, count) == count;
}

bool SharedFile::Write(std::int64_t offset, std::string_view bytes) {
  return static_cast<bool>(file_.WriteAt(offset, bytes));
}

bool SharedFile::Truncate(std::int64_t size) {
  if (!file_.Writable()) return false;
  // Cutting the file below kMinMappedSize drops the head mapping and clears headTried_, so MapHead
  // tries again once the file grows back.
  if (head_.IsMapped() && size < kMinMappedSize) {
    head_.Unmap();
    headTried_ = false;
  }
  return static_cast<bool>(file_.Truncate(size));
}

bool SharedFile::Grow(std::int64_t size) {
  const disk::Status status = file_.Allocate(size);
  // The failure's cause is passed on in errno.
  if (!status) errno = status.error();
  return static_cast<bool>(status);
}

// The mapped head is flushed before the data sync; a failed flush skips the sync.
bool SharedFile::Sync() { return head_.Flush() && file_.SyncData(); }

// Mapped once the file holds a whole header's start: bytes within the mapped page
// stay readable as long as the file is not cut below them, which only a rewrite of
// the whole file would do.
bool SharedFile::MapHead() {
  if (head_.IsMapped()) return true;
  if (headTried_) return false;
  std::int64_t size = Size();
  if (size < kMinMappedSize) return false;
  // Only one attempt per mapping: after a failed map, headTried_ stops further attempts until
  // Truncate clears it.
  headTried_ = true;
  head_ = disk::Mapping::Map(file_, kHeadBytes, file_.Writable());
  return head_.IsMapped();
}

bool SharedFile::ReadHead(std::int64_t offset, void* to, std::size_t count) {
  // Only ranges inside the first kMinMappedSize bytes use the mapping; offset 30 with 4 bytes ends
  // at 34 and goes through Read.
  if (offset < 0 || offset + static_cast<std::int64_t>(count) > kMinMappedSize || !MapHead())
    return Read(offset, to, count);
  std::memcpy(to, head_.Data() + offset, count);
  return true;
}

bool SharedFile::WriteHead(std::int64_t offset, std::string_view bytes) {
  // A read-only file refuses the fallback write as well.
  if (!file_.Writable()) return false;
  if (offset < 0 || offset + static_cast<std::int64_t>(bytes.size()) > kMinMappedSize || !MapHead())
    return Write(offset, bytes);
  std::memcpy(head_.Data() + offset, bytes.data(), bytes.size());
  head_.NoteChanged();
  return true;
}

// The book keeps one-byte locks (records, headers) by offset and the few longer
// ranges (whole-file locks) in a list, so that a table with thousands of locked
// records still answers at once.
SharedFile::Held* SharedFile::Find(const void* owner, std::int64_t offset, std::int64_t length) {
  if (length == 1) {
    auto it = bytes_.find(offset);
    if (it == bytes_.end()) return nullptr;
    for (Held& h : it->second) {
      if (h.owner == owner) return &h;
    }
    return nullptr;
  }
  // Longer ranges match only on the exact offset and length.
  for (Held& h : wide_) {
    if (h.owner == owner && h.offset == offset && h.length == length) return &h;
  }
  return nullptr;
}

// Whether a single longer range of owner (of any owner when owner is null) contains the whole
// range; ranges pieced together from several locks do not count.
bool SharedFile::WideCovers(const void* owner, std::int64_t offset, std::int64_t length) const {
  return std::any_of(wide_.begin(), wide_.end(), [&](const Held& h) {
    return (owner == nullptr || h.owner == owner) && h.offset <= offset && offset + length <= h.offset + h.length;
  });
}

// Whether any handle of this process holds the range, through a one-byte lock for a single byte or
// through one containing longer range.
bool SharedFile::ProcessHolds(std::int64_t offset, std::int64_t length) const {
  if (length == 1) {
    auto it = bytes_.find(offset);
    if (it != bytes_.end() && !it->second.empty()) return true;
  }
  return WideCovers(nullptr, offset, length);
}

bool SharedFile::Holds(const void* owner, std::int64_t offset, std::int64_t length) const {
  if (length == 1) {
    auto it = bytes_.find(offset);
    if (it != bytes_.end() && std::any_of(it->second.begin(), it->second.end(),
                                          [&](const Held& h) { return h.owner == owner; }))
      return true;
  }
  return WideCovers(owner, offset, length);
}

// A repeat by the same owner on the same range only counts up, and Unlock must then be called as
// many times.
int SharedFile::Lock(const void* owner, std::int64_t offset, std::int64_t length, int waitMs) {
  if (Held* held = Find(owner, offset, length)) {
    ++held->times;
    return kSuccess;
  }
  // When another handle already holds the range, the process already has the system lock, so only
  // the book changes.
  if (!ProcessHolds(offset, length)) {
    // A read-only descriptor takes a read lock, since fcntl refuses a write lock on it.
    short type = file_.Writable() ? F_WRLCK : F_RDLCK;
    // With waitMs 0 the deadline is now, so a conflict gives kLocked after a single try.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
    while (!SetLock(fd_, type, offset, length)) {
      // EAGAIN and EACCES both report a conflicting lock, since POSIX allows either; EDEADLK is
      // retried as well.
      if (errno != EAGAIN && errno != EACCES && errno != EDEADLK) return kErrorAccess;
      if (std::chrono::steady_clock::now() >= deadline) return kLocked;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  // Recorded even when no system call was made, so that the last release can tell which bytes are
  // still held.
  Held held{owner, offset, length, 1};
  if (length == 1) {
    bytes_[offset].push_back(held);
  } else {
    wide_.push_back(held);
  }
  return kSuccess;
}

namespace {
// The first lock of another process that conflicts with [offset, offset + length);
// false when there is none (or the question cannot be asked).
bool OtherLock(int fd, std::int64_t offset, std::int64_t length, struct flock& lock) {
  // Asking with a write lock also reports a conflicting read lock; locks of the calling process
  // never conflict, so they are not reported.
  lock = {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  lock.l_start = static_cast<off_t>(offset);
  lock.l_len = static_cast<off_t>(length);
  return fcntl(fd, F_GETLK, &lock) == 0 && lock.l_type != F_UNLCK;
}
}  // namespace

bool SharedFile::LockedElsewhere(std::int64_t offset, std::int64_t length) const {
  struct flock lock;
  return OtherLock(fd_, offset, length, lock);
}

bool SharedFile::WideLockElsewhere(std::int64_t offset) const {
  struct flock lock;
  // A conflicting lock whose length is not 1 is wide, including length 0, which reaches to the
  // file's end.
  return OtherLock(fd_, offset, 1, lock) && lock.l_len != 1;
}

// Gives back to the system the bytes of a range that no handle of this process
// still holds (locks of the process merge, so unlocking blindly would also free
// bytes that another handle still needs).
void SharedFile::ReleaseUncovered(std::int64_t offset, std::int64_t length) {
  // Collects the pieces of the range still held by longer ranges or one-byte locks. Releasing
  // [100, 110) while [0, 104) and byte 107 are held unlocks [104, 107) and [108, 110).
  std::vector<std::pair<std::int64_t, std::int64_t>> cover;
  for (const Held& h : wide_) {
    std::int64_t from = std::max(offset, h.offset);
    std::int64_t to = std::min(offset + length, h.offset + h.length);
    if (from < to) cover.emplace_back(from, to);
  }
  if (length == 1) {
    auto it = bytes_.find(offset);
    // A single byte that another owner still holds stays locked.
    if (it != bytes_.end() && !it->second.empty()) return;
  } else {
    for (const auto& [at, holders] : bytes_) {
      if (!holders.empty() && at >= offset && at < offset + length) cover.emplace_back(at, at + 1);
    }
  }
  std::sort(cover.begin(), cover.end());
  std::int64_t at = offset;
  for (auto [from, to] : cover) {
    if (from > at) SetLock(fd_, F_UNLCK, at, from - at);
    at = std::max(at, to);
  }
  if (at < offset + length) SetLock(fd_, F_UNLCK, at, offset + length - at);
}

void SharedFile::Unlock(const void* owner, std::int64_t offset, std::int64_t length) {
  Held* held = Find(owner, offset, length);
  // An unknown owner or range is ignored, and a counted lock goes only when its count reaches
  // zero.
  if (!held || --held->times > 0) return;
  if (length == 1) {
    auto it = bytes_.find(offset);
    // Lock adds at most one entry per owner and byte, so this removes exactly that entry.
    std::erase_if(it->second, [&](const Held& h) { return h.owner == owner; });
    if (it->second.empty()) bytes_.erase(it);
  } else {
    std::erase_if(wide_, [&](const Held& h) { return h.owner == owner && h.offset == offset && h.length == length; });
  }
  ReleaseUncovered(offset, length);
}

void SharedFile::UnlockAll(const void* owner) {
  // The owner's longer ranges leave the book first and are released last, so that releasing them
  // sees a book without them.
  std::vector<Held> wide;
  for (const Held& h : wide_) {
    if (h.owner == owner) wide.push_back(h);
  }
  std::erase_if(wide_, [&](const Held& h) { return h.owner == owner; });
  // Single bytes that nobody else holds go back in runs of neighbours.
  std::vector<std::int64_t> freed;
  for (auto it = bytes_.begin(); it != bytes_.end();) {
    std::size_t before = it->second.size();
    std::erase_if(it->second, [&](const Held& h) { return h.owner == owner; });
    if (it->second.empty()) {
      // Only bytes whose last holder was this owner are freed.
      if (before > 0) freed.push_back(it->first);
      it = bytes_.erase(it);
    } else {
      ++it;
    }
  }
  std::sort(freed.begin(), freed.end());
  // Runs of neighbouring bytes go back in one call each: freed bytes 5, 6, 7 and 10 give [5, 8)
  // and [10, 11).
  for (std::size_t i = 0; i < freed.size();) {
    std::size_t j = i + 1;
    while (j < freed.size() && freed[j] == freed[j - 1] + 1) ++j;
    std::int64_t from = freed[i];
    std::int64_t length = freed[j - 1] - from + 1;
    // With no longer range left in the process, and nobody holding the freed bytes, the run is
    // unlocked directly.
    if (wide_.empty()) {
      SetLock(fd_, F_UNLCK, from, length);
    } else {
      ReleaseUncovered(from, length);
    }
    i = j;
  }
  // Each of the owner's longer ranges gives back only what other entries no longer cover.
  for (const Held& h : wide) ReleaseUncovered(h.offset, h.length);
}

}  // namespace xbase::detail
