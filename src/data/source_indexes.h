#pragma once
// A source's index decides nothing. The tables of a folder from elsewhere (a backup,
// a package) are read through a copy of them that the run made in a folder of its
// own; before anything opens that copy, each table's tags are checked against its
// records, and an index that does not open, names no tag, or disagrees with the
// records is built again from the records as they are: with the blank copy's tags,
// else with its own. The records are never changed here (the automatic repair that
// an open runs on a damaged index would rewrite them), so what is read equals what
// the undamaged source gives.
#include <string>
#include <vector>

namespace tolvarin {

// For each table of the copy in stagedFolder (the version file Status.DBF aside), or
// each named table of it: mends its index as above. One text per table whose index could not be built again,
// naming its index file; empty when every table can be read through its index. A
// table whose own data or memo file will not open is left as it is: the checks of its
// bytes and the repair speak for it.
std::vector<std::string> RebuildSourceIndexes(const std::string& stagedFolder,
                                              const std::vector<std::string>& tables = {});

}  // namespace tolvarin
