/*
 * Records which identifiers an import gave to the questions, descriptions and pictures it brought.
 * ImportLogBlock builds one entry: a separator, the time, the name the user typed, then for each
 * table its name and one line per old identifier that received a new one. WriteImportLog asks for
 * the name and appends that entry to the log file before the tables are put in place. A log that
 * cannot be written is reported, but the import goes on.
 */
#include "engine/transfer/import_log.h"

#include <sstream>

#include "core/box_buttons.h"
#include "core/files.h"
#include "core/paths.h"
#include "core/presenter.h"
#include "core/run_log.h"
#include "core/settings.h"
#include "core/system_box.h"
#include "engine/transfer/id_mapping.h"
#include "engine/transfer/table_mapping.h"

namespace tolvarin {
namespace {

constexpr const char* kEol = "\r\n";
constexpr const char* kSeparator = "-----------------------------------------------------";

// A negative number gets no leading space, so its minus sign takes that place: 5 gives " 5 ", -5
// gives "-5 ".
std::string PrintNumber(long n) { return (n < 0 ? "" : " ") + std::to_string(n) + " "; }

void WritePairs(std::ostream& out, const IdMap& map) {
  if (map.Empty()) return;
  // Every identifier from low to high is tried; one mapped to 0 got no new number and is skipped.
  for (std::int32_t old = map.low(); old <= map.high(); ++old)
    if (const std::int32_t id = map.Get(old); id != 0) out << ImportLogPair(old, id) << kEol;
}

}  // namespace

std::string ImportLogPair(long oldID, long newID) { return PrintNumber(oldID) + PrintNumber(newID); }

std::string GetImportLogPath() {
  const std::string folder =
      Settings().ImportMode == kRemapByCourseImportMode ? Paths().BackupPath : Paths().CoursePath;
  return FindPath(JoinPath(folder, kImportLogName));
}

void WriteImportLogTable(std::ostream& out, int tableNo) {
  const TableMapping& m = Mapping(tableNo);
  out << m.TableName << kEol;
  WritePairs(out, m.IDMap);
}

std::string ImportLogBlock(const std::string& name, const std::string& when) {
  std::ostringstream out;
  out << kSeparator << kEol << "Date:" << when << kEol << "Imported by: " << name << kEol;
  WriteImportLogTable(out, kQuestsTable);
  WriteImportLogTable(out, kDescriptTable);
  out << "Images" << kEol;
  WritePairs(out, ImageMap());
  return out.str();
}

bool WriteImportLog() {
  const std::string name = Presenter().InputBox({kImportLogPrompt, kImportLogTitle, ""});
  const std::string path = GetImportLogPath();
  const std::string block = ImportLogBlock(name, TimeStampNow());
  // On the disk before the import it names puts its tables in place.
  const disk::Status written = AppendToFile(path, block, true);
  if (!written) {
    WriteLog("The import log " + path + " could not be written: " + written.Text());
    MsgBox("The import log \"" + path + "\" could not be written. The import goes on without it.", kMbExclamation);
    return false;
  }
  return true;
}

}  // namespace tolvarin
