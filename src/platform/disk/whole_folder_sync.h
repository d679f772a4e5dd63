#pragma once
// A new folder that a run fills and then syncs whole (SyncTree) before anything rests
// on it needs no sync of each file in it. While a WholeFolderSync for the folder
// lives, the syncs of the files, mappings and folders inside it are left out; its
// SyncTree then puts all of it on the disk at once. A power cut before that costs only
// the new folder, which nothing used yet.
#include <string>

namespace disk {

class WholeFolderSync {
 public:
  explicit WholeFolderSync(const std::string& folder);
  ~WholeFolderSync();
  WholeFolderSync(const WholeFolderSync&) = delete;
  WholeFolderSync& operator=(const WholeFolderSync&) = delete;

 private:
  std::string folder_;
};

// Whether path is, or lies inside, a folder that is synced whole later.
bool SyncedWithItsFolder(const std::string& path);

}  // namespace disk
