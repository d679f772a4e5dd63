/*
 * Under the by-course import of a restore or migration, finds the destination rows and session
 * results that the package's rows would write over under their new identifiers, and settles them
 * before anything is copied. RowsMet compares each met row field by field through
 * HoldsRowAsCopied, and ResultsMet compares each met result by answer and time. Equal ones are
 * marked as left as they are, and the rest go to SettleRowsMetByCourse. A non-interactive run gets
 * back a refusal text, while an interactive one asks the user: Yes agrees to overwrite every row,
 * and No keeps them and leaves out the package's rows that hang off them. It reads each mapping's
 * IDMap and selection, so it runs once those are filled.
 */
#include "engine/transfer/by_course.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <set>
#include <vector>

#include "core/box_buttons.h"
#include "core/run_log.h"
#include "core/settings.h"
#include "core/strings.h"
#include "core/system_box.h"
#include "data/codebase.h"
#include "data/key_text.h"
#include "engine/transfer/activity_remap.h"
#include "engine/transfer/database_sets.h"
#include "engine/transfer/id_mapping.h"
#include "engine/transfer/row_copy.h"
#include "engine/transfer/table_access.h"
#include "engine/transfer/table_mapping.h"

namespace tolvarin {
namespace {

using transfer::Number;
using transfer::Seek;
using transfer::SeekLive;

constexpr std::size_t kNamed = 3;  // rows a message names

// A destination row (or session result) the package's would write over.
struct Met {
  std::int32_t table = 0;
  // For a session result, this is the destination session question's identifier.
  std::int32_t id = 0;
  std::int32_t student = 0;  // session results: the row is (session question, student)
};

// A zero field, or a field of another table, counts as absent, so references not open on this
// table are skipped.
bool FieldOf(xbase::Field4 field, xbase::Data4 data) { return field != 0 && xbase::f4data(field) == data; }

bool IsNumeric(char type) { return type == 'N' || type == 'F' || type == 'I' || type == 'B'; }

// Whether a destination field holds the text the copy would write into it.
bool Holds(xbase::Field4 field, const std::string& text) {
  const std::string stored = xbase::f4memoStr(field);
  // Numeric fields compare by TextValue of the trimmed texts rather than character by character,
  // so padding or width does not make them differ.
  if (IsNumeric(xbase::f4type(field))) return TextValue(Trim(stored)) == TextValue(Trim(text));
  return Trim(stored) == Trim(text);
}

// A picture identifier of zero or below maps to an empty field.
std::string PictureText(std::int32_t id) { return id > 0 ? FormatID(id) : std::string(); }

}  // namespace

// Compares the destination row at its current position with the source row at its current
// position, as the copy would write it, so both must already sit on the matching rows. Fields the
// copy rewrites are listed with every text they may take, and the rest are compared by position.
bool HoldsRowAsCopied(const TableMapping& m, std::int32_t newID, const ActivityReplacements& activities) {
  const DatabaseSet& src = Src();
  const DatabaseSet& dest = Dest();
  const xbase::Data4 from = m.Src.Data, to = m.Dest.Data;
  std::map<xbase::Field4, std::vector<std::string>> rewritten;
  rewritten[m.Dest.KeyField] = {FormatID(newID)};
  for (const TableReference& r : m.References) {
    if (!FieldOf(r.SrcField, from) || !FieldOf(r.DestField, to)) continue;
    const std::int32_t mapped = LookupReferenceID(r.RefTableNo, Number(r.SrcField));
    // A reference whose target has a new identifier must hold that identifier. One without a new
    // identifier is accepted either empty or holding the source's own text.
    if (mapped > 0)
      rewritten[r.DestField] = {FormatID(mapped)};
    else
      rewritten[r.DestField] = {"", xbase::f4str(r.SrcField)};
  }
  switch (m.TableNo) {
    case kQuestsTable: {
      // Only the answers both tables have are compared, and answer pictures go through the image
      // files' new identifiers.
      const int answers = std::min<int>(src.Quests.AnswerCount, dest.Quests.AnswerCount);
      for (int k = 1; k <= answers; ++k)
        rewritten[dest.Quests.AnswerPctField(k)] = {
            PictureText(LookupNewID(kImageFiles, Number(src.Quests.AnswerPctField(k))))};
      const xbase::Field4 srcSeries = xbase::d4field(from, "sourceID"), destSeries = xbase::d4field(to, "sourceID");
      if (srcSeries != 0 && destSeries != 0) rewritten[destSeries] = {SeriesIDOf(m.Src, srcSeries, -1)};
      break;
    }
    case kDescriptTable:
      rewritten[dest.Descript.Image_id] = {PictureText(LookupNewID(kImageFiles, Number(src.Descript.Image_id)))};
      break;
    case kTemplatesTable:
      // An activity's blob is compared as remapped with the replacements RowsMet built once, and
      // its name is compared as it would arrive.
      rewritten[dest.Templates.Blob] = {RemapActivityText(xbase::f4memoStr(src.Templates.Blob), activities)};
      rewritten[dest.Templates.Name] = {ArrivingActivityName(Trim(xbase::f4str(src.Templates.Name)))};
      break;
    default: break;
  }
  // Fields are paired by position up to the smaller count, and extra fields on either side are not
  // compared.
  const int count = std::min(xbase::d4numFields(from), xbase::d4numFields(to));
  for (int j = 1; j <= count; ++j) {
    const xbase::Field4 target = xbase::d4fieldJ(to, j);
    bool same = true;
    if (const auto found = rewritten.find(target); found != rewritten.end()) {
      same = std::any_of(found->second.begin(), found->second.end(), [&](const std::string& t) { return Holds(target, t); });
    } else {
      const xbase::Field4 source = xbase::d4fieldJ(from, j);
      // With the same type and length, the raw texts must match byte for byte; otherwise Holds
      // decides, trimming and reading numbers by value.
      if (xbase::f4type(source) == xbase::f4type(target) && xbase::f4len(source) == xbase::f4len(target))
        same = xbase::f4memoStr(source) == xbase::f4memoStr(target);
      else
        same = Holds(target, xbase::f4memoStr(source));
    }
    // The first differing field is logged and ends the comparison.
    if (!same) {
      WriteLog(m.TableName + " " + FormatID(newID) + " differs from the package's row in " + Trim(xbase::f4name(target)));
      return false;
    }
  }
  return true;
}

namespace {

// The rows of the tables of the model that meet a destination row: equal ones are left
// as they are, the others returned.
std::vector<Met> RowsMet() {
  std::vector<Met> differing;
  const ActivityReplacements activities = CurrentActivityReplacements();
  for (std::int32_t t = 1; t <= kTableCount; ++t) {
    const TableMapping& m = Mapping(t);
    // A table needs both files open and a destination key tag before any of its rows can be met.
    if (!m.Enabled || m.Src.Data == 0 || m.Dest.Data == 0 || m.Dest.KeyTag == 0) continue;
    for (const std::int32_t old : m.SelectedIDs) {
      const std::int32_t id = old != 0 ? m.IDMap.Get(old) : 0;
      // The source Seek positions the row HoldsRowAsCopied reads, and rows already agreed to
      // overwrite need no second question.
      if (id <= 0 || AgreedToOverwrite(t, id) || !Seek(m.Src.Data, m.Src.KeyTag, FormatID(old))) continue;
      const std::string key = FormatID(id);
      if (!Seek(m.Dest.Data, m.Dest.KeyTag, key)) continue;  // a new row
      // A key that Seek finds but SeekLive does not, such as a deleted destination row, counts as
      // differing. An equal live row is left as it is and not copied.
      if (SeekLive(m.Dest.Data, m.Dest.KeyTag, key) && HoldsRowAsCopied(m, id, activities))
        LeaveAsItIs(t, id, false);
      else
        differing.push_back({t, id});
    }
  }
  return differing;
}

// The session results the copy would write onto results the destination holds.
std::vector<Met> ResultsMet() {
  std::vector<Met> differing;
  const SesResultsRecord& s = Src().SesResults;
  const SesResultsRecord& d = Dest().SesResults;
  // Without both files and the destination's session-question tag there is nothing to compare.
  if (s.Data == 0 || d.Data == 0 || d.SesQues_idTag == 0) return differing;
  const auto& students = Mapping(kStudentsTable).SelectedSet;
  const auto& sesQuests = Mapping(kSesQuestsTable).SelectedSet;
  struct There {
    std::string answer;
    long time = 0;
    bool live = false;
  };
  std::map<std::int32_t, std::map<std::int32_t, There>> held;  // by destination session question, student
  // With no tag selected, the source results are scanned in record order, and deleted ones are
  // skipped.
  xbase::d4tagSelect(s.Data, 0);
  for (int rc = xbase::d4top(s.Data); rc == xbase::kSuccess; rc = xbase::d4skip(s.Data, 1)) {
    if (xbase::d4deleted(s.Data)) continue;
    const std::int32_t student = Number(s.Student_id), sesQues = Number(s.SesQues_id);
    if (!students.count(student) || !sesQuests.count(sesQues)) continue;
    const std::int32_t newStudent = LookupNewID(kStudentsTable, student);
    const std::int32_t newSesQues = LookupNewID(kSesQuestsTable, sesQues);
    if (newStudent < 1 || newSesQues < 1 || AgreedToOverwrite(kSesQuestsTable, newSesQues)) continue;
    // The destination results of each session question are loaded once, on first use, keyed by
    // student.
    auto [entry, first] = held.try_emplace(newSesQues);
    if (first) {
      const std::string key = FormatID(newSesQues);
      if (Seek(d.Data, d.SesQues_idTag, key)) {
        do {
          There& there = entry->second[Number(d.Student_id)];
          // A live result already stored for a student is kept over later rows for that student,
          // while a deleted one is replaced. A continue in this do-while still runs seekNext, so
          // the scan advances.
          if (there.live) continue;
          there = {Trim(xbase::f4str(d.Answer)), xbase::f4long(d.Time), !xbase::d4deleted(d.Data)};
        } while (xbase::d4seekNext(d.Data, key) == xbase::kSuccess);
      }
    }
    const auto found = entry->second.find(newStudent);
    if (found == entry->second.end()) continue;  // a new result
    // A result is equal only when the destination's is live with the same trimmed answer and time;
    // a deleted result with the same answer still differs.
    if (found->second.live && found->second.answer == Trim(xbase::f4str(s.Answer)) &&
        found->second.time == xbase::f4long(s.Time))
      LeaveResultAsItIs(newSesQues, newStudent);
    else
      differing.push_back({kSesResultsTable, newSesQues, newStudent});
  }
  return differing;
}

std::string Named(const Met& met) {
  if (met.table == kSesResultsTable)
    return "SESRESULTS " + FormatID(met.id) + " of student " + FormatID(met.student);
  return Mapping(met.table).TableName + " " + FormatID(met.id);
}

std::string FirstNamed(const std::vector<Met>& rows) {
  std::string list;
  // For example, five rows give "A, B, C, ..." and three give "A, B, C".
  for (std::size_t i = 0; i < rows.size() && i < kNamed; ++i) list += (i == 0 ? "" : ", ") + Named(rows[i]);
  return list + (rows.size() > kNamed ? ", ..." : "");
}

// The teacher keeps their rows: the package's new rows that would hang off one of them
// (an exam's questions, a session's questions, a class's students) stay out as well.
void KeepTheTeachersRows(const std::vector<Met>& rows) {
  for (const Met& met : rows) {
    if (met.table == kSesResultsTable)
      LeaveResultAsItIs(met.id, met.student);
    else
      LeaveAsItIs(met.table, met.id, true);
    WriteLog("Kept the course's " + Named(met) + ": the package's differs");
  }
  const std::pair<std::int32_t, std::int32_t> hanging[] = {
      {kExamQuesTable, kExamsTable}, {kSesQuestsTable, kSessionsTable}, {kStudentsTable, kClassesTable}};
  for (const auto& [child, parent] : hanging) {
    TableMapping& m = Mapping(child);
    if (!m.Enabled || m.Src.Data == 0) continue;
    // The loop walks a copy of the selection, so the list stays fixed while rows are left out.
    for (const std::int32_t old : std::vector<std::int32_t>(m.SelectedIDs)) {
      const std::int32_t id = old != 0 ? m.IDMap.Get(old) : 0;
      if (id <= 0 || LeftAsItIs(child, id) || !Seek(m.Src.Data, m.Src.KeyTag, FormatID(old))) continue;
      for (const TableReference& r : m.References) {
        // A child row is left out at the first reference that names a parent the course keeps.
        if (r.RefTableNo != parent || !FieldOf(r.SrcField, m.Src.Data)) continue;
        const std::int32_t named = Number(r.SrcField);
        if (!KeptAgainstPackage(parent, LookupNewID(parent, named))) continue;
        WriteLog("Left out " + m.TableName + " " + FormatID(old) + ": it belongs to " + Mapping(parent).TableName +
                 " " + FormatID(LookupNewID(parent, named)) + ", which the course keeps");
        LeaveRowOut(m, old);
        break;
      }
    }
  }
}

}  // namespace

// Returns a refusal text only for a non-interactive run that met differing rows. Every other path,
// a Yes or a No included, returns empty.
std::string SettleRowsMetByCourse() {
  const RunSettings& s = Settings();
  if (s.ImportMode != kRemapByCourseImportMode ||
      (s.Operation != kRestoreOperation && s.Operation != kMigrationOperation))
    return "";
  std::vector<Met> differing = RowsMet();
  for (const Met& met : ResultsMet()) differing.push_back(met);
  if (differing.empty()) return "";
  const std::string count = std::to_string(differing.size());
  if (!s.Interactive)
    return "The identifiers this import gives by course are held by " + count + " rows of the course that differ "
           "from the package's (" + FirstNamed(differing) + "), which it would write over.  Nothing was imported.";
  const std::string text =
      "This package file contains " + count + (differing.size() == 1 ? " row" : " rows") +
      " with the same ID numbers as rows in your database that differ from them, changed or deleted there since (" +
      FirstNamed(differing) + "). Would you like to overwrite your rows with the package's?\r\n\r\nNo keeps your "
      "rows as they are, and the package's rows that belong to them are not imported.";
  // No is the default button, so pressing Enter keeps the teacher's rows.
  if (FacilityMessageBox(text, kMbYesNo | kMbQuestion | kMbDefaultButton2, "Overwrite") == kIdYes) {
    // A result is written over with its session question, which then takes the package's results.
    for (const Met& met : differing) {
      // For a result, met.id is the destination session question, so the agreement is recorded
      // under the session-questions table.
      const std::int32_t table = met.table == kSesResultsTable ? kSesQuestsTable : met.table;
      AgreeToOverwrite(Mapping(table), met.id, true);
      WriteOverAfterAll(table, met.id);
    }
    return "";
  }
  KeepTheTeachersRows(differing);
  return "";
}

}  // namespace tolvarin
