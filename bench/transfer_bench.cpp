// transfer_bench FOLDER [QUESTIONS [ROUNDS]]: times the program's main job on a
// realistic course (20,000 questions unless told otherwise), each run through the real
// tolvarin program as the host starts it:
//   backup    Operation:BACKUP of the course into a backup folder (the course is emptied)
//   restore   Operation:RESTORE (identifiers kept) into the emptied course
//   import    Operation:LUDORAIMPORT (default remapping) of the backup into the
//             course, which then holds the same content
// Beside them, floors measured in the same run: a raw copy of the course's table
// files, and the engine appending the same rows into blank tables with no transfer
// logic (field copies by position), then one sync of what those appends wrote (a sync
// of the file system, as the backup makes its new folder durable). Goals are ratios to
// that synced floor: backup 1.5x, restore and import 2.0x; peak memory of each run
// under 256 MB.
// The three runs are made a second time with TOLVARIN_DISK_SYNCS=off, a control of
// the disk layer for this benchmark only (no user run sets it; without syncs a power
// cut can cost anything), each beside the appends without their sync: the two
// figures tell what the syncs cost.
// transfer_bench FOLDER large [ROUNDS]: the same at 10,000 and at 100,000 questions
// (minutes of work, not for CI), with the goals of size: at 100,000 the same ratios,
// the time per question within 1.2x of that at 10,000, peak memory under 256 MB.
// On a machine shared with other work single figures wander: every round (3 unless
// told otherwise) starts from a fresh copy of the same course and measures the floors
// again, and the summary sets the best time of each beside the best floor.
// For information a further floor: the same appends into tables held whole, their tags
// rebuilt once at the end (as the backup fills its new tables).

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "course_maker.h"
#include "data/codebase.h"
#include "data/open_table.h"
#include "data/record_ops.h"
#include "platform/disk/disk.h"
#include "platform/xbase/xbase.h"
#include "spawned_run.h"

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;
double Since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

bool IsTableFile(const fs::path& path) {
  std::string ext = path.extension().string();
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return ext == ".dbf" || ext == ".cdx" || ext == ".fpt";
}

// The course's table files copied byte for byte.
double RawCopy(const fs::path& course, const fs::path& target) {
  fs::remove_all(target);
  fs::create_directories(target);
  const auto start = Clock::now();
  for (const auto& entry : fs::directory_iterator(course))
    if (IsTableFile(entry.path())) fs::copy_file(entry.path(), target / entry.path().filename());
  return Since(start);
}

// Every row of every course table appended into a blank copy of it, fields by
// position; in bulk, each blank table is held whole and its tags rebuilt once.
double Appends(const fs::path& course, const fs::path& blank, const fs::path& target, bool bulk) {
  fs::remove_all(target);
  fs::create_directories(target);
  std::vector<std::string> tables;
  for (const auto& entry : fs::directory_iterator(course))
    if (entry.path().extension() == ".dbf") tables.push_back(entry.path().stem().string());
  for (const std::string& table : tables)
    for (const char* ext : {".dbf", ".cdx", ".fpt"})
      if (fs::exists(blank / (table + ext))) fs::copy_file(blank / (table + ext), target / (table + ext));
  const auto start = Clock::now();
  const xbase::Code4 code = tolvarin::Engine().EngineHandle;
  for (const std::string& table : tables) {
    if (!fs::exists(target / (table + ".dbf"))) continue;
    xbase::Data4 from = xbase::d4open(code, (course / (table + ".dbf")).string());
    xbase::Data4 to = xbase::d4open(code, (target / (table + ".dbf")).string());
    const bool ready = from && to && (!bulk || (xbase::d4lockAll(to) == 0 && xbase::d4bulkAppend(to, 1) == 0));
    if (ready) {
      for (int rc = xbase::d4top(from); rc == 0; rc = xbase::d4skip(from, 1)) {
        xbase::d4appendStart(to);
        tolvarin::CopyFieldsByPosition(from, to);
        xbase::d4append(to);
      }
      if (bulk) xbase::d4unlock(to);
    }
    if (from) xbase::d4close(from);
    if (to) xbase::d4close(to);
  }
  return Since(start);
}

// The path under made's folder moved under to's.
std::string Moved(const std::string& path, const fs::path& made, const fs::path& to) {
  return (to / fs::path(path).lexically_relative(made)).string();
}

struct RunFigures {
  double seconds = 0;
  long peakKb = 0;
  int status = -1;
};

RunFigures RunTolvarin(const std::string& program, const std::vector<std::string>& args,
                       const std::vector<std::string>& environment) {
  const auto start = Clock::now();
  app_testing::SpawnedRun run(program, args, environment);
  const app_testing::Ending ending = run.Wait();
  return {Since(start), ending.peakKb, ending.status};
}

// One sync of everything the appends wrote into target.
double SyncOf(const fs::path& target) {
  const auto start = Clock::now();
  if (!disk::SyncTree(target.string())) std::fprintf(stderr, "could not sync %s\n", target.c_str());
  return Since(start);
}

constexpr const char* kPhases[] = {"backup", "restore", "import"};
constexpr double kRatioGoals[] = {1.5, 2.0, 2.0};
constexpr double kPeakGoalMb = 256;

void Report(const char* what, const RunFigures& run, const char* floorName, double floor, double goal = 0) {
  std::printf("%-10s %8.3f s  status %d  peak %6.1f MB   floor (%s) %8.3f s   ratio %5.2f", what, run.seconds,
              run.status, run.peakKb / 1024.0, floorName, floor, floor > 0 ? run.seconds / floor : 0.0);
  if (goal > 0) std::printf("  (goal %.1f)", goal);
  std::printf("\n");
}

// The floors of one round, or the best of each over the rounds.
struct Floors {
  double copy = 0, append = 0, synced = 0, bulk = 0;
};

void ReportFloors(const Floors& f) {
  std::printf("floor: raw copy of the table files %8.3f s\n", f.copy);
  std::printf("floor: bare appends of every row   %8.3f s\n", f.append);
  std::printf("floor: the appends and their sync  %8.3f s\n", f.synced);
  std::printf("       (the same appends in bulk   %8.3f s)\n", f.bulk);
}

// The three runs in a round, with syncs and without, against the synced appends and
// the bare ones.
void ReportRuns(const std::vector<RunFigures>& synced, const std::vector<RunFigures>& unsynced, const Floors& f) {
  for (int phase = 0; phase < 3; ++phase) {
    const auto i = static_cast<std::size_t>(phase);
    Report(kPhases[phase], synced[i], "appends+sync", f.synced, kRatioGoals[phase]);
    Report("  no syncs", unsynced[i], "appends", f.append);
  }
}

// The best of the rounds at one size.
struct Summary {
  int questions = 0;
  Floors floors;
  std::vector<RunFigures> runs;  // with their syncs
};

Summary Measure(const fs::path& folder, const std::string& program, int questions, int rounds);

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: transfer_bench FOLDER [QUESTIONS [ROUNDS]] | FOLDER large [ROUNDS]\n");
    return 2;
  }
  const fs::path folder = fs::absolute(argv[1]);
  const std::string program = (fs::path(argv[0]).parent_path() / "tolvarin").string();
  tolvarin::InitCodeBase();
  if (argc > 2 && std::string(argv[2]) == "large") {
    const int rounds = std::max(1, argc > 3 ? std::atoi(argv[3]) : 3);
    const Summary small = Measure(folder / "10000", program, 10000, rounds);
    const Summary large = Measure(folder / "100000", program, 100000, rounds);
    std::printf("goals of size, best of %d rounds\n", rounds);
    for (int phase = 0; phase < 3; ++phase) {
      const auto i = static_cast<std::size_t>(phase);
      const RunFigures& at10 = small.runs[i];
      const RunFigures& at100 = large.runs[i];
      Report(kPhases[phase], at100, "appends+sync", large.floors.synced, kRatioGoals[phase]);
      const double perQuestion10 = at10.seconds / small.questions, perQuestion100 = at100.seconds / large.questions;
      std::printf("           per question %8.2f us   floor (at 10,000) %8.2f us   ratio %5.2f  (goal 1.2)\n",
                  perQuestion100 * 1e6, perQuestion10 * 1e6, perQuestion10 > 0 ? perQuestion100 / perQuestion10 : 0.0);
      std::printf("           peak %6.1f MB   (goal under %.0f MB)\n", at100.peakKb / 1024.0, kPeakGoalMb);
    }
    tolvarin::CloseCodeBase();
    return 0;
  }
  const int questions = argc > 2 ? std::atoi(argv[2]) : 20000;
  const int rounds = std::max(1, argc > 3 ? std::atoi(argv[3]) : 3);
  Measure(folder, program, questions, rounds);
  tolvarin::CloseCodeBase();
  return 0;
}

namespace {

// The backup, restore and import of a fresh copy of the made installation, one after
// the other, in the given environment.
std::vector<RunFigures> RunPhases(const std::string& program, const fs::path& madeRoot,
                                  const course_maker::MadeCourse& made, const fs::path& root, const std::string& backup,
                                  const std::vector<std::string>& environment) {
  fs::remove_all(root);
  fs::remove_all(backup);
  fs::copy(madeRoot, root, fs::copy_options::recursive);
  SyncOf(root);  // the copy's writes are not the backup's to sync
  const std::string course = Moved(made.install.course, madeRoot, root);
  const std::string app = Moved(made.install.app, madeRoot, root);
  const char* operations[] = {"BACKUP", "RESTORE", "LUDORAIMPORT"};
  std::vector<RunFigures> runs;
  for (const char* operation : operations)
    runs.push_back(RunTolvarin(program,
                               {"AppPath:" + app, "Mode:UserContent", "CoursePath:" + course, "BackupPath:" + backup,
                                std::string("Operation:") + operation},
                               environment));
  return runs;
}

// The best time of each run, the highest peak, and the status of a round that failed.
void KeepBest(std::vector<RunFigures>& best, const std::vector<RunFigures>& round, bool first) {
  if (first) {
    best = round;
    return;
  }
  for (std::size_t i = 0; i < best.size(); ++i) {
    RunFigures& b = best[i];
    const RunFigures& now = round[i];
    const long peak = std::max(b.peakKb, now.peakKb);
    const int status = b.status != 0 ? b.status : now.status;
    if (now.seconds < b.seconds) b = now;
    b.peakKb = peak;
    b.status = status;
  }
}

Summary Measure(const fs::path& folder, const std::string& program, int questions, int rounds) {
  course_maker::CourseOptions options;
  options.questions = questions;
  fs::remove_all(folder);
  std::printf("making a course of %d questions in %s\n", options.questions, folder.c_str());
  const fs::path madeRoot = folder / "Made";
  const course_maker::MadeCourse made = course_maker::MakeCourse(madeRoot.string(), options);
  const std::string backup = (folder / "Backup").string();
  const fs::path root = folder / "Install";

  Floors best;
  std::vector<RunFigures> bestSynced, bestUnsynced;
  for (int round = 1; round <= rounds; ++round) {
    fs::remove_all(root);
    fs::copy(madeRoot, root, fs::copy_options::recursive);
    const fs::path course = Moved(made.install.course, madeRoot, root);
    const fs::path blank = Moved(made.install.blank, madeRoot, root);
    Floors f;
    f.copy = RawCopy(course, folder / "RawCopy");
    SyncOf(folder);  // what the copies wrote is not the appends' to sync
    f.append = Appends(course, blank, folder / "Appends", false);
    f.synced = f.append + SyncOf(folder / "Appends");
    f.bulk = Appends(course, blank, folder / "BulkAppends", true);
    const auto synced = RunPhases(program, madeRoot, made, root, backup, {});
    const auto unsynced = RunPhases(program, madeRoot, made, root, backup, {"TOLVARIN_DISK_SYNCS=off"});
    std::printf("round %d\n", round);
    ReportFloors(f);
    ReportRuns(synced, unsynced, f);
    auto keepLeast = [&](double& bestSoFar, double now) { bestSoFar = round == 1 ? now : std::min(bestSoFar, now); };
    keepLeast(best.copy, f.copy);
    keepLeast(best.append, f.append);
    keepLeast(best.synced, f.synced);
    keepLeast(best.bulk, f.bulk);
    KeepBest(bestSynced, synced, round == 1);
    KeepBest(bestUnsynced, unsynced, round == 1);
  }
  std::printf("best of %d rounds (peak: the highest)\n", rounds);
  ReportFloors(best);
  ReportRuns(bestSynced, bestUnsynced, best);
  return {questions, best, bestSynced};
}

}  // namespace
