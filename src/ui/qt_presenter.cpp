/*
 * Shows the run's message boxes, folder prompts and input boxes with Qt. Facility boxes use
 * MsgBoxDialog, and all others use a QMessageBox whose buttons are named btnButton_1 onward. Both
 * kinds answer with a 1-based button number. In a driven run, each box takes the next script line
 * as its answer. A timer then records the box in the transcript, saves a picture, fails the script
 * when the line does not fit the box, and presses the named button. Prompts take their answer from
 * the script through PromptAnswer, and that answer is returned in place of the dialog's own
 * result.
 */
#include "ui/qt_presenter.h"

#include <QAbstractButton>
#include <QFileDialog>
#include <QInputDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPixmap>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <algorithm>
#include <cstdlib>

#include "core/message_box.h"
#include "core/files.h"
#include "core/script_steps.h"
#include "core/scripted_presenter.h"
#include "core/strings.h"
#include "ui/forms.h"
#include "ui/msg_box_dialog.h"
#include "ui/qt_text.h"
#include "ui/window_script.h"

namespace tolvarin::ui {
namespace {

// Any icon value not listed here shows the box without an icon.
QMessageBox::Icon SystemIcon(int icon) {
  switch (icon) {
    case kIconStop: return QMessageBox::Critical;
    case kIconQuestion: return QMessageBox::Question;
    case kIconExclamation: return QMessageBox::Warning;
    case kIconInformation: return QMessageBox::Information;
    default: return QMessageBox::NoIcon;
  }
}

// The button number an answer names: a number, a caption ("&" and case ignored),
// "esc" (the cancel button) or "default".
int ButtonOfAnswer(const BoxRequest& box, const std::string& answer) {
  // Neither case matches a button caption, so a caption such as "Default" can't be chosen by its
  // text.
  if (answer.empty() || EqualsNoCase(answer, "default")) return box.defaultButton;
  if (EqualsNoCase(answer, "esc")) return box.cancelButton;
  for (std::size_t i = 0; i < box.captions.size(); ++i) {
    std::string caption = box.captions[i];
    // With captions "&Yes" and "&No", the answer "no" matches the second caption and gives 2.
    std::erase(caption, '&');
    if (EqualsNoCase(caption, answer)) return static_cast<int>(i) + 1;
  }
  // Text that is not a whole number gives 0, which is not a button number.
  return WholeNumberText<int>(answer).value_or(0);
}

void WriteTranscript(const ShownBox& entry) {
  const WindowScript& script = WindowScript::Get();
  // Without a transcript path nothing is written; a failed append is ignored.
  if (script.Transcript().empty()) return;
  (void)AppendToFile(script.Transcript(), TranscriptLine(entry) + "\n", false);
}

// The prompt as the transcript shows it: its title, its text and its default.
ShownBox PromptEntry(const char* kind, const std::string& title, const std::string& text,
                     const std::string& defaultText, const std::string& answer) {
  ShownBox entry{kind, BoxRequest{}, answer};
  entry.box.title = title;
  entry.box.text = text;
  // The default text stands in the first caption, so the transcript line shows it where a box
  // shows its buttons.
  entry.box.captions = {defaultText};
  return entry;
}

// In a driven run, the next line of the script answers a prompt: its text, an empty
// line cancelling. A window step there fails the run.
std::string PromptAnswer(const char* kind, const char* what, const std::string& title, const std::string& text,
                         const std::string& defaultText) {
  WindowScript& script = WindowScript::Get();
  // With the script used up, the prompt takes its default text.
  const std::string answer = script.Empty() ? defaultText : script.Pop();
  if (IsWindowStep(ParseScriptStep(answer))) {
    WriteTranscript(PromptEntry(kind, title, text, defaultText, "unexpected"));
    FailScript("the " + std::string(what) + " \"" + title + "\" was shown where the script expected \"" + answer + "\"");
  }
  WriteTranscript(PromptEntry(kind, title, text, defaultText, answer));
  return answer;
}

}  // namespace

// Read once, so a change to the script's driven state after construction is not seen.
QtPresenter::QtPresenter() : driven_(WindowScript::Get().Driven()) {}

int QtPresenter::Ask(const BoxRequest& box) {
  return box.kind == BoxKind::Facility ? AskFacility(box) : AskSystem(box);
}

int QtPresenter::AskFacility(const BoxRequest& box) {
  // A modeless box returns the cancel button number at once, without waiting for the user.
  if (box.modeless) {
    // Left on screen; it closes itself at its time-out unless closed first.
    auto* dialog = new MsgBoxDialog(box);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->show();
    dialog->raise();
    dialog->activateWindow();
    return box.cancelButton;
  }
  MsgBoxDialog dialog(box);
  // Armed before the modal loop starts, so the timer fires while the box is on screen.
  if (driven_) DriveWhenShown(dialog, box);
  ShowFormEx(dialog, true);
  CurrentMsgBoxState().rememberFlag = dialog.Remembered();
  return dialog.Answer();
}

int QtPresenter::AskSystem(const BoxRequest& box) {
  QMessageBox message(SystemIcon(box.icon), Q(box.title), Q(box.text));
  message.setTextFormat(Qt::PlainText);
  message.setWindowFlag(Qt::WindowStaysOnTopHint);
  std::vector<QPushButton*> buttons;
  for (std::size_t i = 0; i < box.captions.size(); ++i) {
    // Every button has the same role; each gets a number in its name, as MsgBoxDialog's buttons
    // do, so the driven timer can press it by number.
    QPushButton* button = message.addButton(Q(box.captions[i]), QMessageBox::AcceptRole);
    button->setObjectName(QStringLiteral("btnButton_%1").arg(i + 1));
    buttons.push_back(button);
  }
  // Button numbers start at 1; 0 or a number past the last button gives no button.
  const auto at = [&](int number) -> QPushButton* {
    return number >= 1 && number <= static_cast<int>(buttons.size()) ? buttons[static_cast<std::size_t>(number - 1)]
                                                                      : nullptr;
  };
  if (QPushButton* button = at(box.defaultButton)) message.setDefaultButton(button);
  // Without a cancel button neither Esc nor the close box ends the box.
  if (QPushButton* button = at(box.cancelButton)) message.setEscapeButton(button);
  if (driven_) DriveWhenShown(message, box);
  message.exec();
  for (std::size_t i = 0; i < buttons.size(); ++i) {
    if (message.clickedButton() == buttons[i]) return static_cast<int>(i) + 1;
  }
  // A box closed without any of its buttons being clicked answers with the cancel button.
  return box.cancelButton;
}

void QtPresenter::DriveWhenShown(QWidget& window, const BoxRequest& box) {
  WindowScript& script = WindowScript::Get();
  // With the script used up, the box takes its default button.
  std::string answer = "default";
  if (!script.Empty()) answer = script.Pop();
  // Numbers the boxes of this presenter, naming their pictures box-1, box-2 and so on.
  const int number = ++shown_;
  QPointer<QWidget> target(&window);
  // Late enough for the window to be drawn.
  QTimer::singleShot(300, &window, [target, box, answer, number] {
    if (!target) return;
    ShownBox entry{box.kind == BoxKind::Facility ? "Facility" : "System", box, answer};
    entry.box.title = S(target->windowTitle());
    // The text is taken from a MsgBoxDialog's lblMessage label, or else from the QMessageBox
    // itself.
    if (auto* label = target->findChild<QLabel*>(QStringLiteral("lblMessage")))
      entry.box.text = S(label->text());
    else if (auto* message = dynamic_cast<QMessageBox*>(target.data()))
      entry.box.text = S(message->text());
    entry.box.captions.clear();
    // Records the visible buttons among the first three only.
    for (int i = 1; i <= 3; ++i) {
      auto* button = target->findChild<QAbstractButton*>(QStringLiteral("btnButton_%1").arg(i));
      if (button && button->isVisibleTo(target)) entry.box.captions.push_back(S(button->text()));
    }
    // A line that is a window step, or that names no button of this box, is recorded as
    // "unexpected".
    const bool expected = !IsWindowStep(ParseScriptStep(answer)) && NamesAButton(box, answer);
    if (!expected) entry.answer = "unexpected";
    WriteTranscript(entry);
    SaveShot(*target, "box-" + std::to_string(number));
    if (!expected)
      FailScript("a box was shown where the script expected \"" + answer + "\": " + entry.box.title + ": " +
                 entry.box.text);
    // The button is pressed by its name when it is visible, then through MsgBoxDialog::Press, and
    // as a last resort the window is closed.
    const int button = ButtonOfAnswer(box, answer);
    auto* press = target->findChild<QAbstractButton*>(QStringLiteral("btnButton_%1").arg(button));
    if (press && press->isVisibleTo(target))
      press->click();
    else if (auto* dialog = dynamic_cast<MsgBoxDialog*>(target.data()))
      dialog->Press(button);
    else
      target->close();
  });
}

std::string QtPresenter::BrowseFolder(const FolderRequest& request) {
  if (!driven_) {
    // A cancelled dialog gives an empty path.
    return S(QFileDialog::getExistingDirectory(nullptr, Q(request.title), Q(request.startFolder),
                                               QFileDialog::ShowDirsOnly));
  }
  // A driven run shows the prompt and answers it with the next line of its script.
  const std::string answer = PromptAnswer("Folder", "folder prompt", request.title, request.startFolder, "");
  QFileDialog dialog(nullptr, Q(request.title), Q(request.startFolder));
  dialog.setFileMode(QFileDialog::Directory);
  // A dialog that is not native can be pictured; it is rejected after its picture, and the script
  // line is returned in its place.
  dialog.setOptions(QFileDialog::ShowDirsOnly | QFileDialog::DontUseNativeDialog);
  QTimer::singleShot(300, &dialog, [&dialog] {
    SaveShot(dialog, "folder");
    dialog.reject();
  });
  dialog.exec();
  return answer;
}

std::string QtPresenter::InputBox(const InputRequest& request) {
  QInputDialog dialog;
  dialog.setWindowTitle(Q(request.title));
  dialog.setLabelText(Q(request.prompt));
  dialog.setTextValue(Q(request.defaultText));
  // A long prompt wraps instead of widening the box past the screen.
  if (auto* label = dialog.findChild<QLabel*>()) label->setWordWrap(true);
  // A 600-pixel work area gives a minimum width of 360 pixels; on wider areas the width stops at
  // 420.
  dialog.setMinimumWidth(std::min(420, WorkAreaWidthPixels() * 3 / 5));
  dialog.adjustSize();
  CenterForm(dialog);
  if (driven_) {
    // A driven run types the next line of its script, and an empty line cancels.
    const std::string text = PromptAnswer("Input", "input box", request.title, request.prompt, request.defaultText);
    QTimer::singleShot(300, &dialog, [&dialog, text] {
      dialog.setTextValue(Q(text));
      SaveShot(dialog, "input");
      // The script's text is typed into the box before it is accepted, and an empty line rejects
      // the box.
      text.empty() ? dialog.reject() : dialog.accept();
    });
  }
  // A rejected box returns an empty string, the same as one accepted with no text.
  return dialog.exec() == QDialog::Accepted ? S(dialog.textValue()) : std::string();
}

}  // namespace tolvarin::ui
