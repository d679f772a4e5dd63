#pragma once
// The program's source files (.h and .cpp below src), for the tests that read them.
#include <filesystem>
#include <string>
#include <vector>

namespace app_testing {

struct SourceFile {
  std::string path;  // relative to src, with "/"
  std::filesystem::path file;
};

inline std::vector<SourceFile> ProgramSources() {
  const std::filesystem::path src = TOLVARIN_SOURCE_DIR;
  std::vector<SourceFile> sources;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(src)) {
    const std::string ext = entry.path().extension().string();
    if (entry.is_regular_file() && (ext == ".h" || ext == ".cpp"))
      sources.push_back({std::filesystem::relative(entry.path(), src).generic_string(), entry.path()});
  }
  return sources;
}

}  // namespace app_testing
