#pragma once
// Works out, from the disk layer's journal of a run (platform/disk/journal.h), what a
// power cut at any step of it would have left of a folder tree, and where the run
// removed or replaced a file it did not write while something it wrote was not yet
// on the disk.
//
//   DiskReplay replay(root);                 // before the run: a picture of root
//   host.AddEnvironment(DiskReplay::Environment(journal, root));
//   ... run ...
//   replay.Load(journal);
//   for (auto& h : replay.UnsyncedAtReplacements()) ADD_FAILURE() << h.Text();
//   replay.PowerCutAt(step, copyOfRoot);     // then rerun on the copy and check it
//
// A power cut undoes every write to a file since its last sync (to the bytes it had
// then, or before the run; a file never synced comes back empty) and every create,
// rename and removal in a folder since that folder's last sync.
#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace testing_support {

class DiskReplay {
 public:
  // Takes the picture of root (every folder, every file's bytes) now.
  explicit DiskReplay(std::string root);

  // "TOLVARIN_DISK_JOURNAL=<journal>" for a run, after writing its control file:
  // root, and stop/full at a step when not 0.
  static std::string Environment(const std::string& journal, const std::string& root, long stop = 0,
                                 long full = 0);

  // Reads the journal a run left in the folder.
  void Load(const std::string& journal);
  std::size_t Steps() const { return steps_.size(); }
  // The journal's line of step n (from 1), as "kind path".
  std::string StepText(std::size_t n) const;

  // Writes into `into` (made, or emptied first) the tree root as a power cut right
  // after step n would leave it: 0 is before the run, Steps() after its last step.
  void PowerCutAt(std::size_t n, const std::string& into) const;

  // A removal, rename away or rename over of a file that was there before the run, or
  // the run's first write into one, with what the run had then written or changed and
  // not synced.
  struct Hazard {
    std::size_t step = 0;
    std::string action;  // "remove", "rename away", "replace", "write over"
    std::string path;
    std::vector<std::string> unsynced;  // files and folders (a folder ends with "/")
    std::string Text() const;
  };
  // The removals and replacements (not the writes into a file in place, which the
  // engine makes in live tables) with something unsynced; ignore leaves out paths a
  // test does not care about (a log).
  //
  // With marker, which tells a group swap's marker by its path, the moves of a group
  // may leave the folders they change unsynced until the marker goes (the marker names
  // them for the next run to finish), but nothing else: when the marker is put in
  // place ("mark") and when it is removed ("finish"), nothing the run wrote or changed
  // may be unsynced, and inside the group no file's bytes, nor a folder changed before
  // the marker.
  using PathTest = std::function<bool(const std::string&)>;
  std::vector<Hazard> UnsyncedAtReplacements(const PathTest& ignore = nullptr, const PathTest& marker = nullptr) const;
  // Every removal or replacement of a file the run did not write, unsynced or not.
  std::vector<Hazard> Replacements() const;

 private:
  struct Step {
    std::string kind;
    std::vector<std::string> fields;
  };
  struct Picture {
    std::string path;  // relative to root, "" for root
    bool folder = false;
    unsigned long ino = 0;
    std::string bytes;
  };
  struct State;
  State Replay(std::size_t n, std::vector<Hazard>* hazards, const PathTest& marker = nullptr,
               const PathTest& ignore = nullptr) const;

  std::string root_;
  std::string journal_;
  std::vector<Picture> picture_;
  std::vector<Step> steps_;
};

}  // namespace testing_support
