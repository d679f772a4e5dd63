/*
 * Brings a restored backup folder's tables up to the current layout in place. It defines the
 * schema, notes whether an install set exists, and empties the row lists. It then finishes any
 * interrupted table swaps before upgrading each defined table found under its current name, or
 * failing that under its former name.
 */
#include "construction/restore_upgrade.h"

#include "construction/construction_run.h"
#include "construction/schema.h"
#include "construction/table_swap.h"
#include "construction/upgrade_passes.h"
#include "core/files.h"
#include "core/paths.h"
#include "core/settings.h"
#include "core/strings.h"

namespace tolvarin {

void UpgradeRestoredDatabase(const std::string& folder) {
  DefineDatabase();
  Construction().InstallSetAbsent = !FolderExists(JoinPath(Paths().DatabasesRoot, "CorvaneInst"));
  ResetRowLists();
  if (HasSwapWorkFiles(folder)) {
    for (const TableDef& def : TableDefs()) RecoverTableSwap(folder, def.TableName);
  }
  for (const TableDef& def : TableDefs()) {
    // A backup's Status.DBF is its version file, not the obsolete table of that name.
    if (EqualsNoCase(def.TableName, "status")) continue;
    if (TableFileExists(folder, def.TableName)) {
      UpgradeTable(kPassRestoredFolder, folder, def.TableName, "");
    } else if (!def.OldName.empty() && TableFileExists(folder, def.OldName)) {
      UpgradeTable(kPassRestoredFolder, folder, def.TableName, def.OldName);
    }
  }
}

}  // namespace tolvarin
