// The remap-options dialog's rules: the numbers it accepts and the keys it writes.
#include "engine/modes/remap_options.h"

#include <gtest/gtest.h>

#include "core/ini_file.h"
#include "core/settings.h"
#include "support/test_support.h"

using testing_support::ReadFile;
using testing_support::WriteFile;

namespace {

// Option i stands for import mode modes[i] (option 0 is mode 2, option 1 mode 4), RemapOptionFor
// maps back, and a mode outside the list, such as 0, gives -1; the loop reads modes, so
// kRemapOptions may not exceed its seven entries.
TEST(RemapOptions, OptionsFollowTheImportModes) {
  const long modes[] = {2, 4, 5, 3, 1, 6, 7};
  for (int i = 0; i < tolvarin::kRemapOptions; ++i) {
    EXPECT_EQ(tolvarin::RemapOptionAt(i).importMode, modes[i]);
    EXPECT_EQ(tolvarin::RemapOptionFor(modes[i]), i);
  }
  EXPECT_EQ(tolvarin::RemapOptionFor(0), -1);
}

// Each case holds an option, its range start, range end and new exam id, and whether they pass:
// options 1 and 2 need both ends, and option 2 refuses a start above the end; option 6 needs only
// the start, and options 4, 0 and -1 need nothing.
TEST(RemapOptions, NumbersAreWholeFrom1To9999999AndTheRangeInOrder) {
  struct Case {
    int option;
    tolvarin::RemapNumbers numbers;
    bool accepted;
  };
  const Case cases[] = {
      {1, {"20000", "29999", ""}, true},         // to a range
      {1, {"1", "9999999", "9999999"}, true},
      {1, {"", "29999", ""}, false},              // the range needs its start
      {1, {"20000", "", ""}, false},              // and its end
      {2, {"100", "100", ""}, true},              // with an offset: start may equal end
      {2, {"300", "200", ""}, false},             // start above end
      {6, {"5000", "", ""}, true},                // from an identifier: the start only
      {6, {"", "", ""}, false},
      {4, {"", "", ""}, true},                    // normal: nothing needed
      {0, {"", "", ""}, true},
      {-1, {"", "", ""}, true},                   // none chosen
      {4, {"abc", "", ""}, false},                // anything given is checked
      {4, {"", "", "0"}, false},
      {4, {"", "", "10000000"}, false},
      {4, {"", "", "-5"}, false},
      {4, {"", "", "12.5"}, false},
      {4, {"", "", " 42 "}, true},                // blanks around a number are not part of it
      {3, {"9", "x", "7"}, false},
  };
  // Any value given, needed or not, must be a whole number from 1 to 9999999 once surrounding
  // blanks are dropped, so "0", "-5", "12.5" and "10000000" fail while " 42 " passes.
  for (const Case& c : cases) {
    const auto problem = tolvarin::RemapNumbersProblem(c.option, c.numbers);
    EXPECT_EQ(!problem.has_value(), c.accepted)
        << c.option << " [" << c.numbers.rangeStart << "][" << c.numbers.rangeEnd << "][" << c.numbers.newExamId
        << "] " << problem.value_or("");
  }
  // The refusal text names the field, the bounds and the option's label; for the exam id it adds
  // "or empty".
  EXPECT_EQ(tolvarin::RemapNumbersProblem(1, {"", "29999", ""}).value_or(""),
            "Range Start must be a whole number from 1 to 9999999 for \"Remap to Range\".");
  EXPECT_EQ(tolvarin::RemapNumbersProblem(4, {"", "", "x"}).value_or(""),
            "Exam ID must be a whole number from 1 to 9999999, or empty.");
}

// Settings are global and are saved here and restored at the end; the file also holds an unrelated
// key and section, which must survive the writes.
TEST(RemapOptions, WritesTheFourKeysAndSetsTheImportMode) {
  testing_support::TempDir dir;
  const tolvarin::RunSettings saved = tolvarin::Settings();
  const std::string ini = dir.str() + "/Kestal.INI";
  WriteFile(ini, "[Tolvarin]\r\nOffice=TRUE\r\nSpecialMode=RemapNothing\r\n[Edition]\r\nVersion=5\r\n");
  tolvarin::Settings().AppPath = dir.str();
  tolvarin::Settings().ImportMode = tolvarin::kRemapNothingImportMode;
  // Option 1 writes "RemapToRange" and both range ends, stores the exam id without its blanks, and
  // sets the import mode to 4.
  ASSERT_TRUE(tolvarin::WriteRemapOptions(dir.str(), 1, {"20000", "29999", " 7 "}));
  EXPECT_EQ(tolvarin::Settings().ImportMode, 4);
  auto read = [&](const char* key) { return tolvarin::IniReadString(ini, "Tolvarin", key); };
  EXPECT_EQ(read("SpecialMode"), "RemapToRange");
  EXPECT_EQ(read("RangeStart"), "20000");
  EXPECT_EQ(read("RangeEnd"), "29999");
  EXPECT_EQ(read("NewExamID"), "7");
  EXPECT_EQ(read("Office"), "TRUE");
  EXPECT_EQ(tolvarin::IniReadString(ini, "Edition", "Version"), "5");
  const auto numbers = tolvarin::ReadRemapNumbers(dir.str());
  EXPECT_EQ(numbers.rangeStart, "20000");

  // Option 4 (Normal) empties SpecialMode and the range keys and sets import mode 1; no option
  // chosen gives the same mode.
  ASSERT_TRUE(tolvarin::WriteRemapOptions(dir.str(), 4, {"", "", ""}));  // Normal
  EXPECT_EQ(tolvarin::Settings().ImportMode, 1);
  EXPECT_EQ(read("SpecialMode"), "");
  EXPECT_EQ(read("RangeStart"), "");
  ASSERT_TRUE(tolvarin::WriteRemapOptions(dir.str(), -1, {"", "", ""}));  // none chosen
  EXPECT_EQ(tolvarin::Settings().ImportMode, 1);
  tolvarin::Settings() = saved;
}

}  // namespace
