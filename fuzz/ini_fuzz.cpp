// Fuzzes the initialisation-file reader and writer: the input is a file's bytes, then
// after a NUL a section, a key and a value (separated by NULs). Whatever the file
// holds, a key written reads back as written (as the reader gives values), and a
// key of another section read before the write reads the same after it.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_support.h"
#include "platform/profile/profile.h"

namespace {

std::vector<std::string> Parts(std::string_view input, std::size_t count) {
  std::vector<std::string> parts;
  while (parts.size() + 1 < count) {
    const std::size_t nul = input.find('\0');
    if (nul == std::string_view::npos) break;
    parts.emplace_back(input.substr(0, nul));
    input.remove_prefix(nul + 1);
  }
  parts.emplace_back(input);
  return parts;
}

// Blanks and tabs around a name or value are not part of it to the reader.
std::string Trimmed(std::string text) {
  text.erase(0, std::min(text.size(), text.find_first_not_of(" \t")));
  text.erase(text.find_last_not_of(" \t") + 1);
  return text;
}

bool Writable(const std::string& text, std::string_view forbidden) {
  return text.find_first_of(forbidden) == std::string::npos && text.find('\0') == std::string::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::vector<std::string> parts = Parts(std::string_view(reinterpret_cast<const char*>(data), size), 5);
  if (parts.size() < 5) return 0;
  const std::string& bytes = parts[0];
  const std::string section = Trimmed(parts[1]), key = Trimmed(parts[2]), value = parts[3];
  const std::string otherKey = Trimmed(parts[4]);
  // What a line of the file can hold at all: a section without "]", a key without
  // "=" that does not look like a section or a comment, no line ends anywhere.
  if (section.empty() || key.empty() || !Writable(section, "]\r\n") || !Writable(key, "=\r\n") ||
      !Writable(value, "\r\n") || key[0] == '[' || key[0] == ';')
    return 0;
  const std::string file = fuzzing::Scratch() + "/t.ini";
  fuzzing::WriteBytes(file, bytes);

  const std::string otherSection = section + "x";
  const std::string before = profile::GetString(file, otherSection, otherKey, "<none>");
  if (!profile::WriteString(file, section, key, value)) fuzzing::Broken("the write failed");
  // The reader's contract: blanks and tabs around a value dropped, a value in a
  // matching pair of quotes given without them, at most 254 characters.
  std::string expected = Trimmed(value);
  if (expected.size() >= 2 && (expected.front() == '"' || expected.front() == '\'') && expected.back() == expected.front())
    expected = expected.substr(1, expected.size() - 2);
  const std::string read = profile::GetString(file, section, key, "<none>");
  if (read != expected.substr(0, 254))
    fuzzing::Broken("wrote [" + section + "] " + key + "=" + value + ", read back " + read);
  if (!otherKey.empty() && Writable(otherKey, "\r\n") && profile::GetString(file, otherSection, otherKey, "<none>") != before)
    fuzzing::Broken("the write changed [" + otherSection + "] " + otherKey);
  return 0;
}
