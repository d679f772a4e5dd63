#include "engine/transfer/files_aside.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>
#include <unordered_map>

#include "engine/transfer/database_sets.h"
#include "platform/disk/disk.h"

namespace tolvarin {
namespace {

namespace fs = std::filesystem;

std::vector<StagedFile>& Aside() {
  static std::vector<StagedFile> files;
  return files;
}

// Where each target stands in Aside(): a run stages thousands of pictures.
std::unordered_map<std::string, std::size_t>& AsideIndex() {
  static std::unordered_map<std::string, std::size_t> index;
  return index;
}

void Forget() {
  Aside().clear();
  AsideIndex().clear();
}

bool SameFolder(const fs::path& a, const fs::path& b) {
  std::error_code ec;
  return fs::equivalent(a, b, ec);
}

std::string AsidePathFor(const std::string& target) {
  const fs::path path(target);
  const DatabaseSet& dest = Dest();
  const fs::path folder = SameFolder(path.parent_path(), dest.CourseFolder) ? fs::path(dest.TablesFolder)
                                                                            : path.parent_path();
  return (folder / (path.filename().string() + kAsideSuffix)).string();
}

bool ReadWhole(const std::string& path, std::string& bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

void Remove(const std::string& path) { disk::RemoveIfThere(path); }

// Written, closed and read back whole; a later write of the same target replaces
// the earlier one. Not synced here: whatever puts the files in place syncs each
// first (the group's staging, or the sync before a lone rename).
bool Put(const std::string& target, const std::string& bytes) {
  const std::string aside = AsidePathFor(target);
  bool ok = true;
  {
    disk::File out = disk::File::Open(aside, disk::Access::Create);
    ok = out.Append(bytes).ok() && out.Close().ok();
  }
  std::string back;
  if (!ok || !ReadWhole(aside, back) || back != bytes) {
    Remove(aside);
    return false;
  }
  const auto [at, added] = AsideIndex().try_emplace(target, Aside().size());
  if (added)
    Aside().push_back({aside, target});
  else
    Aside()[at->second].staged = aside;
  return true;
}

}  // namespace

bool WritingAside() { return !Dest().TablesFolder.empty(); }

bool CopyAside(const std::string& source, const std::string& target) {
  std::string bytes;
  return ReadWhole(source, bytes) && Put(target, bytes);
}

bool WriteAside(const std::string& target, const std::string& text) { return Put(target, text); }

bool PutInPlaceAlone(const StagedFile& file) {
  return disk::SyncFile(file.staged).ok() && disk::RenameDurably(file.staged, file.target).ok();
}

const std::vector<StagedFile>& FilesAside() { return Aside(); }

void DropFilesAside() {
  for (const StagedFile& file : Aside()) Remove(file.staged);
  Forget();
}

void ForgetFilesAside() { Forget(); }

}  // namespace tolvarin
