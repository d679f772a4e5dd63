/*
 * Builds the lists of source-database items a user may pick for a custom backup and keeps their
 * selections consistent while the user steps through sub-pages. Load reads the settings, fills one
 * SelectList per kind and records each session's gradebook link. Clicks, select-all, invert,
 * deselect-all and typed IDs change selections and then run the rules for the list's current row.
 * Selecting a class selects its students and sessions, and selecting an exam, session or activity
 * protects and selects the questions it uses; questions that are not listed go to extras_.
 * HandOver gathers every selected ID, extras first, and passes them on through ResetSelections and
 * SelectID.
 */
#include "engine/pages/custom_selection.h"

#include <algorithm>
#include <charconv>
#include <functional>

#include "core/box_buttons.h"
#include "core/settings.h"
#include "core/strings.h"
#include "core/system_box.h"
#include "core/text_cipher.h"
#include "core/window_helpers.h"
#include "data/codebase.h"
#include "data/current_user.h"
#include "data/id_ranges.h"
#include "data/key_text.h"
#include "engine/transfer/database_sets.h"
#include "engine/transfer/selection.h"
#include "engine/transfer/table_access.h"
#include "engine/transfer/table_mapping.h"

namespace tolvarin {
namespace {

using transfer::Number;
using transfer::Seek;

// A session is listed only when the numeric value of its gradebook link is below this.
constexpr std::int32_t kGradebookClass = 10000;    // sessions of the gradebook's own classes
// Classes and students whose class ID is above this are left out of the lists.
constexpr std::int32_t kHighestListedClass = 99999;

// Every row with the key in the tag, in tag order; fn reads the current row.
void ForEachMatch(xbase::Data4 data, xbase::Tag4 tag, const std::string& key, const std::function<void()>& fn) {
  // When Seek fails there is no match and fn is never called. Otherwise fn reads the first match,
  // then d4seekNext moves to each further row with the same key.
  if (!Seek(data, tag, key)) return;
  do fn();
  while (xbase::d4seekNext(data, key) == xbase::kSuccess);
}

// Every row from the current one to the end in the selected order.
void ForEachFrom(xbase::Data4 data, int rc, const std::function<void()>& fn) {
  // rc is the result of the positioning call. The loop stops at the first result other than
  // kSuccess, such as the end of the table.
  for (; rc == xbase::kSuccess; rc = xbase::d4skip(data, 1)) fn();
}

void ForEachInRecordOrder(xbase::Data4 data, const std::function<void()>& fn) {
  if (data == 0) return;
  // Tag 0 selects record order, so rows come as stored rather than sorted by a key.
  xbase::d4tagSelect(data, 0);
  ForEachFrom(data, xbase::d4top(data), fn);
}

std::vector<SelectItem> QuestionItems() {
  std::vector<SelectItem> items;
  const QuestsRecord& q = Src().Quests;
  const TableMapping& m = Mapping(kQuestsTable);
  if (q.Data == 0 || q.Quest_idTag == 0) return items;
  xbase::d4tagSelect(q.Data, q.Quest_idTag);
  // Rows are read in ID order starting at SrcFirstID. kAfter means the seek landed on the next
  // higher ID, which is a valid start: with SrcFirstID 500 and lowest ID 503, the list begins at
  // 503 and ends after the last ID not above SrcLastID.
  int rc = xbase::d4seek(q.Data, FormatID(m.SrcFirstID));
  if (rc == xbase::kAfter) rc = xbase::kSuccess;
  for (; rc == xbase::kSuccess && Number(q.Quest_id) <= m.SrcLastID; rc = xbase::d4skip(q.Data, 1)) {
    if (xbase::d4deleted(q.Data)) continue;
    // The text is the ID, the decrypted question, and each non-empty decrypted answer numbered 1
    // to 5. A missing answer field counts as empty.
    std::string text = f4str(q.Quest_id) + ": " + DecryptText(f4memoStr(q.Question));
    for (int k = 1; k <= 5; ++k) {
      const std::string answer = q.AnswerField(k) ? DecryptText(f4memoStr(q.AnswerField(k))) : std::string();
      if (!answer.empty()) text += " " + std::to_string(k) + ") " + answer;
    }
    items.push_back({std::move(text), Number(q.Quest_id)});
  }
  return items;
}

std::vector<SelectItem> ExamItems() {
  std::vector<SelectItem> items;
  const ExamsRecord& e = Src().Exams;
  if (e.Data == 0) return items;
  const std::int32_t first = Mapping(kExamsTable).SrcFirstID;
  // Listed in date-tag order, skipping deleted exams and IDs below the exams mapping's SrcFirstID.
  xbase::d4tagSelect(e.Data, e.DateTag);
  ForEachFrom(e.Data, xbase::d4top(e.Data), [&] {
    if (!xbase::d4deleted(e.Data) && Number(e.Exam_id) >= first)
      items.push_back({f4str(e.Name) + " " + FormatDbDate(f4str(e.Date)), Number(e.Exam_id)});
  });
  return items;
}

// The classes the user may back up: all of them for a user who may edit passwords,
// else the user's own; gradebook classes (100000 and above) never.
std::vector<SelectItem> ClassItems() {
  std::vector<SelectItem> items;
  const ClassesRecord& c = Src().Classes;
  const auto add = [&] {
    if (!xbase::d4deleted(c.Data) && Number(c.Class_id) <= kHighestListedClass) items.push_back({f4str(c.Section), Number(c.Class_id)});
  };
  // Access level 1 reads every class. Any other level reads only the rows that match the current
  // user's ID through User_idTag.
  if (UserAccessLevel() == 1)
    ForEachInRecordOrder(c.Data, add);
  else
    ForEachMatch(c.Data, c.User_idTag, CurrentUser().UserID, add);
  return items;
}

std::vector<SelectItem> StudentItems() {
  std::vector<SelectItem> items;
  const StudentsRecord& s = Src().Students;
  // Students come grouped by class, in ClassItems order, so only students of classes the user may
  // list appear.
  for (const SelectItem& klass : ClassItems())
    ForEachMatch(s.Data, s.Class_idTag, FormatID(klass.id), [&] {
      if (!xbase::d4deleted(s.Data) && Number(s.Class_id) <= kHighestListedClass)
        items.push_back({Trim(f4str(s.Last_name)) + ", " + Trim(f4str(s.First_name)), Number(s.Student_id)});
    });
  return items;
}

std::vector<SelectItem> SessionItems() {
  std::vector<SelectItem> rows;
  const SessionsRecord& s = Src().Sessions;
  ForEachInRecordOrder(s.Data, [&] {
    if (!xbase::d4deleted(s.Data)) rows.push_back({f4str(s.Name), Number(s.Session_id)});
  });
  // The link moves the sessions table, so it is asked once every row is read.
  std::vector<SelectItem> items;
  for (SelectItem& row : rows)
    if (TextValue(FindGradebookLink(FormatID(row.id))) < kGradebookClass) items.push_back(std::move(row));
  return items;
}

std::vector<SelectItem> ActivityItems() {
  std::vector<SelectItem> items;
  const TemplatesRecord& t = Src().Templates;
  ForEachMatch(t.Data, t.User_idTag, CurrentUser().UserID, [&] {
    const std::string name = f4str(t.Name);
    // Only the current user's templates are read. Deleted ones, blank names and names starting
    // with % are skipped.
    if (!xbase::d4deleted(t.Data) && !Trim(name).empty() && name[0] != '%') items.push_back({name, Number(t.TemplateID)});
  });
  return items;
}

// A whole number from 1, digits only around blanks; 0 for anything else.
std::int32_t TypedIdentifier(const std::string& text) {
  const std::string digits = Trim(text);
  // A leading + is refused outright: " 42 " gives 42, while "+42" and "0" give 0.
  if (digits.starts_with('+')) return 0;
  const std::optional<std::int32_t> value = WholeNumberText<std::int32_t>(digits);
  return value && *value >= 1 ? *value : 0;
}

}  // namespace

int SelectList::SelectedCount() const {
  return static_cast<int>(std::count_if(items.begin(), items.end(), [](const SelectItem& i) { return i.selected; }));
}

int SelectList::IndexOf(std::int32_t id) const {
  const auto it = std::find_if(items.begin(), items.end(), [&](const SelectItem& i) { return i.id == id; });
  // The first row with the ID, or -1 when none has it.
  return it == items.end() ? -1 : static_cast<int>(it - items.begin());
}

SelectCaptions CaptionsFor(std::int32_t kind) {
  switch (kind) {
    case kKindQuestions: return {"Questions to back up:", "Selected Questions:", "Enter Question ID:"};
    case kKindExams: return {"Kestal Test Maker Exams to back up:", "Selected Exams:", "Enter Exam ID:"};
    case kKindSessions: return {"Graded sessions to back up:", "Selected Sessions:", "Enter Session ID:"};
    case kKindClasses: return {"Classes to back up:", "Selected Classes:", "Enter Classes ID:"};
    case kKindStudents: return {"Students to back up:", "Selected Students:", "Enter Students ID:"};
    case kKindActivities:
      return {"Activities saved to database to back up:", "Selected Activities:", "Enter Template ID:"};
    // An unknown kind gets empty captions.
    default: return {};
  }
}

std::vector<std::int32_t> ListKindsFor(bool testContent, bool gradebookContent) {
  // The order of these kinds becomes the order of lists_ after Load, and so the order in which
  // items are handed over.
  if (testContent && gradebookContent) return {10, 11, 13, 7, 5, 1};
  if (gradebookContent) return {10, 11, 13, 7, 1};
  if (testContent) return {5, 1};
  return {};
}

int LastSubPageFor(bool testContent, bool gradebookContent) {
  // The index of the last sub-page: 0 for test content only or neither, 1 for gradebook only, 2
  // for both.
  if (!gradebookContent) return 0;
  return testContent ? 2 : 1;
}

std::vector<std::int32_t> SubPageKinds(bool testContent, bool gradebookContent, int subPage) {
  // Each kind that ListKindsFor gives for the same flags appears on exactly one sub-page. Pages
  // past the last one get no kinds.
  if (!gradebookContent) return testContent && subPage == 0 ? std::vector<std::int32_t>{5, 1} : std::vector<std::int32_t>{};
  if (subPage == 0) return {10, 11};
  if (!testContent) return subPage == 1 ? std::vector<std::int32_t>{13, 7, 1} : std::vector<std::int32_t>{};
  if (subPage == 1) return {7, 5};
  if (subPage == 2) return {13, 1};
  return {};
}

std::string SubPageInstructions(bool testContent, bool gradebookContent, int subPage) {
  // The text matches the kinds SubPageKinds shows on the same page, and a page with no kinds gets
  // "".
  if (!gradebookContent)
    return testContent && subPage == 0
               ? "Select the user-made exams and questions that you wish to back up.  If you select an exam, the "
                 "user-made questions it contains will be automatically selected for you."
               : "";
  if (subPage == 0)
    return "Select the classes and students that you wish to back up.  If you select a class, the students in "
           "that class will be automatically selected for you.";
  if (!testContent)
    return subPage == 1 ? "Select the activities, sessions, and user-made questions that you wish to back up. If "
                          "you select a session, the user-made questions used by that session will be "
                          "automatically selected for you."
                        : "";
  if (subPage == 1)
    return "Select the sessions and exams that you wish to back up. If you select a session or exam, the "
           "user-made questions that it uses will be automatically selected for you.";
  if (subPage == 2) return "Select the activities and user-made questions that you wish to back up.";
  return "";
}

std::vector<SelectItem> FillSelectList(std::int32_t kind) {
  // Kinds without a filler give an empty list.
  switch (kind) {
    case kKindQuestions: return QuestionItems();
    case kKindExams: return ExamItems();
    case kKindSessions: return SessionItems();
    case kKindClasses: return ClassItems();
    case kKindStudents: return StudentItems();
    case kKindActivities: return ActivityItems();
    default: return {};
  }
}

void CustomSelection::Load() {
  // Every field is reset here, so Load must run before the selection methods, which index the
  // lists_ it builds.
  const WaitCursor wait;
  const RunSettings& s = Settings();
  testContent_ = s.IncludeTestContent;
  gradebookContent_ = s.IncludeGradebookContent;
  lastSubPage_ = LastSubPageFor(testContent_, gradebookContent_);
  subPage_ = 0;
  extras_.clear();
  handedOver_.clear();
  refused_ = messagesSuppressed_ = false;
  lists_.clear();
  for (std::int32_t kind : ListKindsFor(testContent_, gradebookContent_)) lists_.push_back({kind, FillSelectList(kind)});
  sessionClassKeys_.clear();
  // sessionClassKeys_[i] holds the link of sessions->items[i], and SelectClassMembers relies on
  // that index match. The keys are read only after every list is built.
  if (const SelectList* sessions = ListForKind(kKindSessions))
    for (const SelectItem& item : sessions->items) sessionClassKeys_.push_back(FindGradebookLink(FormatID(item.id)));
  // The result stays -1 until HandOver sets it to 1.
  PageResult() = -1;
}

SelectList* CustomSelection::ListForKind(std::int32_t kind) {
  const int set = SetOfKind(kind);
  // The pointer points into lists_ and stays valid until Load clears and rebuilds it. It is
  // nullptr when the kind was not loaded.
  return set < 0 ? nullptr : &lists_[static_cast<std::size_t>(set)];
}

int CustomSelection::SetOfKind(std::int32_t kind) const {
  for (std::size_t i = 0; i < lists_.size(); ++i)
    if (lists_[i].kind == kind) return static_cast<int>(i);
  // The first list of the kind, or -1 when there is none.
  return -1;
}

std::vector<std::size_t> CustomSelection::SetsOnPage() const {
  std::vector<std::size_t> sets;
  const std::vector<std::int32_t> kinds = SubPageKinds(testContent_, gradebookContent_, subPage_);
  for (std::size_t i = 0; i < lists_.size(); ++i)
    if (std::find(kinds.begin(), kinds.end(), lists_[i].kind) != kinds.end()) sets.push_back(i);
  return sets;
}

std::string CustomSelection::Instructions() const {
  return SubPageInstructions(testContent_, gradebookContent_, subPage_);
}

void CustomSelection::Click(std::size_t set, int row, bool selected) {
  // Sets or rows out of range are ignored. The clicked row becomes current because the rules act
  // only on the current row.
  if (set >= lists_.size()) return;
  SelectList& list = lists_[set];
  if (row < 0 || row >= static_cast<int>(list.items.size())) return;
  list.items[static_cast<std::size_t>(row)].selected = selected;
  list.current = row;
  RunItemRules(set);
}

void CustomSelection::RunItemRules(std::size_t set) {
  SelectList& list = lists_[set];
  if (list.items.empty()) return;
  // A list never clicked has current -1, and the rules then act on row 0.
  if (list.current < 0) list.current = 0;
  const SelectItem& item = list.items[static_cast<std::size_t>(list.current)];
  switch (list.kind) {
    case kKindClasses: {
      const WaitCursor wait;
      // The class's own selected state is spread to its students and sessions.
      SelectClassMembers(item, item.selected);
      break;
    }
    case kKindQuestions: {
      refused_ = false;
      bool reselected = false;
      // A protected question that was deselected is selected again at once.
      for (SelectItem& q : list.items)
        if (q.isProtected && !q.selected) q.selected = reselected = true;
      // The message is shown only when not suppressed, and refused_ is set only then, so
      // DeselectAll stops after one message.
      if (reselected && !messagesSuppressed_) {
        FacilityMessageBox(kProtectedQuestionText, kMbOkOnly);
        refused_ = true;
      }
      break;
    }
    case kKindExams:
    case kKindSessions:
    case kKindActivities: {
      const WaitCursor wait;
      const bool state = item.selected;
      bool keep = false;
      // In office mode 1, deselecting asks first. Answering No keeps the questions selected but
      // drops their protection.
      if (Settings().OfficeMode == 1 && !state)
        keep = FacilityMessageBox(kDeselectQuestionsText, kMbYesNo | kMbQuestion) == kIdNo;
      SelectUsedQuestions(list.kind, item.id, state, keep);
      break;
    }
    default: break;
  }
}

void CustomSelection::SelectUsedQuestions(std::int32_t kind, std::int32_t id, bool state, bool keep) {
  std::vector<std::int32_t> used;
  const DatabaseSet& s = Src();
  // At most one of these matches kind. Any other kind leaves used empty and changes nothing.
  if (kind == kKindExams) used = GetLinkedIDsBySecondKey(id, s.ExamQues);
  if (kind == kKindSessions) used = GetLinkedIDsByFirstKey(id, s.SesQuests);
  if (kind == kKindActivities) used = GetActivityQuestionIDs(id, s.Templates);
  SelectList* questions = ListForKind(kKindQuestions);
  for (std::int32_t q : used) {
    const int row = questions ? questions->IndexOf(q) : -1;
    if (row >= 0) {
      SelectItem& item = questions->items[static_cast<std::size_t>(row)];
      // A listed question takes the item's state for protection, and also for selection unless
      // keep is set.
      item.isProtected = state;
      if (!keep) item.selected = state;
    } else if (state) {
      // When selected, an unlisted question goes into extras_ once, before the first entry not
      // less than it: 5 into {3, 9} gives {3, 5, 9}. Deselecting removes it.
      const auto at = std::lower_bound(extras_.begin(), extras_.end(), q);
      if (std::find(extras_.begin(), extras_.end(), q) == extras_.end()) extras_.insert(at, q);
    } else if (const auto at = std::find(extras_.begin(), extras_.end(), q); at != extras_.end()) {
      extras_.erase(at);
    }
  }
}

void CustomSelection::SelectClassMembers(const SelectItem& klass, bool state) {
  // Does nothing when gradebook content is excluded.
  if (!Settings().IncludeGradebookContent) return;
  if (SelectList* students = ListForKind(kKindStudents)) {
    const StudentsRecord& s = Src().Students;
    ForEachMatch(s.Data, s.Class_idTag, FormatID(klass.id), [&] {
      const std::int32_t student = Number(s.Student_id);
      // Student IDs below 1 and students not in the list are skipped.
      const int row = student >= 1 ? students->IndexOf(student) : -1;
      if (row >= 0) students->items[static_cast<std::size_t>(row)].selected = state;
    });
  }
  if (SelectList* sessions = ListForKind(kKindSessions)) {
    const std::string key = FormatID(klass.id);
    // Sessions whose stored link equals the class's formatted ID take the class's state.
    for (std::size_t i = 0; i < sessions->items.size() && i < sessionClassKeys_.size(); ++i)
      if (sessionClassKeys_[i] == key) sessions->items[i].selected = state;
  }
}

void CustomSelection::SelectAll(std::size_t set) {
  if (set >= lists_.size()) return;
  for (SelectItem& item : lists_[set].items) item.selected = true;
  // The rules then run once, for the list's current row only.
  RunItemRules(set);
}

void CustomSelection::Invert(std::size_t set) {
  if (set >= lists_.size()) return;
  // Suppression keeps a protected question that is reselected here from raising a message. It is
  // lifted after the rules have run.
  messagesSuppressed_ = true;
  for (SelectItem& item : lists_[set].items) item.selected = !item.selected;
  RunItemRules(set);
  messagesSuppressed_ = false;
}

void CustomSelection::DeselectAll(std::size_t set) {
  if (set >= lists_.size()) return;
  SelectList& list = lists_[set];
  // Rows are cleared one at a time with the rules run after each, so a class's students or an
  // exam's questions follow as each row goes.
  for (std::size_t i = 0; i < list.items.size(); ++i) {
    list.items[i].selected = false;
    list.current = static_cast<int>(i);
    RunItemRules(set);
    // A refused deselect stops the loop. With rows 0 to 3 and row 1 protected, row 0 is cleared,
    // row 1 is cleared and then reselected with one message, and rows 2 and 3 stay selected.
    if (refused_) {
      refused_ = false;
      return;
    }
  }
  // After a full pass the rules run once more, for the last row.
  RunItemRules(set);
}

void CustomSelection::EnterID(std::size_t set, const std::string& text) {
  // Only a questions list takes typed IDs, and anything TypedIdentifier rejects is ignored.
  if (set >= lists_.size() || lists_[set].kind != kKindQuestions) return;
  const std::int32_t id = TypedIdentifier(text);
  if (id == 0) return;
  SelectList& list = lists_[set];
  if (const int row = list.IndexOf(id); row >= 0) {
    // A listed ID toggles its row through Click, so the rules run just as for a click.
    Click(set, row, !list.items[static_cast<std::size_t>(row)].selected);
    return;
  }
  // An unlisted ID is added to extras_ only in office mode 1, and only once.
  if (Settings().OfficeMode == 1 && std::find(extras_.begin(), extras_.end(), id) == extras_.end())
    extras_.push_back(id);
}

PageStep CustomSelection::Back() {
  // Back on the first sub-page leaves the page; on any other it moves back one.
  if (subPage_ == 0) return PageStep::Leave;
  --subPage_;
  return PageStep::Stay;
}

PageStep CustomSelection::Continue() {
  if (subPage_ < lastSubPage_) {
    ++subPage_;
    return PageStep::Stay;
  }
  // On the last sub-page Continue hands over, and the page stays when the hand-over is refused.
  return HandOver() ? PageStep::Done : PageStep::Stay;
}

bool CustomSelection::HandOver() {
  const bool anything = !extras_.empty() || std::any_of(lists_.begin(), lists_.end(), [](const SelectList& l) {
    return l.SelectedCount() > 0;
  });
  // An empty package would be reported as made: the user chooses again instead.
  if (!anything) {
    FacilityMessageBox(kNothingSelectedText, kMbOkOnly | kMbExclamation);
    return false;
  }
  Diagnostic("Last Continue Clicked");
  {
    const WaitCursor wait;
    // Every selected activity, session and exam selects and protects its questions again, so those
    // questions are selected at hand-over whatever happened to them earlier.
    for (std::int32_t kind : {kKindActivities, kKindSessions, kKindExams})
      if (const SelectList* list = ListForKind(kind))
        for (const SelectItem& item : list->items)
          if (item.selected) SelectUsedQuestions(kind, item.id, true, false);
  }
  Diagnostic("Finished updating IDs");
  handedOver_.clear();
  // extras_ go first, as question IDs, followed by each list's selected items in lists_ order.
  for (std::int32_t id : extras_) handedOver_.emplace_back(kKindQuestions, id);
  for (const SelectList& list : lists_)
    for (const SelectItem& item : list.items)
      if (item.selected) handedOver_.emplace_back(list.kind, item.id);
  // Earlier selections are reset before the handed IDs are selected, and SelectStandardNodes runs
  // after them.
  ResetSelections();
  for (const auto& [kind, id] : handedOver_) SelectID(kind, id);
  SelectStandardNodes();
  Diagnostic("Finished selecting IDs");
  // 1 marks the page as finished with a hand-over.
  PageResult() = 1;
  return true;
}

}  // namespace tolvarin
