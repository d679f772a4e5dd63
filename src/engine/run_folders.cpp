#include "engine/run_folders.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "core/box_buttons.h"
#include "core/command_line.h"
#include "core/files.h"
#include "core/paths.h"
#include "core/run_lock.h"
#include "core/run_log.h"
#include "core/settings.h"
#include "core/strings.h"
#include "core/system_box.h"
#include "data/catalogue.h"
#include "engine/modes/auto_backup.h"
#include "engine/modes/gradebook_profile.h"
#include "engine/modes/recovery_choice.h"
#include "engine/modes/unattended_operation.h"
#include "platform/disk/entries.h"

namespace tolvarin {
namespace fs = std::filesystem;
namespace {

std::chrono::milliseconds LockWait() {
  const char* text = std::getenv(kLockWaitVariable);
  if (!text || !*text) return kLockWait;
  const std::optional<std::int32_t> value = WholeNumberText<std::int32_t>(text);
  return value && *value >= 0 ? std::chrono::milliseconds(*value) : kLockWait;
}

std::string DatabasesRootOfRun() {
  const RunPaths& p = Paths();
  return p.DatabasesRoot.empty() ? JoinPath(Settings().AppPath, "Databases") : p.DatabasesRoot;
}

// The folder of the slot folders of all the area's courses.
std::string AreaSlotsFolder() { return GetFolderOfPath(CourseBackupFolder(CurrentArea(), CurrentCourse())); }

// The area's course folders and the slot folders of all its courses: the recovery
// chooser lets the user turn to another course of the area.
void AddAreaOfRecovery(std::vector<std::string>& folders) {
  const RunPaths& p = Paths();
  folders.push_back(CurrentArea().Path.empty() ? p.AreaFolder : CurrentArea().Path);
  folders.push_back(AreaSlotsFolder());
}

// A folder not made yet is held through the nearest one above it. The area's slot
// folders, which a recovery or a session holds for as long as it is open, are made
// first, so that such a run never holds the whole backup area or databases root.
// Gives the folders it made, the one above first.
std::vector<std::string> MakeAreaSlotsFolder() {
  const RunSettings& s = Settings();
  if (!(s.Mode == kRecoverMode || (s.Mode == kUserContentMode && s.Interactive))) return {};
  std::vector<std::string> missing;
  for (fs::path at = fs::path(FindPath(AreaSlotsFolder())).lexically_normal(); at.has_relative_path();
       at = at.parent_path()) {
    if (at.filename().empty()) continue;  // a trailing "/"
    if (FolderExists(at.string())) break;
    missing.insert(missing.begin(), at.string());
  }
  std::vector<std::string> made;
  for (const std::string& folder : missing) {
    if (!disk::MakeNewFolder(folder, 0777)) break;
    made.push_back(folder);
    (void)disk::SyncFolder(disk::FolderOf(folder));
  }
  return made;
}

// The staging folders this run made: it removes them again when it ends.
std::vector<std::string>& StagingFoldersMade() {
  static std::vector<std::string> made;
  return made;
}

// After a refused run: a folder another run has taken since is that run's to keep.
void RemoveStagingFoldersMade() {
  for (const std::string& folder : StagingFoldersMade()) {
    const int descriptor = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (descriptor < 0) continue;
    if (::flock(descriptor, LOCK_EX | LOCK_NB) == 0) (void)disk::RemoveFolder(folder);  // only if empty
    ::close(descriptor);
  }
  StagingFoldersMade().clear();
}

}  // namespace

std::vector<std::string> RunFolders() {
  const RunSettings& s = Settings();
  const RunPaths& p = Paths();
  const std::string& line = CommandLine();
  std::vector<std::string> folders{p.CoursePath};
  const std::string temp = GetTempFolder();
  const auto staging = [&] {
    if (temp.empty()) return;
    folders.push_back(JoinPath(temp, "cortemp"));
    folders.push_back(JoinPath(temp, "UpgradeInPlace"));
  };
  switch (s.Mode) {
    case kUserContentMode: {
      if (s.Interactive) {
        AddAreaOfRecovery(folders);
        staging();
        break;
      }
      const auto operation = OperationFromWord(GetCommandArg(line, "Operation"));
      // The exam export works in the staging folder.
      if (operation && operation->operation == kGradebookExportOperation) {
        staging();
        break;
      }
      folders.push_back(p.BackupPath);  // the backup, or the game package whose activities are rewritten
      // A restore stages a copy of the backup, a game import one of its package's tables.
      if (operation && (operation->restore || operation->gameImport)) staging();
      break;
    }
    case kDirectCopyMode:
      folders.push_back(AutoBackupFolder());
      break;
    case kRecoverMode:
      folders.push_back(AutoBackupFolder());
      AddAreaOfRecovery(folders);
      break;
    case kInstallStandardTreesMode:
      folders.push_back(GetCommandArg(line, "DestPath"));
      folders.push_back(GetCommandArg(line, "SrcPath"));
      staging();
      break;
    case kCreateSupplementalPackageMode:
      staging();
      break;
    case kAppendPackageMode:
    case kNewUpgradeMode:  // every database folder of the installation
      folders.push_back(JoinPath(s.AppPath, "Databases"));
      staging();
      break;
    case kPrecisionMode:
      if (s.Operation == kBackupOperation) {
        folders.push_back(p.BackupPath);
        for (const CourseBackupProfile& course : ReadBackupProfile(JoinPath(p.BackupPath, kBackupProfileName))) {
          if (!ProfileTargetPart(course.Path)) continue;  // refused, never read
          // A folder that is not there is skipped, not read; held through the folder
          // above it, it would shut out every run beside it.
          const std::string source = FindPath(ProfilePath(course.Path));
          if (FolderExists(source)) folders.push_back(source);
        }
      } else {
        folders.push_back(DatabasesRootOfRun());  // the restore points of any folder of the databases
      }
      break;
    case kGradebookUpdateMode:
      folders.push_back(p.BackupPath);
      break;
    case kRepairCorruptTableMode:
      folders.push_back(DatabasesRootOfRun());  // the repair reaches every table of the databases
      break;
    default:
      break;
  }
  std::vector<std::string> named;
  for (const std::string& folder : folders)
    if (!Trim(folder).empty()) named.push_back(folder);
  return named;
}

void EmptyRunStagingFolders() {
  const std::string temp = GetTempFolder();
  if (temp.empty()) return;
  const RunSettings& s = Settings();
  const bool madeInCortemp = s.Mode == kCreateSupplementalPackageMode ||
                             (s.Mode == kUserContentMode && !s.Interactive && s.Operation == kGradebookExportOperation);
  const std::vector<std::string> held = RunFolders();
  for (const char* name : {"UpgradeInPlace", "cortemp"}) {
    const std::string folder = JoinPath(temp, name);
    if (std::find(held.begin(), held.end(), folder) == held.end()) continue;  // another run's, maybe
    // A folder the user named (a refused run's BackupPath) is never the program's to empty.
    const std::string named = s.Interactive ? std::string() : Paths().BackupPath;
    const bool keep = (madeInCortemp && std::string(name) == "cortemp") ||
                      (!named.empty() && (PathStartsWith(folder, named) || PathStartsWith(named, folder)));
    std::error_code error;
    if (!keep)
      for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
      const disk::Status removing = disk::RemoveTree(entry.path().string());  // a link goes, never what it names
      if (!removing) WriteLogNote("The staging file " + entry.path().string() + " could not be removed: " +
                                  removing.Text());
    }
    // Still held, so no other run is using it; one made by this run goes with it when
    // empty (what an export made there stays).
    const auto made = std::find(StagingFoldersMade().begin(), StagingFoldersMade().end(), folder);
    if (made != StagingFoldersMade().end()) {
      (void)disk::RemoveFolder(folder);
      StagingFoldersMade().erase(made);
    }
  }
}

bool LockRunFolders() {
  const std::string temp = GetTempFolder();
  // Every staging folder lives there: without it no run may start, or a staging folder
  // would be a folder of wherever the program runs.
  if (temp.empty()) {
    const std::string text = TempFolderProblem();
    WriteLogNote("TOLVARIN ERROR: " + text);
    MsgBox(text, kMbCritical);
    return false;
  }
  const std::vector<std::string> made = MakeAreaSlotsFolder();
  const std::vector<std::string> held = RunFolders();
  std::vector<std::string> staging;
  for (const char* name : {"cortemp", "UpgradeInPlace"}) {
    const std::string folder = JoinPath(temp, name);
    if (std::find(held.begin(), held.end(), folder) != held.end()) staging.push_back(folder);
  }
  bool told = false;
  LockAttempt attempt;
  // The staging folders the run uses are the program's own: made now, each is held as
  // itself. The run waited for may remove one it made as it ends: then it is made again.
  for (int tries = 0; tries < 10; ++tries) {
    bool madeOne = false;
    for (const std::string& folder : staging)
      if (disk::MakeNewFolder(folder, 0700)) {
        madeOne = true;
        if (std::find(StagingFoldersMade().begin(), StagingFoldersMade().end(), folder) == StagingFoldersMade().end())
          StagingFoldersMade().push_back(folder);
      }
    // On the disk before anything the run writes there, and then replaces with it.
    if (madeOne) (void)disk::SyncFolder(temp);
    attempt = TakeFolderLocks(held, LockWait(), [&told](const std::string& busy) {
      if (!told) WriteLogNote("Waiting for another copy of the program to finish with \"" + busy + "\"");
      told = true;
    });
    if (!attempt.taken) break;
    if (std::all_of(staging.begin(), staging.end(), [](const std::string& f) { return FolderExists(f); })) {
      RunLocks() = std::move(attempt.locks);
      return true;
    }
    attempt.locks.Release();
    attempt.taken = false;
    attempt.error = "The staging folders kept going while they were being locked";
  }
  RemoveStagingFoldersMade();
  for (auto folder = made.rbegin(); folder != made.rend(); ++folder) (void)disk::RemoveFolder(*folder);  // only if empty
  const std::string text =
      attempt.busy.empty()
          ? attempt.error + ".  Nothing was changed."
          : "Another copy of the program is working on \"" + attempt.busy +
                "\".  Nothing was changed; please try again once it has finished.";
  WriteLogNote("TOLVARIN ERROR: " + text);
  MsgBox(text, kMbCritical);
  return false;
}

}  // namespace tolvarin
