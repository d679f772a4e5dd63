#pragma once
// Small stateless helpers for texts, arrays of 32-bit integers and of texts, and
// collections. None of them fails on an ordinary miss: searches give -1 (the binary
// search a non-positive hint) and arrays they build are indexed from 1.
#include <charconv>
#include <cmath>
#include <concepts>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tolvarin {

// An array with bounds, as the host's arrays were: items_[i - lowerBound] is
// element i. An array without elements has no bounds ("not dimensioned").
template <typename T>
struct BoundedArray {
  long lowerBound = 0;
  std::vector<T> items;

  BoundedArray() = default;
  BoundedArray(long lower, long upper) { Redim(lower, upper); }

  bool Dimensioned() const { return !items.empty(); }
  long LowerBound() const { return lowerBound; }
  long UpperBound() const { return lowerBound + static_cast<long>(items.size()) - 1; }
  bool InBounds(long index) const { return Dimensioned() && index >= lowerBound && index <= UpperBound(); }
  T& operator[](long index) { return items.at(static_cast<size_t>(index - lowerBound)); }
  const T& operator[](long index) const { return items.at(static_cast<size_t>(index - lowerBound)); }
  // Sets new bounds, keeping the contents that still fit (a preserving resize).
  void Redim(long lower, long upper) {
    if (upper < lower) {
      items.clear();
      lowerBound = 0;
      return;
    }
    if (lower != lowerBound && !items.empty()) {
      std::vector<T> moved(static_cast<size_t>(upper - lower + 1));
      for (long i = lower; i <= upper; ++i)
        if (InBounds(i)) moved[static_cast<size_t>(i - lower)] = (*this)[i];
      items = std::move(moved);
    } else {
      items.resize(static_cast<size_t>(upper - lower + 1));
    }
    lowerBound = lower;
  }
  void Erase() { Redim(0, -1); }
};

using LongArray = BoundedArray<std::int32_t>;
using StringArray = BoundedArray<std::string>;

// Texts. Comparisons are exact, case included.
std::string ReplaceAll(const std::string& text, const std::string& find, const std::string& replacement);
std::string RemoveAll(const std::string& text, const std::string& find);
std::string ReplaceEachChar(const std::string& text, const std::string& characters, const std::string& replacement);
// position is 1-based.
std::string ReplaceAt(const std::string& text, long position, long length, const std::string& replacement);
std::string PadLeft(const std::string& value, int width);
std::string PadRight(const std::string& value, int width);
std::string TrimTrailingWhitespace(const std::string& text);
// Splits at every delimiter into an array indexed from 1; with skipEmpty pieces that
// are empty once blanks are trimmed are left out; no pieces leave it without bounds.
void SplitText(const std::string& text, StringArray& out, const std::string& delimiter, bool skipEmpty);
StringArray SplitText(const std::string& text, const std::string& delimiter, bool skipEmpty);
// Unless the path begins with a doubled separator, each doubled "/" becomes one, once.
std::string CollapseBackslashes(const std::string& path);
int LetterNumber(const std::string& text);
// CCYYMMDD as shown to the user ("MMM DD, CCYY"); "" when it starts with two blanks.
std::string FormatDbDate(const std::string& dateText);

// Blank trimming and case helpers every caller needs.
std::string Trim(const std::string& text);
// Sixteen hexadecimal digits of the text's 64-bit FNV-1a hash: a file name that
// stands for a longer key (a folder's path).
std::string KeyHashName(const std::string& key);
std::string ToUpper(const std::string& text);
std::string ToLower(const std::string& text);
bool EqualsNoCase(const std::string& a, const std::string& b);
// <0, 0, >0 comparing as text without regard to case.
int CompareNoCase(const std::string& a, const std::string& b);
// The numeric value of the text's leading number, as the host's Val gave it
// (blanks skipped, an exponent read, "" or no digits 0).
double TextValue(const std::string& text);

// Numbers from outside (command lines, settings, tables, files) narrowed to a type:
// a value that does not fit gives nothing, never a wrapped or undefined number.
// The nearest whole number, halves to even, when it fits T.
template <std::integral T = long>
std::optional<T> RoundHalfEven(double value) {
  const double whole = std::nearbyint(value);
  // Both bounds are 0 or powers of two, so exact as doubles; NaN fails both tests.
  const double lowest = static_cast<double>(std::numeric_limits<T>::min());
  const double beyond = std::ldexp(1.0, std::numeric_limits<T>::digits);
  if (!(whole >= lowest && whole < beyond)) return std::nullopt;
  return static_cast<T>(whole);
}
// A whole number of a wider type, when it fits T.
template <std::integral T, std::integral U>
std::optional<T> Narrowed(U value) {
  if (!std::in_range<T>(value)) return std::nullopt;
  return static_cast<T>(value);
}
// The text's value as TextValue reads it, rounded as above, when it fits T.
template <std::integral T>
std::optional<T> WholeValue(const std::string& text) {
  return RoundHalfEven<T>(TextValue(text));
}
// ... or 0, what a text without a number gives, when it does not.
template <std::integral T>
T WholeValueOrZero(const std::string& text) {
  return WholeValue<T>(text).value_or(0);
}
// A text that is wholly one whole number in the base (blanks around it, a leading
// sign), when it fits T; nothing for any other text.
template <std::integral T>
std::optional<T> WholeNumberText(const std::string& text, int base = 10) {
  const size_t first = text.find_first_not_of(' ');
  if (first == std::string::npos) return std::nullopt;
  const size_t last = text.find_last_not_of(' ');
  const char* begin = text.data() + first;
  const char* end = text.data() + last + 1;
  if (*begin == '+' && end - begin > 1 && begin[1] != '-') ++begin;
  T value{};
  const auto [stop, error] = std::from_chars(begin, end, value, base);
  if (error != std::errc() || stop != end) return std::nullopt;
  return value;
}
// A number as plain text: "42" for a whole number, else up to 15 significant digits.
std::string NumberText(double value);

// Numbers and values. On a tie the second.
template <typename T>
T MaxValue(const T& a, const T& b) { return a > b ? a : b; }
template <typename T>
T MinValue(const T& a, const T& b) { return a < b ? a : b; }
long RandomInteger(long low, long high);
double SafeDivide(double a, double b, double defaultValue);
// In alternating keys and values from index 0, the value after the first equal key.
std::string LookupPair(const std::string& key, const std::string& defaultValue, const std::vector<std::string>& pairs);

// Arrays of 32-bit integers.
// Stores value at index count and adds 1; grows the array first while count is not
// below its upper bound: 0 -> 10, then x10 while at most 50, then x2.
void AppendLong(LongArray& array, long& count, std::int32_t value);
void TrimZeroLongTail(LongArray& array);
// start -1 means the lower bound.
long FindLong(const LongArray& array, std::int32_t value, long start = -1, bool backward = false);
// A hit gives its index; a miss 0 or minus the last low bound probed.
long BinarySearchLong(const LongArray& array, std::int32_t value);
void RotateLongRange(LongArray& array, long first, long last, bool toFront);

// Arrays of texts.
void SortStrings(StringArray& array);
// Sorts and moves the parallel integers in step.
void QuickSortStrings(StringArray& array, LongArray* parallel, long low, long high);
void TrimEmptyStringTail(StringArray& array);
long FindString(const StringArray& array, const std::string& text, bool ignoreCase);
void ReverseStrings(StringArray& array, long start);
template <typename T>
bool IsArrayDimensioned(const BoundedArray<T>& array) { return array.Dimensioned(); }

// Collections (ordered lists of texts; keyed ones are maps).
long CollectionIndexOf(const std::vector<std::string>& collection, const std::string& text);  // 1-based, -1
void CollectionRemoveValue(std::vector<std::string>& collection, const std::string& text);
template <typename T>
bool CollectionHasKey(const std::map<std::string, T>& collection, const std::string& key) {
  return collection.find(key) != collection.end();
}
StringArray CollectionToArray(const std::vector<std::string>& collection);

}  // namespace tolvarin
