/*
 * Records, for crash tests, each change the disk layer reports, as one tab-separated line per step
 * appended to a journal file, with a copy of the file's bytes at each sync. A single Recorder
 * behind one mutex holds the settings read from the folder's control file and tracks which files
 * and folders have changes not yet synced. Before refuses creates, writes and folder makes with
 * ENOSPC from the configured full step on, and Note kills the process when the step count reaches
 * the stop step. The first call to detail::On starts a recording named by an environment variable;
 * Record and Stop replace or end it.
 */
#include "platform/disk/journal.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <vector>

#include "platform/disk/entries.h"

namespace disk::journal {
namespace {

namespace fs = std::filesystem;
using detail::Kind;

struct Recorder {
  std::string folder;
  std::string root;
  // stop and full are step numbers from the control file, 0 meaning off; step counts the lines
  // noted, and copies numbers the sync copies.
  long stop = 0;
  long full = 0;
  long step = 0;
  long copies = 0;
  int fd = -1;
  std::map<ino_t, std::string> dirtyFiles;  // written since their last sync
  std::set<std::string> dirtyFolders;       // entries changed since their last sync
};

std::mutex& Lock() {
  static std::mutex lock;
  return lock;
}

Recorder*& Current() {
  static Recorder* recorder = nullptr;
  return recorder;
}

// Read without the lock, so a process with no recording pays one atomic load per call.
std::atomic<bool>& Flag() {
  static std::atomic<bool> on{false};
  return on;
}

// A top-level name, or a name with no slash at all, gives "/".
std::string Parent(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == 0 || slash == std::string::npos ? "/" : path.substr(0, slash);
}

void WriteAll(int fd, const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    // Gives up on an error or a zero-byte write, leaving the line partial.
    if (n <= 0) return;
    done += static_cast<std::size_t>(n);
  }
}

// The file's bytes as they stand, into a new file of the journal's folder.
std::string CopyOf(Recorder& r, int fd) {
  // The pid and the counter keep copy names apart across processes sharing the folder; when the
  // copy cannot be made the name is empty and so is the line's last field.
  const std::string name = "copy-" + std::to_string(::getpid()) + "-" + std::to_string(++r.copies);
  const int out = ::open((r.folder + "/" + name).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (out < 0) return "";
  char buffer[65536];
  off_t at = 0;
  for (;;) {
    // pread from offset 0 leaves the descriptor's own position untouched.
    const ssize_t n = ::pread(fd, buffer, sizeof buffer, at);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    WriteAll(out, std::string(buffer, static_cast<std::size_t>(n)));
    at += n;
  }
  ::close(out);
  return name;
}

const char* KindName(Kind kind) {
  switch (kind) {
    case Kind::Create: return "create";
    case Kind::Write: return "write";
    case Kind::Sync: return "sync";
    case Kind::Rename: return "rename";
    case Kind::Link: return "link";
    case Kind::Remove: return "remove";
    case Kind::MakeFolder: return "mkdir";
    case Kind::RemoveFolder: return "rmdir";
    case Kind::SyncFolder: return "syncdir";
  }
  return "?";
}

bool Recorded(const Recorder& r, const std::string& path) {
  // A path counts when it lies under root, or no root is set, and outside the journal's own
  // folder, so the journal's files never record themselves.
  return (r.root.empty() || PathInside(path, r.root)) && !PathInside(path, r.folder);
}

// Each call is one step. Creates and writes mark the inode dirty, and a create its folder too; a
// sync clears the inode and stores a copy. A rename moves every dirty path under the old name to
// the new one: renaming /a/t to /a/d turns dirty /a/t/x into /a/d/x.
void Note(Recorder& r, Kind kind, const std::string& path, ino_t ino, int fd, const std::string& to) {
  ++r.step;
  std::string line = KindName(kind);
  switch (kind) {
    case Kind::Create:
    case Kind::Write:
      line += "\t" + std::to_string(ino) + "\t" + path;
      r.dirtyFiles[ino] = path;
      if (kind == Kind::Create) r.dirtyFolders.insert(Parent(path));
      break;
    case Kind::Sync:
      line += "\t" + std::to_string(ino) + "\t" + path + "\t" + CopyOf(r, fd);
      r.dirtyFiles.erase(ino);
      break;
    case Kind::Rename: {
      line += "\t" + path + "\t" + to;
      r.dirtyFolders.insert(Parent(path));
      r.dirtyFolders.insert(Parent(to));
      for (auto& [_, file] : r.dirtyFiles)
        if (PathInside(file, path)) file = to + file.substr(path.size());
      std::set<std::string> moved;
      for (const std::string& folder : r.dirtyFolders)
        moved.insert(PathInside(folder, path) ? to + folder.substr(path.size()) : folder);
      r.dirtyFolders = std::move(moved);
      break;
    }
    case Kind::Link:
      line += "\t" + path + "\t" + to;
      r.dirtyFolders.insert(Parent(to));
      break;
    case Kind::Remove:
    case Kind::MakeFolder:
    case Kind::RemoveFolder:
      line += "\t" + path;
      r.dirtyFolders.insert(Parent(path));
      // A removed folder can no longer be synced, so it leaves the dirty set.
      if (kind == Kind::RemoveFolder) r.dirtyFolders.erase(path);
      break;
    case Kind::SyncFolder:
      line += "\t" + path;
      r.dirtyFolders.erase(path);
      break;
  }
  WriteAll(r.fd, line + "\n");
  // The check follows the write, so the stop step's own line is in the journal when the process
  // dies.
  if (r.stop > 0 && r.step == r.stop) ::kill(::getpid(), SIGKILL);
}

// Runs with the lock held. With no control file, root stays empty and stop and full stay 0; when
// the journal cannot be opened, no recording starts and the flag stays off.
void Start(const std::string& folder) {
  auto* r = new Recorder;
  r->folder = NormalPath(folder);
  std::error_code error;
  fs::create_directories(r->folder, error);
  std::ifstream control(r->folder + "/control");
  for (std::string line; std::getline(control, line);) {
    const std::size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    const std::string key = line.substr(0, eq);
    const std::string value = line.substr(eq + 1);
    if (key == "root" && !value.empty()) r->root = NormalPath(value);
    if (key == "stop") r->stop = std::atol(value.c_str());
    if (key == "full") r->full = std::atol(value.c_str());
  }
  r->fd = ::open((r->folder + "/journal").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (r->fd < 0) {
    delete r;
    return;
  }
  Current() = r;
  Flag().store(true);
}

void End() {
  Flag().store(false);
  if (Recorder* r = Current()) {
    ::close(r->fd);
    delete r;
  }
  Current() = nullptr;
}

// Always returns true; the value only makes On's static run it once.
bool FromEnvironment() {
  const char* folder = std::getenv("TOLVARIN_DISK_JOURNAL");
  if (folder != nullptr && *folder != '\0') {
    std::lock_guard guard(Lock());
    Start(folder);
  }
  return true;
}

}  // namespace

void Record(const std::string& folder) {
  detail::On();  // the environment's recording, if any, is read first and replaced
  std::lock_guard guard(Lock());
  End();
  Start(folder);
}

void Stop() {
  detail::On();
  std::lock_guard guard(Lock());
  End();
}

namespace detail {

bool On() {
  // The static makes the environment read happen on the first call only, once even across threads.
  static const bool read = FromEnvironment();
  (void)read;
  return Flag().load(std::memory_order_relaxed);
}

// Read once; only the exact value "off" turns syncs off.
bool SyncsOff() {
  static const bool off = [] {
    const char* value = std::getenv("TOLVARIN_DISK_SYNCS");
    return value != nullptr && std::string(value) == "off";
  }();
  return off;
}

int Before(Kind kind, const std::string& path) {
  if (!On()) return 0;
  std::lock_guard guard(Lock());
  Recorder* r = Current();
  // Example: with full 5, the operation that would be step 5 and every later one are refused;
  // other kinds are never refused.
  if (r == nullptr || r->full <= 0 || r->step + 1 < r->full) return 0;
  if (kind != Kind::Create && kind != Kind::Write && kind != Kind::MakeFolder) return 0;
  return Recorded(*r, NormalPath(path)) ? ENOSPC : 0;
}

void After(Kind kind, const std::string& path, ino_t ino, int fd, const std::string& to) {
  if (!On()) return;
  std::lock_guard guard(Lock());
  Recorder* r = Current();
  if (r == nullptr) return;
  const std::string normal = NormalPath(path);
  const std::string normalTo = to.empty() ? to : NormalPath(to);
  // A rename or link counts when either of its ends is recorded.
  if (!Recorded(*r, normal) && (normalTo.empty() || !Recorded(*r, normalTo))) return;
  Note(*r, kind, normal, ino, fd, normalTo);
}

void AfterSyncAll() {
  if (!On()) return;
  std::lock_guard guard(Lock());
  Recorder* r = Current();
  if (r == nullptr) return;
  // Works on copies, since Note changes the sets; a file is noted as synced only if its path still
  // opens to the same inode, and every dirty folder is noted.
  const auto files = r->dirtyFiles;
  for (const auto& [ino, path] : files) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st {};
    if (fd >= 0 && fstat(fd, &st) == 0 && st.st_ino == ino) Note(*r, Kind::Sync, path, ino, fd, "");
    if (fd >= 0) ::close(fd);
  }
  const auto folders = r->dirtyFolders;
  for (const std::string& folder : folders) Note(*r, Kind::SyncFolder, folder, 0, -1, "");
}

}  // namespace detail
}  // namespace disk::journal
