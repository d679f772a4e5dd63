/*
 * Tests the unattended start-up path. Without a BackupPath the run ends the process with the
 * terminate status and the critical message. An operation number RunOperation does not handle
 * returns 0, writes an empty log or none, and shows no box. Settings() and Paths() are
 * process-wide, so the fixture points AppPath at a temporary folder and clears what the tests
 * change.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "core/console_presenter.h"
#include "core/run_log.h"
#include "core/scripted_presenter.h"
#include "core/settings.h"
#include "core/terminate.h"
#include "core/command_line.h"
#include "engine/modes/unattended_operation.h"
#include "engine/startup.h"
#include "support/test_support.h"

using namespace tolvarin;

namespace {

class RunOperationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Settings().AppPath = dir_.str();
    Settings().Mode = kUserContentMode;
    Paths().BackupPath.clear();
  }
  // Resets the shared values the tests set, so later tests start from defaults.
  void TearDown() override {
    EndLog(false);
    Settings().AppPath.clear();
    Settings().Operation = 0;
    Paths().BackupPath.clear();
  }
  testing_support::TempDir dir_;
};

// The unattended run checks BackupPath before it prepares anything for the operation.
TEST_F(RunOperationTest, WithoutABackupPathTheRunEndsWithTheCriticalBox) {
  // EXPECT_EXIT runs the block in a child process, so the presenter and command line set there
  // never reach other tests. The message is matched on the child's standard error.
  EXPECT_EXIT(
      {
        SetPresenter(std::make_unique<ConsolePresenter>());
        SetCommandLine("Operation:BACKUP");
        Paths().CoursePath = dir_.str();
        RunUnattendedOperation();
      },
      ::testing::ExitedWithCode(kTerminateStatus), "No BackupPath specified to Corvane Backup and Restore System");
}

TEST_F(RunOperationTest, AnyOtherOperationDoesNothing) {
  auto scripted = std::make_unique<ScriptedPresenter>();
  ScriptedPresenter* shown = scripted.get();
  // SetPresenter hands back the presenter it replaced; it is put back at the end.
  auto previous = SetPresenter(std::move(scripted));
  Paths().BackupPath = dir_.str();
  BeginLog(false);
  Settings().Operation = 9;
  EXPECT_EQ(RunOperation(), 0);
  EndLog(false);
  const auto log = dir_.path() / "tolvarin.log";
  // A log that was never created counts the same as an empty one.
  EXPECT_EQ(std::filesystem::exists(log) ? testing_support::ReadFile(log) : "", "");
  EXPECT_TRUE(shown->Shown().empty());
  SetPresenter(std::move(previous));
}

}  // namespace
