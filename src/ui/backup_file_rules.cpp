/*
 * Pure rules behind the folder chooser page. These cover which characters a package name may hold,
 * how folder and name become the zip path and its label, and whether the IDs in a package's
 * description file name this course, another one or none. It also lists a folder as its chain from
 * the root plus sorted subfolders, and its zip files. Filesystem errors never throw here; they
 * shorten the listings instead.
 */
#include "ui/backup_file_rules.h"

#include <algorithm>
#include <filesystem>
#include <string_view>
#include <system_error>

#include "core/strings.h"

namespace tolvarin::ui {
namespace fs = std::filesystem;

namespace {

// Case is ignored: "A.ZIP" is true, and "zip" is false for having fewer than 4 characters.
bool EndsInZip(const std::string& text) {
  const std::string lower = ToLower(text);
  return lower.size() >= 4 && lower.compare(lower.size() - 4, 4, ".zip") == 0;
}

}  // namespace

std::string CleanPackageName(const std::string& name) {
  std::string cleaned;
  for (char c : name)
    if (std::string_view("\\/:*?\"<>|+").find(c) == std::string_view::npos) cleaned += c;
  return cleaned;
}

// Example: "/d/" and "x" give "/d/x.zip", "x.ZIP" gives "/d/x.ZIP", and an empty or blank name
// gives "/d/" plus that name with no ".zip".
std::string PackagePathFor(const std::string& folder, const std::string& name) {
  std::string path = folder;
  if (!path.empty() && path.back() == '/') path.pop_back();
  path += "/" + name;
  if (!EndsInZip(path) && !Trim(name).empty()) path += ".zip";
  return path;
}

std::string PackageNameProblem(const std::string& cleanedName) {
  if (Trim(cleanedName).empty()) return "Please type a name for the Corvane Backup File.";
  // Safe to index: a name that trims to non-empty has at least one character.
  if (cleanedName[0] == '.')
    return "The name of a Corvane Backup File may not begin with a dot.  Please type another name.";
  return "";
}

PathShown ShowPath(const std::string& path, const std::string& name, bool exporting) {
  if (exporting && name.empty()) return {path + "(folder name)", false};
  return {path, true};
}

namespace {

// A whole number of the description file, digits only and within 16 bits.
bool WholeNumber(const std::string& text, int* value) {
  const std::string t = Trim(text);
  if (t.empty() || t.find_first_not_of("0123456789") != std::string::npos) return false;
  const std::optional<std::int16_t> n = WholeNumberText<std::int16_t>(t);
  if (!n) return false;
  *value = *n;
  return true;
}

}  // namespace

// Both IDs blank gives Unnamed and leaves the outputs untouched. Only one blank, or either not a
// number, gives NotValid. Otherwise "3" and "7" against current 3 and 7 give ThisCourse, and any
// difference gives OtherCourse.
PackageOwner CheckPackageOwner(bool descriptionFound, const std::string& areaId, const std::string& courseId,
                               int currentAreaId, int currentCourseId, int* areaOut, int* courseOut) {
  if (!descriptionFound) return PackageOwner::NotValid;
  if (Trim(areaId).empty() && Trim(courseId).empty()) return PackageOwner::Unnamed;
  int area = -1;
  int course = -1;
  if (!WholeNumber(areaId, &area) || !WholeNumber(courseId, &course)) return PackageOwner::NotValid;
  if (areaOut) *areaOut = area;
  if (courseOut) *courseOut = course;
  return area == currentAreaId && course == currentCourseId ? PackageOwner::ThisCourse : PackageOwner::OtherCourse;
}

// Example: "/home/a" gives "/" (path "/"), "home" (/home) and "a" (/home/a) with open 2. Its
// subfolders follow, sorted without regard to case. An empty folder gives the single entry "/",
// and its listing fails quietly.
FolderListing ListFolder(const std::string& folder) {
  FolderListing listing;
  const fs::path open = fs::path(folder).lexically_normal();
  fs::path walked;
  for (const fs::path& part : open) {
    // Skips the empty last part that a trailing slash leaves after lexically_normal.
    if (part.empty()) continue;
    walked /= part;
    listing.entries.push_back({part == "/" ? "/" : part.string(), walked.string()});
  }
  if (listing.entries.empty()) listing.entries.push_back({"/", "/"});
  listing.open = static_cast<int>(listing.entries.size()) - 1;
  std::vector<FolderEntry> subfolders;
  std::error_code ec;
  // Any error ends the loop, so an unreadable folder shows only its chain; an entry whose kind
  // cannot be read is not counted as a folder.
  for (fs::directory_iterator it(open, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code kind;
    if (it->is_directory(kind)) subfolders.push_back({it->path().filename().string(), it->path().string()});
  }
  std::sort(subfolders.begin(), subfolders.end(),
            [](const FolderEntry& a, const FolderEntry& b) { return ToLower(a.name) < ToLower(b.name); });
  listing.entries.insert(listing.entries.end(), subfolders.begin(), subfolders.end());
  return listing;
}

// Climbs parent by parent until a directory is found. A root is its own parent, so the loop stops
// there. An empty path gives "/".
std::string ExistingFolderAtOrAbove(const std::string& folder) {
  fs::path path = fs::path(folder).lexically_normal();
  std::error_code ec;
  while (!path.empty() && !fs::is_directory(path, ec)) {
    if (path == path.parent_path()) break;
    path = path.parent_path();
  }
  return path.empty() ? std::string("/") : path.string();
}

// Only regular files ending in ".zip" (any case), sorted without regard to case; an unreadable
// folder gives an empty list.
std::vector<std::string> PackageFiles(const std::string& folder) {
  std::vector<std::string> files;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code kind;
    const std::string name = it->path().filename().string();
    if (it->is_regular_file(kind) && EndsInZip(name)) files.push_back(name);
  }
  std::sort(files.begin(), files.end(), [](const std::string& a, const std::string& b) { return ToLower(a) < ToLower(b); });
  return files;
}

}  // namespace tolvarin::ui
