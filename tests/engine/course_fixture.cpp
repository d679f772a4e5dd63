/*
 * Builds and tears down a test world around a generated course installation, and offers path and
 * row-count helpers. SetUp first saves the global settings and paths, then points TMPDIR into the
 * test's temporary folder, starts the database engine if no handle exists yet, and makes a host
 * with 60 questions. It then aims the globals at that host, loads the areas and selects the first
 * area and its course. Last, it installs a scripted presenter. TearDown undoes these steps and
 * puts TMPDIR back as it was.
 */
#include "engine/course_fixture.h"

#include <cstdlib>

#include "data/catalogue.h"
#include "data/codebase.h"
#include "platform/xbase/xbase.h"

namespace package_testing {

// The copies of Settings and Paths must be taken before anything below changes them, since
// TearDown restores exactly these copies.
void CourseTest::SetUp() {
  settings_ = tolvarin::Settings();
  paths_ = tolvarin::Paths();
  // hadTmp_ tells TearDown whether to put the old value back or unset the variable, so a TMPDIR
  // that was absent is not left set to this test's folder.
  if (const char* old = std::getenv("TMPDIR")) oldTmp_ = old, hadTmp_ = true;
  std::filesystem::create_directories(dir_.path() / "tmp");
  ::setenv("TMPDIR", (dir_.path() / "tmp").c_str(), 1);
  // The engine handle is process-wide, so only the first test starts it and later tests reuse it.
  if (tolvarin::Engine().EngineHandle == 0) tolvarin::InitCodeBase();

  course_maker::CourseOptions options;
  options.questions = 60;
  made_ = course_maker::MakeCourse((dir_.path() / "host").string(), options);
  auto& s = tolvarin::Settings();
  s.AppPath = made_.install.app;
  s.Mode = tolvarin::kUserContentMode;
  s.Interactive = false;
  auto& p = tolvarin::Paths();
  p.DatabasesRoot = made_.install.databases;
  p.BrandFolder = made_.install.brand;
  p.Brand = "Corvane";
  tolvarin::LoadAreas();
  tolvarin::SetCurrentArea(tolvarin::Areas().Records[0]);
  tolvarin::SetCurrentCourse(tolvarin::Areas().Records[0].Courses[options.courseId]);

  // presenter_ keeps a non-owning pointer for the test, while ownership moves into SetPresenter;
  // previous_ holds the presenter it replaced until TearDown hands it back.
  auto presenter = std::make_unique<tolvarin::ScriptedPresenter>();
  presenter_ = presenter.get();
  previous_ = tolvarin::SetPresenter(std::move(presenter));
}

void CourseTest::TearDown() {
  tolvarin::SetPresenter(std::move(previous_));
  tolvarin::SetCurrentCourse(tolvarin::CourseRecord());
  tolvarin::SetCurrentArea(tolvarin::AreaRecord());
  tolvarin::Areas() = tolvarin::AreaCatalogue();
  tolvarin::Settings() = settings_;
  tolvarin::Paths() = paths_;
  if (hadTmp_)
    ::setenv("TMPDIR", oldTmp_.c_str(), 1);
  else
    ::unsetenv("TMPDIR");
}

// An empty name gives the course folder itself; "notes.dbf" gives the course folder plus
// "/notes.dbf".
std::string CourseTest::Course(const std::string& name) const {
  return name.empty() ? made_.install.course : made_.install.course + "/" + name;
}

std::string CourseTest::Scratch(const std::string& name) const { return (dir_.path() / name).string(); }

// Returns -1 when the table cannot be opened, so a missing table is not mistaken for an empty one
// with count 0.
long RowCount(const std::string& dbf) {
  const xbase::Data4 data = xbase::d4open(tolvarin::Engine().EngineHandle, dbf);
  if (data == 0) return -1;
  const long count = xbase::d4recCount(data);
  xbase::d4close(data);
  return count;
}

}  // namespace package_testing
