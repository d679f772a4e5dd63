// The tolvarin program: the host's command line in, one run of start-up, the chosen
// mode and the end of the run.
#include <unistd.h>

#include <climits>
#include <csignal>
#include <string>
#include <vector>

#include "core/command_line.h"
#include "core/mode_windows.h"
#include "core/scripted_presenter.h"
#include "engine/startup.h"
#include "ui/window_session.h"

namespace {

// The folder the executable runs from: the default AppPath.
std::string ProgramFolder(const char* argv0) {
  char buffer[PATH_MAX];
  const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  std::string path = n > 0 ? std::string(buffer, static_cast<size_t>(n)) : std::string(argv0 ? argv0 : "");
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

int main(int argc, char** argv) {
  // A display or pipe that closes on the run must be an error the run can tell, not a
  // signal that ends it with nothing said.
  std::signal(SIGPIPE, SIG_IGN);
  tolvarin::SetCommandLine(tolvarin::JoinArguments(std::vector<std::string>(argv + 1, argv + argc)));
  // Scripted answers (tests) come first; then real windows when there is a display
  // (reached for only when the run shows one); otherwise the console, so that an
  // unattended run on a headless machine never waits for anyone.
  if (!tolvarin::InstallScriptedPresenterFromEnvironment()) {
    if (!tolvarin::RunShowsWindows(tolvarin::CommandLine())) {
      if (tolvarin::ui::DisplayNamed()) tolvarin::ui::StartWindowSessionWhenNeeded();
    } else if (tolvarin::ui::DisplayNamed()) {
      tolvarin::ui::StartWindowSession();
    }
  }
  tolvarin::Main(ProgramFolder(argv[0]));
}
