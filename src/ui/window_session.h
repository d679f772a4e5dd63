#pragma once
// The window session of an interactive run: the Qt application, the Qt presenter
// and progress sink, and the window helpers' hooks.
namespace tolvarin::ui {

// True when DISPLAY names an X display that answers, or WAYLAND_DISPLAY is set and
// the window system's plugin for it is present.
bool DisplayAvailable();

// True when DISPLAY or WAYLAND_DISPLAY names a display (it is not asked).
bool DisplayNamed();

// Starts the session: after it, every box, progress report, wait cursor and the
// taskbar window reach real windows. Call once, before any window is made. False,
// said on stderr and in the run log, when the display could not be reached after all:
// the run then goes on as one without a display.
bool StartWindowSession();

// For a run that shows no window of its own: the session starts with the run's first
// box or progress report (and shows the taskbar window then, when start-up asked for
// it); a run that shows neither never reaches for the display. A display that cannot
// be reached then leaves the run on the console, said on stderr and in the run log.
void StartWindowSessionWhenNeeded();

// Only the window hooks (work area, wait cursor, taskbar window), for an
// application made elsewhere (the tests).
void InstallWindowSessionHooks();

}  // namespace tolvarin::ui
