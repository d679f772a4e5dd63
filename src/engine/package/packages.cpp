/*
 * Drives the zip routines for backup packages and general archives, and turns each zipio::Outcome
 * into a PackageResult, logging skipped entries and failures to the run log. A package is written
 * from every file of the staging folder BackupPath into PackagePath. It is read back only after
 * its entry list shows a flat archive, so a refused package extracts nothing. The general routines
 * zip the regular files of a folder listing while reporting a progress fraction, and unzip a whole
 * archive with or without the archive password.
 */
#include "engine/package/packages.h"

#include <filesystem>
#include <system_error>

#include "core/files.h"
#include "core/paths.h"
#include "core/progress.h"
#include "core/run_log.h"
#include "core/settings.h"
#include "core/window_helpers.h"
#include "platform/shell/shell.h"
#include "platform/zip/zip.h"

namespace tolvarin {
namespace {

// Skipped entries are logged even when the whole operation worked. notAPackage is always left
// false here.
PackageResult Finish(const zipio::Outcome& outcome, const std::string& what) {
  for (const std::string& skipped : outcome.skipped) WriteLog("Skipped archive entry " + skipped);
  if (!outcome.ok) WriteLog(what + " failed: " + outcome.error);
  return {outcome.ok, outcome.error};
}

PackageResult Extract(const std::string& archive, const std::string& folder, const std::string& password) {
  const std::string real = FindPath(archive);
  // A missing archive fails before zipio is called, and the message uses the name as given rather
  // than as found.
  if (!FileExists(real)) return {false, "the file " + archive + " does not exist"};
  return Finish(zipio::ExtractAll(real, FindPath(folder), password), "Unzipping " + archive);
}

// The first entry of a package that is not a plain file at its top, with why; ""
// when every one is.
std::string FirstEntryNotFlat(const std::vector<zipio::Entry>& entries) {
  for (const zipio::Entry& entry : entries) {
    std::string reason;
    // The checks run in this order, so a folder entry is reported as a folder even if its name
    // also holds a path.
    if (entry.directory) return entry.name + ": a folder";
    if (entry.link) return entry.name + ": a link";
    // Any name that SafeEntryPath would rewrite is refused, with the reason it gave, or a general
    // one when it gave none.
    if (zipio::SafeEntryPath(entry.name, reason) != entry.name)
      return entry.name + ": " + (reason.empty() ? "a name with a path" : reason);
    // A name that passes SafeEntryPath unchanged but still holds a '/', such as sub/a.dbf, lies in
    // a folder and is refused.
    if (entry.name.find('/') != std::string::npos) return entry.name + ": in a folder";
  }
  return "";
}

}  // namespace

std::string CorTempFolder() {
  const std::string temp = GetTempFolder();
  // An empty temporary folder gives "" rather than a path built on an empty folder.
  return temp.empty() ? "" : JoinPath(temp, "cortemp");
}

PackageResult ZipPackage() {
  const std::string package = Paths().PackagePath;
  WriteLog("Zipping backup file to " + package);
  // The folder the backup was written into: the file page sets it to the staging
  // folder, so the package holds what this backup wrote and nothing else.
  const std::string staging = FindPath(Paths().BackupPath);
  std::vector<std::string> files;
  // Every name the shell lists for *.* is joined to the staging path. The callback below ignores
  // the counts and reports by file name.
  for (const std::string& name : shell::ListFiles(staging, "*.*")) files.push_back(JoinPath(staging, name));
  const auto outcome = zipio::WriteArchive(FindPath(package), files, [](const std::string& name, size_t, size_t) {
    NotifyPackagingProgress(name, "Packaging file");
  });
  return Finish(outcome, "Zipping backup file");
}

PackageResult UnzipPackage() {
  const WaitCursor wait;
  const std::string& package = Paths().PackagePath;
  WriteLog("Unzipping backup file from: " + package);
  const std::string real = FindPath(package);
  std::vector<zipio::Entry> entries;
  // A missing file, an archive that cannot be listed and one that is not flat set notAPackage. A
  // failure while extracting does not, since Finish leaves it false.
  if (!FileExists(real)) return {false, "the file " + package + " does not exist", true};
  if (const zipio::Outcome listed = zipio::ListEntries(real, entries); !listed.ok) {
    WriteLog("Unzipping backup file failed: " + listed.error);
    return {false, listed.error, true};
  }
  // The whole entry list is checked before anything is extracted.
  if (const std::string entry = FirstEntryNotFlat(entries); !entry.empty()) {
    WriteLog("Refused the backup file " + package + ", which is not flat: " + entry);
    return {false, "it is not flat: " + entry, true};
  }
  // Packages are extracted with no password.
  return Finish(zipio::ExtractAll(real, FindPath(Paths().BackupPath), ""), "Unzipping backup file");
}

PackageResult UnzipAll(const std::string& targetFolder, const std::string& archive, bool decrypt) {
  // Without decrypt an empty password is passed.
  return Extract(archive, targetFolder, decrypt ? kArchivePassword : "");
}

PackageResult ZipFiles(const std::string& folder, const std::string& archive, int listFlag,
                       const std::string& extensions, bool encrypt, ProgressSink* progress) {
  // Refused before the folder is even listed, so no archive is written.
  if (encrypt) return {false, "packages are written without a password"};
  const std::vector<std::string> files = GetFilesInFolder(folder, listFlag, extensions);
  std::vector<std::string> regular;  // a listing with folders asked for gives them too
  for (const std::string& file : files) {
    std::error_code ec;
    // The error_code form keeps a path that cannot be examined from throwing. Such a path is left
    // out of the archive.
    if (std::filesystem::is_regular_file(file, ec)) regular.push_back(file);
  }
  const auto outcome = zipio::WriteArchive(FindPath(archive), regular, [&](const std::string&, size_t i, size_t n) {
    // The fraction is i over n: the third of four files gives 0.75.
    if (progress) progress->Fraction(static_cast<double>(i) / static_cast<double>(n));
  });
  // 1.0 is sent only when the archive was written, so after a failure the last fraction stays
  // shown.
  if (outcome.ok && progress) progress->Fraction(1.0);
  return Finish(outcome, "Zipping " + archive);
}

}  // namespace tolvarin
