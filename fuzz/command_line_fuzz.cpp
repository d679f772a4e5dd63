// Fuzzes the command-line reader: the input is the program's arguments, separated by
// NULs. Joined as the host writes its line, every Key:Value argument whose key is
// first met at its own place reads back its value.
#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/command_line.h"
#include "fuzz_support.h"

namespace {

std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::string> args;
  std::string_view input(reinterpret_cast<const char*>(data), size);
  for (std::size_t nul; (nul = input.find('\0')) != std::string_view::npos; input.remove_prefix(nul + 1))
    args.emplace_back(input.substr(0, nul));
  args.emplace_back(input);
  // An empty argument carries nothing into the line.
  std::erase(args, std::string());
  if (args.size() > 64) return 0;
  const std::string line = tolvarin::JoinArguments(args);
  const std::string lower = Lower(line);

  std::size_t at = 0;  // where each argument starts in the joined line
  for (const std::string& arg : args) {
    const std::string piece = tolvarin::JoinArguments({arg});
    if (line.compare(at, piece.size(), piece) != 0) fuzzing::Broken("the joined line does not hold " + arg);
    const std::size_t colon = arg.find(':');
    if (colon != std::string::npos && colon > 0) {
      const std::string key = arg.substr(0, colon), value = arg.substr(colon + 1);
      // A line cannot carry a quote inside a value, nor a key with a blank or quote in it;
      // and a key met earlier in the line (inside another word) is that word's.
      const bool carried = key.find_first_of(" \"") == std::string::npos && value.find('"') == std::string::npos &&
                           lower.find(Lower(key + ":")) == at;
      if (carried && tolvarin::GetCommandArg(line, key) != value)
        fuzzing::Broken("the argument " + arg + " reads back as " + tolvarin::GetCommandArg(line, key));
    }
    at += piece.size() + 1;
  }
  return 0;
}
