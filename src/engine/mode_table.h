#pragma once
// The Mode key's words: the Mode (and, for the precision modes, the Operation) each
// word sets and the handler start-up runs for it. A mode's code is found from its
// word here. "VistaMigrate" is not among them: start-up runs the migration before it
// reads anything else, and only in that exact case.
#include <optional>
#include <span>
#include <string>

namespace tolvarin {

// A mode's handler. It is given start-up's copy of the command line, where the keys
// of its own are read (SpecialMode may have extended it), and gives the run's status.
using ModeHandler = int (*)(const std::string& line);

struct ModeEntry {
  const char* word;  // upper case; "" is user content as well
  long mode;
  int operation;  // 0 leaves Operation as it is
  ModeHandler handler;
};

std::span<const ModeEntry> ModeTable();

// The entry of an upper-cased word; nullptr for a word that names no mode.
const ModeEntry* FindMode(const std::string& word);

// A handler that reads no key of its own.
template <int (*Run)()>
int IgnoringLine(const std::string&) {
  return Run();
}

// The handlers that do more than call a mode's entry:
// user content: the main window when Interactive, else the unattended Operation;
int RunUserContent();
// RECOVER: the recovery chooser, whose Back or close box ends the run normally;
int RecoverQuittingOnCancel();
// CREATESUPPLEMENTALPACKAGE: the package of the questions IDStart to IDEnd and ExtraIDs;
int RunSupplementalPackage(const std::string& line);
// APPENDPACKAGE and NEWUPGRADE (after CreateNewFolders): the database construction,
// which fails the run when a table could not be brought up to date;
int RunAppendPackage();
int RunNewUpgrade(const std::string& line);
// FIXCOURSEDAT: there is nothing left for it to fix.
int FixCourseDat();

// CREATESUPPLEMENTALPACKAGE's range: IDStart's value to the nearest whole number
// (halves to even), IDEnd a number of the Long range, rounded the same way; nullopt
// when IDEnd is not.
struct SupplementalRange {
  long idStart = 0;
  long idEnd = 0;
};
std::optional<SupplementalRange> ParseSupplementalRange(const std::string& idStart, const std::string& idEnd);

}  // namespace tolvarin
