// The selection closure on the realistic course, checked against what the maker wrote.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>

#include "core/settings.h"
#include "data/codebase.h"
#include "data/key_text.h"
#include "data/standards.h"
#include "engine/transfer/database_sets.h"
#include "engine/transfer/selection.h"
#include "engine/transfer/table_mapping.h"
#include "engine/transfer/transfer_state.h"
#include "platform/xbase/xbase.h"
#include "transfer_fixture.h"

namespace transfer_test {
namespace {

using namespace tolvarin;
using Ids = std::vector<std::int32_t>;

// Drops every 0 before sorting, so a selection that holds 0 where an entry was taken out still
// compares with a plain set; {0, 9, 4} becomes {4, 9}.
Ids Sorted(Ids ids) {
  ids.erase(std::remove(ids.begin(), ids.end(), 0), ids.end());
  std::sort(ids.begin(), ids.end());
  return ids;
}
// A std::set iterates in ascending order, so this yields the sorted list of distinct identifiers.
Ids Unique(std::set<std::int32_t> s) { return Ids(s.begin(), s.end()); }

class SelectionTest : public TransferTest {
 protected:
  // Source and destination are the same course folder, and the selections are cleared last so that
  // each test starts from empty lists.
  void Open(const course_maker::MadeCourse& made) {
    UseCourse(made.install);
    Settings().Operation = kRestoreOperation;
    OpenSource(made.install.course);
    OpenDestination(made.install.course);
    ResetSelections();
  }
  // What selecting these questions must bring: descriptions, types and pictures.
  struct QuestionClosure {
    std::set<std::int32_t> descriptions, images;
  };
  // Assumes every identifier names a question and every non-zero description identifier names a
  // description, since both pointers are dereferenced unchecked. Picture and image identifiers of
  // 0 mean none and are skipped.
  static QuestionClosure Closure(const course_maker::CourseContent& c, const std::set<std::int32_t>& questions) {
    QuestionClosure r;
    for (std::int32_t id : questions) {
      const auto* q = c.Question(id);
      for (std::int32_t p : q->pictures)
        if (p) r.images.insert(p);
      if (q->descriptId) {
        r.descriptions.insert(q->descriptId);
        if (const auto* d = c.Description(q->descriptId); d->imageId) r.images.insert(d->imageId);
      }
    }
    return r;
  }
};

// Exam questions and questions are compared both sorted and by size, so a question shared by the
// two exams must appear once, not once per exam.
TEST_F(SelectionTest, AnExamBringsItsQuestionsAndWhatTheyNeedOnceEach) {
  const auto& made = Shared();
  const auto& c = made.content;
  Open(made);
  // Two exams that share questions, the second selected twice.
  const auto& first = c.exams[0];
  const auto& second = c.exams[1];
  SelectID(kExamsTable, first.id);
  SelectID(kExamsTable, second.id);
  // Selecting the same exam again must not add it twice: the exam list below is exactly the two
  // identifiers in the order first selected.
  SelectID(kExamsTable, second.id);

  std::set<std::int32_t> examQuestions, questions;
  for (const auto& eq : c.examQuestions)
    if (eq.examId == first.id || eq.examId == second.id) {
      examQuestions.insert(eq.id);
      questions.insert(eq.questId);
    }
  const auto closure = Closure(c, questions);
  EXPECT_EQ(Mapping(kExamsTable).SelectedIDs, (Ids{first.id, second.id}));
  EXPECT_EQ(Sorted(Mapping(kExamQuesTable).SelectedIDs), Unique(examQuestions));
  EXPECT_EQ(Mapping(kExamQuesTable).SelectedIDs.size(), examQuestions.size());
  EXPECT_EQ(Sorted(Mapping(kQuestsTable).SelectedIDs), Unique(questions));
  EXPECT_EQ(Mapping(kQuestsTable).SelectedIDs.size(), questions.size());
  // Question types are keyed by question identifier, so they must follow the selected questions
  // one for one.
  EXPECT_EQ(Sorted(Mapping(kQuesTypeTable).SelectedIDs), Unique(questions));
  EXPECT_EQ(Sorted(Mapping(kDescriptTable).SelectedIDs), Unique(closure.descriptions));
  EXPECT_EQ(SelectedImageIDs(), Unique(closure.images));
  EXPECT_EQ(Sorted(Mapping(kPrintOptTable).SelectedIDs), Unique({first.printId, second.printId}));
  // Selecting exams must not reach sessions or any standards node.
  EXPECT_TRUE(Mapping(kSessionsTable).SelectedIDs.empty());
  EXPECT_TRUE(StandardNodeKeys().empty());
}

TEST_F(SelectionTest, ASessionBringsItsSessionQuestionsResultsAndNamedActivitiesButNotTheirQuestions) {
  const auto& made = Shared();
  const auto& c = made.content;
  Open(made);
  // A non-zero sessionId marks an activity tied to a session; the test needs at least one.
  const auto named = std::find_if(c.activities.begin(), c.activities.end(), [](const auto& a) { return a.sessionId; });
  ASSERT_NE(named, c.activities.end());
  const std::int32_t session = named->sessionId;
  SelectID(kSessionsTable, session);

  std::set<std::int32_t> sesQuests;
  for (const auto& sq : c.sessionQuestions)
    if (sq.sessionId == session) sesQuests.insert(sq.id);
  std::set<std::string> keys;
  for (const auto& r : c.results)
    if (sesQuests.count(r.sesQuesId)) keys.insert(FormatID(r.sesQuesId) + FormatID(r.studentId));
  EXPECT_EQ(Mapping(kSessionsTable).SelectedIDs, Ids{session});
  EXPECT_EQ(Sorted(Mapping(kSesQuestsTable).SelectedIDs), Unique(sesQuests));
  EXPECT_EQ(std::set<std::string>(SessionResultKeys().begin(), SessionResultKeys().end()), keys);
  EXPECT_EQ(SessionResultKeys().size(), keys.size());
  EXPECT_EQ(Mapping(kTemplatesTable).SelectedIDs, Ids{named->id});
  // A session brings its session questions but not the questions they name, and results are
  // carried as keys, not through the results table's identifier list.
  EXPECT_TRUE(Mapping(kQuestsTable).SelectedIDs.empty());
  EXPECT_TRUE(Mapping(kSesResultsTable).SelectedIDs.empty());
}

TEST_F(SelectionTest, EverythingSelectedWithStandardsNodesUpToThePublisherBoundary) {
  const auto& made = Shared();
  const auto& c = made.content;
  Open(made);
  SelectAllRecords();

  // The live questions in identifier order; a deleted one only when an exam question
  // names it, after them.
  Ids questions, exams;
  std::set<std::int32_t> named, selected;
  for (const auto& eq : c.examQuestions) named.insert(eq.questId);
  for (const auto& q : c.questions)
    if (!q.deleted) questions.push_back(q.id);
  const Ids& chosen = Mapping(kQuestsTable).SelectedIDs;
  ASSERT_GE(chosen.size(), questions.size());
  // The first entries must be every live question in the course's order; anything beyond them is
  // checked next.
  EXPECT_EQ(Ids(chosen.begin(), chosen.begin() + static_cast<std::ptrdiff_t>(questions.size())), questions);
  for (auto it = chosen.begin() + static_cast<std::ptrdiff_t>(questions.size()); it != chosen.end(); ++it) {
    // Each extra entry must be a deleted question that some exam question still names.
    EXPECT_TRUE(c.Question(*it) && c.Question(*it)->deleted && named.count(*it)) << *it;
  }
  std::size_t deletedNamed = 0;
  for (const auto& q : c.questions) deletedNamed += q.deleted && named.count(q.id);
  // The count closes the check: no live question is missing and no deleted named question is
  // listed twice.
  EXPECT_EQ(chosen.size(), questions.size() + deletedNamed);
  selected.insert(chosen.begin(), chosen.end());
  for (const auto& e : c.exams) exams.push_back(e.id);
  EXPECT_EQ(Mapping(kExamsTable).SelectedIDs, exams);
  EXPECT_EQ(Mapping(kExamQuesTable).SelectedIDs.size(), c.examQuestions.size());
  EXPECT_EQ(Mapping(kStudentsTable).SelectedIDs.size(), c.students.size());
  // Only activities not marked deleted are selected.
  EXPECT_EQ(Mapping(kTemplatesTable).SelectedIDs.size(),
            static_cast<std::size_t>(std::count_if(c.activities.begin(), c.activities.end(),
                                                   [](const auto& a) { return !a.deleted; })));
  EXPECT_EQ(SessionResultKeys().size(), c.results.size());
  std::set<std::int32_t> images;
  for (const auto& q : c.questions) {
    // Images are collected only from selected questions, including deleted ones kept because an
    // exam names them.
    if (!selected.count(q.id)) continue;
    for (std::int32_t p : q.pictures)
      if (p) images.insert(p);
    if (const auto* d = c.Description(q.descriptId); d && d->imageId) images.insert(d->imageId);
  }
  EXPECT_EQ(SelectedImageIDs(), Ids(images.begin(), images.end()));

  // The user nodes linked to the selected questions, and their user-made parents.
  std::map<std::pair<int, int>, int> parent;
  // Parent of each node, keyed by tree and node number.
  for (const auto& n : c.nodes) parent[{n.tree, n.node}] = n.parent;
  std::set<std::string> expected;
  for (const auto& l : c.links)
    for (int node = l.node; selected.count(l.questId) && node >= 20000; node = parent[{l.tree, node}])
      expected.insert(StandardKeyString(static_cast<std::int16_t>(l.tree), node));
  ASSERT_FALSE(expected.empty());
  EXPECT_EQ(std::set<std::string>(StandardNodeKeys().begin(), StandardNodeKeys().end()), expected);
  EXPECT_EQ(StandardNodeKeys().size(), expected.size());

  // An interactive restore without the tree leaves the nodes out; office mode takes publisher nodes too.
  Settings().Interactive = true;
  Transfer().ImportClassificationTree = false;
  SelectAllRecords();
  EXPECT_TRUE(StandardNodeKeys().empty());
  Settings().Interactive = false;
  // Office mode must add publisher nodes, so the count exceeds the user nodes alone.
  Settings().OfficeMode = 1;
  SelectAllRecords();
  EXPECT_GT(StandardNodeKeys().size(), expected.size());
}

TEST_F(SelectionTest, ABackupStartsAtTheSourceWindowAndSelectsAboveItsEnd) {
  auto made = Fresh({.seed = 5, .questions = 60});
  {
    const xbase::Data4 p = xbase::d4open(Engine().EngineHandle, made.install.course + "/printopt.dbf");
    // Two print option rows are appended straight into the table before the course is opened, so
    // the selection sees them as ordinary rows.
    for (std::int32_t id : {5, 150000}) {  // below the window of printing options, and far above it
      xbase::d4appendStart(p, 0);
      xbase::d4blank(p);
      xbase::f4assign(xbase::d4field(p, "print_id"), FormatID(id));
      xbase::d4append(p);
    }
    xbase::d4close(p);
  }
  Open(made);
  // A backup leaves out identifier 5 but takes 150000 exactly once; the restore below, over the
  // same rows, takes 5.
  Settings().Operation = kBackupOperation;
  SelectAllRecords();
  const auto& backup = Mapping(kPrintOptTable).SelectedIDs;
  EXPECT_EQ(std::count(backup.begin(), backup.end(), 5), 0);
  EXPECT_EQ(std::count(backup.begin(), backup.end(), 150000), 1);
  Settings().Operation = kRestoreOperation;
  SelectAllRecords();
  const auto& restore = Mapping(kPrintOptTable).SelectedIDs;
  EXPECT_EQ(std::count(restore.begin(), restore.end(), 5), 1);
}

TEST_F(SelectionTest, AGradebookSessionInAnInteractiveRunIsTakenOutAgain) {
  auto made = Fresh({.seed = 9, .questions = 60});
  const auto& c = made.content;
  const auto& session = c.sessions[0];
  {
    // The session's class becomes one the gradebook made (10000 and above).
    const xbase::Data4 s = xbase::d4open(Engine().EngineHandle, made.install.course + "/students.dbf");
    // Every student row in the session's class is moved to class 10001, so the session now links
    // to a gradebook class.
    for (int rc = xbase::d4top(s); rc == 0; rc = xbase::d4skip(s, 1))
      if (xbase::f4long(xbase::d4field(s, "class_id")) == session.classId)
        xbase::f4assign(xbase::d4field(s, "class_id"), FormatID(10001));
    xbase::d4close(s);
  }
  Open(made);
  // FindGradebookLink returns the linked class as formatted text, and "-1" when the session is not
  // found.
  EXPECT_EQ(FindGradebookLink(FormatID(session.id)), FormatID(10001));
  EXPECT_EQ(FindGradebookLink(FormatID(999)), "-1");  // not found: the current row has no session questions either
  Settings().Interactive = true;
  ResetSelections();
  SelectID(kSessionsTable, session.id);
  // In an interactive run the gradebook session is taken out again: its entry is left as 0 rather
  // than removed, while its session questions stay selected and its activity is not added.
  EXPECT_EQ(Mapping(kSessionsTable).SelectedIDs, Ids{0});
  EXPECT_FALSE(Mapping(kSesQuestsTable).SelectedIDs.empty());
  EXPECT_TRUE(Mapping(kTemplatesTable).SelectedIDs.empty());
  // The entry stays 0 after a second selection, so the session is neither re-added nor duplicated.
  SelectID(kSessionsTable, session.id);  // not selected a second time
  EXPECT_EQ(Mapping(kSessionsTable).SelectedIDs, Ids{0});
}

TEST_F(SelectionTest, GradebookClassesMoveToTheFrontButTheFirstStays) {
  Open(Shared());
  // 100001 and 100002 play the gradebook classes and 500 an ordinary one. The cases pin exact
  // results: {500, 100001, 100002} becomes {100001, 100002, 500}, and an empty selection stays
  // empty.
  const std::int32_t a = 100001, b = 100002, c = 500;
  const std::pair<Ids, Ids> cases[] = {{{c, a, b}, {a, b, c}}, {{a, c, b}, {b, a, c}}, {{c, 7, a}, {a, c, 7}}, {{}, {}}};
  for (const auto& [given, expected] : cases) {
    Mapping(kClassesTable).SelectedIDs = given;
    OrderClassSelection();
    EXPECT_EQ(Mapping(kClassesTable).SelectedIDs, expected);
  }
}

TEST_F(SelectionTest, LinkedIdentifiersOfExamsSessionsAndActivities) {
  const auto& made = Shared();
  const auto& c = made.content;
  Open(made);
  Ids exam, session;
  for (const auto& eq : c.examQuestions)
    if (eq.examId == c.exams[2].id) exam.push_back(eq.questId);
  for (const auto& sq : c.sessionQuestions)
    if (sq.sessionId == c.sessions[1].id) session.push_back(sq.questId);
  // By its second key, the exam question table yields the question identifiers of one exam; they
  // are compared sorted, so order does not matter here.
  EXPECT_EQ(Sorted(GetLinkedIDsBySecondKey(c.exams[2].id, Src().ExamQues)), Sorted(exam));
  EXPECT_EQ(GetLinkedIDsByFirstKey(c.sessions[1].id, Src().SesQuests).size(), session.size());
  // No exam in the shared course has identifier 1, so the lookup must come back empty rather than
  // fail.
  EXPECT_TRUE(GetLinkedIDsBySecondKey(1, Src().ExamQues).empty());
  const auto& activity = c.activities.back();
  EXPECT_EQ(GetActivityQuestionIDs(activity.id, Src().Templates), activity.questionIds);
}

// A question number no identifier can hold counts as no number (0), never as the
// wrapped value of another question.
TEST_F(SelectionTest, AnActivityQuestionNumberThatDoesNotFitIsNone) {
  course_maker::CourseOptions options;
  options.questions = 40;
  const course_maker::MadeCourse made = Fresh(options);
  Open(made);
  const auto& activity = made.content.activities.back();
  // The tag is selected and the seek must succeed so that the memo assigned below belongs to this
  // activity's record.
  xbase::d4tagSelect(Src().Templates.Data, Src().Templates.TemplateIDTag);
  ASSERT_EQ(xbase::d4seek(Src().Templates.Data, FormatID(activity.id)), 0);
  // 2^32 + 20007 would read as 20007 if cut to 32 bits; it must read as 0 instead, like
  // 99999999999, while 20003 is kept.
  const std::string wrapped = std::to_string(4294967296LL + 20007);
  ASSERT_EQ(xbase::f4memoAssign(Src().Templates.Blob, "<a><question_id>99999999999</question_id><question_id>" +
                                                          wrapped + "</question_id><question_id>20003</question_id></a>"),
            0);
  EXPECT_EQ(GetActivityQuestionIDs(activity.id, Src().Templates), (Ids{0, 0, 20003}));
}

}  // namespace
}  // namespace transfer_test
