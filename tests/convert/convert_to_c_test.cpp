/*
 * Checks ConvertToC, which turns one column value of a given SQL type into the C type an
 * application asked for. Small helpers make a single call into a pre-filled buffer and return
 * code, length and bytes together; tests of reading in pieces call ConvertToC directly, because
 * there the offset must live on between calls. The codes seen are 0 for success, 1002 for a value
 * cut short, 1009 for a pair of types or a date that cannot be converted, 1010 for a source type
 * not handled, 1011 for out of range and 1012 for text that is no plain number.
 */
#include "convert/convert_to_c.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "convert/c_types.h"
#include "convert/text_forms.h"
#include "platform/env.h"

namespace {

// One call with a zero offset into a 64-byte buffer.
struct Result {
  // The code ConvertToC returned; the length beside it is what the call reported, which for cut
  // text is more than was stored.
  int code;
  std::int32_t length;
  unsigned char bytes[64];
  template <typename T>
  T As() const {
    T v;
    // Copied rather than cast, since the byte array need not be aligned for T.
    std::memcpy(&v, bytes, sizeof v);
    return v;
  }
  // Valid only after a conversion that wrote a terminator: the fill bytes contain none, so the
  // read would otherwise run past the array.
  std::string Text() const { return reinterpret_cast<const char*>(bytes); }
};

Result Convert(std::int16_t sourceType, const void* source, std::int32_t sourceLength,
               std::int16_t cType, int isUnsigned = 0, std::int32_t bufferSize = 64) {
  Result r{};
  // The fill makes untouched bytes recognisable: tests look for 0xEE just behind the stored value
  // to prove that nothing more was written.
  std::memset(r.bytes, 0xEE, sizeof r.bytes);
  std::int32_t offset = 0;
  // A value no conversion reports, so a length that was never set shows up.
  r.length = -99;
  r.code = ConvertToC(sourceType, isUnsigned, source, sourceLength, &offset, cType, r.bytes,
                      bufferSize, &r.length);
  return r;
}

// The length 4 selects the 32-bit form of an INTEGER; a length of 8 would mean that a double is
// passed.
Result FromInteger(std::int32_t v, std::int16_t cType, int isUnsigned = 0) {
  return Convert(kSqlTypeInteger, &v, 4, cType, isUnsigned);
}
// A smaller bufferSize only tells ConvertToC of less room; the array behind it stays 64 bytes.
Result FromDouble(double v, std::int16_t cType, std::int32_t bufferSize = 64) {
  return Convert(kSqlTypeDouble, &v, 8, cType, 0, bufferSize);
}
// kSqlNtsLength stands in place of a byte count and makes the text run to its terminator.
Result FromText(const char* text, std::int16_t cType) {
  return Convert(kSqlTypeVarchar, text, kSqlNtsLength, cType);
}

// Values on and just past the limits of each integer target. The last column is compared only
// where the code is 0.
TEST(ConvertToC, IntegerRanges) {
  const struct {
    std::int32_t value;
    int isUnsigned;
    std::int16_t cType;
    int code;
    long long stored;
  } cases[] = {
      {300, 0, kSqlCUtinyint, 1011, 0},
      {255, 0, kSqlCUtinyint, 0, 255},
      {-1, 0, kSqlCUlong, 1011, 0},
      {32768, 0, kSqlCSshort, 1011, 0},
      {-32768, 0, kSqlCShort, 0, -32768},
      {-129, 0, kSqlCStinyint, 1011, 0},
      {-128, 0, kSqlCTinyint, 0, -128},
      {2, 0, kSqlCBit, 1011, 0},
      {1, 0, kSqlCBit, 0, 1},
      {65536, 0, kSqlCUshort, 1011, 0},
      {-1, 1, kSqlCUlong, 0, 4294967295LL},  // the bits of an unsigned 4294967295
      {-1, 1, kSqlCSlong, 1011, 0},
      {-2147483647 - 1, 0, kSqlCLong, 0, -2147483648LL},
  };
  for (const auto& c : cases) {
    const Result r = FromInteger(c.value, c.cType, c.isUnsigned);
    EXPECT_EQ(r.code, c.code) << c.value << " to " << c.cType;
    if (c.code != 0) continue;
    // The reported length picks the width to read back, so a wrong length fails either in the
    // comparison or in the default branch.
    switch (r.length) {
      case 1:
        // The sign of the target decides how the byte is read: 255 as an unsigned byte would come
        // back as -1 if read as signed.
        EXPECT_EQ(c.cType == kSqlCUtinyint || c.cType == kSqlCBit ? r.As<std::uint8_t>()
                                                                    : r.As<std::int8_t>(),
                  c.stored);
        break;
      case 2:
        EXPECT_EQ(c.cType == kSqlCUshort ? r.As<std::uint16_t>() : r.As<std::int16_t>(),
                  c.stored);
        break;
      case 4:
        // Widened to long long first, because in a common type with a signed 32-bit value the
        // comparison could go wrong above 2147483647.
        EXPECT_EQ(c.cType == kSqlCUlong ? static_cast<long long>(r.As<std::uint32_t>())
                                        : r.As<std::int32_t>(),
                  c.stored);
        break;
      default:
        ADD_FAILURE() << "length " << r.length;
    }
  }
}

TEST(ConvertToC, IntegerOtherTargets) {
  Result r = FromInteger(-7, kSqlCDouble);
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.length, 8);
  EXPECT_EQ(r.As<double>(), -7.0);
  r = FromInteger(-7, kSqlCFloat);
  EXPECT_EQ(r.As<float>(), -7.0f);
  // The default C type of an INTEGER is the 4-byte long.
  r = FromInteger(-7, kSqlCDefault);
  EXPECT_EQ(r.length, 4);
  EXPECT_EQ(r.As<std::int32_t>(), -7);
  // A date is a known C type that does not suit an integer and 42 is no known type; both give the
  // same code.
  EXPECT_EQ(FromInteger(-7, kSqlCDate).code, 1009);
  EXPECT_EQ(FromInteger(-7, 42).code, 1009);
  EXPECT_EQ(FromInteger(-1, kSqlCChar, 1).Text(), "4294967295");

  const std::int16_t small = -5;
  r = Convert(kSqlTypeSmallint, &small, 2, kSqlCSlong);
  EXPECT_EQ(r.As<std::int32_t>(), -5);
  // Read as unsigned 16 bits, -5 is 65536 - 5 = 65531, so the flag must act on the width of the
  // source and not on 32 bits.
  r = Convert(kSqlTypeSmallint, &small, 2, kSqlCChar, 1);
  EXPECT_EQ(r.Text(), "65531");
  r = Convert(kSqlTypeSmallint, &small, 2, kSqlCBinary);
  EXPECT_EQ(r.length, 2);
  EXPECT_EQ(r.As<std::int16_t>(), -5);
  // SQL_C_BINARY never writes past the buffer the application gave.
  const std::int32_t wide = 0x01020304;
  r = Convert(kSqlTypeInteger, &wide, 4, kSqlCBinary, 0, 2);
  EXPECT_EQ(r.code, 1002);
  // The length tells the full size of the value, 4, although only 2 bytes were stored.
  EXPECT_EQ(r.length, 4);
  EXPECT_EQ(r.bytes[2], 0xEE);
}

// Piecewise reading: the offset carries over from call to call.
TEST(ConvertToC, IntegerToTextInPieces) {
  const std::int32_t v = 123;
  char buffer[8];
  std::int32_t offset = 0, length = 0;
  // A buffer of 3 holds two characters and the terminator. The first call gives "12", reports the
  // 3 characters there were before it and moves the offset to 2; the second gives "3" and reports
  // 1.
  EXPECT_EQ(ConvertToC(kSqlTypeInteger, 0, &v, 4, &offset, kSqlCChar, buffer, 3, &length), 1002);
  EXPECT_STREQ(buffer, "12");
  EXPECT_EQ(length, 3);
  EXPECT_EQ(ConvertToC(kSqlTypeInteger, 0, &v, 4, &offset, kSqlCChar, buffer, 3, &length), 0);
  EXPECT_STREQ(buffer, "3");
  EXPECT_EQ(length, 1);
  EXPECT_EQ(offset, 3);
}

// An INTEGER value beyond 32 bits arrives as its 8-byte double.
TEST(ConvertToC, WideIntegerKeepsItsWholeValue) {
  const double product = 123456789.0 * 1000;
  // The source length 8 is what marks the value as a double; the SQL type is still INTEGER.
  Result r = Convert(kSqlTypeInteger, &product, 8, kSqlCChar);
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.Text(), "123456789000");
  EXPECT_EQ(r.length, 12);
  const double negative = -3000000000.75;  // the fraction goes, as for 32 bits
  EXPECT_EQ(Convert(kSqlTypeInteger, &negative, 8, kSqlCChar).Text(), "-3000000000");
  r = Convert(kSqlTypeInteger, &product, 8, kSqlCDouble);
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.As<double>(), 123456789000.0);
  EXPECT_EQ(r.length, 8);
  r = Convert(kSqlTypeInteger, &product, 8, kSqlCFloat);
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.As<float>(), 123456789000.0f);
  // None of these targets can hold 123456789000. The default and binary forms are refused as well,
  // since they would deliver a 4-byte integer.
  for (std::int16_t cType : {kSqlCSlong, kSqlCLong, kSqlCUlong, kSqlCSshort, kSqlCUtinyint,
                             kSqlCBit, kSqlCDefault, kSqlCBinary})
    EXPECT_EQ(Convert(kSqlTypeInteger, &product, 8, cType).code, 1011) << cType;
  // Above 2147483647 but below 4294967296, so it needs the 8-byte form and still fits an unsigned
  // long.
  const double unsignedFits = 3000000000.0;
  r = Convert(kSqlTypeInteger, &unsignedFits, 8, kSqlCUlong);
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.As<std::uint32_t>(), 3000000000u);
  const double infinite = std::numeric_limits<double>::infinity();
  EXPECT_EQ(Convert(kSqlTypeInteger, &infinite, 8, kSqlCChar).code, 1011);
  // For an unsuitable target the type is what is reported, even though the value is also beyond 32
  // bits.
  EXPECT_EQ(Convert(kSqlTypeInteger, &product, 8, kSqlCDate).code, 1009);

  // Within 32 bits the 8-byte form gives what the 4-byte form gives.
  const double inRange = -7.5;
  r = Convert(kSqlTypeInteger, &inRange, 8, kSqlCDefault);
  EXPECT_EQ(r.As<std::int32_t>(), -7);
  EXPECT_EQ(r.length, 4);

  // Text in pieces, like any text.
  char buffer[8];
  std::int32_t offset = 0, length = 0;
  // Seven characters and a terminator fill the buffer, so the 12 digits come as "1234567" and
  // "89000", with 12 and then 5 reported as remaining.
  EXPECT_EQ(ConvertToC(kSqlTypeInteger, 0, &product, 8, &offset, kSqlCChar, buffer, 8, &length),
            1002);
  EXPECT_STREQ(buffer, "1234567");
  EXPECT_EQ(length, 12);
  EXPECT_EQ(ConvertToC(kSqlTypeInteger, 0, &product, 8, &offset, kSqlCChar, buffer, 8, &length), 0);
  EXPECT_STREQ(buffer, "89000");
  EXPECT_EQ(length, 5);
}

TEST(ConvertToC, DoubleTargets) {
  Result r = FromDouble(2.5, kSqlCSlong);
  EXPECT_EQ(r.code, 1002);
  EXPECT_EQ(r.As<std::int32_t>(), 2);
  // The fraction is cut toward zero: rounding down would give -3 here. The value is stored even
  // though 1002 reports the loss.
  r = FromDouble(-2.5, kSqlCSlong);
  EXPECT_EQ(r.code, 1002);
  EXPECT_EQ(r.As<std::int32_t>(), -2);
  r = FromDouble(-3.0, kSqlCSshort);
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.As<std::int16_t>(), -3);
  // The unsigned long range ends at 4294967295; 4294967296 used to be
  // accepted and stored as 0.
  r = FromDouble(4294967295.0, kSqlCUlong);
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.As<std::uint32_t>(), 4294967295u);
  EXPECT_EQ(FromDouble(4294967296.0, kSqlCUlong).code, 1011);
  // Cutting the fraction first would give 0, which fits; the range is therefore judged on the
  // value before the cut.
  EXPECT_EQ(FromDouble(-0.5, kSqlCUlong).code, 1011);
  // NaN has no integer value and is reported as out of range, not as a lost fraction.
  EXPECT_EQ(FromDouble(std::nan(""), kSqlCSlong).code, 1011);
  // The largest float is about 3.4e38, so 1e39 is refused instead of becoming infinity.
  EXPECT_EQ(FromDouble(1e39, kSqlCFloat).code, 1011);
  r = FromDouble(0.5, kSqlCFloat);
  EXPECT_EQ(r.length, 4);
  EXPECT_EQ(r.As<float>(), 0.5f);
  // The default for a double is the double itself, so even 0.3 must come back exactly.
  r = FromDouble(0.3, kSqlCDefault);
  EXPECT_EQ(r.As<double>(), 0.3);
  EXPECT_EQ(FromDouble(1.0, kSqlCTime).code, 1009);
}

TEST(ConvertToC, DoubleToText) {
  // Room for three characters and the terminator.
  Result r = FromDouble(1234.5, kSqlCChar, 4);
  EXPECT_EQ(r.code, 1002);
  EXPECT_EQ(r.length, 6);  // the text's length
  EXPECT_EQ(r.Text(), "123");
  // In pieces through the offset: each piece continues the text, with the
  // length that remains.
  {
    // A value that binary floating point holds exactly, so its text of 8 characters is certain.
    const double v = -97.8125;
    std::int32_t offset = 0, length = 0;
    char piece[4];
    std::string read;
    int code;
    while ((code = ConvertToC(kSqlTypeDouble, 0, &v, 8, &offset, kSqlCChar, piece, sizeof piece,
                              &length)) == 1002) {
      // Three characters fit each time, so the pieces are "-97", ".81" and "25", and the lengths
      // reported are 8, 5 and 2.
      EXPECT_EQ(length, 8 - static_cast<std::int32_t>(read.size()));
      read += piece;
    }
    EXPECT_EQ(code, 0);
    EXPECT_EQ(length, 2);
    // The last piece arrives with code 0, which ends the loop before it is added, so it is added
    // here.
    read += piece;
    EXPECT_EQ(read, "-97.8125");
  }
  // Exactly enough: six characters and the terminator. One byte less would give 1002.
  r = FromDouble(1234.5, kSqlCChar, 7);
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.length, 6);
  EXPECT_EQ(r.Text(), "1234.5");
  // Without a buffer only the length, also of a text longer than 32.
  const double values[] = {1234.5, 1e40};
  const std::int32_t lengths[] = {6, 41};
  for (int i = 0; i < 2; ++i) {
    std::int32_t length = 0;
    // The offset pointer may be null too when only the length is wanted. 1e40 is written out
    // without an exponent, which makes 41 digits.
    EXPECT_EQ(ConvertToC(kSqlTypeDouble, 0, &values[i], 8, nullptr, kSqlCChar, nullptr, 0,
                         &length),
              0);
    EXPECT_EQ(length, lengths[i]);
  }
}

TEST(ConvertToC, TextToNumbers) {
  // Text follows the rule for doubles: the whole part is stored and 1002 reports the lost
  // fraction.
  Result r = FromText("12.7", kSqlCShort);
  EXPECT_EQ(r.code, 1002);
  EXPECT_EQ(r.As<std::int16_t>(), 12);
  r = FromText("-12.7", kSqlCSlong);
  EXPECT_EQ(r.code, 1002);
  EXPECT_EQ(r.As<std::int32_t>(), -12);
  EXPECT_EQ(FromText("no number", kSqlCLong).code, 1012);
  // Exponents are not accepted in text, so this fails as a number and not because of its size.
  EXPECT_EQ(FromText("1e5", kSqlCDouble).code, 1012);
  EXPECT_EQ(FromText("70000", kSqlCUshort).code, 1011);
  r = FromText("4294967295", kSqlCUlong);
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.As<std::uint32_t>(), 4294967295u);
  EXPECT_EQ(FromText("4294967296", kSqlCUlong).code, 1011);
  // Blanks on both sides and a trailing zero after the point do no harm.
  r = FromText("  -12.50 ", kSqlCDouble);
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.length, 8);
  EXPECT_EQ(r.As<double>(), -12.5);
  EXPECT_EQ(FromText("0.3", kSqlCDouble).As<double>(), 0.3);
  // The exponent is refused with 1012 before the size matters; the same kind of size written out
  // in digits reaches the range check and gives 1011.
  EXPECT_EQ(FromText("1e39", kSqlCFloat).code, 1012);
  EXPECT_EQ(FromText("400000000000000000000000000000000000000", kSqlCFloat).code, 1011);
  r = Convert(kSqlTypeNumeric, "1.5", kSqlNtsLength, kSqlCFloat);
  EXPECT_EQ(r.As<float>(), 1.5f);
  // The length bounds the text.
  r = Convert(kSqlTypeChar, "12345", 2, kSqlCSlong);
  // Only "12" is read, although more digits follow in memory.
  EXPECT_EQ(r.As<std::int32_t>(), 12);
}

TEST(ConvertToC, TextToDates) {
  Result r = FromText("1999-01-26", kSqlCDate);
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.length, 6);
  const auto d = r.As<DateValue>();
  EXPECT_EQ(d.year, 1999);
  EXPECT_EQ(d.month, 1);
  EXPECT_EQ(d.day, 26);
  // The form is right but February has no 30th day, so the calendar is checked as well.
  EXPECT_EQ(FromText("1999-02-30", kSqlCDate).code, 1009);
  r = FromText("11:30 PM", kSqlCTime);
  EXPECT_EQ(r.As<TimeValue>().hour, 23);
  r = FromText("{ts '1999-01-26 00:25:10.5'}", kSqlCTimestamp);
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.length, 16);
  // The fraction counts billionths of a second, so ".5" becomes 500000000.
  EXPECT_EQ(r.As<TimestampValue>().fraction, 500000000u);
  EXPECT_EQ(FromText("x", kSqlCTimestamp).code, 1009);
  EXPECT_EQ(FromText("x", 42).code, 1009);
}

TEST(ConvertToC, TextInPieces) {
  const char* text = "hello world";  // 11 characters
  char buffer[8];
  std::int32_t offset = 0, length = 0;
  // Each step starts from the offset the one before left. Size 5 takes 4 characters: offset 0
  // gives "hell" and leaves 4, with 11 reported; later "o wo" reports 7 and leaves 8, and "rld"
  // reports 3 and ends at 11. Reading once more gives an empty text and code 0.
  const struct {
    std::int32_t size;
    int code;
    const char* piece;
    std::int32_t length;
    std::int32_t offset;
  } steps[] = {
      {5, 1002, "hell", 11, 4},
      {0, 1002, nullptr, 7, 4},  // no room: nothing copied, the offset stays
      {5, 1002, "o wo", 7, 8},
      {5, 0, "rld", 3, 11},
      {5, 0, "", 0, 11},
  };
  for (const auto& s : steps) {
    // Refilled before every step, so that the step with no room can show that nothing was written.
    std::memset(buffer, 'z', sizeof buffer);
    EXPECT_EQ(ConvertToC(kSqlTypeLongvarchar, 0, text, kSqlNtsLength, &offset, kSqlCChar, buffer,
                         s.size, &length),
              s.code);
    if (s.piece != nullptr) {
      EXPECT_STREQ(buffer, s.piece);
    } else {
      EXPECT_EQ(buffer[0], 'z');
    }
    EXPECT_EQ(length, s.length);
    EXPECT_EQ(offset, s.offset);
  }
  // Without a buffer the offset moves as if the piece had been copied.
  offset = 0;
  EXPECT_EQ(ConvertToC(kSqlTypeChar, 0, text, 11, &offset, kSqlCChar, nullptr, 5, &length), 1002);
  EXPECT_EQ(offset, 4);
  // As bytes: no terminator, the whole buffer used.
  offset = 0;
  std::memset(buffer, 'z', sizeof buffer);
  EXPECT_EQ(ConvertToC(kSqlTypeChar, 0, text, 11, &offset, kSqlCBinary, buffer, 6, &length), 1002);
  // Six bytes are taken and the seventh is still the fill, which proves that no terminator was
  // added.
  EXPECT_EQ(std::string(buffer, 7), "hello z");
  EXPECT_EQ(length, 11);
  EXPECT_EQ(ConvertToC(kSqlTypeChar, 0, text, 11, &offset, kSqlCBinary, buffer, 6, &length), 0);
  EXPECT_EQ(std::string(buffer, 5), "world");
  EXPECT_EQ(length, 5);
}

TEST(ConvertToC, DatesAndTimes) {
  const DateValue date{1999, 1, 26};
  const TimeValue time{0, 25, 10};
  const TimestampValue ts{1999, 1, 26, 0, 25, 10, 123456789};

  Result r = Convert(kSqlTypeDate, &date, 6, kSqlCTimestamp);
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.length, 16);
  auto t = r.As<TimestampValue>();
  EXPECT_EQ(t.year, 1999);
  EXPECT_EQ(t.month, 1);
  EXPECT_EQ(t.day, 26);
  EXPECT_EQ(t.hour + t.minute + t.second, 0);  // midnight
  EXPECT_EQ(t.fraction, 0u);

  // The date filled in for a time is today's. It is read before and after the call, so the test
  // also holds when midnight falls in between.
  const platform::LocalDate before = platform::LocalNow();
  r = Convert(kSqlTypeTime, &time, 6, kSqlCTimestamp);
  const platform::LocalDate after = platform::LocalNow();
  t = r.As<TimestampValue>();
  EXPECT_EQ(r.code, 0);
  const bool today = (t.year == before.year && t.month == before.month && t.day == before.day) ||
                     (t.year == after.year && t.month == after.month && t.day == after.day);
  EXPECT_TRUE(today) << t.year << "-" << t.month << "-" << t.day;
  EXPECT_EQ(t.hour, 0);
  EXPECT_EQ(t.minute, 25);
  EXPECT_EQ(t.second, 10);
  EXPECT_EQ(t.fraction, 0u);

  EXPECT_EQ(Convert(kSqlTypeDate, &date, 6, kSqlCChar).Text(), "1999-01-26");
  EXPECT_EQ(Convert(kSqlTypeTime, &time, 6, kSqlCChar).Text(), "00:25:10");
  r = Convert(kSqlTypeTimestamp, &ts, 16, kSqlCChar);
  // The nine-digit fraction 123456789 is shown with three digits, which makes the text 23
  // characters long.
  EXPECT_EQ(r.Text(), "1999-01-26 00:25:10.123");
  EXPECT_EQ(r.length, 23);
  // Eleven bytes hold the ten characters of the date and the terminator, so the time is cut off
  // and 1002 returned.
  r = Convert(kSqlTypeTimestamp, &ts, 16, kSqlCChar, 0, 11);
  EXPECT_EQ(r.code, 1002);
  EXPECT_EQ(r.Text(), "1999-01-26");

  const auto d = Convert(kSqlTypeTimestamp, &ts, 16, kSqlCDate).As<DateValue>();
  // Packing the parts into one number checks all three at once.
  EXPECT_EQ(d.year * 10000 + d.month * 100 + d.day, 19990126);
  const auto tm = Convert(kSqlTypeTimestamp, &ts, 16, kSqlCTime).As<TimeValue>();
  // 00:25:10 packs to 25 * 100 + 10 = 2510; the fraction has no place in a TimeValue.
  EXPECT_EQ(tm.hour * 10000 + tm.minute * 100 + tm.second, 2510);
  r = Convert(kSqlTypeTimestamp, &ts, 16, kSqlCDefault);
  EXPECT_EQ(r.length, 16);
  EXPECT_EQ(r.As<TimestampValue>().fraction, 123456789u);
  r = Convert(kSqlTypeDate, &date, 6, kSqlCBinary);
  EXPECT_EQ(r.length, 6);
  EXPECT_EQ(std::memcmp(r.bytes, &date, 6), 0);

  // A date holds no time and a time no date; only a timestamp target fills in what is missing.
  EXPECT_EQ(Convert(kSqlTypeDate, &date, 6, kSqlCTime).code, 1009);
  EXPECT_EQ(Convert(kSqlTypeTime, &time, 6, kSqlCDate).code, 1009);
  EXPECT_EQ(Convert(kSqlTypeTimestamp, &ts, 16, kSqlCSlong).code, 1009);
}

// Each byte becomes two hex digits, and both offset and length count digits, not bytes: two bytes
// report a length of 4.
TEST(ConvertToC, BinaryToHexInPieces) {
  const unsigned char bytes[] = {0x1F, 0xA0};
  char buffer[8];
  std::int32_t offset = 0, length = 0;
  EXPECT_EQ(ConvertToC(kSqlTypeBinary, 0, bytes, 2, &offset, kSqlCChar, buffer, 8, &length), 0);
  EXPECT_STREQ(buffer, "1FA0");
  EXPECT_EQ(length, 4);
  offset = 0;
  EXPECT_EQ(ConvertToC(kSqlTypeVarbinary, 0, bytes, 2, &offset, kSqlCChar, buffer, 3, &length),
            1002);
  EXPECT_STREQ(buffer, "1F");
  EXPECT_EQ(length, 4);
  EXPECT_EQ(offset, 2);
  // Offset 2 is the start of the second byte, so this call delivers "A0" and ends at 4.
  EXPECT_EQ(ConvertToC(kSqlTypeVarbinary, 0, bytes, 2, &offset, kSqlCChar, buffer, 3, &length),
            0);
  EXPECT_STREQ(buffer, "A0");
  EXPECT_EQ(length, 2);
  EXPECT_EQ(offset, 4);
  // An odd offset starts with the low half of its byte.
  offset = 1;
  EXPECT_EQ(ConvertToC(kSqlTypeLongvarbinary, 0, bytes, 2, &offset, kSqlCChar, buffer, 8,
                       &length),
            0);
  EXPECT_STREQ(buffer, "FA0");
  EXPECT_EQ(length, 3);
}

TEST(ConvertToC, BinaryToBytesAndFixedTypes) {
  const unsigned char bytes[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  unsigned char buffer[16];
  std::int32_t offset = 0, length = 0;
  std::memset(buffer, 0xEE, sizeof buffer);
  EXPECT_EQ(ConvertToC(kSqlTypeBinary, 0, bytes, 10, &offset, kSqlCBinary, buffer, 4, &length),
            1002);
  EXPECT_EQ(length, 10);
  EXPECT_EQ(buffer[3], 4);
  EXPECT_EQ(buffer[4], 0xEE);
  // The default for binary data is bytes. The offset is 4 from the call before, so six bytes
  // remain and the first of them is 5.
  EXPECT_EQ(ConvertToC(kSqlTypeBinary, 0, bytes, 10, &offset, kSqlCDefault, buffer, 16, &length),
            0);
  EXPECT_EQ(length, 6);
  EXPECT_EQ(buffer[0], 5);
  // The first bytes as they are; a shorter value is zero-filled.
  Result r = Convert(kSqlTypeBinary, bytes, 10, kSqlCSshort);
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.length, 2);
  EXPECT_EQ(r.bytes[0], 1);
  EXPECT_EQ(r.bytes[1], 2);
  EXPECT_EQ(r.bytes[2], 0xEE);
  // Three bytes go into an 8-byte double: the other five are cleared and the byte after them is
  // left alone.
  r = Convert(kSqlTypeBinary, bytes, 3, kSqlCDouble);
  EXPECT_EQ(r.length, 8);
  EXPECT_EQ(r.bytes[2], 3);
  EXPECT_EQ(r.bytes[3], 0);
  EXPECT_EQ(r.bytes[7], 0);
  EXPECT_EQ(r.bytes[8], 0xEE);
  EXPECT_EQ(Convert(kSqlTypeBinary, bytes, 3, 42).code, 1009);
}

TEST(ConvertToC, NullValues) {
  // The null length outweighs the pointer: "abc" is ignored and the text becomes empty.
  Result r = Convert(kSqlTypeVarchar, "abc", kSqlNullData, kSqlCChar);
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.length, -1);
  EXPECT_EQ(r.Text(), "");
  r = Convert(kSqlTypeInteger, nullptr, kSqlNullData, kSqlCDefault);  // SQL_C_LONG
  EXPECT_EQ(r.length, -1);
  EXPECT_EQ(r.As<std::int32_t>(), 0);
  // Only the four bytes of the long are cleared.
  EXPECT_EQ(r.bytes[4], 0xEE);
  r = Convert(kSqlTypeTimestamp, nullptr, kSqlNullData, kSqlCTimestamp);
  EXPECT_EQ(r.As<TimestampValue>().year, 0);
  // All 16 bytes of the timestamp are cleared, and nothing beyond them.
  EXPECT_EQ(r.bytes[15], 0);
  EXPECT_EQ(r.bytes[16], 0xEE);
  r = Convert(kSqlTypeBinary, nullptr, kSqlNullData, kSqlCBinary);
  EXPECT_EQ(r.bytes[0], 0xEE);  // nothing to clear
  // A null REAL is accepted although a REAL value is refused with 1010, since a null needs no
  // conversion. An unknown source type is refused even when null.
  EXPECT_EQ(Convert(kSqlTypeReal, nullptr, kSqlNullData, kSqlCDefault).code, 0);
  EXPECT_EQ(Convert(42, nullptr, kSqlNullData, kSqlCDefault).code, 1010);
  // A null pointer with a length: only the length is reported.
  r = Convert(kSqlTypeChar, nullptr, 5, kSqlCChar);
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.length, 5);
  EXPECT_EQ(r.bytes[0], 0xEE);
  std::int32_t length = 0;
  // With no buffer and no offset the null is still reported, through the length alone.
  EXPECT_EQ(ConvertToC(kSqlTypeChar, 0, nullptr, kSqlNullData, nullptr, kSqlCChar, nullptr, 0,
                       &length),
            0);
  EXPECT_EQ(length, -1);
}

// Both source types are known by name but have no conversion, so even their own matching C type
// gives 1010, not 1009.
TEST(ConvertToC, SourceTypesNotHandled) {
  const float real = 1.5f;
  EXPECT_EQ(Convert(kSqlTypeReal, &real, 4, kSqlCDouble).code, 1010);
  EXPECT_EQ(Convert(kSqlTypeBit, "\1", 1, kSqlCBit).code, 1010);
}

}  // namespace
