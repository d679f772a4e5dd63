/*
 * Works out which edition the program is, maps old course numbers to course slots, and copies
 * install-set courses into their live folders. ReadEdition fills the shared static EditionInfo
 * (code and group), and LoadCourseNames reads the slot, title and product entries for that code,
 * so it must run after it. GetCourseSlot and GetCourseID depend on both. GetCoursePath answers
 * from the live catalogue or from the install-set catalogue kept in the construction state.
 * CreateCourseDirectories and UnpackCourseData walk the install catalogue and pass each course
 * through InstallBitmapsAndTables, which copies everything but table files and flushes it to disk.
 * AppendPackageDatabases raises the Unpack flag for one ConstructDatabases run.
 */
#include "construction/install_set.h"

#include <functional>

#include "construction/blank_tables.h"
#include "construction/construction_run.h"
#include "core/box_buttons.h"
#include "core/files.h"
#include "core/ini_file.h"
#include "core/settings.h"
#include "core/system_box.h"
#include "data/codebase.h"
#include "data/table_registry.h"
#include "core/paths.h"
#include "core/strings.h"
#include "data/catalogue.h"
#include "platform/disk/disk.h"
#include "platform/profile/profile.h"
#include "platform/zip/zip.h"
#include "construction/upgrade_passes.h"

namespace tolvarin {
namespace {

bool AllDigits(const std::string& text) {
  // Only ASCII digits count, and an empty text is not a number.
  if (text.empty()) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

std::string WithoutTrailingSlash(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

std::int16_t IniIdentifier(const std::string& file, const std::string& section, const std::string& key) {
  const std::string found = FindPath(file);
  // -1 when the key is missing or its value does not fit an int16.
  return Narrowed<std::int16_t>(profile::GetInt(found, section, key, -1)).value_or(-1);
}

}  // namespace

EditionInfo& Edition() {
  static EditionInfo edition;
  return edition;
}

void ReadEdition() {
  EditionInfo& edition = Edition();
  const std::string& app = Settings().AppPath;
  const std::string version = profile::GetString(FindPath(JoinPath(app, "Kestal.INI")), "Edition", "Version", "");
  const std::string catalogue = FindPath(JoinPath(app, kEditionsFile));
  edition.Code = 0;
  // The version text is matched, ignoring case, against the catalogue's Edition1 to Edition11
  // entries. An empty version skips the search.
  for (int code = 1; code <= 11 && !version.empty(); ++code) {
    if (EqualsNoCase(profile::GetString(catalogue, "Editions", "Edition" + std::to_string(code), ""), version)) {
      edition.Code = static_cast<std::int16_t>(code);
      break;
    }
  }
  // Otherwise a plain number from 1 to 11 is taken as the code itself, so "7" gives 7, while "12"
  // leaves 0.
  if (edition.Code == 0 && AllDigits(version) && TextValue(version) >= 1 && TextValue(version) <= 11) {
    edition.Code = WholeValueOrZero<std::int16_t>(version);
  }
  const std::string combined = JoinPath(app, "dbf/0000002/descript.dbf");
  // The first row's descript memo of this table can turn code 1 into 15 or 17; a table that does
  // not open leaves the code as it is.
  if (FileExists(combined)) {
    xbase::Data4 data = OpenForUpgrade(combined);
    if (data != 0) {
      std::string first;
      if (xbase::d4top(data) == xbase::kSuccess) first = Trim(xbase::f4memoStr(xbase::d4field(data, "descript")));
      CloseTable(data);
      if (edition.Code == 1 && first == "9999") edition.Code = 15;
      if (edition.Code == 1 && first == "1234") {
        edition.Code = 17;
        // Code 17 also shows a message, although the rest of the construction shows none.
        MsgBox("The old database in " + WithoutTrailingSlash(FindPath(JoinPath(app, "dbf"))) +
                   " holds several courses in one and cannot be converted. Its tables are left where they are.",
               kMbExclamation);
      }
    }
  }
  // The group comes from the final code, so it reflects the changes made above.
  edition.Group = static_cast<std::int16_t>(EditionGroup(edition.Code));
}

void LoadCourseNames() {
  EditionInfo& edition = Edition();
  const std::string catalogue = FindPath(JoinPath(Settings().AppPath, kEditionsFile));
  const std::string section = "Edition" + std::to_string(edition.Code);
  // Entries 1 to 8 are read; index 0 of the three arrays is not filled here.
  for (int n = 1; n <= 8; ++n) {
    const std::string number = std::to_string(n);
    const int slot = profile::GetInt(catalogue, section, "Slot" + number, -1);
    edition.Slots[static_cast<std::size_t>(n)] =
        static_cast<std::int16_t>(slot >= 0 && slot < kCourseSlots ? slot : -1);
    edition.Titles[static_cast<std::size_t>(n)] = profile::GetString(catalogue, section, "Title" + number, "");
    edition.Products[static_cast<std::size_t>(n)] = profile::GetString(catalogue, section, "Product" + number, "");
  }
}

int SwapCourseNumber(int number) {
  // Old course numbers 2 and 3 trade places before the slot lookup; every other number is kept.
  if (number == 2) return 3;
  if (number == 3) return 2;
  return number;
}

std::int16_t GetCourseSlot(int courseNumber) {
  const int index = SwapCourseNumber(courseNumber);
  // For example, course 2 reads Slots[3]. Numbers outside 1 to 8 give -1.
  if (index < 1 || index > 8) return -1;
  return Edition().Slots[static_cast<std::size_t>(index)];
}

std::int16_t GetCourseID(const std::string& folder) {
  const std::string path = WithoutTrailingSlash(folder);
  // An old course folder ends in seven digits: ".../DBF/0000003" reads the slot of course 3, which
  // is Slots[2]. Other folders read CourseID from course.ini.
  if (path.size() >= 7 && AllDigits(path.substr(path.size() - 7))) {
    return GetCourseSlot(WholeValueOrZero<int>(path.substr(path.size() - 7)));
  }
  return IniIdentifier(JoinPath(path, "course.ini"), "General", "CourseID");
}

std::int16_t GetAreaID(const std::string& folder) {
  const std::string path = WithoutTrailingSlash(folder);
  const std::int16_t own = IniIdentifier(JoinPath(path, "area.ini"), "General", "AreaID");
  if (own != -1) return own;
  // A course folder has no area.ini of its own, so the area's identifier comes from the folder
  // above it.
  return IniIdentifier(JoinPath(GetFolderOfPath(path), "area.ini"), "General", "AreaID");
}

std::string GetCoursePath(int areaID, int courseSlot, int catalogue) {
  // An out-of-range slot, or a catalogue that is neither live nor install, gives "".
  if (courseSlot < 0 || courseSlot >= kCourseSlots) return "";
  const std::vector<AreaRecord>* areas = nullptr;
  if (catalogue == kLiveCatalogue) areas = &Areas().Records;
  if (catalogue == kInstallCatalogue) areas = &Construction().InstallAreas;
  if (areas == nullptr) return "";
  for (const AreaRecord& area : *areas) {
    // The first area with the identifier decides.
    if (area.AreaID == areaID) return area.Courses[static_cast<std::size_t>(courseSlot)].Path;
  }
  return "";
}

int MapCourseType(int areaID, int courseSlot) {
  // Four fixed area and slot pairs map to a course type, and every other pair gives -1.
  // CreateCourseDirectories looks that type up as a slot of area 5.
  if (areaID == 0 && courseSlot == 14) return 0;
  if (areaID == 1 && courseSlot == 13) return 1;
  if (areaID == 4 && courseSlot == 3) return 3;
  if (areaID == 1 && courseSlot == 10) return 4;
  return -1;
}

void InstallBitmapsAndTables(const std::string& source, const std::string& destination, bool withArea) {
  // Empty paths, or a course copied onto itself, change nothing.
  if (source.empty() || destination.empty() || SamePath(source, destination)) return;
  auto moveBitmaps = [](const std::string& from, const std::string& to) {
    const std::string bitmaps = JoinPath(to, "Bitmaps");
    // The destination gets a Bitmaps folder even when the source has none.
    if (!FolderExists(bitmaps)) CreateFolderTree(bitmaps);
    const std::string sourceBitmaps = JoinPath(from, "Bitmaps");
    if (FolderExists(sourceBitmaps)) CopyFilesByPattern(JoinPath(FindPath(sourceBitmaps), "*"), FindPath(bitmaps), true, true);
  };
  moveBitmaps(source, destination);
  if (withArea) {
    const std::string sourceArea = GetFolderOfPath(WithoutTrailingSlash(source));
    const std::string destinationArea = GetFolderOfPath(WithoutTrailingSlash(destination));
    // When both courses sit in the same area folder, its bitmaps and area.ini are already in
    // place.
    if (!SamePath(sourceArea, destinationArea)) {
      moveBitmaps(sourceArea, destinationArea);
      const std::string areaIni = FindPath(JoinPath(sourceArea, "area.ini"));
      if (FileExists(areaIni)) CopyFileOverwrite(areaIni, FindPath(JoinPath(destinationArea, "area.ini")));
    }
  }
  std::vector<std::string> copied;
  for (const std::string& file : GetFilesInFolder(source, kAttrNormal, "")) {
    const std::string extension = ToUpper(GetFileExtension(file));
    // Table files are left for the rebuild passes to bring over.
    if (extension == "DBF" || extension == "CDX" || extension == "FPT") continue;
    const std::string target = FindPath(JoinPath(destination, GetFileName(file, true)));
    if (extension == "VRA") {
      // .vra files are moved rather than copied, so the source loses them.
      MoveFileOverwrite(FindPath(file), target);
    } else {
      CopyFileOverwrite(FindPath(file), target);
      copied.push_back(FindPath(target));
    }
  }
  // What the course's folder was given is on the disk before the install set it came
  // from goes.
  if (withArea) copied.push_back(FindPath(JoinPath(GetFolderOfPath(WithoutTrailingSlash(destination)), "area.ini")));
  // Copied files are flushed, then the folders that list them, before anything deletes the install
  // set.
  for (const std::string& file : copied)
    if (FileExists(file)) (void)disk::SyncFile(file);
  (void)disk::SyncFolder(FindPath(destination));
  if (withArea) (void)disk::SyncFolder(FindPath(GetFolderOfPath(WithoutTrailingSlash(destination))));
}

void RegisterInstallCourses(const std::string& installFolder) {
  if (!FolderExists(installFolder)) return;
  for (const std::string& areaFolder : GetSubFolders(installFolder, false)) {
    const std::string areaName = GetFileName(WithoutTrailingSlash(areaFolder), true);
    // Only digit-named area folders whose identifier is in the live catalogue are taken.
    if (SamePath(areaFolder, installFolder) || !AllDigits(areaName)) continue;
    const std::optional<std::int16_t> areaId = WholeValue<std::int16_t>(areaName);
    const int index = areaId ? FindAreaIndex(*areaId) : -1;
    if (index < 0) continue;
    AreaRecord& area = Areas().Records[static_cast<std::size_t>(index)];
    for (const std::string& courseFolder : GetSubFolders(areaFolder, false)) {
      const std::string courseName = GetFileName(WithoutTrailingSlash(courseFolder), true);
      if (SamePath(courseFolder, areaFolder) || !AllDigits(courseName)) continue;
      const int slot = WholeValue<int>(courseName).value_or(-1);
      // Digit-named course folders outside the slot range are skipped.
      if (slot < 0 || slot >= kCourseSlots) continue;
      CourseRecord& course = area.Courses[static_cast<std::size_t>(slot)];
      // Files from the course's old folder are copied into the install folder before the record
      // points there.
      InstallBitmapsAndTables(course.Path, courseFolder, true);
      course.Path = courseFolder;
      course.Loaded = true;
      area.Path = areaFolder;
    }
  }
}

namespace {

// The live folder of an install-set course: the live course of its area and slot,
// else the same place under the brand folder as it has under the install set.
std::string LiveFolderFor(int areaID, int slot, const std::string& installCourse) {
  const std::string live = GetCoursePath(areaID, slot, kLiveCatalogue);
  // Without a live course, the install course's path below CorvaneInst is repeated below the brand
  // folder. For example, CorvaneInst/12/3 becomes <brand>/12/3.
  if (!live.empty()) return live;
  const std::string install = WithoutTrailingSlash(FindPath(JoinPath(Paths().DatabasesRoot, "CorvaneInst")));
  const std::string course = FindPath(installCourse);
  // rfind at position 0 is a prefix test; a course outside CorvaneInst gets no live folder.
  if (NormalizePath(course).rfind(NormalizePath(install), 0) != 0) return "";
  // The +1 skips the separator after the CorvaneInst folder.
  return JoinPath(WithoutTrailingSlash(FindPath(Paths().BrandFolder)), course.substr(install.size() + 1));
}

// Every installed course of the install set that has a folder.
void ForEachInstallCourse(const std::function<void(int areaID, int slot, const std::string& path)>& visit) {
  CourseIterator courses;
  courses.Init(Construction().InstallAreas);
  int areaID = 0, slot = 0;
  while (courses.NextCourse(areaID, slot, true)) {
    const std::string path = courses.CurrentCourse().Path;
    // Catalogue entries without a folder are not visited.
    if (!path.empty()) visit(areaID, slot, path);
  }
}

// Any .dbf file in the folder counts.
bool HoldsTables(const std::string& folder) { return !GetFilesInFolder(folder, kAttrNormal, "dbf").empty(); }

}  // namespace

void CreateCourseDirectories(bool createNewFolders) {
  ForEachInstallCourse([&](int areaID, int slot, const std::string& path) {
    const int mapped = MapCourseType(areaID, slot);
    // A course is installed when new folders are wanted and it holds tables, when the live
    // catalogue already has it, or when its mapped type is a live course of area 5.
    const bool install = (createNewFolders && HoldsTables(path)) || !GetCoursePath(areaID, slot, kLiveCatalogue).empty() ||
                         (mapped >= 0 && !GetCoursePath(5, mapped, kLiveCatalogue).empty());
    if (!install) return;
    const std::string live = LiveFolderFor(areaID, slot, path);
    if (live.empty()) return;
    if (!FolderExists(live)) CreateFolderTree(live);
    InstallBitmapsAndTables(path, live, true);
  });
  // The live catalogue is reloaded from the brand folder so that the folders just created are seen
  // by the loop below and the later passes.
  LoadAreas(FindPath(Paths().BrandFolder));
  const int group = Edition().Group;
  // Each old per-course folder found brings its slot's install course into the edition group's
  // area, even when the first loop passed over it.
  for (const CourseRecord& old : Construction().EditionCourses) {
    if (old.Path.empty()) continue;
    const std::string install = GetCoursePath(group, old.CourseID, kInstallCatalogue);
    if (install.empty()) continue;
    const std::string live = LiveFolderFor(group, old.CourseID, install);
    if (live.empty()) continue;
    if (!FolderExists(live)) CreateFolderTree(live);
    InstallBitmapsAndTables(install, live, true);
  }
}

void UnpackCourseData() {
  ForEachInstallCourse([](int areaID, int slot, const std::string& path) {
    const std::string archive = FindPath(JoinPath(path, "data.zip"));
    if (FileExists(archive)) {
      const zipio::Outcome outcome = zipio::ExtractAll(archive, FindPath(path), "");
      // A failed extraction is logged and the flush is skipped; entries the archive skipped are
      // noted one by one.
      if (!outcome.ok) LogConstructionError(archive + " (" + outcome.error + ")");
      for (const std::string& skipped : outcome.skipped) LogConstructionNote("TOLVARIN SKIPPED: " + archive + ": " + skipped);
      // The tables unpacked are on the disk before they take any table's place.
      if (outcome.ok) (void)disk::SyncTree(FindPath(path));
    }
    const std::string live = GetCoursePath(areaID, slot, kLiveCatalogue);
    // Unlike CreateCourseDirectories, this never creates a live folder; a course without one is
    // only unpacked.
    if (!live.empty() && FolderExists(live)) InstallBitmapsAndTables(path, live, true);
  });
}

void AppendPackageDatabases() {
  Construction().Unpack = true;
  // The flag holds only for this one ConstructDatabases call and is cleared after it.
  ConstructDatabases(true);
  Construction().Unpack = false;
}

}  // namespace tolvarin
