#pragma once
// A run of the real program recorded through the disk layer (TOLVARIN_DISK_JOURNAL),
// checked for what it wrote and left unsynced where it removed or replaced a file it
// did not write, and power cuts acted out in place of the host's scratch folder, so
// that a rerun finds every path as the installation names it.
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "host_run.h"
#include "support/disk_replay.h"

namespace app_testing {

// What every run writes beside the data and nothing rests on: the logs, the transcript
// of the boxes a scripted run keeps for its test, the settings a test has it dump, and
// its staging copy of the backup or package it reads.
bool RunLogFile(const std::string& path);
// Beside the logs, the blank tables every run of the program makes anew.
bool RunLogOrBlankTable(const std::string& path);
// The marker of a group swap of tables, which a later run reads to finish the group.
bool SwapMarker(const std::string& path);

// Runs start once with the disk layer recording every change below the host's scratch
// folder into journal, fails the test at each removal or replacement of a file the
// run did not write with something it wrote unsynced (ignore leaves paths out), and
// gives the run's replay. The runs after it are not recorded.
testing_support::DiskReplay RecordedRun(HostRun& host, const std::string& journal, const std::function<RunResult()>& start,
                                        const std::function<bool(const std::string&)>& ignore = RunLogFile);

// The steps worth a power cut of a run that changed files below folder: of the trees a
// cut can leave from its first removal or replacement there on (ignore leaving paths
// out), count spread from the first to the last, and its last step.
constexpr std::size_t kEveryTree = 100;  // a count that takes every tree of a short run
std::vector<std::size_t> CutPoints(const testing_support::DiskReplay& replay, const std::string& folder,
                                   std::size_t count = 3,
                                   const std::function<bool(const std::string&)>& ignore = RunLogFile);

}  // namespace app_testing
