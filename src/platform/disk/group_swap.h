#pragma once
// Files written aside take the places of others together, governed by a marker that
// a later run reads to finish the group when this one was stopped half-way:
//   1. Stage: each file written for the group is synced, and its folder;
//   2. Mark: the marker (sealed, see durable.h) is written aside, synced and renamed
//      into place, its folder synced: it is on the disk before the first rename;
//   3. Rename / Remove: the moves, in the order the caller gives;
//   4. Finish: every folder a move changed is synced, then the marker goes and its
//      folder is synced.
// A run finishing an earlier group skips Stage and Mark (the marker is there) and
// makes the moves still to be made. What the marker says and how the moves are
// ordered stay with the caller; ReadMarker gives nothing for a torn marker, which
// then governs no move.
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "platform/disk/status.h"

namespace disk {

class GroupSwap {
 public:
  explicit GroupSwap(std::string marker);

  // A file written for the group (closed or open elsewhere): synced now.
  Status Stage(const std::string& path);
  // Writes the marker; every staged file's folder is synced first.
  Status Mark(std::string_view text);
  Status Rename(const std::string& from, const std::string& to);
  Status Remove(const std::string& path);
  // Syncs what the moves changed, then removes the marker (when there) for good.
  Status Finish();
  // Syncs what the moves changed and keeps the marker (the group waits for a later
  // run).
  Status SyncMoves();

  const std::string& Marker() const { return marker_; }

 private:
  std::string marker_;
  std::set<std::string> stagedFolders_;
  std::set<std::string> changedFolders_;
};

// What a marker holds, or nothing when there is none or it is not whole.
std::optional<std::string> ReadMarker(const std::string& marker);

}  // namespace disk
