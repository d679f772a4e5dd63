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
         name == "transcript.txt";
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
  std::vector<std::size_t> all;
  for (const auto& h : replay.Replacements())
    if (!ignore(h.path) && h.path.rfind(folder + "/", 0) == 0) all.push_back(h.step);
  if (all.empty() || count < 2) return {};
  std::set<std::size_t> chosen{replay.Steps()};
  for (std::size_t i = 0; i < count; ++i) chosen.insert(all[(all.size() - 1) * i / (count - 1)]);
  return {chosen.begin(), chosen.end()};
}

}  // namespace app_testing
