/*
 * Builds the catalogue of areas and their courses from a brand folder. Each subfolder holding
 * area.ini becomes an AreaRecord, and each of its subfolders holding course.ini fills the course
 * slot chosen by its CourseID with a book position, aliases and year values read from an
 * enciphered course data file. Each ini read names its section and file through IniSetFile first.
 * The current course and area live in static records whose Path follows Paths(). Option flags,
 * file lookup and the databases root search a fixed list of folders, and CourseIterator walks
 * copied areas slot by slot.
 */
#include "data/catalogue.h"

#include <algorithm>
#include <fstream>
#include <iterator>

#include "core/files.h"
#include "core/ini_file.h"
#include "core/message_box.h"
#include "core/paths.h"
#include "core/settings.h"
#include "core/strings.h"
#include "core/text_cipher.h"
#include "platform/cipher/cipher.h"

namespace tolvarin {
namespace {

// Default passed to IniGetInt so that a missing key can be told apart from one set to 0; a stored
// -1234 also reads as missing.
constexpr int kAbsentFlag = -1234;

CourseRecord& CourseState() {
  static CourseRecord course;
  return course;
}

AreaRecord& AreaState() {
  static AreaRecord area;
  return area;
}

// The folders installation files are looked for in, in order; unset ones are left out.
std::vector<std::string> SearchFolders() {
  std::vector<std::string> folders;
  // The order sets precedence: the course folder is asked before the area, brand and application
  // folders.
  for (const std::string* folder :
       {&Paths().CoursePath, &Paths().AreaFolder, &Paths().BrandFolder, &Settings().AppPath}) {
    if (!folder->empty()) folders.push_back(*folder);
  }
  return folders;
}

// Names of the folder's entries that hold the marker file, in listing order.
std::vector<std::string> EntriesHolding(const std::string& folder, const std::string& marker, bool& listedAny) {
  const std::vector<std::string> names = DirChecked(JoinPath(folder, "*"), kAttrDirectory);
  // An existing folder always lists something on the host (its "." and "..").
  listedAny = !names.empty() || FolderExists(folder);
  std::vector<std::string> kept;
  for (const std::string& name : names) {
    if (name == "." || name == "..") continue;
    if (FileExists(JoinPath(JoinPath(folder, name), marker))) kept.push_back(name);
  }
  return kept;
}

// A place on the book picture; one no float can hold counts as none.
float BookPosition(const std::string& text) {
  const double value = TextValue(text);
  // NaN, infinities and values beyond float range give 0, e.g. "1e40" gives 0 while "12.5" gives
  // 12.5.
  return std::isfinite(value) && std::fabs(value) <= std::numeric_limits<float>::max() ? static_cast<float>(value) : 0;
}

std::int16_t NumericId(const std::string& text) {
  // Rounded half to even and kept only when it fits 16 bits: "3.5" gives 4, "2.5" gives 2, and
  // "40000" gives -1, the same as a missing key.
  return WholeValue<std::int16_t>(text).value_or(-1);
}

std::vector<std::string> SplitAliases(const std::string& text) {
  std::vector<std::string> aliases;
  // An empty text gives no aliases rather than one empty alias; otherwise pieces are kept as
  // split, so "a,,b" gives three with an empty middle.
  if (text.empty()) return aliases;
  const StringArray pieces = SplitText(text, ",", false);
  for (long i = pieces.LowerBound(); pieces.Dimensioned() && i <= pieces.UpperBound(); ++i) {
    aliases.push_back(pieces[i]);
  }
  return aliases;
}

// Years from 1999 up to the last one above 0 that are unknown (-1) follow on from
// the year before.
void FillUnknownYears(std::array<std::int32_t, kCourseYears>& years) {
  int end = -1;
  for (int i = 0; i < kCourseYears; ++i) {
    if (years[static_cast<std::size_t>(i)] > 0) end = i;
  }
  // Example: {5,-1,-1,9,-1} has its last positive value at index 3 and becomes {5,6,7,9,-1}; index
  // 0 and unknowns after the last positive value stay -1.
  for (int i = 1; i <= end; ++i) {
    auto& value = years[static_cast<std::size_t>(i)];
    if (value == -1) value = years[static_cast<std::size_t>(i - 1)] + 1;
  }
}

std::string CourseDatPlainText(const std::array<std::int16_t, kCourseYears>& years) {
  // A zero-filled prefix, then each year as two bytes with the low byte first (-2 is FE FF), for
  // kCourseRecordLength bytes in all: the layout ReadCourseDat takes apart.
  std::string record(kCourseRecordLength - 2 * kCourseYears, '\0');
  for (std::int16_t year : years) {
    const auto bits = static_cast<std::uint16_t>(year);
    record.push_back(static_cast<char>(bits & 0xFF));
    record.push_back(static_cast<char>(bits >> 8));
  }
  return record;
}

}  // namespace

std::int32_t CourseRecord::Year(int year) const {
  // Years outside kFirstCourseYear..kLastCourseYear read as 0 and are ignored by SetYear.
  if (year < kFirstCourseYear || year > kLastCourseYear) return 0;
  return Years[static_cast<std::size_t>(year - kFirstCourseYear)];
}

void CourseRecord::SetYear(int year, std::int32_t value) {
  if (year < kFirstCourseYear || year > kLastCourseYear) return;
  Years[static_cast<std::size_t>(year - kFirstCourseYear)] = value;
}

AreaCatalogue& Areas() {
  static AreaCatalogue areas;
  return areas;
}

const CourseRecord& CurrentCourse() {
  // Path is refreshed on every read, so the record follows Paths().CoursePath even when something
  // else changed it.
  CourseState().Path = Paths().CoursePath;
  return CourseState();
}

const AreaRecord& CurrentArea() {
  AreaState().Path = Paths().AreaFolder;
  return AreaState();
}

void SetCurrentCourse(const CourseRecord& course) {
  // The record and Paths() are set together so that CurrentCourse does not overwrite the new Path
  // with a stale one.
  CourseState() = course;
  Paths().CoursePath = course.Path;
}

void SetCurrentArea(const AreaRecord& area) {
  AreaState() = area;
  Paths().AreaFolder = area.Path;
}

void LoadAreas(const std::string& folder) {
  const std::string brandFolder = folder.empty() ? Paths().BrandFolder : folder;
  AreaCatalogue& areas = Areas();
  bool listedAny = false;
  // Every name is gathered before any area is loaded.
  const std::vector<std::string> names = EntriesHolding(brandFolder, "area.ini", listedAny);
  areas.Count = 0;
  areas.Records.clear();
  // A brand folder that cannot be listed leaves one default record with Count 0.
  if (!listedAny) {
    areas.Records.resize(1);
    return;
  }
  for (const std::string& name : names) {
    const std::string areaPath = JoinPath(brandFolder, name);
    // A failed area does not raise Count, so the next LoadArea reuses its record.
    if (!LoadArea(areaPath, name)) continue;
    bool listedCourses = false;
    for (const std::string& course : EntriesHolding(areaPath, "course.ini", listedCourses)) {
      // Count - 1 is the area LoadArea has just added, since only success raises Count.
      LoadCourse(JoinPath(areaPath, course), course, areas.Count - 1);
    }
  }
  // A bad last area leaves no half-filled record behind.
  areas.Records.resize(static_cast<std::size_t>(areas.Count));
}

bool LoadArea(const std::string& areaPath, const std::string& folderName) {
  AreaCatalogue& areas = Areas();
  // Grows to Count + 1 and resets the slot at index Count; a failure leaves that spare record for
  // the next call to reuse or for LoadAreas to cut off.
  areas.Records.resize(static_cast<std::size_t>(areas.Count) + 1);
  AreaRecord& area = areas.Records[static_cast<std::size_t>(areas.Count)];
  area = AreaRecord();

  const std::string file = FindPath(JoinPath(areaPath, "area.ini"));
  IniSetFile("General", file);
  area.AreaID = NumericId(IniGetString("AreaID", "-1"));
  area.Name = IniGetString("Name", "");
  IniSetFile("CourseNames", file);
  for (int n = 0; n < kCourseSlots; ++n) {
    CourseRecord& slot = area.Courses[static_cast<std::size_t>(n)];
    const std::string name = IniGetString("Course" + std::to_string(n), "");
    // Both kinds of slash become "&", e.g. "Pine/Oak" shows as "Pine&Oak".
    slot.DisplayName = ReplaceAll(ReplaceAll(name, "/", "&"), "\\", "&");
    slot.CourseID = static_cast<std::int16_t>(n);
    // A slot is hidden only when its key is exactly 1.
    slot.Hide = IniGetInt(std::to_string(n) + "Hide", 0) == 1;
  }
  // An absent name, or an AreaID that is missing or does not fit 16 bits (both -1), rejects the
  // area.
  if (area.Name.empty() || area.AreaID == -1) {
    ShowMessageBox("LoadArea Fail");
    return false;
  }
  area.FolderName = folderName;
  area.Path = CollapseBackslashes(FindPath(areaPath));
  ++areas.Count;
  return true;
}

bool LoadCourse(const std::string& coursePath, const std::string& folderName, int areaIndex) {
  AreaCatalogue& areas = Areas();
  if (areaIndex < 0 || static_cast<std::size_t>(areaIndex) >= areas.Records.size()) return false;
  const std::string folder = FindPath(coursePath);
  const std::string file = JoinPath(folder, "course.ini");
  IniSetFile("General", file);
  const std::int16_t courseId = NumericId(IniGetString("CourseID", "-1"));
  const std::string aliases = IniGetString("Aliases", "");
  // The ID must index a slot, 0 to kCourseSlots - 1; the -1 of a missing or unreadable ID is
  // rejected here.
  if (courseId < 0 || courseId >= kCourseSlots) return false;

  CourseRecord& slot = areas.Records[static_cast<std::size_t>(areaIndex)].Courses[static_cast<std::size_t>(courseId)];
  // Cleared first, so a data file that fails to read leaves the slot not loaded, though its book
  // position is already updated.
  slot.Loaded = false;
  IniSetFile("BookPosition", file);
  slot.BookLeft = BookPosition(IniGetString("Left", "0"));
  slot.BookTop = BookPosition(IniGetString("Top", "0"));

  std::array<std::int32_t, kCourseYears> years{};
  if (!ReadCourseDat(FindPath(JoinPath(folder, kCourseDatFile)), years)) return false;
  FillUnknownYears(years);
  slot.Years = years;
  slot.Aliases = SplitAliases(aliases);
  slot.FolderName = folderName;
  slot.Path = CollapseBackslashes(folder);
  slot.Loaded = true;
  return true;
}

bool ReadCourseDat(const std::string& file, std::array<std::int32_t, kCourseYears>& years) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return false;
  const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  if (bytes.size() < 2) return false;
  const int format = static_cast<std::int16_t>(static_cast<unsigned char>(bytes[0]) |
                                                (static_cast<unsigned char>(bytes[1]) << 8));
  // The first two bytes are a little-endian format number, and only 1 is read.
  if (format != 1) return false;

  // A record that is cut short or does not decipher gives no years rather than
  // whatever lies past its end.
  years.fill(-1);
  constexpr std::size_t kTextLength = 2 * kCourseRecordLength;
  if (bytes.size() < 2 + kTextLength) return true;
  // The course data text is the record written twice, the form that DecryptDoubled checks.
  const std::string record = DecryptDoubled(bytes.substr(2, kTextLength));
  if (record.size() != kCourseRecordLength) return true;
  const std::size_t first = kCourseRecordLength - 2 * kCourseYears;
  for (int i = 0; i < kCourseYears; ++i) {
    const std::size_t at = first + 2 * static_cast<std::size_t>(i);
    const auto bits = static_cast<std::uint16_t>(static_cast<unsigned char>(record[at]) |
                                                 (static_cast<unsigned char>(record[at + 1]) << 8));
    // Read as signed, so FF FF gives -1, which FillUnknownYears takes as unknown.
    years[static_cast<std::size_t>(i)] = static_cast<std::int16_t>(bits);
  }
  return true;
}

std::vector<std::uint8_t> MakeCourseDat(const std::array<std::int16_t, kCourseYears>& years) {
  const std::string record = CourseDatPlainText(years);
  // Written without trimming: a record's last bytes may well be blanks or line ends.
  const std::string text = cipher::DxXCrypted(record + record, kBuiltInCipherKey, 0);
  std::vector<std::uint8_t> bytes(2 + text.size());
  // bytes[1] is already 0 from the vector's zero fill, giving the 16-bit value 1.
  bytes[0] = 1;  // format number 1, little-endian
  std::copy(text.begin(), text.end(), bytes.begin() + 2);
  return bytes;
}

bool GetOptionFlag(const std::string& key, bool defaultFlag) {
  for (const std::string& folder : SearchFolders()) {
    const std::string file = JoinPath(folder, "options.ini");
    if (!FileExists(file)) continue;
    IniSetFile("Flags", FindPath(file));
    // The first options.ini in SearchFolders order that holds the key decides; any nonzero value,
    // e.g. 2, counts as set.
    const int value = IniGetInt(key, kAbsentFlag);
    if (value != kAbsentFlag) return value != 0;
  }
  return defaultFlag;
}

std::string LocateFile(const std::string& path) {
  // An absolute path that exists is used as it is; otherwise the path is tried under each search
  // folder, and "" means no folder had it.
  if (IsAbsolutePath(path) && FileExists(path)) return FindPath(path);
  const std::string relative = (!path.empty() && path[0] == '/') ? path : "/" + path;
  for (const std::string& folder : SearchFolders()) {
    // SearchFolders gives only non-empty folders, so back() is defined; a trailing "/" is dropped
    // so the join has one separator.
    const std::string candidate = (folder.back() == '/' ? folder.substr(0, folder.size() - 1) : folder) + relative;
    if (FileExists(candidate)) return FindPath(candidate);
  }
  return "";
}

std::string GetDatabasesPath() {
  const std::string& appPath = Settings().AppPath;
  std::string path = IniGetString("DatabasesPath", JoinPath(appPath, "Databases"));
  // An absolute value is the root itself. A relative one is taken under AppPath,
  // unless it already names the host's share or folder (compared without case).
  if (!IsAbsolutePath(path)) {
    const std::string lowerPath = ToLower(path);
    std::string share = Trim(ToLower(GetNetworkConnection(appPath.substr(0, 2))));
    // The connection text is lowered and trimmed, and its last character is dropped before it is
    // searched for in the path.
    if (!share.empty()) share.pop_back();
    const bool holdsShare = !share.empty() && lowerPath.find(share) != std::string::npos;
    const bool holdsAppPath = !appPath.empty() && lowerPath.find(ToLower(appPath)) != std::string::npos;
    // Example: a relative "Data" that names neither the share nor AppPath becomes AppPath joined
    // with "Data".
    if (!holdsShare && !holdsAppPath) path = JoinPath(appPath, path);
  }
  // The host compared the root without regard to case; here it must name the
  // folder as it stands on disk.
  return FindPath(path);
}

bool IsCustomCourse(std::int32_t courseId) {
  // IDs from 20000 up are custom by themselves; lower ones only when the CustomCourse option is
  // set.
  return courseId >= 20000 || GetOptionFlag("CustomCourse", false);
}

int FindAreaIndex(std::int16_t areaId) {
  const AreaCatalogue& areas = Areas();
  int found = -1;
  // The loop keeps going after a match, so with duplicate AreaIDs the last one wins; it stays
  // within both Count and the number of records.
  for (int i = 0; i < areas.Count && static_cast<std::size_t>(i) < areas.Records.size(); ++i) {
    if (areas.Records[static_cast<std::size_t>(i)].AreaID == areaId) found = i;
  }
  return found;
}

void CourseIterator::Init(const std::vector<AreaRecord>& areas) {
  // The areas are copied, so loading areas again does not disturb a walk under way.
  areas_ = areas;
  areaIndex_ = 0;
  // Starting at -1 makes the first NextCourse land on slot 0 of the first area.
  slot_ = -1;
}

bool CourseIterator::NextCourse(int& areaId, int& courseId, bool installedOnly) {
  for (;;) {
    // Advancing past kCourseSlots - 1 moves on to slot 0 of the next area; with installedOnly,
    // slots not loaded are skipped, though areaId and courseId are still written for them.
    ++slot_;
    if (areaIndex_ >= areas_.size()) return false;
    if (slot_ >= kCourseSlots) {
      ++areaIndex_;
      slot_ = 0;
      if (areaIndex_ >= areas_.size()) return false;
    }
    const AreaRecord& area = areas_[areaIndex_];
    const CourseRecord& course = area.Courses[static_cast<std::size_t>(slot_)];
    areaId = area.AreaID;
    courseId = course.CourseID;
    if (!installedOnly || course.Loaded) return true;
  }
}

CourseRecord CourseIterator::CurrentCourse() const {
  // Before the first NextCourse or after the walk has ended, a default record comes back.
  if (areaIndex_ >= areas_.size() || slot_ < 0 || slot_ >= kCourseSlots) return CourseRecord();
  return areas_[areaIndex_].Courses[static_cast<std::size_t>(slot_)];
}

AreaRecord CourseIterator::CurrentArea() const {
  if (areaIndex_ >= areas_.size()) return AreaRecord();
  return areas_[areaIndex_];
}

}  // namespace tolvarin
