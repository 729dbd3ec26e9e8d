// Conversion of result values to the application's C types.
#include "convert/convert_to_c.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "convert/c_types.h"
#include "convert/text_forms.h"
#include "platform/env.h"
#include "resources/messages.h"

namespace {

// Bytes of a fixed-size C type; 0 for SQL_C_CHAR and SQL_C_BINARY, -1 for a
// code that is no C type handled here.
int FixedSize(std::int16_t cType) {
  // These sizes are what StoreInteger, ConvertNull and ConvertBinary write, so a new fixed-size C
  // type needs its size here first. SQL_C_CHAR and SQL_C_BINARY give 0 because their extent comes
  // from bufferSize, and callers must tell that 0 apart from the -1 of an unknown code.
  switch (cType) {
    case kSqlCTinyint: case kSqlCStinyint: case kSqlCUtinyint: case kSqlCBit: return 1;
    case kSqlCShort: case kSqlCSshort: case kSqlCUshort: return 2;
    case kSqlCLong: case kSqlCSlong: case kSqlCUlong: case kSqlCFloat: return 4;
    case kSqlCDouble: return 8;
    case kSqlCDate: case kSqlCTime: return 6;
    case kSqlCTimestamp: return 16;
    case kSqlCChar: case kSqlCBinary: return 0;
    default: return -1;
  }
}

// The range of an integer C type (SQL_C_BIT included); false for others.
bool IntegerRange(std::int16_t cType, double* minimum, double* maximum) {
  // Doubles hold every 32-bit integer exactly, so one pair of bounds serves parsed text, integers
  // and doubles without rounding at the edges. On false the two outputs stay unset and must not be
  // read.
  switch (cType) {
    case kSqlCUtinyint: *minimum = 0; *maximum = 255; return true;
    case kSqlCTinyint: case kSqlCStinyint: *minimum = -128; *maximum = 127; return true;
    case kSqlCBit: *minimum = 0; *maximum = 1; return true;
    case kSqlCUshort: *minimum = 0; *maximum = 65535; return true;
    case kSqlCShort: case kSqlCSshort: *minimum = -32768; *maximum = 32767; return true;
    case kSqlCUlong: *minimum = 0; *maximum = 4294967295.0; return true;
    case kSqlCLong: case kSqlCSlong: *minimum = -2147483648.0; *maximum = 2147483647; return true;
    default: return false;
  }
}

// The length pointer is optional. Going through this helper lets every path report a length
// without its own null check.
void SetLength(std::int32_t* lengthOut, std::int32_t length) {
  if (lengthOut != nullptr) *lengthOut = length;
}

// A null buffer means that only the length is wanted, so the copy is skipped. The memcpy also lets
// the application's buffer have any alignment.
void Put(void* buffer, const void* value, std::size_t size) {
  if (buffer != nullptr) std::memcpy(buffer, value, size);
}

// Stores an integer already checked against the C type's range.
void StoreInteger(std::int16_t cType, long long v, void* buffer, std::int32_t* lengthOut) {
  // The value is narrowed through an unsigned type, which keeps the low bits: -1 becomes 0xFF in
  // one byte and 0xFFFF in two. Signed and unsigned C types of the same width can therefore share
  // a case.
  switch (FixedSize(cType)) {
    case 1: {
      const auto b = static_cast<unsigned char>(v);
      Put(buffer, &b, 1);
      break;
    }
    case 2: {
      const auto s = static_cast<std::uint16_t>(v);
      Put(buffer, &s, 2);
      break;
    }
    // Integer C types that are neither 1 nor 2 bytes wide are 4 bytes wide. Callers come here only
    // after a range check for an integer type, so no other size arrives.
    default: {
      const auto l = static_cast<std::uint32_t>(v);
      Put(buffer, &l, 4);
      break;
    }
  }
  SetLength(lengthOut, FixedSize(cType));
}

// A fixed-size value (structure, number) delivered whole.
int StoreFixed(const void* value, std::int32_t size, void* buffer, std::int32_t* lengthOut) {
  // The buffer size is not asked for: the caller's buffer must hold size bytes.
  Put(buffer, value, static_cast<std::size_t>(size));
  SetLength(lengthOut, size);
  return 0;
}

// SQL_C_BINARY of a fixed-size value: bounded by the buffer like any bytes.
int StoreBinaryFixed(const void* value, std::int32_t size, void* buffer, std::int32_t bufferSize,
                     std::int32_t* lengthOut) {
  // A negative buffer size counts as no room. With a 16-byte timestamp and a buffer of 10, the
  // first 10 bytes are copied, the length reports 16 and the result is kErrTruncated. There is no
  // offset here, so a repeated call starts again at the first byte.
  const std::int32_t room = bufferSize < 0 ? 0 : bufferSize;
  const std::int32_t n = size < room ? size : room;
  if (buffer != nullptr && n > 0) std::memcpy(buffer, value, static_cast<std::size_t>(n));
  SetLength(lengthOut, size);
  return n < size ? kErrTruncated : 0;
}

// A missing or negative offset reads as the start of the value.
std::int32_t Offset(const std::int32_t* offset) {
  return offset != nullptr && *offset > 0 ? *offset : 0;
}

// Without an offset there is no place to remember progress, so each call delivers from the
// beginning.
void Advance(std::int32_t* offset, std::int32_t by) {
  if (offset != nullptr) *offset += by;
}

// Text as SQL_C_CHAR, from the offset, cut to the buffer.
int DeliverText(const char* text, std::int32_t length, std::int32_t* offset, void* buffer,
                std::int32_t bufferSize, std::int32_t* lengthOut) {
  // An offset past the end is clamped to the length, which leaves nothing remaining instead of a
  // negative count.
  const std::int32_t from = Offset(offset) < length ? Offset(offset) : length;
  const std::int32_t remaining = length - from;
  // The length is what remains before the cut, not what fits, so the application can size its next
  // buffer from it. It is set before the early return below, so that even a call without room
  // learns it.
  SetLength(lengthOut, remaining);
  if (bufferSize < 1) return kErrTruncated;
  int rc = 0;
  std::int32_t n = remaining;
  // An exact fit is already too long, because the terminator needs a byte. Ten characters read
  // with a buffer of 4 give 3 characters and the terminator, a length of 10 and kErrTruncated; the
  // next call starts at offset 3 and reports 7.
  if (remaining >= bufferSize) {
    n = bufferSize - 1;
    rc = kErrTruncated;
  }
  if (buffer != nullptr) {
    char* out = static_cast<char*>(buffer);
    std::memcpy(out, text + from, static_cast<std::size_t>(n));
    out[n] = '\0';
  }
  // Only the characters are counted, not the terminator, or the next piece would skip one. The
  // offset moves even when buffer is null.
  Advance(offset, n);
  return rc;
}

// Bytes as SQL_C_BINARY, from the offset, cut to the buffer.
int DeliverBytes(const unsigned char* bytes, std::int32_t length, std::int32_t* offset,
                 void* buffer, std::int32_t bufferSize, std::int32_t* lengthOut) {
  const std::int32_t from = Offset(offset) < length ? Offset(offset) : length;
  const std::int32_t remaining = length - from;
  const std::int32_t room = bufferSize < 0 ? 0 : bufferSize;
  // Binary data gets no terminator, so the whole room is usable: 4 bytes in a buffer of 4 are
  // complete, where DeliverText would cut 4 characters.
  const std::int32_t n = remaining > room ? room : remaining;
  if (buffer != nullptr && n > 0) std::memcpy(buffer, bytes + from, static_cast<std::size_t>(n));
  SetLength(lengthOut, remaining);
  Advance(offset, n);
  return remaining > room ? kErrTruncated : 0;
}

// Bytes as upper-case hexadecimal text; the offset counts hex digits.
int DeliverHex(const unsigned char* bytes, std::int32_t length, std::int32_t* offset,
               void* buffer, std::int32_t bufferSize, std::int32_t* lengthOut) {
  static const char kHex[] = "0123456789ABCDEF";
  // Offsets, lengths and the cut are all in digits, two to a byte, so a piece may end in the
  // middle of a byte.
  const std::int32_t digits = 2 * length;
  const std::int32_t from = Offset(offset) < digits ? Offset(offset) : digits;
  const std::int32_t remaining = digits - from;
  SetLength(lengthOut, remaining);
  if (bufferSize < 1) return kErrTruncated;
  int rc = 0;
  std::int32_t n = remaining;
  if (remaining >= bufferSize) {
    n = bufferSize - 1;
    rc = kErrTruncated;
  }
  if (buffer != nullptr) {
    char* out = static_cast<char*>(buffer);
    for (std::int32_t i = 0; i < n; ++i) {
      // The position in the whole digit string picks the byte and its half: even digits take the
      // high four bits, odd ones the low four. For bytes 4F A0 and a buffer of 4, the first call
      // gives "4FA"; the next starts at digit 3, the low half of byte 1, and gives "0".
      const std::int32_t digit = from + i;
      const unsigned char b = bytes[digit / 2];
      out[i] = kHex[digit % 2 == 0 ? b >> 4 : b & 0x0F];
    }
    out[n] = '\0';
  }
  Advance(offset, n);
  return rc;
}

// NUMERIC, DECIMAL and BIGINT count as text because their values arrive here as characters.
// ConvertText therefore parses them when a number is asked for, and SQL_C_DEFAULT delivers them as
// SQL_C_CHAR.
bool IsTextSource(std::int16_t t) {
  return t == kSqlTypeChar || t == kSqlTypeVarchar || t == kSqlTypeLongvarchar ||
         t == kSqlTypeNumeric || t == kSqlTypeDecimal || t == kSqlTypeBigint;
}
bool IsBinarySource(std::int16_t t) {
  return t == kSqlTypeBinary || t == kSqlTypeVarbinary || t == kSqlTypeLongvarbinary;
}

// The C type SQL_C_DEFAULT stands for, or 0 when the source type has none.
std::int16_t DefaultCType(std::int16_t sourceType) {
  // ConvertNull uses this to learn how many bytes to clear. The converters of real values settle
  // SQL_C_DEFAULT themselves, so a change here must be matched there.
  switch (sourceType) {
    case kSqlTypeInteger: return kSqlCLong;
    case kSqlTypeSmallint: return kSqlCShort;
    case kSqlTypeFloat: case kSqlTypeDouble: return kSqlCDouble;
    case kSqlTypeReal: return kSqlCFloat;
    case kSqlTypeDate: return kSqlCDate;
    case kSqlTypeTime: return kSqlCTime;
    case kSqlTypeTimestamp: return kSqlCTimestamp;
    case kSqlTypeBit: return kSqlCBit;
    case kSqlTypeTinyint: return kSqlCTinyint;
    case kSqlTypeBigint: case kSqlTypeLongvarchar: case kSqlTypeChar: case kSqlTypeNumeric:
    case kSqlTypeDecimal: case kSqlTypeVarchar:
      return kSqlCChar;
    case kSqlTypeBinary: case kSqlTypeVarbinary: case kSqlTypeLongvarbinary: return kSqlCBinary;
    default: return 0;
  }
}

// Serves both a null value and a missing source pointer. The offset is not involved, since there
// is nothing to read in pieces.
int ConvertNull(std::int16_t sourceType, const void* source, std::int32_t sourceLength,
                std::int16_t cType, void* buffer, std::int32_t bufferSize,
                std::int32_t* lengthOut) {
  // Set before any check, so the application sees the null indicator even when the C type is then
  // refused.
  SetLength(lengthOut, sourceLength);
  // A source pointer that is null while the length is not kSqlNullData reports that length only
  // and leaves the buffer as it was. With a null buffer the C type is not examined at all.
  if (buffer == nullptr || (source == nullptr && sourceLength != kSqlNullData)) return 0;
  if (cType == kSqlCDefault) {
    cType = DefaultCType(sourceType);
    if (cType == 0) return kErrNotCapable;
  }
  const int size = FixedSize(cType);
  if (size < 0) return kErrConversion;
  // The buffer is cleared so that an application which ignores the indicator finds an empty string
  // or a zero, not the value of the previous row.
  if (cType == kSqlCChar) {
    if (bufferSize >= 1) static_cast<char*>(buffer)[0] = '\0';
  } else if (size > 0) {
    // As in StoreFixed, bufferSize plays no part for a fixed-size type. SQL_C_BINARY has size 0,
    // does not come here and keeps its old bytes.
    std::memset(buffer, 0, static_cast<std::size_t>(size));
  }
  return 0;
}

int ConvertText(const char* text, std::int32_t length, std::int32_t* offset, std::int16_t cType,
                void* buffer, std::int32_t bufferSize, std::int32_t* lengthOut) {
  double minimum, maximum;
  // SQL_C_DEFAULT for a text source is SQL_C_CHAR, also for the numeric types held as text.
  if (cType == kSqlCChar || cType == kSqlCDefault)
    return DeliverText(text, length, offset, buffer, bufferSize, lengthOut);
  // The characters go out as raw bytes, without a terminator and without hex conversion.
  if (cType == kSqlCBinary)
    return DeliverBytes(reinterpret_cast<const unsigned char*>(text), length, offset, buffer,
                        bufferSize, lengthOut);
  if (cType == kSqlCFloat || cType == kSqlCDouble) {
    // The float limit lies just under the largest finite float, about 3.4028e38, so the cast below
    // cannot overflow.
    const double range = cType == kSqlCFloat ? 3.4e38 : 1.7e308;
    double v = 0;
    // Any code other than 0 ends the conversion with buffer and length untouched. The integer path
    // below is more lenient.
    if (int rc = ParseNumber(text, length, 0, -range, range, &v)) return rc;
    if (cType == kSqlCFloat) {
      const float f = static_cast<float>(v);
      return StoreFixed(&f, 4, buffer, lengthOut);
    }
    return StoreFixed(&v, 8, buffer, lengthOut);
  }
  if (IntegerRange(cType, &minimum, &maximum)) {
    double v = 0;
    const int rc = ParseNumber(text, length, 1, minimum, maximum, &v);
    // Truncation is a warning here, not a failure: the whole part is still stored and the code is
    // passed on at the end. Other codes return before anything is written.
    if (rc != 0 && rc != kErrTruncated) return rc;
    // trunc cuts toward zero, so -3.9 would be stored as -3, not -4.
    StoreInteger(cType, static_cast<long long>(std::trunc(v)), buffer, lengthOut);
    return rc;
  }
  if (cType == kSqlCDate) {
    DateValue d{};
    // As with dates, so with times and timestamps below: the text must parse with code 0, or
    // nothing is stored.
    if (int rc = ParseDate(text, length, &d)) return rc;
    return StoreFixed(&d, sizeof d, buffer, lengthOut);
  }
  if (cType == kSqlCTime) {
    TimeValue t{};
    if (int rc = ParseTime(text, length, &t)) return rc;
    return StoreFixed(&t, sizeof t, buffer, lengthOut);
  }
  if (cType == kSqlCTimestamp) {
    TimestampValue ts{};
    if (int rc = ParseTimestamp(text, length, &ts)) return rc;
    return StoreFixed(&ts, sizeof ts, buffer, lengthOut);
  }
  return kErrConversion;
}

int ConvertInteger(std::int16_t sourceType, int isUnsigned, const void* source,
                   std::int32_t* offset, std::int16_t cType, void* buffer,
                   std::int32_t bufferSize, std::int32_t* lengthOut) {
  // Selects between the two source widths, 4 bytes for INTEGER and 2 for SMALLINT; ConvertToC
  // sends no other type here.
  const bool wide = sourceType == kSqlTypeInteger;
  long long v;
  if (wide) {
    std::uint32_t raw;
    // The source may lie at any address in a row, so it is copied rather than read through a cast
    // pointer.
    std::memcpy(&raw, source, 4);
    // The same bits mean different numbers: FFFFFFFF is 4294967295 when unsigned and -1 when
    // signed. long long holds both, so the later range checks can compare the true value.
    v = isUnsigned ? static_cast<long long>(raw) : static_cast<std::int32_t>(raw);
  } else {
    std::uint16_t raw;
    std::memcpy(&raw, source, 2);
    v = isUnsigned ? static_cast<long long>(raw) : static_cast<std::int16_t>(raw);
  }
  double minimum, maximum;
  if (cType == kSqlCChar) {
    char text[24];
    // to_chars writes no terminator, so the length is taken from its end pointer; DeliverText adds
    // the terminator in the application's buffer.
    const char* end = std::to_chars(text, text + sizeof text, v).ptr;
    return DeliverText(text, static_cast<std::int32_t>(end - text), offset, buffer, bufferSize,
                       lengthOut);
  }
  if (cType == kSqlCFloat) {
    const float f = static_cast<float>(v);
    return StoreFixed(&f, 4, buffer, lengthOut);
  }
  if (cType == kSqlCDouble) {
    const double d = static_cast<double>(v);
    return StoreFixed(&d, 8, buffer, lengthOut);
  }
  if (IntegerRange(cType, &minimum, &maximum)) {
    // An unsigned value is never below zero, so the lower bound only ever
    // refuses signed values.
    if (static_cast<double>(v) > maximum || (!isUnsigned && static_cast<double>(v) < minimum))
      return kErrOutOfRange;
    StoreInteger(cType, v, buffer, lengthOut);
    return 0;
  }
  // SQL_C_DEFAULT keeps the source's own width and bytes, so no range check is needed and the
  // application must know the sign itself.
  if (cType == kSqlCDefault) return StoreFixed(source, wide ? 4 : 2, buffer, lengthOut);
  if (cType == kSqlCBinary)
    return StoreBinaryFixed(source, wide ? 4 : 2, buffer, bufferSize, lengthOut);
  return kErrConversion;
}

// An INTEGER source of 8 bytes: the engine's double form of an integer value,
// which may lie beyond 32 bits. Its whole part is delivered; within the
// 32-bit range exactly as a 4-byte INTEGER.
int ConvertWholeNumber(const void* source, std::int32_t* offset, std::int16_t cType, void* buffer,
                       std::int32_t bufferSize, std::int32_t* lengthOut) {
  double v;
  std::memcpy(&v, source, 8);
  // Dropping the fraction before the range test lets 2147483647.9 still count as 2147483647 and
  // take the 32-bit path. NaN becomes 0.
  const double whole = std::isnan(v) ? 0.0 : std::trunc(v);
  if (whole >= -2147483648.0 && whole <= 2147483647.0) {
    const auto narrow = static_cast<std::int32_t>(whole);
    // Passed on as signed, so -5 is refused for the unsigned C types while 7 fits all of them
    // except SQL_C_BIT.
    return ConvertInteger(kSqlTypeInteger, 0, &narrow, offset, cType, buffer, bufferSize,
                          lengthOut);
  }
  // Infinities have no digits to deliver. Turning them away here also keeps the casts below
  // defined.
  if (!std::isfinite(whole)) return kErrOutOfRange;
  double minimum, maximum;
  switch (cType) {
    case kSqlCChar: {
      char text[400];  // every digit of the largest double
      std::snprintf(text, sizeof text, "%.0f", whole);
      return DeliverText(text, static_cast<std::int32_t>(std::strlen(text)), offset, buffer,
                         bufferSize, lengthOut);
    }
    case kSqlCFloat: {
      if (whole < -3.4e38 || whole > 3.4e38) return kErrOutOfRange;
      const float f = static_cast<float>(whole);
      return StoreFixed(&f, 4, buffer, lengthOut);
    }
    case kSqlCDouble: return StoreFixed(&whole, 8, buffer, lengthOut);
    // The value's own width is 32 bits, which cannot hold it.
    case kSqlCDefault: case kSqlCBinary: return kErrOutOfRange;
    default: break;
  }
  if (IntegerRange(cType, &minimum, &maximum)) {
    // Of the integer C types only SQL_C_ULONG can still pass, for 2147483648 to 4294967295; the
    // smaller signed values have left through ConvertInteger.
    if (whole < minimum || whole > maximum) return kErrOutOfRange;
    StoreInteger(cType, static_cast<long long>(whole), buffer, lengthOut);
    return 0;
  }
  return kErrConversion;
}

int ConvertDouble(const void* source, std::int32_t* offset, std::int16_t cType, void* buffer,
                  std::int32_t bufferSize, std::int32_t* lengthOut) {
  double v;
  std::memcpy(&v, source, 8);
  double minimum, maximum;
  if (cType == kSqlCChar) {
    // The formatted text goes as a text, so a value read in pieces continues
    // where the last piece stopped and reports the text's length.
    char text[400];
    const auto whole = static_cast<std::int32_t>(FormatNumberText(v, text));
    if (buffer == nullptr) {
      // Only the length is wanted.
      SetLength(lengthOut, whole - std::min(Offset(offset), whole));
      // The offset stays where it is and the result is 0 whatever bufferSize says; DeliverText
      // would move the offset and might report truncation.
      return 0;
    }
    return DeliverText(text, whole, offset, buffer, bufferSize, lengthOut);
  }
  if (cType == kSqlCFloat) {
    // Checked before the cast, since converting a double beyond the float range is undefined. NaN
    // fails both comparisons and is delivered as a NaN.
    if (v < -3.4e38 || v > 3.4e38) return kErrOutOfRange;
    const float f = static_cast<float>(v);
    return StoreFixed(&f, 4, buffer, lengthOut);
  }
  if (cType == kSqlCDouble || cType == kSqlCDefault) return StoreFixed(&v, 8, buffer, lengthOut);
  if (cType == kSqlCBinary) return StoreBinaryFixed(&v, 8, buffer, bufferSize, lengthOut);
  if (IntegerRange(cType, &minimum, &maximum)) {
    // The range is tested before the fraction goes. For SQL_C_UTINYINT 254.5 is stored as 254 with
    // kErrTruncated, while 255.5 is refused.
    if (!(v >= minimum && v <= maximum)) return kErrOutOfRange;  // NaN too
    const double whole = std::trunc(v);
    StoreInteger(cType, static_cast<long long>(whole), buffer, lengthOut);
    return whole != v ? kErrTruncated : 0;
  }
  return kErrConversion;
}

// Dates, times and timestamps as text go the way of a terminated VARCHAR.
int DeliverFormatted(const char* text, std::int32_t* offset, void* buffer, std::int32_t bufferSize,
                     std::int32_t* lengthOut) {
  return DeliverText(text, static_cast<std::int32_t>(std::strlen(text)), offset, buffer,
                     bufferSize, lengthOut);
}

int ConvertDate(const void* source, std::int32_t* offset, std::int16_t cType, void* buffer,
                std::int32_t bufferSize, std::int32_t* lengthOut) {
  DateValue d;
  std::memcpy(&d, source, sizeof d);
  switch (cType) {
    case kSqlCChar: {
      char text[11];
      FormatDate(d, text);
      return DeliverFormatted(text, offset, buffer, bufferSize, lengthOut);
    }
    case kSqlCDate: case kSqlCDefault: return StoreFixed(&d, sizeof d, buffer, lengthOut);
    case kSqlCBinary: return StoreBinaryFixed(&d, sizeof d, buffer, bufferSize, lengthOut);
    case kSqlCTimestamp: {
      // A date alone has no time of day, so the timestamp is midnight.
      const TimestampValue ts{d.year, d.month, d.day, 0, 0, 0, 0};
      return StoreFixed(&ts, sizeof ts, buffer, lengthOut);
    }
    default: return kErrConversion;
  }
}

int ConvertTime(const void* source, std::int32_t* offset, std::int16_t cType, void* buffer,
                std::int32_t bufferSize, std::int32_t* lengthOut) {
  TimeValue t;
  std::memcpy(&t, source, sizeof t);
  switch (cType) {
    case kSqlCChar: {
      char text[9];
      FormatTime(t, text);
      return DeliverFormatted(text, offset, buffer, bufferSize, lengthOut);
    }
    case kSqlCTime: case kSqlCDefault: return StoreFixed(&t, sizeof t, buffer, lengthOut);
    case kSqlCBinary: return StoreBinaryFixed(&t, sizeof t, buffer, bufferSize, lengthOut);
    case kSqlCTimestamp: {
      // A time alone has no date, so the current local date is filled in. The same value therefore
      // yields a different timestamp on another day.
      const platform::LocalDate today = platform::LocalNow();
      const TimestampValue ts{static_cast<std::int16_t>(today.year),
                              static_cast<std::uint16_t>(today.month),
                              static_cast<std::uint16_t>(today.day),
                              t.hour, t.minute, t.second, 0};
      return StoreFixed(&ts, sizeof ts, buffer, lengthOut);
    }
    default: return kErrConversion;
  }
}

int ConvertTimestamp(const void* source, std::int32_t* offset, std::int16_t cType, void* buffer,
                     std::int32_t bufferSize, std::int32_t* lengthOut) {
  TimestampValue ts;
  std::memcpy(&ts, source, sizeof ts);
  switch (cType) {
    case kSqlCChar: {
      char text[24];
      FormatTimestamp(ts, text);
      return DeliverFormatted(text, offset, buffer, bufferSize, lengthOut);
    }
    case kSqlCDate: {
      // The time of day is left out and the result is still 0, as it is for the date and fraction
      // in the SQL_C_TIME case.
      const DateValue d{ts.year, ts.month, ts.day};
      return StoreFixed(&d, sizeof d, buffer, lengthOut);
    }
    case kSqlCTime: {
      const TimeValue t{ts.hour, ts.minute, ts.second};
      return StoreFixed(&t, sizeof t, buffer, lengthOut);
    }
    case kSqlCTimestamp: case kSqlCDefault: return StoreFixed(&ts, sizeof ts, buffer, lengthOut);
    case kSqlCBinary: return StoreBinaryFixed(&ts, sizeof ts, buffer, bufferSize, lengthOut);
    default: return kErrConversion;
  }
}

int ConvertBinary(const unsigned char* bytes, std::int32_t length, std::int32_t* offset,
                  std::int16_t cType, void* buffer, std::int32_t bufferSize,
                  std::int32_t* lengthOut) {
  if (cType == kSqlCChar) return DeliverHex(bytes, length, offset, buffer, bufferSize, lengthOut);
  if (cType == kSqlCBinary || cType == kSqlCDefault)
    return DeliverBytes(bytes, length, offset, buffer, bufferSize, lengthOut);
  const int size = FixedSize(cType);
  // SQL_C_CHAR and SQL_C_BINARY have returned above, so this turns away only codes that FixedSize
  // does not know.
  if (size <= 0) return kErrConversion;
  // The value's own bytes; a shorter value leaves the rest zero.
  if (buffer != nullptr) {
    const std::int32_t n = length < size ? length : size;
    // Zeroing must come before the copy. Bytes 01 02 for SQL_C_LONG give 01 02 00 00, which is 513
    // on a little-endian machine. Of a longer value only the first size bytes are taken, with
    // result 0. The bytes are neither parsed nor range-checked.
    std::memset(buffer, 0, static_cast<std::size_t>(size));
    std::memcpy(buffer, bytes, static_cast<std::size_t>(n));
  }
  SetLength(lengthOut, size);
  return 0;
}

}  // namespace

// Entry point of the conversion: nulls are settled first, then the source type picks a converter,
// which picks by C type. For a value read in pieces the caller keeps one offset per value, sets it
// to 0 for a new value and passes the same source each time, because the text is formatted afresh
// on every call.
int ConvertToC(std::int16_t sourceType, int isUnsigned, const void* source,
               std::int32_t sourceLength, std::int32_t* offset, std::int16_t cType, void* buffer,
               std::int32_t bufferSize, std::int32_t* lengthOut) {
  // Must come first: the converters below read the source without checking it, and kSqlNullData
  // would otherwise pass as a negative length.
  if (sourceLength == kSqlNullData || source == nullptr)
    return ConvertNull(sourceType, source, sourceLength, cType, buffer, bufferSize, lengthOut);
  if (IsTextSource(sourceType)) {
    const char* text = static_cast<const char*>(source);
    std::int32_t length = sourceLength;
    // Only kSqlNtsLength asks for a search for the terminator. Other negative lengths are taken as
    // empty text.
    if (length == kSqlNtsLength)
      length = static_cast<std::int32_t>(std::strlen(text));
    else if (length < 0)
      length = 0;
    return ConvertText(text, length, offset, cType, buffer, bufferSize, lengthOut);
  }
  switch (sourceType) {
    case kSqlTypeInteger:
      // Eight bytes mark an INTEGER held as a double. With any other length ConvertInteger reads 4
      // bytes, so the source must have at least that many.
      if (sourceLength == 8)
        return ConvertWholeNumber(source, offset, cType, buffer, bufferSize, lengthOut);
      [[fallthrough]];
    case kSqlTypeSmallint:
      return ConvertInteger(sourceType, isUnsigned, source, offset, cType, buffer, bufferSize,
                            lengthOut);
    case kSqlTypeDouble:
    case kSqlTypeFloat:
      return ConvertDouble(source, offset, cType, buffer, bufferSize, lengthOut);
    case kSqlTypeDate: return ConvertDate(source, offset, cType, buffer, bufferSize, lengthOut);
    case kSqlTypeTime: return ConvertTime(source, offset, cType, buffer, bufferSize, lengthOut);
    case kSqlTypeTimestamp:
      return ConvertTimestamp(source, offset, cType, buffer, bufferSize, lengthOut);
    default: break;
  }
  if (IsBinarySource(sourceType)) {
    // There is no terminated form for bytes, so every negative length, kSqlNtsLength included,
    // means an empty value.
    const std::int32_t length = sourceLength < 0 ? 0 : sourceLength;
    return ConvertBinary(static_cast<const unsigned char*>(source), length, offset, cType, buffer,
                         bufferSize, lengthOut);
  }
  // An unsupported source type gives kErrNotCapable, whereas a supported one with an unsuitable C
  // type gives kErrConversion from its converter.
  return kErrNotCapable;
}
