/*
 * Reads one answers-file line as a step by its prefix, and ends a run whose script went otherwise;
 * a line with no known prefix becomes an answer that keeps the whole line in value.
 */
#include "core/script_steps.h"

#include <cstdio>
#include <utility>

#include "core/terminate.h"

namespace tolvarin {

ScriptStep ParseScriptStep(const std::string& line) {
  static const std::pair<const char*, StepKind> kPrefixes[] = {
      {"click:", StepKind::Click}, {"text:", StepKind::Text}, {"pick:", StepKind::Pick},
      {"open:", StepKind::Open},   {"shot:", StepKind::Shot}, {"close:", StepKind::Close},
  };
  for (const auto& [prefix, kind] : kPrefixes) {
    const std::string p = prefix;
    // Prefixes match case-sensitively, so "Click:x" is an answer.
    if (line.compare(0, p.size(), p) != 0) continue;
    ScriptStep step{kind, line.substr(p.size()), ""};
    if (kind == StepKind::Text || kind == StepKind::Pick || kind == StepKind::Open) {
      // Splits at the first '=': "text:Name=a=b" gives control "Name" and value "a=b"; with no '='
      // the value stays empty.
      const size_t equals = step.control.find('=');
      if (equals != std::string::npos) {
        step.value = step.control.substr(equals + 1);
        step.control.resize(equals);
      }
    }
    return step;
  }
  return ScriptStep{StepKind::Answer, "", line};
}

bool IsWindowStep(const ScriptStep& step) { return step.kind != StepKind::Answer; }

void FailScript(const std::string& reason) {
  std::fprintf(stderr, "TOLVARIN SCRIPT: %s\n", reason.c_str());
  // Ended as any failed run ends: the course's work copies and staging folders go.
  TerminateWithStatus(kScriptFailedStatus);
}

}  // namespace tolvarin
