/*
 * Writes one installer script per course from a single template. Each placeholder in the template
 * is replaced with the course's or area's names and path. The result is saved next to the
 * template, under the template's file name with "template" replaced by that name.
 * MakeWiseInstallers first reads the three production folders from the host INI, and stops when
 * any folder is missing or the template does not exist. It then loads the areas from the metadata
 * folder, walks every course, and reports in one box the courses whose script could not be
 * written. A course whose CourseID is -1 stands for its whole area.
 */
#include "engine/modes/installer_scripts.h"

#include <filesystem>
#include <fstream>
#include <sstream>

#include "core/box_buttons.h"
#include "core/files.h"
#include "core/ini_file.h"
#include "core/paths.h"
#include "core/strings.h"
#include "core/system_box.h"
#include "core/terminate.h"
#include "platform/disk/durable.h"

namespace tolvarin {
namespace {

// The last `count` parts of a folder path, upper case, each behind a backslash and
// the last followed by one.
std::string LastParts(const std::string& path, int count) {
  std::vector<std::string> parts;
  std::string part;
  // The appended "/" sends the last part through the separator branch, so it is not lost; empty
  // parts from doubled or leading separators are dropped. For "c:/Sci/Bio/" with count 2 the parts
  // are c:, Sci, Bio and the result is "\SCI\BIO\".
  for (const char c : path + "/") {
    if (c == '/' || c == '\\') {
      if (!part.empty()) parts.push_back(part);
      part.clear();
    } else {
      part += c;
    }
  }
  std::string text;
  // Starts count parts before the end, or at the first part when the path has fewer parts than
  // count.
  for (size_t i = parts.size() >= static_cast<size_t>(count) ? parts.size() - count : 0; i < parts.size(); ++i)
    text += "\\" + ToUpper(parts[i]);
  return text + "\\";
}

// A name from the metadata used as a file name: no separators, so it stays in its folder.
std::string AsFileName(const std::string& name) {
  std::string safe = name;
  for (char& c : safe)
    if (c == '/' || c == '\\') c = '_';
  // A name of "." or ".." would stand for the folder itself or its parent, so it becomes "_".
  return safe == "." || safe == ".." ? "_" : safe;
}

bool ReadWhole(const std::string& path, std::string& text) {
  // Binary mode returns the template's bytes unchanged, line ends included; false only when the
  // file cannot be opened.
  std::ifstream in(FindPath(path), std::ios::binary);
  if (!in) return false;
  std::ostringstream buffer;
  buffer << in.rdbuf();
  text = buffer.str();
  return true;
}

}  // namespace

ProductionFolders ReadProductionFolders() {
  return {HostIniString("InstallerScriptFolder"), HostIniString("InstallMetadataFolder"),
          HostIniString("UpgradesRootFolder")};
}

std::string InstallerPathText(const AreaRecord& area, const CourseRecord& course) {
  // An area-level entry uses only the area folder's last part; a course uses its path's last two
  // parts, so "x/Bio/Cell" gives "\BIO\CELL\".
  return course.CourseID == -1 ? LastParts(area.Path, 1) : LastParts(course.Path, 2);
}

bool MakeWiseScript(const AreaRecord& area, const CourseRecord& course, const std::string& templatePath,
                    const std::string&, const std::string&, const ProductionFolders& folders) {
  std::string text;
  if (!ReadWhole(templatePath, text)) return false;
  const bool areaLevel = course.CourseID == -1;
  text = ReplaceAll(text, "<coursename>", areaLevel ? "" : course.DisplayName);
  text = ReplaceAll(text, "<areaname>", area.Name);
  text = ReplaceAll(text, "<acpath>", InstallerPathText(area, course));

  // Only the template's own name changes: the folders above it keep theirs.
  const std::string folder = GetFolderOfPath(templatePath);
  // ReplaceAll changes every "template" in the file name; the separators are stripped from the
  // name first so the script stays in the template's folder.
  const std::string name = ReplaceAll(GetFileName(templatePath, true), "template",
                                      AsFileName(areaLevel ? area.Name : course.DisplayName));
  CreateFolderTree(JoinPath(JoinPath(folders.UpgradesRootFolder, "FullUprades"),
                            areaLevel ? "AreaUpgrades" : "CourseUpgrades"));
  // The result of the write is the script's result; the caller gathers the failures instead of
  // stopping.
  return disk::ReplaceWhole(FindPath(folder + name), text).ok();
}

int MakeWiseInstallers() {
  const ProductionFolders folders = ReadProductionFolders();
  if (folders.InstallerScriptFolder.empty() || folders.InstallMetadataFolder.empty() ||
      folders.UpgradesRootFolder.empty()) {
    MsgBox("The installer scripts need InstallerScriptFolder, InstallMetadataFolder and UpgradesRootFolder in the "
           "Tolvarin section of Kestal.INI.",
           kMbCritical);
    Terminate();
  }
  const std::string templatePath = FindPath(JoinPath(folders.InstallerScriptFolder, kScriptTemplate));
  if (!FileExists(templatePath)) {
    MsgBox("The installer-script template " + templatePath + " does not exist.", kMbCritical);
    Terminate();
  }
  LoadAreas(folders.InstallMetadataFolder);
  const AreaCatalogue& catalogue = Areas();
  CourseIterator courses;
  // Only the first Count records of the catalogue are walked.
  courses.Init(std::vector<AreaRecord>(catalogue.Records.begin(), catalogue.Records.begin() + catalogue.Count));
  std::vector<std::string> failed;
  int areaId = 0, courseId = 0;
  while (courses.NextCourse(areaId, courseId, false)) {
    const CourseRecord course = courses.CurrentCourse();
    // A course without a path gets no script and is not counted as a failure.
    if (course.Path.empty()) continue;
    if (!MakeWiseScript(courses.CurrentArea(), course, templatePath, "", "", folders))
      failed.push_back(course.DisplayName);
  }
  if (!failed.empty()) {
    std::string list;
    // Each failed name goes on its own line after the heading.
    for (const std::string& name : failed) list += "\r\n" + name;
    MsgBox("The installer scripts of these courses could not be written:" + list, kMbCritical);
    return kTerminateStatus;
  }
  MsgBox("Done", kMbOkOnly);
  return 0;
}

}  // namespace tolvarin
