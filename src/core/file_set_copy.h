#pragma once
// Copies of files that belong together (a table's .dbf, .cdx and .fpt): either the
// whole set replaces the targets, checked, or the targets stay as they were.
#include <string>
#include <vector>

namespace tolvarin {

// Copies the named files of sourceFolder (names found without regard to case) into
// targetFolder. Each is first written beside its target under a temporary name and
// checked to have its source's size; only when every file of the set was copied and
// checked do they replace the targets (a target spelt in another case is replaced,
// not doubled). Returns the names that failed; empty when the whole set is in place.
// A new file of a folder synced whole later (disk::WholeFolderSync) is copied straight
// to its name and checked, and reaches the disk with the whole folder.
std::vector<std::string> CopyFileSet(const std::string& sourceFolder, const std::string& targetFolder,
                                     const std::vector<std::string>& names);

// One file, the same way: written beside target, checked to have the source's size,
// then renamed over it. False (target as it was) when any step failed. The target is
// taken as spelt: a caller placing many files resolves their case from one listing,
// since resolving a new name here would read the whole folder for every file.
bool CopyFileChecked(const std::string& source, const std::string& target);

}  // namespace tolvarin
