/*
 * Builds and tidies folders of xbase tables for backups: a fixed list of table names, a new folder
 * filled with blank copies of them, copying one table's file set, and removing tables that hold no
 * records. WriteTolvarinIni marks a folder as a backup through the shared ini routines. Those
 * routines write to whichever file IniSetFile last chose, so it switches that file and sets it
 * back to the version file before returning. In user content mode CreateDatabasesFolder calls it
 * first, and it checks that each table it copied has its .dbf file.
 */
#include "engine/package/backup_folder.h"

#include "core/file_set_copy.h"
#include "core/files.h"
#include "core/ini_file.h"
#include "core/paths.h"
#include "core/run_log.h"
#include "core/settings.h"
#include "core/strings.h"
#include "data/catalogue.h"
#include "data/open_table.h"
#include "platform/disk/disk.h"
#include "platform/shell/shell.h"
#include "platform/xbase/xbase.h"

namespace tolvarin {

// Built once on the first call and returned by reference. CreateDatabasesFolder copies a blank of
// each, in this order.
const std::vector<std::string>& BackupTableNames() {
  static const std::vector<std::string> kNames = {"exams",    "examques",  "printopt",   "quests",  "questype",
                                                  "descript", "standard",  "stanques",   "Sessions", "sesquests",
                                                  "sesresults", "classes", "students", "templates"};
  return kNames;
}

bool WriteTolvarinIni(const std::string& folder, const std::string& type) {
  // The ini routines write to the file IniSetFile names, so the schema goes into the version file
  // before the target changes.
  const std::string version = FindPath(JoinPath(folder, kVersionFile));
  IniSetFile("Version", version);
  IniWriteInt("Schema", static_cast<int>(Settings().SchemaVersion));

  // The description file is what makes a folder count as a backup (and dates a
  // slot): it appears whole, after everything else, or not at all.
  const std::string final = FindPath(JoinPath(folder, kDescriptionFile));
  // Written as a .part file and renamed into place. A part left by an earlier failed write is
  // deleted first, so the writes start on an empty file.
  const std::string part = JoinPath(folder, std::string(kDescriptionFile) + ".part");
  DeleteFile(part);
  IniSetFile("Tolvarin", part);
  const std::string created = TimeStampNow();
  // Each write must report nonzero, and && stops at the first failure, so later keys are not
  // written.
  bool written = IniWriteString("Created", created) != 0 && IniWriteString("Type", type) != 0;
  if (Settings().Interactive) {
    written = written && IniWriteInt("AreaID", CurrentArea().AreaID) != 0;
    written = written && IniWriteInt("CourseID", CurrentCourse().CourseID) != 0;
  }
  // The profile write leaves the part file synced; the rename that makes the folder a
  // backup reaches the disk before anything leans on it.
  const bool placed = written && disk::RenameDurably(part, final).ok();
  // On any failure the part file is removed, so no partial description is left beside the folder.
  if (!placed) DeleteFile(part);
  // The version file is chosen again, so the Schema read below and any later ini calls use it.
  IniSetFile("Version", version);
  // Success needs both the placed description and a schema read back equal to the running one. A
  // missing key reads as -1.
  return placed && IniGetInt("Schema", -1) == Settings().SchemaVersion;
}

bool CreateDatabasesFolder(const std::string& folder) {
  WriteLog("Creating databases folder: " + folder);
  CreateFolderTree(folder);
  WriteLog("before ini");
  // ready starts from whether the folder now exists. The ini write sits to the left of && below,
  // so it runs even when the folder does not exist.
  bool ready = FolderExists(folder);
  std::vector<std::string> tables;
  if (Settings().Mode == kUserContentMode) {
    ready = WriteTolvarinIni(folder, kUserContentType) && ready;
    // users is added only in this mode, ahead of the shared tables, and is checked with them
    // below.
    CopyBlankTable(folder, "users", 1);
    tables.push_back("users");
  }
  WriteLog("after ini");
  for (const std::string& table : BackupTableNames()) {
    CopyBlankTable(folder, table, 1);
    tables.push_back(table);
  }
  // Image files named 00 followed by five more characters, such as 0012345.gif, are deleted from
  // the new folder.
  for (const char* pattern : {"00?????.gif", "00?????.jpg", "00?????.bmp"})
    for (const std::string& name : shell::ListFiles(FindPath(folder), pattern)) DeleteFile(JoinPath(folder, name));
  // A copied table counts only if its .dbf file is there. The && chain keeps the first false.
  for (const std::string& table : tables) ready = ready && FileExists(FindPath(JoinPath(folder, table + ".dbf")));
  WriteLog("Done Creating databases folder.");
  return ready;
}

bool CopyTableFileSet(const std::string& sourceFolder, const std::string& targetFolder, const std::string& table,
                      bool withMemo) {
  // A table is its .dbf and .cdx files, plus the .fpt memo file when withMemo is set. The result
  // is true only when CopyFileSet gives back an empty list.
  std::vector<std::string> names = {table + ".dbf", table + ".cdx"};
  if (withMemo) names.push_back(table + ".fpt");
  return CopyFileSet(sourceFolder, targetFolder, names).empty();
}

bool RemoveEmptyTables(const std::string& folder, std::vector<std::string>* failures) {
  std::vector<std::string> empty;
  bool allOpened = true;
  const std::string real = FindPath(folder);
  for (const std::string& file : shell::ListFiles(real, "*.dbf")) {
    // STATUS.DBF is never checked or removed, in any letter case.
    if (ToUpper(file) == "STATUS.DBF") continue;
    // The name without its four-character extension: quests.dbf gives quests.
    const std::string table = file.substr(0, file.size() - 4);
    xbase::Data4 data = OpenTable(JoinPath(real, file), 0, false, true);
    // rc keeps kErrorHandle when the open fails, so such a table is reported as a failure and not
    // removed.
    int rc = xbase::kErrorHandle;
    if (data != 0) {
      // Tag 0 selects record order. d4top gives kEof when the table has no rows, which marks the
      // table as empty.
      xbase::d4tagSelect(data, 0);
      rc = xbase::d4top(data);
      xbase::d4close(data);
    }
    if (rc == xbase::kEof) {
      empty.push_back(table);
    } else if (rc != xbase::kSuccess) {
      allOpened = false;
      if (failures) failures->push_back(file);
    }
  }
  // Deletion waits until every table has been checked and closed. The result says only whether all
  // tables could be read, not whether deleting worked.
  for (const std::string& table : empty) DeleteTableFiles(real, table);
  return allOpened;
}

}  // namespace tolvarin
