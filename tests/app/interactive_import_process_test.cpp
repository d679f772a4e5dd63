// The interactive import through the real program (under Xvfb) when it is killed, meets a
// full disk or a table it cannot replace, or is cancelled at the preview: a package of a
// course maker course (seed 11) into a course of its own content (seed 22). Each run
// leaves every file of the course as it was, or wholly imported; run again, the course
// holds what one whole import leaves.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "course_maker.h"
#include "course_tables.h"
#include "data/codebase.h"
#include "engine/package/backup_contents.h"
#include "host_run.h"
#include "kill_point.h"
#include "power_cut.h"
#include "platform/zip/zip.h"
#include "support/small_disk.h"
#include "support/test_support.h"
#include "virtual_display.h"

namespace {

namespace fs = std::filesystem;
using app_testing::HostRun;
using app_testing::KillStep;
using app_testing::RunResult;
using app_testing::Shown;
using testing_support::ReadFile;
using testing_support::WriteFile;

using Files = std::map<std::string, std::string>;

constexpr const char* kPackage = "Biology backup.zip";
constexpr const char* kRestored = "Corvane Backup Folder restored from";

// Every file below a folder by relative path, with its bytes.
Files Snapshot(const fs::path& folder) {
  Files files;
  for (auto it = fs::recursive_directory_iterator(folder); it != fs::recursive_directory_iterator(); ++it)
    if (it->is_regular_file()) files[it->path().lexically_relative(folder).string()] = ReadFile(it->path());
  return files;
}

// The folder as the snapshot holds it, and nothing else.
void PutBack(const fs::path& folder, const Files& files) {
  for (const auto& entry : fs::directory_iterator(folder)) fs::remove_all(entry.path());
  for (const auto& [name, bytes] : files) WriteFile(folder / name, bytes);
}

// Each file as its size and checksum, for comparing (and for a readable failure).
Files Digests(const Files& files) {
  Files digests;
  for (const auto& [name, bytes] : files)
    digests[name] = std::to_string(bytes.size()) + " bytes, checksum " + std::to_string(tolvarin::Crc32(bytes));
  return digests;
}

bool IsTableFile(const std::string& name) {
  std::string ext = fs::path(name).extension().string();
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return ext == ".dbf" || ext == ".cdx" || ext == ".fpt";
}

// The immutable flag, which stops even root from replacing a file.
bool Immutable(const fs::path& path, bool on) {
  return std::system(("chattr " + std::string(on ? "+i '" : "-i '") + path.string() + "' 2>/dev/null").c_str()) == 0;
}

// What an import leaves in the course: the rows of its tables and its other files.
struct Imported {
  std::map<std::string, std::multiset<std::string>> rows;
  Files otherFiles;
  bool operator==(const Imported&) const = default;
};

class InteractiveImportProcess : public app_testing::DisplayTest {
 protected:
  static void SetUpTestSuite() {
    DisplayTest::SetUpTestSuite();
    if (tolvarin::Engine().EngineHandle == 0) tolvarin::InitCodeBase();
  }

  // The installation under root (the course's disk), the package's course with this
  // many questions; the host's folder, the backup and the package in the test's own folder.
  void Lay(const fs::path& root, int questions = 160) {
    made = course_maker::MakeCourse((root / "Install").string(), {.seed = 11, .questions = questions});
    course = course_maker::AddCourse(made.install, "Chemistry", 4, "Chemistry");
    course_maker::FillCourse(course, {.seed = 22, .questions = 10, .courseId = 4});
    const fs::path app = fs::path(host.Scratch()) / "Host";
    fs::create_directories(app);
    for (const char* program : {"kestal.exe", "gradebook.exe"}) fs::copy_file(fs::path(made.install.app) / program, app / program);
    WriteFile(app / "Kestal.INI", "[Edition]\r\nDatabasesPath=" + made.install.databases + "\r\nVersion=7\r\n");
    made.install.app = app.string();
    const std::string backup = host.Scratch() + "/Backup";
    const RunResult backedUp = host.Run({"AppPath:" + made.install.app, "Mode:UserContent", "Operation:BACKUP",
                                         "CoursePath:" + made.install.course, "BackupPath:" + backup});
    ASSERT_EQ(backedUp.status, 0) << Shown(backedUp);
    // Zipped flat, as an older program's package: without the course's own tables and
    // the record of what it holds.
    app_testing::ForgetBackupRecord(backup);
    ZipPackage(backup);
    before = Snapshot(course);
  }
  std::string Packages() const { return host.Scratch() + "/Packages"; }
  // The package: every file of the backup folder, zipped flat.
  void ZipPackage(const fs::path& backup) const {
    std::vector<std::string> files;
    for (const auto& e : fs::directory_iterator(backup))
      if (e.is_regular_file()) files.push_back(e.path().string());
    fs::create_directories(Packages());
    fs::remove(Packages() + "/" + kPackage);
    const zipio::Outcome zipped = zipio::WriteArchive(Packages() + "/" + kPackage, files);
    ASSERT_TRUE(zipped.ok) << zipped.error;
  }

  std::vector<std::string> Args() const {
    return {"AppPath:" + made.install.app, "Interactive:TRUE", "UserName:LATSEK", "Password:580246", "AreaID:1",
            "CourseID:4", "Import:REMAPNOTHING", "BackupPath:" + Packages()};
  }
  // The import with the classification tree, Yes to All at the first box about the
  // course's own rows, and then the preview's button and the answer to the end box.
  RunResult Import(const std::string& preview = "click:cmdContinue") const {
    return host.RunOnDisplay(Args(),
                             {"click:cmdRestore", "Yes", std::string("pick:fileList=") + kPackage, "click:cmdContinue",
                              "Yes to All", preview, "OK"},
                             Display());
  }
  // A run that only starts and closes the main window (and so completes what a kill
  // left marked in the course).
  RunResult StartAndClose() const { return host.RunOnDisplay(Args(), {"click:cmdClose"}, Display()); }

  Imported Now() const {
    Imported now{app_testing::FolderRows(course), {}};
    for (const auto& [name, digest] : Digests(Snapshot(course)))
      if (!IsTableFile(name)) now.otherFiles[name] = digest;
    return now;
  }
  // One whole import from the course as laid out, which is put back after it.
  void ImportOnce(const std::function<void()>& measure = {}) {
    const RunResult run = Import();
    ASSERT_EQ(run.status, 0) << Shown(run);
    ASSERT_FALSE(run.boxes.empty());
    EXPECT_EQ(run.boxes.back().box.text.rfind(kRestored, 0), 0u) << Shown(run);
    if (measure) measure();
    whole = Now();
    PutBack(course, before);
    ASSERT_NE(app_testing::FolderRows(course), whole.rows);
  }
  // A run that failed: status 1, its last box naming what stopped it, the course as it was.
  void ExpectRefused(const RunResult& run, const std::string& named) const {
    EXPECT_EQ(run.status, 1) << Shown(run);
    ASSERT_FALSE(run.boxes.empty()) << Shown(run);
    const std::string& text = run.boxes.back().box.text;
    EXPECT_NE(text.find(named), std::string::npos) << text;
    EXPECT_TRUE(text.find("Nothing was imported") != std::string::npos || text.find("was not changed") != std::string::npos)
        << text;
    EXPECT_EQ(Digests(Snapshot(course)), Digests(before));
  }
  void ExpectRerunImportsWhole() const {
    const RunResult rerun = Import();
    EXPECT_EQ(rerun.status, 0) << Shown(rerun);
    EXPECT_TRUE(Now() == whole);
    EXPECT_FALSE(fs::exists(course + "/.tolvarin-swap"));
  }

  HostRun host;
  course_maker::MadeCourse made;
  std::string course;
  Files before;
  Imported whole;
};

// Killed right after a write of a row, or a move of the group into the course, the
// import leaves the course as it was or (once the next start completed the group)
// wholly imported; run again from as it was, it imports once.
TEST_F(InteractiveImportProcess, KilledAtExactStepsItLeavesTheCourseAsItWasOrWhollyImported) {
  Lay(host.Scratch());
  ImportOnce();
  app_testing::KillPoint kill(host);
  const auto start = [&] { return Import(); };
  std::vector<KillStep> steps;
  for (const char* call : {"pwrite", "rename"}) {
    const std::size_t n = kill.Steps(call, course + "/*", start).size();
    PutBack(course, before);
    std::set<std::size_t> picked;
    for (const std::size_t at : {std::size_t{1}, n / 3, n * 2 / 3, n})
      if (at >= 1 && at <= n && picked.insert(at).second) steps.push_back({call, course + "/*", static_cast<long>(at)});
  }
  ASSERT_GE(steps.size(), 4u);
  int asItWas = 0, imported = 0;
  for (const KillStep& step : steps) {
    SCOPED_TRACE(step.call + " " + std::to_string(step.at));
    PutBack(course, before);
    ASSERT_TRUE(kill.KilledAt(step, start));
    const RunResult closed = StartAndClose();
    EXPECT_EQ(closed.status, 0) << Shown(closed);
    EXPECT_FALSE(fs::exists(course + "/.tolvarin-swap"));
    if (Digests(Snapshot(course)) == Digests(before)) {
      ++asItWas;
      ExpectRerunImportsWhole();
    } else {
      ++imported;
      EXPECT_TRUE(Now() == whole) << "neither as it was nor wholly imported";
    }
  }
  std::printf("%d of %zu killed imports left the course as it was, %d wholly imported\n", asItWas, steps.size(),
              imported);
}

// Nothing the import wrote is unsynced where it removes or replaces a file of the
// course, and a power cut acted out at each tree a cut can leave from its first such
// step on: once the next start has finished what the cut left, the course is as it was
// or wholly imported, and every table opens.
TEST_F(InteractiveImportProcess, APowerCutLeavesTheCourseAsItWasOrWhollyImported) {
  Lay(host.Scratch(), 60);
  const auto rowsBefore = app_testing::FolderRows(course);
  testing_support::TempDir journal;
  const auto replay = app_testing::RecordedRun(host, journal.str() + "/j", [&] { return Import(); });
  whole = Now();
  ASSERT_NE(whole.rows, rowsBefore);
  const auto points = app_testing::CutPoints(replay, course, app_testing::kEveryTree);
  ASSERT_FALSE(points.empty());
  for (const std::size_t step : points) {
    SCOPED_TRACE("after step " + std::to_string(step) + " (" + replay.StepText(step) + ")");
    replay.PowerCutAt(step, host.Scratch());
    const RunResult closed = StartAndClose();
    EXPECT_EQ(closed.status, 0) << Shown(closed);
    EXPECT_FALSE(fs::exists(course + "/.tolvarin-swap"));
    // An import that said it was done is on the disk.
    const bool asItWas = step < replay.Steps() && Digests(Snapshot(course)) == Digests(before);
    EXPECT_TRUE(asItWas || Now() == whole);
    app_testing::CheckFolder(course);
  }
}

// An older program's package whose questions' index is damaged: the index decides
// nothing (it is built again in the run's own copy from the records as they are), and
// the import brings what the undamaged package brings. The package is only read.
TEST_F(InteractiveImportProcess, ADamagedIndexInAnOlderPackageImportsWhatTheWholePackageDoes) {
  Lay(host.Scratch(), 40);
  ImportOnce();
  const fs::path damaged = host.Scratch() + "/Damaged";
  for (const app_testing::IndexDamage& damage : app_testing::IndexDamages()) {
    SCOPED_TRACE("quests.cdx " + damage.name);
    PutBack(course, before);
    fs::remove_all(damaged);
    fs::copy(host.Scratch() + "/Backup", damaged, fs::copy_options::recursive);
    damage.make(damaged / "quests.cdx");
    ZipPackage(damaged);
    const auto state = app_testing::TreeState({Packages()});
    const RunResult run = Import();
    EXPECT_EQ(run.status, 0) << Shown(run);
    EXPECT_TRUE(Now() == whole) << "not what the undamaged package brings";
    EXPECT_EQ(app_testing::TreeState({Packages()}), state) << "the import wrote beside its package";
  }
}

// The package is checked whole once, when it is chosen: the import that follows
// reads the same files and does not check them again.
TEST_F(InteractiveImportProcess, ThePackageIsCheckedWholeOnce) {
  Lay(host.Scratch(), 40);
  const std::string log = made.install.app + "/tolvarin.log";
  const std::size_t from = fs::exists(log) ? ReadFile(log).size() : 0;
  const RunResult run = Import();
  ASSERT_EQ(run.status, 0) << Shown(run);
  const std::string lines = ReadFile(log).substr(from);
  std::size_t checks = 0;
  for (std::size_t at = lines.find("Checked \""); at != std::string::npos; at = lines.find("Checked \"", at + 1))
    ++checks;
  EXPECT_EQ(checks, 1u) << lines;
}

// A table file the import cannot replace is named before anything moves; Cancel on the
// preview changes nothing. The course is as it was, without work copies, and a rerun
// imports once.
TEST_F(InteractiveImportProcess, AReadOnlyTableIsNamedAndCancelChangesNothing) {
  Lay(host.Scratch());
  ImportOnce();
  const fs::path activities = fs::path(course) / "templates.dbf";
  if (!Immutable(activities, true)) GTEST_SKIP() << "the immutable flag cannot be set here";
  {
    const RunResult run = Import();
    Immutable(activities, false);
    ExpectRefused(run, activities.string());
  }
  ExpectRerunImportsWhole();

  PutBack(course, before);
  const RunResult cancelled = Import("click:cmdCancel");
  EXPECT_EQ(cancelled.status, 0) << Shown(cancelled);
  EXPECT_EQ(Digests(Snapshot(course)), Digests(before));
  ExpectRerunImportsWhole();
}

// On a course disk that fills while the rows, the pictures and the group's moves are
// written, the import ends with a message and the course as it was; freed, a rerun
// imports once.
TEST_F(InteractiveImportProcess, AFullCourseDiskEndsNamingItAndLeavesTheCourseAsItWas) {
  std::string why;
  const auto disk = testing_support::SmallDisk::Make(16u << 20, &why);
  if (!disk) GTEST_SKIP() << why;
  // A package that grows the course by more than its tables take, so that most of the
  // disks below leave room for the work copies and not for the rows.
  Lay(disk->path(), 600);
  const std::uintmax_t room = disk->Free();
  std::uintmax_t grown = 0;
  ImportOnce([&] { grown = room - disk->Free(); });
  // The work copies of the course's tables come first (in whole pages, before the
  // preview); the rows then need about what the import leaves grown.
  std::uintmax_t staged = 16 << 10;
  for (const auto& [name, bytes] : before)
    if (IsTableFile(name)) staged += (bytes.size() + 4095) / 4096 * 4096;
  ASSERT_GT(grown, 0u);
  std::printf("the course's tables take %ju bytes, a whole import grows it by %ju\n", staged, grown);
  int refused = 0, imported = 0;
  for (int k = 0; k <= 8; ++k) {
    const std::uintmax_t free = k == 8 ? staged + grown * 3 : staged + grown * static_cast<std::uintmax_t>(k) / 6;
    SCOPED_TRACE("free " + std::to_string(free));
    PutBack(course, before);
    ASSERT_TRUE(disk->LeaveFree(free));
    const RunResult run = Import();
    disk->Unfill();
    if (run.status == 0) {
      ++imported;
      EXPECT_TRUE(Now() == whole);
      continue;
    }
    ++refused;
    ExpectRefused(run, course);  // the table or file of the course, or the course itself
    ExpectRerunImportsWhole();
  }
  std::printf("%d of 9 imports met the full disk, %d went through whole\n", refused, imported);
  EXPECT_GT(refused, 0);
  EXPECT_GT(imported, 0);
}

}  // namespace
