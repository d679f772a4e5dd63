// A migration into a course of another installation through the real program with
// windows (under Xvfb): the export sequence with ImportMode 6, the migration chooser
// and its folder prompt, and the copy into the target course.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "course_maker.h"
#include "course_tables.h"
#include "engine/transfer/transfer_run.h"
#include "data/codebase.h"
#include "platform/xbase/xbase.h"
#include "host_run.h"
#include "virtual_display.h"

namespace fs = std::filesystem;
using app_testing::HostRun;
using app_testing::RunResult;
using app_testing::DisplayTest;
using testing_support::ReadFile;

namespace {

std::map<std::string, std::string> Tree(const std::string& root) {
  std::map<std::string, std::string> tree;
  for (const auto& e : fs::recursive_directory_iterator(root))
    if (e.is_regular_file()) tree[fs::relative(e.path(), root).string()] = ReadFile(e.path());
  return tree;
}

// The names whose bytes differ between two trees, or that only one has.
std::vector<std::string> Changed(const std::map<std::string, std::string>& a,
                                 const std::map<std::string, std::string>& b) {
  std::vector<std::string> names;
  for (const auto& [name, bytes] : a)
    if (!b.count(name) || b.at(name) != bytes) names.push_back(name);
  for (const auto& [name, bytes] : b)
    if (!a.count(name)) names.push_back(name);
  return names;
}

class MigrationChooserProcess : public DisplayTest {
 protected:
  void SetUp() override {
    DisplayTest::SetUp();
    if (IsSkipped()) return;
    course_maker::CourseOptions options;
    options.questions = 40;
    source = course_maker::MakeCourse(host.Scratch() + "/Source", options);
    options.seed = 9;  // the target course holds content of its own
    options.questions = 30;
    target = course_maker::MakeCourse(host.Scratch() + "/Target", options);
  }
  RunResult Migrate(const std::vector<std::string>& chooserSteps, std::vector<std::string> steps = {}) const {
    steps.insert(steps.end(), {"click:cmdBackup", "click:cmdComplete"});
    steps.insert(steps.end(), chooserSteps.begin(), chooserSteps.end());
    return host.RunOnDisplay({"AppPath:" + source.install.app, "Interactive:TRUE", "UserName:latsek",
                              "Password:580246", "Brand:Corvane", "AreaID:1", "CourseID:3", "Import:RemapByCourse"},
                             steps, Display());
  }

  HostRun host;
  course_maker::MadeCourse source, target;
};

TEST_F(MigrationChooserProcess, EverySelectedRowArrivesInTheTargetCourse) {
  const auto before = app_testing::CheckFolder(target.install.course);
  const auto sourceRows = app_testing::CheckFolder(source.install.course);
  const auto sourceFiles = Tree(source.install.course);
  const RunResult run = Migrate({"click:cmdTargetPath", "text:txtFolderPath=" + target.install.app, "click:cmdOK",
                                 "pick:lstCourses=Biology", "shot:migrate", "click:cmdOK", "click:cmdContinue"});
  ASSERT_EQ(run.status, 0) << run.stderrText;
  EXPECT_TRUE(run.boxes.empty());
  const auto after = app_testing::CheckFolder(target.install.course);  // opens clean
  EXPECT_EQ(after.at("quests.dbf"), before.at("quests.dbf") + sourceRows.at("quests.dbf"));
  EXPECT_EQ(after.at("exams.dbf"), before.at("exams.dbf") + sourceRows.at("exams.dbf"));
  for (const auto& [table, rows] : before) EXPECT_GE(after.at(table), rows) << table;
  EXPECT_EQ(transfer_test::DanglingReferences(target.install.course), std::vector<std::string>{});
  EXPECT_TRUE(Changed(Tree(source.install.course), sourceFiles).empty());
}

// The target's teacher's standards nodes of the numbers the source's use describe
// other topics. Migrated through the chooser (twice) and through Office Tools' "Course
// Migration" (whose nodes keep their numbers where the target has none of them): every
// link of a migrated question names a node of the same description as in the source,
// and the second migration copies no node again.
TEST_F(MigrationChooserProcess, EveryStandardsLinkNamesTheNodeOfTheSameContent) {
  using transfer_test::Num;
  using transfer_test::ReadLiveRows;
  using transfer_test::Row;
  if (tolvarin::Engine().EngineHandle == 0) tolvarin::InitCodeBase();
  {
    const xbase::Data4 nodes = xbase::d4open(tolvarin::Engine().EngineHandle, target.install.course + "/standard.dbf");
    ASSERT_NE(nodes, 0);
    const xbase::Field4 node = xbase::d4field(nodes, "node_id"), descript = xbase::d4field(nodes, "descript");
    for (int rc = xbase::d4top(nodes); rc == 0; rc = xbase::d4skip(nodes, 1))
      if (xbase::f4long(node) >= 20000) xbase::f4memoAssign(descript, "Target's own topic " + xbase::f4str(node));
    xbase::d4close(nodes);
  }
  const auto describe = [](const std::string& course) {
    std::map<std::pair<std::int32_t, std::int32_t>, std::string> nodes;
    for (const Row& r : ReadLiveRows(course, "standard")) nodes[{Num(r.at("tree_id")), Num(r.at("node_id"))}] = r.at("descript");
    return nodes;
  };
  // Question -> the descriptions its links name.
  const auto links = [&](const std::string& course) {
    const auto nodes = describe(course);
    std::map<std::int32_t, std::multiset<std::string>> named;
    for (const Row& r : ReadLiveRows(course, "stanques")) {
      const auto found = nodes.find({Num(r.at("tree_id")), Num(r.at("node_id"))});
      named[Num(r.at("quest_id"))].insert(found == nodes.end() ? "no node" : found->second);
    }
    return named;
  };
  const auto sourceLinks = links(source.install.course);
  ASSERT_FALSE(sourceLinks.empty());
  const std::string ini = source.install.app + "/Kestal.INI";
  const std::string settings = testing_support::ReadFile(ini);
  const std::vector<std::string> office = {"click:cmdOffice", "click:optMode_5", "click:cmdOK"};
  for (const bool inHouse : {false, true}) {
    SCOPED_TRACE(inHouse ? "Office Tools" : "the chooser");
    if (inHouse) {
      testing_support::WriteFile(ini, settings + "Office=TRUE\r\n");
      target = course_maker::MakeCourse(host.Scratch() + "/Target2", {.seed = 9, .questions = 30});
    }
    const std::vector<std::string> chooser = {"click:cmdTargetPath", "text:txtFolderPath=" + target.install.app,
                                              "click:cmdOK", "pick:lstCourses=Biology", "click:cmdOK",
                                              "click:cmdContinue"};
    std::size_t nodesOnce = 0;
    for (int run = 1; run <= (inHouse ? 1 : 2); ++run) {
      const RunResult migrated = Migrate(chooser, inHouse ? office : std::vector<std::string>{});
      ASSERT_EQ(migrated.status, 0) << migrated.stderrText;
      const auto now = links(target.install.course);
      for (const auto& [question, named] : sourceLinks) {
        const auto there = now.find(question < 100000 ? 400000 + question : question);
        ASSERT_NE(there, now.end()) << question;
        EXPECT_EQ(there->second, named) << question;
      }
      if (run == 1) nodesOnce = ReadLiveRows(target.install.course, "standard").size();
      EXPECT_EQ(ReadLiveRows(target.install.course, "standard").size(), nodesOnce) << "run " << run;
    }
  }
}

// Office Tools' "Course Migration" run again over unchanged data meets only rows equal
// to what it would write: it asks nothing and changes nothing.
TEST_F(MigrationChooserProcess, AnOfficeMigrationRunAgainAsksNothingAndChangesNothing) {
  const std::string ini = source.install.app + "/Kestal.INI";
  testing_support::WriteFile(ini, testing_support::ReadFile(ini) + "Office=TRUE\r\n");
  const std::vector<std::string> office = {"click:cmdOffice", "click:optMode_5", "click:cmdOK"};
  const std::vector<std::string> chooser = {"click:cmdTargetPath", "text:txtFolderPath=" + target.install.app,
                                            "click:cmdOK", "pick:lstCourses=Biology", "click:cmdOK",
                                            "click:cmdContinue"};
  const RunResult first = Migrate(chooser, office);
  ASSERT_EQ(first.status, 0) << first.stderrText;
  const auto once = app_testing::FolderRows(target.install.course);
  auto files = Tree(target.install.course);
  const RunResult again = Migrate(chooser, office);
  ASSERT_EQ(again.status, 0) << again.stderrText;
  ASSERT_EQ(again.boxes.size(), first.boxes.size()) << again.stderrText;  // the import log's name, no more
  for (std::size_t i = 0; i < again.boxes.size(); ++i) EXPECT_EQ(again.boxes[i].box.text, first.boxes[i].box.text);
  EXPECT_EQ(app_testing::FolderRows(target.install.course), once);
  files.erase("importlog.txt");  // which records each run
  auto now = Tree(target.install.course);
  now.erase("importlog.txt");
  EXPECT_EQ(Changed(now, files), std::vector<std::string>{});
}

// The folder prompt's Browse takes the next line of the script as the folder chosen,
// and the window transcript records the prompt with it, as it records every box.
TEST_F(MigrationChooserProcess, TheBrowsedFolderIsTakenAndThePromptIsInTheTranscript) {
  const auto targetTree = Tree(target.install.databases);
  const RunResult run = Migrate({"click:cmdTargetPath", "click:cmdBrowse", target.install.app, "click:cmdOK",
                                 "pick:lstCourses=Biology", "click:cmdOK", "click:cmdCancel"});
  // Without the browsed folder the chooser would list the source's own course and refuse it with a box.
  ASSERT_EQ(run.status, 0) << run.stderrText;
  ASSERT_EQ(run.boxes.size(), 1u) << run.stderrText;
  EXPECT_EQ(run.boxes[0].kind, "Folder");
  EXPECT_EQ(run.boxes[0].answer, target.install.app);
  EXPECT_EQ(Changed(Tree(target.install.databases), targetTree), std::vector<std::string>{});
}

TEST_F(MigrationChooserProcess, CancelAndEveryRefusedTargetChangeNothing) {
  const auto sourceTree = Tree(source.install.databases), targetTree = Tree(target.install.databases);
  struct Case {
    const char* what;
    std::vector<std::string> steps;
    const char* says;
  } cases[] = {
      {"Cancel at the preview",
       {"click:cmdTargetPath", "text:txtFolderPath=" + target.install.app, "click:cmdOK", "pick:lstCourses=Biology",
        "click:cmdOK", "click:cmdCancel"},
       nullptr},
      {"the current course", {"pick:lstCourses=Biology", "click:cmdOK", "OK"}, "is the course the content comes from"},
      {"an installation without the course",
       {"click:cmdTargetPath", "text:txtFolderPath=" + host.Scratch() + "/Nothing", "click:cmdOK",
        "pick:lstCourses=Biology", "click:cmdOK", "OK"},
       "does not exist"},
  };
  for (const Case& c : cases) {
    const RunResult run = Migrate(c.steps);
    EXPECT_EQ(run.status, 0) << c.what << "\n" << run.stderrText;
    if (c.says) {
      ASSERT_FALSE(run.boxes.empty()) << c.what << "\n" << run.stderrText;
      EXPECT_NE(run.boxes.back().box.text.find(c.says), std::string::npos) << c.what << ": " << run.boxes.back().box.text;
    }
    EXPECT_EQ(Changed(Tree(source.install.databases), sourceTree), std::vector<std::string>{}) << c.what;
    EXPECT_EQ(Changed(Tree(target.install.databases), targetTree), std::vector<std::string>{}) << c.what;
    EXPECT_FALSE(fs::exists(host.Scratch() + "/Nothing")) << c.what;
  }
}

}  // namespace
