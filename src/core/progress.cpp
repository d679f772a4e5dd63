/*
 * Holds the one installed progress sink, making a console sink on first use, and forwards the
 * engine's progress calls to it. The console sink keeps the current step, detail and percent, and
 * reprints the whole line on each Step and on each Detail or Fraction that changes what it shows.
 */
#include "core/progress.h"

#include <algorithm>
#include <cmath>
#include <iostream>
#include <utility>

#include "core/settings.h"
#include "core/strings.h"

namespace tolvarin {
namespace {

std::unique_ptr<ProgressSink>& Installed() {
  static std::unique_ptr<ProgressSink> sink;
  return sink;
}

}  // namespace

ConsoleProgress::ConsoleProgress(std::ostream& out) : out_(out) {}
ConsoleProgress::ConsoleProgress() : out_(std::cerr) {}

void ConsoleProgress::Step(const std::string& text) {
  step_ = text;
  // A new step drops the old detail, so it does not trail under a step it does not belong to.
  detail_.clear();
  Print();
}

void ConsoleProgress::Detail(const std::string& text) {
  if (text == detail_) return;  // nothing in the line changed
  detail_ = text;
  Print();
}

void ConsoleProgress::Fraction(double done) {
  // Rounded to whole percent after clamping: 0.456 gives 46, 1.7 gives 100; percent_ starts at -1,
  // so the first Fraction always prints.
  const int percent = static_cast<int>(std::lround(std::clamp(done, 0.0, 1.0) * 100));
  if (percent == percent_) return;  // one line per visible change
  percent_ = percent;
  Print();
}

void ConsoleProgress::Print() {
  // A line with nothing to tell (an import's per-table report without a step) is
  // left out. A step is printed each time it is begun, also when its text repeats
  // (the construction begins the same step at every folder).
  if (step_.empty() && detail_.empty()) return;
  std::string line = "[";
  // Padded to three places so the step lines up: 5 gives "[  5%]", 100 gives "[100%]"; before any
  // Fraction the four blanks keep that width.
  if (percent_ >= 0)
    line += std::string(percent_ < 10 ? "  " : percent_ < 100 ? " " : "") + std::to_string(percent_) + "%";
  else
    line += "    ";
  line += "] " + step_;
  // A detail without a step is printed alone, without the ": " separator.
  if (!detail_.empty()) line += (step_.empty() ? "" : ": ") + detail_;
  out_ << line << "\n";
  out_.flush();
}

ProgressSink& Progress() {
  auto& sink = Installed();
  if (!sink) sink = std::make_unique<ConsoleProgress>();
  return *sink;
}

std::unique_ptr<ProgressSink> SetProgress(std::unique_ptr<ProgressSink> sink) {
  // Hands back the sink it replaced, so the caller can put it back; empty when none was made yet.
  return std::exchange(Installed(), std::move(sink));
}

void NotifyUpdateProgress(const std::string& folder) {
  NotifyUpdateProgress2("Processing tables in " + ToUpper(folder) + " folder");
}

void NotifyUpdateProgress2(const std::string& text) { Progress().Step(text); }

void NotifyPackagingProgress(const std::string& item, const std::string& action) {
  // Export shows "action: item" as the detail; import clears it, leaving only the message.
  switch (Settings().Operation) {
    case kBackupOperation: Progress().Detail(action + ": " + item); break;
    case kRestoreOperation: Progress().Detail(""); break;
    default: break;
  }
}

void ShowProgressBar(const std::string& message, std::int32_t current, std::int32_t total) {
  Progress().Bar(message, current, total);
}

void ShowProgessBarDbl(const std::string& message, double fraction) { Progress().BarFraction(message, fraction); }

void ShowWorkingBar(const std::string& message) { Progress().Working(message); }

void UpdateFile(const std::string& name) { ShowWorkingBar(name); }

void UnloadProgressWindows() { Progress().Close(); }

void NotifyOperationMessage(const std::string& text) { Progress().OperationMessage(text); }

void DoEvents() { Progress().Pump(); }

ProgressPage ProgressPageFor(int operation, long importMode, const std::string& courseName,
                             const std::string& appPath, const std::string& packagePath,
                             const std::string& workingFolder) {
  ProgressPage page;
  // A backup in the remap-by-course import mode is the migration; an operation that is neither
  // backup nor restore leaves the page at None.
  if (operation == kBackupOperation && importMode != kRemapByCourseImportMode) {
    page.operation = ProgressOperation::Backup;
    page.title = "Backup Progress";
    page.message = "Backing up content from " + courseName + " database installed in \"" + appPath +
                   "\" to Corvane Backup File \"" + packagePath + "\"";
    page.showMessage = true;
  } else if (operation == kBackupOperation) {
    page.operation = ProgressOperation::Migrate;
    page.title = "Migration Progress";
    page.message = "Migrating content from " + courseName + " to " + workingFolder + ".";
  } else if (operation == kRestoreOperation) {
    page.operation = ProgressOperation::Restore;
    page.title = "Restore Progress";
    page.message = "Restoring content to " + courseName + " database installed in \"" + appPath +
                   "\" from Corvane Backup File \"" + packagePath + "\"";
    page.showMessage = true;
  }
  return page;
}

void RunProgressPage(const ProgressPage& page, const std::function<void()>& operation) {
  // A None page still goes through the sink, with an empty operation, so the given work never
  // runs.
  if (page.operation == ProgressOperation::None) {
    Progress().RunOperationInWindow(page, [] {});
    return;
  }
  Progress().RunOperationInWindow(page, operation);
}

}  // namespace tolvarin
