/*
 * Runs the import through the work copies, shows any problem both in the log and in a box, and
 * reports success only when the whole group was put in place.
 */
#include "engine/modes/package_import.h"

#include "core/box_buttons.h"
#include "core/run_log.h"
#include "core/settings.h"
#include "core/system_box.h"
#include "engine/modes/restore_work_copies.h"
#include "engine/transfer/database_sets.h"
#include "engine/transfer/id_mapping.h"

namespace tolvarin {

TransferEnd ImportPackage() {
  const RunPaths& p = Paths();
  UninitDest();
  const RestoreOutcome outcome = RestoreThroughWorkCopies(p.CoursePath);
  if (!outcome.problem.empty()) {
    WriteLog("TOLVARIN ERROR: " + outcome.problem);
    MsgBox(outcome.problem, kMbCritical);
  }
  // A failing status whose end still says Done is turned into Failed, so a failed run is never
  // reported as a finished one; any other end passes through as it came.
  if (outcome.status != 0) return outcome.end == TransferEnd::Done ? TransferEnd::Failed : outcome.end;
  // Text about what was left out is added after a blank line only when there is any.
  const std::string leftOut = LeftOutText();
  MsgBox("Corvane Backup Folder restored from \"" + p.PackagePath + "\"!" + (leftOut.empty() ? "" : "\r\n\r\n" + leftOut),
         kMbInformation);
  return TransferEnd::Done;
}

}  // namespace tolvarin
