#pragma once
// An X server of its own (Xvfb, 1024x768) for the process tests that run the real
// program with windows; stopped when the object goes. Name() is "" when Xvfb is not
// installed or did not start: such tests skip.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include <sys/types.h>

namespace app_testing {

class VirtualDisplay {
 public:
  VirtualDisplay();
  ~VirtualDisplay();
  VirtualDisplay(const VirtualDisplay&) = delete;
  VirtualDisplay& operator=(const VirtualDisplay&) = delete;
  const std::string& Name() const { return display_; }
  // Why Name() is empty.
  const std::string& Missing() const { return missing_; }

 private:
  pid_t pid_ = 0;
  std::string display_;
  std::string missing_;
};

// A display no program can use for long: a socket at /tmp/.X11-unix/X<n> that takes
// each connection and closes it at once, or, given a real display, hands its first
// connection through to that one and closes every later one (a display that stops
// answering between two connections). It counts the connections it took.
class FailingDisplay {
 public:
  explicit FailingDisplay(const std::string& passFirstTo = "");
  ~FailingDisplay();
  FailingDisplay(const FailingDisplay&) = delete;
  FailingDisplay& operator=(const FailingDisplay&) = delete;
  const std::string& Name() const { return display_; }  // "" when no socket could be made
  int Connections() const { return connections_; }

 private:
  void Serve();
  std::string display_, path_, passTo_;
  int listener_ = -1;
  std::atomic<bool> stop_{false};
  std::atomic<int> connections_{0};
  std::thread server_;
};

// The fixture of a suite whose tests run the real program with windows: one display
// for the whole suite, and every test skipped when there is none. A suite's own
// SetUp calls DisplayTest::SetUp() first and returns when IsSkipped().
class DisplayTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { display_ = new VirtualDisplay; }
  static void TearDownTestSuite() {
    delete display_;
    display_ = nullptr;
  }
  void SetUp() override {
    if (display_->Name().empty()) GTEST_SKIP() << display_->Missing();
  }
  // The display's name, for HostRun::RunOnDisplay.
  static const std::string& Display() { return display_->Name(); }

 private:
  static inline VirtualDisplay* display_ = nullptr;
};

}  // namespace app_testing
