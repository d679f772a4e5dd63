/*
 * Tests ResolveCoursePath, which reads the command line and the Databases folder under AppPath and
 * fills the global paths, current area and current course, or shows a box and ends the run. The
 * fixture lays out Host/Databases/<brand>/<area>/<course> folders with their ini and course data
 * files, swaps in a presenter that records and echoes boxes, and restores every global it touched
 * afterwards. Each test builds a layout, calls Run with a command line and inspects the global
 * state and the boxes asked. Failures are checked with death tests that match the echoed box line,
 * and the last test runs the real program as a child process.
 */
#include "engine/course_resolution.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <sys/wait.h>

#include <filesystem>
#include <iostream>
#include <memory>
#include <vector>

#include "core/box_buttons.h"
#include "core/command_line.h"
#include "core/presenter.h"
#include "core/scripted_presenter.h"
#include "core/settings.h"
#include "core/terminate.h"
#include "data/catalogue.h"
#include "support/test_support.h"

namespace tolvarin {
namespace {

namespace fs = std::filesystem;
using testing_support::WriteFile;

// Keeps every box and echoes it on stderr, where a death test can see it.
class EchoPresenter : public MessagePresenter {
 public:
  // Every box the run asked, in order; an empty list means resolution went through without telling
  // the user anything.
  std::vector<BoxRequest> asked;
  // Answering with the box's default button lets an unattended run carry on. The line
  // "BOX[kind,icon] text" is what the death-test patterns below match.
  int Ask(const BoxRequest& box) override {
    asked.push_back(box);
    std::cerr << "BOX[" << (box.kind == BoxKind::System ? "System" : "Facility") << "," << box.icon << "] "
              << box.text << std::endl;
    return box.defaultButton;
  }
  // No folder is ever picked, and InputBox accepts each prompt's default text.
  std::string BrowseFolder(const FolderRequest&) override { return ""; }
  std::string InputBox(const InputRequest& request) override { return request.defaultText; }
};

// The program under test; beside this test program's build folder when the runner
// did not name it.
std::string ProgramPath() {
  // Without a named binary the path is derived from this test program's own path:
  // /b/tests/engine/prog gives /b/bin/tolvarin. If the link cannot be read, ec holds the error and
  // the result is the relative path bin/tolvarin.
  const fs::path named = testing_support::TolvarinBinary();
  if (fs::exists(named)) return named.string();
  std::error_code ec;
  const fs::path self = fs::read_symlink("/proc/self/exe", ec);
  return (self.parent_path().parent_path().parent_path() / "bin" / "tolvarin").string();
}

// Every year holds 10, which is the value the first test reads back through Year(2013).
std::array<std::int16_t, kCourseYears> Years() {
  std::array<std::int16_t, kCourseYears> years;
  years.fill(10);
  return years;
}

// A host folder with Databases holding the brands Corvane and Other.
class ResolveCoursePathTest : public ::testing::Test {
 protected:
  // The threadsafe style makes each death test's child start the test program afresh instead of
  // forking this process as it stands.
  void SetUp() override {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    auto presenter = std::make_unique<EchoPresenter>();
    presenter_ = presenter.get();
    previous_ = SetPresenter(std::move(presenter));
    savedSettings_ = Settings();
    savedPaths_ = Paths();
    app_ = dir_.path() / "Host";
    databases_ = app_ / "Databases";
    fs::create_directories(databases_ / "Corvane");
    // A default RunSettings with only AppPath set keeps values from an earlier test out of this
    // one.
    Settings() = RunSettings();
    Settings().AppPath = app_.string();
    Paths() = RunPaths();
    SetCurrentArea(AreaRecord());
    SetCurrentCourse(CourseRecord());
  }
  // Also clears the command line and the area catalogue, which Run and resolution fill.
  void TearDown() override {
    SetPresenter(std::move(previous_));
    SetCurrentArea(AreaRecord());
    SetCurrentCourse(CourseRecord());
    Settings() = savedSettings_;
    Paths() = savedPaths_;
    SetCommandLine("");
    Areas() = AreaCatalogue();
  }

  // Whatever areaId is given, the ini names courses only for slots 2 and 5, so the display names
  // tested below come from here and not from the course folders.
  fs::path Area(const std::string& brand, const std::string& folder, int areaId) {
    const fs::path path = databases_ / brand / folder;
    fs::create_directories(path);
    WriteFile(path / "area.ini", "[General]\r\nAreaID=" + std::to_string(areaId) + "\r\nName=" + folder +
                                     "\r\n[CourseNames]\r\nCourse2=Second course\r\nCourse5=Fifth course\r\n");
    return path;
  }
  // course.ini carries the identifier that resolution matches, and the course data file holds the
  // year values from Years().
  fs::path Course(const fs::path& area, const std::string& folder, int courseId) {
    const fs::path path = area / folder;
    fs::create_directories(path);
    WriteFile(path / "course.ini", "[General]\r\nCourseID=" + std::to_string(courseId) + "\r\n");
    const auto bytes = MakeCourseDat(Years());
    WriteFile(path / kCourseDatFile, std::string(bytes.begin(), bytes.end()));
    return path;
  }
  // Resolution returns nothing; every result is read afterwards from the globals.
  void Run(const std::string& commandLine) {
    SetCommandLine(commandLine);
    ResolveCoursePath();
  }

  testing_support::TempDir dir_;
  fs::path app_;
  fs::path databases_;
  EchoPresenter* presenter_ = nullptr;
  std::unique_ptr<MessagePresenter> previous_;
  RunSettings savedSettings_;
  RunPaths savedPaths_;
};

// A brand.ini that carries a BrandID is accepted. The display name "Fifth course" comes from the
// area's [CourseNames], not from the folder name Bio.
TEST_F(ResolveCoursePathTest, FindsTheCourseFromAreaAndCourseIdentifiers) {
  Area("Corvane", "Math", 1);
  const fs::path science = Area("Corvane", "Science", 2);
  const fs::path course = Course(science, "Bio", 5);
  WriteFile(databases_ / "Corvane" / "brand.ini", "[General]\r\nBrandID=3\r\n");

  Run("AppPath:" + app_.string() + " AreaID:2 CourseID:5");
  EXPECT_TRUE(presenter_->asked.empty());
  EXPECT_EQ(Paths().DatabasesRoot, databases_.string());
  EXPECT_EQ(Paths().Brand, "Corvane");
  EXPECT_EQ(Paths().BrandFolder, (databases_ / "Corvane").string());
  EXPECT_EQ(CurrentArea().AreaID, 2);
  EXPECT_EQ(Paths().AreaFolder, science.string());
  EXPECT_EQ(CurrentCourse().DisplayName, "Fifth course");
  EXPECT_EQ(CurrentCourse().CourseID, 5);
  EXPECT_EQ(Paths().CoursePath, course.string());
  EXPECT_EQ(CurrentCourse().Year(2013), 10);
}

// With only one area present, AreaID:9, which names no area, does not stop area 1 from being
// taken.
TEST_F(ResolveCoursePathTest, ASingleAreaIsTakenWhateverTheKeysSay) {
  const fs::path math = Area("Corvane", "Math", 1);
  Course(math, "Alg", 2);
  Run("AreaID:9 CourseID:2");
  EXPECT_EQ(CurrentArea().AreaID, 1);
  EXPECT_EQ(Paths().CoursePath, (math / "Alg").string());
}

// No AreaID is given, so area 2 is found from the folder that holds the DestPath course.
// CourseID:2.4 still resolves to Bio, whose course.ini says 2.
TEST_F(ResolveCoursePathTest, TheAreaMayComeFromTheFolderAboveDestPath) {
  Area("Corvane", "Math", 1);
  const fs::path science = Area("Corvane", "Science", 2);
  const fs::path course = Course(science, "Bio", 2);
  Run("DestPath:" + course.string() + " CourseID:2.4");
  EXPECT_EQ(CurrentArea().AreaID, 2);
  EXPECT_EQ(Paths().CoursePath, course.string());
}

// The second Run asks for slot 5, which the area ini names but no folder holds, so the course has
// a name, is not loaded, and has no path.
TEST_F(ResolveCoursePathTest, WithoutCourseIdTheCourseStaysEmpty) {
  Area("Corvane", "Math", 1);
  Area("Corvane", "Science", 2);
  Run("AreaID:1");
  EXPECT_EQ(CurrentArea().AreaID, 1);
  EXPECT_EQ(Paths().CoursePath, "");
  // A slot without a course folder gives its name but no path.
  Run("AreaID:1 CourseID:5");
  EXPECT_EQ(CurrentCourse().DisplayName, "Fifth course");
  EXPECT_FALSE(CurrentCourse().Loaded);
  EXPECT_EQ(Paths().CoursePath, "");
}

// An unknown Brand key falls back to the brand folder used when no brand is named, here the one
// holding area 1.
TEST_F(ResolveCoursePathTest, TheBrandKeyChoosesAnExistingBrandFolder) {
  const fs::path other = Area("Other", "Math", 4);
  Course(other, "Alg", 2);
  Run("Brand:Other CourseID:2");
  EXPECT_EQ(Paths().Brand, "Other");
  EXPECT_EQ(Paths().BrandFolder, (databases_ / "Other").string());
  EXPECT_EQ(CurrentArea().AreaID, 4);
  EXPECT_EQ(Paths().CoursePath, (other / "Alg").string());

  Area("Corvane", "Home", 1);
  Run("Brand:Missing");
  EXPECT_EQ(Paths().Brand, "Corvane");
  EXPECT_EQ(CurrentArea().AreaID, 1);
}

// An absolute DatabasesPath in the app folder's INI is used unchanged, and its single area is
// taken with an empty command line.
TEST_F(ResolveCoursePathTest, TakesAnAbsoluteDatabasesPathAsItIs) {
  const fs::path elsewhere = dir_.path() / "Elsewhere";
  fs::create_directories(elsewhere / "Corvane");
  WriteFile(app_ / "Kestal.INI", "[Edition]\r\nDatabasesPath=" + elsewhere.string() + "\r\n");
  const fs::path area = elsewhere / "Corvane" / "Math";
  fs::create_directories(area);
  WriteFile(area / "area.ini", "[General]\r\nAreaID=1\r\nName=Math\r\n");
  Run("");
  EXPECT_EQ(Paths().DatabasesRoot, elsewhere.string());
  EXPECT_EQ(Paths().AreaFolder, area.string());
}

// No folders under Databases are read here: DatabasesRoot and Brand stay empty even though area
// and course keys are given.
TEST_F(ResolveCoursePathTest, APrecisionBackupNeedsNoCourse) {
  Settings().Mode = kPrecisionMode;
  Settings().Operation = kBackupOperation;
  Run("AreaID:1 CourseID:1");
  EXPECT_EQ(Paths().DatabasesRoot, "");
  EXPECT_EQ(Paths().Brand, "");
}

TEST_F(ResolveCoursePathTest, RepairAndRestorePointModesGoOnWithoutAnArea) {
  Area("Corvane", "Math", 1);
  Area("Corvane", "Science", 2);
  // Two areas exist and none is named, yet with a restore operation neither mode asks anything.
  for (long mode : {6L, 8L}) {
    Settings().Mode = mode;
    Settings().Operation = kRestoreOperation;
    Run("");
    EXPECT_TRUE(presenter_->asked.empty()) << mode;
  }
}

// Each EXPECT_EXIT runs Run in a child process and matches the box line it echoed to stderr, along
// with the exit status.
TEST_F(ResolveCoursePathTest, StartUpFailuresTellTheUserAndEndTheRun) {
  // Several areas and nothing naming one.
  Area("Corvane", "Math", 1);
  Area("Corvane", "Science", 2);
  EXPECT_EXIT(Run("CourseID:1"), ::testing::ExitedWithCode(kTerminateStatus),
              "BOX\\[System,0\\] No Area specified to Corvane Backup and Restore System\\.  Please call "
              "1-888-CORVANE for more information\\.");
  // A brand.ini without BrandID.
  WriteFile(databases_ / "Corvane" / "brand.ini", "[General]\r\nName=x\r\n");
  EXPECT_EXIT(Run("AreaID:1"), ::testing::ExitedWithCode(kTerminateStatus),
              "BOX\\[System,16\\] Invalid database directory or AppPath is incorrect\\.  Please call "
              "1-888-CORVANE for more information\\.");
  // A CourseID that names no slot.
  fs::remove(databases_ / "Corvane" / "brand.ini");
  // The brand.ini is removed first, so CourseID:20 is the only fault left in this call.
  EXPECT_EXIT(Run("AreaID:1 CourseID:20"), ::testing::ExitedWithCode(kTerminateStatus),
              "BOX\\[System,16\\] Invalid CourseID parameter\\.");
}

// The real program on the same installation: what it resolved, and the box and exit
// status of a start-up that cannot tell the area.
TEST_F(ResolveCoursePathTest, TheProgramResolvesTheCourseAtStartUp) {
  Area("Corvane", "Math", 1);
  const fs::path science = Area("Corvane", "Science", 2);
  const fs::path course = Course(science, "Bio", 2);
  const fs::path transcript = dir_.path() / "transcript.txt";
  const fs::path settings = dir_.path() / "settings.txt";
  // Both output files are removed first so a file left by an earlier run cannot pass a check. The
  // result is the exit code, or -1 when the child did not exit normally.
  auto run = [&](const std::string& args) {
    fs::remove(transcript);
    fs::remove(settings);
    const std::string command = std::string(kTranscriptVariable) + "=" + transcript.string() +
                                " TOLVARIN_SETTINGS_DUMP=" + settings.string() + " " +
                                ProgramPath() + " AppPath:" + app_.string() + " Mode:FIXCOURSEDAT " + args +
                                " 2>/dev/null";
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  };

  // The settings dump shows what the real program resolved, read line by line as key=value.
  ASSERT_EQ(run("AreaID:2 CourseID:2"), 0);
  const std::string resolved = testing_support::ReadFile(settings);
  EXPECT_NE(resolved.find("CoursePath=" + course.string() + "\n"), std::string::npos) << resolved;
  EXPECT_NE(resolved.find("AreaFolder=" + science.string() + "\n"), std::string::npos) << resolved;
  EXPECT_NE(resolved.find("DatabasesRoot=" + databases_.string() + "\n"), std::string::npos) << resolved;

  // A start-up that cannot tell the area ends with the termination status before its mode runs, so
  // no settings dump is written.
  EXPECT_EQ(run("CourseID:2"), kTerminateStatus);
  EXPECT_FALSE(fs::exists(settings)) << "the run ended before its mode ran";
  // The transcript must hold exactly the one box that ended the run.
  const std::vector<ShownBox> boxes = ReadTranscript(transcript.string());
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].kind, "System");
  EXPECT_EQ(boxes[0].box.text,
            "No Area specified to Corvane Backup and Restore System.  Please call 1-888-CORVANE for more "
            "information.");
  EXPECT_EQ(boxes[0].box.icon, 0);
}

}  // namespace
}  // namespace tolvarin
