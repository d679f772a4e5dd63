/*
 * Keeps three process-wide slots in function-local statics: one cleanup action, a stack of undo
 * actions that TerminateUndo guards push and pop, and an optional hook for EndRun.
 * TerminateWithStatus takes the cleanup and then the stack out of their slots, runs the cleanup
 * first and then the undos newest first, and exits.
 */
#include "core/terminate.h"

#include <cstdio>
#include <cstdlib>
#include <utility>
#include <vector>

namespace tolvarin {
namespace {

std::function<void()>& Cleanup() {
  static std::function<void()> cleanup;
  return cleanup;
}

std::vector<std::function<void()>>& Undos() {
  static std::vector<std::function<void()>> undos;
  return undos;
}

std::function<void(EndReason)>& RunEndHook() {
  static std::function<void(EndReason)> hook;
  return hook;
}

}  // namespace

void SetTerminateCleanup(std::function<void()> cleanup) { Cleanup() = std::move(cleanup); }

void Terminate(EndReason reason) { TerminateWithStatus(StatusOf(reason)); }

void TerminateWithStatus(int status) {
  // Errors are ignored from here on: nothing may keep the run from ending.
  if (auto cleanup = std::exchange(Cleanup(), nullptr)) {
    try {
      cleanup();
    } catch (...) {
    }
  }
  // Swapping the stack out before running it means an undo that itself ends the run finds nothing
  // left to repeat; pop_back walks it from the newest guard down.
  for (auto undos = std::exchange(Undos(), {}); !undos.empty(); undos.pop_back()) {
    try {
      undos.back()();
    } catch (...) {
    }
  }
  EndProcess(status);
}

TerminateUndo::TerminateUndo(std::function<void()> undo) { Undos().push_back(std::move(undo)); }
// Pops whatever is on top, so guards must end in reverse order of creation; once Terminate has
// emptied the stack this pops nothing.
TerminateUndo::~TerminateUndo() {
  if (!Undos().empty()) Undos().pop_back();
}

void SetRunEndHook(std::function<void(EndReason)> hook) { RunEndHook() = std::move(hook); }

void EndRun(EndReason reason) {
  if (RunEndHook()) {
    RunEndHook()(reason);
    return;
  }
  Terminate(reason);
}

void EndProcess(int status) {
  std::fflush(nullptr);
  std::exit(status);
}

}  // namespace tolvarin
