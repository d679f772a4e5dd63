/*
 * Checks how start-up turns command-line words into settings: mode words into a mode, operation
 * and handler, operation words, schema and import words, true/false flags, SpecialMode suffixes,
 * BackupPath resolving and the supplemental id range. Each test gives a table of words with their
 * expected results, including words that must be refused.
 */
#include <gtest/gtest.h>

#include <iterator>

#include "core/settings.h"
#include "engine/mode_table.h"
#include "engine/modes/auto_backup.h"
#include "engine/modes/gradebook_update.h"
#include "engine/modes/installer_scripts.h"
#include "engine/modes/mode_dialogs.h"
#include "engine/modes/precision_backup.h"
#include "engine/modes/standards_install.h"
#include "engine/modes/unattended_operation.h"
#include "engine/startup.h"

using namespace tolvarin;

namespace {

// PRECISIONBACKUP and PRECISIONRESTORE share mode 6 and differ only in operation, 1 or 2. The
// empty word chooses user content. Handlers are compared as function pointers. Most are wrapped in
// IgnoringLine, while RunSupplementalPackage and RunNewUpgrade take the line themselves.
TEST(StartupWords, ModeTable) {
  struct Row {
    const char* word;
    long mode;
    int operation;
    ModeHandler handler;
  } rows[] = {  // the values the host and the stored settings know
      {"", 0, 0, IgnoringLine<RunUserContent>},
      {"USERCONTENT", 0, 0, IgnoringLine<RunUserContent>},
      {"DIRECTCOPY", 1, 0, IgnoringLine<DoAutoBackup>},
      {"RECOVER", 2, 0, IgnoringLine<RecoverQuittingOnCancel>},
      {"INSTALLSTANDARDTREES", 3, 0, IgnoringLine<InstallStandardTrees>},
      {"CREATESUPPLEMENTALPACKAGE", 4, 0, RunSupplementalPackage},
      {"APPENDPACKAGE", 5, 0, IgnoringLine<RunAppendPackage>},
      {"PRECISIONBACKUP", 6, 1, IgnoringLine<PrecisionBackup>},
      {"PRECISIONRESTORE", 6, 2, IgnoringLine<PrecisionRestore>},
      {"GRADEBOOKUPDATE", 7, 0, IgnoringLine<GradebookUpdate>},
      {"REPAIRCORRUPTTABLE", 8, 0, IgnoringLine<RepairCorruptTable>},
      {"NEWUPGRADE", 9, 0, RunNewUpgrade},
      {"MAKEWISEINSTALLERS", 10, 0, IgnoringLine<MakeWiseInstallers>},
      {"FIXCOURSEDAT", 11, 0, IgnoringLine<FixCourseDat>},
  };
  // Comparing the size means the table has no entry beyond these rows.
  ASSERT_EQ(ModeTable().size(), std::size(rows));
  for (const Row& row : rows) {
    const ModeEntry* entry = FindMode(row.word);
    ASSERT_NE(entry, nullptr) << row.word;
    EXPECT_EQ(entry->mode, row.mode) << row.word;
    EXPECT_EQ(entry->operation, row.operation) << row.word;
    EXPECT_EQ(entry->handler, row.handler) << row.word;
  }
  // FindMode matches exactly: no case folding and no trimming, as " DIRECTCOPY" shows.
  EXPECT_EQ(FindMode("VISTAMIGRATE"), nullptr);  // the migration is only its exact spelling
  EXPECT_EQ(FindMode("VistaMigrate"), nullptr);  // and start-up runs it before the table
  EXPECT_EQ(FindMode("recover"), nullptr);       // start-up upper-cases first
  EXPECT_EQ(FindMode("BACKUP"), nullptr);
  EXPECT_EQ(FindMode(" DIRECTCOPY"), nullptr);
}

// OperationFromWord ignores case ("restore"). LudoraImport shares operation 2 with RESTORE but
// sets gameImport instead of restore. Longer or partial words such as "BACKUPS" are refused.
TEST(StartupWords, OperationWords) {
  struct Row {
    const char* word;
    int operation;
    bool gameImport;
    bool restore;
  } rows[] = {
      {"BACKUP", 1, false, false},
      {"restore", 2, false, true},
      {"LudoraImport", 2, true, false},
      {"GBEXPORT", 3, false, false},
  };
  for (const Row& row : rows) {
    const auto choice = OperationFromWord(row.word);
    ASSERT_TRUE(choice.has_value()) << row.word;
    EXPECT_EQ(choice->operation, row.operation) << row.word;
    EXPECT_EQ(choice->gameImport, row.gameImport) << row.word;
    EXPECT_EQ(choice->restore, row.restore) << row.word;
  }
  for (const char* other : {"", "DIRECTCOPY", "BACKUPS", "IMPORT"}) EXPECT_FALSE(OperationFromWord(other)) << other;
}

TEST(StartupWords, SchemaImportAndStandards) {
  // Surrounding spaces and letter case are ignored. Any other word, and the empty one, falls back
  // to 3.
  EXPECT_EQ(SchemaFromWord("  semester "), 5);
  EXPECT_EQ(SchemaFromWord("Taxonomy"), 4);
  EXPECT_EQ(SchemaFromWord("VERSIONS"), 3);
  EXPECT_EQ(SchemaFromWord("other"), 3);
  EXPECT_EQ(SchemaFromWord(""), 3);
  const char* imports[] = {"", "RemapToCorvane", "REMAPNOTHING", "remaptorange", "RemapOffset", "RemapByCourse",
                           "RemapFromID"};
  // Each word maps to its index plus one. The empty word therefore gives 1, and RemapToCorvane
  // gives 2.
  for (long i = 0; i < 7; ++i) EXPECT_EQ(ImportModeFromWord(imports[i]), i + 1) << imports[i];
  EXPECT_EQ(ImportModeFromWord("REMAPTOCORVANEIDS"), 1);  // only SpecialMode spells it so
  EXPECT_EQ(StandardImportFromWord("RemapAllToUserRange"), 1);
  EXPECT_EQ(StandardImportFromWord(""), 2);
}

// Only true, false (any case) or the empty word give a value. Anything else gives none, so the
// caller can refuse it.
TEST(StartupWords, FlagsAcceptOnlyTrueFalseOrNothing) {
  EXPECT_EQ(FlagFromWord("TRUE"), true);
  EXPECT_EQ(FlagFromWord("true"), true);
  EXPECT_EQ(FlagFromWord("False"), false);
  EXPECT_EQ(FlagFromWord(""), false);
  EXPECT_FALSE(FlagFromWord("yes").has_value());
  EXPECT_FALSE(FlagFromWord("1").has_value());
}

// The suffix always uses one spelling whatever the input case. RemapToCorvaneIDs becomes
// Import:RemapToCorvane, while RemapToCorvane itself is refused. The empty word gives an empty
// suffix rather than no value.
TEST(StartupWords, SpecialModeSuffixes) {
  EXPECT_EQ(SpecialModeSuffix("RemapToCorvaneIDs"), " Import:RemapToCorvane");
  EXPECT_EQ(SpecialModeSuffix("REMAPTORANGE"), " Import:RemapToRange");
  EXPECT_EQ(SpecialModeSuffix("remapnothing"), " Import:RemapNothing");
  EXPECT_EQ(SpecialModeSuffix("RemapOffset"), " Import:RemapOffset");
  EXPECT_EQ(SpecialModeSuffix("RemapByCourse"), " Import:RemapByCourse");
  EXPECT_EQ(SpecialModeSuffix("RemapFromID"), " Import:RemapFromID");
  EXPECT_EQ(SpecialModeSuffix(""), "");
  EXPECT_FALSE(SpecialModeSuffix("RemapToCorvane").has_value());
}

// A relative value is joined to AppPath with a single '/'. An absolute one is kept, and the empty
// one stays empty.
TEST(StartupWords, BackupPathRelativeValuesGoUnderAppPath) {
  EXPECT_EQ(AbsoluteBackupPath("/host", "Backups"), "/host/Backups");
  EXPECT_EQ(AbsoluteBackupPath("/host/", "a/b"), "/host/a/b");
  EXPECT_EQ(AbsoluteBackupPath("/host", "/srv/backups"), "/srv/backups");
  EXPECT_EQ(AbsoluteBackupPath("/host", ""), "");
}

// Halves round to the even neighbour: 100.5 gives 100, 101.5 gives 102 and 7.5 gives 8. IDEnd must
// be a number, while an unreadable IDStart reads as 0. Both must fit a signed 32-bit value:
// 2147483647 and -2147483648 pass, and 2147483648 fails.
TEST(StartupWords, SupplementalRangeRoundsHalvesToEven) {
  const auto range = ParseSupplementalRange("100.5", "200");
  ASSERT_TRUE(range);
  EXPECT_EQ(range->idStart, 100);
  EXPECT_EQ(range->idEnd, 200);
  EXPECT_EQ(ParseSupplementalRange("101.5", " 7 ")->idStart, 102);
  EXPECT_FALSE(ParseSupplementalRange("1", "abc"));
  EXPECT_FALSE(ParseSupplementalRange("1", ""));
  EXPECT_EQ(ParseSupplementalRange("x", "5")->idStart, 0);  // IDStart is read for its value
  EXPECT_EQ(ParseSupplementalRange("1", "7.5")->idEnd, 8);
  // IDStart is held to the same range as IDEnd.
  const std::string tooLong = "1" + std::string(400, '0');  // beyond every number type
  for (const std::string& huge : {std::string("99999999999"), std::string("-3000000000"), std::string("2147483648"),
                                  tooLong}) {
    EXPECT_FALSE(ParseSupplementalRange(huge, "5")) << huge;
    EXPECT_FALSE(ParseSupplementalRange("1", huge)) << huge;
  }
  EXPECT_EQ(ParseSupplementalRange("2147483647", "5")->idStart, 2147483647);
  EXPECT_EQ(ParseSupplementalRange("-2147483648", "5")->idStart, -2147483648L);
}

}  // namespace
