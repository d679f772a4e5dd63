/*
 * Checks the text, number, array and collection helpers of core/strings.h case by case. The arrays
 * carry their own lower and upper bounds, shown by LowerBound and UpperBound, and are indexed from
 * those bounds; items is the backing vector that the tests fill directly. The number readers
 * return an optional that is empty when the value does not fit the target type. The OrZero
 * variants turn that refusal into 0.
 */
#include "core/strings.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

namespace {

using namespace tolvarin;

TEST(Texts, ReplaceAndRemove) {
  // Replacement scans the original text and never rescans what it just inserted, so aaa becomes
  // six a's instead of looping. An empty search text leaves the input as it is.
  EXPECT_EQ(ReplaceAll("aaa", "a", "aa"), "aaaaaa");
  EXPECT_EQ(ReplaceAll("a.b.c", ".", ""), "abc");
  EXPECT_EQ(ReplaceAll("abc", "", "x"), "abc");
  // Removal runs again over what is left. In NUNULLLL the NULL at position 3 goes first, leaving
  // NU plus LL, which is NULL again, so the result is empty.
  EXPECT_EQ(RemoveAll("NUNULLLL", "NULL"), "");
  EXPECT_EQ(RemoveAll("xNULLy", "NULL"), "xy");
  EXPECT_EQ(ReplaceEachChar("a,b;c", ",;", " "), "a b c");
  // ReplaceAt takes a 1-based start and a length: start 2 with length 3 replaces bcd in abcdef
  // with XY. A start one past a 3-letter text appends.
  EXPECT_EQ(ReplaceAt("abcdef", 2, 3, "XY"), "aXYef");
  EXPECT_EQ(ReplaceAt("abc", 4, 0, "d"), "abcd");
}

TEST(Texts, PaddingAndTrimming) {
  EXPECT_EQ(PadLeft("12", 5), "   12");
  EXPECT_EQ(PadRight("12", 5), "12   ");
  EXPECT_EQ(PadLeft("123456", 3), "123456");  // never cut
  // Carriage returns, line feeds and tabs count as trailing whitespace; leading blanks are kept.
  EXPECT_EQ(TrimTrailingWhitespace("text  \r\n \t  "), "text");
  EXPECT_EQ(TrimTrailingWhitespace("  lead"), "  lead");
  EXPECT_EQ(Trim("  a b  "), "a b");
}

TEST(Texts, SplitText) {
  // With the skip flag set, pieces that are blank after trimming are dropped, so items 1 and 2 are
  // a and b. Without the flag the blank middle piece stays as a space at 2. When every piece is
  // dropped, the array is left undimensioned.
  StringArray skip = SplitText("a, ,b", ",", true);
  ASSERT_EQ(skip.LowerBound(), 1);
  ASSERT_EQ(skip.UpperBound(), 2);
  EXPECT_EQ(skip[1], "a");
  EXPECT_EQ(skip[2], "b");
  StringArray all = SplitText("a, ,b", ",", false);
  EXPECT_EQ(all.UpperBound(), 3);
  EXPECT_EQ(all[2], " ");
  EXPECT_FALSE(SplitText(" , ", ",", true).Dimensioned());
}

TEST(Texts, LettersDatesAndSeparators) {
  // LetterNumber gives the alphabet position of the first character, regardless of case, so c is 3
  // and Z9 is 26. A leading digit or an empty text gives 0.
  EXPECT_EQ(LetterNumber("c"), 3);
  EXPECT_EQ(LetterNumber("Z9"), 26);
  EXPECT_EQ(LetterNumber("1a"), 0);
  EXPECT_EQ(LetterNumber(""), 0);
  // FormatDbDate reads eight yyyymmdd digits into a month-abbreviation date; eight blanks give
  // empty text.
  EXPECT_EQ(FormatDbDate("        "), "");
  EXPECT_EQ(FormatDbDate("20240305"), "Mar 05, 2024");
  EXPECT_EQ(FormatDbDate("19991231"), "Dec 31, 1999");
  // Runs of slashes collapse to one, but a text that starts with two slashes comes back unchanged,
  // inner pairs included.
  EXPECT_EQ(CollapseBackslashes("/a//b//c"), "/a/b/c");
  EXPECT_EQ(CollapseBackslashes("//share//x"), "//share//x");
}

TEST(Values, NumbersAndPairs) {
  EXPECT_EQ(MaxValue(3, 5), 5);
  EXPECT_EQ(MinValue(3, 5), 3);
  // A zero divisor returns the third argument instead of dividing.
  EXPECT_EQ(SafeDivide(6, 0, -1), -1);
  EXPECT_EQ(SafeDivide(6, 3, -1), 2);
  // The list alternates key and value; a key that is not found gives the default d.
  EXPECT_EQ(LookupPair("y", "d", {"x", "1", "y", "2"}), "2");
  EXPECT_EQ(LookupPair("z", "d", {"x", "1", "y", "2"}), "d");
  EXPECT_EQ(LookupPair("1", "d", {"x", "1", "y"}), "d");  // values are never taken as keys
  // Two hundred draws check only that both ends are inclusive bounds, not how the values spread.
  for (int i = 0; i < 200; ++i) {
    const long r = RandomInteger(1, 500);
    ASSERT_GE(r, 1);
    ASSERT_LE(r, 500);
  }
  // Halves go to the even neighbour: 2.5 gives 2, 3.5 gives 4 and -2.5 gives -2.
  EXPECT_EQ(RoundHalfEven(2.5), 2);
  EXPECT_EQ(RoundHalfEven(3.5), 4);
  EXPECT_EQ(RoundHalfEven(-2.5), -2);
  // TextValue skips blanks among the digits and stops at the first other character, so " 12 34x"
  // reads as 1234. A text that does not start with a number reads as 0.
  EXPECT_DOUBLE_EQ(TextValue(" 12 34x"), 1234);
  EXPECT_DOUBLE_EQ(TextValue("abc"), 0);
  EXPECT_DOUBLE_EQ(TextValue("-3.5"), -3.5);
}

// Numbers from outside narrowed to their type: what does not fit is refused, never
// wrapped (2^32 + 20000 would otherwise read as 20000).
TEST(Values, NumbersThatDoNotFitAreRefused) {
  // 2147483647.4 rounds down to INT32_MAX and fits. 2147483647.5 would round half-even to
  // 2147483648, one past the maximum, and is refused below.
  EXPECT_EQ(RoundHalfEven<std::int32_t>(2147483647.4), 2147483647);
  EXPECT_EQ(RoundHalfEven<std::int32_t>(-2147483648.0), INT32_MIN);
  EXPECT_EQ(RoundHalfEven<std::int16_t>(32767.0), 32767);
  for (double outside : {2147483647.5, -2147483648.6, 4294987296.0, 1e20, -1e20, HUGE_VAL, -HUGE_VAL, std::nan("")})
    EXPECT_EQ(RoundHalfEven<std::int32_t>(outside), std::nullopt) << outside;
  EXPECT_EQ(RoundHalfEven<std::int16_t>(32768.0), std::nullopt);
  // Without a type argument the target is 64 bits, where 1e20 still does not fit but -2^63 does,
  // exactly.
  EXPECT_EQ(RoundHalfEven(1e20), std::nullopt);
  EXPECT_EQ(RoundHalfEven(-9223372036854775808.0), INT64_MIN);

  // Texts read as the host's Val reads them, exponent included.
  EXPECT_DOUBLE_EQ(TextValue("1e20"), 1e20);
  // An exponent ends at the first non-digit. d works as an exponent mark like e, so 1d2 is 100. An
  // e with no digits after it ends the number, and an e with nothing before it gives 0.
  EXPECT_DOUBLE_EQ(TextValue("3E-1x"), 0.3);
  EXPECT_DOUBLE_EQ(TextValue("1d2"), 100);
  EXPECT_DOUBLE_EQ(TextValue("12e"), 12);
  EXPECT_DOUBLE_EQ(TextValue("e5"), 0);
  EXPECT_EQ(WholeValue<std::int32_t>("20000"), 20000);
  // WholeValue reads the text as TextValue does and then makes it whole, so " 2.5" gives 2. A text
  // with no number gives 0, not an empty result.
  EXPECT_EQ(WholeValue<std::int32_t>(" 2.5"), 2);
  EXPECT_EQ(WholeValue<std::int32_t>("abc"), 0);
  for (const char* outside : {"4294987296", "1e20", "99999999999", "-2147483649", "1e400"})
    EXPECT_EQ(WholeValue<std::int32_t>(outside), std::nullopt) << outside;
  // A value refused by WholeValue becomes 0 here, as 40000 does for 16 bits.
  EXPECT_EQ(WholeValueOrZero<std::int32_t>("99999999999"), 0);
  EXPECT_EQ(WholeValueOrZero<std::int16_t>("40000"), 0);

  // Texts that must be wholly one number.
  EXPECT_EQ(WholeNumberText<std::int32_t>(" 42 "), 42);
  // The whole text, apart from outer blanks, must be one whole number with at most one sign.
  // Fractions, trailing letters and values past the type are refused. The optional second argument
  // is the base.
  EXPECT_EQ(WholeNumberText<std::int32_t>("+7"), 7);
  EXPECT_EQ(WholeNumberText<std::int32_t>("-7"), -7);
  EXPECT_EQ(WholeNumberText<std::uint32_t>("ffffffff", 16), 0xffffffffu);
  for (const char* refused : {"", "  ", "+", "+-1", "12x", "1.5", "4294967296", "99999999999999999999"})
    EXPECT_EQ(WholeNumberText<std::int32_t>(refused), std::nullopt) << refused;
  // Nine hex digits need more than 32 bits, and a minus sign is refused for an unsigned type
  // rather than wrapped.
  EXPECT_EQ(WholeNumberText<std::uint32_t>("1ffffffff", 16), std::nullopt);
  EXPECT_EQ(WholeNumberText<std::uint64_t>("-1"), std::nullopt);
}

TEST(LongArrays, AppendGrowsByTheHostsRule) {
  // AppendLong stores the value at index count and then counts it. The array grows before the slot
  // at its upper bound would be filled.
  LongArray array(0, 0);
  long count = 0;
  std::vector<long> uppers;
  for (int i = 1; i <= 301; ++i) {
    AppendLong(array, count, i);
    if (uppers.empty() || uppers.back() != array.UpperBound()) uppers.push_back(array.UpperBound());
  }
  // Over 301 appends the upper bound steps through 10, 100, 200 and 400.
  EXPECT_EQ(uppers, (std::vector<long>{10, 100, 200, 400}));
  EXPECT_EQ(count, 301);
  EXPECT_EQ(array[0], 1);
  EXPECT_EQ(array[300], 301);
  EXPECT_EQ(array[array.UpperBound()], 0);  // the last slot stays empty
}

TEST(LongArrays, AppendKeepsTheLowerBound) {
  // The lower bound of 1 is kept while the array grows; with count 1 the value lands at index 1.
  LongArray array(1, 1);
  long count = 1;
  AppendLong(array, count, 7);
  EXPECT_EQ(array.LowerBound(), 1);
  EXPECT_EQ(array.UpperBound(), 10);
  EXPECT_EQ(array[1], 7);
}

TEST(LongArrays, SearchTrimAndRotate) {
  LongArray a(0, 5);
  a.items = {4, 8, 15, 16, 23, 42};
  // A value that is present gives its index; a missing value gives zero or a negative number.
  EXPECT_EQ(BinarySearchLong(a, 4), 0);
  EXPECT_EQ(BinarySearchLong(a, 23), 4);
  EXPECT_EQ(BinarySearchLong(a, 42), 5);
  EXPECT_LE(BinarySearchLong(a, 5), 0);
  EXPECT_EQ(BinarySearchLong(a, 20), -3);  // minus the last low bound probed
  // The third argument is where the scan starts, and the fourth turns the scan downward. 16 is
  // missed scanning up from 4, and 8 is found at 1 scanning down from 5.
  EXPECT_EQ(FindLong(a, 16), 3);
  EXPECT_EQ(FindLong(a, 16, 4), -1);
  EXPECT_EQ(FindLong(a, 8, 5, true), 1);
  EXPECT_EQ(FindLong(LongArray{}, 1), -1);

  LongArray r(1, 5);
  r.items = {1, 2, 3, 4, 5};
  // Positions 2 to 4 rotate by one. false moves the first of them to the end, turning 2,3,4 into
  // 3,4,2; true moves the last to the front, which undoes it.
  RotateLongRange(r, 2, 4, false);
  EXPECT_EQ(r.items, (std::vector<std::int32_t>{1, 3, 4, 2, 5}));
  RotateLongRange(r, 2, 4, true);
  EXPECT_EQ(r.items, (std::vector<std::int32_t>{1, 2, 3, 4, 5}));

  LongArray t(0, 9);
  t.items = {1, 2, 3, 0, 0, 0, 0, 0, 0, 0};
  // The upper bound drops to the last nonzero item, index 2 here. An all-zero array stops at 1.
  TrimZeroLongTail(t);
  EXPECT_EQ(t.UpperBound(), 2);
  LongArray z(0, 5);
  TrimZeroLongTail(z);
  EXPECT_EQ(z.UpperBound(), 1);  // never below 1
}

TEST(StringArrays, SortFindReverse) {
  StringArray s(1, 5);
  s.items = {"delta", "Alpha", "charlie", "Bravo", "alpha"};
  LongArray tags(1, 5);
  tags.items = {4, 1, 3, 2, 0};
  // Positions 1 to 5 are sorted without regard to case, and the tags move with their strings.
  // After the sort, each tag minus one still gives its string's first letter, with 0 standing for
  // the second alpha.
  QuickSortStrings(s, &tags, 1, 5);
  for (long i = 1; i < 5; ++i) EXPECT_LE(CompareNoCase(s[i], s[i + 1]), 0);
  for (long i = 1; i <= 5; ++i) EXPECT_EQ(ToLower(s[i]).substr(0, 1)[0] - 'a', (tags[i] == 0 ? 0 : tags[i] - 1));
  // The flag makes the match ignore case. Sorted order puts charlie at 4, after Alpha, alpha and
  // Bravo.
  EXPECT_EQ(FindString(s, "CHARLIE", true), 4);
  EXPECT_EQ(FindString(s, "CHARLIE", false), -1);
  // Reversing from position 4 to the upper bound swaps charlie and delta.
  ReverseStrings(s, 4);
  EXPECT_EQ(s[4], "delta");
  StringArray e(1, 4);
  e.items = {"a", "", "", ""};
  // Trailing empty strings are cut away down to the last non-empty item.
  TrimEmptyStringTail(e);
  EXPECT_EQ(e.UpperBound(), 1);
}

TEST(Collections, IndexRemoveAndArray) {
  std::vector<std::string> c{"a", "b", "c"};
  // Positions count from 1, and a missing value gives -1. CollectionToArray keeps that base with
  // lower bound 1.
  EXPECT_EQ(CollectionIndexOf(c, "b"), 2);
  EXPECT_EQ(CollectionIndexOf(c, "z"), -1);
  CollectionRemoveValue(c, "b");
  EXPECT_EQ(c, (std::vector<std::string>{"a", "c"}));
  StringArray a = CollectionToArray(c);
  EXPECT_EQ(a.LowerBound(), 1);
  EXPECT_EQ(a[2], "c");
  std::map<std::string, int> keyed{{"K", 1}};
  // Keys are matched with their case, so k does not find K.
  EXPECT_TRUE(CollectionHasKey(keyed, "K"));
  EXPECT_FALSE(CollectionHasKey(keyed, "k"));
}

}  // namespace
