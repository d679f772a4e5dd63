/*
 * Rebuilds what a folder tree would hold after a power cut at any step of a run, using a picture
 * of the tree taken before the run and the disk journal the run left. It also records where the
 * run removed, replaced or first wrote a file that was already there. The constructor stores each
 * folder and regular file with its inode and bytes, and Load turns the journal's tab-separated
 * lines into steps. Replay rebuilds a State from the picture and applies the first n steps,
 * keeping each folder's live and durable entries and each file's durable bytes. PowerCutAt writes
 * out only the durable side, while Replacements and UnsyncedAtReplacements return the hazards a
 * full replay records.
 */
#include "support/disk_replay.h"

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace testing_support {
namespace fs = std::filesystem;

namespace {

// Reads the whole file in binary; a file that cannot be opened gives an empty string.
std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// Makes the path absolute and lexically normal, then drops trailing slashes but keeps a lone "/".
// This lets State::Find compare paths with root as plain strings: with the working folder /w,
// "t/x/../y/" becomes "/w/t/y".
std::string Normal(const std::string& path) {
  std::string normal = fs::absolute(fs::path(path)).lexically_normal().string();
  while (normal.size() > 1 && normal.back() == '/') normal.pop_back();
  return normal;
}

// Cuts at every tab and keeps empty fields, so a<tab><tab>b gives {"a", "", "b"} and an empty line
// gives {""}; Load relies on the result never being empty.
std::vector<std::string> Split(const std::string& line) {
  std::vector<std::string> parts;
  std::size_t at = 0;
  for (;;) {
    const std::size_t tab = line.find('\t', at);
    parts.push_back(line.substr(at, tab == std::string::npos ? std::string::npos : tab - at));
    if (tab == std::string::npos) return parts;
    at = tab + 1;
  }
}

}  // namespace

// One file or folder as the replay sees it.
struct Node {
  bool folder = false;
  // A file's bytes on the disk: its bytes before the run, a journal copy, or empty.
  const std::string* durableBytes = nullptr;
  std::string durableCopy;  // a journal copy's path, when synced in the run
  // Set by create, mkdir and a rename from outside root; Theirs is false for such nodes.
  bool createdByRun = false;
  // Only files with this set are listed as unsynced, and a file found there raises "write over"
  // only on the write that first sets it.
  bool writtenByRun = false;
  bool unsynced = false;  // written since its last sync (files) or changed (folders)
  std::size_t changedAt = 0;  // a folder's first change since its last sync
  // Live name-to-node map; durableEntries is what survives a power cut, replaced wholesale by
  // syncdir.
  std::map<std::string, int> entries;
  std::map<std::string, int> durableEntries;
};

// Replay makes node 0 root. Nodes are never erased, only unlinked from entries, so indexes stay
// valid.
struct DiskReplay::State {
  std::vector<Node> nodes;
  // Files only, so a journal line naming a file by inode still finds it after it was renamed away
  // from the logged path.
  std::map<unsigned long, int> byIno;
  std::string root;
  const PathTest* ignore = nullptr;  // paths whose entries a folder's check leaves out

  // The node at a path below root (-1 when there is none), or its folder with parent.
  int Find(const std::string& path) const {
    // Walks one entry per path component from root. A path not starting with root and a slash (so
    // root + "x" is outside), or with an unknown or empty component, gives -1.
    if (path == root) return 0;
    if (path.compare(0, root.size() + 1, root + "/") != 0) return -1;
    int at = 0;
    std::stringstream parts(path.substr(root.size() + 1));
    for (std::string part; std::getline(parts, part, '/');) {
      const auto& entries = nodes[at].entries;
      auto it = entries.find(part);
      if (it == entries.end()) return -1;
      at = it->second;
    }
    return at;
  }
  int Parent(const std::string& path) const { return Find(fs::path(path).parent_path().string()); }
  static std::string Name(const std::string& path) { return fs::path(path).filename().string(); }

  // A folder's entries are about to change at the step (a folder whose changes undid
  // themselves counts as changed from now).
  void Changing(int folder, std::size_t step) {
    Node& node = nodes[folder];
    // Restarts changedAt when the folder was synced or its entries match the durable ones again.
    // For example, a create at step 7 gives 7 and a rename at step 9 keeps 7; but if step 8 had
    // removed the step-7 file, step 9 sets 9.
    if (!node.unsynced || node.entries == node.durableEntries) node.changedAt = step;
    node.unsynced = true;
  }

  int Add(Node node) {
    // Callers keep indexes, not references, across Add because push_back may move every node.
    nodes.push_back(std::move(node));
    return static_cast<int>(nodes.size()) - 1;
  }

  // The run's unsynced files and changed folders, as paths.
  void Unsynced(int at, const std::string& path, std::vector<std::string>& out) const {
    const Node& node = nodes[at];
    if (node.folder) {
      // A folder whose changes undid themselves (a probe file made and removed), or
      // touched only what the check leaves out (a log), has nothing to lose.
      if (node.unsynced && Counted(node.entries, path) != Counted(node.durableEntries, path)) out.push_back(path + "/");
      // Children follow their folder in name order, so the list comes out in the same order on
      // each replay.
      for (const auto& [name, child] : node.entries) Unsynced(child, path + "/" + name, out);
    } else if (node.unsynced && node.writtenByRun) {
      out.push_back(path);
    }
  }

  // A folder's entries but those the check leaves out.
  std::map<std::string, int> Counted(const std::map<std::string, int>& entries, const std::string& path) const {
    // Without a test, or with an empty std::function, the entries count as they are.
    if (!ignore || !*ignore) return entries;
    std::map<std::string, int> counted;
    for (const auto& [name, at] : entries)
      if (!(*ignore)(path + "/" + name)) counted.emplace(name, at);
    return counted;
  }

  // A file that was there before the run (the run may have written into it: an
  // engine marks an index it only reads).
  bool Theirs(int at) const { return at >= 0 && !nodes[at].createdByRun; }
};

DiskReplay::DiskReplay(std::string root) : root_(Normal(root)) {
  // Entry 0 is root. The iterator gives each folder before its contents, which Replay needs so
  // that a parent exists before its children.
  picture_.push_back({"", true, 0, ""});
  for (auto it = fs::recursive_directory_iterator(root_); it != fs::recursive_directory_iterator(); ++it) {
    const fs::path& path = it->path();
    const std::string relative = fs::relative(path, root_).string();
    struct stat st {};
    // lstat does not follow symbolic links, so links are neither folder nor regular file and are
    // left out, as is anything lstat fails on.
    if (::lstat(path.c_str(), &st) != 0) continue;
    if (S_ISDIR(st.st_mode)) {
      picture_.push_back({relative, true, st.st_ino, ""});
    } else if (S_ISREG(st.st_mode)) {
      picture_.push_back({relative, false, st.st_ino, ReadAll(path.string())});
    }
  }
}

std::string DiskReplay::Environment(const std::string& journal, const std::string& root, long stop, long full) {
  // The control file is rewritten from scratch each time; stop and full appear only when positive.
  fs::create_directories(journal);
  std::ofstream control(journal + "/control", std::ios::trunc);
  control << "root=" << Normal(root) << "\n";
  if (stop > 0) control << "stop=" << stop << "\n";
  if (full > 0) control << "full=" << full << "\n";
  return "TOLVARIN_DISK_JOURNAL=" + journal;
}

void DiskReplay::Load(const std::string& journal) {
  journal_ = Normal(journal);
  steps_.clear();
  // A missing journal gives no steps.
  std::ifstream in(journal_ + "/journal");
  for (std::string line; std::getline(in, line);) {
    auto parts = Split(line);
    Step step{parts.front(), {parts.begin() + 1, parts.end()}};
    steps_.push_back(std::move(step));
  }
}

std::string DiskReplay::StepText(std::size_t n) const {
  // at() throws for n outside 1 to Steps(); n = 0 wraps to the largest size and throws too.
  const Step& step = steps_.at(n - 1);
  std::string text = step.kind;
  // Leaves out field 0 (the inode) of write, create and sync, and field 2 (the journal copy) of
  // sync, so sync<tab>12<tab>/r/a<tab>c becomes "sync /r/a".
  for (std::size_t i = 0; i < step.fields.size(); ++i)
    if (!(step.kind == "sync" && i == 2) && !((step.kind == "write" || step.kind == "create" || step.kind == "sync") && i == 0))
      text += " " + step.fields[i];
  return text;
}

DiskReplay::State DiskReplay::Replay(std::size_t n, std::vector<Hazard>* hazards, const PathTest& marker,
                                     const PathTest& ignore) const {
  State s;
  s.root = root_;
  s.ignore = &ignore;
  // Each pictured entry starts with equal live and durable entries, as if synced. durableBytes
  // points into picture_, so a State must not outlive this object.
  for (const Picture& p : picture_) {
    Node node;
    node.folder = p.folder;
    node.durableBytes = p.folder ? nullptr : &p.bytes;
    const int at = p.path.empty() ? s.Add(std::move(node)) : s.Add(std::move(node));
    if (!p.path.empty()) {
      const int parent = s.Find(s.root + "/" + fs::path(p.path).parent_path().string());
      // Top-level entries have an empty parent path and go straight into root.
      const int holder = fs::path(p.path).parent_path().empty() ? 0 : parent;
      s.nodes[holder].entries[fs::path(p.path).filename().string()] = at;
      s.nodes[holder].durableEntries[fs::path(p.path).filename().string()] = at;
    }
    // Folders are not indexed by inode; only file lines carry one.
    if (!p.folder) s.byIno[p.ino] = at;
  }
  // The step that put the marker of the group in progress in place (0: none).
  std::size_t groupMarked = 0;
  // The folders the step itself changes count as one with it: under this model a
  // folder's entries reach the disk together at its sync. Inside a group, so do the
  // folders the group's moves changed.
  const auto hazard = [&](std::size_t step, const std::string& action, const std::string& path,
                          const std::string& alsoChanged = "") {
    // Each call sits ahead of its step's entry updates, so the list shows the state just before
    // the step.
    if (!hazards) return;
    Hazard h{step, action, path, {}};
    s.Unsynced(0, s.root, h.unsynced);
    // Drops the folders holding path and alsoChanged, so /r/a/b drops "/r/a/". For "write over"
    // nothing is dropped, since a write changes no folder.
    for (const std::string& changed : {path, alsoChanged}) {
      if (changed.empty() || action == "write over") continue;
      const std::string folder = fs::path(changed).parent_path().string() + "/";
      std::erase(h.unsynced, folder);
    }
    // Inside a group, except at its finish, folders first changed after the marker's step are
    // dropped. With the marker at step 10, a folder with changedAt 12 goes, while one at 10 or 8
    // stays.
    if (groupMarked > 0 && action != "finish")
      std::erase_if(h.unsynced, [&](const std::string& unsynced) {
        if (unsynced.back() != '/') return false;
        const int at = s.Find(unsynced.substr(0, unsynced.size() - 1));
        return at >= 0 && s.nodes[at].changedAt > groupMarked;
      });
    hazards->push_back(std::move(h));
  };
  const auto fileOf = [&](const std::string& ino, const std::string& path) {
    // Prefers a file at the logged path and falls back to the inode, which finds a file renamed
    // since; stoul throws on a non-numeric inode field.
    auto it = s.byIno.find(std::stoul(ino));
    const int found = s.Find(path);
    if (found >= 0 && !s.nodes[found].folder) return found;
    return it == s.byIno.end() ? -1 : it->second;
  };
  // Steps past the journal's end are ignored, and n = 0 leaves the picture as it is.
  for (std::size_t i = 0; i < n && i < steps_.size(); ++i) {
    const Step& step = steps_[i];
    const auto& f = step.fields;
    const std::size_t number = i + 1;
    if (step.kind == "create") {
      const int parent = s.Parent(f[1]);
      // A parent outside root or unknown leaves the step unmodelled.
      if (parent < 0) continue;
      Node node;
      // No durableBytes: if its entry survives a power cut before any sync, the file comes back
      // empty.
      node.createdByRun = node.writtenByRun = node.unsynced = true;
      const int at = s.Add(std::move(node));
      s.Changing(parent, number);
      s.nodes[parent].entries[State::Name(f[1])] = at;
      // A reused inode now maps to the new file.
      s.byIno[std::stoul(f[0])] = at;
    } else if (step.kind == "write") {
      const int at = fileOf(f[0], f[1]);
      if (at < 0) continue;
      // Only the first write into a file found there is reported.
      if (s.Theirs(at) && !s.nodes[at].writtenByRun) hazard(number, "write over", f[1]);
      s.nodes[at].writtenByRun = s.nodes[at].unsynced = true;
    } else if (step.kind == "sync") {
      const int at = fileOf(f[0], f[1]);
      if (at < 0) continue;
      // The copy's name is relative to the journal folder. The folder entry is untouched, so a
      // synced file is still lost if its folder is not synced.
      s.nodes[at].durableCopy = journal_ + "/" + f[2];
      s.nodes[at].unsynced = false;
    } else if (step.kind == "rename") {
      const int from = s.Find(f[0]), fromParent = s.Parent(f[0]), toParent = s.Parent(f[1]);
      const int to = s.Find(f[1]);
      // The marker is told by the destination path. "mark" is reported before groupMarked is set,
      // so its own list is not filtered by the group.
      if (marker && marker(f[1])) {
        hazard(number, "mark", f[1], f[0]);
        groupMarked = number;
      }
      // Renaming a node onto itself is not a replacement.
      if (s.Theirs(to) && to != from) hazard(number, "replace", f[1], f[0]);
      // Only files are reported when renamed away, not folders.
      if (from >= 0 && !s.nodes[from].folder && s.Theirs(from)) hazard(number, "rename away", f[0], f[1]);
      if (fromParent >= 0) {
        s.Changing(fromParent, number);
        s.nodes[fromParent].entries.erase(State::Name(f[0]));
      }
      if (toParent >= 0) {
        int moved = from;
        if (moved < 0) {  // from outside the tree: its bytes are unknown here
          Node node;
          node.createdByRun = node.writtenByRun = node.unsynced = true;
          moved = s.Add(std::move(node));
        }
        s.Changing(toParent, number);
        // The node that was at the destination leaves the live entries but stays durable until the
        // folder is synced.
        s.nodes[toParent].entries[State::Name(f[1])] = moved;
      }
    } else if (step.kind == "link") {
      const int from = s.Find(f[0]), toParent = s.Parent(f[1]);
      if (from < 0 || toParent < 0) continue;
      s.Changing(toParent, number);
      // Both names now share one node, so writes and syncs through either reach the other.
      s.nodes[toParent].entries[State::Name(f[1])] = from;
    } else if (step.kind == "remove" || step.kind == "rmdir") {
      const int at = s.Find(f[0]), parent = s.Parent(f[0]);
      if (step.kind == "remove" && s.Theirs(at)) hazard(number, "remove", f[0]);
      // groupMarked is only nonzero after marker matched, so marker is never empty here. "finish"
      // is reported without the group filter and closes the group.
      if (step.kind == "remove" && groupMarked > 0 && marker(f[0])) {
        hazard(number, "finish", f[0]);
        groupMarked = 0;
      }
      if (parent >= 0) {
        s.Changing(parent, number);
        // The node stays in nodes and in durableEntries, so a power cut before syncdir brings it
        // back.
        s.nodes[parent].entries.erase(State::Name(f[0]));
      }
    } else if (step.kind == "mkdir") {
      const int parent = s.Parent(f[0]);
      if (parent < 0) continue;
      Node node;
      // A new folder is not itself unsynced; only its entry in parent is.
      node.folder = node.createdByRun = true;
      const int at = s.Add(std::move(node));
      s.Changing(parent, number);
      s.nodes[parent].entries[State::Name(f[0])] = at;
    } else if (step.kind == "syncdir") {
      const int at = s.Find(f[0]);
      // Unknown paths and files are skipped.
      if (at < 0 || !s.nodes[at].folder) continue;
      s.nodes[at].durableEntries = s.nodes[at].entries;
      s.nodes[at].unsynced = false;
    }
  }
  return s;
}

void DiskReplay::PowerCutAt(std::size_t n, const std::string& into) const {
  // Only the durable state is needed, so no hazards are collected.
  const State s = Replay(n, nullptr);
  fs::remove_all(into);
  fs::create_directories(into);
  std::function<void(int, const fs::path&, int)> write = [&](int at, const fs::path& path, int depth) {
    // Links and renames can make durable entries lead back to an ancestor, so deep recursion is
    // stopped with an error.
    if (depth > 64) throw std::runtime_error("folder loop in the replay");
    const Node& node = s.nodes[at];
    if (node.folder) {
      fs::create_directories(path);
      // Only durable entries are followed, so anything added since a folder's last sync is absent
      // and anything removed since comes back.
      for (const auto& [name, child] : node.durableEntries) write(child, path / name, depth + 1);
      return;
    }
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    // A journal copy wins over the pictured bytes; with neither, the file is written empty.
    if (!node.durableCopy.empty()) {
      out << ReadAll(node.durableCopy);
    } else if (node.durableBytes) {
      out << *node.durableBytes;
    }
  };
  write(0, into, 0);
}

std::vector<DiskReplay::Hazard> DiskReplay::Replacements() const {
  std::vector<Hazard> hazards;
  // No marker or ignore, so every write over, removal and replacement is kept, synced or not.
  Replay(steps_.size(), &hazards);
  return hazards;
}

std::vector<DiskReplay::Hazard> DiskReplay::UnsyncedAtReplacements(const PathTest& ignore,
                                                                   const PathTest& marker) const {
  std::vector<Hazard> found;
  std::vector<Hazard> all;
  // ignore goes into Replay too, so a folder whose only changes are ignored paths is never listed.
  Replay(steps_.size(), &all, marker, ignore);
  for (Hazard& h : all) {
    // Folder items end with "/", and ignore sees them in that form.
    if (ignore) std::erase_if(h.unsynced, ignore);
    // Keeps each hazard other than a write over that still has something unsynced and whose own
    // path is not ignored.
    if (h.action != "write over" && !h.unsynced.empty() && !(ignore && ignore(h.path))) found.push_back(std::move(h));
  }
  return found;
}

std::string DiskReplay::Hazard::Text() const {
  // For example "step 5: remove /r/a while unsynced: /r/b /r/".
  std::string text = "step " + std::to_string(step) + ": " + action + " " + path + " while unsynced:";
  for (const std::string& u : unsynced) text += " " + u;
  return text;
}

}  // namespace testing_support
