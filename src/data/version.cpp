/*
 * Packs a major and minor number into one integer (major times 1000 plus minor) and splits it back
 * by its decimal digits.
 */
#include "data/version.h"

#include <cstdio>
#include <string>

#include "core/strings.h"

namespace tolvarin {

std::int32_t MakeVersion(std::int16_t major, std::int16_t minor) {
  return static_cast<std::int32_t>(major) * 1000 + minor;
}

void SplitVersion(std::int32_t version, std::int16_t& major, std::int16_t& minor) {
  if (version < 0) {
    major = -1;
    minor = -1;
    return;
  }
  char text[16];
  // 5003 prints as "05003", so major reads "05" as 5 and minor reads "003" as 3.
  std::snprintf(text, sizeof text, "%05d", version);
  const std::string digits(text);
  major = WholeNumberText<std::int16_t>(digits.substr(0, 2)).value_or(-1);
  minor = WholeNumberText<std::int16_t>(digits.substr(2)).value_or(-1);
}

}  // namespace tolvarin
