/*
 * Sorts the rows of the tables that passes 0 and 3 split among course folders, and records what
 * stayed where so that later tables and the completeness check can follow it. RemoveForeignRows
 * deletes from a target's copy every row of a split table that does not belong to that target's
 * course. It adds each kept row's key to the shared KeptKeys set of its source and table, and for
 * a parent table it adds the kept identifier and its target to KeptRows. Child tables read that
 * list through ReadFieldMapped, so classes and sessions must be handled before students, sesquests
 * and sesresults. AllRowsKept later checks every live source row against the set, and
 * TargetHoldsItsRows records the same lists for a target that an earlier stopped run already
 * filled, matching its rows by their content.
 */
#include "construction/foreign_rows.h"

#include <set>
#include <vector>

#include "construction/attribute_rows.h"

#include "construction/blank_tables.h"
#include "construction/construction_run.h"
#include "construction/install_set.h"
#include "construction/schema.h"
#include "construction/table_swap.h"
#include "core/files.h"
#include "core/paths.h"
#include "core/strings.h"
#include "data/codebase.h"
#include "data/open_table.h"
#include "data/record_ops.h"

namespace tolvarin {
namespace {

// A table without the field yields an empty text rather than a failure.
std::string FieldText(xbase::Data4 table, const std::string& field) {
  const xbase::Field4 handle = xbase::d4field(table, field);
  return handle == 0 ? "" : Trim(f4str(handle));
}

// For example, folder "X/" and table "Classes" give the normal form of "X/" followed by
// "|classes", so differently cased table names share one set.
std::string KeptKeysName(const std::string& source, const std::string& name) {
  return NormalizePath(source) + "|" + ToLower(name);
}

// Linear search; a source and table not seen before get an empty set appended, so callers always
// have a set to read or fill.
std::set<std::string>& KeptKeysOf(const std::string& source, const std::string& name) {
  auto& all = Construction().KeptKeys;
  const std::string key = KeptKeysName(source, name);
  for (auto& [which, keys] : all) {
    if (which == key) return keys;
  }
  all.emplace_back(key, std::set<std::string>{});
  return all.back().second;
}

// The course a classes or sessions row belongs to; old numbers go through the
// edition's slot table in pass 0.
int RowCourse(xbase::Data4 table, int pass) {
  const xbase::Field4 field = xbase::d4field(table, "course");
  // -1 never equals the course that RowBelongsTo accepts, because it requires a target course of 0
  // or more.
  if (field == 0) return -1;
  // A value that does not fit in an int reads as course 0.
  const int course = Narrowed<int>(xbase::f4long(field)).value_or(0);
  // In pass 0 an old course number goes through GetCourseSlot, so course 2 reads slot entry 3 and
  // course 3 reads slot entry 2. Other passes already store slots.
  return pass == 0 ? GetCourseSlot(course) : course;
}

void CopyImages(const std::string& source, const std::string& target) {
  for (const char* pattern : kImagePatterns) {
    CopyFilesByPattern(JoinPath(FindPath(source), pattern), FindPath(target), true, false);
  }
}

// Whether a row of a split table belongs in the target: classes and sessions by
// their course, the others by the course their parent row was kept in.
bool RowBelongsTo(xbase::Data4 table, const std::string& lower, int pass, const std::string& target,
                  int targetCourse) {
  // A target folder without a course identifier (-1) keeps no classes or sessions rows.
  if (lower == "classes" || lower == "sessions") return targetCourse >= 0 && RowCourse(table, pass) == targetCourse;
  // A child row goes where KeptRows says its parent row was kept, so the parent table must already
  // have been split into this target.
  if (lower == "students") return SamePath(ReadFieldMapped(table, "class_id"), target);
  if (lower == "sesquests") return SamePath(ReadFieldMapped(table, "session_id"), target);
  // The only split table left is sesresults, which follows its sesquests parent.
  return SamePath(ReadFieldMapped(table, "sesques_id"), target);
}

// Notes a kept row of a split table: its key for the completeness check, and for
// a parent table the folder its children follow it to.
void RecordKeptRow(xbase::Data4 table, const TableDef& def, const std::string& lower, std::set<std::string>& kept,
                   const std::string& target) {
  // The key text given by GetTagValue is what AllRowsKept looks for later.
  kept.insert(GetTagValue(def, table, ""));
  // Only parent tables record a folder for their children; sesresults has no children and records
  // nothing here.
  if (lower == "classes") ReadFieldToList(table, "class_id", target);
  if (lower == "sessions") ReadFieldToList(table, "session_id", target);
  if (lower == "sesquests") ReadFieldToList(table, "sesques_id", target);
}

// A row's texts over the given fields; user identifiers are left out, since they
// may be remapped on the way.
std::string ComparedText(xbase::Data4 table, const std::vector<std::string>& fields) {
  std::string text;
  for (const std::string& name : fields) {
    const xbase::Field4 field = xbase::d4field(table, name);
    // Memo fields are read through f4memoStr, and other fields as their trimmed text.
    text += Trim(xbase::f4type(field) == 'M' ? f4memoStr(field) : f4str(field));
    // The separator keeps field boundaries, so the fields "ab","c" and "a","bc" give different
    // texts.
    text += '\x1f';
  }
  return text;
}

}  // namespace

bool SplitsRowsByCourse(const std::string& name, int pass) {
  // Only the old-database pass and the areas pass split rows; every other pass keeps whole tables.
  if (pass != 0 && pass != 3) return false;
  const std::string lower = ToLower(name);
  return lower == "classes" || lower == "students" || lower == "sessions" || lower == "sesquests" ||
         lower == "sesresults";
}

bool AllRowsKept(const std::string& source, const std::string& name, int pass) {
  // A table that is not split, or that is missing in the source, counts as fully placed. A source
  // table that will not open counts as not placed.
  if (!SplitsRowsByCourse(name, pass)) return true;
  const std::string path = TableFilePath(source, name, ".dbf");
  if (!FileExists(path)) return true;
  xbase::Data4 table = OpenForUpgrade(path);
  if (table == 0) return false;
  const TableDef def = GetTableDef(name);
  const std::set<std::string>& kept = KeptKeysOf(source, name);
  bool all = true;
  xbase::d4tagSelect(table, 0);
  // The loop stops at the first live row whose key no target kept. Deleted rows are ignored.
  for (int rc = xbase::d4top(table); rc == xbase::kSuccess && all; rc = xbase::d4skip(table, 1)) {
    if (xbase::d4deleted(table)) continue;
    all = kept.count(GetTagValue(def, table, "")) > 0;
  }
  CloseTable(table);
  return all;
}

void ReadFieldToList(xbase::Data4 table, const std::string& fieldName, const std::string& targetFolder) {
  // The field name is stored in lower case, so LookupListValue matches it whatever case the caller
  // uses.
  Construction().KeptRows.push_back({ToLower(fieldName), FieldText(table, fieldName), targetFolder});
}

std::string LookupListValue(const std::string& fieldName, const std::string& value) {
  const std::string field = ToLower(fieldName);
  std::string folder;
  // Every entry is scanned and the last match wins, so a value recorded for several targets
  // resolves to the one recorded latest. The result is "" when there is none.
  for (const KeptRow& row : Construction().KeptRows) {
    if (row.FieldName == field && row.Value == value) folder = row.TargetFolder;
  }
  return folder;
}

std::string ReadFieldMapped(xbase::Data4 table, const std::string& fieldName) {
  return LookupListValue(fieldName, FieldText(table, fieldName));
}

void CopyAttributeRows(const AttributeValuesRecord& source, const AttributeValuesRecord& target,
                       const std::string& tableName, const std::string& identifier) {
  // Nothing is copied when either table or the source's row tag is missing.
  if (source.Data == 0 || target.Data == 0 || source.RowTag == 0) return;
  // Table name padded to 20 characters, then identifier padded to 40. For example, "students" and
  // "17" give a 60-character text, and CopyMatchingRows copies the source rows whose tag key
  // equals it.
  const std::string key = PadRight(tableName, 20) + PadRight(identifier, 40);
  CopyMatchingRows(RowSource{source.Data, source.RowTag}, RowDestination{target.Data, 0}, key, "");
}

bool RemoveForeignRows(const std::string& source, const std::string& target, const std::string& name, int pass,
                       int, const std::string& fileName) {
  // fileName lets RebuildTable work on its staged copy (the name plus kNewSuffix), while schema
  // lookups still use the table's name.
  const std::string file = fileName.empty() ? name : fileName;
  const std::string path = TableFilePath(target, file, ".dbf");
  xbase::Data4 table = OpenForUpgrade(path);
  if (table == 0) return false;
  bool written = true;

  const std::string lower = ToLower(name);
  const bool split = SplitsRowsByCourse(name, pass);
  const TableDef def = GetTableDef(name);
  // GetCourseID reads the slot from an old seven-digit folder name, or else from the folder's
  // course.ini.
  const int targetCourse = GetCourseID(target);
  std::set<std::string>& kept = KeptKeysOf(source, name);
  ConstructionState& state = Construction();

  xbase::d4tagSelect(table, 0);
  for (int rc = xbase::d4top(table); rc == xbase::kSuccess; rc = xbase::d4skip(table, 1)) {
    if (xbase::d4deleted(table)) continue;
    if (split) {
      if (!RowBelongsTo(table, lower, pass, target, targetCourse)) {
        // A failed delete makes the result false, but the loop goes on so that every other row is
        // still sorted.
        Engine().LastEngineCode = xbase::d4delete(table);
        written = written && Engine().LastEngineCode == xbase::kSuccess;
        // The shared counter tells the step after the loop whether a pack is needed.
        ++state.DeletedRows;
        continue;
      }
      RecordKeptRow(table, def, lower, kept, target);
    } else if (lower == "users" && (pass == 0 || pass == 3)) {
      const std::int32_t number = pass == 0 ? Edition().Group : GetAreaID(source);
      // Users get a permission for the edition group in pass 0 and for the source's area in pass
      // 3. The call comes before "&& written" so that it still runs after an earlier failure.
      written = AddUserPermission(table, target, FieldText(table, "user_id"), number) && written;
    }
  }
  // Images travel with the questions; the source keeps its copies until the
  // question table has reached every target.
  if (lower == "quests") CopyImages(source, target);
  // The pack runs only when rows were deleted. The counter is reset because it is shared state
  // that the next table reads.
  if (state.DeletedRows > 0) {
    Engine().LastEngineCode = xbase::d4pack(table);
    written = written && Engine().LastEngineCode == xbase::kSuccess;
    state.DeletedRows = 0;
  }
  CloseTable(table);
  // The attribute rows of the old rows that stayed come along (whatever is refused
  // keeps the old folder: see TablesWithUnplacedAttributeRows).
  const std::set<long> staying = RowIdentifiers(target, file, name);
  // Owners are identifiers present both in the source and in the target after the deletions, so
  // attribute rows follow only the rows that stayed.
  std::set<long> owners;
  // The source is read under its table name and the target under the staged file name.
  for (const long id : RowIdentifiers(source, name, name)) {
    if (staying.count(id)) owners.insert(id);
  }
  CarryAttributeRows(source, target, name, owners);
  return written;
}

// Reports whether the target already holds, row for row, every live old row that belongs in it.
// Only then does it record the kept keys and parent folders, and carry the attribute rows, exactly
// as RemoveForeignRows would have.
bool TargetHoldsItsRows(xbase::Data4 oldTable, const std::string& source, const std::string& target,
                        const std::string& name, int pass) {
  const std::string path = TableFilePath(target, name, ".dbf");
  xbase::Data4 table = OpenForUpgrade(path);
  if (table == 0) return false;
  std::vector<std::string> fields;
  for (int j = 1; j <= xbase::d4numFields(oldTable); ++j) {
    const std::string field = ToLower(Trim(f4name(xbase::d4fieldJ(oldTable, j))));
    // Only fields both tables have are compared, and user_id is left out because it may have been
    // remapped on the way.
    if (field != "user_id" && xbase::d4field(table, field) != 0) fields.push_back(field);
  }
  // It is a multiset so that duplicates must be matched one for one: two identical old rows need
  // two identical held rows.
  std::multiset<std::string> held;
  xbase::d4tagSelect(table, 0);
  for (int rc = xbase::d4top(table); rc == xbase::kSuccess; rc = xbase::d4skip(table, 1)) {
    if (!xbase::d4deleted(table)) held.insert(ComparedText(table, fields));
  }

  const std::string lower = ToLower(name);
  const bool split = SplitsRowsByCourse(name, pass);
  const TableDef def = GetTableDef(name);
  const int targetCourse = GetCourseID(target);
  std::vector<long> belonging;
  bool all = true;
  xbase::d4tagSelect(oldTable, 0);
  for (int rc = xbase::d4top(oldTable); rc == xbase::kSuccess && all; rc = xbase::d4skip(oldTable, 1)) {
    if (xbase::d4deleted(oldTable)) continue;
    // Rows of a split table that belong to another course are not expected here.
    if (split && !RowBelongsTo(oldTable, lower, pass, target, targetCourse)) continue;
    const auto found = held.find(ComparedText(oldTable, fields));
    if (found == held.end()) {
      all = false;
    } else {
      // Each held row can stand for only one old row.
      held.erase(found);
      belonging.push_back(xbase::d4recNo(oldTable));
    }
  }
  CloseTable(table);
  // When any row is missing nothing is recorded, so the shared lists grow only for a target that
  // holds all its rows.
  if (!all) return false;
  std::set<std::string>& kept = KeptKeysOf(source, name);
  std::set<long> owners;
  const xbase::Field4 idField = def.KeyField.empty() ? 0 : xbase::d4field(oldTable, def.KeyField);
  for (const long record : belonging) {
    // Revisits each matched record, because the key and parent fields are read from the current
    // record.
    xbase::d4go(oldTable, record);
    if (split) RecordKeptRow(oldTable, def, lower, kept, target);
    // A key that is not a whole number becomes owner 0.
    if (idField != 0) owners.insert(WholeValueOrZero<long>(Trim(f4str(idField))));
  }
  CarryAttributeRows(source, target, name, owners);
  return true;
}

}  // namespace tolvarin
