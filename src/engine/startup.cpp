#include "engine/startup.h"

#include <cstdlib>
#include <sstream>
#include <utility>

#include "core/box_buttons.h"
#include "core/command_line.h"
#include "core/files.h"
#include "core/ini_file.h"
#include "core/paths.h"
#include "core/run_log.h"
#include "core/settings.h"
#include "core/strings.h"
#include "core/system_box.h"
#include "core/terminate.h"
#include "core/window_helpers.h"
#include "data/codebase.h"
#include "data/database_helper.h"
#include "data/id_ranges.h"
#include "data/table_catalogue.h"
#include "data/table_swap.h"
#include "engine/course_resolution.h"
#include "engine/mode_table.h"
#include "engine/modes/unattended_operation.h"
#include "engine/modes/vista_migrate.h"
#include "engine/run_folders.h"
#include "engine/transfer/database_sets.h"
#include "engine/transfer/files_aside.h"
#include "platform/disk/durable.h"

namespace tolvarin {
namespace {

constexpr const char* kMustRunFromHost =
    "The Corvane Backup and Restore System must be run from the Kestal Test Maker.  Please call 1-888-CORVANE for "
    "more information.";
constexpr const char* kCannotCreateBackup =
    "Unable to create Backup subfolder.  Please call Corvane at 1-888-CORVANE for more information.";

// The data layer's share of start-up and end, each in one place:
// step 1, the shared record-scan helper and the identifier ranges, and what a fatal
// end must close;
void PrepareDataLayer() {
  DbHelper();
  InitIdRanges();
  SetTerminateCleanup([] {
    const std::string workCopiesOf = WritingAside() ? Dest().CourseFolder : std::string();
    UninitSrc();
    UninitDest();
    CloseCodeBase();
    // A transfer into work copies that stopped leaves its course as it was now, not
    // only at the next run: what it wrote aside goes.
    DropFilesAside();
    if (!workCopiesOf.empty()) FinishTableSwaps(workCopiesOf);
  });
}
// step 23, the table catalogue and with it the engine context;
void InitCatalogue() { InitTableCatalogue(); }
// step 25, closing the engine after a handler returned.
void CloseEngine() { CloseCodeBase(); }

// What start-up resolved, for the process-level tests that ask for it.
void DumpSettings() {
  const char* file = std::getenv(kSettingsDumpVariable);
  if (!file || !*file) return;
  const RunSettings& s = Settings();
  const RunPaths& p = Paths();
  std::ostringstream out;
  out << "AppPath=" << s.AppPath << "\n"
      << "Mode=" << s.Mode << "\n"
      << "Operation=" << s.Operation << "\n"
      << "ImportMode=" << s.ImportMode << "\n"
      << "StandardImportMode=" << s.StandardImportMode << "\n"
      << "Interactive=" << s.Interactive << "\n"
      << "OfficeMode=" << s.OfficeMode << "\n"
      << "DiagnosticMode=" << s.DiagnosticMode << "\n"
      << "IncludeCorvaneContent=" << s.IncludeCorvaneContent << "\n"
      << "IncludeTestContent=" << s.IncludeTestContent << "\n"
      << "IncludeGradebookContent=" << s.IncludeGradebookContent << "\n"
      << "SchemaVersion=" << s.SchemaVersion << "\n"
      << "BackupPath=" << p.BackupPath << "\n"
      << "CoursePath=" << p.CoursePath << "\n"
      << "AreaFolder=" << p.AreaFolder << "\n"
      << "BrandFolder=" << p.BrandFolder << "\n"
      << "DatabasesRoot=" << p.DatabasesRoot << "\n";
  (void)disk::ReplaceWhole(file, out.str());
}

// The modes that go over the whole installation need no current course.
bool ModeSkipsCourse(long mode) {
  return mode == kAppendPackageMode || mode == kNewUpgradeMode || mode == kMakeWiseInstallersMode;
}

// The package folder of an unattended game import: its activity files join the
// import's swap, so that the run's own package is the one folder besides the course
// where a swap the import left is finished.
std::vector<std::string> GameImportPackage(const std::string& line) {
  const auto choice = OperationFromWord(GetCommandArg(line, "Operation"));
  if (Settings().Mode != kUserContentMode || Settings().Interactive || !choice || !choice->gameImport ||
      Paths().BackupPath.empty())
    return {};
  return {Paths().BackupPath};
}

}  // namespace

long SchemaFromWord(const std::string& word) {
  const std::string w = ToUpper(Trim(word));
  if (w == "TAXONOMY") return 4;
  if (w == "SEMESTER") return 5;
  return 3;  // VERSIONS and anything else
}

long ImportModeFromWord(const std::string& word) {
  static const std::pair<const char*, long> kWords[] = {
      {"REMAPTOCORVANE", kRemapToCorvaneImportMode}, {"REMAPNOTHING", kRemapNothingImportMode},
      {"REMAPTORANGE", kRemapToRangeImportMode},     {"REMAPOFFSET", kRemapOffsetImportMode},
      {"REMAPBYCOURSE", kRemapByCourseImportMode},   {"REMAPFROMID", kRemapFromIdImportMode},
  };
  const std::string w = ToUpper(word);
  for (const auto& [name, mode] : kWords)
    if (w == name) return mode;
  return kDefaultImportMode;
}

long StandardImportFromWord(const std::string& word) {
  return ToUpper(word) == "REMAPALLTOUSERRANGE" ? kRemapAllToUserRangeStandardImportMode : kDefaultStandardImportMode;
}

std::optional<bool> FlagFromWord(const std::string& word) {
  const std::string w = ToUpper(word);
  if (w == "TRUE") return true;
  if (w == "FALSE" || w.empty()) return false;
  return std::nullopt;
}

std::optional<std::string> SpecialModeSuffix(const std::string& value) {
  const std::string w = ToUpper(value);
  if (w.empty()) return std::string();
  if (w == "REMAPTOCORVANEIDS") return std::string(" Import:RemapToCorvane");
  if (w == "REMAPTORANGE") return std::string(" Import:RemapToRange");
  if (w == "REMAPNOTHING") return std::string(" Import:RemapNothing");
  if (w == "REMAPOFFSET") return std::string(" Import:RemapOffset");
  if (w == "REMAPBYCOURSE") return std::string(" Import:RemapByCourse");
  if (w == "REMAPFROMID") return std::string(" Import:RemapFromID");
  return std::nullopt;
}

std::string AbsoluteBackupPath(const std::string& appPath, const std::string& value) {
  if (value.empty() || IsAbsolutePath(value)) return value;
  return JoinPath(appPath, value);
}

void Main(const std::string& programFolder) {
  const std::string& received = CommandLine();
  RunSettings& s = Settings();
  RunPaths& p = Paths();

  PrepareDataLayer();

  // The migration is recognised before anything else is read, in its exact case.
  if (GetCommandArg(received, "Mode") == "VistaMigrate") {
    EndProcess(VistaMigrate(GetCommandArg(received, "ProgramFilesPath"), GetCommandArg(received, "TargetPath"),
                            GetCommandArg(received, "UserContentPath")));
  }

  s.AskBeforeOverwrite = true;
  GetDesktopWorkArea();

  if (Trim(received).empty()) {
    MsgBox(kMustRunFromHost, kMbCritical);
    Terminate();
  }

  s.AppPath = GetCommandArg(received, "AppPath");
  if (s.AppPath.empty()) s.AppPath = programFolder;

  IniSetFile("Tolvarin", JoinPath(s.AppPath, "Kestal.INI"));
  s.OfficeMode = (ToUpper(IniGetString("Office", "")) == "TRUE" || GetCommandArg(received, "Operation") == "GBExport")
                     ? 1
                     : 0;
  if (ToUpper(IniGetString("Prompt", "")) == "TRUE" && MsgBox(received, kMbYesNo) == kIdNo) EndProcess(0);
  if (ToUpper(GetCommandArg(received, "Office")) == "TRUE") s.OfficeMode = 1;
  s.DiagnosticMode = ToUpper(IniGetString("Diagnostic", "")) == "TRUE";

  // Start-up reads its own keys from a copy that SpecialMode may extend; an Import
  // word already on the line is found first and wins.
  std::string line = received;
  if (const auto suffix = SpecialModeSuffix(IniGetString("SpecialMode", "")))
    line += *suffix;
  else
    MsgBox("Invalid special mode in Kestal.INI", kMbOkOnly);

  Diagnostic("Before begin log");
  BeginLog(true);
  Diagnostic("after begin log");

  s.IncludeGradebookContent =
      FileExists(JoinPath(s.AppPath, "gradebook.exe")) || FileExists(JoinPath(s.AppPath, "ludora.exe"));
  s.IncludeTestContent = FileExists(JoinPath(s.AppPath, "kestal.exe"));

  s.SchemaVersion = SchemaFromWord(GetCommandArg(line, "SCHEMA"));

  Diagnostic("before mode ");
  const ModeEntry* const mode = FindMode(ToUpper(GetCommandArg(line, "Mode")));
  if (!mode) {
    FacilityMessageBox("Invalid Mode parameter.", kMbCritical);
    Terminate();
  }
  s.Mode = mode->mode;
  if (mode->operation) s.Operation = mode->operation;
  WriteLog("Mode = " + std::to_string(s.Mode));

  const std::string backup = GetCommandArg(line, "BackupPath");
  if (!backup.empty()) {
    p.BackupPath = AbsoluteBackupPath(s.AppPath, backup);
    if (!CreateFolderTree(p.BackupPath)) {
      MsgBox(kCannotCreateBackup, kMbOkOnly);
      Terminate();
    }
  }
  WriteLog("Backuppath = " + p.BackupPath);

  p.CoursePath = GetCommandArg(line, "CoursePath");
  if (!p.CoursePath.empty()) {
    p.AreaFolder = p.CoursePath + "/..";
    p.BrandFolder = p.AreaFolder + "/..";
    p.DatabasesRoot = p.BrandFolder + "/..";
    WriteLog("CoursePath = " + p.CoursePath);
  } else if (!ModeSkipsCourse(s.Mode)) {
    ResolveCoursePath();
  }

  const auto interactive = FlagFromWord(GetCommandArg(line, "Interactive"));
  if (!interactive) {
    FacilityMessageBox("Invalid Interactive paramter.", kMbCritical);
    Terminate();
  }
  s.Interactive = *interactive;
  const auto corvaneContent = FlagFromWord(GetCommandArg(line, "IncludeCorvaneContent"));
  if (!corvaneContent) {
    FacilityMessageBox("Invalid IncludeCorvaneContent paramter.", kMbCritical);
    Terminate();
  }
  s.IncludeCorvaneContent = *corvaneContent;

  s.ImportMode = ImportModeFromWord(GetCommandArg(line, "Import"));
  s.StandardImportMode = StandardImportFromWord(GetCommandArg(line, "StandardImport"));

  // The taskbar window of a window session; a console run has none.
  ShowTaskbarWindow();

  Diagnostic("before init code base");
  InitCatalogue();

  DumpSettings();
  // One run at a time on a folder: a second run waits, or is refused before it
  // writes anything (the swap below included).
  const bool locked = LockRunFolders();
  // The staging folders are emptied at the end of a run that held them, a fatal end included.
  const TerminateUndo removeStaging([locked] {
    if (locked) EmptyRunStagingFolders();
  });
  // A run killed while it swapped tables into the course left the rest marked; a game
  // import's group also holds the package's activity files.
  if (locked && !p.CoursePath.empty() && FolderExists(p.CoursePath))
    FinishTableSwaps(p.CoursePath, GameImportPackage(line));
  const int status = locked ? mode->handler(line) : kOperationFailedStatus;

  CloseEngine();
  if (locked) EmptyRunStagingFolders();
  UnloadTaskbarWindow();
  EndLog(true);
  EndProcess(status);
}

}  // namespace tolvarin
