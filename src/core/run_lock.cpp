#include "core/run_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <system_error>
#include <thread>

#include "core/paths.h"
#include "core/strings.h"
#include "platform/disk/file.h"

namespace tolvarin {
namespace fs = std::filesystem;
namespace {

constexpr std::chrono::milliseconds kRetryEvery{20};
// A folder swapped away under a waiting run makes it start over; one that keeps
// changing is given up on.
constexpr int kMostStarts = 100;
// The companions a backup is written into and moved out of beside its folder.
constexpr const char* kCompanionSuffixes[] = {".TOLVARIN-NEW", ".TOLVARIN-OLD"};
constexpr const char* kLockFileSuffix = ".tolvarin-lock";

std::string Absolute(const std::string& path) {
  if (IsAbsolutePath(path)) return path;
  char buffer[PATH_MAX];
  return JoinPath(::getcwd(buffer, sizeof buffer) ? buffer : "/", path);
}

// The folder as it stands on disk, without a trailing "/" and without a companion
// suffix; its case kept, so that it can be shown.
std::string LockedPath(const std::string& path) {
  const std::string found = FindPath(Absolute(path));
  std::error_code error;
  const fs::path real = fs::weakly_canonical(found, error);
  std::string text = error ? fs::path(found).lexically_normal().string() : real.string();
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  const std::string upper = ToUpper(text);
  for (const std::string suffix : kCompanionSuffixes) {
    const std::size_t name = upper.rfind('/') + 1;
    if (upper.size() > name + suffix.size() && upper.compare(upper.size() - suffix.size(), suffix.size(), suffix) == 0)
      text.erase(text.size() - suffix.size());
  }
  return text;
}

// A folder as a message names it: as given, without "." and ".." parts.
std::string Shown(const std::string& folder) {
  std::string text = fs::path(folder).lexically_normal().string();
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  return text;
}

std::string Parent(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == 0 || slash == std::string::npos ? "/" : path.substr(0, slash);
}

bool IsFolder(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The file system does not lock folders: a network share (its flock is a byte-range
// lock, which an exclusive holder takes only on a file open for writing), or one that
// refuses the lock. Every run decides so alike, by the folder's file system.
bool CannotLockFolders(int why) {
  return why == EBADF || why == ENOLCK || why == EOPNOTSUPP || why == ENOTSUP || why == EINVAL;
}
bool IsNetworkShare(int descriptor) {
  struct statfs fs;
  if (::fstatfs(descriptor, &fs) != 0) return false;
  const auto type = static_cast<unsigned long>(fs.f_type);
  return type == 0x6969 /* NFS */ || type == 0x517B /* SMB */ || type == 0xFF534D42 /* CIFS */ ||
         type == 0xFE534D42 /* SMB2 */;
}

std::string LockFileBeside(const std::string& folder) {
  const std::size_t slash = folder.rfind('/');
  return folder.substr(0, slash + 1) + "." + folder.substr(slash + 1) + kLockFileSuffix;
}

// The lock file's descriptor, held past the disk layer's file; -1 with errno set.
int OpenLockFile(const std::string& path) {
  disk::Status status;
  disk::File file = disk::File::Open(path, disk::Access::LockFile, &status);
  if (!file.IsOpen()) errno = status.error();
  return file.IsOpen() ? file.Release() : -1;
}

// Still the file its path names: not swapped away or removed while a run waited for it.
bool StillNamedBy(int descriptor, const std::string& path) {
  struct stat held, named;
  return ::fstat(descriptor, &held) == 0 && ::lstat(path.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
         held.st_ino == named.st_ino;
}

struct Wanted {
  bool exclusive = false;
  std::string shown;  // the folder, as a message names it
};

// By the folder's path on disk: the one order in which every run takes its locks.
using Plan = std::map<std::string, Wanted>;

void Want(Plan& plan, const std::string& folder, bool exclusive, const std::string& shown) {
  Wanted& entry = plan[folder];
  if (entry.shown.empty() || (exclusive && !entry.exclusive)) entry = {exclusive, shown};
}

Plan PlanFor(const std::vector<std::string>& folders) {
  Plan plan;
  for (const std::string& folder : folders) {
    if (folder.empty()) continue;
    const std::string real = LockedPath(folder);
    // A folder yet to be made is held through the nearest one above it: whoever makes
    // it, and every run on a folder inside it, holds that one too.
    std::string held = real;
    while (held != "/" && !IsFolder(held)) held = Parent(held);
    Want(plan, held, true, held == real ? Shown(folder) : held);
    for (std::size_t slash = held.find('/'); slash != std::string::npos && slash + 1 < held.size();
         slash = held.find('/', slash + 1)) {
      const std::string above = held.substr(0, slash == 0 ? 1 : slash);
      Want(plan, above, false, above);
    }
  }
  return plan;
}

enum class Outcome { Taken, Busy, Failed, Moved };

struct Waiting {
  std::chrono::steady_clock::time_point deadline;
  const std::function<void(const std::string&)>& onWait;
  bool told = false;
};

std::string Failure(const std::string& shown, int why) {
  return "The folder \"" + shown + "\" could not be locked: " + std::strerror(why);
}

// Locks one folder through its own descriptor, or the lock file beside it.
Outcome TakeOne(const std::string& folder, const Wanted& want, Waiting& waiting, LockAttempt& attempt) {
  std::string locked = folder;
  int descriptor = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (descriptor < 0) {
    const int why = errno;
    if (why == ENOENT || why == ENOTDIR || why == ELOOP) return Outcome::Moved;
    attempt.error = Failure(want.shown, why);
    return Outcome::Failed;
  }
  bool besideFile = false;
  // Where folders cannot be locked, the lock file beside the folder is locked instead.
  // One that cannot be made on a file system that is read-only is not needed (nothing
  // there changes), nor for a folder above the held ones that the run may not write.
  const auto toLockFile = [&]() -> std::optional<Outcome> {
    ::close(descriptor);
    locked = LockFileBeside(folder);
    descriptor = OpenLockFile(locked);
    besideFile = true;
    if (descriptor >= 0) return std::nullopt;
    const int why = errno;
    if (why == EROFS || (!want.exclusive && (why == EACCES || why == EPERM))) return Outcome::Taken;
    attempt.error = Failure(want.shown, why);
    return Outcome::Failed;
  };
  if (IsNetworkShare(descriptor) && folder != "/")
    if (const auto outcome = toLockFile()) return *outcome;
  for (;;) {
    if (::flock(descriptor, (want.exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB) == 0) break;
    const int why = errno;
    if (why == EINTR) continue;
    if (!besideFile && CannotLockFolders(why) && folder != "/") {
      if (const auto outcome = toLockFile()) return *outcome;
      continue;
    }
    const auto now = std::chrono::steady_clock::now();
    if (why != EWOULDBLOCK || now >= waiting.deadline) {
      ::close(descriptor);
      if (why == EWOULDBLOCK)
        attempt.busy = want.shown;
      else
        attempt.error = Failure(want.shown, why);
      return why == EWOULDBLOCK ? Outcome::Busy : Outcome::Failed;
    }
    if (!waiting.told && waiting.onWait) waiting.onWait(want.shown);
    waiting.told = true;
    std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(kRetryEvery, waiting.deadline - now));
  }
  // The run that held it may have swapped another folder in under its name meanwhile.
  if (!StillNamedBy(descriptor, locked)) {
    ::close(descriptor);
    return Outcome::Moved;
  }
  attempt.locks.Add(descriptor);
  return Outcome::Taken;
}

}  // namespace

std::string LockKey(const std::string& path) { return NormalizePath(LockedPath(path)); }

HeldLocks::~HeldLocks() { Release(); }

HeldLocks::HeldLocks(HeldLocks&& other) noexcept : descriptors_(std::move(other.descriptors_)) {
  other.descriptors_.clear();
}

HeldLocks& HeldLocks::operator=(HeldLocks&& other) noexcept {
  if (this != &other) {
    Release();
    descriptors_ = std::move(other.descriptors_);
    other.descriptors_.clear();
  }
  return *this;
}

void HeldLocks::Release() {
  for (const int descriptor : descriptors_) ::close(descriptor);  // closing drops the flock
  descriptors_.clear();
}

LockAttempt TakeFolderLocks(const std::vector<std::string>& folders, std::chrono::milliseconds wait,
                            const std::function<void(const std::string&)>& onWait) {
  LockAttempt attempt;
  Waiting waiting{std::chrono::steady_clock::now() + wait, onWait};
  for (int start = 0; start < kMostStarts; ++start) {
    bool moved = false;
    for (const auto& [folder, want] : PlanFor(folders)) {
      const Outcome outcome = TakeOne(folder, want, waiting, attempt);
      if (outcome == Outcome::Taken) continue;
      attempt.locks.Release();
      if (outcome != Outcome::Moved) return attempt;
      moved = true;
      break;
    }
    if (!moved) {
      attempt.taken = true;
      return attempt;
    }
  }
  attempt.error = "The folders to work on kept changing while they were being locked";
  return attempt;
}

HeldLocks& RunLocks() {
  static HeldLocks held;
  return held;
}

void HoldFolderRenamedIntoPlace(const std::string& folder) {
  if (RunLocks().Empty()) return;
  const int descriptor = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (descriptor < 0) return;
  // Where folders cannot be locked, the lock file beside the name already holds it.
  if (::flock(descriptor, LOCK_EX | LOCK_NB) == 0)
    RunLocks().Add(descriptor);
  else
    ::close(descriptor);
}

}  // namespace tolvarin
