#pragma once
// The dialogs that some modes consist of (the gradebook's restore-point dialog, the
// repair dialog). A window session installs how they are shown; a run without one
// cannot show them.
#include <functional>
#include <string>

namespace tolvarin {

enum class ModeWindow { GradebookRestore, RepairCorruption };

void SetModeWindowHook(std::function<void(ModeWindow)> show);
// Shows the dialog modally and returns when it closes; false when no window
// session installed the hook.
bool ShowModeWindow(ModeWindow window);

// True for the runs whose work is done in windows, by their command line: the
// interactive run, the recovery chooser, the restore-point dialog and the repair
// dialog. Any other run shows a window only for a box or its progress, and reaches
// for the display only then.
bool RunShowsWindows(const std::string& commandLine);

}  // namespace tolvarin
