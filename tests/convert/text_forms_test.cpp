/*
 * Checks the conversions between text and numbers, dates, times and timestamps, in both
 * directions. The parsers run over tables of texts with an expected code, and the parsed value is
 * compared only where that code leaves one to look at. The number formatter is also run over
 * several hundred thousand doubles against the C library's printf, together with its unterminated
 * and short variants, which must give the same text. Many output buffers are filled with 'z'
 * first, so a missing terminator or a write past the text shows up. The tests keep no state
 * between them and can run in any order.
 */
#include "convert/text_forms.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

// The code is what ParseNumber must return. The value is compared for every code except 1012, so
// rows with 1002 and 1011 state a real result too, while the 0 in a 1012 row is only filler.
struct NumberCase {
  const char* text;
  int integerTarget;
  int code;
  double value;
};

TEST(ParseNumber, GrammarCodesAndValues) {
  const NumberCase cases[] = {
      {"  -12.50  ", 0, 0, -12.5},
      {"  -12.50  ", 1, 1002, -12.5},  // the value keeps its fraction
      {"12.00", 1, 0, 12.0},
      {"+7", 1, 0, 7.0},
      {"1e5", 0, 1012, 0},
      {"1 2", 0, 1012, 0},
      {"1.2.3", 0, 1012, 0},
      {"--1", 0, 1012, 0},
      {"- 1", 0, 1012, 0},
      {".", 0, 0, 0.0},
      {"", 0, 0, 0.0},
      {"   ", 0, 0, 0.0},
      {"-", 0, 0, 0.0},
      {".5", 1, 1002, 0.5},
      {"12.", 1, 0, 12.0},
      {"1000", 0, 1011, 1000.0},  // above the maximum of 999
      {"-1000", 0, 1011, -1000.0},
  };
  for (const auto& c : cases) {
    // No row expects -99, so a call that returns without storing its result fails the comparison
    // below.
    double value = -99;
    EXPECT_EQ(ParseNumber(c.text, kNts, c.integerTarget, -999, 999, &value), c.code) << c.text;
    if (c.code != 1012) {
      EXPECT_EQ(value, c.value) << c.text;
    }
  }
}

// The value is the double nearest to the text, so it equals the same number
// read from a table.
TEST(ParseNumber, ValueIsCorrectlyRounded) {
  // The comparison is exact, with no tolerance, so an error in the last bit fails.
  // 9007199254740993 is 2^53 + 1, midway between the doubles ending in 992 and 994; the one with
  // the even significand is 992.
  const struct {
    const char* text;
    double expected;
  } cases[] = {
      {"0.3", 0.3},
      {"-0.1", -0.1},
      {"123.456", 123.456},
      {"0.000000000000000000001", 1e-21},
      {"9007199254740993", 9007199254740992.0},  // halfway: rounds to even
  };
  for (const auto& c : cases) {
    double value = 0;
    // The limits span every finite double, so no row can be refused for its range.
    EXPECT_EQ(ParseNumber(c.text, kNts, 0, -DBL_MAX, DBL_MAX, &value), 0) << c.text;
    EXPECT_EQ(value, c.expected) << c.text;
  }
  // The largest double, written out in its 309 digits.
  const std::string max = "17976931348623157" + std::string(292, '0');
  double value = 0;
  // The parsed value equals the upper limit itself and must still return 0, so the limits are
  // inclusive.
  EXPECT_EQ(ParseNumber(max.c_str(), kNts, 0, -DBL_MAX, DBL_MAX, &value), 0);
  EXPECT_EQ(value, DBL_MAX);
}

TEST(ParseNumber, LengthsAndOverflow) {
  double value = 0;
  // Only the first three characters count.
  EXPECT_EQ(ParseNumber("12x", 2, 0, -1e9, 1e9, &value), 0);
  // A length of 2 ends the text before the x, which leaves 12.
  EXPECT_EQ(value, 12.0);
  // A negative length other than SQL_NTS is an empty text.
  value = 5;
  // The 5 stored beforehand shows that an empty text writes 0.0 and does not leave the caller's
  // old value in place.
  EXPECT_EQ(ParseNumber("12", -7, 0, -1e9, 1e9, &value), 0);
  EXPECT_EQ(value, 0.0);
  // Beyond the double range: out of range, not a crash or a wrapped value.
  const std::string huge = "1" + std::string(400, '0');
  // The text is 1e400, while the largest double is about 1.8e308. Only the code is checked here,
  // not the value.
  EXPECT_EQ(ParseNumber(huge.c_str(), kNts, 0, -1.7e308, 1.7e308, &value), 1011);
  const std::string tiny = "." + std::string(400, '0') + "1";
  // 1e-401 lies below the smallest double above zero, so it becomes 0.0. Unlike overflow, this is
  // no range error.
  EXPECT_EQ(ParseNumber(tiny.c_str(), kNts, 0, -1.7e308, 1.7e308, &value), 0);
  EXPECT_EQ(value, 0.0);
}

// This function has no return code, so odd input shows only in the value: no digits give 0.0, and
// a number too large gives an infinity that keeps its sign.
TEST(DecimalTextToDouble, ChecksNothingAndRoundsCorrectly) {
  EXPECT_EQ(DecimalTextToDouble("0.3", 3), 0.3);
  EXPECT_EQ(DecimalTextToDouble("-.25", 4), -0.25);
  EXPECT_EQ(DecimalTextToDouble("+12.", 4), 12.0);
  EXPECT_EQ(DecimalTextToDouble("", 0), 0.0);
  EXPECT_EQ(DecimalTextToDouble("-", 1), 0.0);
  EXPECT_EQ(DecimalTextToDouble("1.5xyz", 3), 1.5);  // length bounds the text
  const std::string huge = "-1" + std::string(400, '0');
  EXPECT_EQ(DecimalTextToDouble(huge.data(), huge.size()), -HUGE_VAL);
}

// At most six decimals are kept, then trailing zeros go, so 0.0000001 becomes "0". No double is
// exactly 2.0000005; the stored one lies just above the halfway point and therefore rounds up.
TEST(FormatNumber, ShortestFixedText) {
  const struct {
    double value;
    const char* text;
  } cases[] = {
      {12.5, "12.5"}, {100.0, "100"},         {0.0, "0"},         {0.0000001, "0"},
      {-3.25, "-3.25"}, {0.3, "0.3"},         {1e20, "100000000000000000000"},
      {123456.0000004, "123456"}, {2.0000005, "2.000001"},  // six decimals, rounded
  };
  for (const auto& c : cases) {
    char buffer[64];
    std::memset(buffer, 'z', sizeof buffer);
    EXPECT_EQ(FormatNumber(c.value, buffer, sizeof buffer), 0) << c.text;
    EXPECT_STREQ(buffer, c.text);
  }
}

// printf's "%lf" (the C locale's point) with trailing fraction zeros and a
// bare point removed: the text FormatNumber must give for every double.
std::string PrintfText(double value) {
  // The longest text is that of -DBL_MAX: a sign, 309 digits, the point, six decimals and the
  // terminator, 318 bytes in all.
  char text[400];
  std::snprintf(text, sizeof text, "%lf", value);
  std::string s = text;
  // Only a text with a point is trimmed, so "inf" and "nan" pass unchanged. The point also stops
  // the loop: 100.000000 shrinks to "100." and then to "100", keeping the zeros of the whole part.
  if (s.find('.') != std::string::npos) {
    while (s.size() > 1 && s.back() == '0') s.pop_back();
    if (s.size() > 1 && s.back() == '.') s.pop_back();
  }
  return s;
}

// A negative value that rounds to zero keeps its sign in printf, so -0.0 and -1e-7 must both come
// out as "-0".
TEST(FormatNumber, SameTextAsPrintfOverManyValues) {
  std::vector<double> values = {0.0, -0.0, 1e-7, -1e-7, 5e-7, 4.9999999e-7, 0.0000005,
                                0.0000015, 0.0000025, 0.9999995, 0.99999949999, 1.0 - 1e-17,
                                9007199254740991.0, 9007199254740992.0, -9007199254740993.0,
                                4503599627370495.5, 1e300, -1e300, DBL_MIN, DBL_MAX,
                                std::nextafter(0.5, 1.0), 2147483647.0, -2147483648.0};
  // Exact binary ties at the sixth decimal (k / 2^7 .. k / 2^20) and their
  // neighbours, which printf rounds to even.
  for (int bits = 7; bits <= 20; ++bits)
    for (int k = 1; k < 300; k += 7) {
      // For bits 7 and k 1 this is 1000.0078125, exactly halfway at the sixth decimal, and the
      // even digit wins: 1000.007812. Its upper neighbour must give 1000.007813.
      const double v = std::ldexp(k, -bits) + (bits % 3) * 1000.0;
      values.insert(values.end(), {v, -v, std::nextafter(v, 0.0), std::nextafter(v, 1e9)});
    }
  // Decimal-looking values as tables hold them, and random bit patterns of
  // every magnitude.
  for (int i = 0; i < 200000; ++i) values.push_back((i % 100000) * 0.125 + 1.0 / ((i % 7) + 1));
  for (int i = 0; i < 20000; ++i) values.push_back(i / 1000.0 - 7.5);
  // The seed is fixed and the generator's sequence is set by the C++ standard, so a failing value
  // turns up again on the next run.
  std::mt19937_64 random(14);
  // Single-precision values (what F columns hold) of every magnitude, and
  // fractions of few bits at every binary place down past the sixth decimal.
  for (int i = 0; i < 200000; ++i) {
    const auto bits = static_cast<std::uint32_t>(random());
    float f;
    std::memcpy(&f, &bits, sizeof f);
    // NaN is left out because its printed sign can differ between C libraries; infinities may
    // remain among the values.
    if (!std::isnan(f)) values.push_back(f);
    // Two-decimal amounts squeezed into a float show its rounding: 999.99 is stored as about
    // 999.98999023 and must print as 999.98999.
    values.push_back(static_cast<float>(static_cast<double>(bits % 100000) / 100.0));
  }
  // The largest whole part is 2^52 - 1, where neighbouring doubles are 0.5 apart, so finer
  // fractions are rounded to a half or a whole by the addition itself.
  for (int place = 1; place <= 80; ++place)
    for (int k = 1; k < 64; k += 2)
      for (double whole : {0.0, 3.0, 1e6, 4503599627370495.0}) {
        const double v = whole + std::ldexp(k, -place);
        values.insert(values.end(), {v, -v, std::nextafter(v, 0.0)});
      }
  for (int i = 0; i < 200000; ++i) {
    std::uint64_t bits = random();
    double v;
    std::memcpy(&v, &bits, sizeof v);
    if (std::isnan(v)) continue;
    values.push_back(v);
    // Shifting by 11 leaves 53 bits, which a double holds exactly. Scaling by 2^0 down to 2^-79
    // gives full-precision values of ordinary size, which random bit patterns seldom are.
    values.push_back(std::ldexp(static_cast<double>(bits >> 11), -(static_cast<int>(bits % 80))));
  }
  int mismatches = 0;
  for (double v : values) {
    char buffer[400];
    ASSERT_EQ(FormatNumber(v, buffer, sizeof buffer), 0);
    char text[400];
    // FormatNumberText returns the length and its text is not relied on to be terminated, so the
    // string is built from both.
    const std::string unterminated(text, FormatNumberText(v, text));
    // The short form: the same text within its room below 2^53, else none.
    char shortText[kShortNumberText + 1];
    // This byte lies just past the room the short form may use and must still be 'z' after the
    // call.
    shortText[kShortNumberText] = 'z';
    const std::size_t n = FormatShortNumberText(v, shortText);
    const std::string expectShort = std::fabs(v) < 9007199254740992.0 ? unterminated : "";
    // The counter is raised only when one of the four checks fails. Every mismatch is counted, but
    // only the first ten are printed, so a broad failure stays readable.
    if ((PrintfText(v) != buffer || unterminated != buffer || std::string(shortText, n) != expectShort ||
         shortText[kShortNumberText] != 'z') &&
        ++mismatches <= 10)
      ADD_FAILURE() << std::hexfloat << v << ": " << buffer << " / " << unterminated << " / "
                    << std::string(shortText, n) << " vs " << PrintfText(v);
  }
  EXPECT_EQ(mismatches, 0);
}

// Values no table column holds but arithmetic can make: the infinities and
// NaN keep printf's words.
TEST(FormatNumber, InfinitiesAndNan) {
  const double values[] = {HUGE_VAL, -HUGE_VAL, std::nan("")};
  const char* texts[] = {"inf", "-inf", "nan"};
  for (int i = 0; i < 3; ++i) {
    char buffer[400];
    ASSERT_EQ(FormatNumber(values[i], buffer, sizeof buffer), 0);
    EXPECT_STREQ(buffer, texts[i]);
    // This checks the reference as well: the C library in use must print these words for the
    // comparison above to hold.
    EXPECT_EQ(PrintfText(values[i]), texts[i]);
    char text[400];
    EXPECT_EQ(std::string(text, FormatNumberText(values[i], text)), texts[i]);
  }
}

TEST(FormatNumber, CutToBuffer) {
  char buffer[8];
  std::memset(buffer, 'z', sizeof buffer);
  // "12.5" needs four characters and a terminator, so 5 is the smallest size that returns 0.
  // Smaller sizes return 1 and fill the given room with as much text as fits.
  EXPECT_EQ(FormatNumber(12.5, buffer, 3), 1);
  EXPECT_EQ(std::string(buffer, 4), "12.z");  // three characters, no terminator
  std::memset(buffer, 'z', sizeof buffer);
  EXPECT_EQ(FormatNumber(12.5, buffer, 4), 1);  // no room left for the terminator
  EXPECT_EQ(std::string(buffer, 5), "12.5z");
  EXPECT_EQ(FormatNumber(12.5, buffer, 5), 0);
  EXPECT_STREQ(buffer, "12.5");
  EXPECT_EQ(FormatNumber(12.5, buffer, 0), 1);
  // The largest double is written in full (309 digits).
  char wide[400];
  EXPECT_EQ(FormatNumber(-DBL_MAX, wide, sizeof wide), 0);
  // The sign and 309 digits make 310; a whole number carries no point.
  EXPECT_EQ(std::strlen(wide), 310u);
}

TEST(FormatDateTime, Forms) {
  char out[32];
  FormatDate(DateValue{1999, 1, 26}, out);
  EXPECT_STREQ(out, "1999-01-26");
  FormatDate(DateValue{7, 2, 3}, out);
  EXPECT_STREQ(out, "0007-02-03");
  FormatTime(TimeValue{0, 25, 10}, out);
  EXPECT_STREQ(out, "00:25:10");
  // The fraction counts nanoseconds, so 123456789 prints as .123, and 999999, just under one
  // millisecond, prints as .000.
  FormatTimestamp(TimestampValue{1999, 1, 26, 0, 25, 10, 123456789}, out);
  EXPECT_STREQ(out, "1999-01-26 00:25:10.123");
  FormatTimestamp(TimestampValue{2000, 12, 31, 23, 59, 59, 999999}, out);
  EXPECT_STREQ(out, "2000-12-31 23:59:59.000");  // milliseconds are cut, not rounded
}

// Fields outside the calendar never write past the sizes callers reserve.
TEST(FormatDateTime, OddFieldsStayInTheirBuffers) {
  char out[40];
  std::memset(out, 'z', sizeof out);
  // A length of 10 puts the terminator at index 10, so index 11 must be untouched: a date needs 11
  // bytes. In the same way a time needs 9 and a timestamp 24.
  FormatDate(DateValue{-32768, 65535, 65535}, out);
  EXPECT_EQ(std::strlen(out), 10u);
  EXPECT_EQ(out[11], 'z');
  std::memset(out, 'z', sizeof out);
  FormatTime(TimeValue{65535, 65535, 65535}, out);
  EXPECT_EQ(std::strlen(out), 8u);
  EXPECT_EQ(out[9], 'z');
  std::memset(out, 'z', sizeof out);
  FormatTimestamp(TimestampValue{-32768, 65535, 65535, 65535, 65535, 65535, 4294967295u}, out);
  EXPECT_EQ(std::strlen(out), 23u);
  EXPECT_EQ(out[24], 'z');
}

// The long ODBC escape that {d '...'} abbreviates. The rows below vary its blanks and letter case,
// which are free, and its vendor name and closing marks, which are not.
const char kLongDate[] = "--(*vendor(Microsoft),product(ODBC) d '1999-02-28'*)--";

// The date of all zeros is accepted as a whole, although a zero month or day in any other date is
// refused. 2000 is a leap year because 400 divides it; 1900 is not.
TEST(ParseDate, Forms) {
  const struct {
    const char* text;
    int code;
    DateValue date;
  } cases[] = {
      {"1999-02-28", 0, {1999, 2, 28}},
      {"  1999-02-28  ", 0, {1999, 2, 28}},
      {"{d '1999-02-28'}", 0, {1999, 2, 28}},
      {"{ D'1999-02-28' }", 0, {1999, 2, 28}},
      {kLongDate, 0, {1999, 2, 28}},
      {"  --(*  VENDOR ( microsoft ) , Product ( odbc ) D '1999-02-28' *)--  ", 0, {1999, 2, 28}},
      {"--(*vendor(Microsoft),product(ODBC)d'1999-02-28'*)--", 0, {1999, 2, 28}},
      {"2000-02-29", 0, {2000, 2, 29}},
      {"2004-02-29", 0, {2004, 2, 29}},
      {"0000-00-00", 0, {0, 0, 0}},
      {"0000-01-01", 0, {0, 1, 1}},
      {"9999-12-31", 0, {9999, 12, 31}},
      {"1999-2-28", 1009, {}},
      {"1999-02-29", 1009, {}},
      {"1900-02-29", 1009, {}},
      {"1999-02-28x", 1009, {}},
      {"1999-04-31", 1009, {}},
      {"1999-13-01", 1009, {}},
      {"1999-00-10", 1009, {}},
      {"1999-01-00", 1009, {}},
      {"", 1009, {}},
      {"   ", 1009, {}},
      {"{d '1999-02-28'", 1009, {}},
      {"{d 1999-02-28}", 1009, {}},
      {"{t '1999-02-28'}", 1009, {}},
      {"{d ' 1999-02-28'}", 1009, {}},
      {"{d '1999-02-28'} x", 1009, {}},
      {"--(*vendor(Microsoft),product(ODBC) d '1999-02-28'*)-", 1009, {}},
      {"--(*vendor(Other),product(ODBC) d '1999-02-28'*)--", 1009, {}},
      {"-(*vendor(Microsoft),product(ODBC) d '1999-02-28'*)--", 1009, {}},
  };
  for (const auto& c : cases) {
    // The starting fields match no expected date, so a field left unwritten on success is caught.
    DateValue d{-1, 99, 99};
    ASSERT_EQ(ParseDate(c.text, kNts, &d), c.code) << c.text;
    if (c.code == 0) {
      EXPECT_EQ(d.year, c.date.year) << c.text;
      EXPECT_EQ(d.month, c.date.month) << c.text;
      EXPECT_EQ(d.day, c.date.day) << c.text;
    }
  }
}

TEST(ParseDate, Lengths) {
  DateValue d{};
  EXPECT_EQ(ParseDate("1999-02-28 junk", 10, &d), 0);
  // A length of 9 cuts the last digit of the day, and a shortened field is refused, not read as
  // day 2.
  EXPECT_EQ(ParseDate("1999-02-28", 9, &d), 1009);
  EXPECT_EQ(ParseDate("1999-02-28", -1, &d), 1009);
}

// P adds 12 to whatever hour is given and A adds nothing. So 11:30 PM is 23:30, 12:30 AM stays
// 12:30, and 12:30 PM is refused. The M is optional but must follow its letter directly.
TEST(ParseTime, FormsAndHalfDayMarkers) {
  const struct {
    const char* text;
    int code;
    TimeValue time;
  } cases[] = {
      {"23:59", 0, {23, 59, 0}},
      {"23:59:58", 0, {23, 59, 58}},
      {"11:30 PM", 0, {23, 30, 0}},
      {"11:30pm", 0, {23, 30, 0}},
      {"11:30 A", 0, {11, 30, 0}},
      {"11:30:05 p  ", 0, {23, 30, 5}},
      {"12:30 AM", 0, {12, 30, 0}},
      {"12:30 PM", 1009, {}},  // hour 24
      {"11:30 PX", 1009, {}},
      {"11:30 Q", 1009, {}},
      {"11:30 P M", 1009, {}},
      {"24:00", 1009, {}},
      {"10:60", 1009, {}},
      {"10:20:60", 1009, {}},
      {"10:20:", 1009, {}},
      {"1:20", 1009, {}},
      {"{t '10:20:30'}", 0, {10, 20, 30}},
      {"{T'10:20:30'}", 0, {10, 20, 30}},
      {"{t '10:20'}", 1009, {}},  // seconds are required in the escapes
      {"{t '10:20:30 PM'}", 1009, {}},
      {"--(*vendor(Microsoft),product(ODBC) t '10:20:30'*)--", 0, {10, 20, 30}},
  };
  for (const auto& c : cases) {
    // Starting at 99 proves that a text without seconds, such as 23:59, sets them to 0.
    TimeValue t{99, 99, 99};
    ASSERT_EQ(ParseTime(c.text, kNts, &t), c.code) << c.text;
    if (c.code == 0) {
      EXPECT_EQ(t.hour, c.time.hour) << c.text;
      EXPECT_EQ(t.minute, c.time.minute) << c.text;
      EXPECT_EQ(t.second, c.time.second) << c.text;
    }
  }
}

// Joins all fields into one string, so a failed comparison shows the whole timestamp. The fraction
// is printed as a plain count without leading zeros.
std::string Fields(const TimestampValue& t) {
  return std::to_string(t.year) + "/" + std::to_string(t.month) + "/" + std::to_string(t.day) +
         " " + std::to_string(t.hour) + ":" + std::to_string(t.minute) + ":" +
         std::to_string(t.second) + "." + std::to_string(t.fraction);
}

// Fraction digits are scaled to nanoseconds by their place: .5 is 500000000 and .000001 is 1000.
// Nine digits fill that unit, and a tenth is refused, not cut. Seconds are required even outside
// the escapes.
TEST(ParseTimestamp, FormsAndFractions) {
  const struct {
    const char* text;
    int code;
    TimestampValue ts;
  } cases[] = {
      {"1999-01-26 00:25:10.5", 0, {1999, 1, 26, 0, 25, 10, 500000000}},
      {"1999-01-26 00:25:10.123456789", 0, {1999, 1, 26, 0, 25, 10, 123456789}},
      {"1999-01-26 00:25:10.000001", 0, {1999, 1, 26, 0, 25, 10, 1000}},
      {"1999-01-26 00:25:10", 0, {1999, 1, 26, 0, 25, 10, 0}},
      {"{ts '1999-01-26 00:25:10'}", 0, {1999, 1, 26, 0, 25, 10, 0}},
      {"{TS '1999-01-26 00:25:10.25'}", 0, {1999, 1, 26, 0, 25, 10, 250000000}},
      {"--(*vendor(Microsoft),product(ODBC) ts '2000-02-29 23:59:59.9'*)--", 0,
       {2000, 2, 29, 23, 59, 59, 900000000}},
      {"0000-00-00 00:00:00", 0, {0, 0, 0, 0, 0, 0, 0}},
      {"1999-01-26", 1009, {}},
      {"1999-01-26 00:25", 1009, {}},
      {"1999-01-26  00:25:10", 1009, {}},  // exactly one blank
      {"1999-01-26 00:25:10.1234567890", 1009, {}},
      {"1999-02-29 00:25:10", 1009, {}},
      {"1999-01-26 24:00:00", 1009, {}},
      {"0000-00-00 10:00:00", 1009, {}},  // not all zero: the date is checked
      {"{t '1999-01-26 00:25:10'}", 1009, {}},
      {"{t s'1999-01-26 00:25:10'}", 1009, {}},
  };
  for (const auto& c : cases) {
    TimestampValue t{};
    ASSERT_EQ(ParseTimestamp(c.text, kNts, &t), c.code) << c.text;
    if (c.code == 0) {
      EXPECT_EQ(Fields(t), Fields(c.ts)) << c.text;
    }
  }
}

}  // namespace
