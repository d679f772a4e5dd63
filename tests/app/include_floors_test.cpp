#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "program_sources.h"

namespace {

// The floors of the source tree, lowest first: a file may include its own floor and
// those below it. Within the engine, the transfer and the package sit below the
// pages, the pages below the modes, and the modes below start-up.
std::optional<int> FloorOf(const std::string& path) {
  static const std::pair<const char*, int> kFloors[] = {
      {"platform/", 0},        {"core/", 1},         {"data/", 2},         {"construction/", 3},
      {"engine/transfer/", 4}, {"engine/package/", 4}, {"engine/pages/", 5}, {"engine/modes/", 6},
      {"engine/", 7},          {"ui/", 8},           {"app/", 9},
  };
  for (const auto& [prefix, floor] : kFloors)
    if (path.rfind(prefix, 0) == 0) return floor;
  return std::nullopt;
}

// Whether a file at path (relative to src) including included runs up a floor. An
// include that names no floor is a system header or one beside the file; Qt's
// headers are the windows' own.
bool RunsUp(const std::string& path, const std::string& included) {
  const auto from = FloorOf(path);
  const bool qt = included.rfind("Qt", 0) == 0 ||
                  (included.size() > 1 && included[0] == 'Q' && std::isupper(static_cast<unsigned char>(included[1])));
  const auto to = qt ? FloorOf("ui/") : FloorOf(included);
  return from && to && *to > *from;
}

TEST(IncludeFloors, TheRuleTellsAnIncludeThatRunsUp) {
  struct Case {
    const char* path;
    const char* included;
    bool runsUp;
  } cases[] = {
      {"core/files.cpp", "platform/disk/disk.h", false},
      {"core/files.cpp", "data/codebase.h", true},
      {"data/codebase.cpp", "construction/schema.h", true},
      {"engine/transfer/id_mapping.cpp", "engine/package/backup_folder.h", false},
      {"engine/transfer/id_mapping.cpp", "engine/modes/login.h", true},
      {"engine/pages/custom_selection.cpp", "engine/modes/login.h", true},
      {"engine/pages/custom_selection.cpp", "engine/transfer/selection.h", false},
      {"engine/modes/unattended_operation.cpp", "engine/startup.h", true},
      {"engine/modes/unattended_operation.cpp", "engine/modes/game_import.h", false},
      {"engine/startup.cpp", "engine/modes/auto_backup.h", false},
      {"engine/startup.cpp", "ui/main_window.h", true},
      {"ui/main_window.cpp", "engine/startup.h", false},
      {"app/main.cpp", "ui/main_window.h", false},
      {"ui/page.cpp", "page_slots.h", false},
      {"ui/page.cpp", "QWidget", false},
      {"ui/page.cpp", "QtWidgets/QDialog", false},
      {"core/presenter.cpp", "QMessageBox", true},
      {"engine/startup.cpp", "QtCore/QString", true},
      {"core/files.cpp", "string", false},
  };
  for (const Case& c : cases) EXPECT_EQ(RunsUp(c.path, c.included), c.runsUp) << c.path << " -> " << c.included;
}

TEST(IncludeFloors, NoFileOfTheProgramIncludesAFloorAboveItsOwn) {
  const std::regex include(R"re(^\s*#\s*include\s*["<]([^">]+)[">])re");
  std::vector<std::string> found;
  const auto sources = app_testing::ProgramSources();
  for (const auto& [path, file] : sources) {
    std::ifstream in(file);
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
      std::smatch match;
      if (std::regex_search(line, match, include) && RunsUp(path, match[1]))
        found.push_back(path + ":" + std::to_string(number) + " includes " + match[1].str());
    }
  }
  EXPECT_GT(sources.size(), 100u);
  std::string listed;
  for (const std::string& place : found) listed += "\n  " + place;
  EXPECT_TRUE(found.empty()) << "includes that run up a floor:" << listed;
}

}  // namespace
