// Whole transfers from the realistic course into a second course: identifier mapping
// by remap mode, the overwrite questions, the row and image copy, activity rewriting.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>

#include "core/settings.h"
#include "data/catalogue.h"
#include "data/codebase.h"
#include "data/id_ranges.h"
#include "data/key_text.h"
#include "data/standards.h"
#include "engine/transfer/activity_remap.h"
#include "engine/transfer/database_sets.h"
#include "engine/transfer/id_mapping.h"
#include "engine/transfer/overwrite_questions.h"
#include "engine/transfer/row_copy.h"
#include "engine/transfer/selection.h"
#include "engine/transfer/table_mapping.h"
#include "platform/xbase/xbase.h"
#include "transfer_fixture.h"
#include "transfer_run.h"

namespace transfer_test {
namespace {

namespace fs = std::filesystem;
using namespace tolvarin;
using course_maker::CourseOptions;

// mapped is BuildMappings' result, and copied is CopyTables' result, which is only tried when
// mapping succeeded. Each map goes from a source id to the id LookupNewID reports, where 0 means
// the row was not brought (see the "No" answer below). nodes holds StandardNodeMap's key texts.
struct Outcome {
  bool mapped = false, copied = false;
  std::map<std::int32_t, std::int32_t> questions, exams, images, activities;
  std::map<std::string, std::string> nodes;
};

class CopyTest : public TransferTest {
 protected:
  // A source course and an empty course beside it in the same installation.
  void Make(int questions = 200, std::uint32_t seed = 1) {
    // A fresh source course plus an empty "Chemistry" course in the same installation. The restore
    // operation makes every run an import; the backup test below sets operation 1 itself.
    made_ = Fresh({.seed = seed, .questions = questions});
    dest_ = course_maker::AddCourse(made_.install, "Chemistry", 4, "Chemistry");
    UseCourse(made_.install, dest_);
    Settings().Mode = kUserContentMode;
    Settings().Operation = kRestoreOperation;
  }
  // Rewrites the whole host settings file each time. Lines go into the [Tolvarin] section, where
  // the range modes find RangeStart and RangeEnd.
  void HostSettings(const std::string& lines) {
    testing_support::WriteFile(made_.install.app + "/Kestal.INI", "[Edition]\r\nDatabasesPath=Databases\r\n\r\n[Tolvarin]\r\n" + lines);
  }
  // The steps keep the order the engine needs: open both sides, select every record, map, then
  // copy only if mapping succeeded. All lookups are read before UninitSrc and UninitDest close the
  // run.
  Outcome Run() {
    Outcome o;
    OpenSource(made_.install.course);
    OpenDestination(dest_);
    SelectAllRecords();
    o.mapped = BuildMappings();
    if (o.mapped) o.copied = CopyTables();
    for (const auto& q : made_.content.questions) o.questions[q.id] = LookupNewID(kQuestsTable, q.id);
    for (const auto& e : made_.content.exams) o.exams[e.id] = LookupNewID(kExamsTable, e.id);
    for (const auto& a : made_.content.activities) o.activities[a.id] = LookupNewID(kTemplatesTable, a.id);
    for (std::int32_t i : made_.content.imageIds) o.images[i] = LookupNewID(kImageFiles, i);
    o.nodes = StandardNodeMap();
    UninitSrc();
    UninitDest();
    return o;
  }
  std::map<std::int32_t, std::string> QuestionTexts(const std::string& course) {
    std::map<std::int32_t, std::string> texts;
    for (const Row& r : ReadRows(course, "quests")) texts[Num(r.at("quest_id"))] = r.at("question");
    return texts;
  }
  // Appends a question (and its question type row) to a course.
  static void AddQuestion(const std::string& course, std::int32_t id, const std::string& text) {
    const xbase::Data4 q = xbase::d4open(Engine().EngineHandle, course + "/quests.dbf");
    xbase::d4appendStart(q, 0);
    xbase::d4blank(q);
    xbase::f4assign(xbase::d4field(q, "quest_id"), FormatID(id));
    xbase::f4memoAssign(xbase::d4field(q, "question"), text);
    xbase::d4append(q);
    xbase::d4close(q);
    const xbase::Data4 t = xbase::d4open(Engine().EngineHandle, course + "/questype.dbf");
    xbase::d4appendStart(t, 0);
    xbase::d4blank(t);
    xbase::f4assign(xbase::d4field(t, "quest_id"), FormatID(id));
    xbase::d4append(t);
    xbase::d4close(t);
  }
  // The row is found through the QUEST_ID tag by its padded id. The memo change has no explicit
  // write call and is stored when the table closes. A failed seek ends only this helper, through
  // ASSERT.
  static void SetQuestionText(const std::string& course, std::int32_t id, const std::string& text) {
    const xbase::Data4 q = xbase::d4open(Engine().EngineHandle, course + "/quests.dbf");
    xbase::d4tagSelect(q, xbase::d4tag(q, "QUEST_ID"));
    ASSERT_EQ(xbase::d4seek(q, FormatID(id)), 0);
    xbase::f4memoAssign(xbase::d4field(q, "question"), text);
    xbase::d4close(q);
  }

  course_maker::MadeCourse made_;
  std::string dest_;
};

// Into an empty course, every remap mode lands every row with the identifiers its
// rules name, and every reference in the destination points at a row there.
TEST_F(CopyTest, EveryRemapModeLandsEveryRowWithItsReferences) {
  struct Case {
    long mode;
    std::string settings;
  };
  // Modes 4, 5 and 7 read their range from the host settings, and the other modes get none.
  const Case cases[] = {{1, ""},
                        {2, ""},
                        {3, ""},
                        {4, "RangeStart=300000\r\nRangeEnd=309999\r\n"},
                        {5, "RangeStart=100000\r\nRangeEnd=199999\r\n"},
                        {6, ""},
                        {7, "RangeStart=500000\r\n"}};
  for (const auto& c : cases) {
    SCOPED_TRACE("mode " + std::to_string(c.mode));
    Make();
    HostSettings(c.settings);
    Settings().ImportMode = c.mode;
    // The current course, CourseID 3, is set for every mode; mode 6's expectation of 400000 + id
    // is checked under it.
    CourseRecord course;
    course.CourseID = 3;
    course.Path = dest_;
    SetCurrentCourse(course);
    const Outcome o = Run();
    ASSERT_TRUE(o.mapped);
    ASSERT_TRUE(o.copied);
    const auto& content = made_.content;
    EXPECT_EQ(ReadRows(dest_, "quests").size(), content.questions.size());
    EXPECT_EQ(ReadRows(dest_, "examques").size(), content.examQuestions.size());
    EXPECT_EQ(ReadRows(dest_, "sesresults").size(), content.results.size());
    EXPECT_EQ(ReadRows(dest_, "stanques").size(), content.links.size());
    // The activity the teacher deleted stays behind.
    const auto live = std::count_if(content.activities.begin(), content.activities.end(), [](const auto& a) { return !a.deleted; });
    // The deleted activity is not copied, so only the live ones are counted.
    EXPECT_EQ(ReadRows(dest_, "templates").size(), static_cast<std::size_t>(live));
    std::size_t attributes = 0;
    for (const char* t : {"charattributes", "enumattributes", "memoattributes"}) attributes += ReadRows(dest_, t).size();
    EXPECT_EQ(attributes, content.attributes.size());
    // An empty result means every reference in the destination resolves to a row there.
    EXPECT_EQ(DanglingReferences(dest_), std::vector<std::string>{});

    // Only mode 7 advances this. Its ids run consecutively from RangeStart in the order the course
    // maker lists the questions, so the first gets 500000 and the next 500001.
    std::int32_t expectedNext = 500000;
    for (const auto& q : content.questions) {
      const std::int32_t n = o.questions.at(q.id);
      // Expected ids by mode: 1 at or above 20000, 2 within 1 to 19999, 3 unchanged, 4 inside the
      // configured window, 5 as 100000 + id, 6 as 400000 + id, and 7 counted up from 500000.
      switch (c.mode) {
        case 1: EXPECT_GE(n, 20000); break;
        case 2: EXPECT_TRUE(n >= 1 && n <= 19999) << n; break;
        case 3: EXPECT_EQ(n, q.id); break;
        case 4: EXPECT_TRUE(n >= 300000 && n <= 309999) << n; break;
        case 5: EXPECT_EQ(n, 100000 + q.id); break;
        case 6: EXPECT_EQ(n, 400000 + q.id); break;
        case 7: EXPECT_EQ(n, expectedNext++); break;
      }
    }
    // Each question's row holds its own text under its new identifier.
    const auto texts = QuestionTexts(dest_);
    for (const auto& q : content.questions)
      EXPECT_EQ(texts.at(o.questions.at(q.id)).rfind("Q" + std::to_string(q.id) + ":", 0), 0u);

    // Activities name the new identifiers of their questions, chains or not.
    const auto rows = ReadRows(dest_, "templates");
    for (const auto& a : content.activities) {
      if (a.deleted) continue;
      const auto row = std::find_if(rows.begin(), rows.end(),
                                    [&](const Row& r) { return Num(r.at("templateid")) == o.activities.at(a.id); });
      ASSERT_NE(row, rows.end()) << a.name;
      std::vector<std::string> expected;
      for (std::int32_t q : a.questionIds) expected.push_back(FormatID(o.questions.at(q)));
      // The question_id elements of each copied activity list the new padded ids in the same order
      // as its source questions.
      EXPECT_EQ(Elements(row->at("blob"), "question_id"), expected) << a.name;
    }
    // Publisher images keep their number; user images follow the map, files included.
    for (const auto& [old, now] : o.images) {
      // Ids below 20000 stay in every mode, and every image stays in mode 3. No image maps to 0,
      // so every one is brought.
      if (old < 20000 || c.mode == 3) {
        EXPECT_EQ(now, old);
      }
      EXPECT_NE(now, 0);
    }
    // User-made nodes of a tree whose destination has none start at 20001, consecutively,
    // identifiers kept or not.
    if (c.mode == 1 || c.mode == 3) {
      std::set<std::int32_t> tree1;
      for (const auto& [old, now] : o.nodes)
        if (ParseStandardKey(now).TreeID == 1) tree1.insert(ParseStandardKey(now).NodeID);
      ASSERT_FALSE(tree1.empty());
      EXPECT_EQ(*tree1.begin(), 20001);
      EXPECT_EQ(*tree1.rbegin(), 20000 + static_cast<std::int32_t>(tree1.size()));
    }
  }
}

// The destination already holds 300 of its own questions plus one at 29999. Every earlier text
// must survive, and the count must grow by exactly the source's questions, so no new id landed on
// an existing row.
TEST_F(CopyTest, NewIdentifiersNeverLandOnRowsTheDestinationHolds) {
  Make(200, 1);
  course_maker::FillCourse(dest_, {.seed = 2, .questions = 300});
  AddQuestion(dest_, 29999, "the window's last identifier, taken");
  const auto before = QuestionTexts(dest_);
  const auto examsBefore = ReadRows(dest_, "exams");
  const Outcome o = Run();
  ASSERT_TRUE(o.copied);
  const auto after = QuestionTexts(dest_);
  for (const auto& [id, text] : before) EXPECT_EQ(after.at(id), text) << id;
  EXPECT_EQ(after.size(), before.size() + made_.content.questions.size());
  EXPECT_EQ(ReadRows(dest_, "exams").size(), examsBefore.size() + made_.content.exams.size());
  // Each earlier exam row must still be present, compared field by field.
  for (const Row& e : examsBefore) {
    const auto rows = ReadRows(dest_, "exams");
    EXPECT_TRUE(std::any_of(rows.begin(), rows.end(), [&](const Row& r) { return r == e; })) << e.at("exam_id");
  }
  EXPECT_EQ(DanglingReferences(dest_), std::vector<std::string>{});
}

TEST_F(CopyTest, AnExhaustedWindowStopsBeforeAnythingIsWritten) {
  Make(200, 1);
  course_maker::FillCourse(dest_, {.seed = 2, .questions = 300});
  // The window 20000 to 20150 is already taken by the destination's questions, so remapping into
  // it finds no free id.
  HostSettings("RangeStart=20000\r\nRangeEnd=20150\r\n");  // the destination's own questions fill it
  Settings().ImportMode = kRemapToRangeImportMode;
  const auto before = QuestionTexts(dest_);
  const Outcome o = Run();
  // Mapping fails before CopyTables runs: the texts stay as they were and one box explains which
  // table ran out.
  EXPECT_FALSE(o.mapped);
  EXPECT_EQ(QuestionTexts(dest_), before);
  ASSERT_EQ(presenter_->Shown().size(), 1u);
  EXPECT_EQ(presenter_->Shown()[0].box.text.rfind("There are no free identifiers left for new QUESTS rows", 0), 0u);
}

TEST_F(CopyTest, OverwriteQuestionsAreAskedInInteractiveRunsOnly) {
  for (const bool interactive : {true, false}) {
    SCOPED_TRACE(interactive ? "interactive" : "unattended");
    Make(60, 1);
    fs::remove_all(dest_);
    // With ids kept and the destination a full copy, every question collides. Two destination
    // texts are changed so that an overwrite shows.
    fs::copy(made_.install.course, dest_);  // the destination holds every row already
    SetQuestionText(dest_, 1, "changed one");
    SetQuestionText(dest_, 2, "changed two");
    Settings().ImportMode = kRemapNothingImportMode;
    Settings().Interactive = interactive;
    SetUserAccessLevel(2);
    // "No" answers question 1 and "Yes to All" covers the rest, which is why an interactive pass
    // shows exactly two boxes. The unattended pass uses no answer and overwrites without asking.
    for (const char* answer : {"No", "Yes to All"}) presenter_->Push(answer);
    const Outcome o = Run();
    ASSERT_TRUE(o.copied);
    const auto texts = QuestionTexts(dest_);
    std::vector<std::string> overwrite;
    for (const auto& shown : presenter_->Shown())
      if (shown.box.title == "Overwrite") overwrite.push_back(shown.box.text);
    if (interactive) {
      ASSERT_EQ(overwrite.size(), 2u);
      EXPECT_EQ(overwrite[0],
                "This package file contains a question with ID# 0000001. A question with this same ID already exists "
                "in your database. Would you like to overwrite it?");
      EXPECT_EQ(texts.at(1), "changed one");  // No: left as it was
      // A question kept by "No" gets 0: it is not copied.
      EXPECT_EQ(o.questions.at(1), 0);
    } else {
      EXPECT_TRUE(presenter_->Shown().empty());
      EXPECT_EQ(texts.at(1).rfind("Q1:", 0), 0u);
    }
    EXPECT_EQ(texts.at(2).rfind("Q2:", 0), 0u);  // overwritten
    // Collisions replace rows and add none, so the count equals the source's.
    EXPECT_EQ(texts.size(), made_.content.questions.size());
    // The fixture is rebuilt between passes so the second starts with a fresh installation and
    // presenter.
    TearDown();
    SetUp();
  }
}

// Asked in an interactive import and in a game import, which runs unattended alike.
TEST_F(CopyTest, RemapFromIdWarnsBeforeOverwritingAndNoWritesNothing) {
  for (const bool gameImport : {false, true}) {
    SCOPED_TRACE(gameImport ? "game import" : "interactive import");
    Make(60, 1);
    // The destination holds the same questions (nothing else, so nothing is asked by name).
    for (const char* file : {"quests.dbf", "quests.cdx", "quests.fpt"})
      fs::copy_file(made_.install.course + "/" + file, dest_ + "/" + file, fs::copy_options::overwrite_existing);
    HostSettings("RangeStart=20000\r\n");
    Settings().ImportMode = kRemapFromIdImportMode;
    Settings().Interactive = !gameImport;
    Settings().GameImport = gameImport;
    // Changing the destination's question 20000 makes any overwrite of it visible.
    SetQuestionText(dest_, 20000, "the teacher's own");
    // The single "No" to the overwrite warning stops the copy after mapping, so nothing is written
    // in either pass.
    presenter_->Push("No");
    const Outcome o = Run();
    EXPECT_TRUE(o.mapped);
    EXPECT_FALSE(o.copied);
    EXPECT_EQ(QuestionTexts(dest_).at(20000), "the teacher's own");
    ASSERT_FALSE(presenter_->Shown().empty());
    const std::string& text = presenter_->Shown().back().box.text;
    // The warning lists the padded ids that would be overwritten, starting at RangeStart, and ends
    // with the question.
    EXPECT_EQ(text.rfind("Importing these questions will overwrite the following question ids: \r\n\r\n0020000 0020001 ", 0), 0u);
    EXPECT_NE(text.find("\r\n\r\nAre you sure you want to continue?"), std::string::npos);
    TearDown();
    SetUp();
  }
}

TEST_F(CopyTest, UsersComeOnceAndOwnersFollowThem) {
  Make(60, 1);
  // The destination brand holds another user at 2: the teachers must move up.
  const std::string otherBrand = (temp_.path() / "Other/Databases/Corvane").string();
  fs::create_directories(otherBrand + "/Area");
  fs::copy(made_.install.blank + "/users.dbf", otherBrand + "/users.dbf");
  fs::copy(made_.install.blank + "/users.cdx", otherBrand + "/users.cdx");
  fs::remove_all(dest_);
  dest_ = otherBrand + "/Area/Course";
  fs::create_directories(dest_);
  for (const auto& e : fs::directory_iterator(made_.install.blank))
    if (e.path().filename().string() != "users.dbf" && e.path().filename().string() != "users.cdx")
      fs::copy(e.path(), dest_ + "/" + e.path().filename().string());
  {
    const xbase::Data4 u = xbase::d4open(Engine().EngineHandle, otherBrand + "/users.dbf");
    xbase::d4appendStart(u, 0);
    xbase::d4blank(u);
    xbase::f4assign(xbase::d4field(u, "user_id"), "0000002");
    xbase::f4assign(xbase::d4field(u, "user_name"), "ZHANG");
    xbase::d4append(u);
    xbase::d4close(u);
  }
  Settings().Interactive = true;
  SetUserAccessLevel(1);
  const Outcome o = Run();
  ASSERT_TRUE(o.copied);
  std::map<std::string, int> byName;
  std::map<std::string, std::int32_t> idOf;
  for (const Row& r : ReadRows(otherBrand, "users")) {
    ++byName[r.at("user_name")];
    idOf[r.at("user_name")] = Num(r.at("user_id"));
  }
  // Each user appears exactly once after the copy. ZHANG keeps 2, so the source's SMITH, also 2,
  // must move above it.
  for (const char* name : {"LATSEK", "MENTOR", "ZHANG", "SMITH", "GARCIA", "NGUYEN", "OKAFOR"}) EXPECT_EQ(byName[name], 1) << name;
  EXPECT_EQ(idOf["ZHANG"], 2);
  EXPECT_GT(idOf["SMITH"], 2);
  // A question of SMITH (2 in the source) belongs to SMITH's new number.
  const auto smith = std::find_if(made_.content.questions.begin(), made_.content.questions.end(),
                                  [](const auto& q) { return q.userId == 2; });
  ASSERT_NE(smith, made_.content.questions.end());
  // SMITH's question in the destination carries SMITH's new user id rather than the old 2.
  for (const Row& r : ReadRows(dest_, "quests"))
    if (Num(r.at("quest_id")) == o.questions.at(smith->id)) {
      EXPECT_EQ(Num(r.at("user_id")), idOf["SMITH"]);
    }
}

TEST_F(CopyTest, CancellingThePreviewWritesNothing) {
  Make(60, 1);
  Settings().Interactive = true;
  // A preview that returns false cancels after mapping, so nothing is copied.
  SetImportPreview([] { return false; });
  Outcome o = Run();
  SetImportPreview(nullptr);
  EXPECT_TRUE(o.mapped);
  EXPECT_FALSE(o.copied);
  EXPECT_TRUE(ReadRows(dest_, "quests").empty());
  // Without a preview callback a box with kPreviewText is shown; answering "Cancel" also leaves
  // the destination empty.
  presenter_->Push("Cancel");  // the stand-in box
  o = Run();
  EXPECT_FALSE(o.copied);
  EXPECT_TRUE(ReadRows(dest_, "quests").empty());
  EXPECT_EQ(presenter_->Shown().back().box.text, kPreviewText);
}

TEST_F(CopyTest, DuplicateQuestionsReuseTheDestinationsLastMatch) {
  Make(60, 1);
  fs::remove_all(dest_);
  fs::copy(made_.install.course, dest_);
  const auto& q = made_.content.questions.back();
  const std::string text = QuestionTexts(made_.install.course).at(q.id);
  // The destination is a full copy of the source plus a second copy, at 29000, of the last
  // question's text.
  AddQuestion(dest_, 29000, text);  // a later copy of the same question
  Settings().Interactive = true;
  OpenSource(made_.install.course);
  OpenDestination(dest_);
  SelectAllRecords();
  ASSERT_TRUE(BuildMappings());
  presenter_->Push("Yes");
  // "Yes" answers the duplicate question. Matched questions are then not copied, LookupNewID gives
  // 0, and references go to the destination's own row.
  CheckDuplicateQuestions();
  // A match is the destination's question as it is: the package's is not copied, and
  // what names it leads to the last match.
  EXPECT_EQ(LookupNewID(kQuestsTable, made_.content.questions[3].id), 0);
  // Question 3's match is its own copy, which kept its id.
  EXPECT_EQ(LookupReferenceID(kQuestsTable, made_.content.questions[3].id), made_.content.questions[3].id);
  // The later copy at 29000 is only checked when the question has no descriptId.
  if (q.descriptId == 0) {
    EXPECT_EQ(LookupNewID(kQuestsTable, q.id), 0);
    EXPECT_EQ(LookupReferenceID(kQuestsTable, q.id), 29000);
  }
  // The question-type row follows its question's mapping.
  EXPECT_EQ(LookupNewID(kQuesTypeTable, q.id), LookupNewID(kQuestsTable, q.id));
}

TEST_F(CopyTest, BackupsKeepEveryIdentifierAndGradebookClassesFollowTheRunKind) {
  Make(100, 1);
  {
    // A class the gradebook numbered above 99999, with one student.
    const xbase::Data4 k = xbase::d4open(Engine().EngineHandle, made_.install.course + "/classes.dbf");
    xbase::d4appendStart(k, 0);
    xbase::d4blank(k);
    xbase::f4assign(xbase::d4field(k, "class_id"), "0150000");
    xbase::d4append(k);
    xbase::d4close(k);
    const xbase::Data4 s = xbase::d4open(Engine().EngineHandle, made_.install.course + "/students.dbf");
    xbase::d4appendStart(s, 0);
    xbase::d4blank(s);
    xbase::f4assign(xbase::d4field(s, "student_id"), "0009000");
    xbase::f4assign(xbase::d4field(s, "class_id"), "0150000");
    xbase::d4append(s);
    xbase::d4close(s);
  }
  // Each call sets the run kind, opens both sides and maps from scratch, reads the results, then
  // closes both sides. Backups (operation 1) keep every question and image id whatever the remap
  // mode.
  const auto mapOf = [&](int operation, bool interactive, long mode) {
    Settings().Operation = operation;
    Settings().Interactive = interactive;
    Settings().ImportMode = mode;
    OpenSource(made_.install.course);
    OpenDestination(dest_);
    SelectAllRecords();
    EXPECT_TRUE(BuildMappings());
    std::map<std::string, std::int32_t> r{{"class", LookupNewID(kClassesTable, 150000)},
                                          {"student", LookupNewID(kStudentsTable, 9000)},
                                          {"firstImage", 0}};
    for (const auto& q : made_.content.questions) EXPECT_EQ(operation == 1 ? LookupNewID(kQuestsTable, q.id) : q.id, q.id);
    for (std::int32_t i : made_.content.imageIds)
      if (operation == 1) {
        EXPECT_EQ(LookupNewID(kImageFiles, i), i);
      }
    // The lowest number a user picture (20000 and above) receives.
    std::int32_t lowest = 0;
    const IdMap& images = ImageMap();
    // The scan starts at the higher of the map's low end and 20000. It is skipped when the map is
    // empty and keeps the smallest non-zero new id; Get gives 0 for an unmapped id.
    for (std::int32_t old = std::max(images.low(), 20000); !images.Empty() && old <= images.high(); ++old)
      if (images.Get(old) && (!lowest || images.Get(old) < lowest)) lowest = images.Get(old);
    r["firstImage"] = lowest;
    UninitSrc();
    UninitDest();
    return r;
  };
  auto r = mapOf(1, false, 2);  // a backup, whatever the remap mode says
  EXPECT_EQ(r["class"], 150000);
  r = mapOf(2, false, 1);
  EXPECT_EQ(r["class"], 150000);  // unattended: kept
  EXPECT_EQ(r["student"], 9000);
  r = mapOf(2, true, 1);
  // An interactive restore leaves the class out, and its student with it. An unattended one keeps
  // both.
  EXPECT_EQ(r["class"], 0);  // interactive: left out, and its student with it
  EXPECT_EQ(r["student"], 0);
  // Into a course whose rows name no image below 18999 the first new one is 2, or the
  // first number above it that none of the package's publisher pictures keeps.
  std::int32_t first = 2;
  const auto& ids = made_.content.imageIds;
  while (std::find(ids.begin(), ids.end(), first) != ids.end()) ++first;
  r = mapOf(2, false, 2);
  EXPECT_EQ(r["firstImage"], first);
}

TEST(ActivityText, EveryElementIsRewrittenOnceEvenInChains) {
  ActivityReplacements r;
  // Chains: 20000 maps to 20021, which itself maps to 20042. Node maps hold both padded and plain
  // forms.
  r.questions = {{"0020000", "0020021"}, {"0020021", "0020042"}};
  r.nodes = {{"0020001", "0020002"}, {"20001", "20002"}, {"0020002", "0020003"}, {"20002", "20003"}};
  // Each element is rewritten once, so 0020000 becomes 0020021 and not 0020042. The unpadded
  // question "20000" is not a key and stays. Element names match in any case while the written
  // case is kept. An unclosed element is left as it is.
  const std::pair<std::string, std::string> cases[] = {
      {"<question_id>0020000</question_id><question_id>0020021</question_id>",
       "<question_id>0020021</question_id><question_id>0020042</question_id>"},
      {"<node_id>20001</node_id><node_id>0020002</node_id>", "<node_id>20002</node_id><node_id>0020003</node_id>"},
      {"<question_id>20000</question_id>", "<question_id>20000</question_id>"},  // no leading zeros: left
      // Element names in any case; the teacher's text around them stays as written.
      {"<Activity><Title>Plant Osmosis</Title><QUESTION_ID>0020000</QUESTION_ID><Node_ID>20001</NODE_id>",
       "<Activity><Title>Plant Osmosis</Title><QUESTION_ID>0020021</QUESTION_ID><Node_ID>20002</NODE_id>"},
      {"<question_id>0020000", "<question_id>0020000"},
      {"plain text", "plain text"},
  };
  for (const auto& [given, expected] : cases) EXPECT_EQ(RemapActivityText(given, r), expected) << given;

  // Into a live course, a question the import does not bring would name the course's
  // question of that number where the course holds one (20077 here): its entry is left
  // out (the element alone where it shares its entry), and counted. One the course does
  // not hold (20078), a text that is no identifier, and none itself stay.
  r.leaveOut = [](std::int32_t q) { return q == 20077; };
  int cut = 0;
  EXPECT_EQ(RemapActivityText("<questions><question><question_id>0020000</question_id></question>\r\n"
                              "<Question> <QUESTION_ID>0020077</QUESTION_ID>\r\n</Question>"
                              "<question><question_id>0020078</question_id></question>"
                              "<question><text>Why?</text><question_id>0020077</question_id></question>"
                              "<question_id>20077</question_id><question_id>0000000</question_id></questions>"
                              "<node_id>0020077</node_id>",
                              r, &cut),
            "<questions><question><question_id>0020021</question_id></question>\r\n"
            "<question><question_id>0020078</question_id></question>"
            "<question><text>Why?</text></question>"
            "<question_id>20077</question_id><question_id>0000000</question_id></questions>"
            "<node_id>0020077</node_id>");
  EXPECT_EQ(cut, 2);
  r.leaveOut = {};

  testing_support::TempDir dir;
  const std::string lda = "<activity>\r\n<question_id>0020021</question_id>\r\n<node_id>20001</node_id>\r\n</activity>";
  testing_support::WriteFile(dir.path() / "one.lda", lda);
  testing_support::WriteFile(dir.path() / "two.LDA", "nothing to see\n");
  testing_support::WriteFile(dir.path() / "three.txt", lda);
  // Files ending in .lda in any case are rewritten; other files are left alone.
  RemapActivityFiles(dir.str(), r);
  EXPECT_EQ(testing_support::ReadFile(dir.path() / "one.lda"),
            "<activity>\r\n<question_id>0020042</question_id>\r\n<node_id>20002</node_id>\r\n</activity>");
  EXPECT_EQ(testing_support::ReadFile(dir.path() / "two.LDA"), "nothing to see\n");
  EXPECT_EQ(testing_support::ReadFile(dir.path() / "three.txt"), lda);
}

// Another program appends to and reads the destination while the copy writes it.
TEST_F(CopyTest, APeerWritingTheDestinationMeanwhileLosesNoRowOnEitherSide) {
  Make(300, 1);
  const std::string path = dest_ + "/quests.dbf";
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  // Output buffers are flushed before forking so the child cannot write them a second time.
  std::fflush(nullptr);
  const pid_t pid = fork();
  // The child opens its own engine and table, signals on the pipe once it is open, then appends
  // 300 rows from 700000 on, reading the first rows after each append. _exit skips the test
  // framework's exit handlers. Codes 1 and 2 tell a failed open from a failed append.
  if (pid == 0) {
    close(ready[0]);
    const xbase::Code4 code = xbase::d4init();
    xbase::code4autoOpen(code, 1);
    const xbase::Data4 q = xbase::d4open(code, path);
    if (q == 0) _exit(1);
    (void)!write(ready[1], "r", 1);
    for (int i = 0; i < 300; ++i) {
      xbase::d4appendStart(q, 0);
      xbase::d4blank(q);
      xbase::f4assign(xbase::d4field(q, "quest_id"), FormatID(700000 + i));
      xbase::f4memoAssign(xbase::d4field(q, "question"), "peer " + std::to_string(i));
      if (xbase::d4append(q) != 0) _exit(2);
      long seen = 0;
      for (int rc = xbase::d4top(q); rc == 0 && seen < 5; rc = xbase::d4skip(q, 1)) ++seen;
    }
    xbase::d4close(q);
    _exit(0);
  }
  close(ready[1]);
  char c = 0;
  pollfd p{ready[0], POLLIN, 0};
  // A 10-second limit means a child that never opens the table fails the test instead of hanging
  // it.
  ASSERT_GT(poll(&p, 1, 10000), 0);
  ASSERT_EQ(read(ready[0], &c, 1), 1);
  close(ready[0]);
  const Outcome o = Run();
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), 0);
  ASSERT_TRUE(o.copied);
  const auto texts = QuestionTexts(dest_);
  const auto live = std::count_if(made_.content.questions.begin(), made_.content.questions.end(),
                                  [](const auto& q) { return !q.deleted; });
  // Every live source question and every one of the peer's 300 rows must be in the destination,
  // each peer row with its own text.
  EXPECT_EQ(texts.size(), static_cast<std::size_t>(live) + 300);
  for (int i = 0; i < 300; ++i) EXPECT_EQ(texts.at(700000 + i), "peer " + std::to_string(i));
  for (const auto& q : made_.content.questions) {
    if (q.deleted) continue;
    EXPECT_EQ(texts.at(o.questions.at(q.id)).rfind("Q" + std::to_string(q.id) + ":", 0), 0u);
  }
}

}  // namespace
}  // namespace transfer_test
