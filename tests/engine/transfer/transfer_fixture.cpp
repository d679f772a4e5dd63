/*
 * Gives each transfer test a clean engine and the courses it runs on. SetUp opens the code base if
 * needed, installs a scripted presenter, and resets settings, paths, transfer flags, the table
 * catalogue, the registry and the table mappings. TearDown undoes this in reverse and reopens the
 * code base for the next test. Shared builds one course per process, Fresh builds one per call in
 * the test's temporary folder. UseCourse and then OpenSource and OpenDestination point the run at
 * a course before any selection is made. MapImport chains all of these into a restore into a
 * second course.
 */
#include "transfer_fixture.h"

#include <filesystem>

#include "core/settings.h"
#include "data/codebase.h"
#include "data/table_catalogue.h"
#include "data/table_registry.h"
#include "engine/transfer/database_sets.h"
#include "engine/transfer/id_mapping.h"
#include "engine/transfer/selection.h"
#include "engine/transfer/table_mapping.h"
#include "engine/transfer/transfer_state.h"

namespace fs = std::filesystem;
using namespace tolvarin;

namespace transfer_test {

void TransferTest::SetUp() {
  // A handle of 0 means no code base is open yet; one left open by an earlier test's TearDown is
  // reused.
  if (Engine().EngineHandle == 0) InitCodeBase();
  auto scripted = std::make_unique<ScriptedPresenter>();
  // The raw pointer is taken before ownership moves; the presenter it replaced is kept so that
  // TearDown can put it back.
  presenter_ = scripted.get();
  previous_ = SetPresenter(std::move(scripted));
  Settings() = RunSettings{};
  Settings().IncludeTestContent = true;
  Settings().IncludeGradebookContent = true;
  Paths() = RunPaths{};
  Transfer() = TransferFlags{};
  InitTableCatalogue();
  ResetRegistry();
  ResetTableMappings();
}

void TransferTest::TearDown() {
  UninitSrc();
  UninitDest();
  Src() = DatabaseSet{};
  Dest() = DatabaseSet{};
  ResetTableMappings();
  // Every table still in the registry is closed before the registry is cleared, so no open table
  // outlives the test.
  for (const auto& entry : RegistryEntries()) {
    xbase::Data4 data = entry.Data;
    CloseTable(data);
  }
  ResetRegistry();
  SetPresenter(std::move(previous_));
  Settings() = RunSettings{};
  Paths() = RunPaths{};
  CloseCodeBase();
  // Closing and opening the code base again gives the next test a fresh one instead of state left
  // by this test.
  InitCodeBase();
}

const course_maker::MadeCourse& TransferTest::Shared() {
  // Function-local statics: the folder and the course are made on first use and kept until the
  // process ends, so tests sharing the course must not change it.
  static testing_support::TempDir dir;
  static const course_maker::MadeCourse made = course_maker::MakeCourse(dir.str());
  return made;
}

course_maker::MadeCourse TransferTest::Fresh(const course_maker::CourseOptions& options) {
  // The folder name comes from the seed and question count only, so two Fresh calls with the same
  // options in one test use the same folder.
  const fs::path folder = temp_.path() / ("install" + std::to_string(options.seed) + "_" + std::to_string(options.questions));
  return course_maker::MakeCourse(folder.string(), options);
}

void TransferTest::UseCourse(const course_maker::Installation& install, const std::string& course) {
  Settings().AppPath = install.app;
  Paths().CoursePath = course.empty() ? install.course : course;
  Paths().AreaFolder = install.area;
  Paths().BrandFolder = install.brand;
  Paths().DatabasesRoot = install.databases;
}

void TransferTest::OpenSource(const std::string& courseFolder) {
  DatabaseSet& s = Src();
  s.CourseFolder = courseFolder;
  // Area and brand folders are taken as the course folder's parent and grandparent.
  s.AreaFolder = courseFolder + "/..";
  s.BrandFolder = courseFolder + "/../..";
  InitSrc();
}

void TransferTest::OpenDestination(const std::string& courseFolder) {
  DatabaseSet& d = Dest();
  d.CourseFolder = courseFolder;
  d.AreaFolder = courseFolder + "/..";
  d.BrandFolder = courseFolder + "/../..";
  InitDest();
}

std::string TransferTest::MapImport(int questions, course_maker::MadeCourse& made) {
  made = Fresh({.seed = 1, .questions = questions});
  const std::string dest = course_maker::AddCourse(made.install, "Chemistry", 4, "Chemistry");
  // The second course is filled with seed 2, so its content differs from the source's, made with
  // seed 1.
  course_maker::FillCourse(dest, {.seed = 2, .questions = questions});
  UseCourse(made.install, dest);
  Settings().Operation = kRestoreOperation;
  Settings().Interactive = true;
  OpenSource(made.install.course);
  OpenDestination(dest);
  SelectAllRecords();
  // A failed mapping is recorded as a test failure, but the destination path is returned either
  // way.
  EXPECT_TRUE(BuildMappings());
  return dest;
}

}  // namespace transfer_test
