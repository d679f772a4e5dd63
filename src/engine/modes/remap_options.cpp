/*
 * Maps the positions of the remap choices to import modes and to the SpecialMode texts of the host
 * INI. It checks the range and exam number boxes, and stores the choice and those numbers in the
 * Tolvarin section of the INI. An option is always an index into kOptions; RemapOptionFor goes the
 * other way, from an import mode to its index. The numbers are read and written as text, trimmed
 * before checking and writing.
 */
#include "engine/modes/remap_options.h"

#include "core/ini_file.h"
#include "core/paths.h"
#include "core/settings.h"
#include "core/strings.h"

namespace tolvarin {
namespace {

// The order of the entries gives the option indexes; "Normal" has no special mode, so choosing it
// writes an empty SpecialMode.
constexpr RemapOption kOptions[kRemapOptions] = {
    {"Remap to Corvane IDs", kRemapToCorvaneImportMode, "RemapToCorvaneIDs"},
    {"Remap to Range", kRemapToRangeImportMode, "RemapToRange"},
    {"Remap with Offset", kRemapOffsetImportMode, "RemapOffset"},
    {"No Remapping", kRemapNothingImportMode, "RemapNothing"},
    {"Normal", kDefaultImportMode, ""},
    {"Course Migration", kRemapByCourseImportMode, "RemapByCourse"},
    {"Start from ID ", kRemapFromIdImportMode, "RemapFromID"},
};

constexpr long kHighestNumber = 9999999;

// The value of a box of digits only, within 1..9999999.
std::optional<long> WholeNumber(const std::string& text) {
  // More than seven characters are rejected before the loop, so the value never exceeds 9999999;
  // leading zeros count toward the seven.
  if (text.empty() || text.size() > 7) return std::nullopt;
  long value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  // All zeros, such as "000", add up to 0 and are rejected.
  if (value < 1 || value > kHighestNumber) return std::nullopt;
  return value;
}

}  // namespace

// option must be from 0 to kRemapOptions - 1.
const RemapOption& RemapOptionAt(int option) { return kOptions[option]; }

int RemapOptionFor(long importMode) {
  // The first entry with that mode wins; -1 when no entry has it.
  for (int i = 0; i < kRemapOptions; ++i)
    if (kOptions[i].importMode == importMode) return i;
  return -1;
}

RemapNumbers ReadRemapNumbers(const std::string& appPath) {
  const std::string ini = JoinPath(appPath, "Kestal.INI");
  RemapNumbers numbers;
  // The values come back as stored, unchecked; RemapNumbersProblem checks them.
  numbers.rangeStart = IniReadString(ini, "Tolvarin", "RangeStart");
  numbers.rangeEnd = IniReadString(ini, "Tolvarin", "RangeEnd");
  numbers.newExamId = IniReadString(ini, "Tolvarin", "NewExamID");
  return numbers;
}

std::optional<std::string> RemapNumbersProblem(int option, const RemapNumbers& numbers) {
  // An option out of range is looked up as mode 0 instead of indexing the table.
  const long mode = option >= 0 && option < kRemapOptions ? kOptions[option].importMode : 0;
  // Remapping to a range and with an offset read both ends; starting from an
  // identifier reads the start.
  const bool needsStart =
      mode == kRemapToRangeImportMode || mode == kRemapOffsetImportMode || mode == kRemapFromIdImportMode;
  const bool needsEnd = mode == kRemapToRangeImportMode || mode == kRemapOffsetImportMode;
  // Each box refers to the numbers' own strings; the boxes are checked in order and the first
  // problem is returned.
  struct Box {
    const char* label;
    const std::string& text;
    bool needed;
  };
  const Box boxes[] = {{"Range Start", numbers.rangeStart, needsStart},
                       {"Range End", numbers.rangeEnd, needsEnd},
                       {"Exam ID", numbers.newExamId, false}};
  for (const Box& box : boxes) {
    const std::string text = Trim(box.text);
    // An empty box passes only when the option does not need it; Exam ID is never needed but must
    // be valid when it is filled in.
    if (text.empty() && !box.needed) continue;
    if (!WholeNumber(text))
      return std::string(box.label) + " must be a whole number from 1 to 9999999" +
             (box.needed ? " for \"" + std::string(kOptions[option].caption) + "\"." : ", or empty.");
  }
  const auto start = WholeNumber(Trim(numbers.rangeStart));
  const auto end = WholeNumber(Trim(numbers.rangeEnd));
  // Compared only when both ends are valid numbers, even for an option that reads neither end: a
  // start of 500 with an end of 100 is refused.
  if (start && end && *start > *end) return std::string("Range Start must not be above Range End.");
  return std::nullopt;
}

bool WriteRemapOptions(const std::string& appPath, int option, const RemapNumbers& numbers) {
  // Sets the section and file that the following IniWriteString calls write to.
  IniSetFile("Tolvarin", JoinPath(appPath, "KESTAL.INI"));
  std::string special;
  if (option >= 0 && option < kRemapOptions) {
    // ImportMode changes only for an option in range; otherwise an empty SpecialMode is written.
    Settings().ImportMode = kOptions[option].importMode;
    special = kOptions[option].specialMode;
  }
  bool written = IniWriteString("SpecialMode", special) != 0;
  // Each write comes before `&& written`, so every key is still written after an earlier failure;
  // the result is true only when all four writes succeed.
  written = IniWriteString("RangeStart", Trim(numbers.rangeStart)) != 0 && written;
  written = IniWriteString("RangeEnd", Trim(numbers.rangeEnd)) != 0 && written;
  written = IniWriteString("NewExamID", Trim(numbers.newExamId)) != 0 && written;
  return written;
}

}  // namespace tolvarin
