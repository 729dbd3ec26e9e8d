// Parameter markers: SQLBindParameter, the data-at-execution calls
// SQLParamData and SQLPutData, and SetParamValue, which converts an
// application value of a C type into the value slot of a parameter node in
// the form that the node's value type needs.
#include <cfloat>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

#include "api/statement_access.h"
#include "exec/decimal.h"
#include "platform/env.h"
#include "resources/messages.h"
#include "resources/type_table.h"

namespace {

// Characters a CHAR parameter holds, and bytes of a BINARY parameter (whose
// buffer starts with a 4-byte count).
constexpr std::int32_t kMaxChars = 255;
// With its count in front, a full BINARY block takes 4 + 255 = 259 bytes; a full CHAR buffer takes
// 255 + 1 = 256 with its terminator.
constexpr std::int32_t kMaxBytes = 255;

// ---- Reading application values --------------------------------------------

// Length of a text or byte input: SQL_NTS measures the text, any other
// negative length is 0; no value at all is the empty input.
std::int32_t InputBytes(const void* value, SQLLEN length) {
  // Null is tested before the length, so a null pointer with SQL_NTS never reaches strlen. The
  // result is never negative, which the copies below rely on.
  if (value == nullptr) return 0;
  if (length == SQL_NTS) {
    const std::size_t n = std::strlen(static_cast<const char*>(value));
    // Clamped because the conversions count in 32-bit integers; a plain cast of a larger size
    // could come out negative.
    return n > INT32_MAX ? INT32_MAX : static_cast<std::int32_t>(n);
  }
  if (length < 0) return 0;
  return length > INT32_MAX ? INT32_MAX : static_cast<std::int32_t>(length);
}

// Pairs with InputBytes: null becomes an empty string here and a length of 0 there, so text
// conversions need no null test of their own.
const char* InputText(const void* value) {
  return value ? static_cast<const char*>(value) : "";
}

// Bytes of a value of a fixed-size C type; 0 for the other C types.
int FixedSize(SQLSMALLINT cType) {
  // The sizes are those of the ODBC structures: a date or time is three 2-byte fields, 6 bytes; a
  // timestamp is six 2-byte fields and a 4-byte fraction, 16 bytes. Callers also test for a result
  // above 0 to refuse a null pointer for these types.
  switch (cType) {
    case SQL_C_BIT: case SQL_C_STINYINT: case SQL_C_UTINYINT: return 1;
    case SQL_C_SSHORT: case SQL_C_USHORT: return 2;
    case SQL_C_SLONG: case SQL_C_ULONG: case SQL_C_FLOAT: return 4;
    case SQL_C_DATE: case SQL_C_TIME: return 6;
    case SQL_C_DOUBLE: case SQL_C_SBIGINT: case SQL_C_UBIGINT: return 8;
    case SQL_C_TIMESTAMP: return 16;
    default: return 0;
  }
}

bool IsIntegerType(SQLSMALLINT cType) {
  switch (cType) {
    case SQL_C_BIT: case SQL_C_STINYINT: case SQL_C_UTINYINT: case SQL_C_SSHORT:
    case SQL_C_USHORT: case SQL_C_SLONG: case SQL_C_ULONG:
    // 64-bit integers: what applications such as pyodbc bind for values
    // past the 32-bit range.
    case SQL_C_SBIGINT: case SQL_C_UBIGINT:
      return true;
    default:
      return false;
  }
}

bool IsFloatType(SQLSMALLINT cType) { return cType == SQL_C_FLOAT || cType == SQL_C_DOUBLE; }
// A type accepted here needs its own case in NumberValue, and an integer type one in IntegerText
// as well; otherwise it would silently convert to 0.0 or to an empty string.
bool IsNumberType(SQLSMALLINT cType) { return IsIntegerType(cType) || IsFloatType(cType); }
bool IsDateTimeType(SQLSMALLINT cType) {
  return cType == SQL_C_DATE || cType == SQL_C_TIME || cType == SQL_C_TIMESTAMP;
}

// Application buffers carry no alignment promise: values are copied out.
template <class T>
T Read(const void* value) {
  // T must be trivially copyable, and value must point to at least sizeof(T) readable bytes;
  // callers refuse null before they get here.
  T out;
  std::memcpy(&out, value, sizeof out);
  return out;
}

// The decimal text of an integer C value (unsigned types as unsigned).
void IntegerText(SQLSMALLINT cType, const void* value, char* out, std::size_t size) {
  // The longest results have 20 characters, such as -9223372036854775808 and 18446744073709551615,
  // so out needs 21 bytes to hold any of them whole.
  switch (cType) {
    case SQL_C_BIT: case SQL_C_UTINYINT:
      std::snprintf(out, size, "%d", int{Read<unsigned char>(value)});
      break;
    case SQL_C_STINYINT:
      std::snprintf(out, size, "%d", int{Read<signed char>(value)});
      break;
    case SQL_C_SSHORT:
      std::snprintf(out, size, "%d", int{Read<std::int16_t>(value)});
      break;
    case SQL_C_USHORT:
      std::snprintf(out, size, "%u", unsigned{Read<std::uint16_t>(value)});
      break;
    case SQL_C_SLONG:
      std::snprintf(out, size, "%" PRId32, Read<std::int32_t>(value));
      break;
    case SQL_C_ULONG:
      std::snprintf(out, size, "%" PRIu32, Read<std::uint32_t>(value));
      break;
    case SQL_C_SBIGINT:
      std::snprintf(out, size, "%" PRId64, Read<std::int64_t>(value));
      break;
    case SQL_C_UBIGINT:
      std::snprintf(out, size, "%" PRIu64, Read<std::uint64_t>(value));
      break;
    default:
      out[0] = '\0';
  }
}

// A number C value as a double.
double NumberValue(SQLSMALLINT cType, const void* value) {
  switch (cType) {
    case SQL_C_BIT: case SQL_C_UTINYINT: return Read<unsigned char>(value);
    case SQL_C_STINYINT: return Read<signed char>(value);
    case SQL_C_SSHORT: return Read<std::int16_t>(value);
    case SQL_C_USHORT: return Read<std::uint16_t>(value);
    case SQL_C_SLONG: return Read<std::int32_t>(value);
    case SQL_C_ULONG: return Read<std::uint32_t>(value);
    case SQL_C_SBIGINT: return static_cast<double>(Read<std::int64_t>(value));
    case SQL_C_UBIGINT: return static_cast<double>(Read<std::uint64_t>(value));
    case SQL_C_FLOAT: return Read<float>(value);
    case SQL_C_DOUBLE: return Read<double>(value);
    default: return 0.0;
  }
}

// ---- Conversions by value type ----------------------------------------------

// Appends n characters at the current position of a CHAR buffer and
// terminates it; more than fits is cut, reported as 1002 when asked.
int AppendChars(char* buffer, std::int32_t* accumulated, const char* source, std::int32_t n,
                bool report) {
  // The fill level carries over between the SQLPutData calls for one parameter. Without
  // accumulated, the text starts at 0 and replaces what the buffer held. Clamping the level to
  // 0..255 keeps the remaining room from going negative.
  std::int32_t current = accumulated ? *accumulated : 0;
  if (current < 0) current = 0;
  if (current > kMaxChars) current = kMaxChars;
  int rc = 0;
  // At level 250, ten more characters are cut to five; the terminator then lands at index 255, the
  // last of 256 bytes, and the level becomes 255. Later pieces add nothing.
  if (n > kMaxChars - current) {
    n = kMaxChars - current;
    if (report) rc = kErrTruncated;
  }
  if (n > 0) std::memcpy(buffer + current, source, static_cast<std::size_t>(n));
  buffer[current + n] = '\0';
  if (accumulated) *accumulated = current + n;
  return rc;
}

int ToChar(char* buffer, std::int32_t* accumulated, SQLSMALLINT cType, const void* value,
           SQLLEN length) {
  // Text and bytes are appended, so they may arrive in pieces; the other types overwrite the
  // buffer from its start and leave accumulated alone. Excess text is reported as truncated,
  // excess bytes are cut without a report.
  if (cType == SQL_C_CHAR || cType == SQL_C_BINARY)
    return AppendChars(buffer, accumulated, InputText(value), InputBytes(value, length),
                       cType == SQL_C_CHAR);
  if (value == nullptr && FixedSize(cType) > 0) return kErrConversion;
  if (IsFloatType(cType)) {
    // At most 254 characters of the number.
    if (FormatNumber(NumberValue(cType, value), buffer, kMaxChars) != 0) buffer[kMaxChars - 1] = '\0';
    return 0;
  }
  if (IsIntegerType(cType)) {
    IntegerText(cType, value, buffer, kMaxChars + 1);
    return 0;
  }
  switch (cType) {
    case SQL_C_DATE: FormatDate(Read<DateValue>(value), buffer); return 0;
    case SQL_C_TIME: FormatTime(Read<TimeValue>(value), buffer); return 0;
    case SQL_C_TIMESTAMP: FormatTimestamp(Read<TimestampValue>(value), buffer); return 0;
    default: return kErrNotSupported;
  }
}

// Decimal text in the application's form: blanks, an optional '-', digits,
// an optional '.' with digits, blanks; at least one digit. Gives the span
// between the blanks.
bool NumberForm(const char* text, std::int32_t n, std::int32_t* start, std::int32_t* length) {
  // For " -12.50 " the scan gives start 1 and length 6, the span "-12.50". A leading '+', an
  // exponent or a blank inside the number stops the scan early and fails the test at the end. The
  // outputs are written only on success.
  std::int32_t i = 0;
  while (i < n && text[i] == ' ') ++i;
  const std::int32_t first = i;
  if (i < n && text[i] == '-') ++i;
  int digits = 0;
  while (i < n && text[i] >= '0' && text[i] <= '9') ++i, ++digits;
  if (i < n && text[i] == '.') {
    ++i;
    while (i < n && text[i] >= '0' && text[i] <= '9') ++i, ++digits;
  }
  const std::int32_t stop = i;
  while (i < n && text[i] == ' ') ++i;
  // Anything left after the trailing blanks means a foreign character. Digits are counted on both
  // sides of the point, so ".5" and "5." pass while "-", "." and an empty text fail.
  if (i != n || digits == 0) return false;
  *start = first;
  *length = stop - first;
  return true;
}

// Fits number text to the parameter's precision and scale in its buffer.
int FitNumber(const Node& node, char* buffer, const char* text, std::int32_t n) {
  const int precision = static_cast<int>(node.precision);
  // A negative scale is treated as 0, so the number is fitted as a whole number.
  const int scale = node.scale < 0 ? 0 : node.scale;
  return DecNormalise(text, n, buffer, precision + 3, precision, scale);
}

int ToNumeric(STMT& stmt, const Node& node, char* buffer, SQLSMALLINT cType, const void* value,
              SQLLEN length) {
  // Bytes are read as number text for just the three types whose default C type in ResolveCType is
  // SQL_C_CHAR; for other described types there is no such reading.
  if (cType == SQL_C_BINARY) {
    if (node.sqlType != SQL_BIGINT && node.sqlType != SQL_NUMERIC && node.sqlType != SQL_DECIMAL)
      return kErrInternal;
    cType = SQL_C_CHAR;
  }
  // The text must be a complete number in one piece: this path has no fill level, so each call
  // converts afresh and replaces the buffer's value.
  if (cType == SQL_C_CHAR) {
    const char* text = InputText(value);
    const std::int32_t n = InputBytes(value, length);
    std::int32_t start = 0, span = 0;
    if (!NumberForm(text, n, &start, &span)) {
      // Keeps the rejected text in errorArg, at most 255 characters of it. The explicit precision
      // is needed because input given with a length need not end in a zero byte.
      std::snprintf(stmt.errorArg, sizeof stmt.errorArg, "%.*s",
                    static_cast<int>(n > kMaxChars ? kMaxChars : n), text);
      return kErrMalformedNumber;
    }
    return FitNumber(node, buffer, text + start, span);
  }
  // Across the conversions, a known C type that cannot become the target gives kErrConversion,
  // while a C type the code does not know gives kErrNotSupported.
  if (IsDateTimeType(cType)) return kErrConversion;
  if (!IsNumberType(cType)) return kErrNotSupported;
  if (value == nullptr) return kErrConversion;
  // A double's fixed-point text has at most 309 integer digits, sign, point
  // and six decimals.
  char text[400];
  if (IsFloatType(cType)) {
    const double number = NumberValue(cType, value);
    // Infinities and NaN have no decimal digits, so they are refused before any text is made.
    if (!std::isfinite(number)) return kErrOutOfRange;
    // Room for the digits plus a sign and a point: precision 10 gives a cut of 12. The second
    // limit keeps the terminator written at text[cut] inside the array, at index 399 at most.
    std::int32_t cut = static_cast<std::int32_t>(node.precision) + 2;
    if (cut > static_cast<std::int32_t>(sizeof text) - 1) cut = sizeof text - 1;
    if (FormatNumber(number, text, cut) != 0) text[cut] = '\0';
  } else {
    // Integers skip the double, so a 64-bit value reaches the decimal fitting with its digits
    // intact.
    IntegerText(cType, value, text, sizeof text);
  }
  return FitNumber(node, buffer, text, static_cast<std::int32_t>(std::strlen(text)));
}

// INTEGER and DOUBLE parameters hold a double.
int ToDouble(const Node& node, double* out, SQLSMALLINT cType, const void* value, SQLLEN length) {
  if (cType == SQL_C_BINARY) {
    // The bytes are taken as the C type that matches the described type.
    switch (node.sqlType) {
      case SQL_REAL: cType = SQL_C_FLOAT; break;
      case SQL_FLOAT: case SQL_DOUBLE: cType = SQL_C_DOUBLE; break;
      case SQL_BIT: cType = SQL_C_BIT; break;
      case SQL_INTEGER: cType = SQL_C_LONG; break;
      case SQL_SMALLINT: cType = SQL_C_SHORT; break;
      case SQL_TINYINT: cType = SQL_C_TINYINT; break;
      default: return kErrInternal;
    }
  }
  // As with NUMERIC, number text has to arrive in one piece; a second SQLPutData call replaces the
  // result of the first.
  if (cType == SQL_C_CHAR)
    return ParseNumber(InputText(value), InputBytes(value, length), 0, -DBL_MAX, DBL_MAX, out);
  if (IsNumberType(cType)) {
    if (value == nullptr) return kErrConversion;
    *out = NumberValue(cType, value);
    return 0;
  }
  if (IsDateTimeType(cType)) return kErrConversion;
  return kErrNotSupported;
}

int ToDateTime(Node& node, SQLSMALLINT cType, const void* value, SQLLEN length) {
  const char* text = InputText(value);
  const std::int32_t n = InputBytes(value, length);
  // Text is exempt from this test: a null SQL_C_CHAR value goes to the parser as an empty string,
  // and the parser's result decides.
  if (value == nullptr && (cType == SQL_C_BINARY || FixedSize(cType) > 0)) return kErrConversion;
  switch (node.valueType) {
    case kValueDate:
      switch (cType) {
        case SQL_C_CHAR: return ParseDate(text, n, &node.value.date);
        case SQL_C_DATE: case SQL_C_BINARY: node.value.date = Read<DateValue>(value); return 0;
        case SQL_C_TIMESTAMP: {
          const TimestampValue ts = Read<TimestampValue>(value);
          // The time of day is dropped without an error.
          node.value.date = DateValue{ts.year, ts.month, ts.day};
          return 0;
        }
        // A time holds no date to take, so this is refused; the timestamp target below instead
        // fills in the current day.
        case SQL_C_TIME: return kErrConversion;
      }
      break;
    case kValueTime:
      switch (cType) {
        case SQL_C_CHAR: return ParseTime(text, n, &node.value.time);
        case SQL_C_TIME: case SQL_C_BINARY: node.value.time = Read<TimeValue>(value); return 0;
        case SQL_C_TIMESTAMP: {
          const TimestampValue ts = Read<TimestampValue>(value);
          // The fraction of a second is dropped, as TimeValue takes just hour, minute and second
          // here.
          node.value.time = TimeValue{ts.hour, ts.minute, ts.second};
          return 0;
        }
        case SQL_C_DATE: return kErrConversion;
      }
      break;
    case kValueTimestamp:
      switch (cType) {
        case SQL_C_CHAR: return ParseTimestamp(text, n, &node.value.timestamp);
        case SQL_C_DATE: {
          const DateValue d = Read<DateValue>(value);
          // A date alone becomes midnight of that day, with a zero fraction.
          node.value.timestamp = TimestampValue{d.year, d.month, d.day, 0, 0, 0, 0};
          return 0;
        }
        case SQL_C_TIME: {
          const TimeValue t = Read<TimeValue>(value);
          // A time alone is placed on today's local date, read from the clock at conversion; the
          // same bound time can therefore give another timestamp on another day.
          const platform::LocalDate now = platform::LocalNow();
          node.value.timestamp = TimestampValue{
              static_cast<std::int16_t>(now.year), static_cast<std::uint16_t>(now.month),
              static_cast<std::uint16_t>(now.day), t.hour, t.minute, t.second, 0};
          return 0;
        }
        case SQL_C_TIMESTAMP: case SQL_C_BINARY:
          node.value.timestamp = Read<TimestampValue>(value);
          return 0;
      }
      break;
  }
  // Reached when the inner switch has no case for the C type. Numbers are known types that do not
  // convert to a date or time; the rest are not supported.
  return IsNumberType(cType) ? kErrConversion : kErrNotSupported;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  // -1 lies outside 0..15, so ToBinary can detect a bad digit with a simple sign test.
  return -1;
}

// BINARY buffers: a 4-byte count, then the bytes.
int ToBinary(char* block, std::int32_t* accumulated, SQLSMALLINT cType, const void* value,
             SQLLEN length) {
  // The same fill level as in AppendChars, counted in stored bytes rather than in hex digits of
  // the input.
  std::int32_t current = accumulated ? *accumulated : 0;
  if (current < 0) current = 0;
  if (current > kMaxBytes) current = kMaxBytes;
  unsigned char* bytes = reinterpret_cast<unsigned char*>(block + 4);
  std::int32_t added = 0;
  int rc = 0;
  if (cType == SQL_C_CHAR) {
    const char* text = InputText(value);
    std::int32_t digits = InputBytes(value, length) & ~1;  // an odd last digit is dropped
    // Each byte takes two digits: with 250 bytes stored there is room for 5 more, so 14 digits are
    // cut to 10 and reported. The product is even, so pairs stay whole.
    if (digits > (kMaxBytes - current) * 2) {
      digits = (kMaxBytes - current) * 2;
      rc = kErrTruncated;
    }
    for (std::int32_t i = 0; i < digits; i += 2) {
      const int high = HexDigit(text[i]);
      const int low = HexDigit(text[i + 1]);
      // Returning here leaves the count in the block and the fill level as they were, so bytes
      // already decoded from this piece are not counted.
      if (high < 0 || low < 0) return kErrConversion;
      // "4A" gives 4 * 16 + 10 = 74.
      bytes[current + added++] = static_cast<unsigned char>(high * 16 + low);
    }
  } else if (cType == SQL_C_BINARY) {
    added = InputBytes(value, length);
    // Unlike hex text, bytes beyond the limit are cut without kErrTruncated.
    if (added > kMaxBytes - current) added = kMaxBytes - current;
    if (added > 0) std::memcpy(bytes + current, value, static_cast<std::size_t>(added));
  } else if (const int size = FixedSize(cType); size > 0) {
    if (value == nullptr) return kErrConversion;
    // A fixed-size value replaces the block from its first byte instead of being appended, in the
    // platform's own byte order. An SQL_C_SLONG stores the count 4 and then its four bytes.
    std::memcpy(bytes, value, static_cast<std::size_t>(size));
    std::memcpy(block, &size, 4);
    return 0;
  } else {
    return kErrNotSupported;
  }
  // Written after the bytes, so the count covers the earlier pieces as well as this one: 100
  // stored and 20 added give 120. Copied with memcpy, as the block may not be aligned.
  const std::int32_t count = current + added;
  std::memcpy(block, &count, 4);
  if (accumulated) *accumulated = count;
  return rc;
}

// The empty value of a NULL parameter.
int SetNull(ParseTree& tree, Node& node) {
  // The flag alone marks NULL; the value slot is still given a defined empty content, so nothing
  // from an earlier execution stays in it.
  node.isNull = 1;
  switch (node.valueType) {
    case kValueChar: case kValueNumeric: {
      char* buffer = tree.Text(node.param.valueBuffer);
      if (buffer == nullptr) return kErrInternal;
      buffer[0] = '\0';
      // The offset must point at the buffer even for NULL, since text and binary nodes hold their
      // value through it.
      node.value.offset = node.param.valueBuffer;
      return 0;
    }
    case kValueBinary: {
      char* block = tree.Text(node.param.valueBuffer);
      if (block == nullptr) return kErrInternal;
      const std::int32_t count = 0;
      std::memcpy(block, &count, 4);
      node.value.offset = node.param.valueBuffer;
      return 0;
    }
    case kValueInteger: case kValueDouble:
      node.value.number = 0.0;
      return 0;
    case kValueDate: case kValueTime: case kValueTimestamp:
      std::memset(&node.value, 0, sizeof node.value);
      return 0;
    default:
      return kErrNotSupported;
  }
}

// ---- Binding -----------------------------------------------------------------

SQLSMALLINT LongRule() { return TypeIsUnsigned(SQL_INTEGER) ? SQL_C_ULONG : SQL_C_SLONG; }
SQLSMALLINT ShortRule() { return TypeIsUnsigned(SQL_SMALLINT) ? SQL_C_USHORT : SQL_C_SSHORT; }
SQLSMALLINT TinyintRule() { return TypeIsUnsigned(SQL_TINYINT) ? SQL_C_UTINYINT : SQL_C_STINYINT; }

// The C type a binding keeps; 0 for SQL_C_DEFAULT with an SQL type it has no
// default for.
SQLSMALLINT ResolveCType(SQLSMALLINT cType, SQLSMALLINT sqlType) {
  switch (cType) {
    case SQL_C_DEFAULT:
      switch (sqlType) {
        case SQL_BIT: return SQL_C_BIT;
        case SQL_TINYINT: return TinyintRule();
        // BIGINT joins the decimal types here: their default form is text, not a binary integer.
        case SQL_BIGINT: case SQL_LONGVARCHAR: case SQL_CHAR: case SQL_NUMERIC: case SQL_DECIMAL:
        case SQL_VARCHAR:
          return SQL_C_CHAR;
        case SQL_BINARY: case SQL_VARBINARY: case SQL_LONGVARBINARY: return SQL_C_BINARY;
        case SQL_INTEGER: return LongRule();
        case SQL_SMALLINT: return ShortRule();
        case SQL_FLOAT: case SQL_DOUBLE: return SQL_C_DOUBLE;
        case SQL_REAL: return SQL_C_FLOAT;
        case SQL_DATE: return SQL_C_DATE;
        case SQL_TIME: return SQL_C_TIME;
        case SQL_TIMESTAMP: return SQL_C_TIMESTAMP;
        default: return 0;
      }
    // The generic codes are replaced at binding time because FixedSize, IsIntegerType and the
    // readers know just the signed and unsigned ones; the type table decides the sign.
    case SQL_C_LONG: return LongRule();
    case SQL_C_SHORT: return ShortRule();
    case SQL_C_TINYINT: return TinyintRule();
    // Passed on unchecked: an unknown code is accepted at binding and fails with kErrNotSupported
    // when a non-null value is converted.
    default: return cType;
  }
}

BoundParam* FindBinding(STMT& stmt, std::uint16_t number) {
  // SQLBindParameter reuses an existing entry, so a parameter number occurs at most once in the
  // list. Null means that the number has not been bound.
  for (BoundParam& b : stmt.boundParams)
    if (b.param == number) return &b;
  return nullptr;
}

bool IsParamNode(const STMT& stmt, std::int64_t index) {
  // The index is a signed 64-bit value so that the -1 used in dataParam fails the range test
  // before it is cast to NodeIndex.
  return stmt.tree && index >= 0 && index < static_cast<std::int64_t>(stmt.tree->nodes.size()) &&
         (*stmt.tree)[static_cast<NodeIndex>(index)].kind == NodeKind::Param;
}

}  // namespace

// Picks the conversion by the node's value type, not by the C type. Text, numeric and binary
// values go to the node's buffer in the tree, with value.offset pointing at it; numbers, dates and
// times go into the slot itself. Pass null for accumulated when the value comes whole; SQLPutData
// passes its running length. The result is 0 or an error code, which the caller has to post.
int SetParamValue(STMT& stmt, NodeIndex param, std::int32_t* accumulated, SQLSMALLINT cType,
                  const void* value, SQLLEN length) {
  if (!IsParamNode(stmt, param)) return kErrInternal;
  ParseTree& tree = *stmt.tree;
  Node& node = tree[param];
  // Tested before the pointer or C type is looked at, so NULL needs neither to be valid.
  if (length == SQL_NULL_DATA) return SetNull(tree, node);
  // Clears the flag left by an earlier NULL, which would otherwise outlast the new value.
  node.isNull = 0;
  switch (node.valueType) {
    case kValueChar: case kValueNumeric: case kValueBinary: {
      char* buffer = tree.Text(node.param.valueBuffer);
      if (buffer == nullptr) return kErrInternal;
      node.value.offset = node.param.valueBuffer;
      if (node.valueType == kValueChar) return ToChar(buffer, accumulated, cType, value, length);
      if (node.valueType == kValueNumeric) return ToNumeric(stmt, node, buffer, cType, value, length);
      return ToBinary(buffer, accumulated, cType, value, length);
    }
    case kValueInteger: case kValueDouble:
      return ToDouble(node, &node.value.number, cType, value, length);
    case kValueDate: case kValueTime: case kValueTimestamp:
      return ToDateTime(node, cType, value, length);
    default:
      return kErrNotSupported;
  }
}

extern "C" {

MERIDOLA_EXPORT SQLRETURN SQL_API SQLBindParameter(SQLHSTMT hstmt, SQLUSMALLINT ipar,
                                                   SQLSMALLINT fParamType, SQLSMALLINT fCType,
                                                   SQLSMALLINT fSqlType, SQLULEN cbColDef,
                                                   SQLSMALLINT ibScale, SQLPOINTER rgbValue,
                                                   SQLLEN cbValueMax, SQLLEN* pcbValue) {
  const CallGuard guard = HoldStatement(hstmt);
  STMT& stmt = *static_cast<STMT*>(hstmt);
  ClearError(stmt);
  // While data is pending, SQLParamData and SQLPutData look up bindings by number, so a change now
  // could alter the C type between two pieces of one value.
  if (stmt.needData) return Post(stmt, kErrCursorState);
  const SQLSMALLINT cType = ResolveCType(fCType, fSqlType);
  if (cType == 0) return Post(stmt, kErrNotSupported);
  // An output parameter is accepted but not recorded; a binding made earlier for the same number
  // stays as it was.
  if (fParamType == SQL_PARAM_OUTPUT) return SQL_SUCCESS;
  BoundParam* binding = FindBinding(stmt, ipar);
  if (binding == nullptr) {
    try {
      // The parameter number is set only after the insertion has succeeded, so running out of
      // memory leaves the existing bindings unchanged.
      stmt.boundParams.push_front(BoundParam{});
    } catch (const std::bad_alloc&) {
      return Post(stmt, kErrMemory);
    }
    binding = &stmt.boundParams.front();
    binding->param = ipar;
  }
  binding->cType = cType;
  binding->sqlType = fSqlType;
  binding->precision = cbColDef;
  binding->scale = ibScale;
  // Just the addresses are stored. The application must keep the value and length buffers alive
  // until they are read.
  binding->value = rgbValue;
  binding->valueMax = cbValueMax;
  binding->lengthPtr = pcbValue;
  return SQL_SUCCESS;
}

MERIDOLA_EXPORT SQLRETURN SQL_API SQLParamData(SQLHSTMT hstmt, SQLPOINTER* prgbValue) {
  const CallGuard guard = HoldStatement(hstmt);
  STMT& stmt = *static_cast<STMT*>(hstmt);
  ClearError(stmt);
  // A dataLength of -1 means that the parameter handed out last has had no SQLPutData call yet, so
  // moving on is refused.
  if (!stmt.needData || stmt.dataLength == -1) return Post(stmt, kErrCursorState);
  if (!stmt.tree) return Post(stmt, kErrInternal);
  ParseTree& tree = *stmt.tree;

  // The next parameter waiting for its data, in chain order.
  if (stmt.dataParam != -1 && !IsParamNode(stmt, stmt.dataParam)) return Post(stmt, kErrInternal);
  // A dataParam of -1 means that none has been handed out, so the search begins at the head of the
  // chain; otherwise it resumes behind the last one.
  NodeIndex p = stmt.dataParam == -1 ? tree.firstParam
                                     : tree[static_cast<NodeIndex>(stmt.dataParam)].param.next;
  while (p != kNoNode && !tree[p].param.dataAtExecution) p = tree[p].param.next;

  if (p != kNoNode) {
    stmt.dataParam = static_cast<std::int32_t>(p);
    const BoundParam* binding = FindBinding(stmt, tree[p].param.number);
    if (binding == nullptr) return Post(stmt, kErrInternal);
    // The application gets back the rgbValue it bound, unread, to tell which parameter is wanted.
    if (prgbValue) *prgbValue = binding->value;
    // Makes the next SQLParamData call fail until SQLPutData has supplied something, if only a
    // NULL or an empty piece.
    stmt.dataLength = -1;
    return SQL_NEED_DATA;
  }

  // The pending state is cleared before the run, so a failing statement does not leave the handle
  // waiting for data.
  stmt.needData = 0;
  stmt.dataParam = -1;
  stmt.dataLength = -1;
  const SQLRETURN rc = RunStatement(stmt, false);
  // A statement run by SQLExecDirect keeps its tree only for a result set.
  if (stmt.resultKind != kResultSelect && !stmt.prepared) {
    // The row count is saved and put back around the discard, so it remains available after the
    // tree is gone.
    const std::int32_t rows = stmt.rowCount;
    DiscardStatement(stmt);
    stmt.rowCount = rows;
  }
  return rc;
}

MERIDOLA_EXPORT SQLRETURN SQL_API SQLPutData(SQLHSTMT hstmt, SQLPOINTER rgbValue, SQLLEN cbValue) {
  const CallGuard guard = HoldStatement(hstmt);
  STMT& stmt = *static_cast<STMT*>(hstmt);
  ClearError(stmt);
  // A dataParam of -1 means that SQLParamData has not yet named a parameter to receive the data.
  if (!stmt.needData || stmt.dataParam == -1) return Post(stmt, kErrCursorState);
  if (!IsParamNode(stmt, stmt.dataParam)) return Post(stmt, kErrInternal);
  const NodeIndex p = static_cast<NodeIndex>(stmt.dataParam);
  const BoundParam* binding = FindBinding(stmt, (*stmt.tree)[p].param.number);
  if (binding == nullptr) return Post(stmt, kErrInternal);
  // The first piece starts the fill level at 0, which also tells SQLParamData that data has
  // arrived. Later pieces continue from the level the conversion left.
  if (stmt.dataLength == -1) stmt.dataLength = 0;
  const int rc = SetParamValue(stmt, p, &stmt.dataLength, binding->cType, rgbValue, cbValue);
  // After truncation the cut value stands and the sequence goes on. Any other error ends it:
  // further SQLPutData and SQLParamData calls get kErrCursorState until an execution asks for data
  // again.
  if (rc != 0 && rc != kErrTruncated) {
    stmt.needData = 0;
    stmt.dataParam = -1;
  }
  return Post(stmt, rc);
}

}  // extern "C"
