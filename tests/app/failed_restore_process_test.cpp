// An unattended restore that does not end whole, through the real program: whatever
// stopped it (a full temporary disk, a damaged backup, no usable temporary folder, a
// backup whose emptying a kill cut short), the course keeps every file as it was, the
// backup stays in place against the next backup, and the staging folders are empty
// once the run ends. A backup whose damage the restore can read past (an index) is
// restored as the undamaged one is; either way the backup is only read. The staging
// copy needs room for the backup's tables only.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "course_maker.h"
#include "course_tables.h"
#include "data/codebase.h"
#include "engine/package/backup_contents.h"
#include "host_run.h"
#include "kill_point.h"
#include "platform/xbase/dbf.h"
#include "platform/xbase/fpt.h"
#include "support/held_file.h"
#include "support/small_disk.h"

namespace fs = std::filesystem;
namespace xd = xbase::detail;
using app_testing::FolderRows;
using app_testing::HostRun;
using app_testing::RunResult;
using app_testing::TreeBytes;

namespace {

void CopyFolder(const fs::path& from, const fs::path& to) {
  fs::remove_all(to);
  fs::copy(from, to, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
}

std::string Be32(std::uint32_t v) {
  return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8), static_cast<char>(v)};
}

void Patch(const fs::path& file, std::uint64_t at, const std::string& bytes) {
  std::string all = testing_support::ReadFile(file);
  all.replace(at, bytes.size(), bytes);
  testing_support::WriteFile(file, all);
}

// Where the first live record of a table points into its memo file: the pointer's
// place and width in the .dbf, and the memo's offset in the .fpt.
struct FirstMemo {
  std::size_t pointerAt = 0;
  int width = 0;
  std::uint64_t memoAt = 0;
  std::uint64_t blockSize = 0;
};
// With last, the last live record's (and its number, counted from 1, in record).
FirstMemo FindFirstMemo(const fs::path& dbf, bool last = false, long* recordNumber = nullptr) {
  const std::string bytes = testing_support::ReadFile(dbf);
  const std::string memo = testing_support::ReadFile(fs::path(dbf).replace_extension(".fpt"));
  FirstMemo found;
  xd::DbfHeader header;
  if (xd::ParseDbfHeader(bytes, static_cast<std::int64_t>(bytes.size()), header) != xbase::kSuccess) return found;
  found.blockSize = static_cast<unsigned char>(memo[6]) << 8 | static_cast<unsigned char>(memo[7]);
  for (long i = 0; i < header.count && found.width == 0; ++i) {
    const long n = last ? header.count - 1 - i : i;
    if (recordNumber) *recordNumber = n + 1;
    const std::size_t record = header.headerLength + static_cast<std::size_t>(n) * header.recordLength;
    if (bytes[record] == '*') continue;
    for (const auto& field : header.fields) {
      const int width = xd::MemoPointerWidth(field.layout);
      std::uint32_t block = 0;
      if (width == 0 ||
          !xd::ParseMemoPointer(std::string_view(bytes).substr(record + field.layout.offset, width), block) ||
          block == 0)
        continue;
      found = {record + static_cast<std::size_t>(field.layout.offset), width, block * found.blockSize, found.blockSize};
      break;
    }
  }
  return found;
}

class FailedRestoreProcess : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (tolvarin::Engine().EngineHandle == 0) tolvarin::InitCodeBase();
  }
  void SetUp() override {
    course_maker::CourseOptions options;
    options.questions = 80;
    made = course_maker::MakeCourse(host.Scratch() + "/Install", options);
    course = made.install.course;
    backup = host.Scratch() + "/Backup";
    // The host's control table, and a table of the course that no backup carries rows of.
    for (const char* ext : {".dbf", ".cdx"})
      fs::copy_file(made.install.blank + "/classes" + ext, course + "/control2" + ext);
    for (const char* ext : {".dbf", ".cdx", ".fpt"})
      fs::copy_file(course + "/descript" + ext, course + "/mathanswers" + ext, fs::copy_options::overwrite_existing);
    CopyFolder(course, host.Scratch() + "/Whole");
  }
  std::vector<std::string> Args(const std::string& operation) const {
    return {"AppPath:" + made.install.app, "Mode:UserContent", "Operation:" + operation, "CoursePath:" + course,
            "BackupPath:" + backup};
  }
  // The course backed up and emptied, as the host leaves it before a restore, with
  // what one whole restore leaves.
  void BackUpAndRestoreOnce() {
    const RunResult backed = host.Run(Args("BACKUP"));
    ASSERT_EQ(backed.status, 0) << backed.stderrText;
    CopyFolder(course, host.Scratch() + "/Emptied");
    CopyFolder(backup, host.Scratch() + "/Saved");
    const RunResult restored = host.Run(Args("RESTORE"));
    ASSERT_EQ(restored.status, 0) << restored.stderrText;
    once = FolderRows(course);
    Reset();
  }
  void Reset() const {
    CopyFolder(host.Scratch() + "/Emptied", course);
    CopyFolder(host.Scratch() + "/Saved", backup);
  }
  std::string Told(const RunResult& run) const {
    std::string told;
    for (const auto& shown : run.boxes) told += shown.box.text + "\n";
    return told + testing_support::ReadFile(made.install.app + "/tolvarin.log");
  }
  // A restore that failed left the course and the backup as they were, and the next
  // backup into the same folder is refused rather than replace it; freed of the fault,
  // a restore then ends as one whole restore.
  void ExpectAsItWasThenWhole(const RunResult& failed, const std::map<std::string, std::string>& before) {
    EXPECT_NE(failed.status, 0);
    EXPECT_LT(failed.status, 128) << failed.stderrText;
    EXPECT_FALSE(failed.boxes.empty()) << "a failed restore says why";
    const auto after = TreeBytes({course, backup});
    for (const auto& [file, bytes] : before)
      if (!after.count(file) || after.at(file) != bytes) ADD_FAILURE() << "changed: " << file;
    for (const auto& [file, bytes] : after)
      if (!before.count(file)) ADD_FAILURE() << "written: " << file;
    const auto backupBefore = TreeBytes({backup});
    const RunResult backedUp = host.Run(Args("BACKUP"));
    EXPECT_EQ(backedUp.status, 1) << Told(backedUp).substr(0, 600);
    EXPECT_TRUE(TreeBytes({backup}) == backupBefore) << "the backup was replaced";
    const RunResult restored = host.Run(Args("RESTORE"));
    EXPECT_EQ(restored.status, 0) << Told(restored).substr(0, 600);
    EXPECT_EQ(FolderRows(course), once);
  }

  HostRun host;
  course_maker::MadeCourse made;
  std::string course, backup;
  std::map<std::string, std::multiset<std::string>> once;
};

// The temporary folder on a disk with little room: the copy of the backup stops part
// way, after the course would have had its control files and kept tables back.
TEST_F(FailedRestoreProcess, ARestoreStoppedByAFullTemporaryDiskLeavesTheCourseAsItWas) {
  std::string whyNot;
  const auto disk = testing_support::SmallDisk::Make(32u << 20, &whyNot);
  if (!disk) GTEST_SKIP() << whyNot;
  BackUpAndRestoreOnce();
  if (HasFatalFailure()) return;
  host.AddEnvironment("TMPDIR=" + (disk->path() / "tmp").string());
  fs::create_directories(disk->path() / "tmp");
  for (const std::uintmax_t room : {std::uintmax_t{0}, std::uintmax_t{64} << 10, std::uintmax_t{256} << 10}) {
    SCOPED_TRACE(std::to_string(room) + " bytes of room");
    Reset();
    const auto before = TreeBytes({course, backup});
    ASSERT_TRUE(disk->LeaveFree(room));
    const RunResult failed = host.Run(Args("RESTORE"));
    disk->Unfill();
    ExpectAsItWasThenWhole(failed, before);
    const fs::path staging = disk->path() / "tmp" / ("tolvarin-" + std::to_string(::getuid())) / "UpgradeInPlace";
    EXPECT_TRUE(!fs::exists(staging) || fs::is_empty(staging)) << "the staging copy stayed";
  }
}

// A temporary disk with room for the backup's tables but not for its pictures: the
// restore stages only the tables there (all the upgrade reads) and ends whole, the
// pictures read where they stand.
TEST_F(FailedRestoreProcess, ARestoreNeedsTemporaryRoomForTheBackupsTablesOnly) {
  std::string whyNot;
  const auto disk = testing_support::SmallDisk::Make(32u << 20, &whyNot);
  if (!disk) GTEST_SKIP() << whyNot;
  std::uintmax_t tableBytes = 0;
  fs::path picture;
  for (const auto& entry : fs::directory_iterator(course)) {
    const std::string ext = entry.path().extension().string();
    if (ext == ".dbf" || ext == ".cdx" || ext == ".fpt") tableBytes += entry.file_size();
    if (ext == ".gif" && picture.empty()) picture = entry.path();
  }
  ASSERT_FALSE(picture.empty()) << "the course has no picture";
  const std::uintmax_t room = 3 * tableBytes + (1u << 20);
  const std::string big(room + (2u << 20), 'p');
  testing_support::WriteFile(picture, big);
  BackUpAndRestoreOnce();
  if (HasFatalFailure()) return;
  host.AddEnvironment("TMPDIR=" + (disk->path() / "tmp").string());
  fs::create_directories(disk->path() / "tmp");
  ASSERT_TRUE(disk->LeaveFree(room));
  const RunResult restored = host.Run(Args("RESTORE"));
  disk->Unfill();
  ASSERT_EQ(restored.status, 0) << Told(restored).substr(0, 600);
  EXPECT_EQ(FolderRows(course), once);
  EXPECT_TRUE(testing_support::ReadFile(picture) == big) << picture;
}

// A scripted restore whose script goes otherwise than the run (its Diagnostic boxes
// met by a window step, at each box in turn): the run ends with status 5 and leaves
// the course and the backup as they were, no work copies in the course and the
// staging folders empty.
TEST_F(FailedRestoreProcess, AScriptedRestoreThatGoesOtherwiseThanItsScriptLeavesNothingBehind) {
  BackUpAndRestoreOnce();
  if (HasFatalFailure()) return;
  const std::string ini = made.install.app + "/Kestal.INI";
  testing_support::WriteFile(ini, testing_support::ReadFile(ini) + "Diagnostic=TRUE\r\n");
  const auto before = TreeBytes({course, backup});
  bool duringTheCopy = false;
  for (std::size_t answered = 0; answered < 16 && !HasFailure(); ++answered) {
    SCOPED_TRACE(std::to_string(answered) + " boxes answered");
    std::vector<std::string> answers(answered, "OK");
    answers.push_back("click:cmdNone");
    const RunResult run = host.Run(Args("RESTORE"), answers);
    if (run.status == 0) break;  // the restore showed fewer boxes: done
    EXPECT_EQ(run.status, 5) << run.stderrText;
    duringTheCopy |= !run.boxes.empty() && run.boxes.back().box.text == "Copy";
    EXPECT_FALSE(fs::exists(course + "/.tolvarin-swap")) << run.stderrText;
    EXPECT_TRUE(TreeBytes({course, backup}) == before) << run.stderrText;
    for (const char* staging : {"UpgradeInPlace", "cortemp"})
      EXPECT_TRUE(!fs::exists(fs::path(host.Temp()) / staging) || fs::is_empty(fs::path(host.Temp()) / staging))
          << staging;
  }
  EXPECT_TRUE(duringTheCopy) << "no run stopped at the box shown while the course's tables are copied";
}

// A backup damaged where its record agrees with it (the record written over the
// damage), or an older backup without a record: refused naming the table, the
// course as it was.
TEST_F(FailedRestoreProcess, ADamagedBackupIsRefusedNamingTheTableWithOrWithoutARecord) {
  BackUpAndRestoreOnce();
  if (HasFatalFailure()) return;
  const fs::path dbf = backup + "/quests.dbf", fpt = backup + "/quests.fpt";
  struct Damage {
    const char* name;
    std::function<void(const FirstMemo&)> make;
    bool recorded;  // the record rewritten to agree; else the record dropped
    const char* said = nullptr;  // what the message says of it, when it is told apart
  };
  const std::vector<Damage> damages = {
      {"a memo pointer past the end",
       [&](const FirstMemo& m) {
         std::string text(static_cast<std::size_t>(m.width), ' ');
         xd::FormatMemoPointer(static_cast<std::uint32_t>(fs::file_size(fpt) / m.blockSize + 5), text.data(), m.width);
         Patch(dbf, m.pointerAt, text);
       },
       true},
      {"a memo length of 2 GiB", [&](const FirstMemo& m) { Patch(fpt, m.memoAt + 4, Be32(0x80000000u)); }, true},
      {"a memo length of 4 GiB", [&](const FirstMemo& m) { Patch(fpt, m.memoAt + 4, Be32(0xFFFFFFFFu)); }, false},
      {"a block size of 0", [&](const FirstMemo&) { Patch(fpt, 6, std::string(2, '\0')); }, true},
      {"the memo file cut short", [&](const FirstMemo&) { fs::resize_file(fpt, fs::file_size(fpt) / 2); }, false},
      {"quests.dbf cut in half", [&](const FirstMemo&) { fs::resize_file(dbf, fs::file_size(dbf) / 2); }, false},
      // A file of holes, a few KB on disk, that the restore would stage at full size.
      {"a sparse 2 GiB memo file", [&](const FirstMemo&) { fs::resize_file(fpt, std::uint64_t{2} << 30); }, false,
       "far more than its records reach"},
  };
  for (const Damage& damage : damages) {
    SCOPED_TRACE(damage.name + std::string(damage.recorded ? ", the record agreeing" : ", no record"));
    Reset();
    const FirstMemo memo = FindFirstMemo(dbf);
    ASSERT_NE(memo.width, 0);
    damage.make(memo);
    if (damage.recorded)
      ASSERT_TRUE(tolvarin::WriteBackupContents(backup, tolvarin::MeasureBackupFolder(backup)));
    else
      app_testing::ForgetBackupRecord(backup);
    const auto before = TreeBytes({course});
    const RunResult run = host.Run(Args("RESTORE"));
    EXPECT_EQ(run.status, 1);
    // Refused by the check of the backup as it stands, before any of it is copied
    // (the check of the staged copy says "is damaged and could not be repaired").
    EXPECT_NE(Told(run).find("is damaged.  Nothing was restored."), std::string::npos) << Told(run).substr(0, 600);
    EXPECT_NE(Told(run).find("quests."), std::string::npos) << Told(run).substr(0, 600);
    if (damage.said) {
      EXPECT_NE(Told(run).find(damage.said), std::string::npos) << Told(run).substr(0, 600);
    }
    EXPECT_TRUE(TreeBytes({course}) == before) << "the course was changed";
    EXPECT_FALSE(fs::exists(host.Temp() + "/UpgradeInPlace/quests.fpt")) << "the staging copy stayed";
  }
}

// No usable temporary folder: the staging folders would become folders of the
// working folder. RESTORE and GBExport stop before they write anything, and the
// user's files in the working folder stay.
TEST_F(FailedRestoreProcess, NoUsableTemporaryFolderStopsTheRunBeforeItWritesAnything) {
  const std::string exam = std::to_string(made.content.exams.at(0).id);
  const std::string working = host.Scratch() + "/Working";
  for (const char* staging : {"UpgradeInPlace", "cortemp"}) {
    fs::create_directories(working + "/" + staging);
    testing_support::WriteFile(working + "/" + staging + "/lesson-plan.txt", "the teacher's own file");
  }
  const std::string temp = host.Scratch() + "/OtherTmp";
  const std::string own = temp + "/tolvarin-" + std::to_string(::getuid());
  struct Case {
    const char* name;
    std::function<void()> prepare;
  };
  std::unique_ptr<testing_support::HeldFile> held;  // a folder even root may not write into
  const std::vector<Case> temps = {
      {"TMPDIR is a file", [&] { testing_support::WriteFile(temp, "not a folder"); }},
      {"TMPDIR is not writable",
       [&] {
         fs::create_directories(temp);
         held = std::make_unique<testing_support::HeldFile>(temp);
       }},
      {"its folder cannot be written",
       [&] {
         fs::create_directories(own);
         fs::permissions(own, fs::perms::owner_all);
         held = std::make_unique<testing_support::HeldFile>(own);
       }},
      {"its folder is a link",
       [&] {
         fs::create_directories(temp);
         fs::create_directories(host.Scratch() + "/Elsewhere");
         fs::create_directory_symlink(host.Scratch() + "/Elsewhere", own);
       }},
      {"its folder is another user's",
       [&] {
         fs::create_directories(own);
         ASSERT_EQ(::chown(own.c_str(), 65534, 65534), 0);
       }},
  };
  const std::vector<std::pair<std::string, std::vector<std::string>>> operations = {
      {"RESTORE", Args("RESTORE")},
      {"GBExport",
       {"AppPath:" + made.install.app, "Mode:UserContent", "Operation:GBExport", "CoursePath:" + course,
        "Exam:" + exam, "PackagePath:" + host.Scratch() + "/exam.zip"}},
  };
  ASSERT_EQ(host.Run(Args("BACKUP")).status, 0);
  const std::string emptied = host.Scratch() + "/Emptied";
  CopyFolder(course, emptied);
  for (const auto& [operation, args] : operations) {
    for (const Case& c : temps) {
      SCOPED_TRACE(operation + ": " + c.name);
      fs::remove_all(temp);
      CopyFolder(operation == "RESTORE" ? emptied : host.Scratch() + "/Whole", course);
      c.prepare();
      if (held && !held->Works()) {
        std::printf("skipped \"%s\": no folder can be made unwritable here\n", c.name);
        held.reset();
        continue;
      }
      host.AddEnvironment("TMPDIR=" + temp);
      host.SetWorkingFolder(working);
      const auto before = TreeBytes({course, backup, working});
      const RunResult result = host.Run(args);
      EXPECT_EQ(result.status, 1) << result.stderrText;
      EXPECT_NE(Told(result).find("temporary folder"), std::string::npos) << Told(result).substr(0, 600);
      EXPECT_TRUE(TreeBytes({course, backup, working}) == before) << "a file was changed";
      EXPECT_FALSE(fs::exists(host.Scratch() + "/exam.zip"));
      held.reset();
    }
  }
}

// A restore right after a backup whose emptying of the course a kill cut short:
// the restore finishes the emptying when the backup in place is the one that kept the
// files still there, and then restores as after a whole backup; else it refuses.
TEST_F(FailedRestoreProcess, ARestoreAfterAnEmptyingCutShortFinishesItFirst) {
  BackUpAndRestoreOnce();
  if (HasFatalFailure()) return;
  app_testing::KillPoint kill(host);
  for (const bool sameBackup : {true, false}) {
    SCOPED_TRACE(sameBackup ? "the backup that emptied it" : "another backup");
    CopyFolder(host.Scratch() + "/Whole", course);
    fs::remove_all(backup);
    ASSERT_TRUE(kill.KilledAt({"rename", "*/Biology/*/quests.dbf", 1}, [&] { return host.Run(Args("BACKUP")); }));
    ASSERT_TRUE(fs::exists(course + "/.tolvarin-emptying"));
    if (!sameBackup) {
      // Another course's backup in that folder: the course's files are none of its.
      fs::remove_all(backup + "/CourseTables");
      ASSERT_TRUE(tolvarin::WriteBackupContents(backup, tolvarin::MeasureBackupFolder(backup)));
    }
    const auto before = TreeBytes({course, backup});
    const RunResult restored = host.Run(Args("RESTORE"));
    if (sameBackup) {
      EXPECT_EQ(restored.status, 0) << Told(restored).substr(0, 600);
      EXPECT_EQ(FolderRows(course), once);
      EXPECT_FALSE(fs::exists(course + "/.tolvarin-emptying"));
    } else {
      EXPECT_EQ(restored.status, 1);
      EXPECT_NE(Told(restored).find("cut short"), std::string::npos) << Told(restored).substr(0, 600);
      EXPECT_TRUE(TreeBytes({course, backup}) == before) << "a file was changed";
    }
  }
}

// A backup whose questions' index is damaged, with the record written over the damage
// or without one: the index decides nothing. The restore builds it again in its own
// copy from the records as they are and restores what the undamaged backup restores
// (blank fields blank); the backup stays as it was, bytes and times.
TEST_F(FailedRestoreProcess, ADamagedIndexInABackupRestoresWhatTheWholeBackupDoes) {
  BackUpAndRestoreOnce();
  if (HasFatalFailure()) return;
  for (const bool recorded : {true, false}) {
    // The record written over the damage, or the backup made an older program's.
    const auto recordAsMade = [&] {
      if (recorded)
        ASSERT_TRUE(tolvarin::WriteBackupContents(backup, tolvarin::MeasureBackupFolder(backup)));
      else
        app_testing::ForgetBackupRecord(backup);
    };
    Reset();
    recordAsMade();
    const RunResult undamaged = host.Run(Args("RESTORE"));
    ASSERT_EQ(undamaged.status, 0) << Told(undamaged).substr(0, 600);
    const auto whole = FolderRows(course);
    for (const app_testing::IndexDamage& damage : app_testing::IndexDamages()) {
      SCOPED_TRACE("quests.cdx " + damage.name + (recorded ? ", the record agreeing" : ", no record"));
      Reset();
      damage.make(backup + "/quests.cdx");
      recordAsMade();
      const auto state = app_testing::TreeState({backup});
      const RunResult run = host.Run(Args("RESTORE"));
      EXPECT_EQ(run.status, 0) << Told(run).substr(0, 600);
      EXPECT_EQ(FolderRows(course), whole);
      EXPECT_EQ(app_testing::TreeState({backup}), state) << "the restore wrote into its backup";
    }
  }
}

// A backup without its record (an older program's) whose questions' header counts
// fewer records than it holds: the restore's repair counts the records past the count
// in. With their memos whole every row comes back; one with a memo pointer outside the
// memo file would be dropped with the rows that hang off it, so the backup is refused,
// naming the table, and the course stays as it was.
TEST_F(FailedRestoreProcess, RecordsPastTheCountAreRestoredWholeOrTheBackupIsRefused) {
  BackUpAndRestoreOnce();
  if (HasFatalFailure()) return;
  const fs::path dbf = backup + "/quests.dbf", fpt = backup + "/quests.fpt";
  Reset();
  app_testing::ForgetBackupRecord(backup);
  const RunResult undamaged = host.Run(Args("RESTORE"));
  ASSERT_EQ(undamaged.status, 0) << Told(undamaged).substr(0, 600);
  const auto whole = FolderRows(course);
  for (const bool memoOutside : {false, true}) {
    SCOPED_TRACE(memoOutside ? "a memo past the count outside the memo file" : "the memos whole");
    Reset();
    app_testing::ForgetBackupRecord(backup);
    long number = 0;
    const FirstMemo memo = FindFirstMemo(dbf, true, &number);
    ASSERT_NE(memo.width, 0);
    if (memoOutside) {
      std::string text(static_cast<std::size_t>(memo.width), ' ');
      xd::FormatMemoPointer(static_cast<std::uint32_t>(fs::file_size(fpt) / memo.blockSize + 5), text.data(),
                            memo.width);
      Patch(dbf, memo.pointerAt, text);
    }
    const std::uint32_t count = static_cast<std::uint32_t>(number - 1);
    Patch(dbf, 4, std::string{static_cast<char>(count), static_cast<char>(count >> 8), static_cast<char>(count >> 16),
                              static_cast<char>(count >> 24)});
    const auto before = TreeBytes({course});
    const auto state = app_testing::TreeState({backup});
    const RunResult run = host.Run(Args("RESTORE"));
    if (memoOutside) {
      EXPECT_EQ(run.status, 1) << Told(run).substr(0, 600);
      EXPECT_NE(Told(run).find("quests."), std::string::npos) << Told(run).substr(0, 600);
      EXPECT_TRUE(TreeBytes({course}) == before) << "the course was changed";
    } else {
      EXPECT_EQ(run.status, 0) << Told(run).substr(0, 600);
      EXPECT_EQ(FolderRows(course), whole);
    }
    EXPECT_EQ(app_testing::TreeState({backup}), state) << "the restore wrote into its backup";
  }
}

// The course's own tables that a backup keeps (CourseTables) are checked with the rest
// before anything is copied: a damaged one is refused up front, naming the backup's own
// table, and the course stays as it was.
TEST_F(FailedRestoreProcess, ADamagedKeptCourseTableIsRefusedUpFrontNamingIt) {
  BackUpAndRestoreOnce();
  if (HasFatalFailure()) return;
  // A table of the course that the backup carries no rows of: the restore puts it back.
  const fs::path kept = backup + "/CourseTables/mathanswers.dbf";
  ASSERT_TRUE(fs::exists(kept));
  fs::resize_file(kept, fs::file_size(kept) / 2);
  ASSERT_TRUE(tolvarin::WriteBackupContents(backup, tolvarin::MeasureBackupFolder(backup)));
  const auto before = TreeBytes({course});
  const auto state = app_testing::TreeState({backup});
  const RunResult run = host.Run(Args("RESTORE"));
  EXPECT_EQ(run.status, 1) << Told(run).substr(0, 600);
  EXPECT_NE(Told(run).find("is damaged.  Nothing was restored."), std::string::npos) << Told(run).substr(0, 600);
  EXPECT_NE(Told(run).find("CourseTables/mathanswers.dbf"), std::string::npos) << Told(run).substr(0, 600);
  EXPECT_TRUE(TreeBytes({course}) == before) << "the course was changed";
  EXPECT_EQ(app_testing::TreeState({backup}), state) << "the restore wrote into its backup";
}

}  // namespace
