#pragma once
// REMAPBYCOURSE gives a package's rows the numbers of a course block, the same numbers
// every time: a second import of the package, another package of the same block, or a
// second migration meets the rows an earlier one brought, which the teacher may have
// changed or deleted since. Such a row is written over only with the teacher's say. A
// destination row that holds what the copy would write is left as it is, so a rerun
// changes nothing.
#include <cstdint>
#include <string>

#include "engine/transfer/activity_remap.h"
#include "engine/transfer/table_mapping.h"

namespace tolvarin {

// The destination row (current) holds what the copy of the source row (current) would
// write as the row of newID: every field copied by position, with the identifier, the
// references, the pictures, the series and an activity's memo and name as the copy
// rewrites them. A reference to a row the transfer does not bring may be written as
// none or kept.
bool HoldsRowAsCopied(const TableMapping& mapping, std::int32_t newID, const ActivityReplacements& activities);

// Once the maps are built, in a REMAPBYCOURSE import or migration: every package row
// (and session result) whose new identifier the destination holds is compared with the
// row there. Equal ones are left as they are. Differing ones (or the destination's row
// marked deleted) stop an unattended run: the text of the stop is returned. An
// interactive run asks once: Yes writes over them, No keeps the teacher's rows and
// leaves out the package's new rows that would hang off them. "" when the transfer
// goes on.
std::string SettleRowsMetByCourse();

}  // namespace tolvarin
