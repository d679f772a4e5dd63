/*
 * Maps each command-line mode word to its mode, its operation and the function that runs it, and
 * holds small runners that read their own arguments before calling into the mode code. FindMode
 * looks a word up in the table. Two runners take the line itself and read their arguments from it.
 * The construction runners report a failed status when tables are left not up to date.
 */
#include "engine/mode_table.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>

#include "construction/install_set.h"
#include "construction/upgrade_passes.h"
#include "core/box_buttons.h"
#include "core/command_line.h"
#include "core/run_status.h"
#include "core/settings.h"
#include "core/strings.h"
#include "core/system_box.h"
#include "core/terminate.h"
#include "engine/modes/auto_backup.h"
#include "engine/modes/gradebook_update.h"
#include "engine/modes/installer_scripts.h"
#include "engine/modes/login.h"
#include "engine/modes/mode_dialogs.h"
#include "engine/modes/precision_backup.h"
#include "engine/modes/standards_install.h"
#include "engine/modes/supplemental_package.h"
#include "engine/modes/unattended_operation.h"

namespace tolvarin {
namespace {

// The empty word and "USERCONTENT" share one runner. The two precision words share kPrecisionMode
// and are told apart by their operation, with 0 where a mode has no operation.
constexpr ModeEntry kModes[] = {
    {"", kUserContentMode, 0, IgnoringLine<RunUserContent>},
    {"USERCONTENT", kUserContentMode, 0, IgnoringLine<RunUserContent>},
    {"DIRECTCOPY", kDirectCopyMode, 0, IgnoringLine<DoAutoBackup>},
    {"RECOVER", kRecoverMode, 0, IgnoringLine<RecoverQuittingOnCancel>},
    {"INSTALLSTANDARDTREES", kInstallStandardTreesMode, 0, IgnoringLine<InstallStandardTrees>},
    {"CREATESUPPLEMENTALPACKAGE", kCreateSupplementalPackageMode, 0, RunSupplementalPackage},
    {"APPENDPACKAGE", kAppendPackageMode, 0, IgnoringLine<RunAppendPackage>},
    {"PRECISIONBACKUP", kPrecisionMode, kBackupOperation, IgnoringLine<PrecisionBackup>},
    {"PRECISIONRESTORE", kPrecisionMode, kRestoreOperation, IgnoringLine<PrecisionRestore>},
    {"GRADEBOOKUPDATE", kGradebookUpdateMode, 0, IgnoringLine<GradebookUpdate>},
    {"REPAIRCORRUPTTABLE", kRepairCorruptTableMode, 0, IgnoringLine<RepairCorruptTable>},
    {"NEWUPGRADE", kNewUpgradeMode, 0, RunNewUpgrade},
    {"MAKEWISEINSTALLERS", kMakeWiseInstallersMode, 0, IgnoringLine<MakeWiseInstallers>},
    {"FIXCOURSEDAT", kFixCourseDatMode, 0, IgnoringLine<FixCourseDat>},
};

// Each construction runner returns this after its work: 0, or kOperationFailedStatus when
// ReportTablesNotUpToDate is true.
int ConstructionStatus() { return ReportTablesNotUpToDate() ? kOperationFailedStatus : 0; }

}  // namespace

std::span<const ModeEntry> ModeTable() { return kModes; }

const ModeEntry* FindMode(const std::string& word) {
  // This is an exact, case-sensitive match of whole words: an empty word finds the user content
  // entry first, and an unknown word gives nullptr.
  for (const ModeEntry& entry : kModes)
    if (word == entry.word) return &entry;
  return nullptr;
}

int RunUserContent() { return Settings().Interactive ? StartInteractive() : RunUnattendedOperation(); }

// An empty result from DoRecover becomes status 0.
int RecoverQuittingOnCancel() { return DoRecover(true).value_or(0); }

int RunSupplementalPackage(const std::string& line) {
  const auto range = ParseSupplementalRange(GetCommandArg(line, "IDStart"), GetCommandArg(line, "IDEnd"));
  if (!range) {
    MsgBox("IDStart and IDEnd must be whole numbers: \"" + GetCommandArg(line, "IDStart") + "\", \"" +
               GetCommandArg(line, "IDEnd") + "\"",
           kMbCritical);
    Terminate();
  }
  return CreateSupplementalPackage(static_cast<std::int32_t>(range->idStart), static_cast<std::int32_t>(range->idEnd),
                                   Paths().CoursePath, GetCommandArg(line, "ExtraIDs"));
}

int RunAppendPackage() {
  AppendPackageDatabases();
  return ConstructionStatus();
}

int RunNewUpgrade(const std::string& line) {
  // Only "FALSE", in any case, turns folder creation off: "false" does, while an absent argument
  // or "no" leaves it on.
  const bool createNewFolders = ToUpper(GetCommandArg(line, "CreateNewFolders")) != "FALSE";
  ConstructDatabases(createNewFolders);
  return ConstructionStatus();
}

int FixCourseDat() { return 0; }

std::optional<SupplementalRange> ParseSupplementalRange(const std::string& idStart, const std::string& idEnd) {
  // IDEnd must be a whole number of the Long range; IDStart is taken for its value
  // as the host's reader gives it (0 when it holds no number), within the same range.
  const std::string end = Trim(idEnd);
  if (end.empty()) return std::nullopt;
  // errno is cleared so that an out-of-range IDEnd, which strtod reports as ERANGE, is refused.
  // stop must reach the end, so "12abc" is refused while " 12 " passes after Trim.
  errno = 0;
  char* stop = nullptr;
  const double last = std::strtod(end.c_str(), &stop);
  if (errno != 0 || !stop || *stop != '\0') return std::nullopt;
  const std::optional<std::int32_t> first = WholeValue<std::int32_t>(idStart);
  // IDEnd rounds half to even, "6.5" to 6 and "7.5" to 8; when either value gives none, the whole
  // range is refused.
  const std::optional<std::int32_t> lastId = RoundHalfEven<std::int32_t>(last);
  if (!first || !lastId) return std::nullopt;
  return SupplementalRange{*first, *lastId};
}

}  // namespace tolvarin
