/*
 * Implements the two progress dialogs and the Qt progress sink that drives them. Progress2Window
 * either runs a page's operation once, on its first showing, or serves as a step display that
 * ShowStep puts on screen by itself. ProgressWindow draws a message and a bar from its
 * ProgressBarModel and closes itself once the bar is full. QtProgress makes each window when the
 * first report needs it and holds it through a QPointer; the windows delete themselves on close.
 * It lets Qt process events at most every 40 ms, and at once whenever a window has just appeared.
 */
#include "ui/progress_windows.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QFontMetrics>
#include <QLabel>
#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

#include "ui/elastic_panel.h"
#include "ui/forms.h"
#include "ui/qt_text.h"
#include "ui/window_script.h"

namespace tolvarin::ui {
namespace {

// Model widths are divided by this to give pixels: a borderWidth of 3000 gives a 200-pixel bar.
constexpr int kTwipsPerPixel = 15;
// Unforced event processing is skipped when the last run was less than this many milliseconds ago.
constexpr int kPumpEveryMs = 40;

// A title bar with no close, minimise or maximise buttons, so the window can't be dismissed from
// its frame.
Qt::WindowFlags ProgressFlags() { return Qt::Dialog | Qt::WindowTitleHint | Qt::CustomizeWindowHint; }

}  // namespace

// frmProgress2

Progress2Window::Progress2Window(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("frmProgress2"));
  setWindowTitle(QStringLiteral("Progress"));
  setWindowFlags(ProgressFlags());
  setFont(QFont(QStringLiteral("Arial")));
  label_ = new QLabel(this);
  label_->setObjectName(QStringLiteral("lblProgress"));
  label_->setTextFormat(Qt::PlainText);
  label_->setWordWrap(true);
  label_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(16, 16, 16, 16);
  layout->addWidget(label_);
  // About 80 characters wide, and room for the message, a blank line and a detail.
  const QFontMetrics metrics(label_->font());
  // With an average character width of 7 pixels the label is at least 560 pixels wide.
  label_->setMinimumWidth(80 * metrics.averageCharWidth());
  label_->setMinimumHeight(5 * metrics.lineSpacing());
}

void Progress2Window::RunPage(const ProgressPage& page, std::function<void()> operation) {
  page_ = page;
  operation_ = std::move(operation);
  ShowFormEx(*this, true);
  // std::exchange clears the stored failure, so a later RunPage does not throw the same exception
  // again.
  if (failure_) std::rethrow_exception(std::exchange(failure_, nullptr));
}

void Progress2Window::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // Only the first activation runs anything: the window comes back to the front
  // after every box the operation shows.
  if (activated_) return;
  activated_ = true;
  // A window that ShowStep once put on screen keeps the mark, so no later showing of it runs an
  // operation.
  if (selfShown_ == kSelfShownMark) return;
  // Deferred until the show event has finished, so the window is on screen before the operation
  // blocks the thread.
  QTimer::singleShot(0, this, [this] { Run(); });
}

void Progress2Window::Run() {
  ++runs_;
  if (!page_.title.empty()) setWindowTitle(Q(page_.title));
  message_ = Q(page_.message);
  if (page_.showMessage) label_->setText(message_);
  // Paints the new title and message before the operation takes the thread.
  QCoreApplication::processEvents();
  // While this is set, closeEvent and reject refuse to end the window.
  running_ = true;
  if (operation_) {
    try {
      operation_();
    } catch (...) {
      // Nothing may leave through the window system's event handling.
      failure_ = std::current_exception();
    }
  }
  running_ = false;
  // A later showing would run the operation again.
  activated_ = false;  // unloaded
  // Ends the showing that RunPage started, so RunPage can return and rethrow any failure.
  accept();
}

void Progress2Window::ShowStep(const QString& text) {
  // Shown without a modal loop, so the caller goes on straight away and keeps reporting steps.
  if (!isVisible()) {
    selfShown_ = kSelfShownMark;
    activated_ = true;  // a step display never runs an operation
    show();
    CenterForm(*this);
  }
  label_->setText(text);
}

void Progress2Window::ShowDetail(const QString& detail) {
  // Message "Copying" with detail "a.dat" shows "Copying", a blank line and "a.dat"; an empty
  // detail shows the message alone.
  label_->setText(detail.isEmpty() ? message_ : message_ + QStringLiteral("\n\n") + detail);
}

void Progress2Window::ShowMessage(const QString& message) {
  message_ = message;
  label_->setText(message_);
}

void Progress2Window::closeEvent(QCloseEvent* event) {
  if (running_) {
    event->ignore();
    return;
  }
  QDialog::closeEvent(event);
}

void Progress2Window::reject() {
  if (!running_) QDialog::reject();
}

// frmProgress

ProgressBarWidget::ProgressBarWidget(ProgressBarModel& model, QWidget* parent) : QWidget(parent), model_(model) {}

// The width follows the model's border width; the height is fixed at 22 pixels.
QSize ProgressBarWidget::sizeHint() const { return {model_.borderWidth / kTwipsPerPixel, 22}; }

void ProgressBarWidget::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const QRect frame = rect().adjusted(0, 0, -1, -1);
  painter.fillRect(frame, Qt::white);
  painter.setPen(Qt::black);
  painter.drawRect(frame);
  // Model units to this widget's pixels; the bar never leaves the frame.
  const double scale = static_cast<double>(width()) / model_.borderWidth;
  const int left = static_cast<int>(model_.barLeft * scale);
  // Clamped 3 pixels inside the right edge; the fill also keeps 3 pixels clear at the top and
  // bottom.
  const int right = std::min(static_cast<int>((model_.barLeft + model_.barWidth) * scale), width() - 3);
  if (right > left) painter.fillRect(QRect(QPoint(left, 3), QPoint(right, height() - 4)), QColor(0x00, 0x00, 0x80));
}

ProgressWindow::ProgressWindow(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("frmProgress"));
  setWindowTitle(QStringLiteral("Corvane"));
  setWindowFlags(ProgressFlags());
  setFont(QFont(QStringLiteral("Arial")));
  auto* panel = new ElasticPanel(this);
  panel->setObjectName(QStringLiteral("C1Elastic1"));
  message_ = new QLabel(panel);
  message_->setObjectName(QStringLiteral("lblMessage"));
  message_->setTextFormat(Qt::PlainText);
  message_->setWordWrap(true);
  bar_ = new ProgressBarWidget(model_, panel);
  bar_->setObjectName(QStringLiteral("shpBorder"));
  auto* inner = new QVBoxLayout(panel);
  inner->setContentsMargins(16, 16, 16, 16);
  inner->setSpacing(10);
  inner->addWidget(message_);
  inner->addWidget(bar_);
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->addWidget(panel);
  // Fixed to the hint, so the layout can't stretch the bar away from the model's scale.
  bar_->setFixedSize(bar_->sizeHint());
}

void ProgressWindow::SetMessage(const QString& message) {
  // An empty message keeps the text already shown.
  if (!message.isEmpty()) message_->setText(message);
}

void ProgressWindow::ShowCentred() {
  // An already visible window is neither resized nor moved back to the centre.
  if (isVisible()) return;
  adjustSize();
  CenterForm(*this);
  show();
}

bool ProgressWindow::ShowProgressBar(const QString& message, std::int32_t current, std::int32_t total) {
  SetMessage(message);
  model_.FillCount(current, total);
  bar_->update();
  // A full count closes the window; a total of 0 with current 0 closes it on the first report.
  if (current >= total) {
    close();
    return false;
  }
  ShowCentred();
  return true;
}

bool ProgressWindow::ShowProgessBarDbl(const QString& message, double fraction) {
  SetMessage(message);
  model_.FillFraction(fraction);
  bar_->update();
  if (fraction >= 1) {
    close();
    return false;
  }
  ShowCentred();
  return true;
}

void ProgressWindow::ShowWorkingBar(const QString& message) {
  SetMessage(message);
  // When the model reports no change, nothing is redrawn or shown.
  if (!model_.Work()) return;
  bar_->update();
  ShowCentred();
}

void ProgressWindow::closeEvent(QCloseEvent* event) {
  // The user cannot close it; the work closes it when the bar is full.
  if (event->spontaneous()) {
    event->ignore();
    return;
  }
  QDialog::closeEvent(event);
}

// The sink

void QtProgress::Events(bool force) {
  // The first call always processes events, because the timer has not been started yet.
  if (!force && sincePump_.isValid() && sincePump_.elapsed() < kPumpEveryMs) return;
  QCoreApplication::processEvents();
  sincePump_.start();
}

void QtProgress::Step(const std::string& text) {
  if (!step_) {
    step_ = new Progress2Window();
    // When the window is deleted on close, step_ turns null and the next step makes a new window.
    step_->setAttribute(Qt::WA_DeleteOnClose);
  }
  const bool appeared = !step_->isVisible();
  step_->ShowStep(Q(text));
  // Forced when the window has just appeared, so it is drawn at once.
  Events(appeared);
}

void QtProgress::Detail(const std::string& text) {
  if (!step_) return;  // no operation on screen
  step_->ShowDetail(Q(text));
  Events();
  // A driven run with shots keeps one picture of the window at work.
  static bool shot = false;
  // The static flag allows one picture per process: only the first non-empty detail of a driven
  // run with shots is captured.
  if (!shot && !text.empty() && !WindowScript::Get().Shots().empty()) {
    shot = true;
    Events(true);
    SaveShot(*step_, "progress");
  }
}

void QtProgress::OperationMessage(const std::string& text) {
  if (!step_) return;  // no operation on screen
  step_->ShowMessage(Q(text));
  Events();
}

ProgressWindow& QtProgress::BarWindowMade() {
  if (!bar_) {
    bar_ = new ProgressWindow();
    bar_->setAttribute(Qt::WA_DeleteOnClose);
  }
  return *bar_;
}

void QtProgress::Fraction(double done) { BarFraction("", done); }

void QtProgress::Bar(const std::string& message, std::int32_t current, std::int32_t total) {
  const bool wasVisible = bar_ && bar_->isVisible();
  // An unloaded window is gone for the next report, which makes a new one.
  if (!BarWindowMade().ShowProgressBar(Q(message), current, total)) bar_ = nullptr;
  Events(!wasVisible);
}

void QtProgress::BarFraction(const std::string& message, double fraction) {
  const bool wasVisible = bar_ && bar_->isVisible();
  if (!BarWindowMade().ShowProgessBarDbl(Q(message), fraction)) bar_ = nullptr;
  Events(!wasVisible);
}

void QtProgress::Working(const std::string& message) {
  const bool wasVisible = bar_ && bar_->isVisible();
  BarWindowMade().ShowWorkingBar(Q(message));
  // Forced only when this call actually brought the window on screen.
  Events(!wasVisible && bar_ && bar_->isVisible());
}

void QtProgress::Close() {
  // A window that is running an operation belongs to RunOperationInWindow and closes itself when
  // the operation ends.
  if (step_ && !step_->Running()) {
    step_->close();
    step_ = nullptr;
  }
  if (bar_) bar_->close();
  bar_ = nullptr;
}

void QtProgress::RunOperationInWindow(const ProgressPage& page, const std::function<void()>& operation) {
  // A step display left on screen gives way to the page.
  if (step_ && !step_->Running()) {
    step_->close();
    step_ = nullptr;
  }
  // While the operation runs, step_ points at this window, so Step, Detail and OperationMessage
  // from the operation reach it.
  Progress2Window window;
  QPointer<Progress2Window> previous = step_;
  step_ = &window;
  try {
    window.RunPage(page, operation);
  } catch (...) {
    // step_ is restored before rethrowing, so it never points at this window once the window has
    // left the stack.
    step_ = previous;
    throw;
  }
  step_ = previous;
}

// Throttled to the 40 ms interval like every unforced call.
void QtProgress::Pump() { Events(); }

}  // namespace tolvarin::ui
