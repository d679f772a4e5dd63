// The real program, started as the host starts it, on a host folder of its own.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

#include "core/read_only_folder.h"
#include "core/terminate.h"
#include "core/time_stamp.h"
#include "engine/startup.h"
#include "host_run.h"

namespace fs = std::filesystem;
using app_testing::HostRun;
using app_testing::RunResult;

namespace {

// The Begin and End lines must carry a date and time in exactly this layout. regex_match compares
// whole lines, so any prefix, suffix or other time format fails, while the actual time is left
// free.
const std::regex kBeginLine(R"(Begin Log: \d{4}-\d\d-\d\d \d\d:\d\d:\d\d)");
const std::regex kEndLine(R"(End Log: \d{4}-\d\d-\d\d \d\d:\d\d:\d\d)");

// The exact text of the critical box that an empty command line ends with. It is compared for
// equality, so spacing, including the double space after the first sentence, must match character
// for character.
constexpr const char* kMustRunFromHost =
    "The Corvane Backup and Restore System must be run from the Kestal Test Maker.  Please call 1-888-CORVANE for "
    "more information.";

// A box counts as the "not available yet" kind only when it is shown as a System box and its text
// contains that phrase somewhere. The mode table and the no-course test use this to tell unbuilt
// modes from modes that fail for another reason.
bool IsNotAvailableBox(const tolvarin::ShownBox& box) {
  return box.kind == "System" && box.box.text.find("not available yet") != std::string::npos;
}

class StartupProcess : public ::testing::Test {
 protected:
  // Declared before noCourse on purpose: members initialise in declaration order, and noCourse
  // calls host.At, so swapping the two would use host before it is constructed.
  HostRun host;
  // A course that is not there, inside the host's own folder: one at the root would be
  // held through "/", which every other run on the machine holds too.
  const std::string noCourse = host.At("c");
};

// With no arguments the run stops before any setting is recorded. It shows one System box with
// icon 16 and a single OK caption.
TEST_F(StartupProcess, EmptyCommandLineStopsWithTheCriticalBox) {
  const RunResult run = host.Run({});
  EXPECT_EQ(run.status, tolvarin::kTerminateStatus);
  ASSERT_EQ(run.boxes.size(), 1u) << run.stderrText;
  EXPECT_EQ(run.boxes[0].kind, "System");
  EXPECT_EQ(run.boxes[0].box.text, kMustRunFromHost);
  EXPECT_EQ(run.boxes[0].box.icon, 16);
  EXPECT_EQ(run.boxes[0].box.captions, (std::vector<std::string>{"OK"}));
  EXPECT_TRUE(run.settings.empty());
}

// Both "Mode:UserContent" and an empty "Mode:" must behave alike, giving Mode 0 in the log and in
// the settings.
TEST_F(StartupProcess, UserContentRunLogsItsStepsAndTheEndLine) {
  host.HostIni("");
  const std::string course = host.At("db/Corvane/Area/Course");
  fs::create_directories(course);
  fs::create_directories(host.At("Backups"));
  for (const char* mode : {"Mode:UserContent", "Mode:"}) {
    // Runs append to the log, so without this removal the second pass would find the first pass's
    // lines at the front.
    fs::remove(host.At("tolvarin.log"));
    // A restore from a folder that is no backup ends with its message, normally.
    const RunResult run = host.RunHere({mode, "Operation:RESTORE", "BackupPath:Backups", "CoursePath:" + course});
    EXPECT_EQ(run.status, tolvarin::kOperationFailedStatus) << mode;
    const std::vector<std::string> lines = host.LogLines();
    // Eight lines at least: the seven checked by index plus the End line read through back(). With
    // exactly seven lines, back() would be lines[6] and both checks would test the same line.
    ASSERT_GE(lines.size(), 8u) << host.Log();
    EXPECT_TRUE(std::regex_match(lines[0], kBeginLine));
    EXPECT_EQ(lines[1], "Mode = 0");
    EXPECT_EQ(lines[2], "Backuppath = " + host.At("Backups"));
    EXPECT_EQ(lines[3], "CoursePath = " + course);
    EXPECT_EQ(lines[4], "main non");
    EXPECT_EQ(lines[5], "usercon");
    // rfind with start position 0 is a prefix test. It returns 0 only when the line begins with
    // "TOLVARIN ERROR: ".
    EXPECT_EQ(lines[6].rfind("TOLVARIN ERROR: ", 0), 0u) << lines[6];
    EXPECT_TRUE(std::regex_match(lines.back(), kEndLine));
    // The raw log text must contain a CR LF pair, so lines are written with Windows-style ends.
    EXPECT_NE(host.Log().find("\r\n"), std::string::npos);
    ASSERT_EQ(run.boxes.size(), 1u);
    EXPECT_NE(run.boxes[0].box.text.find("is not a Corvane Backup Folder"), std::string::npos);
    EXPECT_EQ(run.settings.at("Mode"), "0");
    // The derived folders are the course path with "/.." appended, not resolved paths. Three steps
    // up from .../db/X/Area/Course is the db folder made above.
    EXPECT_EQ(run.settings.at("AreaFolder"), course + "/..");
    EXPECT_EQ(run.settings.at("BrandFolder"), course + "/../..");
    EXPECT_EQ(run.settings.at("DatabasesRoot"), course + "/../../..");
  }
}

TEST_F(StartupProcess, TheRunLogIsAppendedToNeverTruncated) {
  // A Begin line with an old fixed time is planted first. After one run the log must hold it
  // unchanged plus exactly one new Begin line, which fails if the file is truncated or rewritten.
  host.Put("tolvarin.log", "Begin Log: 2020-01-01 00:00:00\r\n");
  host.HostIni("");
  // FixCourseDat on a missing course logs only its Begin line (see
  // OtherModesLeaveOnlyTheBeginLine), so the expected count is exactly two.
  host.RunHere({"Mode:FixCourseDat", "CoursePath:" + noCourse});
  const std::vector<std::string> lines = host.LogLines();
  ASSERT_EQ(lines.size(), 2u) << host.Log();
  EXPECT_EQ(lines[0], "Begin Log: 2020-01-01 00:00:00");
  EXPECT_TRUE(std::regex_match(lines[1], kBeginLine));
}

// The clock variable is added only before the second run. The first Begin line therefore shows the
// real time and the second the given one, and the inequality on lines[0] shows the variable, not a
// default, set that time.
TEST_F(StartupProcess, ATestStandsInForTheClock) {
  host.HostIni("");
  host.RunHere({"Mode:FixCourseDat", "CoursePath:" + noCourse});
  host.AddEnvironment(std::string(tolvarin::kClockVariable) + "=2031-07-08 09:10:11");
  host.RunHere({"Mode:FixCourseDat", "CoursePath:" + noCourse});
  const std::vector<std::string> lines = host.LogLines();
  ASSERT_EQ(lines.size(), 2u) << host.Log();
  EXPECT_TRUE(std::regex_match(lines[0], kBeginLine));
  EXPECT_NE(lines[0], "Begin Log: 2031-07-08 09:10:11");
  EXPECT_EQ(lines[1], "Begin Log: 2031-07-08 09:10:11");
}

// Each row names a mode word, the Mode and Operation numbers it must map to, and its end status.
// For example, PrecisionBackup and PrecisionRestore share mode 6 and differ only by Operation 1
// and 2.
TEST_F(StartupProcess, EveryModeHasItsNumberAndTheUnbuiltOnesSaySo) {
  struct Row {
    const char* word;
    const char* mode;
    const char* operation;
    int status;
    // The default member initialiser lets rows that show no dialog message list just four fields.
    const char* box = nullptr;  // the start of the one box a run ending with status 1 shows
  } rows[] = {
      {"Mode:DirectCopy", "1", "0", tolvarin::kTerminateStatus},  // the course /c does not exist
      {"Mode:RECOVER", "2", "0", tolvarin::kTerminateStatus},  // no display for its chooser
      {"Mode:InstallStandardTrees", "3", "0", tolvarin::kTerminateStatus},  // no SrcPath
      {"Mode:CreateSupplementalPackage", "4", "0", tolvarin::kTerminateStatus},  // the course /c does not exist
      {"Mode:AppendPackage", "5", "0", 0},
      {"Mode:PrecisionBackup", "6", "1", 1},  // no profile: nothing to do, said in the log
      {"Mode:PrecisionRestore", "6", "2", 1, "The Corvane Backup Restore window needs a display."},
      {"Mode:GradebookUpdate", "7", "0", 1},  // no class tables: refused, said in the log
      {"Mode:RepairCorruptTable", "8", "0", 1, "The Repair Corrupted Data window needs a display."},
      {"Mode:NewUpgrade", "9", "0", 0},
      {"Mode:MakeWiseInstallers", "10", "0", tolvarin::kTerminateStatus},  // no production folders set
      {"Mode:FixCourseDat", "11", "0", 0},
  };
  host.HostIni("");
  // The dialog modes hold the databases root found from the course: deep enough that it
  // stays inside the host's folder, never a folder every other run stands below.
  const std::string deepCourse = host.At("Databases/Corvane/Area/c");
  for (const Row& row : rows) {
    // Every row gets the same arguments, so differences in status and boxes come from the mode
    // word alone.
    RunResult run = host.RunHere({row.word, "CoursePath:" + deepCourse, "IDStart:1", "IDEnd:5"});
    EXPECT_EQ(run.status, row.status) << row.word << run.stderrText;
    // run is not const, so operator[] can be used. A run that recorded no settings then gives an
    // empty string and a failed comparison rather than an exception.
    EXPECT_EQ(run.settings["Mode"], row.mode) << row.word;
    EXPECT_EQ(run.settings["Operation"], row.operation) << row.word;
    if (row.box) {  // a dialog mode without a window session
      ASSERT_EQ(run.boxes.size(), 1u) << row.word;
      // A prefix match: the box text must start with the expected sentence, and whatever follows
      // is left free.
      EXPECT_EQ(run.boxes[0].box.text.rfind(row.box, 0), 0u) << run.boxes[0].box.text;
    } else if (row.status == 0 || row.status == 1) {  // a normal end, or one that says in the log what it skipped
      EXPECT_TRUE(run.boxes.empty()) << row.word;
    } else {
      // Any other status shows exactly one box. That box is of the not-available kind exactly when
      // the row's status equals kNotAvailableStatus, which ties box and status together in both
      // directions.
      ASSERT_EQ(run.boxes.size(), 1u) << row.word;
      EXPECT_EQ(IsNotAvailableBox(run.boxes[0]), row.status == tolvarin::kNotAvailableStatus)
          << row.word << ": " << run.boxes[0].box.text;
    }
  }
}

// A RECOVER run with no display and a FixCourseDat run on a missing course both leave only the
// Begin line, with no mode line and no End line.
TEST_F(StartupProcess, OtherModesLeaveOnlyTheBeginLine) {
  host.HostIni("");
  fs::create_directories(host.At("Backups"));
  for (const char* mode : {"Mode:RECOVER", "Mode:FixCourseDat"}) {
    fs::remove(host.At("tolvarin.log"));
    host.RunHere({mode, "CoursePath:" + noCourse, "BackupPath:" + host.At("Backups")});
    const std::vector<std::string> lines = host.LogLines();
    ASSERT_EQ(lines.size(), 1u) << mode << "\n" << host.Log();
    EXPECT_TRUE(std::regex_match(lines[0], kBeginLine));
  }
}

// Unknown mode words, including the lower-case spelling of a real one, stop through a Facility
// box. They do so after the Begin line is written and before any further line.
TEST_F(StartupProcess, ModeWordsThatNameNoModeStopThroughTheFacility) {
  host.HostIni("");
  for (const char* mode : {"Mode:vistamigrate", "Mode:Backup"}) {
    fs::remove(host.At("tolvarin.log"));
    const RunResult run = host.RunHere({mode});
    EXPECT_EQ(run.status, tolvarin::kTerminateStatus) << mode;
    ASSERT_EQ(run.boxes.size(), 1u) << mode;
    EXPECT_EQ(run.boxes[0].kind, "Facility");
    EXPECT_EQ(run.boxes[0].box.text, "Invalid Mode parameter.");
    EXPECT_EQ(run.boxes[0].box.icon, 16);
    const std::vector<std::string> lines = host.LogLines();
    ASSERT_EQ(lines.size(), 1u);  // begun, never ended
    EXPECT_TRUE(std::regex_match(lines[0], kBeginLine));
  }
}

// Only the exact spelling "VistaMigrate" takes the migration path, which ends before the host ini
// is read. Otherwise Prompt=TRUE would show a prompt, and the scripted "OK" answer would fail it.
// The single box is the migration's own error about the existing target, and no log is created.
TEST_F(StartupProcess, MigrationInItsExactCaseReadsNothingElse) {
  host.HostIni("Prompt=TRUE\r\n");
  fs::create_directories(host.At("target"));
  const RunResult run = host.RunHere({"Mode:VistaMigrate", "ProgramFilesPath:" + host.At("program"),
                                      "TargetPath:" + host.At("target"), "UserContentPath:" + host.At("user")},
                                     {"OK"});  // a prompt, had one been shown, would fail the run on this answer
  EXPECT_EQ(run.status, tolvarin::kTerminateStatus);
  ASSERT_EQ(run.boxes.size(), 1u);  // no prompt: the host settings were never read
  EXPECT_EQ(run.boxes[0].box.text, "Error, the destination path already exists.");
  EXPECT_FALSE(fs::exists(host.At("tolvarin.log")));
}

// The Mode key is given twice and the first value counts: RECOVER maps to 2, whereas DirectCopy
// would give 1.
TEST_F(StartupProcess, FirstOccurrenceOfAKeyWins) {
  host.HostIni("");
  const RunResult run = host.RunHere({"Mode:RECOVER", "Mode:DirectCopy", "CoursePath:" + noCourse});
  EXPECT_EQ(run.settings.at("Mode"), "2");
}

// The prompt rebuilds the command line with AppPath first and quotes a value that contains a
// space. Answering No ends with status 0 before any settings or the log exist.
TEST_F(StartupProcess, PromptShowsTheLineAsReceivedAndNoEndsAtOnce) {
  host.HostIni("Prompt=true\r\n");
  const std::string spaced = host.At("a b/c");  // the host's own, as noCourse
  const RunResult no = host.RunHere({"Mode:RECOVER", "CoursePath:" + spaced}, {"No"});
  EXPECT_EQ(no.status, 0);
  ASSERT_EQ(no.boxes.size(), 1u);
  EXPECT_EQ(no.boxes[0].kind, "System");
  // The quotes wrap only the value after "CoursePath:", not the whole argument.
  EXPECT_EQ(no.boxes[0].box.text, "AppPath:" + host.App() + " Mode:RECOVER CoursePath:\"" + spaced + "\"");
  EXPECT_EQ(no.boxes[0].box.captions, (std::vector<std::string>{"&Yes", "&No"}));
  EXPECT_TRUE(no.settings.empty());
  EXPECT_FALSE(fs::exists(host.At("tolvarin.log")));  // ended before the log was opened

  // Answering Yes lets the run go on: the unquoted path reaches the settings and the log gets its
  // Begin line, then the recovery stops for lack of a display.
  const RunResult yes = host.RunHere({"Mode:RECOVER", "CoursePath:" + spaced}, {"Yes"});
  EXPECT_EQ(yes.status, tolvarin::kTerminateStatus);  // the recovery's chooser needs a display
  EXPECT_EQ(yes.settings.at("CoursePath"), spaced);
  EXPECT_EQ(host.LogLines().size(), 1u);
}

// The ini's SpecialMode sets ImportMode: RemapOffset gives 5, and the all-lower-case value gives
// 2, so that value matches in any case. An Import word on the command line takes precedence, with
// REMAPNOTHING giving 3.
TEST_F(StartupProcess, SpecialModeAppendsAnImportThatTheCommandLineOverrides) {
  host.HostIni("SpecialMode=RemapOffset\r\n");
  EXPECT_EQ(host.RunHere({"Mode:RECOVER", "CoursePath:" + noCourse}).settings.at("ImportMode"), "5");
  EXPECT_EQ(host.RunHere({"Import:REMAPNOTHING", "Mode:RECOVER", "CoursePath:" + noCourse}).settings.at("ImportMode"), "3");
  host.HostIni("SpecialMode=remaptocorvaneids\r\n");
  EXPECT_EQ(host.RunHere({"Mode:RECOVER", "CoursePath:" + noCourse}).settings.at("ImportMode"), "2");
}

// An unknown SpecialMode is only reported, with icon 0. ImportMode stays 1, the same value an
// unknown Import word yields in ImportSchemaAndStandardWords.
TEST_F(StartupProcess, InvalidSpecialModeIsToldAndStartUpGoesOn) {
  host.HostIni("SpecialMode=RemapEverything\r\n");
  const RunResult run = host.RunHere({"Mode:FixCourseDat", "CoursePath:" + noCourse});
  EXPECT_EQ(run.status, 0);
  ASSERT_EQ(run.boxes.size(), 1u);
  EXPECT_EQ(run.boxes[0].kind, "System");
  EXPECT_EQ(run.boxes[0].box.text, "Invalid special mode in Kestal.INI");
  EXPECT_EQ(run.boxes[0].box.icon, 0);
  EXPECT_EQ(run.settings.at("ImportMode"), "1");
}

// Each row adds its words after the two fixed arguments and checks one setting. The key matches in
// any case and surrounding spaces are dropped (" semester " gives 5). An unknown or absent schema
// gives 3, an unknown Import gives 1, and StandardImportMode defaults to 2.
TEST_F(StartupProcess, ImportSchemaAndStandardWords) {
  host.HostIni("");
  struct Row {
    std::vector<std::string> args;
    const char* key;
    const char* value;
  } rows[] = {
      {{"SCHEMA: semester "}, "SchemaVersion", "5"},
      {{"schema:Taxonomy"}, "SchemaVersion", "4"},
      {{"SCHEMA:Other"}, "SchemaVersion", "3"},
      {{}, "SchemaVersion", "3"},
      {{"Import:RemapToRange"}, "ImportMode", "4"},
      {{"Import:RemapByCourse"}, "ImportMode", "6"},
      {{"Import:RemapFromID"}, "ImportMode", "7"},
      {{"Import:Nonsense"}, "ImportMode", "1"},
      {{"StandardImport:RemapAllToUserRange"}, "StandardImportMode", "1"},
      {{}, "StandardImportMode", "2"},
  };
  for (const Row& row : rows) {
    std::vector<std::string> args{"Mode:FixCourseDat", "CoursePath:" + noCourse};
    args.insert(args.end(), row.args.begin(), row.args.end());
    RunResult run = host.RunHere(args);
    // The trace prints "(none)" for rows with no extra words, which are then told apart only by
    // the key they check.
    EXPECT_EQ(run.settings[row.key], row.value) << (row.args.empty() ? "(none)" : row.args[0]);
  }
}

// True and False are accepted in any letter case. Any other word, such as "yes" or "1", ends with
// the terminate status and a Facility box before settings are recorded.
TEST_F(StartupProcess, InteractiveAndCorvaneContentAcceptOnlyTrueOrFalse) {
  host.HostIni("");
  const RunResult falseAnyCase = host.RunHere({"Mode:FixCourseDat", "CoursePath:" + noCourse, "Interactive:False"});
  EXPECT_EQ(falseAnyCase.settings.at("Interactive"), "0");
  const RunResult yes = host.RunHere({"Mode:FixCourseDat", "CoursePath:" + noCourse, "Interactive:True",
                                      "IncludeCorvaneContent:TRUE"});
  EXPECT_EQ(yes.settings.at("Interactive"), "1");
  EXPECT_EQ(yes.settings.at("IncludeCorvaneContent"), "1");

  const RunResult bad = host.RunHere({"Mode:FixCourseDat", "CoursePath:" + noCourse, "Interactive:yes"});
  EXPECT_EQ(bad.status, tolvarin::kTerminateStatus);
  ASSERT_EQ(bad.boxes.size(), 1u);
  EXPECT_EQ(bad.boxes[0].kind, "Facility");
  EXPECT_EQ(bad.boxes[0].box.text, "Invalid Interactive paramter.");
  EXPECT_EQ(bad.boxes[0].box.icon, 16);
  EXPECT_TRUE(bad.settings.empty());

  const RunResult badContent = host.RunHere({"Mode:FixCourseDat", "CoursePath:" + noCourse, "IncludeCorvaneContent:1"});
  EXPECT_EQ(badContent.status, tolvarin::kTerminateStatus);
  ASSERT_EQ(badContent.boxes.size(), 1u);
  EXPECT_EQ(badContent.boxes[0].box.text, "Invalid IncludeCorvaneContent paramter.");
}

// A relative BackupPath is joined to the host folder and created with its parents. An absolute one
// is created exactly where it is given.
TEST_F(StartupProcess, RelativeBackupPathIsMadeUnderAppPathAndAbsoluteOnesAsGiven) {
  host.HostIni("");
  const RunResult relative = host.RunHere({"Mode:FixCourseDat", "CoursePath:" + noCourse, "BackupPath:Backups/Daily"});
  EXPECT_EQ(relative.settings.at("BackupPath"), host.At("Backups/Daily"));
  EXPECT_TRUE(fs::is_directory(host.At("Backups/Daily")));

  const std::string absolute = host.Scratch() + "/elsewhere/bk";
  const RunResult abs = host.RunHere({"Mode:FixCourseDat", "CoursePath:" + noCourse, "BackupPath:" + absolute});
  EXPECT_EQ(abs.settings.at("BackupPath"), absolute);
  EXPECT_TRUE(fs::is_directory(absolute));

  // An existing folder spelt otherwise is used, not made a second time.
  const RunResult again = host.RunHere({"Mode:FixCourseDat", "CoursePath:" + noCourse, "BackupPath:BACKUPS/daily"});
  EXPECT_EQ(again.status, 0);
  EXPECT_EQ(host.Entries(), (std::vector<std::string>{"Backups", "Kestal.INI", "tolvarin.log"}));
}

// A plain file named blocker sits where the path needs a folder, so blocker/bk cannot be made. The
// run stops after the mode line, leaving two log lines and no End line.
TEST_F(StartupProcess, BackupFolderThatCannotBeMadeStopsTheRun) {
  host.HostIni("");
  host.Put("blocker", "a file where a folder should go");
  const RunResult run = host.RunHere({"Mode:UserContent", "CoursePath:" + noCourse, "BackupPath:blocker/bk"});
  EXPECT_EQ(run.status, tolvarin::kTerminateStatus);
  ASSERT_EQ(run.boxes.size(), 1u);
  EXPECT_EQ(run.boxes[0].kind, "System");
  EXPECT_EQ(run.boxes[0].box.text,
            "Unable to create Backup subfolder.  Please call Corvane at 1-888-CORVANE for more information.");
  const std::vector<std::string> lines = host.LogLines();
  ASSERT_EQ(lines.size(), 2u);  // begun, mode, no end line
  EXPECT_EQ(lines[1], "Mode = 0");
}

// The ini is written under an upper-case name with mixed-case keys. It is still read, and no
// second ini file appears beside it.
TEST_F(StartupProcess, HostSettingsAreFoundWhateverTheCaseOfTheFileName) {
  host.HostIni("office=true\r\nDIAGNOSTIC=FALSE\r\n", "KESTAL.ini");
  const RunResult run = host.RunHere({"Mode:FixCourseDat", "CoursePath:" + noCourse});
  EXPECT_EQ(run.settings.at("OfficeMode"), "1");
  EXPECT_EQ(run.settings.at("DiagnosticMode"), "0");
  EXPECT_EQ(host.Entries(), (std::vector<std::string>{"KESTAL.ini", "tolvarin.log"}));  // no second ini
}

// OfficeMode defaults to 0. Office:TRUE sets it, and so does Operation:GBExport in that exact
// case, while GBEXPORT leaves it 0, so the operation match is case-sensitive.
TEST_F(StartupProcess, OfficeModeFromTheCommandLine) {
  host.HostIni("");
  EXPECT_EQ(host.RunHere({"Mode:FixCourseDat", "CoursePath:" + noCourse}).settings.at("OfficeMode"), "0");
  EXPECT_EQ(host.RunHere({"Mode:FixCourseDat", "CoursePath:" + noCourse, "Office:TRUE"}).settings.at("OfficeMode"), "1");
  EXPECT_EQ(host.RunHere({"Mode:FixCourseDat", "CoursePath:" + noCourse, "Operation:GBExport"}).settings.at("OfficeMode"), "1");
  EXPECT_EQ(host.RunHere({"Mode:FixCourseDat", "CoursePath:" + noCourse, "Operation:GBEXPORT"}).settings.at("OfficeMode"), "0");
}

// With Diagnostic on, four milestone boxes appear in this order. Their texts must match exactly,
// including the trailing space in "before mode ".
TEST_F(StartupProcess, DiagnosticModeShowsTheMilestones) {
  host.HostIni("Diagnostic=TRUE\r\n");
  const RunResult run = host.RunHere({"Mode:FixCourseDat", "CoursePath:" + noCourse});
  EXPECT_EQ(run.status, 0);
  std::vector<std::string> texts;
  for (const auto& box : run.boxes) texts.push_back(box.box.text);
  EXPECT_EQ(texts, (std::vector<std::string>{"Before begin log", "after begin log", "before mode ",
                                             "before init code base"}));
  EXPECT_EQ(run.settings.at("DiagnosticMode"), "1");
}

// Both content flags go from 0 to 1 once the two sibling program files exist in the host folder.
// The files are empty, so only their presence counts.
TEST_F(StartupProcess, SiblingProgramsSetTheContentFlags) {
  host.HostIni("");
  RunResult run = host.RunHere({"Mode:FixCourseDat", "CoursePath:" + noCourse});
  EXPECT_EQ(run.settings.at("IncludeTestContent"), "0");
  EXPECT_EQ(run.settings.at("IncludeGradebookContent"), "0");
  host.Put("Kestal.EXE", "");
  host.Put("Ludora.exe", "");
  run = host.RunHere({"Mode:FixCourseDat", "CoursePath:" + noCourse});
  EXPECT_EQ(run.settings.at("IncludeTestContent"), "1");
  EXPECT_EQ(run.settings.at("IncludeGradebookContent"), "1");
}

// These modes run with no CoursePath, and both DatabasesRoot and CoursePath stay empty strings.
// MakeWiseInstallers still ends with the terminate status, though not through the not-available
// box.
TEST_F(StartupProcess, ModesThatNeedNoCourseDoNotResolveOne) {
  host.HostIni("");
  for (const char* mode : {"Mode:AppendPackage", "Mode:NewUpgrade", "Mode:MakeWiseInstallers"}) {
    const RunResult run = host.RunHere({mode});
    if (std::string(mode) != "Mode:MakeWiseInstallers") {
      EXPECT_EQ(run.status, 0) << run.stderrText;
      EXPECT_TRUE(run.boxes.empty());
    } else {  // the installer scripts want their production folders
      EXPECT_EQ(run.status, tolvarin::kTerminateStatus) << mode;
      ASSERT_EQ(run.boxes.size(), 1u) << mode;
      EXPECT_FALSE(IsNotAvailableBox(run.boxes[0])) << mode;
    }
    EXPECT_EQ(run.settings.at("DatabasesRoot"), "") << mode;
    EXPECT_EQ(run.settings.at("CoursePath"), "") << mode;
  }
}

// A non-numeric IDEnd ends the run with the terminate status and a single box with icon 16.
TEST_F(StartupProcess, SupplementalPackageWantsANumberForIDEnd) {
  host.HostIni("");
  const RunResult run = host.RunHere({"Mode:CreateSupplementalPackage", "CoursePath:" + noCourse, "IDStart:1", "IDEnd:ten"});
  EXPECT_EQ(run.status, tolvarin::kTerminateStatus);
  ASSERT_EQ(run.boxes.size(), 1u);
  EXPECT_EQ(run.boxes[0].box.icon, 16);
}

// The binary is copied into a folder of its own, and AppPath must come out as that folder. The
// lower-case ini there (Office=TRUE) must be found, and the log must be written beside the binary.
TEST_F(StartupProcess, AppPathDefaultsToTheProgramsOwnFolder) {
  const std::string folder = host.Scratch() + "/Program";
  fs::create_directories(folder);
  const std::string binary = folder + "/tolvarin";
  fs::copy_file(host.Program(), binary);
  testing_support::WriteFile(folder + "/kestal.ini", "[Tolvarin]\r\nOffice=TRUE\r\n");
  const RunResult run = host.Run({"Mode:FixCourseDat", "CoursePath:" + noCourse}, {}, binary);
  EXPECT_EQ(run.status, 0) << run.stderrText;
  EXPECT_EQ(run.settings.at("AppPath"), folder);
  EXPECT_EQ(run.settings.at("OfficeMode"), "1");
  EXPECT_TRUE(fs::exists(folder + "/tolvarin.log"));
}

// The write probe must not touch a test.dat that already exists. Its content stays, and nothing is
// left in the folder beyond the ini and the log.
TEST_F(StartupProcess, WritableProbeLeavesTheUsersTestFileAlone) {
  host.HostIni("");
  host.Put("test.dat", "not the program's");
  const RunResult run = host.RunHere({"Mode:FixCourseDat", "CoursePath:" + noCourse});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(testing_support::ReadFile(host.At("test.dat")), "not the program's");
  EXPECT_EQ(host.Entries(), (std::vector<std::string>{"Kestal.INI", "test.dat", "tolvarin.log"}));
}

// ReadOnlyFolder locks the host folder for the rest of the test. Where locking cannot work the
// test is skipped rather than failed.
TEST_F(StartupProcess, HostFolderThatCannotBeWrittenAsksWhetherToGoOn) {
  host.HostIni("");
  core_testing::ReadOnlyFolder locked(host.App());
  if (!locked.Works()) GTEST_SKIP() << "cannot make a folder read-only here";
  const RunResult exit = host.RunHere({"Mode:FixCourseDat", "CoursePath:" + noCourse}, {"Exit Program"});
  EXPECT_EQ(exit.status, tolvarin::kTerminateStatus);
  ASSERT_EQ(exit.boxes.size(), 1u);
  EXPECT_EQ(exit.boxes[0].kind, "Facility");
  EXPECT_EQ(exit.boxes[0].box.title, "Corvane");
  // The message must start by quoting the host folder with a trailing slash; text after the full
  // stop is free.
  EXPECT_EQ(exit.boxes[0].box.text.rfind("Error: Unable to create temporary file in \"" + host.App() + "/\".", 0), 0u);
  EXPECT_TRUE(exit.settings.empty());

  // "Continue Anyway" runs the mode through (Mode 11) after the same single box.
  const RunResult goOn = host.RunHere({"Mode:FixCourseDat", "CoursePath:" + noCourse}, {"Continue Anyway"});
  EXPECT_EQ(goOn.status, 0);
  EXPECT_EQ(goOn.boxes.size(), 1u);
  EXPECT_EQ(goOn.settings.at("Mode"), "11");
}

// With no scripted answers the prompt takes its default button, recorded as answer "1". The run
// then goes on to a second box about the missing display.
TEST_F(StartupProcess, AnswersThatRunOutTakeTheDefaultButton) {
  host.HostIni("Prompt=TRUE\r\n");
  const RunResult run = host.RunHere({"Mode:RECOVER", "CoursePath:" + noCourse});
  EXPECT_EQ(run.status, tolvarin::kTerminateStatus);  // Yes is the prompt's default; then no display
  ASSERT_EQ(run.boxes.size(), 2u);
  EXPECT_EQ(run.boxes[0].answer, "1");
}

// In a console run, boxes are printed to stderr instead of being recorded. The prompt's text and
// its default choice "-> &Yes" appear there, and the run ends without waiting for input.
TEST_F(StartupProcess, ConsoleRunPrintsItsBoxesAndNeverWaits) {
  host.HostIni("Prompt=TRUE\r\n");
  const RunResult run = host.RunUnscripted({"Mode:RECOVER", "CoursePath:" + noCourse});
  EXPECT_EQ(run.status, tolvarin::kTerminateStatus);
  EXPECT_TRUE(run.boxes.empty());
  EXPECT_NE(run.stderrText.find("Mode:RECOVER CoursePath:" + noCourse), std::string::npos) << run.stderrText;
  EXPECT_NE(run.stderrText.find("-> &Yes"), std::string::npos) << run.stderrText;
  EXPECT_NE(run.stderrText.find("no display was found"), std::string::npos) << run.stderrText;
}

}  // namespace
