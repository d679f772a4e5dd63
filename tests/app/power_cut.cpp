#include "power_cut.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>

namespace app_testing {
namespace fs = std::filesystem;
using testing_support::DiskReplay;

bool RunLogFile(const std::string& path) {
  const std::string name = fs::path(path).filename().string();
  return name == "tolvarin.log" || name == "importlog.txt" || name.find("debug") != std::string::npos ||
         name == "transcript.txt" || name == "settings.txt" || path.find("/UpgradeInPlace/") != std::string::npos ||
         path.find("/cortemp/") != std::string::npos;
}

bool RunLogOrBlankTable(const std::string& path) {
  return RunLogFile(path) || path.find("/Databases/Blank/") != std::string::npos;
}

bool SwapMarker(const std::string& path) { return path.size() > 6 && path.compare(path.size() - 6, 6, ".ready") == 0; }

DiskReplay RecordedRun(HostRun& host, const std::string& journal, const std::function<RunResult()>& start,
                       const std::function<bool(const std::string&)>& ignore) {
  DiskReplay replay(host.Scratch());
  host.AddEnvironment(DiskReplay::Environment(journal, host.Scratch()));
  const RunResult run = start();
  host.AddEnvironment("TOLVARIN_DISK_JOURNAL=");
  EXPECT_EQ(run.status, 0) << Shown(run);
  replay.Load(journal);
  std::size_t shown = 0;
  for (const auto& hazard : replay.UnsyncedAtReplacements(ignore, SwapMarker))
    if (shown++ < 5) ADD_FAILURE() << hazard.Text();
  return replay;
}

std::vector<std::size_t> CutPoints(const DiskReplay& replay, const std::string& folder, std::size_t count,
                                   const std::function<bool(const std::string&)>& ignore) {
  // A cut right after a step leaves what the syncs up to it left: the replacements
  // between two syncs leave one tree, and one of them stands for all. From the first
  // replacement on, each sync of a folder leaves a tree of its own (a group's moves on
  // the disk, its marker not yet gone).
  std::vector<std::size_t> distinct;
  std::size_t lastSync = 0;
  bool takenSinceSync = false;
  const auto replacements = replay.Replacements();
  auto next = replacements.begin();
  for (std::size_t n = 1; n <= replay.Steps(); ++n) {
    const std::string text = replay.StepText(n);
    if (text.rfind("sync", 0) == 0) {
      lastSync = n;
      takenSinceSync = false;
      if (!distinct.empty() && text.rfind("syncdir ", 0) == 0) distinct.push_back(n);
    }
    for (; next != replacements.end() && next->step == n; ++next) {
      if (ignore(next->path) || next->path.rfind(folder + "/", 0) != 0 || takenSinceSync) continue;
      distinct.push_back(n);
      takenSinceSync = true;
    }
  }
  if (distinct.empty() || count < 2) return {};
  std::set<std::size_t> chosen{replay.Steps()};
  for (std::size_t i = 0; i < count; ++i) chosen.insert(distinct[(distinct.size() - 1) * i / (count - 1)]);
  return {chosen.begin(), chosen.end()};
}

}  // namespace app_testing
