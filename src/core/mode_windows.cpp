/*
 * Holds the one installed callback that shows a mode's dialog, and reads from the command line
 * whether a run works in windows.
 */
#include "core/mode_windows.h"

#include <utility>

#include "core/command_line.h"
#include "core/strings.h"

namespace tolvarin {
namespace {

std::function<void(ModeWindow)>& Hook() {
  static std::function<void(ModeWindow)> hook;
  return hook;
}

}  // namespace

void SetModeWindowHook(std::function<void(ModeWindow)> show) { Hook() = std::move(show); }

bool ShowModeWindow(ModeWindow window) {
  if (!Hook()) return false;
  Hook()(window);
  return true;
}

bool RunShowsWindows(const std::string& commandLine) {
  // Interactive=TRUE decides before Mode is read; both values are upper-cased, so "true" counts.
  if (ToUpper(GetCommandArg(commandLine, "Interactive")) == "TRUE") return true;
  const std::string mode = ToUpper(GetCommandArg(commandLine, "Mode"));
  return mode == "RECOVER" || mode == "PRECISIONRESTORE" || mode == "REPAIRCORRUPTTABLE";
}

}  // namespace tolvarin
