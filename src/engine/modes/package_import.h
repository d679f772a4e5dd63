#pragma once
// The transfer of an interactive import, run under the progress page once the file
// page unpacked the package into BackupPath. It writes into work copies of the
// course's tables, with the pictures aside, which replace the course's files as one
// group (restore_work_copies.h): a run killed, stopped by a full disk or by a file it
// cannot replace, or cancelled at the preview leaves the course as it was.
#include "engine/modes/transfer_drivers.h"

namespace tolvarin {

// DEST is the course as the import sequence opened it; it is closed first, and the
// work copies are opened in its place (the same rows, for the overwrite boxes and the
// preview). The user is told how it ended: the package restored only once the group
// is in place, or what stopped it.
TransferEnd ImportPackage();

}  // namespace tolvarin
