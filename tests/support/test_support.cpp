/*
 * Helpers shared by the tests: a temporary folder that removes itself, the shared fixture folder
 * and program path taken from the environment, fixture copying, and whole-file reads and writes.
 * It also runs a callback as another user in a forked child and supplies the leak checker's
 * suppressions.
 */
#include "support/test_support.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

namespace fs = std::filesystem;

namespace testing_support {

TempDir::TempDir() {
  std::random_device rd;
  // create_directory fails on an existing name, so a clash tries another random name; after 100
  // failures the constructor throws.
  for (int attempt = 0; attempt < 100; ++attempt) {
    fs::path candidate = fs::temp_directory_path() / ("tolvarin-test-" + std::to_string(rd()));
    std::error_code ec;
    if (fs::create_directory(candidate, ec)) {
      path_ = candidate;
      return;
    }
  }
  throw std::runtime_error("cannot create a temporary folder");
}

TempDir::~TempDir() {
  std::error_code ec;
  // The error_code form keeps failures from throwing out of the destructor.
  fs::remove_all(path_, ec);
}

fs::path SharedDir() {
  const char* env = std::getenv("TOLVARIN_SHARED");
  // An empty variable counts as unset.
  const fs::path shared = env && *env ? fs::path(env) : fs::path(TOLVARIN_SHARED_DEFAULT);
  // Without it every fixture read fails further on, far from the cause.
  std::error_code error;
  if (!fs::is_directory(shared / "fixtures", error)) {
    throw std::runtime_error("the shared test material is missing: no folder " + (shared / "fixtures").string() +
                             " (set TOLVARIN_SHARED to the folder that holds fixtures/)");
  }
  return shared;
}

fs::path TolvarinBinary() {
  if (const char* env = std::getenv("TOLVARIN_BINARY"); env && *env) return env;
  return "tolvarin";
}

fs::path CopyFolder(const fs::path& from, const fs::path& dest) {
  fs::create_directories(dest);
  for (const auto& entry : fs::directory_iterator(from)) {
    // Only top-level files are copied; subfolders are skipped.
    if (!entry.is_regular_file()) continue;
    fs::path target = dest / entry.path().filename();
    fs::copy_file(entry.path(), target, fs::copy_options::overwrite_existing);
    // Owner read and write are added so tests can change the copies whatever the fixture's
    // permissions.
    fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::add);
  }
  return dest;
}

std::string ReadFile(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

void WriteFile(const fs::path& file, const std::string& bytes) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out << bytes;
}

std::string AsNobody(const std::function<std::string()>& work) {
  int pipe[2];
  if (::pipe(pipe) != 0) return "";
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(pipe[0]);
    // The group is set before the user because after setuid the child can no longer change its
    // group. On failure the child exits without writing, so the parent reads "".
    if (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) ::_exit(2);
    const std::string text = work();
    (void)!::write(pipe[1], text.data(), text.size());
    ::_exit(0);
  }
  ::close(pipe[1]);
  std::string text;
  char buffer[512];
  // EOF comes only once every write end is closed, which is why the parent closed its own copy
  // first; a failed fork also ends here with "".
  for (ssize_t got; (got = ::read(pipe[0], buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<size_t>(got));
  ::close(pipe[0]);
  if (child > 0) ::waitpid(child, nullptr, 0);
  return text;
}

}  // namespace testing_support

// The leak checker's suppressions for the test programs: tests/lsan-qt.supp, read
// when the checker first needs it (at the end of the program). Kept in this file
// so that every program that uses the support links it.
extern "C" const char* __lsan_default_suppressions() {
  // Read once and kept static so the returned pointer stays valid until exit; a missing file gives
  // no suppressions.
  static const std::string text = [] {
    std::ifstream in(TOLVARIN_LSAN_SUPPRESSIONS);
    std::ostringstream all;
    all << in.rdbuf();
    return all.str();
  }();
  return text.c_str();
}
