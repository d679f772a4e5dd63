#include "core/file_set_copy.h"

#include <filesystem>
#include <system_error>

#include "core/paths.h"

namespace tolvarin {
namespace fs = std::filesystem;

namespace {

// The source copied to a hidden name beside target and checked; the temporary name,
// or empty when the copy failed (nothing left behind).
fs::path StageCopy(const fs::path& source, const fs::path& target) {
  std::error_code ec;
  const fs::path temp = target.parent_path() / ("." + target.filename().string() + ".tlvcopy");
  fs::remove(temp, ec);
  const bool copied = fs::is_regular_file(source, ec) && fs::copy_file(source, temp, ec) && !ec;
  const std::uintmax_t size = fs::file_size(source, ec);
  if (!copied || ec || fs::file_size(temp, ec) != size || ec) {
    fs::remove(temp, ec);
    return {};
  }
  return temp;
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
  std::vector<std::string> failed;
  const std::string target = FindPath(targetFolder);
  for (const std::string& name : names) {
    const fs::path final = FindPath(JoinPath(target, name));
    const fs::path temp = StageCopy(FindPath(JoinPath(sourceFolder, name)), final);
    if (temp.empty()) {
      failed.push_back(name);
      continue;
    }
    staged.push_back({name, temp, final});
  }
  if (!failed.empty()) {
    for (const Staged& s : staged) {
      std::error_code ec;
      fs::remove(s.temp, ec);
    }
    return failed;
  }
  for (const Staged& s : staged) {
    std::error_code ec;
    fs::rename(s.temp, s.target, ec);
    if (ec) {
      failed.push_back(s.name);
      fs::remove(s.temp, ec);
    }
  }
  return failed;
}

bool CopyFileChecked(const std::string& source, const std::string& target) {
  const fs::path temp = StageCopy(FindPath(source), target);
  if (temp.empty()) return false;
  std::error_code ec;
  fs::rename(temp, target, ec);
  if (!ec) return true;
  fs::remove(temp, ec);
  return false;
}

}  // namespace tolvarin
