/*
 * File and folder helpers built on POSIX calls and the disk wrappers, with paths resolved through
 * FindPath. Most reads, writes and listings first call CheckFolderWritable. It proves a folder
 * once per run by making, reading back and deleting a probe file, and it records each folder that
 * passes in WritableFolders. While a probe is running, the ProbeRunning flag turns away any nested
 * call. Failures of a probe, a file open or a write are shown in message boxes unless the caller
 * asks for quiet. Copies that replace an existing file go through a whole synced copy, and moves
 * and new folders are synced to the disk.
 */
#include "core/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "core/paths.h"
#include "core/presenter.h"
#include "core/settings.h"
#include "core/strings.h"
#include "core/system_box.h"
#include "core/terminate.h"
#include "core/text_cipher.h"
#include "platform/disk/disk.h"
#include "platform/shell/shell.h"

namespace fs = std::filesystem;

namespace tolvarin {
namespace {

// This advice is placed after the first line of the box shown when a folder probe fails.
constexpr const char* kPermissionsAdvice =
    "It appears that your Windows login does not have sufficient permissions to run Corvane Software. Please tell "
    "your network administrator to enable Full Control permissions on the program folder for all users that will "
    "need to run Corvane Software.  Please call 1-888-CORVANE for more information.";

// stat follows links, so a link to a folder counts as a folder here.
bool IsDirectory(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool IsRealDirectory(const std::string& path) {  // a link to a folder is not followed
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Uses lstat, so a dangling link still counts as present.
bool PathExists(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

std::string StripTrailingSlash(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

// Folder and name pattern of a wildcard pattern.
void SplitPattern(const std::string& pattern, std::string& folder, std::string& name) {
  const size_t slash = pattern.rfind('/');
  if (slash == std::string::npos) {
    folder = ".";
    name = pattern;
  } else {
    folder = slash == 0 ? "/" : pattern.substr(0, slash);
    name = pattern.substr(slash + 1);
  }
}

// Every entry of a folder, links included, without following them; sorted by name
// without regard to case.
std::vector<std::string> RawEntries(const std::string& folder) {
  std::vector<std::string> names;
  std::error_code ec;
  // A listing error ends the walk silently, leaving whatever was gathered.
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
    names.push_back(it->path().filename().string());
  // Names that differ only in case are ordered by bytes, so the order is total: "README" comes
  // before "Readme".
  std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
    const int c = CompareNoCase(a, b);
    return c != 0 ? c < 0 : a < b;
  });
  return names;
}

// A file that is there is replaced whole, by way of a synced copy beside it, so that
// neither a failed copy nor a power cut loses it; a new file is simply written (the
// run that wrote it syncs it before anything rests on it).
bool CopyPlain(const std::string& source, const std::string& target) {
  struct stat st;
  // An existing non-folder target is replaced by CopyWhole. Otherwise CreateNew refuses a target
  // that appeared in the meantime.
  if (::lstat(target.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) return static_cast<bool>(disk::CopyWhole(source, target));
  disk::Status status;
  disk::File in = disk::File::Open(source, disk::Access::Read, &status);
  if (!status) return false;
  disk::File out = disk::File::Open(target, disk::Access::CreateNew, &status);
  if (!status) return false;
  std::vector<char> buffer(1 << 20);
  // Reads in 1 MiB chunks by offset. A read of zero bytes is the end, and the result of Close is
  // then the result.
  for (std::int64_t at = 0;;) {
    std::size_t got = 0;
    if (!in.ReadAt(at, buffer.data(), buffer.size(), got)) break;
    if (got == 0) return static_cast<bool>(out.Close());
    if (!out.Append(std::string_view(buffer.data(), got))) break;
    at += static_cast<std::int64_t>(got);
  }
  (void)out.Close();
  (void)disk::Remove(target);
  // After a read or append failure, the partial target is removed so no truncated file stays.
  return false;
}

// A function-local static shared by every CheckFolderWritable call.
bool& ProbeRunning() {
  static bool running = false;
  return running;
}

enum class ProbeFailure { None, Create, Read, Delete };

// Writes a random number to a file of a fresh name made exclusively, reads it back
// and deletes it. Only the file the probe made is ever deleted.
ProbeFailure ProbeFolder(const std::string& folder) {
  std::string probe;
  disk::File file;
  for (int attempt = 0; attempt < 20 && !file.IsOpen(); ++attempt) {
    probe = JoinPath(folder, ".tolvarin-probe-" + std::to_string(::getpid()) + "-" +
                                 std::to_string(RandomInteger(100000, 999999)) + ".tmp");
    disk::Status status;
    file = disk::File::Open(probe, disk::Access::CreateNew, &status);
    // EEXIST only means the random name was taken, so another is tried, up to 20 in all. Any other
    // error stops at once.
    if (!status && status.error() != EEXIST) break;
  }
  if (!file.IsOpen()) return ProbeFailure::Create;
  const std::string number = std::to_string(RandomInteger(1, 500));
  const bool written = file.Append(number + "\r\n") && file.Close();
  // The probe must still be visible after Close; otherwise it counts as a create failure.
  if (!written || !PathExists(probe)) {
    (void)disk::Remove(probe);
    return ProbeFailure::Create;
  }
  std::string first;
  {
    std::ifstream in(probe, std::ios::binary);
    std::getline(in, first);
  }
  // The number was written with CR LF, and getline removes only the LF.
  if (!first.empty() && first.back() == '\r') first.pop_back();
  if (first != number) {
    (void)disk::Remove(probe);
    return ProbeFailure::Read;
  }
  (void)disk::Remove(probe);
  // A probe still present after its removal is reported as a delete failure.
  return PathExists(probe) ? ProbeFailure::Delete : ProbeFailure::None;
}

// Folders are merged and re-sorted only when directories are requested. Names starting with "."
// are dropped unless kAttrHidden is set.
std::vector<std::string> ListNames(const std::string& folder, const std::string& namePattern, int attributes) {
  std::vector<std::string> names = shell::ListFiles(folder, namePattern);
  if (attributes & kAttrDirectory) {
    std::vector<std::string> folders = shell::ListFolders(folder, namePattern);
    names.insert(names.end(), folders.begin(), folders.end());
    std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
      const int c = CompareNoCase(a, b);
      return c != 0 ? c < 0 : a < b;
    });
  }
  if (!(attributes & kAttrHidden))
    names.erase(std::remove_if(names.begin(), names.end(), [](const std::string& n) { return n[0] == '.'; }),
                names.end());
  return names;
}

}  // namespace

bool FileExists(const std::string& path) {
  if (path.empty()) return false;
  struct stat st;
  // Empty gives false. stat follows links, so a dangling link is reported missing.
  return ::stat(FindPath(path).c_str(), &st) == 0;
}

bool FolderExists(const std::string& path) {
  std::string p = path;
  // At most one trailing "/" and then one trailing "\\" are removed, so "a/" and "a\\" are tested
  // as "a", while "/" stays.
  if (p.size() > 1 && p.back() == '/') p.pop_back();
  if (p.size() > 1 && p.back() == '\\') p.pop_back();
  return FileExists(p);
}

void DeleteFile(const std::string& path) {
  const std::string real = FindPath(path);
  // A real folder is never deleted here, and a failed removal is ignored.
  if (!real.empty() && !IsRealDirectory(real)) (void)disk::Remove(real);
}

void CopyFileReplace(const std::string& source, const std::string& target) {
  // The copy's result is discarded, as it is in CopyFileOverwrite.
  CopyPlain(FindPath(source), FindPath(target));
}

void CopyFileOverwrite(const std::string& source, const std::string& target) {
  CopyPlain(FindPath(source), FindPath(target));
}

bool MoveFileOverwrite(const std::string& source, const std::string& target) {
  const std::string realSource = FindPath(source);
  const std::string realTarget = FindPath(target);
  struct stat st;
  // The source must exist and must not be a folder.
  if (::lstat(realSource.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return false;
  // A file that takes another's place is on the disk before it does, and the move
  // is on the disk when this returns.
  const bool replacing = PathExists(realTarget);
  // Only a regular file that replaces an existing target is synced first, so the target is never
  // swapped for unwritten data.
  if (replacing && S_ISREG(st.st_mode) && !disk::SyncFile(realSource)) return false;
  return static_cast<bool>(disk::RenameDurably(realSource, realTarget));
}

bool CanRemoveFile(const std::string& path) {
  // access() also tells an immutable file or folder, which even root cannot change.
  const std::string real = FindPath(path);
  // Removing needs write access both to the file and to the folder holding it.
  return ::access(real.c_str(), W_OK) == 0 && ::access(GetFolderOfPath(real).c_str(), W_OK) == 0;
}

// Only the plain move and plain copy branches can fail, and they stop at the first failure. The
// overwrite branches ignore their results and always go on.
bool CopyFilesByPattern(const std::string& pattern, const std::string& targetFolder, bool overwrite, bool move) {
  std::string folder, name;
  SplitPattern(pattern, folder, name);
  const std::string realFolder = FindPath(folder);
  for (const std::string& file : DirChecked(pattern, kAttrNormal)) {
    const std::string source = JoinPath(realFolder, file);
    const std::string target = FindPath(JoinPath(targetFolder, file));
    if (overwrite && move) {
      MoveFileOverwrite(source, target);
    } else if (overwrite) {
      CopyFileOverwrite(source, target);
    } else if (move) {
      // A plain rename refuses an existing target, as the host's rename did.
      if (PathExists(target) || !disk::Rename(source, target)) return false;
    } else if (!CopyPlain(source, target)) {
      return false;
    }
  }
  return true;
}

std::vector<std::string> GetSubFolders(const std::string& folder, bool recurse) {
  // The first element is the given folder itself.
  std::vector<std::string> collection{folder};
  AddSubFolders(collection, folder, recurse);
  return collection;
}

void AddSubFolders(std::vector<std::string>& collection, const std::string& folder, bool recurse) {
  const size_t first = collection.size();
  const std::string real = FindPath(folder);
  for (const std::string& name : DirChecked(JoinPath(folder, "*"), kAttrDirectory)) {
    // IsDirectory follows links, so links to folders are collected as well.
    if (IsDirectory(JoinPath(real, name))) collection.push_back(JoinPath(folder, name));
  }
  if (!recurse) return;
  const size_t last = collection.size();
  // Direct children are listed first, then each child's descendants are appended after them.
  for (size_t i = first; i < last; ++i) {
    // Copied rather than referenced, since push_back in the recursive call may reallocate the
    // vector.
    const std::string sub = collection[i];  // the collection grows while we walk
    AddSubFolders(collection, sub, true);
  }
}

std::vector<std::string> GetFilesInFolder(const std::string& folder, int attributes, const std::string& extensions) {
  // Entries separated by ";" are trimmed and compared without regard to case. An empty list lets
  // every file through.
  StringArray wanted = SplitText(extensions, ";", true);
  std::vector<std::string> files;
  for (const std::string& name : DirChecked(JoinPath(folder, "*.*"), attributes)) {
    if (wanted.Dimensioned()) {
      const std::string extension = GetFileExtension(name);
      const bool match = std::any_of(wanted.items.begin(), wanted.items.end(),
                                     [&](const std::string& e) { return EqualsNoCase(Trim(e), extension); });
      if (!match) continue;
    }
    files.push_back(JoinPath(folder, name));
  }
  return files;
}

bool DeleteFolderTree(const std::string& folder) {
  const std::string real = StripTrailingSlash(FindPath(folder));
  if (real.empty()) return false;
  // A non-folder or a link is removed itself, never followed.
  if (!IsRealDirectory(real)) return static_cast<bool>(disk::Remove(real));
  CheckFolderWritable(JoinPath(real, "*.*"), false, true);
  // Stops at the first entry that cannot be removed, leaving the rest in place.
  for (const std::string& name : RawEntries(real)) {
    const std::string entry = JoinPath(real, name);
    if (IsRealDirectory(entry)) {
      if (!DeleteFolderTree(entry)) return false;
    } else if (!disk::Remove(entry)) {
      return false;
    }
  }
  return static_cast<bool>(disk::RemoveFolder(real));
}

bool CreateFolderTree(const std::string& folder) {
  const std::string real = StripTrailingSlash(FindPath(folder));
  if (real.empty()) return false;
  // A folder made here is on the disk with its parent's entry when this returns.
  if (!IsDirectory(real)) {
    // On ENOENT the parent is created recursively and the folder is tried once more. A path with
    // no parent (no slash, or only the root slash) fails.
    if (disk::MakeFolder(real).error() == ENOENT) {
      const size_t slash = real.rfind('/');
      if (slash == std::string::npos || slash == 0) return false;
      CreateFolderTree(real.substr(0, slash));
      (void)disk::MakeFolder(real);
    }
    // Syncs the parent so the new entry survives a power cut.
    if (IsDirectory(real)) (void)disk::SyncFolder(disk::FolderOf(real));
  }
  // Success means the folder is there, not merely that nothing said otherwise.
  return IsDirectory(real);
}

void DeleteFolderFiles(const std::string& folder, bool recurse, const std::string& keepExtensions) {
  if (folder.empty()) return;  // never the folder the program happens to run in
  const std::string real = FindPath(folder);
  StringArray keep = SplitText(keepExtensions, " ", true);
  for (const std::string& name : DirChecked(JoinPath(real, "*.*"), kAttrNormal)) {
    // Keeping compares the last three characters, upper-cased, with each space-separated entry.
    // With "DBF CDX", "a.dbf" is kept but "a.jpeg" is not.
    const std::string lastThree = ToUpper(name.size() > 3 ? name.substr(name.size() - 3) : name);
    const bool kept = std::any_of(keep.items.begin(), keep.items.end(),
                                  [&](const std::string& e) { return ToUpper(e) == lastThree; });
    if (!kept) DeleteFile(JoinPath(real, name));
  }
  if (!recurse) return;
  for (const std::string& name : shell::ListFolders(real, "*")) {
    const std::string sub = JoinPath(real, name);
    if (!IsRealDirectory(sub)) continue;
    // Subfolders are emptied with no kept extensions and then removed. Links to folders are
    // skipped.
    DeleteFolderFiles(sub, true, "");
    DeleteFolderTree(sub);
  }
}

void MoveFolderTree(const std::string& source, const std::string& target) {
  const std::string realSource = FindPath(source);
  const std::string realTarget = FindPath(target);
  // Files are moved over any existing targets, then each subfolder is handled the same way. Source
  // folders stay behind, and every failure is ignored.
  if (!FolderExists(realTarget)) CreateFolderTree(realTarget);
  for (const std::string& name : shell::ListFiles(realSource, "*")) {
    MoveFileOverwrite(JoinPath(realSource, name), FindPath(JoinPath(realTarget, name)));
  }
  for (const std::string& name : shell::ListFolders(realSource, "*"))
    MoveFolderTree(JoinPath(realSource, name), JoinPath(realTarget, name));
}

void ClearCorTempFolder() {
  const std::string temp = GetTempFolder();
  if (temp.empty()) return;  // never a folder relative to wherever we run
  const std::string folder = JoinPath(temp, "cortemp");
  // Only files are deleted, and subfolders stay.
  for (const std::string& name : shell::ListFiles(folder, "*")) DeleteFile(JoinPath(folder, name));
}

namespace {
// The whole file, after the once-per-run proof of its folder; false when it cannot be read.
bool ReadChecked(const std::string& path, std::string& content) {
  CheckFolderWritable(path, true, true);
  return disk::ReadWhole(FindPath(path), content).ok();
}
}  // namespace

std::string ReadTextFile(const std::string& path, bool binary, bool lineBreaks) {
  std::string content;
  if (!ReadChecked(path, content)) return "";
  // In binary mode, every byte outside 33..126, spaces included, becomes a space.
  if (binary) {
    for (char& c : content) {
      const unsigned char b = static_cast<unsigned char>(c);
      if (b < 33 || b >= 127) c = ' ';
    }
    return content;
  }
  // Lines end at CR LF, a lone CR or a lone LF.
  std::string result;
  bool enciphered = false;
  size_t pos = 0;
  while (pos < content.size()) {
    size_t end = content.find_first_of("\r\n", pos);
    std::string line = content.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
    if (end == std::string::npos)
      pos = content.size();
    else
      pos = end + ((content[end] == '\r' && end + 1 < content.size() && content[end + 1] == '\n') ? 2 : 1);
    // The marker line itself is dropped. Every line after it is deciphered and trimmed.
    if (line == "#CORVANE") {
      enciphered = true;
      continue;
    }
    if (lineBreaks) line += "\r\n";
    result += enciphered ? Trim(DecryptText(line)) : line;
  }
  return result;
}

void WriteTextFile(const std::string& path, const std::string& text) {
  CheckFolderWritable(path, false, true);
  // A CR LF is appended. A failure that happened only at the sync step is not reported.
  const disk::Status status = disk::ReplaceWhole(FindPath(path), text + "\r\n");
  if (!status && status.failure().operation != "sync") {
    FacilityMessageBox("There was an error opening the file: " + path + "\r\n\r\nError code: " +
                           std::to_string(status.error()),
                       0);
  }
}

std::vector<std::uint8_t> ReadFileBytes(const std::string& path) {
  std::string content;
  if (!ReadChecked(path, content)) return {};
  return std::vector<std::uint8_t>(content.begin(), content.end());
}

// Compares in 64 KiB chunks and is equal only when both files end at the same point. If either
// file cannot be opened, the result is false.
bool SameFileBytes(const std::string& a, const std::string& b) {
  std::ifstream one(FindPath(a), std::ios::binary);
  std::ifstream two(FindPath(b), std::ios::binary);
  if (!one || !two) return false;
  std::vector<char> x(1 << 16), y(1 << 16);
  for (;;) {
    one.read(x.data(), static_cast<std::streamsize>(x.size()));
    two.read(y.data(), static_cast<std::streamsize>(y.size()));
    const std::streamsize got = one.gcount();
    if (got != two.gcount() || !std::equal(x.data(), x.data() + got, y.data())) return false;
    if (one.bad() || two.bad()) return false;
    if (one.eof() || two.eof()) return one.eof() && two.eof();
  }
}

void WriteFileBytes(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  CheckFolderWritable(path, true, true);
  (void)disk::ReplaceWhole(FindPath(path),
                           std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

// No folder probe is made and no FindPath lookup is done. The first step that fails stops the
// rest, and its status is returned.
disk::Status AppendToFile(const std::string& path, std::string_view text, bool sync) {
  disk::Status status;
  disk::File file = disk::File::Open(path, disk::Access::Append, &status);
  if (status) status = file.Append(text);
  if (status && sync) status = file.SyncData();
  if (status) status = file.Close();
  return status;
}

disk::File OpenFileChecked(const std::string& path, FileMode mode, bool quiet) {
  CheckFolderWritable(path, quiet, true);
  disk::Access access = disk::Access::Read;
  switch (mode) {
    case FileMode::Input: access = disk::Access::Read; break;
    case FileMode::Output: access = disk::Access::Create; break;
    // Opened for reading and writing; made when missing, as the host's binary open did.
    case FileMode::Binary: access = disk::Access::OpenOrCreate; break;
    case FileMode::Append:
    case FileMode::AppendShared: access = disk::Access::Append; break;
  }
  disk::Status status;
  disk::File file = disk::File::Open(FindPath(path), access, &status);
  // The file is returned even when it did not open, so callers must check IsOpen.
  if (!file.IsOpen() && !quiet) {
    FacilityMessageBox(
        "There was an error opening the file: " + path + "\r\n\r\nError code: " + std::to_string(status.error()), 0);
  }
  return file;
}

std::vector<std::string> DirChecked(const std::string& pattern, int attributes) {
  CheckFolderWritable(pattern, false, true);
  std::string folder, name;
  SplitPattern(pattern, folder, name);
  return ListNames(FindPath(folder), name, attributes);
}

// Normalized folders that passed a probe in this run; they are never probed again.
std::set<std::string>& WritableFolders() {
  static std::set<std::string> folders;
  return folders;
}

bool CheckFolderWritable(const std::string& path, bool quiet, bool onlyUnderAppPath) {
  // A nested call during a probe returns false without probing. Clear resets the flag on every
  // return.
  if (ProbeRunning()) return false;
  ProbeRunning() = true;
  struct Clear {
    ~Clear() { ProbeRunning() = false; }
  } clear;

  const std::string folder = FindPath(GetFolderOfPath(path));
  const std::string normal = NormalizePath(folder);
  // A folder that does not exist, or one already proved, passes without a probe.
  if (!IsDirectory(folder) || WritableFolders().count(normal)) return true;
  if (onlyUnderAppPath) {
    const std::string& appPath = Settings().AppPath;
    // With onlyUnderAppPath set, an empty AppPath or a failed PathStartsWith(appPath, folder)
    // skips the probe and passes.
    if (appPath.empty() || !PathStartsWith(appPath, folder)) return true;
  }
  const ProbeFailure failure = ProbeFolder(folder);
  if (failure == ProbeFailure::None) {
    WritableFolders().insert(normal);
    return true;
  }
  if (!quiet) {
    const char* line = failure == ProbeFailure::Create ? "Error: Unable to create temporary file in "
                       : failure == ProbeFailure::Read ? "Error: Unable to read temporary file in "
                                                       : "Error: Unable to delete temporary file in ";
    const std::string text = std::string(line) + "\"" + folder + "\"." + "\r\n\r\n" + kPermissionsAdvice;
    // A box result of 1 ends the program; any other choice goes on with false returned.
    if (FacilityCustomBox(text, "Corvane", 16, "Exit Program", "Continue Anyway", "", 1, 1, 0) == 1) Terminate();
  }
  return false;
}

std::string BrowseForFolder(const std::string& title, const std::string& initialFolder) {
  // The title and start folder are handed to the presenter, whose answer is returned unchanged.
  return Presenter().BrowseFolder(FolderRequest{title, initialFolder});
}

}  // namespace tolvarin
