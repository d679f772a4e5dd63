// Fuzzes the reader of the gradebook's backup profile (backupprofile.xml): whatever
// the document holds, every course path and table name it gives that the checks let
// through names a place inside the folder it is put under: no absolute part, no "..".
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

#include "engine/modes/gradebook_profile.h"
#include "fuzz_support.h"

namespace {

namespace fs = std::filesystem;

// The relative path stays below a folder it is joined to.
void MustStayInside(const std::string& relative, const std::string& what) {
  if (relative.find('\0') != std::string::npos) fuzzing::Broken(what + " holds a NUL");
  const fs::path path(relative);
  if (path.is_absolute() || path.has_root_name() || path.has_root_directory())
    fuzzing::Broken(what + " is absolute: " + relative);
  for (const fs::path& part : path)
    if (part == "..") fuzzing::Broken(what + " climbs out with \"..\": " + relative);
  const fs::path base("/base/folder");
  const std::string joined = (base / path).lexically_normal().generic_string();
  if (joined.rfind("/base/folder", 0) != 0) fuzzing::Broken(what + " leads outside: " + relative);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string document(reinterpret_cast<const char*>(data), size);
  for (const tolvarin::CourseBackupProfile& course : tolvarin::ParseBackupProfile(document)) {
    if (const auto part = tolvarin::ProfileTargetPart(course.Path)) MustStayInside(*part, "the course part");
    if (const auto part = tolvarin::RelativeFolderPart(tolvarin::ProfilePath(course.Path)))
      MustStayInside(*part, "the folder part");
    for (const tolvarin::TableBackupProfile& table : course.Tables) {
      if (!tolvarin::IsSafeTableName(table.Name)) continue;
      if (table.Name.find_first_of("/\\") != std::string::npos) fuzzing::Broken("the table name holds a separator");
      MustStayInside(table.Name + ".dbf", "the table name");
      if (fs::path(table.Name + ".dbf").has_parent_path()) fuzzing::Broken("the table name is no bare name");
    }
  }
  return 0;
}
