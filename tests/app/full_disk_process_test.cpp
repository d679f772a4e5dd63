// The unattended operations on a disk that fills up, through the real program. Each
// case puts one folder on a small file system of its own (the installation with the
// course, the folder that holds the backup, or TMPDIR), measures what one whole run
// writes there, and then runs the operation again from the same start with only a
// part of that room left: early, midway and late in its work. A run either ends
// non-zero with a message and leaves every file of the course and of the backup as it
// was, byte for byte, or is wholly done; one that failed, run again once the disk has
// room, ends as one whole run does. After a failed restore, the backup the host runs
// next is refused: the course is still the emptied one, not a course with no rows.
//
// A case is an operation (how the folders look before it and its command line) and
// a disk. Another operation joins with a row of Operations() and its rows of kCases.
//
// After them, a game import and an upgrade started with a little more room each time:
// the engine never kills the program with a signal, and every table of the course
// still opens.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <ostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "construction/upgrade_fixture.h"
#include "course_maker.h"
#include "course_tables.h"
#include "data/codebase.h"
#include "host_run.h"
#include "support/small_disk.h"

namespace fs = std::filesystem;
using app_testing::HostRun;
using app_testing::RunResult;
using testing_support::SmallDisk;

namespace {

// Every run of a case sees the same time: the automatic backup's four-day rule and
// the description files' Created come out alike.
constexpr const char* kNow = "2024-03-18 10:00:00";
constexpr std::uintmax_t kDiskBytes = 96u << 20;

enum class Disk { Course, Backup, Temp };

std::string DiskName(Disk disk) {
  switch (disk) {
    case Disk::Course: return "course";
    case Disk::Backup: return "backup";
    case Disk::Temp: return "temp";
  }
  return "";
}

// Where one layout's folders lie.
struct Layout {
  fs::path install;     // the installation: AppPath and the databases with the course
  fs::path backupRoot;  // holds BackupPath and whatever a run writes beside it
  fs::path temp;        // TMPDIR
  std::string App() const { return (install / "Host").string(); }
  std::string Course() const { return (install / "Host/Databases/Corvane/Science/Biology").string(); }
  std::string Backup() const { return (backupRoot / "Backup").string(); }
};

// The words of a run after AppPath.
std::vector<std::string> Words(const Layout& at, const std::string& mode, const std::string& operation) {
  std::vector<std::string> words{"AppPath:" + at.App(), "Mode:" + mode, "CoursePath:" + at.Course(),
                                 "BackupPath:" + at.Backup()};
  if (!operation.empty()) words.push_back("Operation:" + operation);
  return words;
}

// Runs the program with these words at this time ("yyyy-mm-dd hh:nn:ss").
using Runner = std::function<RunResult(const std::vector<std::string>& words, const std::string& now)>;

// One unattended operation as the host runs it.
struct Operation {
  std::string name;
  // Brings the template layout (a whole course, an empty backup root) to what the
  // folders hold before the run.
  std::function<void(const Layout&, const Runner&)> prepare;
  std::function<std::vector<std::string>(const Layout&)> words;
  // An operation the host may run after a failed run, which must be refused and leave
  // every file as it was (a backup over a course whose restore failed would replace
  // the only backup with an empty one); "" none.
  std::string refusedAfterAFailure;
};

const std::vector<Operation>& Operations() {
  static const std::vector<Operation> operations = {
      // Over an earlier backup of the same course, made by a whole run.
      {"BACKUP",
       [](const Layout& at, const Runner& run) {
         const fs::path whole = at.install.string() + "-whole";
         fs::copy(at.Course(), whole, fs::copy_options::recursive);
         ASSERT_EQ(run(Words(at, "UserContent", "BACKUP"), kNow).status, 0);
         fs::remove_all(at.Course());
         fs::rename(whole, at.Course());
       },
       [](const Layout& at) { return Words(at, "UserContent", "BACKUP"); }, ""},
      // Into the course a whole backup emptied, from that backup.
      {"RESTORE",
       [](const Layout& at, const Runner& run) {
         ASSERT_EQ(run(Words(at, "UserContent", "BACKUP"), kNow).status, 0);
       },
       [](const Layout& at) { return Words(at, "UserContent", "RESTORE"); }, "BACKUP"},
      // Into the oldest of five good slots, each a whole automatic backup.
      {"DIRECTCOPY",
       [](const Layout& at, const Runner& run) {
         for (const char* day : {"2024-02-27", "2024-03-02", "2024-03-06", "2024-03-10", "2024-03-14"})
           ASSERT_EQ(run(Words(at, "DIRECTCOPY", ""), std::string(day) + " 10:00:00").status, 0);
       },
       [](const Layout& at) { return Words(at, "DIRECTCOPY", ""); }, ""},
      // A game package in BackupPath: another course's backup, read as it stands, with an
      // activity file naming its questions and the blank tables it lacked (which every
      // import of it makes there, and which made once are no change of a later run).
      {"LUDORAIMPORT",
       [](const Layout& at, const Runner& run) {
         course_maker::CourseOptions options;
         options.questions = 40;
         options.seed = 2;
         const course_maker::MadeCourse other = course_maker::MakeCourse(at.install.string() + "-game", options);
         ASSERT_EQ(run({"AppPath:" + other.install.app, "Mode:UserContent", "Operation:BACKUP",
                        "CoursePath:" + other.install.course, "BackupPath:" + at.Backup()},
                       kNow)
                       .status,
                   0);
         for (const char* file : {"TOLVARIN.INI", "Status.DBF", "CourseTables"}) fs::remove_all(at.Backup() + "/" + file);
         std::string activity = "<activity>\n";
         for (const auto& q : other.content.questions) {
           const std::string id = std::to_string(q.id);
           if (!q.deleted) activity += "<question_id>" + std::string(7 - id.size(), '0') + id + "</question_id>\n";
         }
         const fs::path lda = at.Backup() + "/game.lda";
         testing_support::WriteFile(lda, activity + "</activity>\n");
         const Layout copy{at.install.string() + "-copy", at.backupRoot, at.temp};
         fs::copy(at.install, copy.install, fs::copy_options::recursive);
         ASSERT_EQ(run(Words(copy, "UserContent", "LUDORAIMPORT"), kNow).status, 0);
         fs::remove_all(copy.install);
         testing_support::WriteFile(lda, activity + "</activity>\n");
       },
       [](const Layout& at) { return Words(at, "UserContent", "LUDORAIMPORT"); }, ""},
  };
  return operations;
}

struct DiskCase {
  const char* operation;
  Disk disk;
};
const DiskCase kCases[] = {
    {"BACKUP", Disk::Backup},     {"BACKUP", Disk::Course},     {"BACKUP", Disk::Temp},
    // A restore writes nothing beside the backup: its disk full is no fault of it.
    {"RESTORE", Disk::Backup},    {"RESTORE", Disk::Course},    {"RESTORE", Disk::Temp},
    {"DIRECTCOPY", Disk::Backup}, {"DIRECTCOPY", Disk::Course}, {"DIRECTCOPY", Disk::Temp},
    // The package's disk is the backup one; a game import stages nothing in TMPDIR.
    {"LUDORAIMPORT", Disk::Backup}, {"LUDORAIMPORT", Disk::Course}, {"LUDORAIMPORT", Disk::Temp},
};

void PrintTo(const DiskCase& c, std::ostream* out) { *out << c.operation << " on the " << DiskName(c.disk) << " disk"; }

const Operation& OperationNamed(const std::string& name) {
  for (const Operation& operation : Operations())
    if (operation.name == name) return operation;
  throw std::runtime_error("no operation " + name);
}

// Every file below the folder by its path there.
std::map<std::string, fs::path> FilesBelow(const fs::path& folder) {
  std::map<std::string, fs::path> files;
  if (!fs::exists(folder)) return files;
  for (auto it = fs::recursive_directory_iterator(folder); it != fs::recursive_directory_iterator(); ++it)
    if (it->is_regular_file() && !it->is_symlink()) files[fs::relative(it->path(), folder).generic_string()] = it->path();
  return files;
}

// What the folders hold, alike for two whole runs: a table by its rows (the engine
// writes the day into a table's header), its index and memo files by their names (the
// rows carry their content), a description file without the checksums of its record,
// every other file by its bytes.
std::map<std::string, std::string> Picture(const std::vector<fs::path>& folders) {
  std::map<std::string, std::string> picture;
  for (const fs::path& folder : folders) {
    for (const auto& [name, path] : FilesBelow(folder)) {
      const std::string key = folder.filename().string() + "/" + name;
      std::string extension = path.extension().string();
      std::transform(extension.begin(), extension.end(), extension.begin(), ::tolower);
      if (path.filename() == "tolvarin.log") continue;
      if (extension == ".dbf" && path.filename() != "Status.DBF") {
        std::string rows;
        for (const std::string& row : app_testing::Rows(path)) rows += row + "\n";
        picture[key] = rows;
      } else if (extension == ".cdx" || extension == ".fpt") {
        picture[key] = "";
      } else if (path.filename() == "TOLVARIN.INI") {
        std::string kept;
        bool contents = false;
        for (std::string line : app_testing::Lines(testing_support::ReadFile(path))) {
          if (!line.empty() && line.front() == '[') contents = line == "[Contents]";
          if (contents && line.find('=') != std::string::npos) line = line.substr(0, line.rfind(' '));
          kept += line + "\n";
        }
        picture[key] = kept;
      } else {
        picture[key] = testing_support::ReadFile(path);
      }
    }
  }
  return picture;
}

// The names where two pictures differ, for the failure message.
std::string Differences(const std::map<std::string, std::string>& a, const std::map<std::string, std::string>& b) {
  std::string differ;
  for (const auto& [name, content] : a)
    if (!b.count(name) || b.at(name) != content) differ += " " + name;
  for (const auto& [name, content] : b)
    if (!a.count(name)) differ += " +" + name;
  return differ;
}

class FullDiskRun : public ::testing::TestWithParam<DiskCase> {
 protected:
  static void SetUpTestSuite() {
    if (tolvarin::Engine().EngineHandle == 0) tolvarin::InitCodeBase();
  }

  // The layout's folders emptied and filled from the template.
  void Lay(const Layout& from, const Layout& to) const {
    for (const fs::path& folder : {to.install, to.backupRoot, to.temp}) {
      fs::remove_all(folder);
      fs::create_directories(folder);
    }
    fs::copy(from.install, to.install, fs::copy_options::recursive);
    fs::copy(from.backupRoot, to.backupRoot, fs::copy_options::recursive);
  }

  static RunResult Run(HostRun& host, const std::vector<std::string>& words, const std::string& now = kNow) {
    host.AddEnvironment("TOLVARIN_CLOCK=" + now);
    return host.Run(words);
  }

  static std::string Told(const RunResult& run, const Layout& at) {
    std::string told;
    for (const auto& shown : run.boxes) told += shown.box.text + "\n";
    const fs::path log = at.App() + "/tolvarin.log";
    if (fs::exists(log))
      for (const std::string& line : app_testing::Lines(testing_support::ReadFile(log)))
        if (line.find("TOLVARIN ERROR") != std::string::npos) told += line + "\n";
    return told;
  }
};

TEST_P(FullDiskRun, EndsWhollyDoneOrAsItWasAndARunWithRoomEndsAsOneWholeRun) {
  const DiskCase c = GetParam();
  const Operation& operation = OperationNamed(c.operation);
  std::string whyNot;
  const auto disk = testing_support::SmallDisk::Make(kDiskBytes, &whyNot);
  if (!disk) GTEST_SKIP() << whyNot;

  testing_support::TempDir scratch;
  HostRun host;
  host.AddEnvironment("TMPDIR=" + (scratch.path() / "template-tmp").string());
  const Runner run = [&](const std::vector<std::string>& words, const std::string& now) {
    return Run(host, words, now);
  };

  // The template: a small course and what the operation finds before it.
  const Layout model{scratch.path() / "template", scratch.path() / "template-backups",
                     scratch.path() / "template-tmp"};
  fs::create_directories(model.backupRoot);
  fs::create_directories(model.temp);
  course_maker::CourseOptions options;
  options.questions = 80;
  course_maker::MakeCourse(model.install.string(), options);
  ASSERT_TRUE(fs::exists(model.Course() + "/quests.dbf"));
  operation.prepare(model, run);
  if (HasFatalFailure()) return;

  // The case's layout: one of its folders on the small disk.
  const fs::path small = disk->path();
  const Layout at{c.disk == Disk::Course ? small / "install" : scratch.path() / "install",
                  c.disk == Disk::Backup ? small / "backups" : scratch.path() / "backups",
                  c.disk == Disk::Temp ? small / "tmp" : scratch.path() / "tmp"};
  HostRun caseHost;
  caseHost.AddEnvironment("TMPDIR=" + at.temp.string());
  const std::vector<fs::path> watched = {at.Course(), at.backupRoot};

  // One whole run with room: what it leaves, and the most it held on the disk.
  Lay(model, at);
  const std::uintmax_t freeBefore = disk->Free();
  std::atomic<bool> running{true};
  std::uintmax_t leastFree = freeBefore;
  std::thread watcher([&] {
    while (running) {
      leastFree = std::min(leastFree, disk->Free());
      std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
  });
  const RunResult whole = Run(caseHost, operation.words(at));
  running = false;
  watcher.join();
  ASSERT_EQ(whole.status, 0) << whole.stderrText;
  const auto wholePicture = Picture(watched);
  const std::uintmax_t written = freeBefore - std::min(leastFree, disk->Free());

  std::vector<std::uintmax_t> sizes{0};
  for (const double part : {0.3, 0.6, 0.8, 0.97})
    if (const auto size = static_cast<std::uintmax_t>(written * part); size > sizes.back() + 4096) sizes.push_back(size);

  int failed = 0;
  for (const std::uintmax_t size : sizes) {
    SCOPED_TRACE(std::string(c.operation) + " on a full " + DiskName(c.disk) + " disk with " + std::to_string(size) +
                 " of " + std::to_string(written) + " bytes free");
    Lay(model, at);
    const auto before = app_testing::TreeBytes(watched);
    ASSERT_TRUE(disk->LeaveFree(size));
    const RunResult filled = Run(caseHost, operation.words(at));
    disk->Unfill();
    if (filled.status == 0) {
      EXPECT_EQ(Picture(watched), wholePicture) << Differences(Picture(watched), wholePicture);
    } else {
      ++failed;
      EXPECT_TRUE(filled.status == 1 || filled.status == 3) << filled.status << " " << filled.stderrText;
      EXPECT_FALSE(Told(filled, at).empty()) << "no message";
      const auto after = app_testing::TreeBytes(watched);
      EXPECT_TRUE(after == before) << Told(filled, at) << Differences(after, before);
      if (!operation.refusedAfterAFailure.empty()) {
        const RunResult next = Run(caseHost, Words(at, "UserContent", operation.refusedAfterAFailure));
        EXPECT_EQ(next.status, 1) << operation.refusedAfterAFailure << " after it: " << Told(next, at);
        EXPECT_TRUE(app_testing::TreeBytes(watched) == before) << operation.refusedAfterAFailure << " changed a file";
      }
    }
    std::printf("  %ju bytes free: status %d %s\n", size, filled.status, Told(filled, at).substr(0, 160).c_str());
    if (filled.status == 0) continue;
    // Freed of the fault, the host runs it again.
    const RunResult again = Run(caseHost, operation.words(at));
    EXPECT_EQ(again.status, 0) << again.stderrText;
    EXPECT_EQ(Picture(watched), wholePicture) << Differences(Picture(watched), wholePicture);
  }
  std::printf("%s, %s disk: a whole run wrote %ju bytes there; %d of %zu runs on a fuller disk failed\n",
              c.operation, DiskName(c.disk).c_str(), written, failed, sizes.size());
  // A disk the run writes into did fill under it: at the least, with no room left.
  if (written > 0) {
    EXPECT_GT(failed, 0) << "no run met the full disk";
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, FullDiskRun, ::testing::ValuesIn(kCases), [](const auto& info) {
  return std::string(info.param.operation) + "_" + DiskName(info.param.disk) + "_disk";
});

class FullDiskProcess : public ::testing::Test {
 protected:
  void SetUp() override {
    if (tolvarin::Engine().EngineHandle == 0) tolvarin::InitCodeBase();
    std::string why;
    disk = SmallDisk::Make(64u << 20, &why);
    if (!disk) GTEST_SKIP() << why;
    course_maker::CourseOptions options;
    options.questions = 200;
    made = course_maker::MakeCourse((disk->path() / "Install").string(), options);
    // The installation as it was, to lay it out again before every run.
    fs::copy(disk->path() / "Install", pristine(), fs::copy_options::recursive);
  }
  fs::path pristine() const { return fs::path(host.Scratch()) / "Pristine"; }
  void PutBack() const {
    fs::remove_all(disk->path() / "Install");
    fs::copy(pristine(), disk->path() / "Install", fs::copy_options::recursive);
  }
  // Runs the program on the installation as it was with room bytes left free, for
  // each room; the runs that could not finish.
  int RunAtEveryRoom(const std::vector<std::string>& args, const std::vector<std::uintmax_t>& rooms) {
    int stopped = 0;
    std::string statuses;
    for (const std::uintmax_t room : rooms) {
      SCOPED_TRACE(std::to_string(room) + " bytes of room");
      PutBack();
      if (!disk->LeaveFree(room)) {
        ADD_FAILURE() << "the disk cannot be filled to leave that room";
        continue;
      }
      const RunResult run = host.Run(args);
      disk->Unfill();
      EXPECT_LT(run.status, 128) << "the program died of signal " << run.status - 128 << "\n" << run.stderrText;
      statuses += " " + std::to_string(room / 1024) + "K:" + std::to_string(run.status);
      if (run.status != 0) {
        ++stopped;
        EXPECT_FALSE(run.boxes.empty()) << "a run that stops says why (status " << run.status << ")";
      }
      app_testing::FolderRows(made.install.course);  // every table opens as it is, its tags clean
      if (HasFailure()) break;
    }
    std::printf("room:status%s\n", statuses.c_str());
    return stopped;
  }

  HostRun host;
  std::unique_ptr<SmallDisk> disk;
  course_maker::MadeCourse made;
};

// From a full disk to about what the run writes: a page or two apart up to 64 KiB,
// then an eighth of it apart.
std::vector<std::uintmax_t> Rooms(std::uintmax_t written) {
  std::vector<std::uintmax_t> rooms;
  const std::uintmax_t near = std::min<std::uintmax_t>(written, 65536);
  const std::uintmax_t step = written < 32768 ? 4096 : 8192;
  for (std::uintmax_t r = 0; r <= near; r += step) rooms.push_back(r);
  for (std::uintmax_t r = 65536 + written / 8; r < written; r += written / 8) rooms.push_back(r);
  return rooms;
}

// What a run on the installation as it was takes of the disk.
std::uintmax_t Written(const SmallDisk& disk, const std::function<void()>& run) {
  const std::uintmax_t before = disk.Free();
  run();
  const std::uintmax_t after = disk.Free();
  return before > after ? before - after : 0;
}

TEST_F(FullDiskProcess, AGameImportThatFillsTheDiskEndsWithAMessageAndNoSignal) {
  // The game package: another seed's course, backed up and read as it stands.
  course_maker::CourseOptions options;
  options.questions = 200;
  options.seed = 7;
  const course_maker::MadeCourse other = course_maker::MakeCourse(host.Scratch() + "/Other", options);
  const std::string package = host.Scratch() + "/Package";
  ASSERT_EQ(app_testing::MakeGamePackage(host, other.install.app, other.install.course, package).status, 0);
  const std::vector<std::string> args{"AppPath:" + made.install.app, "Mode:UserContent", "Operation:LUDORAIMPORT",
                                      "CoursePath:" + made.install.course, "BackupPath:" + package};
  const std::uintmax_t written = Written(*disk, [&] { ASSERT_EQ(host.Run(args).status, 0); });
  std::printf("the import writes %ju bytes\n", written);
  ASSERT_GT(written, 65536u);
  EXPECT_GT(RunAtEveryRoom(args, Rooms(written)), 0);
}

// An upgrade of the installation whose course lies on the filling disk, from a full
// disk to more room than its rebuilds take: it never dies of a signal; every table of
// the course opens with its tags clean, holds its rows and has no half-made rebuilt
// table beside it; a table it could not bring up to date fails the run (status 1),
// named with the full disk in a box, the run log and the debug log (or an earlier stop
// says why, status 3); and run again with room, it brings every table up to date.
TEST_F(FullDiskProcess, AnUpgradeThatFillsTheDiskLeavesEveryTableWholeAndNamesWhatItCouldNotRebuild) {
  host.AddEnvironment(std::string("TOLVARIN_CLOCK=") + kNow);
  const std::vector<std::string> args{"AppPath:" + made.install.app, "Mode:NEWUPGRADE"};
  const fs::path course = made.install.course;
  const fs::path logs = fs::path(made.install.app) / "logs";
  const std::vector<std::string> rebuilt{"quests", "exams"};
  const std::uintmax_t tableBytes = upgrade_testing::InAnOlderLayout(course, rebuilt);
  if (HasFatalFailure()) return;
  fs::remove_all(pristine());
  fs::copy(disk->path() / "Install", pristine(), fs::copy_options::recursive);
  const auto rowsBefore = app_testing::FolderRows(course);
  const auto notUpToDate = [&] {
    std::vector<std::string> kept;
    for (const std::string& name : rebuilt)
      if (!upgrade_testing::Conforms(course / (name + ".dbf"), name)) kept.push_back(name);
    return kept;
  };
  const RunResult whole = host.Run(args);
  ASSERT_EQ(whole.status, 0) << whole.stderrText;
  ASSERT_TRUE(notUpToDate().empty());
  ASSERT_TRUE(app_testing::FolderRows(course) == rowsBefore);

  // Each rebuild writes its table anew beside the old one.
  std::string statuses;
  int done = 0;
  const std::vector<std::uintmax_t> rooms = Rooms(2 * tableBytes);
  for (const std::uintmax_t room : rooms) {
    SCOPED_TRACE(std::to_string(room) + " bytes of room");
    PutBack();
    ASSERT_TRUE(disk->LeaveFree(room));
    const RunResult run = host.Run(args);
    disk->Unfill();
    EXPECT_LT(run.status, 128) << "the program died of signal " << run.status - 128 << "\n" << run.stderrText;
    EXPECT_TRUE(app_testing::FolderRows(course) == rowsBefore) << "rows lost or changed";  // tags clean too
    for (const auto& entry : fs::directory_iterator(course)) {
      const std::string stem = entry.path().stem().string();
      EXPECT_FALSE(stem.size() > 4 && stem.compare(stem.size() - 4, 4, "_new") == 0)
          << entry.path().filename() << " is left beside its table";
    }
    std::string log;
    if (fs::exists(logs))
      for (const auto& entry : fs::directory_iterator(logs)) log += testing_support::ReadFile(entry.path());
    const std::vector<std::string> kept = notUpToDate();
    if (run.status != 0) {
      EXPECT_FALSE(run.boxes.empty()) << "a run that stops says why (status " << run.status << ")";
    }
    // A table left in its old layout fails the run, named with the full disk in the box
    // and the run log; an earlier stop (status 3) has said why already.
    if (!kept.empty()) {
      EXPECT_NE(run.status, 0) << "the run left a table in its old layout";
    }
    if (run.status == 1) {
      EXPECT_EQ(run.boxes.size(), 1u) << "one box, with the real cause: " << app_testing::Shown(run);
      const std::string told = run.boxes.empty() ? "" : run.boxes.back().box.text;
      std::string runLog;
      for (const std::string& line : app_testing::Lines(testing_support::ReadFile(fs::path(made.install.app) / "tolvarin.log")))
        if (line.rfind("TOLVARIN ERROR: ", 0) == 0) runLog += line + "\n";
      for (const std::string& name : kept) {
        const std::string table = (course / (name + ".dbf")).string();
        EXPECT_NE(told.find(table + ": the disk that holds " + course.string() + " is full."), std::string::npos) << told;
        EXPECT_NE(runLog.find(table + ": the disk that holds"), std::string::npos) << runLog;
        EXPECT_NE(log.find("TOLVARIN ERROR: " + table), std::string::npos) << "the debug log does not name " << name;
      }
      EXPECT_NE(told.find("Nothing was lost"), std::string::npos) << told;
      EXPECT_NE(told.find("run the upgrade again once that is mended"), std::string::npos) << told;
      EXPECT_NE(runLog.find("Nothing was lost"), std::string::npos) << runLog;
    }
    done += kept.empty();
    statuses += " " + std::to_string(room / 1024) + "K:" + std::to_string(run.status);
    for (const std::string& name : kept) statuses += (name == kept.front() ? "(kept " : ",") + name;
    if (!kept.empty()) statuses += ")";

    const RunResult again = host.Run(args);
    EXPECT_EQ(again.status, 0) << again.stderrText;
    EXPECT_TRUE(notUpToDate().empty()) << "run again with room";
    EXPECT_TRUE(app_testing::FolderRows(course) == rowsBefore) << "run again with room";
    if (HasFailure()) break;
  }
  std::printf("room:status%s\n%d of %zu upgrades on a fuller disk brought both tables up to date\n", statuses.c_str(),
              done, rooms.size());
  EXPECT_LT(done, static_cast<int>(rooms.size())) << "no room was too small for the rebuilds";
}

// An upgrade whose temporary folder has no room for the copies its rebuilds read: the
// run fails naming each table it left in its old layout and the full temporary folder
// (the box, the run log), every table as it was; run again with room, it ends whole.
TEST_F(FullDiskProcess, AnUpgradeWhoseTemporaryFolderIsFullFailsNamingTheTablesAndTheFolder) {
  course_maker::CourseOptions options;
  options.questions = 200;
  const course_maker::MadeCourse elsewhere = course_maker::MakeCourse(host.Scratch() + "/Elsewhere", options);
  const fs::path course = elsewhere.install.course;
  const std::vector<std::string> rebuilt{"quests", "exams"};
  upgrade_testing::InAnOlderLayout(course, rebuilt);
  if (HasFatalFailure()) return;
  const auto rowsBefore = app_testing::FolderRows(course);
  const fs::path temp = disk->path() / "tmp";
  fs::create_directories(temp);
  host.AddEnvironment("TMPDIR=" + temp.string());
  const std::vector<std::string> args{"AppPath:" + elsewhere.install.app, "Mode:NEWUPGRADE"};
  // The run's own folders (its locks) are there; then the disk fills.
  ASSERT_EQ(host.Run({"AppPath:" + elsewhere.install.app, "Mode:FIXCOURSEDAT"}).status, 0);
  ASSERT_TRUE(disk->LeaveFree(16u << 10));

  const RunResult run = host.Run(args);
  disk->Unfill();

  EXPECT_EQ(run.status, 1) << run.stderrText;
  ASSERT_EQ(run.boxes.size(), 1u) << "one box, with the real cause: " << app_testing::Shown(run);
  const std::string told = run.boxes.back().box.text;
  const std::string log = testing_support::ReadFile(fs::path(elsewhere.install.app) / "tolvarin.log");
  // The questions take more room than is left; the exams may fit.
  EXPECT_FALSE(upgrade_testing::Conforms(course / "quests.dbf", "quests"));
  for (const std::string& name : rebuilt) {
    if (upgrade_testing::Conforms(course / (name + ".dbf"), name)) continue;
    const std::string named = (course / (name + ".dbf")).string() + ": the disk of the temporary folder " +
                              temp.string() + "/tolvarin-" + std::to_string(::getuid()) + "/cortemp/rebuild is full.";
    EXPECT_NE(told.find(named), std::string::npos) << told;
    EXPECT_NE(log.find("TOLVARIN ERROR: " + named), std::string::npos) << log;
  }
  EXPECT_NE(told.find("Nothing was lost"), std::string::npos) << told;
  EXPECT_TRUE(app_testing::FolderRows(course) == rowsBefore) << "rows lost or changed";

  const RunResult again = host.Run(args);
  EXPECT_EQ(again.status, 0) << again.stderrText;
  for (const std::string& name : rebuilt) EXPECT_TRUE(upgrade_testing::Conforms(course / (name + ".dbf"), name)) << name;
  EXPECT_TRUE(app_testing::FolderRows(course) == rowsBefore) << "run again with room";
}

// A picture the new backup has no room for: the run stops naming it, and neither the
// course nor the backup folder holds anything of it.
TEST_F(FullDiskProcess, ABackupWhosePictureDoesNotFitSaysWhichAndChangesNothing) {
  ASSERT_FALSE(made.content.imageFiles.empty());
  // One picture far larger than the rest, and the backup on the course's small disk
  // with room for everything but it.
  const std::string courseFolder = made.install.course;
  const std::string bigId = std::to_string(made.content.imageIds.front());
  testing_support::WriteFile(fs::path(courseFolder) / made.content.imageFiles.front(), std::string(24u << 20, 'p'));
  const std::string backup = (disk->path() / "Backup").string();
  fs::create_directories(backup);
  const std::vector<std::string> args{"AppPath:" + made.install.app, "Mode:UserContent", "Operation:BACKUP",
                                      "CoursePath:" + courseFolder, "BackupPath:" + backup};
  const auto before = app_testing::TreeBytes({courseFolder});
  ASSERT_TRUE(disk->LeaveFree(12u << 20));
  const RunResult run = host.Run(args);
  disk->Unfill();
  EXPECT_EQ(run.status, 1) << run.stderrText;
  std::string told;
  for (const auto& shown : run.boxes) told += shown.box.text + "\n";
  EXPECT_NE(told.find("The picture "), std::string::npos) << told;
  EXPECT_NE(told.find(bigId), std::string::npos) << told;
  EXPECT_NE(told.find(backup + "\" was not changed."), std::string::npos) << told;
  EXPECT_TRUE(app_testing::TreeBytes({courseFolder}) == before);
  EXPECT_TRUE(fs::is_empty(backup));
  EXPECT_FALSE(fs::exists(backup + ".tolvarin-new"));
}

}  // namespace
