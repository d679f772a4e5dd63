/*
 * Starts the program under test as a child process and collects what it leaves behind: its exit
 * status, the transcript of its boxes, its settings dump and its stderr. HostRun owns a scratch
 * folder (dir_) with the host folder "Host" inside it; Put, HostIni, Log and Entries read and
 * write under that host folder. Every run goes through Start, which first calls Environment to
 * write the answers file and remove the previous transcript and settings files, then spawns the
 * program, waits for it and reads those files back. All runs of one HostRun use the same file
 * names, so each run's results replace the previous run's. The free helpers split text into lines,
 * cut the log down to the last run, build a game package through a backup run and format a run for
 * failure messages.
 */
#include "host_run.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iterator>

#include <gtest/gtest.h>

#include "engine/startup.h"

extern char** environ;

namespace fs = std::filesystem;

namespace app_testing {
namespace {

// The program under test: TOLVARIN_BINARY when the runner sets it, else the one built
// beside this test program (build/<kind>/bin/tolvarin).
std::string ProgramUnderTest() {
  // An empty TOLVARIN_BINARY counts as unset.
  if (const char* env = std::getenv("TOLVARIN_BINARY"); env && *env) return env;
  std::error_code ec;
  // If the link cannot be read, ec is set and the lookup below is skipped.
  const fs::path self = fs::read_symlink("/proc/self/exe", ec);
  if (!ec) {
    // Goes three levels up from the test program itself: <root>/x/y/test becomes
    // <root>/bin/tolvarin.
    const fs::path beside = self.parent_path().parent_path().parent_path() / "bin" / "tolvarin";
    if (fs::exists(beside)) return beside.string();
  }
  return testing_support::TolvarinBinary().string();
}

}  // namespace

// This initialiser reads dir_, so it depends on dir_ being declared before app_ in the class.
HostRun::HostRun() : app_(dir_.str() + "/Host") { fs::create_directories(app_); }

void HostRun::Put(const std::string& relative, const std::string& bytes) const {
  const fs::path file = At(relative);
  // Creates any missing folders, so a nested relative path such as "a/b/c.txt" can be written
  // directly.
  fs::create_directories(file.parent_path());
  testing_support::WriteFile(file, bytes);
}

void HostRun::HostIni(const std::string& tolvarinLines, const std::string& name) const {
  // The caller's lines are appended verbatim, so they must bring their own CR LF endings.
  Put(name, "[Edition]\r\nVersion=7\r\n\r\n[Tolvarin]\r\n" + tolvarinLines);
}

std::string HostRun::Log() const {
  // When there is no log this returns "", and LogLines then returns an empty vector.
  return fs::exists(At("tolvarin.log")) ? testing_support::ReadFile(At("tolvarin.log")) : "";
}

std::vector<std::string> HostRun::LogLines() const { return Lines(Log()); }

std::vector<std::string> HostRun::Entries(const std::string& relative) const {
  std::vector<std::string> names;
  // With no error_code, directory_iterator throws on a missing folder. The names are sorted
  // because the iteration order is unspecified.
  for (const auto& entry : fs::directory_iterator(relative.empty() ? app_ : At(relative)))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

void HostRun::AddEnvironment(const std::string& entry) {
  // The prefix keeps its '=', so adding "PATH=x" removes "PATH=..." but leaves "PATHEXT=...".
  const std::string name = entry.substr(0, entry.find('=') + 1);
  // The latest entry of a name wins, and each name appears at most once.
  std::erase_if(environment_, [&](const std::string& own) { return own.rfind(name, 0) == 0; });
  environment_.push_back(entry);
}

std::string HostRun::Program() { return ProgramUnderTest(); }

// This matches the TMPDIR that Environment sets when the test has added none.
std::string HostRun::Temp() const { return dir_.str() + "/tmp/tolvarin-" + std::to_string(::getuid()); }

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t pos = 0;
  // Example: "a\r\nb\n" gives {"a","b"} and "a\n\nb" gives {"a","","b"}. A final newline adds no
  // empty line, and empty text gives no lines.
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    std::string line = text.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
    if (end == std::string::npos) break;
    pos = end + 1;
  }
  return lines;
}

std::vector<std::string> LastRunLog(const std::string& app) {
  const fs::path log = fs::path(app) / "tolvarin.log";
  std::vector<std::string> lines = fs::exists(log) ? Lines(testing_support::ReadFile(log)) : std::vector<std::string>{};
  for (auto at = lines.rbegin(); at != lines.rend(); ++at)
    if (at->rfind("Begin Log: ", 0) == 0) return {std::prev(at.base()), lines.end()};
  return lines;
}

RunResult HostRun::Run(const std::vector<std::string>& args, const std::vector<std::string>& answers,
                       const std::string& binary) const {
  return Start(args, answers, binary, true, "");
}

RunResult HostRun::RunUnscripted(const std::vector<std::string>& args) const {
  // Goes through the same spawn path, but with scripted false, so no answers or transcript
  // variable reaches the program.
  std::vector<std::string> all{"AppPath:" + app_};
  all.insert(all.end(), args.begin(), args.end());
  return Start(all, {}, "", false, "");
}

RunResult HostRun::RunOnDisplay(const std::vector<std::string>& args, const std::vector<std::string>& steps,
                                const std::string& display) const {
  return Start(args, steps, "", false, display);
}

std::vector<std::string> HostRun::Environment(const std::vector<std::string>& answers, bool scripted,
                                              const std::string& display) const {
  const std::string answersFile = dir_.str() + "/answers.txt";
  const std::string transcriptFile = dir_.str() + "/transcript.txt";
  const std::string settingsFile = dir_.str() + "/settings.txt";
  std::string script;
  for (const std::string& answer : answers) script += answer + "\n";
  testing_support::WriteFile(answersFile, script);
  // These files are removed so that a run which never writes them cannot return the previous run's
  // content; result.settings then stays empty.
  fs::remove(transcriptFile);
  fs::remove(settingsFile);

  std::vector<std::string> envStrings;
  // An entry the test adds replaces this process's own of the same name.
  const auto added = [this](const std::string& entry) {
    const std::string name = entry.substr(0, entry.find('=') + 1);
    return std::any_of(environment_.begin(), environment_.end(),
                       [&](const std::string& own) { return own.rfind(name, 0) == 0; });
  };
  // Copies this process's environment, minus names the test added itself and minus the names this
  // function sets on its own.
  for (char** e = environ; *e; ++e) {
    const std::string entry = *e;
    if (added(entry)) continue;
    // The runner's own answers, transcript, display and temporary-folder settings are dropped, so
    // a console run stays a console run whatever machine it runs on.
    if (entry.rfind("TOLVARIN_ANSWERS=", 0) == 0 || entry.rfind("TOLVARIN_TRANSCRIPT=", 0) == 0 ||
        entry.rfind("TOLVARIN_SETTINGS_DUMP=", 0) == 0 || entry.rfind("DISPLAY=", 0) == 0 ||
        entry.rfind("WAYLAND_DISPLAY=", 0) == 0 || entry.rfind("TMPDIR=", 0) == 0 ||
        entry.rfind("TOLVARIN_WINDOW_SHOTS=", 0) == 0)
      continue;
    envStrings.push_back(entry);
  }
  // The staging folders under the temporary folder are the test's own, never shared
  // with the runs of other tests at the same time.
  if (std::none_of(environment_.begin(), environment_.end(),
                   [](const std::string& entry) { return entry.rfind("TMPDIR=", 0) == 0; })) {
    fs::create_directories(dir_.str() + "/tmp");
    envStrings.push_back("TMPDIR=" + dir_.str() + "/tmp");
  }
  if (scripted) {
    envStrings.push_back(std::string(tolvarin::kAnswersVariable) + "=" + answersFile);
    envStrings.push_back(std::string(tolvarin::kTranscriptVariable) + "=" + transcriptFile);
  }
  if (!display.empty()) {
    // Real windows on the test's own X server, each box and window driven by the steps.
    const std::string runtime = dir_.str() + "/runtime";
    fs::create_directories(runtime);
    // Permissions are set to owner only (0700) on the runtime folder given to the program.
    fs::permissions(runtime, fs::perms::owner_all);
    envStrings.push_back("DISPLAY=" + display);
    envStrings.push_back("QT_QPA_PLATFORM=xcb");
    envStrings.push_back("XDG_RUNTIME_DIR=" + runtime);
    envStrings.push_back("TOLVARIN_WINDOW_ANSWERS=" + answersFile);
    envStrings.push_back("TOLVARIN_WINDOW_TRANSCRIPT=" + transcriptFile);
    // Pictures of every run into a folder of its own, so that a later run's boxes
    // do not write over an earlier one's: <shots>/<Suite.Test>/<run>/.
    if (const char* shots = std::getenv("TOLVARIN_WINDOW_SHOTS"); shots && *shots && !added("TOLVARIN_WINDOW_SHOTS=")) {
      const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
      const fs::path folder = fs::path(shots) /
                              (test ? std::string(test->test_suite_name()) + "." + test->name() : "runs") /
                              std::to_string(++displayRuns_);
      fs::create_directories(folder);
      envStrings.push_back("TOLVARIN_WINDOW_SHOTS=" + folder.string());
    }
  }
  // The settings dump is requested on every run, scripted or not.
  envStrings.push_back(std::string(tolvarin::kSettingsDumpVariable) + "=" + settingsFile);
  // The test's own entries come last.
  envStrings.insert(envStrings.end(), environment_.begin(), environment_.end());
  // A program with windows keeps what Qt's libraries keep: the same suppressions
  // as the test programs.
  if (!std::getenv("LSAN_OPTIONS"))
    envStrings.push_back(std::string("LSAN_OPTIONS=suppressions=") + TOLVARIN_LSAN_SUPPRESSIONS);
  return envStrings;
}

std::vector<std::string> HostRun::DisplayEnvironment(const std::vector<std::string>& steps,
                                                     const std::string& display) const {
  return Environment(steps, false, display);
}

RunResult HostRun::Start(const std::vector<std::string>& args, const std::vector<std::string>& answers,
                         const std::string& binary, bool scripted, const std::string& display) const {
  const std::string transcriptFile = dir_.str() + "/transcript.txt";
  const std::string settingsFile = dir_.str() + "/settings.txt";
  const std::string stderrFile = dir_.str() + "/stderr.txt";
  // Environment must run before the spawn, because it writes the answers file the child reads.
  std::vector<std::string> envStrings = Environment(answers, scripted, display);

  const std::string program = binary.empty() ? ProgramUnderTest() : binary;
  std::vector<std::string> argStrings{program};
  argStrings.insert(argStrings.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // These pointers point into argStrings and envStrings, which must stay alive until posix_spawn
  // returns. argv[0] is the program path.
  for (std::string& a : argStrings) argv.push_back(a.data());
  argv.push_back(nullptr);

  std::vector<char*> envp;
  for (std::string& e : envStrings) envp.push_back(e.data());
  envp.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // stderr goes to a file truncated on each run, and stdin is /dev/null, so the child can never
  // block on console input.
  posix_spawn_file_actions_addopen(&actions, 2, stderrFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  // Without a working folder, the child starts in this process's current folder.
  if (!workingFolder_.empty()) posix_spawn_file_actions_addchdir_np(&actions, workingFolder_.c_str());
  RunResult result;
  pid_t pid = 0;
  // posix_spawn does no PATH search, so the program must be given as a path.
  const int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  // If the spawn fails, status stays -1 and stderrText says why.
  if (rc != 0) {
    result.stderrText = std::string("cannot start ") + program + ": " + std::strerror(rc);
    return result;
  }
  int status = 0;
  // Retries waitpid when a signal interrupts it.
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // Follows the shell convention for signals: a child killed by SIGKILL (9) reports 137.
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  result.boxes = tolvarin::ReadTranscript(transcriptFile);
  if (fs::exists(settingsFile))
    for (const std::string& line : Lines(testing_support::ReadFile(settingsFile))) {
      const size_t eq = line.find('=');
      if (eq != std::string::npos) result.settings[line.substr(0, eq)] = line.substr(eq + 1);
    }
  result.stderrText = testing_support::ReadFile(stderrFile);
  return result;
}

RunResult HostRun::RunHere(const std::vector<std::string>& args, const std::vector<std::string>& answers) const {
  // Same as RunUnscripted's prefix, but scripted, with the given answers.
  std::vector<std::string> all{"AppPath:" + app_};
  all.insert(all.end(), args.begin(), args.end());
  return Run(all, answers);
}

RunResult MakeGamePackage(const HostRun& host, const std::string& app, const std::string& course,
                          const std::string& package) {
  RunResult backed =
      host.Run({"AppPath:" + app, "Mode:UserContent", "Operation:BACKUP", "CoursePath:" + course, "BackupPath:" + package});
  if (backed.status == 0)
    for (const char* file : {"/TOLVARIN.INI", "/Status.DBF"}) std::filesystem::remove(package + file);
  return backed;
}

std::string Shown(const RunResult& run) {
  std::string text = run.stderrText;
  // Each box becomes a line "[title] text" after the stderr text.
  for (const tolvarin::ShownBox& box : run.boxes) text += "\n[" + box.box.title + "] " + box.box.text;
  return text;
}

}  // namespace app_testing
