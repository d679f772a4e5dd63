#include "ui/window_session.h"

#include <xcb/xcb.h>

#include <QApplication>
#include <QDir>
#include <QLibraryInfo>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "core/console_presenter.h"
#include "core/mode_windows.h"
#include "core/presenter.h"
#include "core/progress.h"
#include "core/run_log.h"
#include "core/window_helpers.h"
#include "ui/forms.h"
#include "ui/gb_restore_dialog.h"
#include "ui/import_windows.h"
#include "ui/main_window.h"
#include "ui/migrate_window.h"
#include "ui/progress_windows.h"
#include "ui/qt_presenter.h"
#include "ui/recover_window.h"
#include "ui/repair_dialog.h"
#include "ui/taskbar_window.h"

namespace tolvarin::ui {
namespace {

bool Set(const char* name) {
  const char* value = std::getenv(name);
  return value && *value;
}

// Qt ends the process when it cannot open its display; ask first.
bool XDisplayAnswers() {
  xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
  const bool ok = connection && xcb_connection_has_error(connection) == 0;
  if (connection) xcb_disconnect(connection);
  return ok;
}

bool WaylandPluginPresent() {
  const QDir plugins(QLibraryInfo::path(QLibraryInfo::PluginsPath) + QStringLiteral("/platforms"));
  return !plugins.entryList({QStringLiteral("libqwayland*")}, QDir::Files).isEmpty();
}

}  // namespace

bool DisplayAvailable() {
  if (Set("DISPLAY") && XDisplayAnswers()) return true;
  if (Set("WAYLAND_DISPLAY") && WaylandPluginPresent()) {
    if (!Set("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "wayland", 1);
    return true;
  }
  return false;
}

void InstallWindowSessionHooks() {
  InstallWindowHelpers();
  InstallTaskbarWindow();
  InstallRecoverChooser();
  InstallMigrateChooser();
  SetModeWindowHook([](ModeWindow window) {
    if (window == ModeWindow::GradebookRestore) {
      ShowGBRestoreMode();
    } else {
      ShowRepairCorruptionMode();
    }
  });
}

namespace {

// What a session replaced stays alive: it may be the very presenter or sink whose call
// is starting the session.
void Retire(std::unique_ptr<MessagePresenter> presenter, std::unique_ptr<ProgressSink> progress) {
  static std::vector<std::unique_ptr<MessagePresenter>> presenters;
  static std::vector<std::unique_ptr<ProgressSink>> sinks;
  presenters.push_back(std::move(presenter));
  sinks.push_back(std::move(progress));
}

// Qt ends the process (an abort) when no platform of its list starts. The display's
// platform comes first and the offscreen one, which always starts, last: a display
// that stopped answering after it was asked leaves Qt on the offscreen platform, which
// tells that the display could not be reached. The environment is put back after.
QApplication* MakeApplication() {
  static int argc = 1;
  static char name[] = "tolvarin";
  static char* argv[] = {name, nullptr};
  const char* set = std::getenv("QT_QPA_PLATFORM");
  const std::string before = set ? set : "";
  const std::string wanted = before.empty() ? "xcb" : before;
  if (wanted.find("offscreen") == std::string::npos) setenv("QT_QPA_PLATFORM", (wanted + ";offscreen").c_str(), 1);
  // Never destroyed: the run ends through exit() from inside window events.
  auto* application = new QApplication(argc, argv);
  if (before.empty()) {
    unsetenv("QT_QPA_PLATFORM");
  } else {
    setenv("QT_QPA_PLATFORM", before.c_str(), 1);
  }
  return application;
}

void SayDisplayUnreachable(const std::string& what) {
  const char* display = std::getenv("DISPLAY");
  const std::string text = "The display \"" + std::string(display ? display : "") + "\" could not be reached: " + what;
  std::fprintf(stderr, "TOLVARIN: %s\n", text.c_str());
  WriteLogNote("TOLVARIN ERROR: " + text);
}

// A session asked for by a run that shows no window of its own: started by its first
// box or progress report, or never.
bool& TaskbarWanted() {
  static bool wanted = false;
  return wanted;
}

// The Qt application with the session's windows, presenter and sink; false when the
// display did not answer (nothing of the session is installed then).
bool StartSession() {
  if (!DisplayAvailable()) return false;
  MakeApplication();
  if (QGuiApplication::platformName() == QStringLiteral("offscreen")) return false;
  qApp->setQuitOnLastWindowClosed(false);
  qApp->setApplicationName(QStringLiteral("tolvarin"));
  InstallWindowSessionHooks();
  GetDesktopWorkArea();
  InstallMainWindow();
  Retire(SetPresenter(std::make_unique<QtPresenter>()), SetProgress(std::make_unique<QtProgress>()));
  InstallImportPreview();
  return true;
}

bool StartOnDemand() {
  static bool tried = false;
  if (tried) return false;
  tried = true;
  if (StartSession()) {
    if (TaskbarWanted()) ShowTaskbarWindow();
    return true;
  }
  SayDisplayUnreachable("the run goes on without windows; its boxes are printed here and take their default button.");
  Retire(SetPresenter(std::make_unique<ConsolePresenter>()), SetProgress(std::make_unique<ConsoleProgress>()));
  return false;
}

class PresenterOnDemand : public MessagePresenter {
 public:
  int Ask(const BoxRequest& box) override {
    StartOnDemand();
    return Presenter().Ask(box);
  }
  std::string BrowseFolder(const FolderRequest& request) override {
    StartOnDemand();
    return Presenter().BrowseFolder(request);
  }
  std::string InputBox(const InputRequest& request) override {
    StartOnDemand();
    return Presenter().InputBox(request);
  }
};

class ProgressOnDemand : public ProgressSink {
 public:
  void Step(const std::string& text) override { Start().Step(text); }
  void Detail(const std::string& text) override { Start().Detail(text); }
  void Fraction(double done) override { Start().Fraction(done); }
  void Bar(const std::string& message, std::int32_t current, std::int32_t total) override {
    Start().Bar(message, current, total);
  }
  void BarFraction(const std::string& message, double fraction) override { Start().BarFraction(message, fraction); }
  void Working(const std::string& message) override { Start().Working(message); }
  void RunOperationInWindow(const ProgressPage& page, const std::function<void()>& operation) override {
    Start().RunOperationInWindow(page, operation);
  }
  void OperationMessage(const std::string& text) override { Start().OperationMessage(text); }
  // Nothing is on screen to close or to keep alive.
  void Close() override {}
  void Pump() override {}

 private:
  static ProgressSink& Start() {
    StartOnDemand();
    return Progress();
  }
};

}  // namespace

bool StartWindowSession() {
  if (StartSession()) return true;
  SayDisplayUnreachable("the program's windows cannot be shown.");
  return false;
}

bool DisplayNamed() { return Set("DISPLAY") || Set("WAYLAND_DISPLAY"); }

void StartWindowSessionWhenNeeded() {
  SetTaskbarWindowHooks([] { TaskbarWanted() = true; }, [] { TaskbarWanted() = false; });
  Retire(SetPresenter(std::make_unique<PresenterOnDemand>()), SetProgress(std::make_unique<ProgressOnDemand>()));
}

}  // namespace tolvarin::ui
