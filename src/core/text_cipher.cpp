/*
 * Turns texts into enciphered values and back with the cipher library's DxXCrypted. An enciphered
 * value starts with kCipherMarker, and any NUL in the coded bytes is written as the word "NULL",
 * which Decipher turns back into NUL before deciphering. The doubled variants encipher the text
 * written twice, without the marker, and on reading accept it only when both halves match. Outline
 * labels are also parsed here.
 */
#include "core/text_cipher.h"

#include <cmath>

#include "core/strings.h"
#include "platform/cipher/cipher.h"

namespace tolvarin {
namespace {

constexpr const char* kNullWord = "NULL";

std::string Encipher(const std::string& text, const std::string& key) {
  const std::string trimmed = TrimTrailingWhitespace(text);
  // A trimmed text longer than kMaxEncipheredLength comes back as it is, without the marker, so
  // Decipher will later hand it back unchanged too.
  if (trimmed.size() > kMaxEncipheredLength) return trimmed;
  // Our cipher emits NUL only for bytes that no text holds; write it the way the
  // reader takes it back, so that even then the value round-trips.
  const std::string coded = cipher::DxXCrypted(trimmed, key, 0);
  std::string out(1, kCipherMarker);
  out.reserve(coded.size() + 1);
  for (char c : coded) {
    if (c == '\0') {
      out += kNullWord;
    } else {
      out.push_back(c);
    }
  }
  return out;
}

std::string Decipher(const std::string& text, const std::string& key) {
  // A text without the leading marker, the empty text included, is taken as plain and returned
  // untouched.
  if (text.empty() || text[0] != kCipherMarker) return text;
  const std::string rest = ReplaceAll(text.substr(1), kNullWord, std::string(1, '\0'));
  return cipher::DxXCrypted(rest, key, 0);
}

}  // namespace

std::string EncryptText(const std::string& text) { return Encipher(text, kBuiltInCipherKey); }
std::string DecryptText(const std::string& text) { return Decipher(text, kBuiltInCipherKey); }
std::string EncryptTextWithKey(const std::string& text, const std::string& key) { return Encipher(text, key); }
std::string DecryptTextWithKey(const std::string& text, const std::string& key) { return Decipher(text, key); }

std::string EncryptDoubled(const std::string& text) {
  // The text goes in twice, e.g. "ab" as "abab", and the marker is cut off the result, so the
  // stored form carries no marker.
  const std::string enveloped = EncryptText(text + text);
  return enveloped.empty() ? enveloped : enveloped.substr(1);
}

std::string DecryptDoubled(const std::string& text) {
  // Puts the marker back so that Decipher deciphers; an odd length or halves that differ, e.g. a
  // result of "abac", give "" rather than a guess.
  const std::string both = DecryptText(std::string(1, kCipherMarker) + text);
  if (both.size() % 2 != 0) return "";
  const std::size_t half = both.size() / 2;
  if (both.compare(0, half, both, half, half) != 0) return "";
  return both.substr(0, half);
}

std::string DecryptDoubledText(const std::string& text) { return DecryptDoubled(text); }

int ParseOutlineNumber(const std::string& style, const std::string& label) {
  // Style "1" reads the label as a whole number that must fit 16 bits: "12" gives 12, while
  // "70000" or "x" gives 0.
  if (style == "1") {
    return WholeValueOrZero<std::int16_t>(label);
  }
  if (style == "I" || style == "i") return cipher::RomanToNumber(label);
  if (style == "A" || style == "a") {
    // Lettered labels are single letters; two or more characters give -1, and any style not
    // handled here gives 0.
    if (label.size() >= 2) return -1;
    return LetterNumber(label);
  }
  return 0;
}

}  // namespace tolvarin
