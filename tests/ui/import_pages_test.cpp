// The custom selection page, the import options page and the import preview on
// real widgets over a real course (answers to their boxes scripted).
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <filesystem>

#include "core/settings.h"
#include "core/window_helpers.h"
#include "data/id_ranges.h"
#include "data/key_text.h"
#include "engine/modes/login.h"
#include "engine/pages/import_options.h"
#include "engine/pages/import_preview.h"
#include "engine/transfer/database_sets.h"
#include "engine/transfer/import_log.h"
#include "engine/transfer/row_copy.h"
#include "engine/transfer/table_mapping.h"
#include "engine/transfer/transfer_state.h"
#include "../engine/transfer/transfer_fixture.h"
#include "ui/forms.h"
#include "ui/import_windows.h"
#include "ui/select_page.h"
#include "ui_fixture.h"

namespace transfer_test {
namespace {

namespace fs = std::filesystem;
using namespace tolvarin;
using ui_testing::Shot;
using ui_testing::WhenModal;
using Ids = std::vector<std::int32_t>;

class PageTest : public TransferTest {
 protected:
  // The application object must exist before the transfer fixture sets up.
  void SetUp() override {
    ui_testing::EnsureApplication();
    TransferTest::SetUp();
  }
  // User, access level and page result are cleared before the base teardown so that no test
  // inherits a logged-on teacher.
  void TearDown() override {
    SetUserAccessLevel(0);
    CurrentUser() = {};
    PageResult() = 0;
    TransferTest::TearDown();
  }
  // Points the session at the shared course as an interactive backup with the given content
  // choices, logged on at access level 1 as the user of the first class.
  void OpenCourse(bool test, bool gradebook) {
    const auto& made = Shared();
    UseCourse(made.install);
    Settings().Operation = kBackupOperation;
    Settings().Interactive = true;
    Settings().IncludeTestContent = test;
    Settings().IncludeGradebookContent = gradebook;
    SetUserAccessLevel(1);
    CurrentUser() = {FormatID(made.content.classes[0].userId), "TEACHER"};
    OpenSource(made.install.course);
  }
};

// A missing child records a failure naming it but still returns null, so a caller that
// dereferences it ends the test there.
template <typename T>
T* Child(QWidget* w, const QString& name) {
  T* child = w->findChild<T*>(name);
  EXPECT_NE(child, nullptr) << name.toStdString();
  return child;
}

// Returns the indices of the fraBackup frames visible relative to w, which are the sets the
// current sub-page shows.
Ids VisibleSets(QWidget* w, int count) {
  Ids shown;
  for (int i = 0; i < count; ++i)
    if (Child<QWidget>(w, QStringLiteral("fraBackup_%1").arg(i))->isVisibleTo(w)) shown.push_back(i);
  return shown;
}

TEST_F(PageTest, TheCustomPageWalksItsSubPagesForEachContentChoice) {
  struct Case {
    bool test, gradebook;
    const char* name;
    std::vector<Ids> pages;  // the sets each sub-page shows
  };
  // For example the "both" case expects three sub-pages: sets 0 and 1, then 3 and 4, then 2 and 5.
  const Case cases[] = {{true, false, "test", {{0, 1}}},
                        {false, true, "gradebook", {{0, 1}, {2, 3, 4}}},
                        {true, true, "both", {{0, 1}, {3, 4}, {2, 5}}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OpenCourse(c.test, c.gradebook);
    ui::SelectPage page;
    std::vector<Ids> seen;
    bool left = false;
    // step calls itself through a zero-delay timer after each Continue, so the next look happens
    // only after the page has switched to its next sub-page.
    std::function<void(QWidget*)> step = [&](QWidget* w) {
      // The number of frames to check comes from the list kinds for this content choice.
      const int sets = static_cast<int>(ListKindsFor(c.test, c.gradebook).size());
      seen.push_back(VisibleSets(w, sets));
      EXPECT_FALSE(Child<QLabel>(w, QStringLiteral("lblInstructions"))->text().isEmpty());
      Shot(*w, std::string("select-") + c.name + "-" + std::to_string(seen.size() - 1));
      EXPECT_LE(w->width(), ui::WorkAreaWidthPixels());
      // Once every expected sub-page has been seen, one Back per sub-page walks out of the page.
      if (seen.size() < c.pages.size()) {
        Child<QPushButton>(w, QStringLiteral("cmdContinue"))->click();
        QTimer::singleShot(0, [&, w] { step(w); });
      } else {
        left = true;
        // Back through every sub-page leaves the page with -1.
        for (std::size_t i = 0; i < c.pages.size(); ++i) Child<QPushButton>(w, QStringLiteral("cmdBack"))->click();
      }
    };
    WhenModal(step);
    EXPECT_EQ(ui::ShowFormModal(page), -1);
    EXPECT_TRUE(left);
    EXPECT_EQ(seen, c.pages);
    // The source is closed so that the next case reopens the course from scratch.
    UninitSrc();
  }
}

TEST_F(PageTest, ClicksOnTheListsFollowTheRulesAndTheLastContinueHandsOver) {
  OpenCourse(true, true);
  const auto& content = Shared().content;
  const std::int32_t klass = content.classes[0].id;
  int students = 0;
  // Counts the students of the first class; each comparison adds 0 or 1.
  for (const auto& s : content.students) students += s.classId == klass;
  ui::SelectPage page;
  WhenModal([&](QWidget* w) {
    auto* classes = Child<QListWidget>(w, QStringLiteral("lstBackup_0"));
    EXPECT_EQ(Child<QLabel>(w, QStringLiteral("lblBackupCaption_0"))->text(), QStringLiteral("Classes to back up:"));
    EXPECT_EQ(classes->item(0)->data(Qt::UserRole).toInt(), klass);
    // Selecting the class also selects its students in list 1, which the count label and selection
    // size then confirm.
    QTest::mouseClick(classes->viewport(), Qt::LeftButton, {}, classes->visualItemRect(classes->item(0)).center());
    EXPECT_TRUE(classes->item(0)->isSelected());
    EXPECT_EQ(Child<QLabel>(w, QStringLiteral("lblSelectedValue_1"))->text(), QString::number(students));
    EXPECT_EQ(Child<QListWidget>(w, QStringLiteral("lstBackup_1"))->selectedItems().size(), students);
    Shot(*w, "select-both-class-chosen");
    // Two Continues reach the third sub-page, which in the "both" layout shows sets 2 and 5.
    Child<QPushButton>(w, QStringLiteral("cmdContinue"))->click();
    Child<QPushButton>(w, QStringLiteral("cmdContinue"))->click();
    // The questions set takes a typed identifier.
    auto* typed = Child<QLineEdit>(w, QStringLiteral("txtEnterID_5"));
    EXPECT_TRUE(typed->isVisibleTo(w));
    // Only the questions set has a typed-identifier box; set 4 has none.
    EXPECT_EQ(w->findChild<QLineEdit*>(QStringLiteral("txtEnterID_4")), nullptr);
    auto* questions = Child<QListWidget>(w, QStringLiteral("lstBackup_5"));
    typed->setText(questions->item(2)->data(Qt::UserRole).toString());
    QTest::keyClick(typed, Qt::Key_Return);
    EXPECT_TRUE(questions->item(2)->isSelected());
    // Select all followed by invert leaves nothing selected, yet Continue still hands over.
    Child<QPushButton>(w, QStringLiteral("cmdSelectAll_5"))->click();
    EXPECT_EQ(Child<QLabel>(w, QStringLiteral("lblSelectedValue_5"))->text(), QString::number(questions->count()));
    Child<QPushButton>(w, QStringLiteral("cmdInvert_5"))->click();
    EXPECT_EQ(questions->selectedItems().size(), 0);
    Child<QPushButton>(w, QStringLiteral("cmdContinue"))->click();
  });
  // Result 1 means the last Continue handed over, and the mappings hold exactly the chosen class
  // and its students.
  EXPECT_EQ(ui::ShowFormModal(page), 1);
  EXPECT_EQ(Mapping(kClassesTable).SelectedIDs, Ids{klass});
  EXPECT_EQ(static_cast<int>(Mapping(kStudentsTable).SelectedIDs.size()), students);
  // No message box was shown at any step of this walk.
  EXPECT_TRUE(presenter_->Shown().empty());
}

TEST_F(PageTest, TheOptionsPageAsksOnceOnAForwardArrivalAndPassesOn) {
  for (const char* answer : {"Yes", "No"}) {
    // Each pass queues one answer for the question the page asks on a forward arrival.
    presenter_->Push(answer);
    ui::RestoreOptionsPage page;
    // A result of 1 before showing marks a forward arrival.
    PageResult() = 1;
    bool shot = false;
    // The page is on screen while its question is asked.
    QTimer::singleShot(0, [&] {
      if (QWidget* w = QApplication::activeModalWidget()) {
        Shot(*w, "restore-options");
        shot = Child<QCheckBox>(w, QStringLiteral("chkClassification"))->text() ==
               QStringLiteral(" Do not import classification tree");
      }
    });
    EXPECT_EQ(ui::ShowFormModal(page), 1);
    EXPECT_TRUE(shot);
    EXPECT_EQ(Transfer().ImportClassification, std::string(answer) == "Yes");
    EXPECT_FALSE(Transfer().KeepUserIDs);
  }
  // One question per pass: two in all.
  EXPECT_EQ(presenter_->Shown().size(), 2u);
  // Back from the file page: it passes back at once without asking.
  ui::RestoreOptionsPage page;
  // A result of -1 marks an arrival by Back; the page returns -1 at once and the question count
  // stays at 2.
  PageResult() = -1;
  EXPECT_EQ(ui::ShowFormModal(page), -1);
  EXPECT_EQ(presenter_->Shown().size(), 2u);
}

TEST_F(PageTest, ThePreviewListsTheArrivingRowsAndOnlyContinueGoesOnAndLogs) {
  course_maker::MadeCourse made;
  const std::string dest = MapImport(150, made);
  Settings().OfficeMode = 1;
  const std::string log = GetImportLogPath();
  struct Case {
    const char* how;
    bool ok;
  };
  // Cancel and close come before continue because the log file persists between cases and must not
  // exist until continue writes it.
  for (const Case& c : {Case{"cancel", false}, Case{"close", false}, Case{"continue", true}}) {
    SCOPED_TRACE(c.how);
    // The pushed name is the answer later written to the log as the importer.
    presenter_->Push("Ms Smith");
    ui::ResultsWindow window;
    WhenModal([&](QWidget* w) {
      EXPECT_EQ(w->windowTitle(), QStringLiteral("Results"));
      EXPECT_EQ(Child<QLabel>(w, QStringLiteral("lblMessage"))->text().toStdString(), PreviewMessage());
      EXPECT_EQ(Child<QListWidget>(w, QStringLiteral("lstMappedQuests"))->count(),
                static_cast<int>(MappedQuestionLines().size()));
      for (int i = 0; i < 5; ++i) {
        auto* list = Child<QListWidget>(w, QStringLiteral("lstImported_%1").arg(i));
        // An ASSERT failure here returns only from the lambda, not from the test.
        ASSERT_EQ(list->count(), static_cast<int>(ImportedItems(i).size()));
        ASSERT_GT(list->count(), 0);
        EXPECT_EQ(list->item(0)->text().toStdString(), PreviewItemText(ImportedItems(i)[0]));
      }
      Shot(*w, "preview");
      if (std::string(c.how) == "cancel") Child<QPushButton>(w, QStringLiteral("cmdCancel"))->click();
      if (std::string(c.how) == "close") w->close();
      if (std::string(c.how) == "continue") Child<QPushButton>(w, QStringLiteral("cmdContinue"))->click();
    });
    // ok starts at the opposite of the expected value, so a match proves ShowPreview set it.
    bool ok = !c.ok;
    window.ShowPreview(ok);
    EXPECT_EQ(ok, c.ok);
    EXPECT_EQ(fs::exists(log), c.ok);
  }
  // The log line ends with a carriage return and line feed.
  EXPECT_NE(testing_support::ReadFile(log).find("Imported by: Ms Smith\r\n"), std::string::npos);
}

}  // namespace
}  // namespace transfer_test
