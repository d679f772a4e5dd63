// Fuzzes the extraction of a package: the input is a zip archive's bytes. Whatever it
// names, nothing is written outside the folder it is extracted into, no link is
// made, and an extraction that fails leaves the folder as it was (empty).
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "platform/zip/zip.h"

namespace {

namespace fs = std::filesystem;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // scratch/run/package.zip beside scratch/run/out/folder: anything written outside
  // "folder" shows in "run".
  const std::string run = fuzzing::FreshFolder("run");
  const std::string archive = run + "/package.zip";
  const std::string out = run + "/out";
  const std::string folder = out + "/folder";
  fuzzing::WriteBytes(archive, std::string_view(reinterpret_cast<const char*>(data), size));
  fs::create_directories(folder);
  const zipio::Outcome outcome = zipio::ExtractAll(archive, folder, "");

  std::error_code ec;
  for (const fs::directory_entry& entry : fs::directory_iterator(run, ec))
    if (entry.path() != archive && entry.path() != out) fuzzing::Broken("written beside the folder: " + entry.path().string());
  for (const fs::directory_entry& entry : fs::directory_iterator(out, ec))
    if (entry.path() != folder) fuzzing::Broken("written beside the folder: " + entry.path().string());
  if (fs::is_symlink(folder) || !fs::is_directory(folder)) fuzzing::Broken("the folder is no longer a folder");
  std::size_t count = 0;
  std::string first;
  for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    if (count++ == 0) first = it->path().string();
    const fs::file_status status = fs::symlink_status(it->path());
    if (fs::is_symlink(status)) fuzzing::Broken("a link was made: " + it->path().string());
    if (!fs::is_regular_file(status) && !fs::is_directory(status))
      fuzzing::Broken("neither file nor folder: " + it->path().string());
  }
  if (!outcome.ok && count != 0) fuzzing::Broken("a failed extraction (" + outcome.error + ") left " + std::to_string(count) + " entries, " + first);
  for (const std::string& written : outcome.written) {
    const std::string relative = fs::path(written).lexically_relative(folder).generic_string();
    if (relative.empty() || relative.rfind("..", 0) == 0) fuzzing::Broken("written outside: " + written);
  }
  return 0;
}
