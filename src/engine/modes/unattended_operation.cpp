#include "engine/modes/unattended_operation.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <system_error>
#include <utility>
#include <vector>

#include "core/box_buttons.h"
#include "core/command_line.h"
#include "core/file_set_copy.h"
#include "core/files.h"
#include "core/folder_replacement.h"
#include "core/paths.h"
#include "core/run_log.h"
#include "core/run_status.h"
#include "core/settings.h"
#include "core/strings.h"
#include "core/system_box.h"
#include "core/terminate.h"
#include "data/open_table.h"
#include "data/source_tables.h"
#include "engine/modes/course_emptying.h"
#include "engine/modes/game_import.h"
#include "engine/modes/restore_work_copies.h"
#include "engine/modes/transfer_drivers.h"
#include "engine/package/backup_contents.h"
#include "engine/package/backup_folder.h"
#include "engine/transfer/database_sets.h"
#include "engine/transfer/selection.h"
#include "platform/disk/disk.h"

namespace tolvarin {
namespace fs = std::filesystem;
namespace {

constexpr const char* kStandardsNodesFile = "standard";
constexpr const char* kNoOperation =
    "No Operation specified to Corvane Backup and Restore System.  Please call 1-888-CORVANE for more information.";
constexpr const char* kNoBackupPath =
    "No BackupPath specified to Corvane Backup and Restore System.  Please call 1-888-CORVANE for more information.";
constexpr const char* kUnsafeBackupPath =
    "The backup folder may not be the course folder, a folder that holds it, or the program's folder.  Please "
    "choose another BackupPath.  Nothing was changed.";
// The longest command line a host can pass.
constexpr std::size_t kLongestCommandLine = 32767;

// Links and ".." resolved, so that one folder written two ways compares equal.
std::string Resolved(const std::string& path) {
  std::error_code error;
  const fs::path resolved = fs::weakly_canonical(path, error);
  return error ? path : resolved.string();
}

bool HoldsTableFiles(const std::string& folder) { return !GetFilesInFolder(folder, kAttrNormal, "DBF;CDX;FPT").empty(); }

// A folder the program empties itself: the staging folders of a restore and a package.
bool IsStagingFolder(const std::string& folder) {
  const std::string temp = GetTempFolder();
  if (temp.empty()) return false;
  for (const char* staging : {"UpgradeInPlace", "cortemp"})
    if (PathStartsWith(Resolved(JoinPath(temp, staging)), Resolved(folder))) return true;
  return false;
}

// The Kestal.INI of AppPath is text; "" when it is, or when there is none.
std::string HostIniProblem() {
  const std::string ini = FindPath(JoinPath(Settings().AppPath, "Kestal.INI"));
  if (!FileExists(ini)) return "";
  for (const std::uint8_t byte : ReadFileBytes(ini))
    if (byte == 0 || (byte < 32 && byte != '\r' && byte != '\n' && byte != '\t'))
      return "\"" + ini + "\" is not an initialisation file.  Nothing was changed.";
  return "";
}

// Why the unattended backup may not write this folder or read this course; "" when it may.
std::string BackupProblem(const std::string& backupPath, const std::string& coursePath) {
  if (IsStagingFolder(backupPath)) return kUnsafeBackupPath;
  // Tables without a description are some program's database, never a backup.
  if (HoldsTableFiles(backupPath) && !FileExists(FindPath(JoinPath(backupPath, kDescriptionFile))))
    return "The folder \"" + backupPath + "\" holds tables but is no Corvane Backup Folder.  Nothing was changed.";
  if (FileExists(Control(coursePath, "control2.dbf").saved))
    return "The course \"" + coursePath + "\" was backed up and emptied already (its control files are saved "
           "aside).  Restore it before backing it up again.  The backup in \"" + backupPath + "\" was left as it was.";
  if (!HoldsTables(coursePath))
    return "The course \"" + coursePath + "\" holds no tables.  The backup in \"" + backupPath +
           "\" was left as it was.";
  // The course gives up its tables at the end: one that cannot go is found now.
  const std::string held = FirstHeldTableFile(coursePath);
  if (!held.empty())
    return "The course's table file \"" + JoinPath(coursePath, held) + "\" is held by another program or is "
           "read-only, so the course could not be emptied after its backup.  Close the program that holds it and "
           "back up again.  Nothing was changed.";
  return "";
}

// The rows of a backup folder's course tables (the brand's users aside, which every
// backup carries): its record's, or what the tables of an older program's backup hold.
std::map<std::string, long> CourseRowsOf(const std::string& folder) {
  const auto recorded = ReadBackupContents(folder);
  std::map<std::string, long> rows = recorded ? recorded->rows : LiveRows(folder);
  rows.erase("USERS");
  std::erase_if(rows, [](const auto& table) { return table.second <= 0; });
  return rows;
}

// The rows of the backup in oldFolder when the new backup holds none of them (a course
// that lost its content, never a teacher's own deletions, leaves that); "" otherwise.
std::string RowsANewBackupWouldLose(const std::string& oldFolder, const std::string& newFolder) {
  if (!FileExists(FindPath(JoinPath(oldFolder, kDescriptionFile)))) return "";
  const std::map<std::string, long> old = CourseRowsOf(oldFolder);
  const std::map<std::string, long> fresh = CourseRowsOf(newFolder);
  std::string lost;
  for (const auto& [table, rows] : old) {
    if (fresh.count(table)) return "";
    lost += (lost.empty() ? "" : ", ") + std::to_string(rows) + " rows of " + ToLower(table);
  }
  return lost;
}

// The names of the course's table files.
std::vector<std::string> CourseTableFileNames(const std::string& coursePath) {
  std::vector<std::string> names;
  for (const std::string& file : GetFilesInFolder(coursePath, kAttrNormal, "DBF;CDX;FPT"))
    names.push_back(GetFileName(file, true));
  return names;
}

// The course's table files, as they are, in a folder of their own inside the new backup.
bool KeepCourseTables(const std::string& coursePath, const std::vector<std::string>& names,
                      const std::string& backupFolder) {
  const std::string kept = JoinPath(backupFolder, kKeptCourseFolder);
  return CreateFolderTree(kept) && CopyFileSet(coursePath, kept, names).empty();
}

// Opening the course makes the tables it lacks from their blank copies: a backup
// that does not end takes them away again, so that the course is as it was.
void RemoveTablesMadeSince(const std::string& coursePath, const std::vector<std::string>& before) {
  for (const std::string& name : CourseTableFileNames(coursePath))
    if (std::none_of(before.begin(), before.end(), [&](const std::string& had) { return EqualsNoCase(had, name); }))
      DeleteFile(JoinPath(coursePath, name));
}

// The tables the backup kept that go back into a course lacking them, among the
// restore's work copies: those the backup carries no rows of. A table the backup
// carries rows of is made blank and takes them: its own copy would meet those rows a
// second time. The standards nodes are the one exception: the publisher's are
// carried nowhere else, and the restore knows the teacher's own again by their place
// in the tree.
GroupAdditions KeptTablesToPutBack(const std::string& backupPath, const std::string& coursePath) {
  GroupAdditions additions{FindPath(JoinPath(backupPath, kKeptCourseFolder)), {}, {}};
  for (const std::string& file : GetFilesInFolder(additions.tablesFrom, kAttrNormal, "DBF")) {
    const std::string table = GetFileName(file, false);
    if (FileExists(FindPath(JoinPath(coursePath, table + ".dbf")))) continue;
    if (!EqualsNoCase(table, kStandardsNodesFile) && FileExists(FindPath(JoinPath(backupPath, table + ".dbf"))))
      continue;
    // The host's control pair comes back from its saved copies when it has them.
    if (EqualsNoCase(table, "control2") && FileExists(Control(coursePath, "control2.dbf").saved)) continue;
    WriteLog("Putting back the kept table " + table);
    additions.tables.push_back(table);
  }
  return additions;
}

// The saved control files renamed back over the live ones with the restore's group.
std::vector<StagedFile> SavedControlFiles(const std::string& coursePath) {
  std::vector<StagedFile> files;
  for (const char* name : {"control2.dbf", "control2.cdx"}) {
    const ControlFile file = Control(coursePath, name);
    if (FileExists(file.saved)) files.push_back({file.saved, file.live});
  }
  return files;
}

// What an earlier backup folder holds besides the backup: pictures not named by an
// identifier and folders of the user's own.
bool CarryOver(const std::string& from, const std::string& to) {
  std::error_code listed;
  if (!fs::is_directory(from, listed)) return true;
  for (const auto& entry : fs::directory_iterator(from, listed)) {
    const std::string name = entry.path().filename().string();
    const fs::path target = fs::path(to) / name;
    std::error_code ec;
    if (fs::exists(fs::symlink_status(target, ec))) continue;
    if (entry.is_directory() && !entry.is_symlink()) {
      if (ToUpper(name) == ToUpper(std::string(kKeptCourseFolder))) continue;
      if (!disk::CopyTreeUnsynced(entry.path().string(), target.string())) return false;
    } else if (entry.is_regular_file() && !entry.is_symlink()) {
      const std::string ext = ToUpper(GetFileExtension(name));
      const bool picture = ext == "GIF" || ext == "BMP" || ext == "JPG";
      const bool identifierNamed = name.size() == 11 && name.rfind("00", 0) == 0;
      if (picture && !identifierNamed && !disk::CopyNew(entry.path().string(), target.string())) return false;
    }
  }
  return !listed;
}

// The checked new backup takes the old one's place, with the old one's own pictures
// and folders; SettleBackupFolder finishes a kill between.
bool PutNewBackupInPlace(const std::string& backupPath) {
  return CarryOver(backupPath, NewFolderBeside(backupPath)) && PutNewFolderInPlace(backupPath);
}

void Refuse(const std::string& text) {
  WriteLog("TOLVARIN ERROR: " + text);
  MsgBox(text, kMbCritical);
}

void Warn(const std::string& text) {
  WriteLog("TOLVARIN WARNING: " + text);
  MsgBox(text, kMbExclamation);
}

// Finishes the emptying of the course that a killed backup into backupPath began, when
// that backup is in place as its record says and every file left in the course is one
// it kept; false, told, when it could not be finished.
bool FinishedEmptyingCutShort(const std::string& coursePath, const std::string& backupPath, const char* nothing) {
  const std::string unfinished = FinishCutShortEmptying(coursePath, backupPath);
  if (unfinished.empty()) return true;
  Refuse("An earlier backup of the course \"" + coursePath + "\" was cut short while it emptied the course, and "
         "the emptying could not be finished: " + unfinished + ".  " + nothing);
  return false;
}

// Writes the course's backup beside the backup folder and puts it in that one's place
// once it is checked: 0, or the status of a backup that did not end, which leaves the
// course and the backup folder as they were. The target is a copy: BackupPath names
// the new folder while the backup is written.
int PutCheckedBackupInPlace(const std::string& coursePath, std::string target) {
  RunPaths& p = Paths();
  const std::string fresh = NewFolderBeside(target);
  const disk::WholeFolderSync filling(fresh);  // PutNewFolderInPlace syncs it whole
  const std::vector<std::string> courseFiles = CourseTableFileNames(coursePath);
  const auto dropNewBackup = [&] {
    RemoveFolderWhole(fresh);
    RemoveTablesMadeSince(coursePath, courseFiles);
  };
  // A run that ends early (a write the engine refused ends it at once) takes the new
  // backup away too.
  const TerminateUndo undo(dropNewBackup);
  if (!CreateFolderTree(fresh) || !KeepCourseTables(coursePath, courseFiles, fresh)) {
    dropNewBackup();
    Refuse("The course's tables could not be copied into \"" + fresh + "\".  Nothing was changed.");
    return kOperationFailedStatus;
  }
  p.BackupPath = fresh;
  const int status = RunOperation();
  p.BackupPath = target;
  if (status != 0) {
    dropNewBackup();
    return status;
  }
  const std::string lost = RowsANewBackupWouldLose(target, fresh);
  if (!lost.empty()) {
    dropNewBackup();
    Refuse("The course \"" + coursePath + "\" holds none of the rows of its backup in \"" + target + "\" (" + lost +
           "), so its new backup did not take that one's place.  The course and the backup were left as they "
           "were.  If the course is meant to be empty, move that backup folder elsewhere first.");
    return kOperationFailedStatus;
  }
  if (!PutNewBackupInPlace(target)) {
    dropNewBackup();
    const std::string left = ReplacedFolderLeftAside(target);
    Refuse("The new backup could not take the place of the one in \"" + target + "\"" +
           (left.empty() ? std::string(".") : ": an earlier backup" + left) + "  The course was left as it was.");
    return kOperationFailedStatus;
  }
  // The backup is whole and in place; only the copy it replaced stayed.
  if (const std::string left = ReplacedFolderLeftAside(target); !left.empty())
    Warn("The new backup is in place in \"" + target + "\", but the backup it replaced" + left);
  return 0;
}

}  // namespace

std::optional<OperationChoice> OperationFromWord(const std::string& word) {
  // RunUnattendedOperation runs them: a backup through PutCheckedBackupInPlace and
  // RunOperation, a restore through RestoreThroughWorkCopies, a game import through
  // ImportGamePackage, a gradebook export through RunOperation.
  static const std::pair<const char*, OperationChoice> kWords[] = {
      {"BACKUP", {kBackupOperation, false, false}},
      {"RESTORE", {kRestoreOperation, false, true}},
      {"LUDORAIMPORT", {kRestoreOperation, true, false}},
      {"GBEXPORT", {kGradebookExportOperation, false, false}},
  };
  const std::string w = ToUpper(word);
  for (const auto& [name, choice] : kWords)
    if (w == name) return choice;
  return std::nullopt;
}

bool BackupPathIsSafe(const std::string& backupPath) {
  const RunPaths& p = Paths();
  for (const std::string& folder : {p.CoursePath, p.AreaFolder, p.BrandFolder, p.DatabasesRoot, Settings().AppPath}) {
    if (!folder.empty() && PathStartsWith(Resolved(backupPath), Resolved(folder))) return false;
  }
  return true;
}

std::string CommandLineProblem(const std::string& line) {
  if (line.size() > kLongestCommandLine)
    return "The command line is longer than the " + std::to_string(kLongestCommandLine) +
           " characters a host can pass.  Nothing was changed.";
  std::size_t quotes = 0;
  for (const char c : line) quotes += c == '"';
  if (quotes % 2 != 0) return "The command line has a double quote that is never closed.  Nothing was changed.";
  return "";
}

void SettleBackupFolder(const std::string& backupPath) { SettleFolderReplacement(backupPath); }

int RunOperation() {
  TransferEnd end = TransferEnd::Done;
  switch (Settings().Operation) {
    case kBackupOperation:
      SetSrcToCourse();
      SelectAllRecords();
      end = DoBackup();
      UninitSrc();
      break;
    case kRestoreOperation:
      SetDestToCourse();
      end = DoRestore();
      UninitDest();
      break;
    case kGradebookExportOperation:
      end = DoExport();
      break;
    default:
      break;
  }
  return end == TransferEnd::Done ? 0 : kOperationFailedStatus;
}

int RunUnattendedOperation() {
  WriteLog("main non");
  RunSettings& s = Settings();
  RunPaths& p = Paths();
  const auto choice = OperationFromWord(GetCommandArg(CommandLine(), "Operation"));
  if (!choice) {
    MsgBox(kNoOperation, kMbOkOnly);
    Terminate();
  }
  s.Operation = choice->operation;
  s.GameImport = choice->gameImport;
  if (choice->restore) s.ImportMode = kRemapNothingImportMode;  // REMAPNOTHING: a restore keeps every identifier
  if (s.Operation == kGradebookExportOperation) p.BackupPath = JoinPath(GetTempFolder(), "cortemp");

  // Every key and folder is checked before anything is prepared, opened or deleted.
  for (const std::string& problem : {CommandLineProblem(CommandLine()), HostIniProblem()}) {
    if (problem.empty()) continue;
    Refuse(problem);
    return kOperationFailedStatus;
  }
  if (p.CoursePath.empty() || !FolderExists(p.CoursePath)) {
    // The host wants no box here; the run log says why the run ended.
    WriteLog(p.CoursePath.empty() ? std::string("TOLVARIN ERROR: No CoursePath was given.")
                                  : "TOLVARIN ERROR: The course folder " + p.CoursePath + " does not exist.");
    Terminate();
  }
  WriteLog("usercon");
  if (p.BackupPath.empty()) {
    MsgBox(kNoBackupPath, kMbCritical);
    Terminate();
  }
  if (s.Operation != kGradebookExportOperation) SettleBackupFolder(p.BackupPath);

  if (s.Operation == kBackupOperation) {
    if (!BackupPathIsSafe(p.BackupPath)) {
      MsgBox(kUnsafeBackupPath, kMbCritical);
      Terminate();
    }
    UndoHalfSavedControlFiles(p.CoursePath);
    // A run killed while it emptied the course after its backup: this one finishes it.
    if (EmptyingWasCutShort(p.CoursePath)) {
      if (FinishedEmptyingCutShort(p.CoursePath, p.BackupPath, "Nothing was changed.")) return 0;
      return kOperationFailedStatus;
    }
    const std::string problem = BackupProblem(p.BackupPath, p.CoursePath);
    if (!problem.empty()) {
      Refuse(problem);
      return kOperationFailedStatus;
    }
    RemoveOrphanTableFiles(p.CoursePath);
    if (const int status = PutCheckedBackupInPlace(p.CoursePath, p.BackupPath); status != 0) return status;
    // The course loses its tables only after its backup was checked and is in place.
    const std::string notEmptied = EmptyCourseOfTables(p.CoursePath);
    if (!notEmptied.empty()) {
      Refuse("The course \"" + p.CoursePath + "\" was backed up into \"" + p.BackupPath + "\", but it could not be "
             "emptied of its tables: " + notEmptied + ".  The course was left with all its tables as they were.");
      return kOperationFailedStatus;
    }
    return 0;
  }

  if (s.GameImport) {
    const RestoreOutcome imported = ImportGamePackage(p.CoursePath, p.BackupPath);
    if (!imported.problem.empty()) Refuse(imported.problem);
    return imported.status;
  }
  if (choice->restore) {
    if (IsStagingFolder(p.BackupPath)) {
      Refuse("The folder \"" + p.BackupPath + "\" is a working folder of the program, not a Corvane Backup "
             "Folder.  Nothing was restored.");
      return kOperationFailedStatus;
    }
    // The course is touched only once the backup folder passed its checks.
    if (!RestoreSourceIsUsable()) return kOperationFailedStatus;
    // A backup killed while it emptied the course is finished first, as the next
    // backup would finish it: the restore then meets the course that backup left.
    if (EmptyingWasCutShort(p.CoursePath) &&
        !FinishedEmptyingCutShort(p.CoursePath, p.BackupPath, "Nothing was restored."))
      return kOperationFailedStatus;
    // The saved control files and the kept tables go back with the restored tables as
    // one group: a restore that does not end leaves the course as it was.
    GroupAdditions additions = KeptTablesToPutBack(p.BackupPath, p.CoursePath);
    // Those are read from the backup as its own tables are, before anything is copied.
    const std::vector<std::string> damaged = SourceTableProblems(additions.tablesFrom, additions.tables, true);
    if (!damaged.empty()) {
      std::vector<std::string> named;
      for (const std::string& problem : damaged) named.push_back(std::string(kKeptCourseFolder) + "/" + problem);
      Refuse(DamagedBackupText(named));
      return kOperationFailedStatus;
    }
    additions.files = SavedControlFiles(p.CoursePath);
    const RestoreOutcome restored = RestoreThroughWorkCopies(p.CoursePath, {}, additions);
    if (!restored.problem.empty()) Refuse(restored.problem);
    if (restored.status == 0) RemoveOrphanTableFiles(p.CoursePath);
    return restored.status;
  }
  if (s.Operation == kGradebookExportOperation) CreateDatabasesFolder(p.BackupPath);
  return RunOperation();
}

}  // namespace tolvarin
