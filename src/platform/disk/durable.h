#pragma once
// The one way a file takes another's place: written aside, synced, renamed over the
// target, the folder synced. A power cut at any moment leaves the old file or the
// whole new one, never a short or empty one.
#include <optional>
#include <string>
#include <string_view>

#include "platform/disk/file.h"
#include "platform/disk/status.h"

namespace disk {

// The hidden name beside target that a new version is written under: ".<name>.tlvcopy".
std::string AsideNameFor(const std::string& target);

// A new version of target, written aside. Commit puts it in place; dropped
// uncommitted, the aside file goes and the target stays as it was.
class AsideFile {
 public:
  AsideFile() = default;
  // Makes the aside file (at aside, else AsideNameFor(target)), removing a stale one.
  static AsideFile Begin(const std::string& target, Status* status, const std::string& aside = "");
  ~AsideFile();
  AsideFile(AsideFile&& other) noexcept;
  AsideFile& operator=(AsideFile&& other) noexcept;
  AsideFile(const AsideFile&) = delete;
  AsideFile& operator=(const AsideFile&) = delete;

  File& file() { return file_; }
  const std::string& AsidePath() const { return aside_; }
  const std::string& Target() const { return target_; }
  // Syncs and closes the aside file, renames it over the target and syncs the
  // folder. On failure the aside file is gone and the target as it was (a failed
  // folder sync comes after the rename: the new file is in place, maybe not yet on
  // the disk).
  Status Commit();
  void Abandon();

 private:
  File file_;
  std::string aside_;
  std::string target_;
};

// target holds exactly bytes afterwards, by way of an aside file.
Status ReplaceWhole(const std::string& target, std::string_view bytes);
// target becomes a copy of source, by way of an aside file checked to have source's
// length. target is spelt as the caller wants it.
Status CopyWhole(const std::string& source, const std::string& target);
// Copies source into a new file at aside (which must not be there), checks it has
// source's length and syncs it: ready to be renamed over its target. Nothing is left
// at aside when it fails.
Status CopyAside(const std::string& source, const std::string& aside);
// The same, unsynced: for a new file of a folder that is synced whole (SyncTree)
// before anything rests on it.
Status CopyNew(const std::string& source, const std::string& target);
// The same over a target that may be there (cut to nothing first): a work copy.
Status CopyUnsynced(const std::string& source, const std::string& target);
// A new folder target holding what folder source holds, unsynced as CopyNew: files
// copied, links made again naming what they named (never followed), folders in turn.
Status CopyTreeUnsynced(const std::string& source, const std::string& target);
// Everything below folder on the disk, files and folders (links are not followed):
// one sync of each file system the tree spans, which costs far less than a sync of
// each of thousands of files.
Status SyncTree(const std::string& folder);
// The whole file.
Status ReadWhole(const std::string& path, std::string& bytes);
// Syncs a file written earlier (data and length).
Status SyncFile(const std::string& path);
// rename, then the folders of both names synced.
Status RenameDurably(const std::string& from, const std::string& to);
// unlink, then its folder synced.
Status RemoveDurably(const std::string& path);

// A text that says where it ends, so that a reader can tell the whole text from a
// torn or emptied one (a file whose rename reached the disk before its bytes did).
std::string Seal(std::string_view text);
// The sealed text, or nothing when bytes is not a whole sealed text.
std::optional<std::string> Unseal(std::string_view bytes);

}  // namespace disk
