/*
 * Text helpers, and helpers for StringArray and LongArray, whose indexes run from LowerBound to
 * UpperBound instead of from zero. Case folding goes byte by byte through the C library's toupper
 * and tolower, and the case-insensitive comparing, searching and sorting all use it. A single
 * generator, seeded once per process, serves every RandomInteger call.
 */
#include "core/strings.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <random>

namespace tolvarin {
namespace {

// The cast keeps bytes above 127 from reaching toupper as negative values.
char Up(char c) { return static_cast<char>(std::toupper(static_cast<unsigned char>(c))); }
char Low(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }

std::mt19937& Generator() {
  static std::mt19937 generator{std::random_device{}()};
  return generator;
}

}  // namespace

std::string ReplaceAll(const std::string& text, const std::string& find, const std::string& replacement) {
  // An empty find would match at every position without moving on, so the text comes back
  // unchanged.
  if (find.empty()) return text;
  std::string result;
  size_t pos = 0;
  // Matches do not overlap and inserted text is not searched again: "aaa" with "aa" replaced by
  // "b" gives "ba".
  for (size_t hit; (hit = text.find(find, pos)) != std::string::npos; pos = hit + find.size()) {
    result.append(text, pos, hit - pos);
    result += replacement;
  }
  result.append(text, pos, std::string::npos);
  return result;
}

std::string RemoveAll(const std::string& text, const std::string& find) {
  if (find.empty()) return text;
  std::string result = text;
  // Searches again from the start after each removal, so pieces joined by a removal go too:
  // removing "ab" from "aabb" leaves "ab", then nothing.
  for (size_t hit; (hit = result.find(find)) != std::string::npos;) result.erase(hit, find.size());
  return result;
}

std::string ReplaceEachChar(const std::string& text, const std::string& characters, const std::string& replacement) {
  std::string result = text;
  // Characters are replaced one after another, so a replacement that holds a later character of
  // the list is replaced again.
  for (char c : characters) result = ReplaceAll(result, std::string(1, c), replacement);
  return result;
}

std::string ReplaceAt(const std::string& text, long position, long length, const std::string& replacement) {
  const long size = static_cast<long>(text.size());
  // Position is 1-based and both ends are clamped into the text: "abcdef", position 3, length 2,
  // "X" give before 2 and after 4, so "abXef"; a negative length inserts.
  const long before = std::clamp(position - 1, 0L, size);
  const long after = std::clamp(position - 1 + std::max(length, 0L), 0L, size);
  return text.substr(0, static_cast<size_t>(before)) + replacement + text.substr(static_cast<size_t>(after));
}

std::string PadLeft(const std::string& value, int width) {
  // Never truncates: a value as long as width or longer comes back unchanged.
  if (static_cast<int>(value.size()) >= width) return value;
  return std::string(static_cast<size_t>(width) - value.size(), ' ') + value;
}

std::string PadRight(const std::string& value, int width) {
  if (static_cast<int>(value.size()) >= width) return value;
  return value + std::string(static_cast<size_t>(width) - value.size(), ' ');
}

std::string TrimTrailingWhitespace(const std::string& text) {
  std::string result = text;
  auto dropBlanks = [&] {
    while (!result.empty() && result.back() == ' ') result.pop_back();
  };
  dropBlanks();
  // Spaces, CR, LF and tabs are stripped from the end in any mix; any other character stops the
  // stripping.
  while (!result.empty() && (result.back() == '\r' || result.back() == '\n' || result.back() == '\t')) {
    result.pop_back();
    dropBlanks();
  }
  return result;
}

void SplitText(const std::string& text, StringArray& out, const std::string& delimiter, bool skipEmpty) {
  std::vector<std::string> pieces;
  if (delimiter.empty()) {
    pieces.push_back(text);
  } else {
    size_t pos = 0;
    for (size_t hit; (hit = text.find(delimiter, pos)) != std::string::npos; pos = hit + delimiter.size())
      pieces.push_back(text.substr(pos, hit - pos));
    pieces.push_back(text.substr(pos));
  }
  // Only pieces made entirely of spaces are dropped; the pieces that are kept are not trimmed.
  if (skipEmpty)
    pieces.erase(std::remove_if(pieces.begin(), pieces.end(), [](const std::string& p) { return Trim(p).empty(); }),
                 pieces.end());
  out.Erase();
  // With no pieces, out stays erased; otherwise it runs from 1, so "a,,b" split on "," holds "a",
  // "" and "b" at 1 to 3.
  if (pieces.empty()) return;
  out.Redim(1, static_cast<long>(pieces.size()));
  out.items = std::move(pieces);
}

StringArray SplitText(const std::string& text, const std::string& delimiter, bool skipEmpty) {
  StringArray out;
  SplitText(text, out, delimiter, skipEmpty);
  return out;
}

std::string CollapseBackslashes(const std::string& path) {
  // A path that begins with "//" comes back as it is; everywhere else each non-overlapping "//"
  // becomes "/".
  if (path.rfind("//", 0) == 0) return path;
  return ReplaceAll(path, "//", "/");
}

int LetterNumber(const std::string& text) {
  if (text.empty()) return 0;
  const char c = Up(text[0]);
  return (c >= 'A' && c <= 'Z') ? c - 'A' + 1 : 0;
}

std::string FormatDbDate(const std::string& dateText) {
  // A text shorter than 2 characters, or one that starts with two spaces, gives the empty string.
  if (dateText.size() < 2 || (dateText[0] == ' ' && dateText[1] == ' ')) return "";
  static const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  // Padded with zeros to 8 characters and read as yyyymmdd: characters 5-6 give the month, 7-8 the
  // day and 3-4 the year within its century; a month outside 1 to 12 shows as three spaces.
  const std::string digits = (dateText + "00000000").substr(0, 8);
  const int month = std::atoi(digits.substr(4, 2).c_str());
  const std::string name = (month >= 1 && month <= 12) ? kMonths[month - 1] : "   ";
  // The century is written from the picture: 20 for texts that begin "20", else 19.
  const std::string century = dateText.rfind("20", 0) == 0 ? "20" : "19";
  return name + " " + digits.substr(6, 2) + ", " + century + digits.substr(2, 2);
}

std::string KeyHashName(const std::string& key) {
  // Folds each byte into a 64-bit value by xor then multiply and prints it as 16 lowercase hex
  // digits; equal keys always give equal names.
  std::uint64_t hash = 14695981039346656037ull;
  for (const unsigned char c : key) {
    hash ^= c;
    hash *= 1099511628211ull;
  }
  char name[17];
  std::snprintf(name, sizeof name, "%016llx", static_cast<unsigned long long>(hash));
  return name;
}

std::string Trim(const std::string& text) {
  // Trims only spaces, at both ends; an all-space text gives the empty string.
  const size_t first = text.find_first_not_of(' ');
  if (first == std::string::npos) return "";
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

std::string ToUpper(const std::string& text) {
  std::string result = text;
  std::transform(result.begin(), result.end(), result.begin(), Up);
  return result;
}

std::string ToLower(const std::string& text) {
  std::string result = text;
  std::transform(result.begin(), result.end(), result.begin(), Low);
  return result;
}

bool EqualsNoCase(const std::string& a, const std::string& b) { return CompareNoCase(a, b) == 0; }

int CompareNoCase(const std::string& a, const std::string& b) {
  // Bytes are compared after lowering; when one text is a prefix of the other, the shorter sorts
  // first, so "abc" comes before "ABCD".
  const size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    const unsigned char x = static_cast<unsigned char>(Low(a[i])), y = static_cast<unsigned char>(Low(b[i]));
    if (x != y) return x < y ? -1 : 1;
  }
  return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

double TextValue(const std::string& text) {
  // Blanks are skipped everywhere, as the host's reader of numbers did.
  std::string compact;
  for (char c : text)
    if (c != ' ' && c != '\t') compact += c;
  size_t i = 0;
  std::string number;
  // One leading sign, then digits with at most one point; the first other character ends the
  // number, so "1 2.5x" reads 12.5.
  if (i < compact.size() && (compact[i] == '-' || compact[i] == '+')) number += compact[i++];
  bool digits = false, point = false;
  for (; i < compact.size(); ++i) {
    const char c = compact[i];
    if (std::isdigit(static_cast<unsigned char>(c))) {
      digits = true;
      number += c;
    } else if (c == '.' && !point) {
      point = true;
      number += c;
    } else {
      break;
    }
  }
  // An exponent counts only with digits after it ("12e" is 12).
  if (digits && i < compact.size() && std::string_view("eEdD").find(compact[i]) != std::string_view::npos) {
    size_t j = i + 1;
    // D is accepted as an exponent letter and rewritten as e for strtod: "1.5d2" gives 150.
    std::string exponent = "e";
    if (j < compact.size() && (compact[j] == '-' || compact[j] == '+')) exponent += compact[j++];
    const size_t from = j;
    while (j < compact.size() && std::isdigit(static_cast<unsigned char>(compact[j]))) exponent += compact[j++];
    if (j > from) number += exponent;
  }
  return digits ? std::strtod(number.c_str(), nullptr) : 0.0;
}

std::string NumberText(double value) {
  char buffer[32];
  // Up to 15 significant digits with trailing zeros dropped: 0.5 gives "0.5" and 1e20 gives
  // "1e+20".
  std::snprintf(buffer, sizeof buffer, "%.15g", value);
  return buffer;
}

long RandomInteger(long low, long high) {
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  // A draw in [0, 1) times the span plus low, then floored: low 1 and high 6 give values from 1 up
  // to just under 7, so 1 to 6.
  return static_cast<long>(std::floor(unit(Generator()) * static_cast<double>(high - low + 1) + static_cast<double>(low)));
}

double SafeDivide(double a, double b, double defaultValue) { return b == 0 ? defaultValue : a / b; }

std::string LookupPair(const std::string& key, const std::string& defaultValue, const std::vector<std::string>& pairs) {
  // Pairs are flat (key, value, key, value); the first exact match wins, and a trailing key with
  // no value is never matched.
  for (size_t i = 0; i + 1 < pairs.size(); i += 2)
    if (pairs[i] == key) return pairs[i + 1];
  return defaultValue;
}

void AppendLong(LongArray& array, long& count, std::int32_t value) {
  // count is the next index to write; an undimensioned array starts as 0..0.
  if (!array.Dimensioned()) array.Redim(0, 0);
  // Grows until count is below UpperBound: from 0 to 10, times ten while the bound is at most 50,
  // then doubling, so the bound goes 10, 100, 200, 400.
  while (count >= array.UpperBound()) {
    long upper = array.UpperBound();
    if (upper == 0)
      upper = 10;
    else if (upper <= 50)
      upper *= 10;
    else
      upper *= 2;
    array.Redim(array.LowerBound(), upper);
  }
  array[count] = value;
  ++count;
}

void TrimZeroLongTail(LongArray& array) {
  if (!array.Dimensioned()) return;
  // Lowers UpperBound to the last non-zero entry, never below 1 and without checking the
  // lower-bound entry: 1..10 with non-zero values up to index 4 becomes 1..4.
  long last = array.UpperBound();
  while (last > array.LowerBound() && array[last] == 0) --last;
  array.Redim(array.LowerBound(), std::max(last, 1L));
}

long FindLong(const LongArray& array, std::int32_t value, long start, bool backward) {
  if (!array.Dimensioned()) return -1;
  if (start == -1) start = array.LowerBound();
  if (backward) {
    for (long i = std::min(start, array.UpperBound()); i >= array.LowerBound(); --i)
      if (array[i] == value) return i;
  } else {
    for (long i = std::max(start, array.LowerBound()); i <= array.UpperBound(); ++i)
      if (array[i] == value) return i;
  }
  return -1;
}

long BinarySearchLong(const LongArray& array, std::int32_t value) {
  // Needs an ascending array. Returns the index when found, else the negated index where the range
  // closed: searching 4 in {1, 3, 5} at 1..3 narrows to index 3 and returns -3.
  if (!array.Dimensioned()) return 0;
  long low = array.LowerBound(), high = array.UpperBound();
  while (true) {
    if (low >= high) return (low <= array.UpperBound() && array.InBounds(low) && array[low] == value) ? low : -low;
    const long middle = (low + high) / 2;
    if (array[middle] == value) return middle;
    if (array[middle] < value)
      low = middle + 1;
    else
      high = middle - 1;
  }
}

void RotateLongRange(LongArray& array, long first, long last, bool toFront) {
  if (!array.InBounds(first) || !array.InBounds(last) || first >= last) return;
  auto begin = array.items.begin() + (first - array.LowerBound());
  auto end = array.items.begin() + (last - array.LowerBound()) + 1;
  // toFront moves the last entry to the front (1, 2, 3 become 3, 1, 2); otherwise the first entry
  // moves to the end (2, 3, 1).
  if (toFront)
    std::rotate(begin, end - 1, end);
  else
    std::rotate(begin, begin + 1, end);
}

void QuickSortStrings(StringArray& array, LongArray* parallel, long low, long high) {
  while (low < high) {
    const std::string pivot = array[(low + high) / 2];
    long i = low, j = high;
    while (i <= j) {
      while (CompareNoCase(array[i], pivot) < 0) ++i;
      while (CompareNoCase(array[j], pivot) > 0) --j;
      if (i <= j) {
        std::swap(array[i], array[j]);
        // The parallel array gets the same swaps, so each of its entries stays paired with its
        // string; a swap outside its bounds is skipped.
        if (parallel && parallel->InBounds(i) && parallel->InBounds(j)) std::swap((*parallel)[i], (*parallel)[j]);
        ++i;
        --j;
      }
    }
    // Recurse into the smaller part so deep inputs cannot exhaust the stack.
    if (j - low < high - i) {
      QuickSortStrings(array, parallel, low, j);
      low = i;
    } else {
      QuickSortStrings(array, parallel, i, high);
      high = j;
    }
  }
}

void SortStrings(StringArray& array) {
  if (array.Dimensioned()) QuickSortStrings(array, nullptr, array.LowerBound(), array.UpperBound());
}

void TrimEmptyStringTail(StringArray& array) {
  if (!array.Dimensioned()) return;
  long last = array.UpperBound();
  while (last > array.LowerBound() && array[last].empty()) --last;
  array.Redim(array.LowerBound(), std::max(last, 1L));
}

long FindString(const StringArray& array, const std::string& text, bool ignoreCase) {
  if (!array.Dimensioned()) return -1;
  for (long i = array.LowerBound(); i <= array.UpperBound(); ++i)
    if (ignoreCase ? ToLower(array[i]) == ToLower(text) : array[i] == text) return i;
  return -1;
}

void ReverseStrings(StringArray& array, long start) {
  if (!array.Dimensioned()) return;
  // Reverses from start through the end; a start below the lower bound is raised to it.
  start = std::max(start, array.LowerBound());
  if (start > array.UpperBound()) return;
  std::reverse(array.items.begin() + (start - array.LowerBound()), array.items.end());
}

long CollectionIndexOf(const std::vector<std::string>& collection, const std::string& text) {
  auto it = std::find(collection.begin(), collection.end(), text);
  // Gives the 1-based position of the first exact match, or -1 when there is none.
  return it == collection.end() ? -1 : static_cast<long>(it - collection.begin()) + 1;
}

void CollectionRemoveValue(std::vector<std::string>& collection, const std::string& text) {
  auto it = std::find(collection.begin(), collection.end(), text);
  // Only the first occurrence is removed.
  if (it != collection.end()) collection.erase(it);
}

StringArray CollectionToArray(const std::vector<std::string>& collection) {
  StringArray array;
  if (collection.empty()) return array;
  // Indexes run from 1; an empty collection gives an undimensioned array.
  array.Redim(1, static_cast<long>(collection.size()));
  array.items = collection;
  return array;
}

}  // namespace tolvarin
