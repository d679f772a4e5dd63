// Imports through the real program into a course that holds content of its own: a
// backup of a course maker course (seed 11) into a course of another seed (seed 22)
// in the same area, 300 questions into 200 for the unattended runs (game imports and
// restores), 200 into 50 for the interactive ones (under Xvfb), which answer a box for
// every question the two share. Each checks,
// from the folders alone, that the rows the teacher kept and what hangs off them are as
// they were, and that every imported reference leads to the row of the same content as
// in the package.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "core/strings.h"
#include "course_maker.h"
#include "course_tables.h"
#include "data/codebase.h"
#include "data/key_text.h"
#include "host_run.h"
#include "platform/xbase/xbase.h"
#include "platform/zip/zip.h"
#include "support/test_support.h"
#include "../engine/transfer/import_check.h"
#include "virtual_display.h"

namespace {

namespace fs = std::filesystem;
using app_testing::HostRun;
using app_testing::RunResult;
using app_testing::Shown;
using transfer_test::ImportSides;
using transfer_test::Num;
using transfer_test::Row;
using tolvarin::FormatID;

constexpr const char* kPackage = "Biology backup.zip";
constexpr const char* kRestored = "Corvane Backup Folder restored from";

std::set<std::int32_t> LiveIds(const std::string& folder, const std::string& table, const std::string& key) {
  std::set<std::int32_t> ids;
  for (const Row& r : transfer_test::ReadLiveRows(folder, table)) ids.insert(Num(r.at(key)));
  return ids;
}

const Row* Find(const std::vector<Row>& rows, const std::string& key, std::int32_t id) {
  for (const Row& r : rows)
    if (Num(r.at(key)) == id) return &r;
  return nullptr;
}

// Opens a table of a folder and runs f on the record of the identifier (tag KEY).
template <typename F>
void AtRow(const std::string& folder, const std::string& table, const std::string& tag, std::int32_t id, F f) {
  const xbase::Data4 data = xbase::d4open(tolvarin::Engine().EngineHandle, folder + "/" + table + ".dbf");
  ASSERT_NE(data, 0) << table;
  xbase::d4tagSelect(data, xbase::d4tag(data, tag));
  ASSERT_EQ(xbase::d4seek(data, FormatID(id)), 0) << table << " " << id;
  f(data);
  xbase::d4flush(data);
  xbase::d4close(data);
}

void SetField(const std::string& folder, const std::string& table, const std::string& tag, std::int32_t id,
              const std::string& field, const std::string& value) {
  AtRow(folder, table, tag, id, [&](xbase::Data4 data) {
    const xbase::Field4 f = xbase::d4field(data, field);
    ASSERT_NE(f, 0) << field;
    ASSERT_EQ(xbase::f4type(f) == 'M' ? xbase::f4memoAssign(f, value) : xbase::f4assign(f, value), 0);
  });
}

void MarkDeleted(const std::string& folder, const std::string& table, const std::string& tag, std::int32_t id) {
  AtRow(folder, table, tag, id, [](xbase::Data4 data) { xbase::d4delete(data); });
}

// Every field of a row but those named is made the other folder's row's of that identifier.
void CopyRowFields(const std::string& from, const std::string& to, const std::string& table, const std::string& tag,
                   std::int32_t id, const std::set<std::string>& except) {
  AtRow(from, table, tag, id, [&](xbase::Data4 source) {
    AtRow(to, table, tag, id, [&](xbase::Data4 target) {
      for (int j = 1; j <= xbase::d4numFields(source); ++j) {
        const xbase::Field4 f = xbase::d4fieldJ(source, j);
        if (except.count(tolvarin::ToLower(tolvarin::Trim(xbase::f4name(f))))) continue;
        const xbase::Field4 g = xbase::d4field(target, xbase::f4name(f));
        ASSERT_NE(g, 0) << xbase::f4name(f);
        const std::string value = xbase::f4memoStr(f);
        ASSERT_EQ(xbase::f4type(g) == 'M' ? xbase::f4memoAssign(g, value) : xbase::f4assign(g, value), 0);
      }
    });
  });
}

// The first live row of a table whose field holds a value of at least `from` gets a
// new value in another field; that row's first field's value (its identifier).
std::string EditFirstAbove(const std::string& folder, const std::string& table, const std::string& keyField,
                           std::int32_t from, const std::string& field, const std::string& value) {
  const xbase::Data4 data = xbase::d4open(tolvarin::Engine().EngineHandle, folder + "/" + table + ".dbf");
  EXPECT_NE(data, 0) << table;
  if (data == 0) return "";
  std::string edited;
  const xbase::Field4 key = xbase::d4field(data, keyField), f = xbase::d4field(data, field);
  for (int rc = xbase::d4top(data); rc == 0 && edited.empty(); rc = xbase::d4skip(data, 1)) {
    if (xbase::d4deleted(data) || Num(xbase::f4str(key)) < from) continue;
    EXPECT_EQ(xbase::f4type(f) == 'M' ? xbase::f4memoAssign(f, value) : xbase::f4assign(f, value), 0);
    edited = tolvarin::Trim(xbase::f4str(key));
  }
  xbase::d4flush(data);
  xbase::d4close(data);
  return edited;
}

class ImportIntoContent {
 protected:
  void MakeCourses(const HostRun& host, int packageQuestions, int courseQuestions) {
    if (tolvarin::Engine().EngineHandle == 0) tolvarin::InitCodeBase();
    made = course_maker::MakeCourse(host.Scratch() + "/Install", {.seed = 11, .questions = packageQuestions});
    dest = course_maker::AddCourse(made.install, "Chemistry", 4, "Chemistry");
    course_maker::FillCourse(dest, {.seed = 22, .questions = courseQuestions, .courseId = 4});
    backup = host.Scratch() + "/Backup";
    const RunResult backedUp = host.Run({"AppPath:" + made.install.app, "Mode:UserContent", "Operation:BACKUP",
                                         "CoursePath:" + made.install.course, "BackupPath:" + backup});
    ASSERT_EQ(backedUp.status, 0) << Shown(backedUp);
    // The tests change the backup's rows: it is restored as an older program's, without
    // the record of what it holds.
    app_testing::ForgetBackupRecord(backup);
  }
  // The package's own pictures, told apart from the destination's of the same number.
  void MarkPackagePictures() const {
    for (const auto& [name, bytes] : transfer_test::PictureFiles(backup))
      if (Num(name.substr(0, 7)) >= 20000) testing_support::WriteFile(backup + "/" + name, "the package's " + name);
  }
  void HostSettings(const std::string& lines) const {
    const std::string ini = made.install.app + "/Kestal.INI";
    testing_support::WriteFile(ini, testing_support::ReadFile(ini) + lines);
  }
  // A game import of the backup folder as it stands.
  RunResult GameImport(const HostRun& host, const std::string& import, const std::vector<std::string>& answers = {}) const {
    return host.Run({"AppPath:" + made.install.app, "Mode:UserContent", "Operation:LUDORAIMPORT", "CoursePath:" + dest,
                     "BackupPath:" + backup, "Import:" + import},
                    answers);
  }

  // Takes the given questions out of the backup's file whole, as a table cut short
  // leaves them, and counts the rows and activity elements that then name a question
  // the backup does not hold (those the teacher had deleted too).
  void LoseQuestions(const std::set<std::int32_t>& lost, int& naming, int& elements) const {
    for (std::int32_t q : lost) MarkDeleted(backup, "quests", "QUEST_ID", q);
    const xbase::Data4 quests = xbase::d4open(tolvarin::Engine().EngineHandle, backup + "/quests.dbf");
    ASSERT_NE(quests, 0);
    ASSERT_EQ(xbase::d4pack(quests), 0);
    xbase::d4close(quests);
    const auto held = LiveIds(backup, "quests", "quest_id");
    naming = elements = 0;
    for (const char* table : {"examques", "sesquests"})
      for (const Row& r : transfer_test::ReadLiveRows(backup, table)) naming += !held.count(Num(r.at("quest_id")));
    for (const Row& r : transfer_test::ReadLiveRows(backup, "templates"))
      for (const std::string& q : transfer_test::Elements(r.at("blob"), "question_id")) elements += !held.count(Num(q));
  }

  // The teacher's work on what an import by course brought (identifiers from `block`
  // on): a correct answer, a student's name, a result, and a question deleted. The
  // question edited.
  std::string TeachersWork(std::int32_t block) const {
    const std::string question = EditFirstAbove(dest, "quests", "quest_id", block, "correctans", "9");
    EXPECT_FALSE(question.empty());
    EXPECT_FALSE(EditFirstAbove(dest, "students", "student_id", block, "first_name", "Renamed").empty());
    EXPECT_FALSE(EditFirstAbove(dest, "sesresults", "sesques_id", block, "answer", "Z").empty());
    std::int32_t deleted = 0;
    for (const Row& r : transfer_test::ReadLiveRows(dest, "quests"))
      if (Num(r.at("quest_id")) > Num(question)) deleted = Num(r.at("quest_id"));
    EXPECT_NE(deleted, 0);
    if (deleted != 0) MarkDeleted(dest, "quests", "QUEST_ID", deleted);
    return question;
  }

  course_maker::MadeCourse made;
  std::string dest, backup;
};

class ImportIntoContentProcess : public app_testing::DisplayTest, protected ImportIntoContent {
 protected:
  void SetUp() override {
    DisplayTest::SetUp();
    if (IsSkipped()) return;
    MakeCourses(host, 200, 50);
  }
  // The backup zipped, flat, into the folder the file page lists.
  void Zip() const {
    std::vector<std::string> files;
    for (const auto& e : fs::directory_iterator(backup))
      if (e.is_regular_file()) files.push_back(e.path().string());
    fs::create_directories(packages());
    const zipio::Outcome zipped = zipio::WriteArchive(packages() + "/" + kPackage, files);
    ASSERT_TRUE(zipped.ok) << zipped.error;
  }
  std::string packages() const { return host.Scratch() + "/Packages"; }
  // An interactive import of the package into the course in slot `course` (the
  // destination's 4): the classification tree is taken, then the answers. (The
  // unattended backup names no course, so the file page asks nothing.)
  RunResult Import(const std::string& import, const std::vector<std::string>& answers, int course = 4) const {
    std::vector<std::string> steps{"click:cmdRestore", "Yes", std::string("pick:fileList=") + kPackage,
                                   "click:cmdContinue"};
    steps.insert(steps.end(), answers.begin(), answers.end());
    return host.RunOnDisplay({"AppPath:" + made.install.app, "Interactive:TRUE", "UserName:LATSEK", "Password:580246",
                              "AreaID:1", "CourseID:" + std::to_string(course), "Import:" + import,
                              "BackupPath:" + packages()},
                             steps, Display());
  }

  HostRun host;
};

// The package and the destination rows of the same identifier and the same name: the
// name boxes (a graded session's activity goes with its session, unasked).
int SameNamed(const std::string& package, const std::string& dest, const char* table, const char* key,
              const char* name) {
  const auto theirs = transfer_test::ReadLiveRows(dest, table);
  int same = 0;
  for (const Row& p : transfer_test::ReadLiveRows(package, table)) {
    const Row* d = Find(theirs, key, Num(p.at(key)));
    same += d != nullptr && d->at(name) == p.at(name) && p.at(name).rfind('%', 0) != 0 &&
            !transfer_test::SessionNamed(p.at(name));
  }
  return same;
}

// The package's rows whose number the course holds live: the identifier boxes of questions and exams.
int SharedLive(const std::string& package, const std::string& dest, const char* table, const char* key) {
  int n = 0;
  const auto theirs = LiveIds(dest, table, key);
  for (std::int32_t id : LiveIds(package, table, key)) n += theirs.count(id) > 0;
  return n;
}

// The session names ("0000003%") that more than one live activity of a folder carries.
std::vector<std::string> SharedSessionActivityNames(const std::string& folder) {
  std::map<std::string, int> count;
  std::vector<std::string> doubled;
  for (const Row& r : transfer_test::ReadLiveRows(folder, "templates"))
    if (transfer_test::SessionNamed(r.at("name")) && ++count[r.at("name")] == 2) doubled.push_back(r.at("name"));
  return doubled;
}

// The name boxes an interactive import asks: the package's exams, sessions, classes
// and activities whose number and name the course holds.
int NameBoxes(const std::string& package, const std::string& dest) {
  return SameNamed(package, dest, "exams", "exam_id", "name") + SameNamed(package, dest, "sessions", "session_id", "name") +
         SameNamed(package, dest, "classes", "class_id", "section") +
         SameNamed(package, dest, "templates", "templateid", "name");
}

// Interactive REMAPNOTHING, the package's session, exam and activity carrying the
// destination's names, answered No to every overwrite box by identifier and by name,
// and Yes to the duplicate check, which finds one refused question in the course.
TEST_F(ImportIntoContentProcess, NoToEveryBoxKeepsTheTeachersRowsAndLeadsEveryReferenceToThePackagesOwn) {
  MarkPackagePictures();
  const auto named = [&](const std::string& folder, const char* table, const char* key, std::int32_t id) {
    const auto rows = transfer_test::ReadLiveRows(folder, table);
    const Row* r = Find(rows, key, id);
    return r ? r->at("name") : std::string();
  };
  for (const auto& [table, key, tag, id] : {std::tuple{"sessions", "session_id", "SESSION_ID", 1},
                                            std::tuple{"exams", "exam_id", "EXAM_ID", 20001},
                                            std::tuple{"templates", "templateid", "TEMPLATEID", 1}}) {
    const std::string theirs = named(dest, table, key, id);
    ASSERT_FALSE(theirs.empty()) << table;
    SetField(backup, table, tag, id, "name", theirs);
  }
  // A refused question the duplicate check finds: a question of an exam the course
  // lacks, as the course holds that number (and without a description on both sides).
  const auto courseExams = LiveIds(dest, "exams", "exam_id");
  const auto courseQuests = transfer_test::ReadLiveRows(dest, "quests");
  const auto packageQuests = transfer_test::ReadLiveRows(backup, "quests");
  std::int32_t twin = 0;
  for (const Row& r : transfer_test::ReadLiveRows(backup, "examques")) {
    const std::int32_t q = Num(r.at("quest_id"));
    const Row* theirs = Find(courseQuests, "quest_id", q);
    const Row* ours = Find(packageQuests, "quest_id", q);
    if (!courseExams.count(Num(r.at("exam_id"))) && q != 20010 && theirs && ours && theirs->at("descriptid").empty() &&
        ours->at("descriptid").empty()) {
      twin = q;
      break;
    }
  }
  ASSERT_NE(twin, 0);
  CopyRowFields(dest, backup, "quests", "QUEST_ID", twin, {"quest_id", "user_id"});
  // The teacher's deleted rows are no rows of theirs: a question, an exam, a class.
  MarkDeleted(dest, "quests", "QUEST_ID", 20010);
  MarkDeleted(dest, "exams", "EXAM_ID", 20000);
  MarkDeleted(dest, "classes", "CLASS_ID", 2);
  // The package's printing options of a number the course holds, which no box asks about.
  SetField(backup, "printopt", "PRINT_ID", 20000, "descript", "Options 1 from the package");
  Zip();
  const ImportSides sides = transfer_test::ReadImportSides(backup, dest);

  // No to each box: a package question or exam whose number the course holds live, and
  // a session, class or activity of the same number and name.
  const int boxes = SharedLive(backup, dest, "quests", "quest_id") + SharedLive(backup, dest, "exams", "exam_id") +
                    SameNamed(backup, dest, "sessions", "session_id", "name") +
                    SameNamed(backup, dest, "classes", "class_id", "section") +
                    SameNamed(backup, dest, "templates", "templateid", "name");
  std::vector<std::string> answers(static_cast<std::size_t>(boxes), "No");
  answers.insert(answers.end(), {"Yes", "click:cmdContinue", "OK"});
  const RunResult run = Import("REMAPNOTHING", answers);
  ASSERT_EQ(run.status, 0) << Shown(run);

  EXPECT_EQ(transfer_test::KeptRowsChanged(sides, dest), std::vector<std::string>{});
  int cut = 0;
  EXPECT_EQ(transfer_test::ImportedRowsMisled(sides, dest, &cut), std::vector<std::string>{});
  // Every printing option of the course stays, named or not.
  const auto options = transfer_test::ReadLiveRows(dest, "printopt");
  for (const Row& r : sides.before.at("printopt")) {
    const Row* now = Find(options, "print_id", Num(r.at("print_id")));
    ASSERT_NE(now, nullptr) << r.at("print_id");
    EXPECT_EQ(*now, r) << r.at("print_id");
  }
  EXPECT_EQ(SharedSessionActivityNames(dest), std::vector<std::string>{});
  // What the teacher's deleted rows gave way to arrived in their place.
  EXPECT_TRUE(LiveIds(dest, "quests", "quest_id").count(20010));
  EXPECT_TRUE(LiveIds(dest, "exams", "exam_id").count(20000));
  EXPECT_TRUE(LiveIds(dest, "classes", "class_id").count(2));

  // Left out, and counted in the end message: the exam questions of the exams that
  // arrived, the session questions and the activity elements that name a question the
  // import does not bring (refused and no twin, or missing from the package).
  const auto courseQuestions = LiveIds(dest, "quests", "quest_id");  // after: the package's arrived too
  std::set<std::int32_t> brought;
  const auto theirsBefore = [&] {
    std::set<std::int32_t> ids;
    for (const Row& r : sides.before.at("quests")) ids.insert(Num(r.at("quest_id")));
    return ids;
  }();
  for (const Row& r : sides.package.at("quests"))
    if (!theirsBefore.count(Num(r.at("quest_id"))) || Num(r.at("quest_id")) == twin) brought.insert(Num(r.at("quest_id")));
  std::set<std::int32_t> examsArrived;
  std::set<std::int32_t> examsBefore;
  for (const Row& r : sides.before.at("exams")) examsBefore.insert(Num(r.at("exam_id")));
  for (const Row& r : sides.package.at("exams"))
    if (!examsBefore.count(Num(r.at("exam_id")))) examsArrived.insert(Num(r.at("exam_id")));
  int rows = 0, elements = 0;
  for (const Row& r : sides.package.at("examques"))
    rows += examsArrived.count(Num(r.at("exam_id"))) && !brought.count(Num(r.at("quest_id")));
  for (const Row& r : sides.package.at("sesquests")) rows += !brought.count(Num(r.at("quest_id")));
  for (const Row& r : sides.package.at("templates"))
    for (const std::string& q : transfer_test::Elements(r.at("blob"), "question_id")) elements += !brought.count(Num(q));
  EXPECT_GT(rows, 0);
  EXPECT_GT(elements, 0);
  EXPECT_EQ(cut, elements);
  ASSERT_FALSE(run.boxes.empty());
  const std::string& end = run.boxes.back().box.text;
  EXPECT_EQ(end.rfind(kRestored, 0), 0u) << end;
  EXPECT_NE(end.find("!\n\n" + std::to_string(rows + elements) + " rows and references that name content this "
                     "import does not bring"),
            std::string::npos)
      << end << "\nexpected " << rows << " rows and " << elements << " activity elements";
  EXPECT_GT(courseQuestions.size(), theirsBefore.size());
}

// Yes to the session whose name the course's session 1 carries, No to every other box:
// the package's session writes over the teacher's, and its activity goes with it,
// writing over the teacher's activity of that session; no two activities are named
// after one session.
TEST_F(ImportIntoContentProcess, ASessionWrittenOverTakesItsActivityWithIt) {
  const auto named = [&](const std::string& folder, const char* table, const char* key, std::int32_t id) {
    const auto rows = transfer_test::ReadLiveRows(folder, table);
    const Row* r = Find(rows, key, id);
    return r ? r->at("name") : std::string();
  };
  ASSERT_EQ(named(backup, "templates", "templateid", 1), "0000001%");
  ASSERT_EQ(named(dest, "templates", "templateid", 1), "0000001%");
  SetField(backup, "sessions", "SESSION_ID", 1, "name", named(dest, "sessions", "session_id", 1));
  SetField(backup, "templates", "TEMPLATEID", 1, "comment", "the package's activity");
  Zip();
  const int before = SharedLive(backup, dest, "quests", "quest_id") + SharedLive(backup, dest, "exams", "exam_id");
  const int sessions = SameNamed(backup, dest, "sessions", "session_id", "name");
  const int after = SameNamed(backup, dest, "classes", "class_id", "section") +
                    SameNamed(backup, dest, "templates", "templateid", "name");
  std::vector<std::string> answers(static_cast<std::size_t>(before), "No");
  answers.push_back("Yes");  // session 1, the first of the sessions asked about
  answers.insert(answers.end(), static_cast<std::size_t>(sessions - 1 + after), "No");
  answers.insert(answers.end(), {"No", "click:cmdContinue", "OK"});  // no duplicate check
  const RunResult run = Import("REMAPNOTHING", answers);
  ASSERT_EQ(run.status, 0) << Shown(run);
  for (const auto& box : run.boxes)
    EXPECT_EQ(box.box.text.find("the name \"0000001%\""), std::string::npos) << box.box.text;
  EXPECT_EQ(SharedSessionActivityNames(dest), std::vector<std::string>{});
  std::vector<std::string> comments;
  for (const Row& r : transfer_test::ReadLiveRows(dest, "templates"))
    if (r.at("name") == "0000001%") comments.push_back(r.at("comment"));
  EXPECT_EQ(comments, std::vector<std::string>{"the package's activity"});
}

// REMAPOFFSET whose numbers meet the course's own rows is refused before anything is
// copied, interactively too; the boxes before it are the name boxes, answered No.
TEST_F(ImportIntoContentProcess, AnOffsetOntoTheCoursesOwnRowsIsRefusedInteractivelyToo) {
  HostSettings("RangeStart=1\r\nRangeEnd=999999\r\n");
  Zip();
  const auto before = app_testing::FileBytes(dest);
  const int boxes = NameBoxes(backup, dest);
  std::vector<std::string> answers(static_cast<std::size_t>(boxes), "No");
  answers.push_back("OK");
  const RunResult run = Import("REMAPOFFSET", answers);
  EXPECT_EQ(run.status, 1) << Shown(run);
  ASSERT_FALSE(run.boxes.empty());
  EXPECT_EQ(run.boxes.back().box.text.rfind("The identifiers this import would give from RangeStart 1 are held by ", 0),
            0u)
      << Shown(run);
  EXPECT_EQ(app_testing::FileBytes(dest), before);
}

// The duplicate check in the default mode, answered Yes: a package question whose
// question and description texts are the course's question's (its correct answer and
// picture the package's own) is the course's question as it is. Nothing of that question
// is written, and neither the package's description nor its picture is added; the
// package's exam questions naming it lead to the course's question.
TEST_F(ImportIntoContentProcess, TheDuplicateCheckUsesTheCoursesQuestionAsItIs) {
  MarkPackagePictures();
  const auto courseQuests = transfer_test::ReadLiveRows(dest, "quests");
  const auto courseDescriptions = transfer_test::ReadLiveRows(dest, "descript");
  const auto packageQuests = transfer_test::ReadLiveRows(backup, "quests");
  const auto packageDescriptions = transfer_test::ReadLiveRows(backup, "descript");
  // A package description and the questions naming it, made the texts of a course
  // description and its questions (the correct answers the package's own), and
  // the description given a picture of its own.
  const auto byDescription = [](const std::vector<Row>& quests, const std::vector<Row>& descriptions) {
    std::map<std::int32_t, std::vector<const Row*>> grouped;
    for (const Row& r : quests)
      if (Find(descriptions, "descriptid", Num(r.at("descriptid")))) grouped[Num(r.at("descriptid"))].push_back(&r);
    return grouped;
  };
  const auto ourGroups = byDescription(packageQuests, packageDescriptions);
  const auto theirGroups = byDescription(courseQuests, courseDescriptions);
  ASSERT_FALSE(ourGroups.empty());
  ASSERT_FALSE(theirGroups.empty());
  const auto ours = std::min_element(ourGroups.begin(), ourGroups.end(),
                                     [](const auto& a, const auto& b) { return a.second.size() < b.second.size(); });
  const auto theirs = std::max_element(theirGroups.begin(), theirGroups.end(),
                                       [](const auto& a, const auto& b) { return a.second.size() < b.second.size(); });
  const std::int32_t description = ours->first;
  const std::string passage = Find(courseDescriptions, "descriptid", theirs->first)->at("descript");
  std::map<std::int32_t, std::int32_t> found;  // package question -> the course's
  for (std::size_t i = 0; i < ours->second.size(); ++i) {
    const Row& mine = *ours->second[i];
    const Row& kept = *theirs->second[i % theirs->second.size()];
    found[Num(mine.at("quest_id"))] = Num(kept.at("quest_id"));
    SetField(backup, "quests", "QUEST_ID", Num(mine.at("quest_id")), "question", kept.at("question"));
    SetField(backup, "quests", "QUEST_ID", Num(mine.at("quest_id")), "correctans", kept.at("correctans") == "1" ? "2" : "1");
  }
  SetField(backup, "descript", "DESCRIPTID", description, "descript", passage);
  SetField(backup, "descript", "DESCRIPTID", description, "image_id", FormatID(29999));
  const std::string picture = "the package's picture of its passage";
  testing_support::WriteFile(backup + "/0029999.gif", picture);
  Zip();
  const ImportSides sides = transfer_test::ReadImportSides(backup, dest);
  const int names = NameBoxes(backup, dest);
  std::vector<std::string> answers(static_cast<std::size_t>(names), "No");
  answers.insert(answers.end(), {"Yes", "click:cmdContinue", "OK"});
  const RunResult run = Import("", answers);
  ASSERT_EQ(run.status, 0) << Shown(run);

  EXPECT_EQ(transfer_test::KeptRowsChanged(sides, dest), std::vector<std::string>{});
  const auto now = transfer_test::ReadLiveRows(dest, "quests");
  for (const auto& [mine, kept] : found) {
    EXPECT_EQ(*Find(now, "quest_id", kept), *Find(courseQuests, "quest_id", kept));
    int withText = 0;
    for (const Row& r : now) withText += r.at("question") == Find(courseQuests, "quest_id", kept)->at("question");
    EXPECT_EQ(withText, 1) << mine;
  }
  int withPassage = 0;
  for (const Row& r : transfer_test::ReadLiveRows(dest, "descript")) withPassage += r.at("descript") == passage;
  EXPECT_EQ(withPassage, 1);
  for (const auto& [name, bytes] : transfer_test::PictureFiles(dest)) EXPECT_NE(bytes, picture) << name;
  // The package's exam questions of those questions name the course's.
  std::map<std::int32_t, int> naming;
  for (const Row& r : sides.before.at("examques")) --naming[Num(r.at("quest_id"))];
  for (const Row& r : transfer_test::ReadLiveRows(dest, "examques")) ++naming[Num(r.at("quest_id"))];
  for (const Row& r : sides.package.at("examques"))
    if (found.count(Num(r.at("quest_id")))) --naming[found.at(Num(r.at("quest_id")))];
  for (const auto& [mine, kept] : found) EXPECT_EQ(naming[kept], 0) << kept;
}

// An interactive import by course (the course is slot 4: its block is 500000 on), twice
// with the teacher's edits between. Run again it asks nothing more and changes nothing;
// after the edits it asks once, naming the count: No keeps every edit and the deleted
// question deleted, Yes gives the package's rows back. The name boxes are answered No.
TEST_F(ImportIntoContentProcess, ByCourseTwiceAsksOnceAboutTheTeachersEdits) {
  Zip();
  const int names = NameBoxes(backup, dest);
  const auto byCourse = [&](const std::vector<std::string>& boxes) {
    std::vector<std::string> answers(static_cast<std::size_t>(names), "No");
    answers.insert(answers.end(), boxes.begin(), boxes.end());
    answers.insert(answers.end(), {"No", "click:cmdContinue", "OK"});  // the duplicate check, the preview, the end
    return Import("REMAPBYCOURSE", answers);
  };
  const ImportSides sides = transfer_test::ReadImportSides(backup, dest);
  RunResult run = byCourse({});
  ASSERT_EQ(run.status, 0) << Shown(run);
  EXPECT_EQ(transfer_test::KeptRowsChanged(sides, dest), std::vector<std::string>{});
  const auto once = app_testing::FolderRows(dest);
  const auto pictures = app_testing::FileBytes(dest, {".gif", ".jpg"});
  run = byCourse({});
  ASSERT_EQ(run.status, 0) << Shown(run);
  EXPECT_EQ(app_testing::FolderRows(dest), once);
  EXPECT_EQ(app_testing::FileBytes(dest, {".gif", ".jpg"}), pictures);

  ASSERT_NO_FATAL_FAILURE(TeachersWork(500000));
  const auto edited = app_testing::FolderRows(dest);
  run = byCourse({"No"});
  ASSERT_EQ(run.status, 0) << Shown(run);
  EXPECT_EQ(app_testing::FolderRows(dest), edited);
  bool asked = false;
  for (const auto& box : run.boxes)
    asked = asked || box.box.text.rfind("This package file contains 4 rows with the same ID numbers as rows in your "
                                        "database that differ from them", 0) == 0;
  EXPECT_TRUE(asked) << Shown(run);

  run = byCourse({"Yes"});
  ASSERT_EQ(run.status, 0) << Shown(run);
  EXPECT_EQ(app_testing::FolderRows(dest), once);
}

// Another package of the course (the course maker's seed 33) imported by course after
// the first: it meets the rows the first brought, asks once, and No keeps every row the
// course holds as it was, what the first package brought included.
TEST_F(ImportIntoContentProcess, AnotherPackageByCourseAsksOnceAndNoKeepsEveryRow) {
  Zip();
  const auto byCourse = [&](const std::vector<std::string>& boxes) {
    std::vector<std::string> answers(static_cast<std::size_t>(NameBoxes(backup, dest)), "No");
    answers.insert(answers.end(), boxes.begin(), boxes.end());
    answers.insert(answers.end(), {"No", "click:cmdContinue", "OK"});  // the duplicate check, the preview, the end
    return Import("REMAPBYCOURSE", answers);
  };
  RunResult run = byCourse({});
  ASSERT_EQ(run.status, 0) << Shown(run);
  const std::string course = course_maker::AddCourse(made.install, "Physics", 6, "Physics");
  course_maker::FillCourse(course, {.seed = 33, .questions = 100, .courseId = 6});
  backup = host.Scratch() + "/Other";
  ASSERT_EQ(host.Run({"AppPath:" + made.install.app, "Mode:UserContent", "Operation:BACKUP", "CoursePath:" + course,
                      "BackupPath:" + backup})
                .status,
            0);
  app_testing::ForgetBackupRecord(backup);  // zipped flat, as the first
  Zip();
  const ImportSides sides = transfer_test::ReadImportSides(backup, dest);
  const auto before = app_testing::FolderRows(dest);
  run = byCourse({"No"});
  ASSERT_EQ(run.status, 0) << Shown(run);
  bool asked = false;
  for (const auto& box : run.boxes)
    asked = asked || box.box.text.find("with the same ID numbers as rows in your database that differ") != std::string::npos;
  EXPECT_TRUE(asked) << Shown(run);
  const auto after = app_testing::FolderRows(dest);
  for (const auto& [table, rows] : before)
    for (const std::string& row : rows) EXPECT_TRUE(after.at(table).count(row)) << table << ": " << row;
  EXPECT_EQ(transfer_test::ImportedRowsMisled(sides, dest), std::vector<std::string>{});
}

// An older program's package whose questions table lost rows, imported interactively
// into a course that holds questions of those numbers: the exam questions and session
// questions naming the lost ones are left out and counted in the end box, never
// attached to the course's own questions.
TEST_F(ImportIntoContentProcess, WhatNamesAQuestionThePackageLostIsLeftOutAndCounted) {
  const auto courseQuestions = LiveIds(dest, "quests", "quest_id");
  std::set<std::int32_t> lost;
  for (const char* table : {"examques", "sesquests"})
    for (const Row& r : transfer_test::ReadLiveRows(backup, table))
      if (lost.size() < (table[0] == 'e' ? 3u : 6u) && courseQuestions.count(Num(r.at("quest_id"))))
        lost.insert(Num(r.at("quest_id")));
  ASSERT_EQ(lost.size(), 6u);
  int naming = 0, elements = 0;
  ASSERT_NO_FATAL_FAILURE(LoseQuestions(lost, naming, elements));
  ASSERT_GE(naming, 6);
  Zip();
  const ImportSides sides = transfer_test::ReadImportSides(backup, dest);
  // Yes to All at the first box: every package row takes its number's place, and what
  // the package lost stays the course's own.
  const RunResult run = Import("REMAPNOTHING", {"Yes to All", "click:cmdContinue", "OK"});
  ASSERT_EQ(run.status, 0) << Shown(run);
  EXPECT_EQ(transfer_test::ImportedRowsMisled(sides, dest), std::vector<std::string>{});
  ASSERT_FALSE(run.boxes.empty());
  const std::string& end = run.boxes.back().box.text;
  EXPECT_EQ(end.rfind(kRestored, 0), 0u) << end;
  EXPECT_NE(end.find("!\n\n" + std::to_string(naming + elements) +
                     " rows and references that name content this import does not bring"),
            std::string::npos)
      << end << "\nexpected " << naming << " rows and " << elements << " activity elements";
}

// Interactive REMAPNOTHING into a course of its own with No to every box, twice: the
// first time brings what the course lacks (descriptions and activities beside the
// teacher's of their numbers among it); the second time every box is answered No
// again and nothing is added or changed.
TEST_F(ImportIntoContentProcess, ARepeatedImportWithNoToEveryBoxAddsNothing) {
  Zip();
  const auto noToEveryBox = [&] {
    // An exam kept by its number is not asked about by its name.
    const int boxes = SharedLive(backup, dest, "quests", "quest_id") + SharedLive(backup, dest, "exams", "exam_id") +
                      NameBoxes(backup, dest) - SameNamed(backup, dest, "exams", "exam_id", "name");
    std::vector<std::string> answers(static_cast<std::size_t>(boxes), "No");
    answers.insert(answers.end(), {"No", "click:cmdContinue", "OK"});  // the duplicate check, the preview, the end
    return Import("REMAPNOTHING", answers);
  };
  RunResult run = noToEveryBox();
  ASSERT_EQ(run.status, 0) << Shown(run);
  const auto once = app_testing::FolderRows(dest);
  const auto pictures = app_testing::FileBytes(dest, {".gif", ".jpg"});
  run = noToEveryBox();
  ASSERT_EQ(run.status, 0) << Shown(run);
  const auto twice = app_testing::FolderRows(dest);
  for (const auto& [table, rows] : once) EXPECT_EQ(twice.at(table).size(), rows.size()) << table;
  EXPECT_EQ(twice, once);
  EXPECT_EQ(app_testing::FileBytes(dest, {".gif", ".jpg"}), pictures);
}

// Interactive REMAPNOTHING imported twice into a course of its own: the second time
// "Yes to All" at the first box asks nothing more, and nothing changes.
TEST_F(ImportIntoContentProcess, ASecondImportAfterYesToAllAsksNothingMoreAndChangesNothing) {
  const std::string empty = course_maker::AddCourse(made.install, "Geometry", 5, "Geometry");
  Zip();
  RunResult run = Import("REMAPNOTHING", {"click:cmdContinue", "OK"}, 5);
  ASSERT_EQ(run.status, 0) << Shown(run);
  const auto once = app_testing::FolderRows(empty);
  const auto pictures = app_testing::FileBytes(empty, {".gif", ".jpg"});
  run = Import("REMAPNOTHING", {"Yes to All", "click:cmdContinue", "OK"}, 5);
  ASSERT_EQ(run.status, 0) << Shown(run);
  EXPECT_EQ(app_testing::FolderRows(empty), once);
  EXPECT_EQ(app_testing::FileBytes(empty, {".gif", ".jpg"}), pictures);
}

// Interactive REMAPNOTHING into a course of its own, Yes to All, twice: the package's
// session, class and activity that met the teacher's of their numbers (other names)
// arrived beside them the first time; the second time they are known again, as every
// row that hangs off them, and nothing changes: not even a result the teacher changed
// since in what the first import added.
TEST_F(ImportIntoContentProcess, ARepeatedImportAfterYesToAllAddsNothingBesideTheTeachersRows) {
  Zip();
  const auto before = LiveIds(dest, "sesquests", "sesques_id");
  RunResult run = Import("REMAPNOTHING", {"Yes to All", "click:cmdContinue", "OK"});
  ASSERT_EQ(run.status, 0) << Shown(run);
  ASSERT_GT(LiveIds(dest, "sessions", "session_id").size(), LiveIds(backup, "sessions", "session_id").size());
  std::int32_t beside = 0;  // a session question the import added beside the teacher's
  for (std::int32_t id : LiveIds(dest, "sesquests", "sesques_id"))
    if (!before.count(id) && !LiveIds(backup, "sesquests", "sesques_id").count(id)) beside = id;
  ASSERT_NE(beside, 0);
  {
    const xbase::Data4 results = xbase::d4open(tolvarin::Engine().EngineHandle, dest + "/sesresults.dbf");
    ASSERT_NE(results, 0);
    bool changed = false;
    for (int rc = xbase::d4top(results); rc == 0 && !changed; rc = xbase::d4skip(results, 1))
      if (!xbase::d4deleted(results) && Num(xbase::f4str(xbase::d4field(results, "sesques_id"))) == beside)
        changed = xbase::f4assign(xbase::d4field(results, "answer"), "E") == 0;
    xbase::d4flush(results);
    xbase::d4close(results);
    ASSERT_TRUE(changed);
  }
  const auto once = app_testing::FolderRows(dest);
  ASSERT_TRUE(std::any_of(once.at("sesresults").begin(), once.at("sesresults").end(),
                          [](const std::string& row) { return row.find("|E") != std::string::npos; }));
  run = Import("REMAPNOTHING", {"Yes to All", "click:cmdContinue", "OK"});
  ASSERT_EQ(run.status, 0) << Shown(run);
  const auto twice = app_testing::FolderRows(dest);
  for (const auto& [table, rows] : once) EXPECT_EQ(twice.at(table).size(), rows.size()) << table;
  EXPECT_EQ(twice, once);
}

class UnattendedImportProcess : public ::testing::Test, protected ImportIntoContent {
 protected:
  void SetUp() override { MakeCourses(host, 300, 200); }
  HostRun host;
};

// REMAPOFFSET checks every identifier it would give before anything is copied: past
// seven digits, and onto the course's own rows, it refuses and changes nothing; near
// the top of the range it imports beside every row of the course.
TEST_F(UnattendedImportProcess, AnOffsetIsCheckedBeforeAnythingIsCopied) {
  struct Case {
    const char* settings;
    const char* refusal;  // nullptr: imported
  };
  const Case cases[] = {
      {"RangeStart=9990000\r\nRangeEnd=9999999\r\n", "The identifiers of this import do not fit: "},
      {"RangeStart=999999000\r\nRangeEnd=999999999\r\n", "The identifiers of this import do not fit: "},
      {"RangeStart=1\r\nRangeEnd=999999\r\n", "The identifiers this import would give from RangeStart 1 are held by "},
      {"RangeStart=9900000\r\nRangeEnd=9999999\r\n", nullptr},
  };
  const std::string ini = testing_support::ReadFile(made.install.app + "/Kestal.INI");
  MarkPackagePictures();
  const ImportSides sides = transfer_test::ReadImportSides(backup, dest);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.settings);
    testing_support::WriteFile(made.install.app + "/Kestal.INI", ini + c.settings);
    const auto before = app_testing::FileBytes(dest);
    const RunResult run = GameImport(host, "REMAPOFFSET");
    if (c.refusal) {
      EXPECT_EQ(run.status, 1) << Shown(run);
      ASSERT_FALSE(run.boxes.empty()) << Shown(run);
      EXPECT_EQ(run.boxes.back().box.text.rfind(c.refusal, 0), 0u) << Shown(run);
      EXPECT_NE(run.boxes.back().box.text.find("Nothing was imported."), std::string::npos);
      EXPECT_EQ(app_testing::FileBytes(dest), before);
      continue;
    }
    EXPECT_EQ(run.status, 0) << Shown(run);
    EXPECT_EQ(transfer_test::KeptRowsChanged(sides, dest), std::vector<std::string>{});
    EXPECT_EQ(transfer_test::ImportedRowsMisled(sides, dest), std::vector<std::string>{});
    EXPECT_GT(LiveIds(dest, "quests", "quest_id").size(), sides.before.at("quests").size());
  }
}

// REMAPTOCORVANE gives the package's user pictures numbers below 19999, where its own
// publisher pictures keep theirs: none is given a number one of them holds, so every
// row shows its own picture.
TEST_F(UnattendedImportProcess, NoPictureTakesTheNumberOfAPublisherPicture) {
  MarkPackagePictures();
  // The package's publisher description with a picture names it as 0000012: a number
  // among those the course's next free numbers give the user pictures.
  const Row* described = nullptr;
  const auto descriptions = transfer_test::ReadLiveRows(backup, "descript");
  for (const Row& r : descriptions)
    if (Num(r.at("descriptid")) < 20000 && Num(r.at("image_id")) != 0) described = &r;
  ASSERT_NE(described, nullptr);
  const std::int32_t picture = Num(described->at("image_id"));
  const auto files = transfer_test::PictureFiles(backup);
  const auto file = files.lower_bound(FormatID(picture) + ".");
  ASSERT_TRUE(file != files.end() && file->first.rfind(FormatID(picture) + ".", 0) == 0);
  ASSERT_FALSE(transfer_test::PictureBytes(files, 12).size());
  fs::rename(backup + "/" + file->first, backup + "/0000012" + file->first.substr(7));
  SetField(backup, "descript", "DESCRIPTID", Num(described->at("descriptid")), "image_id", FormatID(12));
  const ImportSides sides = transfer_test::ReadImportSides(backup, dest);
  const RunResult run = GameImport(host, "REMAPTOCORVANE");
  ASSERT_EQ(run.status, 0) << Shown(run);
  EXPECT_EQ(transfer_test::KeptRowsChanged(sides, dest), std::vector<std::string>{});
  EXPECT_EQ(transfer_test::ImportedRowsMisled(sides, dest), std::vector<std::string>{});
}

// A game import that keeps identifiers, run twice, changes nothing the second time:
// the teacher's standards nodes it copied are known again, not added once more.
TEST_F(UnattendedImportProcess, AGameImportThatKeepsIdentifiersChangesNothingTheSecondTime) {
  ASSERT_EQ(GameImport(host, "REMAPNOTHING").status, 0);
  const auto once = app_testing::FolderRows(dest);
  const auto pictures = app_testing::FileBytes(dest, {".gif", ".jpg"});
  const RunResult run = GameImport(host, "REMAPNOTHING");
  ASSERT_EQ(run.status, 0) << Shown(run);
  EXPECT_EQ(app_testing::FolderRows(dest).at("standard").size(), once.at("standard").size());
  EXPECT_EQ(app_testing::FolderRows(dest), once);
  EXPECT_EQ(app_testing::FileBytes(dest, {".gif", ".jpg"}), pictures);
}

// Unattended, a restore and a game import that keeps identifiers write the package's
// rows over the course's rows of their numbers, as before: every package row whose
// number the course held live is there under that number with the package's content,
// and every row that changed leads to rows of the package's content.
class UnattendedOverwrite : public UnattendedImportProcess,
                            public ::testing::WithParamInterface<std::vector<std::string>> {};

TEST_P(UnattendedOverwrite, WritesThePackagesRowsOverTheCoursesRowsOfTheirNumbers) {
  const ImportSides sides = transfer_test::ReadImportSides(backup, dest);
  std::vector<std::string> args = {"AppPath:" + made.install.app, "Mode:UserContent", "CoursePath:" + dest,
                                   "BackupPath:" + backup};
  args.insert(args.end(), GetParam().begin(), GetParam().end());
  const RunResult run = host.Run(args);
  ASSERT_EQ(run.status, 0) << Shown(run);
  int overwritten = 0;
  for (const transfer_test::TableLayout& t : transfer_test::Tables()) {
    SCOPED_TRACE(t.table);
    const auto now = transfer_test::ReadLiveRows(dest, t.table);
    for (const Row& p : sides.package.at(t.table)) {
      const std::int32_t id = Num(p.at(t.key));
      if (!Find(sides.before.at(t.table), t.key, id)) continue;
      const Row* there = Find(now, t.key, id);
      ASSERT_NE(there, nullptr) << id;
      EXPECT_EQ(transfer_test::Content(*there, t), transfer_test::Content(p, t)) << id;
      ++overwritten;
    }
  }
  EXPECT_GT(overwritten, 100);
  EXPECT_EQ(transfer_test::ImportedRowsMisled(sides, dest), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Runs, UnattendedOverwrite,
                         ::testing::Values(std::vector<std::string>{"Operation:RESTORE"},
                                           std::vector<std::string>{"Operation:LUDORAIMPORT", "Import:REMAPNOTHING"}),
                         [](const auto& info) { return info.index == 0 ? "Restore" : "GameImportRemapNothing"; });

// A game import by course (REMAPBYCOURSE) gives a package's rows the numbers of a
// course block (above 100000), the same numbers every time. Run again it changes nothing. After
// the teacher edited and deleted rows it brought, and for another package of the same
// numbers, it refuses, naming the rows it would write over, and the course stays byte
// for byte as it was.
TEST_F(UnattendedImportProcess, ByCourseTwiceWithTheTeachersEditsBetween) {
  MarkPackagePictures();
  const auto byCourse = [&] { return GameImport(host, "REMAPBYCOURSE"); };
  const ImportSides sides = transfer_test::ReadImportSides(backup, dest);
  RunResult run = byCourse();
  ASSERT_EQ(run.status, 0) << Shown(run);
  EXPECT_EQ(transfer_test::KeptRowsChanged(sides, dest), std::vector<std::string>{});
  const auto once = app_testing::FolderRows(dest);
  const auto pictures = app_testing::FileBytes(dest, {".gif", ".jpg"});
  run = byCourse();
  ASSERT_EQ(run.status, 0) << Shown(run);
  EXPECT_EQ(app_testing::FolderRows(dest), once);
  EXPECT_EQ(app_testing::FileBytes(dest, {".gif", ".jpg"}), pictures);

  // The teacher's work on what arrived: a correct answer, a student's name, a result,
  // and a question deleted.
  std::string question;
  ASSERT_NO_FATAL_FAILURE(question = TeachersWork(100000));
  const auto edited = app_testing::FileBytes(dest);
  run = byCourse();
  EXPECT_EQ(run.status, 1) << Shown(run);
  ASSERT_FALSE(run.boxes.empty()) << Shown(run);
  const std::string& refusal = run.boxes.back().box.text;
  EXPECT_EQ(refusal.rfind("The identifiers this import gives by course are held by 4 rows of the course", 0), 0u)
      << refusal;
  EXPECT_NE(refusal.find("QUESTS " + FormatID(Num(question))), std::string::npos) << refusal;
  EXPECT_NE(refusal.find("Nothing was imported."), std::string::npos) << refusal;
  EXPECT_EQ(app_testing::FileBytes(dest), edited);

  // Another package of the course (the course maker's seed 33) meets the rows of the first.
  const std::string other = host.Scratch() + "/Other";
  const std::string course = course_maker::AddCourse(made.install, "Physics", 6, "Physics");
  course_maker::FillCourse(course, {.seed = 33, .questions = 100, .courseId = 6});
  ASSERT_EQ(host.Run({"AppPath:" + made.install.app, "Mode:UserContent", "Operation:BACKUP", "CoursePath:" + course,
                      "BackupPath:" + other})
                .status,
            0);
  run = host.Run({"AppPath:" + made.install.app, "Mode:UserContent", "Operation:LUDORAIMPORT", "CoursePath:" + dest,
                  "BackupPath:" + other, "Import:REMAPBYCOURSE"});
  EXPECT_EQ(run.status, 1) << Shown(run);
  ASSERT_FALSE(run.boxes.empty()) << Shown(run);
  EXPECT_EQ(run.boxes.back().box.text.rfind("The identifiers this import gives by course are held by ", 0), 0u)
      << Shown(run);
  EXPECT_EQ(app_testing::FileBytes(dest), edited);
}

// A package by course holds a question k and a question of the number the block gives k
// (one an earlier import by course brought, which keeps its number): the two would be
// one row. The import is refused before anything is copied, naming them.
TEST_F(UnattendedImportProcess, ByCourseRefusesAPackageWhoseRowsWouldShareANumber) {
  const auto questions = LiveIds(backup, "quests", "quest_id");
  ASSERT_GE(questions.size(), 2u);
  const std::int32_t kept = *questions.begin(), moved = *questions.rbegin();
  SetField(backup, "quests", "QUEST_ID", moved, "quest_id", FormatID(100000 + kept));
  const auto before = app_testing::FileBytes(dest);
  const RunResult run = GameImport(host, "REMAPBYCOURSE");
  EXPECT_EQ(run.status, 1) << Shown(run);
  ASSERT_FALSE(run.boxes.empty()) << Shown(run);
  EXPECT_EQ(run.boxes.back().box.text,
            "The identifiers this import gives by course would give two rows of the package one identifier (QUESTS " +
                FormatID(kept) + " and " + FormatID(100000 + kept) + " would both become " +
                FormatID(100000 + kept) + "), and one would be lost.  Nothing was imported.");
  EXPECT_EQ(app_testing::FileBytes(dest), before);
}

// A restore of a backup whose questions table lost rows: the exam questions and session
// questions naming them are left out and counted, never attached to the course's own
// questions of those numbers.
TEST_F(UnattendedImportProcess, ARestoreLeavesOutWhatNamesAQuestionThePackageLost) {
  std::set<std::int32_t> lost;
  for (const Row& r : transfer_test::ReadLiveRows(backup, "examques")) {
    if (lost.size() == 3) break;
    lost.insert(Num(r.at("quest_id")));
  }
  for (const Row& r : transfer_test::ReadLiveRows(backup, "sesquests")) {
    if (lost.size() == 6) break;
    lost.insert(Num(r.at("quest_id")));
  }
  int naming = 0, elements = 0;
  ASSERT_NO_FATAL_FAILURE(LoseQuestions(lost, naming, elements));
  ASSERT_GE(naming, 6);
  const ImportSides sides = transfer_test::ReadImportSides(backup, dest);
  const RunResult run = host.Run({"AppPath:" + made.install.app, "Mode:UserContent", "Operation:RESTORE",
                                  "CoursePath:" + dest, "BackupPath:" + backup});
  ASSERT_EQ(run.status, 0) << Shown(run);
  EXPECT_EQ(transfer_test::ImportedRowsMisled(sides, dest), std::vector<std::string>{});
  const std::string log = testing_support::ReadFile(made.install.app + "/tolvarin.log");
  EXPECT_NE(log.find(std::to_string(naming + elements) + " rows and references that name content this import does not bring"),
            std::string::npos)
      << log;
}

}  // namespace
