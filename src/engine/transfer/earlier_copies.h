#pragma once
// An import that adds a package row beside a destination row the teacher keeps gives
// it a new number. Imported again, the package meets the same kept row and would add
// the row beside once more: a second session, its questions and results, and so on.
// The destination's copy that the earlier import left is known again instead: a live
// row that holds what the copy of the package row would write there.
#include <cstdint>
#include <unordered_set>

#include "engine/transfer/table_mapping.h"

namespace tolvarin {

// Forgets what the last transfer gathered; BuildMappings starts with it.
void ForgetEarlierCopies();

// The identifier of a live destination row that holds the package row oldID as its
// copy would write it (the other rows' identifiers, their references through the
// maps as they stand, a picture as a file of the same bytes, an activity's text and
// name as the copy rewrites them); 0 when there is none. A row of taken is not one.
std::int32_t EarlierCopyOf(const TableMapping& mapping, std::int32_t oldID,
                           const std::unordered_set<std::int32_t>& taken);
// Whether the destination's live row destID holds the package row oldID so.
bool HoldsAsCopied(const TableMapping& mapping, std::int32_t oldID, std::int32_t destID);

}  // namespace tolvarin
