// Every change the program makes to files goes through the disk layer (src/platform/disk):
// it alone opens files for writing, renames, removes, makes folders, copies and syncs,
// so that a run can be recorded and a power cut acted out on all it did. A test reads
// the sources and names any other place that changes a file itself.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "program_sources.h"

namespace {

namespace fs = std::filesystem;

// The only places below src that may change files themselves.
bool Allowed(const std::string& path) {
  // The layer itself.
  return path.rfind("platform/disk/", 0) == 0;
}

// Whether a statement (comments taken out) changes a file other than through the layer.
bool ChangesFiles(const std::string& statement) {
  static const std::regex kChanges[] = {
      // std::filesystem calls that make, copy, move, remove or alter entries
      std::regex(R"(\b(std::filesystem|fs)::(rename|remove|remove_all|copy|copy_file|copy_symlink|create_directory|)"
                 R"(create_directories|create_symlink|create_directory_symlink|create_hard_link|resize_file|)"
                 R"(permissions)\s*\()"),
      // output streams
      std::regex(R"(\bstd::(basic_)?(ofstream|fstream|filebuf)\b|\bstd::ios(_base)?::(out|app|trunc)\b)"),
      // C stdio opened for anything but reading; its own renames and removals
      std::regex(R"(\bf(re)?open\s*\([^;]*,\s*"(?!rb?")|\bstd::(rename|tmpfile)\s*\(|(^|[^\w.>])::(rename|remove)\s*\()"),
      // system calls that write, make, move, remove or alter files and folders
      std::regex(R"((^|[^\w.>])::(creat|unlink|unlinkat|renameat2?|mkdir|mkdirat|rmdir|symlink|symlinkat|link|linkat|)"
                 R"(truncate|ftruncate|write|pwrite|writev|pwritev|chmod|fchmod|fchmodat|chown|fchown|lchown|mkstemp|)"
                 R"(mkostemp|utimes|utimensat|futimens|fallocate|posix_fallocate|sync_file_range|fsync|fdatasync|)"
                 R"(syncfs|msync)\s*\()"),
  };
  static const std::regex kOpen(R"((^|[^\w.>])::(open|openat)\s*\()");
  static const std::regex kForWriting(R"(\bO_(WRONLY|RDWR|CREAT|TRUNC|APPEND)\b)");
  for (const std::regex& change : kChanges)
    if (std::regex_search(statement, change)) return true;
  return std::regex_search(statement, kOpen) && std::regex_search(statement, kForWriting);
}

TEST(FileLayer, TheRuleTellsAFileChangeFromAReadOrALayerCall) {
  struct Case {
    const char* statement;
    bool changes;
  } cases[] = {
      {"fs::rename(aside, file, ec);", true},
      {"std::filesystem::remove_all(entry.path(), removing);", true},
      {"fs::copy(entry.path(), target, fs::copy_options::recursive, ec);", true},
      {"std::ofstream out(file, std::ios::binary | std::ios::trunc);", true},
      {"std::fstream file(dbf, std::ios::binary | std::ios::in | std::ios::out);", true},
      {"FILE* f = fopen(path.c_str(), \"wb\");", true},
      {"int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW, 0666);", true},
      {"if (::mkdir(folder.c_str(), 0700) != 0) break;", true},
      {"::chmod(fullPath_.c_str(), mode);", true},
      {"std::ifstream in(path, std::ios::binary);", false},
      {"FILE* f = fopen(path.c_str(), \"rb\");", false},
      {"int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);", false},
      {"disk::Rename(from, to);", false},
      {"(void)log.file.Append(text);", false},
      {"const int code = write();", false},
      {"auto end = std::remove(names.begin(), names.end(), name);", false},
      {"EntryHandle file(zip_fopen_index(archive, index, 0));", false},
      {"const fs::path real = fs::weakly_canonical(found, error);", false},
  };
  for (const Case& c : cases) EXPECT_EQ(ChangesFiles(c.statement), c.changes) << c.statement;
}

// The file's statements, comments taken out: each ends at a ";", "{" or "}".
std::vector<std::pair<int, std::string>> Statements(const fs::path& file) {
  std::ifstream in(file);
  std::vector<std::pair<int, std::string>> statements;
  std::string line, statement;
  int first = 0;
  for (int number = 1; std::getline(in, line); ++number) {
    if (const std::size_t comment = line.find("//"); comment != std::string::npos) line.erase(comment);
    if (line.find_first_not_of(" \t") == std::string::npos || line.find_first_not_of(" \t") == line.find('#'))
      continue;
    if (statement.empty()) first = number;
    statement += line + "\n";
    if (line.find_last_of(";{}") != std::string::npos) {
      statements.emplace_back(first, statement);
      statement.clear();
    }
  }
  if (!statement.empty()) statements.emplace_back(first, statement);
  return statements;
}

TEST(FileLayer, NoCodeOutsideTheDiskLayerChangesAFileItself) {
  std::vector<std::string> found;
  const auto sources = app_testing::ProgramSources();
  for (const auto& [path, file] : sources) {
    if (Allowed(path)) continue;
    for (const auto& [number, statement] : Statements(file))
      if (ChangesFiles(statement)) found.push_back(path + ":" + std::to_string(number) + ": " + statement);
  }
  EXPECT_GT(sources.size(), 100u);
  std::string listed;
  for (const std::string& place : found) listed += "\n  " + place;
  EXPECT_TRUE(found.empty()) << "file changes outside the disk layer:" << listed;
}

}  // namespace
