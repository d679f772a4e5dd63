/*
 * Reads a package's and a course's tables and picture files, and after an import checks that the
 * course's kept rows survived and that every other row copies a package row faithfully.
 * ReadImportSides must run before the import; KeptRowsChanged and ImportedRowsMisled reread the
 * destination themselves. Tables() drives both checks with each table's key, reference fields and
 * picture fields. Content strips the fields an import may renumber, so a copied row can be matched
 * to its package row.
 */
#include "import_check.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <set>
#include <stdexcept>
#include <tuple>

#include "data/key_text.h"
#include "engine/transfer/table_mapping.h"
#include "support/test_support.h"

namespace transfer_test {

namespace fs = std::filesystem;
using namespace tolvarin;

namespace {

// Tables with no layout: KeptRowsChanged compares their rows whole, and ImportedRowsMisled does
// not look at them.
const char* const kHangingTables[] = {"sesresults", "stanques", "standard", "charattributes", "enumattributes",
                                      "memoattributes"};

// An activity's text without its question entries and with its node elements empty:
// what an import must leave as the package wrote it.
std::string ActivityFrame(std::string xml) {
  // Drops each question entry with its closing tag; an unclosed entry ends the loop and stays in
  // the text.
  for (std::size_t at; (at = xml.find("<question>")) != std::string::npos;) {
    const std::size_t end = xml.find("</question>", at);
    if (end == std::string::npos) break;
    xml.erase(at, end + std::string("</question>").size() - at);
  }
  std::string frame;
  std::size_t pos = 0;
  // Copies up to and including each opening node tag and resumes at its closing tag, so
  // "<a><node_id>42</node_id></a>" becomes "<a><node_id></node_id></a>".
  for (std::size_t at; (at = xml.find("<node_id>", pos)) != std::string::npos;) {
    const std::size_t end = xml.find("</node_id>", at);
    if (end == std::string::npos) break;
    frame.append(xml, pos, at + std::string("<node_id>").size() - pos);
    pos = end;
  }
  return frame + xml.substr(pos);
}

std::string Describe(const TableLayout& t, const Row& r) { return std::string(t.table) + " " + r.at(t.key); }

// Rows by their key.
using Keyed = std::map<std::int32_t, Row>;
// A later row with the same key replaces the earlier one, so doubled keys must be counted apart
// from this map.
Keyed ByKey(const std::vector<Row>& rows, const std::string& key) {
  Keyed keyed;
  for (const Row& r : rows) keyed[Num(r.at(key))] = r;
  return keyed;
}

}  // namespace

const std::vector<TableLayout>& Tables() {
  // Built once; each reference pairs a field with the number of the table whose key it holds,
  // resolved by TableLayoutOf.
  static const std::vector<TableLayout> tables = {
      {"quests", kQuestsTable, "quest_id", {{"descriptid", kDescriptTable}, {"exam_id", kExamsTable}},
       {"answer1pct", "answer2pct", "answer3pct", "answer4pct", "answer5pct"}},
      {"descript", kDescriptTable, "descriptid", {}, {"image_id"}},
      {"questype", kQuesTypeTable, "quest_id", {}, {}},
      {"exams", kExamsTable, "exam_id", {{"print_id", kPrintOptTable}}, {}},
      {"examques", kExamQuesTable, "exam_q_id", {{"exam_id", kExamsTable}, {"quest_id", kQuestsTable}}, {}},
      {"printopt", kPrintOptTable, "print_id", {}, {}},
      {"sessions", kSessionsTable, "session_id", {}, {}},
      {"sesquests", kSesQuestsTable, "sesques_id", {{"session_id", kSessionsTable}, {"quest_id", kQuestsTable}}, {}},
      {"classes", kClassesTable, "class_id", {}, {}},
      {"students", kStudentsTable, "student_id", {{"class_id", kClassesTable}}, {}},
      {"templates", kTemplatesTable, "templateid", {}, {}},
  };
  return tables;
}

const TableLayout& TableLayoutOf(std::int32_t number) {
  for (const TableLayout& t : Tables())
    if (t.number == number) return t;
  throw std::logic_error("no table " + std::to_string(number));
}

bool SessionNamed(const std::string& name) {
  // Seven digits, then '%' as the eighth and last character: "0000003%" qualifies, "0000003" does
  // not.
  return name.size() == 8 && name[7] == '%' &&
         std::all_of(name.begin(), name.begin() + 7, [](char c) { return c >= '0' && c <= '9'; });
}

Row Content(Row row, const TableLayout& t) {
  // blob is removed here; ImportedRowsMisled compares activity text separately through
  // ActivityFrame.
  row.erase(t.key);
  for (const auto& r : t.references) row.erase(r.first);
  for (const std::string& p : t.pictures) row.erase(p);
  for (const char* f : {"user_id", "sourceid", "blob"}) row.erase(f);
  // A session activity's name carries its session number, which an import may renumber, so it
  // leaves the content.
  if (t.number == kTemplatesTable && SessionNamed(row["name"])) row.erase("name");
  return row;
}

FolderRows ReadImportTables(const std::string& folder) {
  FolderRows rows;
  for (const TableLayout& t : Tables()) rows[t.table] = ReadLiveRows(folder, t.table);
  for (const char* table : kHangingTables) rows[table] = ReadLiveRows(folder, table);
  return rows;
}

std::map<std::string, std::string> PictureFiles(const std::string& folder) {
  std::map<std::string, std::string> files;
  for (const auto& e : fs::directory_iterator(folder)) {
    const std::string name = e.path().filename().string();
    // Accepts names longer than eight characters with a leading digit and a dot at index 7, such
    // as "0000012.jpg".
    if (name.size() > 8 && name[7] == '.' && std::isdigit(static_cast<unsigned char>(name[0])))
      files[name] = testing_support::ReadFile(e.path());
  }
  return files;
}

std::string PictureBytes(const std::map<std::string, std::string>& files, std::int32_t id) {
  // lower_bound finds the first name at or after the number's prefix, and the prefix test confirms
  // the match; with several extensions, the alphabetically first wins.
  const auto found = files.lower_bound(FormatID(id) + ".");
  return found != files.end() && found->first.rfind(FormatID(id) + ".", 0) == 0 ? found->second : "";
}

ImportSides ReadImportSides(const std::string& package, const std::string& destination) {
  return {ReadImportTables(package), ReadImportTables(destination), PictureFiles(package), PictureFiles(destination)};
}

std::vector<std::string> KeptRowsChanged(const ImportSides& sides, const std::string& destination) {
  std::vector<std::string> problems;
  const FolderRows& before = sides.before;
  const FolderRows after = ReadImportTables(destination);
  const auto pictures = PictureFiles(destination);
  std::map<std::string, std::set<std::int32_t>> live, kept;
  for (const TableLayout& t : Tables())
    for (const Row& r : before.at(t.table)) live[t.table].insert(Num(r.at(t.key)));
  std::set<std::int32_t> namedDescriptions, namedOptions;
  for (const Row& r : before.at("quests")) namedDescriptions.insert(Num(r.at("descriptid")));
  for (const Row& r : before.at("exams")) namedOptions.insert(Num(r.at("print_id")));
  // Judged from the rows before the import, so ownership is as the destination stood then.
  const auto free = [&](const TableLayout& t, const Row& r) {
    const std::int32_t id = Num(r.at(t.key));
    switch (t.number) {
      case kDescriptTable: return !namedDescriptions.count(id);
      case kPrintOptTable: return !namedOptions.count(id);
      case kExamQuesTable: return !live["exams"].count(Num(r.at("exam_id")));
      case kSesQuestsTable: return !live["sessions"].count(Num(r.at("session_id")));
      case kStudentsTable: return !live["classes"].count(Num(r.at("class_id")));
      case kQuesTypeTable: return !live["quests"].count(id);
      default: return false;
    }
  };
  for (const TableLayout& t : Tables()) {
    const Keyed now = ByKey(after.at(t.table), t.key);
    std::map<std::int32_t, int> count;
    for (const Row& r : after.at(t.table))
      if (++count[Num(r.at(t.key))] == 2) problems.push_back(Describe(t, r) + ": key doubled");
    for (const Row& b : before.at(t.table)) {
      if (free(t, b)) continue;
      const std::int32_t id = Num(b.at(t.key));
      kept[t.table].insert(id);
      const auto found = now.find(id);
      if (found == now.end() || found->second != b) problems.push_back("kept row " + Describe(t, b) + " changed or lost");
      for (const std::string& f : t.pictures)
        if (const std::int32_t picture = Num(b.at(f));
            picture != 0 && PictureBytes(pictures, picture) != PictureBytes(sides.picturesBefore, picture))
          problems.push_back("kept row " + Describe(t, b) + " shows another picture " + b.at(f));
    }
  }
  // Must follow the loop above, whose kept sets it reads.
  for (const char* table : kHangingTables) {
    std::multiset<Row> now(after.at(table).begin(), after.at(table).end());
    const std::string name = table;
    for (const Row& b : before.at(table)) {
      bool ofKept = true;  // every node
      // Rows of standard keep ofKept true and must always survive; the others must survive only
      // when the row they hang off was kept.
      if (name == "sesresults") ofKept = kept["sesquests"].count(Num(b.at("sesques_id"))) > 0;
      if (name == "stanques") ofKept = kept["quests"].count(Num(b.at("quest_id"))) > 0;
      if (name.find("attributes") != std::string::npos)
        ofKept = kept[b.at("table_name") == "QUESTS" ? "quests" : "exams"].count(Num(b.at("table_id"))) > 0;
      if (ofKept && !now.count(b)) problems.push_back(name + ": a kept row's row changed or lost");
    }
  }
  return problems;
}

std::vector<std::string> ImportedRowsMisled(const ImportSides& sides, const std::string& destination, int* cut) {
  std::vector<std::string> problems;
  const FolderRows after = ReadImportTables(destination);
  const auto pictures = PictureFiles(destination);
  std::map<std::string, Keyed> package, now, was;
  for (const TableLayout& t : Tables()) {
    package[t.table] = ByKey(sides.package.at(t.table), t.key);
    now[t.table] = ByKey(after.at(t.table), t.key);
    was[t.table] = ByKey(sides.before.at(t.table), t.key);
  }
  const TableLayout& quests = TableLayoutOf(kQuestsTable);
  // The destination's row of table t at id holds what the package's row at old held.
  const auto leadsAlike = [&](const TableLayout& t, std::int32_t id, std::int32_t old) {
    const auto there = now[t.table].find(id);
    const auto meant = package[t.table].find(old);
    return there != now[t.table].end() && meant != package[t.table].end() &&
           Content(there->second, t) == Content(meant->second, t);
  };
  int none = 0;
  for (const TableLayout& t : Tables()) {
    // The package's rows by their content.
    std::multimap<Row, const Row*> byContent;
    // Pointers stay valid because package is not changed after this loop.
    for (const auto& [old, r] : package[t.table]) byContent.emplace(Content(r, t), &r);
    for (const auto& [id, row] : now[t.table]) {
      const auto before = was[t.table].find(id);
      // A row equal to its row before the import is left to KeptRowsChanged.
      if (before != was[t.table].end() && before->second == row) continue;
      const auto [first, last] = byContent.equal_range(Content(row, t));
      int cutHere = 0;
      // cutHere is reset for each candidate, so after the search it holds the count of the last
      // candidate tried.
      const bool found = std::any_of(first, last, [&](const auto& candidate) {
        const Row& p = *candidate.second;
        cutHere = 0;
        for (const auto& [field, table] : t.references) {
          const std::int32_t named = Num(p.at(field)), leads = Num(row.at(field));
          // A package reference of 0 must stay 0; otherwise the referenced rows must hold alike
          // content, so renumbering passes but redirection fails.
          if (named == 0 ? leads != 0 : !leadsAlike(TableLayoutOf(table), leads, named)) return false;
        }
        for (const std::string& f : t.pictures)
          if (PictureBytes(pictures, Num(row.at(f))) != PictureBytes(sides.packagePictures, Num(p.at(f)))) return false;
        // A question type's key is a question identifier, so the questions at both keys must be
        // alike.
        if (t.number == kQuesTypeTable && !leadsAlike(quests, id, Num(p.at(t.key)))) return false;
        // A session activity must stay tied to a session of alike content through the seven digits
        // of both names.
        if (t.number == kTemplatesTable && SessionNamed(p.at("name")) &&
            !(SessionNamed(row.at("name")) &&
              leadsAlike(TableLayoutOf(kSessionsTable), Num(row.at("name").substr(0, 7)), Num(p.at("name").substr(0, 7)))))
          return false;
        if (t.number == kTemplatesTable) {
          // The teacher's text as the package's, byte for byte, but for the identifiers.
          if (ActivityFrame(row.at("blob")) != ActivityFrame(p.at("blob"))) return false;
          // Each question element leads to the package's question; or names, as the
          // package's, a number no question of the destination holds; or, where one
          // does, is left out with its entry.
          const auto meant = Elements(p.at("blob"), "question_id");
          const auto leads = Elements(row.at("blob"), "question_id");
          // j steps through the destination's elements. Example: package [5, 7], destination [12],
          // question 12 alike package 5, and destination holding another question 7: 5 takes 12, 7
          // is held there and counts as cut, and j ends at 1, the size of the destination's list.
          std::size_t j = 0;
          for (const std::string& q : meant) {
            const bool heldThere = now[quests.table].count(Num(q)) > 0;
            if (j < leads.size() && (leadsAlike(quests, Num(leads[j]), Num(q)) || (leads[j] == q && !heldThere))) {
              ++j;
              continue;
            }
            // A package element with no matching destination element and no destination question
            // in its way was lost.
            if (!heldThere) return false;
            ++cutHere;
          }
          if (j != leads.size()) return false;
        }
        return true;
      });
      if (!found)
        problems.push_back(Describe(t, row) + ": no package row of its content whose references lead alike");
      none += cutHere;
    }
  }
  if (cut) *cut = none;
  return problems;
}

}  // namespace transfer_test
