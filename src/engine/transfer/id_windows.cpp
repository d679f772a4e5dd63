/*
 * Decides, for each table, the window of source identifiers to read and the window of destination
 * identifiers that new ones are drawn from, according to the run's import mode and office mode.
 * SetIdentifierWindows reads the range settings, stops the run when a mode lacks what it needs,
 * then builds per-table lookups over the table's bounds and lets ComputeIdWindow choose the four
 * bounds, which it stores back into the table's mapping.
 */
#include "engine/transfer/id_windows.h"

#include <cctype>
#include <string>

#include "core/box_buttons.h"
#include "core/ini_file.h"
#include "core/paths.h"
#include "core/settings.h"
#include "core/strings.h"
#include "core/system_box.h"
#include "core/terminate.h"
#include "data/id_ranges.h"
#include "engine/transfer/table_mapping.h"

namespace tolvarin {

// Braced windows list SrcFirstID, SrcLastID, FirstNewID, LastNewID, the order SetIdentifierWindows
// passes previous in; cases that assign single fields keep the rest of previous.
IdWindow ComputeIdWindow(std::int32_t t, const RemapSettings& s, const WindowLookups& l, const IdWindow& previous) {
  IdWindow w = previous;
  const long mode = s.ImportMode;
  switch (t) {
    case 1:
    case 2:
      switch (mode) {
        case kRemapToCorvaneImportMode:
          // Source ends at 99999, and new identifiers start at the next free destination
          // identifier in 1..18999 and end at 19999.
          w = {l.firstUsedSource(1, 999999), 99999, l.nextFreeDest(1, 18999), 19999};
          break;
        case kRemapNothingImportMode: w = {l.firstUsedSource(1, 999999), 999999, 1, 999999}; break;
        case kRemapToRangeImportMode: w = {1, 999999, l.nextFreeDest(s.RangeStart, s.RangeEnd), s.RangeEnd}; break;
        case kRemapOffsetImportMode: w = {1, 999999, s.RangeStart, s.RangeEnd}; break;
        // Source spans seven digits; FirstNewID is 9999999 and LastNewID is carried over from
        // previous.
        case kRemapByCourseImportMode: w = {1, 9999999, 9999999, previous.LastNewID}; break;
        case kRemapFromIdImportMode:
          if (t == 1)
            w = {l.firstUsedSource(1, 999999), 999999, s.RangeStart, 999999};
          else
            w = {1, 999999, l.nextFreeDest(s.RangeStart, 999999), 999999};
          break;
        // Default mode: source is capped at 29999 and new identifiers start at the table's next
        // record key.
        default: w = {l.firstUsedSource(1, 999999), 29999, l.newRecordKey(), 999999}; break;
      }
      break;
    case 5:
      if (s.OfficeMode == 1) {
        w.SrcFirstID = l.firstUsedSource(1, 999999);
        w.SrcLastID = 999999;
        // A positive NewExamID pins the exam to that one identifier and takes precedence over
        // every import mode.
        if (s.NewExamID > 0) {
          w.FirstNewID = w.LastNewID = s.NewExamID;
        } else if (mode == kRemapOffsetImportMode) {
          w.FirstNewID = w.LastNewID = s.RangeStart;
        } else if (mode == kRemapNothingImportMode) {
          w.FirstNewID = 1;
          w.LastNewID = 999999;
        } else {
          w.FirstNewID = l.nextFreeDest(1, 19999);
          w.LastNewID = 999999;
        }
      } else {
        // Outside office mode 1, only source identifiers from 1..29999 start the window.
        w = {l.firstUsedSource(1, 29999), 999999, l.newRecordKey(), 999999};
      }
      break;
    case 6:
      if (s.OfficeMode == 1)
        w = {l.firstUsedSource(1, 999999), 999999, l.nextFreeDest(1, 19999), 999999};
      else
        w = {l.firstUsedSource(20000, 29999), 999999, l.newRecordKey(), 999999};
      break;
    case 10: w = {l.firstUsedSource(1, 99999), 99999, l.newRecordKey(), 99999}; break;
    case 7:
    case 8:
    case 9:
    case 11:
    case 13:
      // In offset mode both new bounds equal RangeStart, a single starting identifier rather than
      // a span.
      w.SrcFirstID = l.firstUsedSource(1, 99999);
      w.SrcLastID = 99999;
      if (mode == kRemapOffsetImportMode) {
        w.FirstNewID = w.LastNewID = s.RangeStart;
      } else {
        w.FirstNewID = l.newRecordKey();
        w.LastNewID = 99999;
      }
      break;
    default:  // 3, 4, 12, 14, 15
      // The first used source identifier is searched from 20000 up.
      w.SrcFirstID = l.firstUsedSource(20000, 29999);
      w.SrcLastID = 99999;
      if (mode == kRemapOffsetImportMode) {
        w.FirstNewID = w.LastNewID = s.RangeStart;
      } else {
        w.FirstNewID = l.newRecordKey();
        w.LastNewID = 99999;
      }
      break;
  }
  return w;
}

std::optional<std::int32_t> ReadTolvarinNumber(const char* key) {
  // The current ini file and section are saved and restored afterwards, so whatever the caller had
  // set stays current.
  const IniFileState before = CurrentIniFile();
  const std::string text = IniReadString(JoinPath(Settings().AppPath, "Kestal.INI"), "Tolvarin", key);
  if (before.set) IniSetFile(before.section, before.file);
  return WholeNumberText<std::int32_t>(text);
}

std::optional<RemapSettings> ReadRemapSettings() {
  RemapSettings s;
  s.ImportMode = Settings().ImportMode;
  s.OfficeMode = Settings().OfficeMode;
  // For example RangeStart 500 with RangeEnd 400 in REMAPTORANGE fails the end check and yields no
  // settings; REMAPFROMID needs only a start of at least 1.
  const bool needsStart = s.ImportMode == kRemapToRangeImportMode || s.ImportMode == kRemapOffsetImportMode ||
                          s.ImportMode == kRemapFromIdImportMode;
  const bool needsEnd = s.ImportMode == kRemapToRangeImportMode || s.ImportMode == kRemapOffsetImportMode;
  const auto start = ReadTolvarinNumber("RangeStart");
  const auto end = ReadTolvarinNumber("RangeEnd");
  const auto exam = ReadTolvarinNumber("NewExamID");
  s.RangeStart = start.value_or(0);
  s.RangeEnd = end.value_or(0);
  // A missing or non-positive NewExamID becomes 0, which ComputeIdWindow treats as none.
  s.NewExamID = exam && *exam > 0 ? *exam : 0;
  if (needsStart && (!start || *start < 1)) return std::nullopt;
  if (needsEnd && (!end || *end < s.RangeStart)) return std::nullopt;
  return s;
}

void SetIdentifierWindows() {
  const auto settings = ReadRemapSettings();
  if (!settings) {
    MsgBox(kMissingRangeText, kMbCritical);
    Terminate();
  }
  for (std::int32_t t = 1; t <= kTableCount; ++t) {
    TableMapping& m = Mapping(t);
    WindowLookups lookups;
    lookups.firstUsedSource = [t](std::int32_t a, std::int32_t b) { return GetTableIDBound(t, true, true, a, b); };
    lookups.nextFreeDest = [t](std::int32_t a, std::int32_t b) { return GetTableIDBound(t, false, false, a, b); };
    // With no destination data or key tag the window starts at the first identifier of the table's
    // configured range; otherwise an empty key means every identifier is taken.
    lookups.newRecordKey = [&m]() {
      if (m.Dest.Data == 0 || m.Dest.KeyTag == 0) return GetIdRange(m.TableName).First;
      const std::string key = GetNewRecordKey(m.Dest);
      if (key.empty()) {
        // Every identifier of the table's window is taken: no row may reuse one.
        MsgBox("The table " + m.TableName + " has no free identifier left for new records.", kMbCritical);
        Terminate();
      }
      return WholeValueOrZero<std::int32_t>(key);
    };
    // The mapping's current bounds go in as previous, so fields a case leaves untouched keep their
    // values.
    const IdWindow w = ComputeIdWindow(t, *settings, lookups, {m.SrcFirstID, m.SrcLastID, m.FirstNewID, m.LastNewID});
    m.SrcFirstID = w.SrcFirstID;
    m.SrcLastID = w.SrcLastID;
    m.FirstNewID = w.FirstNewID;
    m.LastNewID = w.LastNewID;
  }
}

}  // namespace tolvarin
