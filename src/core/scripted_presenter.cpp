/*
 * Answers a scripted run's boxes, folder requests and prompts from a queue of answer lines, taken
 * front first. Each one is recorded in shown_ and, when a transcript file is named, appended to it
 * as one tab-separated line. InstallScriptedPresenterFromEnvironment builds the queue from the
 * answers file. ReadTranscript turns transcript lines back into ShownBox entries, so Escape and
 * Unescape must stay in step.
 */
#include "core/scripted_presenter.h"

#include <cstdlib>
#include <fstream>

#include "core/files.h"
#include "core/script_steps.h"
#include "core/strings.h"

namespace tolvarin {
namespace {

// Escapes backslash, tab, CR and LF so that no field holds the tab that separates fields or the
// newline that ends a transcript line.
std::string Escape(const std::string& text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      case '\n': out += "\\n"; break;
      default: out += c;
    }
  }
  return out;
}

std::string Unescape(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    // A backslash as the last character is kept as it is; a backslash before a character other
    // than t, r or n yields that character, so two backslashes give one.
    if (text[i] != '\\' || i + 1 == text.size()) {
      out += text[i];
      continue;
    }
    const char c = text[++i];
    out += c == 't' ? '\t' : c == 'r' ? '\r' : c == 'n' ? '\n' : c;
  }
  return out;
}

// Always returns at least one part: empty text gives one empty part, and two delimiters in a row
// give an empty part between them.
std::vector<std::string> SplitOn(const std::string& text, char delimiter) {
  std::vector<std::string> parts;
  size_t pos = 0;
  for (size_t hit; (hit = text.find(delimiter, pos)) != std::string::npos; pos = hit + 1)
    parts.push_back(text.substr(pos, hit - pos));
  parts.push_back(text.substr(pos));
  return parts;
}

const char* KindName(BoxKind kind) { return kind == BoxKind::Facility ? "Facility" : "System"; }

// The button an answer names; 0 when it names none of this box's.
int ButtonOf(const BoxRequest& box, const std::string& answer) {
  const int count = static_cast<int>(box.captions.size());
  const std::string word = Trim(answer);
  // With captions "&Yes" and "&No", an empty answer or "default" gives defaultButton when it lies
  // in 1..2, else 1.
  if (word.empty() || EqualsNoCase(word, "default"))
    return (box.defaultButton >= 1 && box.defaultButton <= count) ? box.defaultButton : 1;
  if (EqualsNoCase(word, "esc")) return box.cancelButton;
  // An all-digit answer is taken as its number and is not checked against the captions.
  if (word.find_first_not_of("0123456789") == std::string::npos) return WholeNumberText<int>(word).value_or(0);
  // Captions match ignoring case and every '&', so the answer "no" gives 2 for "&No".
  for (int i = 0; i < count; ++i)
    if (EqualsNoCase(RemoveAll(box.captions[static_cast<size_t>(i)], "&"), RemoveAll(word, "&"))) return i + 1;
  return 0;
}

}  // namespace

// Accepts the same forms that ButtonOf reads; an all-digit answer passes whatever its number.
bool NamesAButton(const BoxRequest& box, const std::string& answer) {
  const std::string word = Trim(answer);
  if (word.empty() || EqualsNoCase(word, "default") || EqualsNoCase(word, "esc")) return true;
  if (word.find_first_not_of("0123456789") == std::string::npos) return true;
  for (const std::string& caption : box.captions)
    if (EqualsNoCase(RemoveAll(caption, "&"), RemoveAll(word, "&"))) return true;
  return false;
}

ScriptedPresenter::ScriptedPresenter(std::vector<std::string> answers, std::string transcriptFile)
    : answers_(answers.begin(), answers.end()), transcriptFile_(std::move(transcriptFile)) {}

// Pushed answers go after every answer still queued.
void ScriptedPresenter::Push(const std::string& answer) { answers_.push_back(answer); }

int ScriptedPresenter::Ask(const BoxRequest& box) {
  if (box.modeless) {
    // Nobody answers a box that does not wait: it takes no answer from the script.
    Record(ShownBox{KindName(box.kind), box, "modeless"});
    return box.cancelButton;
  }
  // With the queue empty, a box gets the answer "default".
  std::string answer = "default";
  if (!answers_.empty()) {
    answer = answers_.front();
    answers_.pop_front();
  }
  // The box is recorded as "unexpected" before the run ends, so the transcript shows what was on
  // screen.
  if (IsWindowStep(ParseScriptStep(answer))) {
    Record(ShownBox{KindName(box.kind), box, "unexpected"});
    FailScript("a box was shown where the script expected \"" + answer + "\": " + box.title + ": " + box.text);
  }
  const int button = ButtonOf(box, answer);
  if (!NamesAButton(box, answer)) {
    Record(ShownBox{KindName(box.kind), box, "unexpected"});
    FailScript("the answer \"" + answer + "\" names no button of the box " + box.title + ": " + box.text);
  }
  // The transcript's answer field holds the button number, not the script's word.
  Record(ShownBox{KindName(box.kind), box, std::to_string(button)});
  return button;
}

std::string ScriptedPresenter::BrowseFolder(const FolderRequest& request) {
  std::string answer;
  if (!answers_.empty()) {
    answer = answers_.front();
    answers_.pop_front();
  }
  BoxRequest shown;
  shown.title = request.title;
  shown.text = request.startFolder;
  Record(ShownBox{"Folder", shown, answer});
  return answer;
}

std::string ScriptedPresenter::InputBox(const InputRequest& request) {
  // An empty queue yields the prompt's default text, which is also recorded as the record's only
  // caption.
  std::string answer = request.defaultText;
  if (!answers_.empty()) {
    answer = answers_.front();
    answers_.pop_front();
  }
  BoxRequest shown;
  shown.title = request.title;
  shown.text = request.prompt;
  shown.captions = {request.defaultText};
  Record(ShownBox{"Input", shown, answer});
  return answer;
}

void ScriptedPresenter::Record(ShownBox entry) {
  if (!transcriptFile_.empty()) {
    // Appended and flushed per box, so a run that ends abruptly still leaves it.
    (void)AppendToFile(transcriptFile_, TranscriptLine(entry) + "\n", false);
  }
  shown_.push_back(std::move(entry));
}

std::string TranscriptLine(const ShownBox& entry) {
  std::string captions;
  // Captions joined by '|' form field 5 of the 8 fields: kind, title, text, icon, captions,
  // default, cancel, answer.
  for (size_t i = 0; i < entry.box.captions.size(); ++i) captions += (i ? "|" : "") + Escape(entry.box.captions[i]);
  return entry.kind + "\t" + Escape(entry.box.title) + "\t" + Escape(entry.box.text) + "\t" +
         std::to_string(entry.box.icon) + "\t" + captions + "\t" + std::to_string(entry.box.defaultButton) + "\t" +
         std::to_string(entry.box.cancelButton) + "\t" + Escape(entry.answer);
}

std::vector<ShownBox> ReadTranscript(const std::string& file) {
  std::vector<ShownBox> entries;
  std::ifstream in(file, std::ios::binary);
  std::string line;
  while (std::getline(in, line)) {
    const std::vector<std::string> fields = SplitOn(line, '\t');
    // Lines with fewer than 8 fields are skipped, and fields past the eighth are ignored.
    if (fields.size() < 8) continue;
    ShownBox entry;
    entry.kind = fields[0];
    // Any kind other than "Facility", including "Folder" and "Input", reads back as a System box,
    // while entry.kind keeps the word.
    entry.box.kind = fields[0] == "Facility" ? BoxKind::Facility : BoxKind::System;
    entry.box.title = Unescape(fields[1]);
    entry.box.text = Unescape(fields[2]);
    entry.box.icon = WholeNumberText<int>(fields[3]).value_or(0);
    // Without this check an empty field would read back as one empty caption.
    if (!fields[4].empty())
      for (const std::string& caption : SplitOn(fields[4], '|')) entry.box.captions.push_back(Unescape(caption));
    entry.box.defaultButton = WholeNumberText<int>(fields[5]).value_or(0);
    entry.box.cancelButton = WholeNumberText<int>(fields[6]).value_or(0);
    entry.answer = Unescape(fields[7]);
    entries.push_back(std::move(entry));
  }
  return entries;
}

std::vector<std::string> ReadAnswersFile(const std::string& file) {
  std::vector<std::string> answers;
  std::ifstream in(file, std::ios::binary);
  std::string line;
  while (std::getline(in, line)) {
    // Drops the CR of CR LF lines; blank lines stay as empty answers, which Ask treats as
    // "default".
    if (!line.empty() && line.back() == '\r') line.pop_back();
    answers.push_back(line);
  }
  return answers;
}

bool InstallScriptedPresenterFromEnvironment() {
  const char* answers = std::getenv(kAnswersVariable);
  const char* transcript = std::getenv(kTranscriptVariable);
  // Installs nothing when both variables are unset or empty; a transcript alone gives an empty
  // queue, so every box takes its default.
  if (!(answers && *answers) && !(transcript && *transcript)) return false;
  SetPresenter(std::make_unique<ScriptedPresenter>(answers && *answers ? ReadAnswersFile(answers)
                                                                       : std::vector<std::string>{},
                                                   transcript ? transcript : ""));
  return true;
}

}  // namespace tolvarin
