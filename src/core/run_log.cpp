#include "core/run_log.h"

#include <ctime>
#include <utility>
#include <vector>

#include "core/files.h"
#include "core/paths.h"
#include "core/settings.h"
#include "core/time_stamp.h"
#include "platform/disk/file.h"
#include "platform/shell/shell.h"

namespace tolvarin {
namespace {

struct RunLogState {
  disk::File file;
  bool opened = false;
  std::vector<std::string> waiting;  // notes written before the log was first opened
  std::string rows;  // row lines gather here between step lines

  // What gathered goes to the file; a log that cannot be written stays quiet.
  void WriteRows() {
    if (!rows.empty() && file.IsOpen()) (void)file.Append(rows);
    rows.clear();
  }
  // A run that ends through exit() without closing the log keeps its last rows.
  ~RunLogState() { WriteRows(); }
};

constexpr std::size_t kRowsHeld = 1 << 16;

void CloseRunLog(RunLogState& log) {
  log.WriteRows();
  (void)log.file.Close();
}

RunLogState& Log() {
  static RunLogState state;
  return state;
}

struct DebugLogState {
  std::string name;
  bool initialised = false;
  bool enabled = false;
};

DebugLogState& Debug() {
  static DebugLogState state;
  return state;
}

bool UserContent() { return Settings().Mode == kUserContentMode; }

std::tm LocalTime(std::time_t t) {
  std::tm tm{};
  ::localtime_r(&t, &tm);
  return tm;
}

std::string FormatDay(const std::tm& tm) {
  char buffer[16];
  std::strftime(buffer, sizeof buffer, "%Y_%m_%d", &tm);
  return buffer;
}

// The local date that lies a number of days before today.
std::tm DaysBack(const std::tm& today, int days) {
  std::tm day = today;
  day.tm_mday -= days;
  day.tm_hour = 12;  // noon keeps daylight-saving changes from moving the date
  day.tm_isdst = -1;
  std::time_t t = std::mktime(&day);
  return LocalTime(t);
}

}  // namespace

std::string FormatTimeStamp(std::chrono::system_clock::time_point when) {
  const std::tm tm = LocalTime(std::chrono::system_clock::to_time_t(when));
  char buffer[32];
  std::strftime(buffer, sizeof buffer, "%Y-%m-%d %H:%M:%S", &tm);
  return buffer;
}

std::string TimeStampNow() { return FormatTimeStamp(ClockNow()); }

void BeginLog(bool writeLine) {
  if (!UserContent()) return;
  RunLogState& log = Log();
  CloseRunLog(log);
  log.file = disk::File::Open(FindPath(JoinPath(Settings().AppPath, "tolvarin.log")), disk::Access::Append);
  log.opened = log.opened || log.file.IsOpen();
  if (writeLine) WriteLog("Begin Log: " + TimeStampNow());
  for (const std::string& note : std::exchange(log.waiting, {})) WriteLogNote(note);
}

void WriteLog(const std::string& text) {
  if (UserContent()) WriteLogNote(text);
}

void WriteLogRow(const std::string& text) {
  RunLogState& log = Log();
  if (!UserContent() || !log.file.IsOpen()) return;
  log.rows += text;
  log.rows += "\r\n";
  if (log.rows.size() >= kRowsHeld) log.WriteRows();
}

void WriteLogNote(const std::string& text) {
  RunLogState& log = Log();
  if (!log.opened) log.waiting.push_back(text);
  if (!log.file.IsOpen()) return;
  // Written per line (with the row lines before it): the log is the trace support
  // reads after a run went wrong.
  log.rows += text;
  log.rows += "\r\n";
  log.WriteRows();
}

void EndLog(bool writeLine) {
  if (!UserContent()) return;
  if (writeLine) WriteLog("End Log: " + TimeStampNow());
  CloseRunLog(Log());
}

bool RunLogIsOpen() { return Log().file.IsOpen(); }

bool OpenRunLogInViewer() {
  EndLog(false);
  const bool shown = shell::OpenInViewer(FindPath(JoinPath(Settings().AppPath, "tolvarin.log")));
  BeginLog(false);
  return shown;
}

void InitDebugLog() {
  DebugLogState& debug = Debug();
  debug.initialised = true;
  const std::string& appPath = Settings().AppPath;
  if (appPath.empty()) return;
  const std::string logs = JoinPath(appPath, "logs");
  if (!FolderExists(logs) && !CreateFolderTree(logs)) {
    debug.name = JoinPath(appPath, "debuglog.txt");
    return;
  }
  const std::string folder = FindPath(logs);
  const std::tm today = LocalTime(std::time(nullptr));
  debug.name = JoinPath(folder, "debuglog_" + FormatDay(today) + ".txt");
  for (int days = 8; days <= 30; ++days) {
    const std::string old = JoinPath(folder, "debuglog_" + FormatDay(DaysBack(today, days)) + ".txt");
    if (FileExists(old)) DeleteFile(old);
  }
}

void WriteDebugLog(const std::string& text) {
  DebugLogState& debug = Debug();
  if (!debug.initialised) InitDebugLog();
  if (debug.name.empty()) return;
  if (!debug.enabled || Settings().AppPath.empty()) return;
  disk::File file = OpenFileChecked(debug.name, FileMode::Append, false);
  if (file.IsOpen()) (void)file.Append(text + "\r\n");
}

const std::string& DebugLogName() { return Debug().name; }

void SetDebugLogSwitch(bool on) { Debug().enabled = on; }

bool DebugLogSwitch() { return Debug().enabled; }

}  // namespace tolvarin
