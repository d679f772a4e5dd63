#pragma once
// Start-up: the command line and the host settings become the run's settings, the
// run log is opened, and control goes to the handler the Mode key chooses.
#include <optional>
#include <string>

#include "core/run_status.h"

namespace tolvarin {

// Names a file to which start-up writes the settings it resolved (Key=Value lines)
// just before it dispatches; only process-level tests set it.
inline constexpr const char* kSettingsDumpVariable = "TOLVARIN_SETTINGS_DUMP";

// The program's entry: runs the whole start-up, the handler and the end of the
// run, then ends the process (0 after a normal end, non-zero after a fatal one).
// programFolder is the default AppPath.
[[noreturn]] void Main(const std::string& programFolder);

// The pieces of start-up that decide from texts alone.
long SchemaFromWord(const std::string& word);      // SCHEMA key: 3, 4 or 5
long ImportModeFromWord(const std::string& word);  // Import key: 1 to 7
long StandardImportFromWord(const std::string& word);
// Interactive and IncludeCorvaneContent: "TRUE" true, "FALSE" or "" false, else nullopt.
std::optional<bool> FlagFromWord(const std::string& word);
// What SpecialMode appends to the command line; nullopt for an invalid value.
std::optional<std::string> SpecialModeSuffix(const std::string& value);
// BackupPath made absolute: a relative value is taken under AppPath.
std::string AbsoluteBackupPath(const std::string& appPath, const std::string& value);

}  // namespace tolvarin
