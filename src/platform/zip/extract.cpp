/*
 * Extracts a zip archive, or one bare-named entry of it, into a folder. ExtractAll first walks the
 * archive's directory to sort entries into skipped ones, folders and planned files, totalling the
 * planned sizes. It then makes the root, checks free space, copies every planned file into a
 * TempFile beside its target, and renames them into place only after every copy has succeeded.
 * FolderNames is shared by every path step so that names match what is already on disk whatever
 * their case. MadeUnder records each folder and new file made so that an early return takes them
 * away again; Keep() is reached only on success.
 */
#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <map>
#include <cstring>
#include <vector>

#include "platform/disk/entries.h"
#include "platform/zip/handles.h"
#include "platform/zip/zip.h"

namespace zipio {
namespace {

using detail::ArchiveHandle;
using detail::TempFile;

using detail::IsLink;

// The names of the folders written into, each folder listed once: lower-case name
// to the name on disk.
class FolderNames {
 public:
  // The entry of folder whose name equals name without regard to case; name itself
  // when there is none (and from then on, as it is about to be made).
  std::string Existing(const std::string& folder, const std::string& name) {
    // A folder is listed from disk only on its first visit. If it cannot be opened, for example
    // because it does not exist yet, its map starts empty.
    auto [it, fresh] = folders_.try_emplace(folder);
    if (fresh) {
      if (DIR* dir = ::opendir(folder.c_str())) {
        while (dirent* entry = ::readdir(dir)) it->second.emplace(Lower(entry->d_name), entry->d_name);
        ::closedir(dir);
      }
    }
    // emplace keeps a spelling already present, so the first one seen wins. With "Docs" on disk,
    // "docs" returns "Docs". With neither on disk, entries "A.txt" then "a.txt" both resolve to
    // "A.txt".
    return it->second.emplace(Lower(name), name).first->second;
  }

 private:
  static std::string Lower(std::string text) {
    // The unsigned char cast keeps bytes above 127 valid arguments for tolower. Folding goes byte
    // by byte.
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
  }
  // Keyed first by the exact folder path that MakeFoldersUnder builds, then by lower-case name.
  std::map<std::string, std::map<std::string, std::string>> folders_;
};

// What an extraction made under its folder, taken away again unless it is kept: an
// extraction that fails leaves the folder as it was.
class MadeUnder {
 public:
  MadeUnder() = default;
  MadeUnder(const MadeUnder&) = delete;
  MadeUnder& operator=(const MadeUnder&) = delete;
  // Files go first, then folders, each newest first, so deeper folders are tried before their
  // parents. Failures are ignored.
  ~MadeUnder() {
    for (auto it = files_.rbegin(); it != files_.rend(); ++it) (void)disk::Remove(*it);
    for (auto it = folders_.rbegin(); it != folders_.rend(); ++it) (void)disk::RemoveFolder(*it);
  }
  void Folder(const std::string& path) { folders_.push_back(path); }
  void File(const std::string& path) { files_.push_back(path); }
  // Drops both records so the destructor removes nothing.
  void Keep() {
    folders_.clear();
    files_.clear();
  }

 private:
  // Each list is kept in the order the paths were made.
  std::vector<std::string> folders_, files_;
};

// Makes (or finds, case ignored) each folder of a relative path under root and gives
// the real path; "" when something other than a real folder (a link, a file) stands
// on the way, so nothing is written through it.
std::string MakeFoldersUnder(const std::string& root, const std::string& relative, FolderNames& names,
                             MadeUnder& made, std::string& reason) {
  // Each step resolves one part against the folder reached so far. For "a/b" under "out", "a" is
  // looked up in "out", then "b" in "out/a", or in "out/A" if that spelling is on disk.
  std::string current = root;
  size_t pos = 0;
  // An empty relative skips the loop and returns root, which is how top-level files get root as
  // their parent.
  while (pos < relative.size()) {
    size_t slash = relative.find('/', pos);
    if (slash == std::string::npos) slash = relative.size();
    const std::string part = names.Existing(current, relative.substr(pos, slash - pos));
    pos = slash + 1;
    const std::string next = current + "/" + part;
    struct stat st;
    // lstat does not follow a link standing at this name, so the link reaches the S_ISDIR check
    // and is refused.
    if (::lstat(next.c_str(), &st) != 0) {
      // EEXIST is tolerated because the second lstat decides what actually stands there.
      if (const disk::Status made = disk::MakeFolder(next); !made && made.error() != EEXIST) {
        reason = std::string("folder could not be made: ") + std::strerror(made.error());
        return "";
      }
      // Recorded so that a failed extraction removes the folder again.
      made.Folder(next);
      if (::lstat(next.c_str(), &st) != 0) {
        reason = "folder could not be made";
        return "";
      }
    }
    // Anything but a real folder ends the walk with "", including a link to a folder.
    if (!S_ISDIR(st.st_mode)) {
      reason = "a link or a file stands where its folder would be";
      return "";
    }
    current = next;
  }
  return current;
}

// "a/b/c.txt" gives "a/b"; "c.txt" gives "".
std::string ParentOf(const std::string& relative) {
  const size_t slash = relative.rfind('/');
  return slash == std::string::npos ? "" : relative.substr(0, slash);
}

// "a/b/c.txt" gives "c.txt"; a name without a slash comes back whole.
std::string LastPart(const std::string& relative) {
  const size_t slash = relative.rfind('/');
  return slash == std::string::npos ? relative : relative.substr(slash + 1);
}

bool OpenWithPassword(const std::string& path, const std::string& password, ArchiveHandle& archive,
                      std::string& error) {
  archive = detail::OpenForReading(path, error);
  if (!archive) return false;
  // An empty password sets no default password.
  if (!password.empty() && zip_set_default_password(archive.get(), password.c_str()) != 0) {
    error = detail::ErrorText(archive.get());
    return false;
  }
  return true;
}

// needed is the sum of the sizes the directory declares. ReadEntry later holds each entry to
// exactly its size.
bool FitsInFreeSpace(const std::string& folder, std::uint64_t needed, std::string& error) {
  struct statvfs fs;
  if (::statvfs(folder.c_str(), &fs) != 0) return true;  // nothing known: the writes will tell
  // f_bavail counts the blocks free to unprivileged users. For example, 1000 blocks of 4096 bytes
  // gives 4,096,000 bytes.
  const std::uint64_t free = static_cast<std::uint64_t>(fs.f_bavail) * fs.f_frsize;
  if (needed <= free) return true;
  error = "the archive expands to " + std::to_string(needed) + " bytes, more than the " + std::to_string(free) +
          " bytes free in " + folder;
  return false;
}

// Copies one entry's data into an open temporary file.
bool CopyEntry(zip_t* archive, zip_uint64_t index, std::uint64_t size, TempFile& temp, std::string& error) {
  return detail::ReadEntry(
      archive, index, size,
      [&](const unsigned char* data, std::size_t n, std::string& why) {
        // Each piece is appended as it arrives. A write failure is passed back through why and
        // stops ReadEntry.
        const disk::Status status = temp.file().Append(std::string_view(reinterpret_cast<const char*>(data), n));
        if (!status) why = std::string("could not write: ") + std::strerror(status.error());
        return static_cast<bool>(status);
      },
      error);
}

// A file entry accepted by the first pass, with its size as the directory declares it.
struct Planned {
  zip_uint64_t index;
  std::string name;      // as stored
  std::string relative;  // safe path under the folder
  std::uint64_t size;
};

// Tries to make every prefix in turn and ignores the errors. "/srv/out" tries "/srv", then
// "/srv/out"; the empty prefix before a leading slash is skipped. Only the final stat decides, and
// stat follows links, so the root itself may be reached through a link, unlike the folders beneath
// it.
bool MakeRoot(const std::string& folder, std::string& error) {
  std::string path;
  for (size_t pos = 0; pos <= folder.size();) {
    size_t slash = folder.find('/', pos);
    if (slash == std::string::npos) slash = folder.size();
    path = folder.substr(0, slash);
    if (!path.empty()) (void)disk::MakeFolder(path);
    pos = slash + 1;
  }
  struct stat st;
  if (::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return true;
  error = "could not make the folder " + folder;
  return false;
}

// "out//" becomes "out", while "/" stays "/" because of the size guard.
std::string Trimmed(std::string folder) {
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  return folder;
}

}  // namespace

Outcome ExtractAll(const std::string& archivePath, const std::string& folderIn, const std::string& password,
                   const FileProgress& progress) {
  // Any early return leaves ok false with error set. Entries passed over go to skipped with a
  // reason and do not fail the call.
  Outcome outcome;
  const std::string folder = Trimmed(folderIn);
  ArchiveHandle archive;
  if (!OpenWithPassword(archivePath, password, archive, outcome.error)) return outcome;

  std::vector<Planned> plan;
  std::vector<std::string> folders;
  std::uint64_t needed = 0;
  const zip_int64_t count = zip_get_num_entries(archive.get(), 0);
  for (zip_int64_t i = 0; i < count; ++i) {
    const auto index = static_cast<zip_uint64_t>(i);
    zip_stat_t st;
    zip_stat_init(&st);
    // An entry that cannot be stated, or has no name, aborts the extraction before anything is
    // made.
    if (zip_stat_index(archive.get(), index, 0, &st) != 0 || !(st.valid & ZIP_STAT_NAME)) {
      outcome.error = detail::ErrorText(archive.get());
      return outcome;
    }
    std::string reason;
    // "" with a reason means the name is not placed under the folder at all. A trailing '/' marks
    // a folder entry.
    const std::string relative = SafeEntryPath(st.name, reason);
    if (relative.empty()) {
      outcome.skipped.push_back(std::string(st.name) + ": " + reason);
      continue;
    }
    // Links are never written, so nothing extracted later can be sent through one.
    if (IsLink(archive.get(), index)) {
      outcome.skipped.push_back(std::string(st.name) + ": a link");
      continue;
    }
    if (relative.back() == '/') {
      folders.push_back(relative.substr(0, relative.size() - 1));
      continue;
    }
    plan.push_back({index, st.name, relative, st.size});
    // Only file entries add to needed.
    needed += st.size;
  }

  // The root is made only after the whole directory has been read, so an archive whose directory
  // fails leaves no folder behind.
  if (!MakeRoot(folder, outcome.error)) return outcome;
  if (!FitsInFreeSpace(folder, needed, outcome.error)) return outcome;

  // Declared before the temporary files, so that these are gone when it cleans up.
  MadeUnder made;
  FolderNames names;
  // Folder entries are made first, so empty ones exist too. A failure skips only that folder.
  for (const std::string& relative : folders) {
    std::string reason;
    if (MakeFoldersUnder(folder, relative, names, made, reason).empty())
      outcome.skipped.push_back(relative + "/: " + reason);
  }

  // Everything is read and checked into temporary files first.
  std::vector<TempFile> temps;
  std::vector<std::string> targets, stored;
  for (size_t k = 0; k < plan.size(); ++k) {
    const Planned& entry = plan[k];
    // Reported before the entry is read, with k counting planned files from 0. Entries skipped
    // below have still been reported.
    if (progress) progress(entry.relative, k, plan.size());
    std::string reason;
    // The parent must exist now so that the temp file can be made beside the target.
    const std::string parent = MakeFoldersUnder(folder, ParentOf(entry.relative), names, made, reason);
    if (parent.empty()) {
      outcome.skipped.push_back(entry.name + ": " + reason);
      continue;
    }
    // The last part also goes through FolderNames, so an existing file whose name differs only in
    // case is replaced rather than joined by a second file.
    const std::string target = parent + "/" + names.Existing(parent, LastPart(entry.relative));
    struct stat st;
    // A file cannot replace a folder, so only this entry is skipped.
    if (::lstat(target.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
      outcome.skipped.push_back(entry.name + ": a folder of that name is there");
      continue;
    }
    // Unlike the skips, a temp file that cannot be made or filled is fatal. Returning destroys the
    // temps made so far, and MadeUnder then removes what was made.
    TempFile temp(target);
    if (!temp.ok()) {
      outcome.error = "could not write " + target + ": " + temp.error();
      return outcome;
    }
    std::string error;
    if (!CopyEntry(archive.get(), entry.index, entry.size, temp, error)) {
      outcome.error = entry.name + ": " + error;
      return outcome;
    }
    temps.push_back(std::move(temp));
    targets.push_back(target);
    stored.push_back(entry.name);
  }
  // Second pass: nothing is renamed until every entry has been read with its size checked, so a
  // bad entry late in the archive leaves none of this archive's files in place.
  for (size_t k = 0; k < temps.size(); ++k) {
    // A later entry's folder may now stand where this file would go ("x", then "x/y").
    struct stat st;
    // existed is taken before the rename. Only files that were not there before are recorded, so a
    // later failure never removes a file the folder already held.
    const bool existed = ::lstat(targets[k].c_str(), &st) == 0;
    if (existed && S_ISDIR(st.st_mode)) {
      outcome.skipped.push_back(stored[k] + ": a folder of that name is there");
      continue;
    }
    // Not durable: no sync happens before or after the rename.
    if (!detail::PutInPlace(temps[k], targets[k], false, outcome.error)) return outcome;
    if (!existed) made.File(targets[k]);
    outcome.written.push_back(targets[k]);
  }
  // From here on nothing is undone.
  made.Keep();
  outcome.ok = true;
  return outcome;
}

// Writes at most one file: the first entry whose last path part equals name without regard to
// case. It lands at folder/name, spelled as the caller spelled it.
Outcome ExtractEntry(const std::string& archivePath, const std::string& name, const std::string& folderIn,
                     const std::string& password) {
  Outcome outcome;
  const std::string folder = Trimmed(folderIn);
  std::string reason;
  // name must come back from SafeEntryPath unchanged and hold no '/', so the target stays directly
  // inside folder.
  if (SafeEntryPath(name, reason) != name || name.find('/') != std::string::npos) {
    outcome.error = "not a bare file name: " + name;
    return outcome;
  }
  ArchiveHandle archive;
  if (!OpenWithPassword(archivePath, password, archive, outcome.error)) return outcome;
  const zip_int64_t count = zip_get_num_entries(archive.get(), 0);
  for (zip_int64_t i = 0; i < count; ++i) {
    const auto index = static_cast<zip_uint64_t>(i);
    zip_stat_t st;
    zip_stat_init(&st);
    // Unlike in ExtractAll, an entry that cannot be stated is passed over here rather than failing
    // the call.
    if (zip_stat_index(archive.get(), index, 0, &st) != 0 || !(st.valid & ZIP_STAT_NAME)) continue;
    std::string stored = st.name;
    // Backslashes count as separators when matching, so "docs\a.txt" matches a request for
    // "A.TXT".
    for (char& c : stored)
      if (c == '\\') c = '/';
    if (stored.empty() || stored.back() == '/' || strcasecmp(LastPart(stored).c_str(), name.c_str()) != 0) continue;
    // A matching link is noted, and the search goes on to later entries.
    if (IsLink(archive.get(), index)) {
      outcome.skipped.push_back(std::string(st.name) + ": a link");
      continue;
    }
    // The folder and the space check come only after a match, so a name that is absent makes no
    // folder.
    if (!MakeRoot(folder, outcome.error) || !FitsInFreeSpace(folder, st.size, outcome.error)) return outcome;
    const std::string target = folder + "/" + name;
    TempFile temp(target);
    if (!temp.ok()) {
      outcome.error = "could not write " + target + ": " + temp.error();
      return outcome;
    }
    if (!CopyEntry(archive.get(), index, st.size, temp, outcome.error)) {
      outcome.error = std::string(st.name) + ": " + outcome.error;
      return outcome;
    }
    if (!detail::PutInPlace(temp, target, false, outcome.error)) return outcome;
    outcome.written.push_back(target);
    outcome.ok = true;
    return outcome;
  }
  // Also reached when every match was a link; those matches still appear in skipped.
  outcome.error = name + " is not in the archive";
  return outcome;
}

}  // namespace zipio
