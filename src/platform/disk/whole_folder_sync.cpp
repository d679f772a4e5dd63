/*
 * Keeps one process-wide list of the folders whose WholeFolderSync objects are alive. Each
 * constructor adds its normalised folder and each destructor removes one entry, all under a mutex.
 * SyncedWithItsFolder asks whether a normalised path lies inside any listed folder. An atomic
 * count beside the list lets the common case of no listed folders answer without taking the lock.
 */
#include "platform/disk/whole_folder_sync.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <vector>

#include "platform/disk/entries.h"

namespace disk {
namespace {

struct Folders {
  std::mutex lock;
  std::vector<std::string> paths;
  // Mirrors paths.size(); it is written only under the lock and read without it.
  std::atomic<int> count{0};
};

Folders& Registered() {
  static Folders folders;
  return folders;
}

}  // namespace

WholeFolderSync::WholeFolderSync(const std::string& folder) : folder_(NormalPath(folder)) {
  Folders& folders = Registered();
  std::lock_guard guard(folders.lock);
  folders.paths.push_back(folder_);
  folders.count.store(static_cast<int>(folders.paths.size()));
}

WholeFolderSync::~WholeFolderSync() {
  Folders& folders = Registered();
  std::lock_guard guard(folders.lock);
  // Only one matching entry is erased, so two live objects on the same folder keep it listed until
  // both have ended.
  if (const auto it = std::find(folders.paths.begin(), folders.paths.end(), folder_); it != folders.paths.end())
    folders.paths.erase(it);
  folders.count.store(static_cast<int>(folders.paths.size()));
}

bool SyncedWithItsFolder(const std::string& path) {
  Folders& folders = Registered();
  if (folders.count.load(std::memory_order_relaxed) == 0) return false;
  const std::string normal = NormalPath(path);
  std::lock_guard guard(folders.lock);
  return std::any_of(folders.paths.begin(), folders.paths.end(),
                     [&](const std::string& folder) { return PathInside(normal, folder); });
}

}  // namespace disk
