#pragma once
// Process-wide settings, set once at start-up from the command line and the host
// settings, then read by every subsystem. Grouped by what they describe.
#include <string>

namespace tolvarin {

struct RunSettings {
  std::string AppPath;          // the host's folder
  long Mode = 0;                // 0 to 11, from the Mode key
  int Operation = 0;            // 1 backup, 2 restore or import, 3 gradebook export, 4 migration
  long ImportMode = 1;          // 1 default .. 7 REMAPFROMID
  long StandardImportMode = 2;  // 1 REMAPALLTOUSERRANGE, else 2
  bool Interactive = false;
  int OfficeMode = 0;           // 1 or 0
  bool DiagnosticMode = false;
  bool IncludeCorvaneContent = false;
  bool IncludeTestContent = false;
  bool IncludeGradebookContent = false;
  long SchemaVersion = 3;       // 3, 4 or 5
  bool GameImport = false;
  bool AskBeforeOverwrite = true;  // cleared by "Yes to All"
};

// The Mode values, as the Mode key's words set them.
inline constexpr long kUserContentMode = 0;
inline constexpr long kDirectCopyMode = 1;
inline constexpr long kRecoverMode = 2;
inline constexpr long kInstallStandardTreesMode = 3;
inline constexpr long kCreateSupplementalPackageMode = 4;
inline constexpr long kAppendPackageMode = 5;
inline constexpr long kPrecisionMode = 6;  // backup or restore, by Operation
inline constexpr long kGradebookUpdateMode = 7;
inline constexpr long kRepairCorruptTableMode = 8;
inline constexpr long kNewUpgradeMode = 9;
inline constexpr long kMakeWiseInstallersMode = 10;
inline constexpr long kFixCourseDatMode = 11;

// The ImportMode values, as the Import key's words set them.
inline constexpr long kDefaultImportMode = 1;
inline constexpr long kRemapToCorvaneImportMode = 2;
inline constexpr long kRemapNothingImportMode = 3;
inline constexpr long kRemapToRangeImportMode = 4;
inline constexpr long kRemapOffsetImportMode = 5;
inline constexpr long kRemapByCourseImportMode = 6;
inline constexpr long kRemapFromIdImportMode = 7;

// The StandardImportMode values, as the StandardImport key's words set them.
inline constexpr long kRemapAllToUserRangeStandardImportMode = 1;
inline constexpr long kDefaultStandardImportMode = 2;

// The Operation values, set by the Operation key's words, the precision modes and
// the page sequences.
inline constexpr int kBackupOperation = 1;
inline constexpr int kRestoreOperation = 2;  // a restore or an import
inline constexpr int kGradebookExportOperation = 3;
inline constexpr int kMigrationOperation = 4;

// The folders of the current run. CoursePath and AreaFolder are kept equal to the
// Path of the catalogue's current course and area by whoever sets those.
struct RunPaths {
  std::string BackupPath;
  std::string PackagePath;
  std::string CoursePath;
  std::string AreaFolder;
  std::string BrandFolder;
  std::string DatabasesRoot;
  std::string Brand;
};

RunSettings& Settings();
RunPaths& Paths();

}  // namespace tolvarin
