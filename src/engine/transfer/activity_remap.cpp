#include "engine/transfer/activity_remap.h"

#include <algorithm>
#include <cctype>
#include <functional>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "core/run_log.h"
#include "core/settings.h"
#include "core/strings.h"
#include "data/codebase.h"
#include "data/key_text.h"
#include "data/standards.h"
#include "engine/transfer/database_sets.h"
#include "engine/transfer/files_aside.h"
#include "engine/transfer/id_mapping.h"
#include "engine/transfer/selection.h"
#include "engine/transfer/table_mapping.h"
#include "platform/disk/disk.h"

namespace tolvarin {
namespace {

namespace fs = std::filesystem;

// Seven digits: an identifier as activities name it (other texts are left alone).
bool IsKeyText(const std::string& value) {
  return value.size() == 7 && std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The extent of the entry an element stands in, [from, to): the element itself, or the
// element whose only content it is (<question><question_id>..</question_id></question>,
// blanks around it allowed), found in the lowered text no earlier than floor.
std::pair<std::size_t, std::size_t> EntryOf(const std::string& lowered, std::size_t floor, std::size_t from,
                                            std::size_t to) {
  std::size_t before = from;
  while (before > floor && IsBlank(lowered[before - 1])) --before;
  if (before == floor || lowered[before - 1] != '>') return {from, to};
  const std::size_t open = lowered.rfind('<', before - 1);
  if (open == std::string::npos || open < floor) return {from, to};
  const std::string name = lowered.substr(open + 1, before - 2 - open);
  if (name.empty() || !std::all_of(name.begin(), name.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-' || c == ':';
      }))
    return {from, to};
  std::size_t after = to;
  while (after < lowered.size() && IsBlank(lowered[after])) ++after;
  const std::string close = "</" + name + ">";
  if (lowered.compare(after, close.size(), close) != 0) return {from, to};
  return {open, after + close.size()};
}

// Rewrites the content of every <tag>...</tag> found in the map, left to right. An
// identifier not in the map that leaveOut names is left out with its entry (counted in
// cut); every other one stays. The element names are found without regard to case (the
// host writes them either way); only the identifiers change, every other byte stays as
// the teacher wrote it.
std::string RewriteElements(const std::string& text, const std::string& tag,
                            const std::map<std::string, std::string>& replacements,
                            const std::function<bool(std::int32_t)>& leaveOut = {}, int* cut = nullptr) {
  if (replacements.empty() && !leaveOut) return text;
  const std::string open = "<" + tag + ">", close = "</" + tag + ">";
  const std::string lowered = ToLower(text);  // byte for byte: the positions are the text's
  std::string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  for (;;) {
    const std::size_t start = lowered.find(open, pos);
    if (start == std::string::npos) break;
    const std::size_t content = start + open.size();
    const std::size_t end = lowered.find(close, content);
    if (end == std::string::npos) break;
    const std::string value = text.substr(content, end - content);
    const auto found = replacements.find(value);
    if (found == replacements.end() && leaveOut && IsKeyText(value) &&
        leaveOut(WholeNumberText<std::int32_t>(value).value_or(0))) {
      const auto [from, to] = EntryOf(lowered, pos, start, end + close.size());
      out.append(text, pos, from - pos);
      pos = to;
      if (cut) ++*cut;
      continue;
    }
    out.append(text, pos, content - pos);
    out += found != replacements.end() ? found->second : value;
    pos = end;  // the closing name as written
  }
  out.append(text, pos, std::string::npos);
  return out;
}

}  // namespace

ActivityReplacements CurrentActivityReplacements() {
  ActivityReplacements r;
  for (std::int32_t q : Mapping(kQuestsTable).SelectedIDs) {
    if (q == 0) continue;
    const std::int32_t n = LookupReferenceID(kQuestsTable, q);
    if (n > 0) r.questions.emplace(FormatID(q), FormatID(n));
  }
  // Into a live course a question the transfer does not bring would name the course's
  // question of that number: such an entry is left out. One whose number no question
  // there holds keeps it, as references do.
  if (Settings().Operation == kRestoreOperation || Settings().Operation == kMigrationOperation)
    r.leaveOut = [](std::int32_t q) { return q != 0 && WouldNameAnotherRow(kQuestsTable, q); };
  for (const std::string& key : StandardNodeKeys()) {
    const std::int32_t o = ParseStandardKey(key).NodeID;
    const std::int32_t n = ParseStandardKey(MappedNodeKey(key)).NodeID;
    r.nodes.emplace(FormatID(o), FormatID(n));
    r.nodes.emplace(std::to_string(o), std::to_string(n));
  }
  return r;
}

std::string RemapActivityText(const std::string& text, const ActivityReplacements& replacements, int* cut) {
  const std::string questions = RewriteElements(text, "question_id", replacements.questions, replacements.leaveOut, cut);
  return RewriteElements(questions, "node_id", replacements.nodes);
}

int RemapActivityQuestionIDs() { return RemapActivityQuestionIDs(CurrentActivityReplacements()); }

int RemapActivityQuestionIDs(const ActivityReplacements& replacements) {
  const TemplatesRecord& t = Dest().Templates;
  WriteLog("Remapping activity question IDs for activity " + f4str(t.TemplateID));
  const std::string text = f4memoStr(t.Blob);
  int cut = 0;
  const std::string rewritten = RemapActivityText(text, replacements, &cut);
  if (cut > 0) WriteLog("    " + std::to_string(cut) + " of its questions are not imported: left out");
  CountLeftOut(cut);
  return xbase::f4memoAssign(t.Blob, rewritten);
}

std::string StageActivityFiles(const std::string& folder, const ActivityReplacements& replacements) {
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(folder, ec)) {
    const fs::path file = entry.path();
    if (entry.is_symlink() || !entry.is_regular_file() || ToLower(file.extension().string()) != ".lda") continue;
    std::string text;
    std::ifstream in(file, std::ios::binary);
    if (in) text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (!in || in.bad()) return file.string();
    int cut = 0;
    const std::string rewritten = RemapActivityText(text, replacements, &cut);
    if (rewritten != text && !WriteAside(file.string(), rewritten)) return file.string();
    if (cut > 0) WriteLog("Activity file " + file.filename().string() + ": " + std::to_string(cut) +
                          " of its questions are not imported: left out");
    CountLeftOut(cut);
  }
  return ec ? folder : "";
}

void RemapActivityFiles(const std::string& folder, const ActivityReplacements& replacements) {
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(folder, ec)) {
    const fs::path file = entry.path();
    if (!entry.is_regular_file() || ToLower(file.extension().string()) != ".lda") continue;
    std::string text;
    {
      std::ifstream in(file, std::ios::binary);
      if (!in) continue;
      text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    int cut = 0;
    const std::string rewritten = RemapActivityText(text, replacements, &cut);
    if (rewritten == text) continue;
    // The teacher's file is replaced only by a whole new text already on the disk.
    if (!disk::ReplaceWhole(file.string(), rewritten).ok()) continue;
    if (cut > 0) WriteLog("Activity file " + file.filename().string() + ": " + std::to_string(cut) +
                          " of its questions are not imported: left out");
    CountLeftOut(cut);
  }
}

}  // namespace tolvarin
