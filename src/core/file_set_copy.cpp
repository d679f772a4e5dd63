#include "core/file_set_copy.h"

#include <filesystem>
#include <system_error>

#include "core/paths.h"
#include "platform/disk/disk.h"

namespace tolvarin {
namespace fs = std::filesystem;

namespace {

// The source copied to a hidden name beside target, checked and synced; the
// temporary name, or empty when the copy failed (nothing left behind).
fs::path StageCopy(const fs::path& source, const fs::path& target) {
  std::error_code ec;
  if (!fs::is_regular_file(source, ec)) return {};
  const std::string temp = disk::AsideNameFor(target.string());
  if (!disk::RemoveIfThere(temp) || !disk::CopyAside(source.string(), temp)) return {};
  return temp;
}

// A new file of a folder synced whole later is copied straight to its name, checked
// and unsynced: whether it was.
bool CopiedIntoNewFolder(const fs::path& source, const fs::path& target) {
  std::error_code ec;
  if (!disk::SyncedWithItsFolder(target.string()) || fs::exists(fs::symlink_status(target, ec)) ||
      !fs::is_regular_file(source, ec))
    return false;
  return static_cast<bool>(disk::CopyNew(source.string(), target.string()));
}

}  // namespace

std::vector<std::string> CopyFileSet(const std::string& sourceFolder, const std::string& targetFolder,
                                     const std::vector<std::string>& names) {
  struct Staged {
    std::string name;
    fs::path temp;
    fs::path target;
  };
  std::vector<Staged> staged;
  std::vector<fs::path> copied;  // new files written in place
  std::vector<std::string> failed;
  const std::string target = FindPath(targetFolder);
  for (const std::string& name : names) {
    const fs::path final = FindPath(JoinPath(target, name));
    const fs::path source = FindPath(JoinPath(sourceFolder, name));
    if (CopiedIntoNewFolder(source, final)) {
      copied.push_back(final);
      continue;
    }
    const fs::path temp = StageCopy(source, final);
    if (temp.empty()) {
      failed.push_back(name);
      continue;
    }
    staged.push_back({name, temp, final});
  }
  if (!failed.empty()) {
    for (const Staged& s : staged) (void)disk::RemoveIfThere(s.temp.string());
    for (const fs::path& file : copied) (void)disk::RemoveIfThere(file.string());
    return failed;
  }
  // Every copy is on the disk before the first of them takes a target's place, and
  // the folder after the last.
  for (const Staged& s : staged) {
    if (!disk::Rename(s.temp.string(), s.target.string())) {
      failed.push_back(s.name);
      (void)disk::RemoveIfThere(s.temp.string());
    }
  }
  if (!staged.empty() && !disk::SyncFolder(target)) {
    for (const Staged& s : staged) failed.push_back(s.name);
  }
  return failed;
}

bool CopyFileChecked(const std::string& source, const std::string& target) {
  if (CopiedIntoNewFolder(FindPath(source), target)) return true;
  const fs::path temp = StageCopy(FindPath(source), target);
  if (temp.empty()) return false;
  if (disk::RenameDurably(temp.string(), target)) return true;
  (void)disk::RemoveIfThere(temp.string());
  return false;
}

}  // namespace tolvarin
