// A file the run rewrites in place of the teacher's (a backup's record, an activity
// file) is, at every step a power cut could stop the run, the old file or the whole
// new one, and once the rewrite has returned the new one survives the cut.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "core/folder_replacement.h"
#include "engine/modes/auto_backup.h"
#include "engine/modes/course_holding.h"
#include "engine/package/backup_contents.h"
#include "engine/transfer/activity_remap.h"
#include "engine/transfer/files_aside.h"
#include "platform/disk/disk.h"
#include "support/disk_replay.h"
#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;
using testing_support::DiskReplay;
using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::WriteFile;

struct Rewrite {
  const char* name;
  const char* file;    // inside the folder
  const char* before;  // the teacher's file
  std::function<bool(const std::string& folder)> run;
};

std::vector<Rewrite> Rewrites() {
  return {
      {"backup record", "TOLVARIN.INI", "[Tolvarin]\r\nCreated=2024-05-01 10:00:00\r\nType=UserContent\r\n",
       [](const std::string& folder) {
         tolvarin::BackupContents contents;
         contents.files.push_back({"quests.dbf", 4096, 0xabcd});
         contents.rows["QUESTS"] = 12;
         return tolvarin::WriteBackupContents(folder, contents);
       }},
      {"activity file", "one.lda", "<activity>\r\n<question_id>0020021</question_id>\r\n</activity>",
       [](const std::string& folder) {
         tolvarin::ActivityReplacements replacements;
         replacements.questions["0020021"] = "0020042";
         tolvarin::RemapActivityFiles(folder, replacements);
         return true;
       }},
      // A picture written aside and put in place on its own, as a restore with no
      // table to group it with does.
      {"picture put in place alone", "0020001.gif", "the teacher's picture",
       [](const std::string& folder) {
         const std::string target = folder + "/0020001.gif";
         bool done = tolvarin::WriteAside(target, "the backup's picture") && tolvarin::FilesAside().size() == 1;
         done = done && tolvarin::PutInPlaceAlone(tolvarin::FilesAside().front());
         tolvarin::ForgetFilesAside();
         return done;
       }},
  };
}

TEST(DurableRewrites, APowerCutLeavesTheOldFileOrTheWholeNewOne) {
  for (const Rewrite& rewrite : Rewrites()) {
    SCOPED_TRACE(rewrite.name);
    TempDir dir;
    const std::string folder = (dir.path() / "backup").string();
    const std::string journal = (dir.path() / "journal").string();
    fs::create_directories(folder);
    WriteFile(fs::path(folder) / rewrite.file, rewrite.before);

    DiskReplay replay(folder);
    DiskReplay::Environment(journal, folder);
    disk::journal::Record(journal);
    const bool done = rewrite.run(folder);
    disk::journal::Stop();
    ASSERT_TRUE(done);
    const std::string after = ReadFile(fs::path(folder) / rewrite.file);
    ASSERT_NE(after, rewrite.before);

    replay.Load(journal);
    const std::string cut = (dir.path() / "cut").string();
    for (std::size_t step = 0; step <= replay.Steps(); ++step) {
      replay.PowerCutAt(step, cut);
      const std::string left = ReadFile(fs::path(cut) / rewrite.file);
      EXPECT_TRUE(left == rewrite.before || left == after) << "a cut after step " << step << " leaves: " << left;
      if (step == replay.Steps()) {
        EXPECT_EQ(left, after) << "the finished rewrite is not on the disk";
      }
    }
  }
}

// A new slot keeps the old one's picture of a question the course no longer has: at
// every step of settling the replacement the picture is in one of the two folders.
TEST(DurableRewrites, AFileTheNewSlotKeepsIsNeverLostToAPowerCut) {
  TempDir dir;
  const std::string backup = (dir.path() / "backup").string();
  const std::string journal = (dir.path() / "journal").string();
  const std::string slot = backup + "/1";
  const std::string old = tolvarin::OldFolderBeside(slot);
  fs::create_directories(slot);
  fs::create_directories(old);
  WriteFile(fs::path(slot) / "quests.dbf", "the new slot's table");
  WriteFile(fs::path(old) / "quests.dbf", "the old slot's table");
  WriteFile(fs::path(old) / "0020009.gif", "a picture the course no longer has");

  DiskReplay replay(backup);
  DiskReplay::Environment(journal, backup);
  disk::journal::Record(journal);
  tolvarin::SettleAutoBackupSlots(backup);
  disk::journal::Stop();
  ASSERT_EQ(ReadFile(fs::path(slot) / "0020009.gif"), "a picture the course no longer has");
  ASSERT_FALSE(fs::exists(old));

  replay.Load(journal);
  const fs::path cut = dir.path() / "cut";
  const auto kept = [&](const fs::path& folder) {
    return fs::exists(folder / "0020009.gif") && ReadFile(folder / "0020009.gif") == "a picture the course no longer has";
  };
  for (std::size_t step = 0; step <= replay.Steps(); ++step) {
    replay.PowerCutAt(step, cut.string());
    EXPECT_TRUE(kept(cut / "1") || kept(cut / fs::path(old).filename())) << "a cut after step " << step << " loses it";
  }
  EXPECT_TRUE(kept(cut / "1"));
}

// A recovery that failed puts the course back from the copies it held: at every step
// the course as it was is in the course or in the holding folder, and once it says
// the course is back, that is on the disk, the table the recovery added gone with it.
TEST(DurableRewrites, ACoursePutBackAfterAFailedRecoveryIsOnTheDisk) {
  TempDir dir;
  const std::string root = (dir.path() / "root").string();
  const std::string course = root + "/course";
  const std::string held = root + "/held";
  const std::string journal = (dir.path() / "journal").string();
  fs::create_directories(course);
  WriteFile(course + "/quests.dbf", "the teacher's table");
  WriteFile(course + "/quests.fpt", "the teacher's memos");

  DiskReplay replay(root);
  DiskReplay::Environment(journal, root);
  disk::journal::Record(journal);
  tolvarin::CourseHolding holding(course, held);
  bool back = holding.TakeAside({});
  // The recovery then writes over the table and adds one of its own, and fails.
  back = back && disk::ReplaceWhole(course + "/quests.dbf", "half recovered").ok();
  back = back && disk::ReplaceWhole(course + "/exams.dbf", "the recovery's table").ok();
  back = back && holding.PutBack();
  disk::journal::Stop();
  ASSERT_TRUE(back);

  replay.Load(journal);
  const fs::path cut = dir.path() / "cut";
  const auto asItWas = [](const fs::path& folder, bool only) {
    return fs::exists(folder / "quests.dbf") && ReadFile(folder / "quests.dbf") == "the teacher's table" &&
           fs::exists(folder / "quests.fpt") && ReadFile(folder / "quests.fpt") == "the teacher's memos" &&
           !(only && fs::exists(folder / "exams.dbf"));
  };
  for (std::size_t step = 0; step <= replay.Steps(); ++step) {
    replay.PowerCutAt(step, cut.string());
    EXPECT_TRUE(asItWas(cut / "course", false) || asItWas(cut / "held", false)) << "a cut after step " << step;
  }
  EXPECT_TRUE(asItWas(cut / "course", true)) << "the course put back is not on the disk";
}

}  // namespace
