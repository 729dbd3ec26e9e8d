/*
 * Tests the way of a parameter value into a statement: SQLBindParameter records a binding,
 * SetParamValue converts a C value into a parameter node of the parse tree, and SQLParamData and
 * SQLPutData supply values while execution waits. The binding tests look straight into the
 * statement's boundParams. The ParamNodes tests build a tree by hand and call the conversion
 * without SQL text, while the DataAtExecution tests run queries over a small table in a temporary
 * folder. There the order counts: prepare and bind, execute until SQL_NEED_DATA, then take turns
 * with SQLParamData and SQLPutData until the query runs.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "api/statement_access.h"
#include "api_test_util.h"
#include "core/handles.h"
#include "platform/env.h"
#include "resources/messages.h"
#include "vpf_writer.h"

namespace {

using apitest::Handles;

// Reads the SQLSTATE of the statement's error. Environment and connection are null so that
// SQLError looks at the statement; the state is five characters and a terminator.
std::string SqlState(SQLHSTMT stmt) {
  SQLCHAR state[6] = {};
  SQLINTEGER native = 0;
  SQLCHAR text[512];
  SQLSMALLINT length = 0;
  SQLError(nullptr, nullptr, stmt, state, &native, text, sizeof text, &length);
  return reinterpret_cast<char*>(state);
}

// ---- SQLBindParameter --------------------------------------------------------

TEST(BindParameter, ResolvesTheCType) {
  // SQL_C_DEFAULT is resolved from the SQL type, with DECIMAL, NUMERIC and BIGINT going to text.
  // The older codes LONG, SHORT and TINYINT turn into their signed forms whatever the SQL type is.
  struct Case {
    SQLSMALLINT cType, sqlType, stored;
  } cases[] = {
      {SQL_C_DEFAULT, SQL_INTEGER, SQL_C_SLONG},
      {SQL_C_DEFAULT, SQL_DECIMAL, SQL_C_CHAR},
      {SQL_C_DEFAULT, SQL_NUMERIC, SQL_C_CHAR},
      {SQL_C_DEFAULT, SQL_BIGINT, SQL_C_CHAR},
      {SQL_C_DEFAULT, SQL_VARCHAR, SQL_C_CHAR},
      {SQL_C_DEFAULT, SQL_LONGVARCHAR, SQL_C_CHAR},
      {SQL_C_DEFAULT, SQL_SMALLINT, SQL_C_SSHORT},
      {SQL_C_DEFAULT, SQL_TINYINT, SQL_C_STINYINT},
      {SQL_C_DEFAULT, SQL_BIT, SQL_C_BIT},
      {SQL_C_DEFAULT, SQL_VARBINARY, SQL_C_BINARY},
      {SQL_C_DEFAULT, SQL_LONGVARBINARY, SQL_C_BINARY},
      {SQL_C_DEFAULT, SQL_FLOAT, SQL_C_DOUBLE},
      {SQL_C_DEFAULT, SQL_DOUBLE, SQL_C_DOUBLE},
      {SQL_C_DEFAULT, SQL_REAL, SQL_C_FLOAT},
      {SQL_C_DEFAULT, SQL_DATE, SQL_C_DATE},
      {SQL_C_DEFAULT, SQL_TIME, SQL_C_TIME},
      {SQL_C_DEFAULT, SQL_TIMESTAMP, SQL_C_TIMESTAMP},
      {SQL_C_LONG, SQL_CHAR, SQL_C_SLONG},
      {SQL_C_SHORT, SQL_CHAR, SQL_C_SSHORT},
      {SQL_C_TINYINT, SQL_CHAR, SQL_C_STINYINT},
      {SQL_C_ULONG, SQL_INTEGER, SQL_C_ULONG},  // already resolved: kept
      {SQL_C_CHAR, SQL_INTEGER, SQL_C_CHAR},
  };
  for (const Case& c : cases) {
    // New handles for every case, so the front binding can only come from this call.
    Handles h;
    SQLLEN length = 0;
    char value[8];
    ASSERT_EQ(SQLBindParameter(h.stmt, 1, SQL_PARAM_INPUT, c.cType, c.sqlType, 10, 0, value, 8,
                               &length),
              SQL_SUCCESS)
        << c.cType << "/" << c.sqlType;
    ASSERT_FALSE(h.Stmt().boundParams.empty());
    const BoundParam& b = h.Stmt().boundParams.front();
    EXPECT_EQ(b.cType, c.stored) << c.cType << "/" << c.sqlType;
    EXPECT_EQ(b.param, 1);
    // The binding keeps the addresses and not the contents, so a caller's buffers have to stay
    // alive until the statement is executed.
    EXPECT_EQ(b.value, value);
    EXPECT_EQ(b.lengthPtr, &length);
  }
}

TEST(BindParameter, DefaultWithoutARuleFails) {
  Handles h;
  char value[4];
  // An ODBC 3 date code has no default C type here.
  EXPECT_EQ(SQLBindParameter(h.stmt, 1, SQL_PARAM_INPUT, SQL_C_DEFAULT, SQL_TYPE_DATE, 0, 0, value,
                             0, nullptr),
            SQL_ERROR);
  EXPECT_EQ(h.Stmt().errorCode, kErrNotSupported);
  // A refused call must leave no half-made binding behind.
  EXPECT_TRUE(h.Stmt().boundParams.empty());
}

TEST(BindParameter, RebindingReplacesAndOutputIsIgnored) {
  Handles h;
  char a[4], b[4];
  SQLLEN la = 0, lb = 0;
  ASSERT_EQ(SQLBindParameter(h.stmt, 2, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_CHAR, 3, 0, a, 4, &la),
            SQL_SUCCESS);
  ASSERT_EQ(SQLBindParameter(h.stmt, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_CHAR, 3, 0, a, 4, &la),
            SQL_SUCCESS);
  ASSERT_EQ(SQLBindParameter(h.stmt, 2, SQL_PARAM_INPUT_OUTPUT, SQL_C_LONG, SQL_INTEGER, 0, 0, b,
                             4, &lb),
            SQL_SUCCESS);
  // An output parameter binds nothing, not even over an existing binding.
  ASSERT_EQ(SQLBindParameter(h.stmt, 1, SQL_PARAM_OUTPUT, SQL_C_LONG, SQL_INTEGER, 0, 0, b, 4, &lb),
            SQL_SUCCESS);
  ASSERT_EQ(SQLBindParameter(h.stmt, 3, SQL_PARAM_OUTPUT, SQL_C_LONG, SQL_INTEGER, 0, 0, b, 4, &lb),
            SQL_SUCCESS);
  std::vector<BoundParam> all(h.Stmt().boundParams.begin(), h.Stmt().boundParams.end());
  // Parameter 2 was bound first and 1 put in front of it. Binding 2 again changed its entry in
  // place, since a new entry would now stand before 1. The output binding for 3 added nothing.
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[0].param, 1);  // newest first
  EXPECT_EQ(all[0].value, a);
  EXPECT_EQ(all[0].cType, SQL_C_CHAR);
  EXPECT_EQ(all[1].param, 2);
  EXPECT_EQ(all[1].value, b);
  EXPECT_EQ(all[1].lengthPtr, &lb);
  EXPECT_EQ(all[1].cType, SQL_C_SLONG);
}

TEST(BindParameter, RefusedWhileDataIsAwaited) {
  Handles h;
  // Set by hand to put the statement in the state it has between SQLExecute and the last
  // SQLParamData.
  h.Stmt().needData = 1;
  char a[4];
  EXPECT_EQ(SQLBindParameter(h.stmt, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_CHAR, 3, 0, a, 4, nullptr),
            SQL_ERROR);
  EXPECT_EQ(SqlState(h.stmt), "24000");
  EXPECT_TRUE(h.Stmt().boundParams.empty());
  // Puts the statement back to idle before the handles are freed.
  h.Stmt().needData = 0;
}

// ---- SetParamValue on hand-made parameter nodes ------------------------------

// A statement whose tree holds one parameter node of each value class, with
// value buffers as SQLPrepare reserves them.
class ParamNodes : public ::testing::Test {
 protected:
  Handles h;
  // One node for each value class; all of them live in the statement's tree and are named by
  // index, not by pointer.
  NodeIndex chr, num, integer, dbl, date, time, stamp, bin, untyped;

  void SetUp() override {
    h.Stmt().tree = std::make_unique<ParseTree>();
    // 255 characters and a terminator.
    chr = Param(kValueChar, SQL_VARCHAR, 255, kNoScale, 256);
    // A DECIMAL(5,2) has at most five digits; the three further bytes hold the sign, the point and
    // the terminator, so "-123.45" just fits.
    num = Param(kValueNumeric, SQL_DECIMAL, 5, 2, 5 + 3);
    // Numbers, dates and times have buffer size 0, because their value is held in the node itself.
    integer = Param(kValueInteger, SQL_INTEGER, 10, 0, 0);
    dbl = Param(kValueDouble, SQL_REAL, 7, kNoScale, 0);
    date = Param(kValueDate, SQL_DATE, 10, kNoScale, 0);
    time = Param(kValueTime, SQL_TIME, 8, kNoScale, 0);
    stamp = Param(kValueTimestamp, SQL_TIMESTAMP, 23, 3, 0);
    // A 4-byte count followed by up to 255 bytes.
    bin = Param(kValueBinary, SQL_BINARY, 255, kNoScale, 259);
    untyped = Param(kValueUnknown, 0, 0, kNoScale, 0);
  }

  // Adds a parameter node and, for a positive size, reserves its buffer in the string store.
  // Precision, scale and both types are set by hand because no SQL text is parsed here.
  NodeIndex Param(std::int16_t valueType, std::int16_t sqlType, std::uint32_t precision,
                  std::int16_t scale, std::int32_t bufferSize) {
    ParseTree& tree = *h.Stmt().tree;
    const NodeIndex n = AllocNode(tree, NodeKind::Param);
    tree[n].param.number = static_cast<std::uint16_t>(n);
    tree[n].valueType = valueType;
    tree[n].sqlType = sqlType;
    tree[n].precision = precision;
    tree[n].scale = scale;
    if (bufferSize > 0) {
      const StringOffset buffer = AllocString(tree, bufferSize);
      // The fill shows up in the compared text if a conversion forgets the terminator, and as a
      // wild count if it forgets the length of a binary value.
      std::memset(tree.Text(buffer), '#', static_cast<std::size_t>(bufferSize));
      tree[n].param.valueBuffer = buffer;
      // The value itself refers to the buffer as well; Text and Bytes read through this offset.
      tree[n].value.offset = buffer;
    }
    return n;
  }

  // Looks the node up afresh on each call, so no reference has to survive an allocation in the
  // tree.
  Node& N(NodeIndex n) { return (*h.Stmt().tree)[n]; }
  // Without an accumulated count the call sets a whole value. With one, the data is appended
  // behind the bytes counted so far and the count moves on.
  int Set(NodeIndex n, SQLSMALLINT cType, const void* value, SQLLEN length = SQL_NTS,
          std::int32_t* accumulated = nullptr) {
    return SetParamValue(h.Stmt(), n, accumulated, cType, value, length);
  }
  std::string Text(NodeIndex n) { return h.Stmt().tree->Text(N(n).value.offset); }
  // Reads a binary value: a 4-byte count, then the bytes. The count is copied out because the
  // block need not be aligned, and the cast to unsigned makes 0xFF come out as 255 and not -1.
  std::vector<int> Bytes(NodeIndex n) {
    const char* block = h.Stmt().tree->Text(N(n).value.offset);
    std::int32_t count;
    std::memcpy(&count, block, 4);
    std::vector<int> out;
    for (std::int32_t i = 0; i < count; ++i) out.push_back(static_cast<unsigned char>(block[4 + i]));
    return out;
  }
};

TEST_F(ParamNodes, CharFromEveryCType) {
  const double d = 2.5;
  const float f = -0.25f;
  const std::int32_t sl = -42;
  // Too large for a signed 32-bit integer: read as one it would give -294967296. In the same way
  // 65535 and 200 below would come out as -1 and -56.
  const std::uint32_t ul = 4000000000u;
  const std::int16_t ss = -300;
  const std::uint16_t us = 65535;
  const signed char st = -5;
  const unsigned char ut = 200, bit = 1;
  const DateValue dv{2024, 2, 29};
  const TimeValue tv{7, 5, 9};
  const TimestampValue ts{1999, 12, 31, 23, 59, 58, 120000000};
  // A null text marks a case that must fail; the node's value is then not looked at.
  struct Case {
    SQLSMALLINT cType;
    const void* value;
    SQLLEN length;
    int rc;
    const char* text;
  } cases[] = {
      {SQL_C_CHAR, "abc", SQL_NTS, 0, "abc"},
      {SQL_C_CHAR, "abcdef", 2, 0, "ab"},
      {SQL_C_CHAR, "abc", -7, 0, ""},  // a negative length counts as 0
      {SQL_C_BINARY, "xyz", 3, 0, "xyz"},
      {SQL_C_DOUBLE, &d, 0, 0, "2.5"},
      {SQL_C_FLOAT, &f, 0, 0, "-0.25"},
      {SQL_C_SLONG, &sl, 0, 0, "-42"},
      {SQL_C_ULONG, &ul, 0, 0, "4000000000"},
      {SQL_C_SSHORT, &ss, 0, 0, "-300"},
      {SQL_C_USHORT, &us, 0, 0, "65535"},
      {SQL_C_STINYINT, &st, 0, 0, "-5"},
      {SQL_C_UTINYINT, &ut, 0, 0, "200"},
      {SQL_C_BIT, &bit, 0, 0, "1"},
      {SQL_C_DATE, &dv, 0, 0, "2024-02-29"},
      {SQL_C_TIME, &tv, 0, 0, "07:05:09"},
      {SQL_C_TIMESTAMP, &ts, 0, 0, "1999-12-31 23:59:58.120"},
      {SQL_C_LONG, &sl, 0, kErrNotSupported, nullptr},  // unresolved codes have no conversion
      {SQL_C_DEFAULT, "abc", SQL_NTS, kErrNotSupported, nullptr},
  };
  for (const Case& c : cases) {
    // Set before every case, so a successful conversion has to clear the flag itself.
    N(chr).isNull = 1;
    EXPECT_EQ(Set(chr, c.cType, c.value, c.length), c.rc) << c.cType;
    if (c.text) {
      EXPECT_EQ(N(chr).isNull, 0u);
      EXPECT_EQ(Text(chr), c.text) << c.cType;
    }
  }
}

TEST_F(ParamNodes, CharIsCutAt255) {
  const std::string text(300, 'q');
  // The length is SQL_NTS here, so all 300 characters are offered and the loss of 45 is reported.
  EXPECT_EQ(Set(chr, SQL_C_CHAR, text.c_str()), kErrTruncated);
  EXPECT_EQ(Text(chr), std::string(255, 'q'));
  EXPECT_EQ(Set(chr, SQL_C_BINARY, text.c_str(), 300), 0);  // bytes are cut without a report
  EXPECT_EQ(Text(chr), std::string(255, 'q'));
  // Appending: three pieces of 100 fill the buffer on the third.
  std::int32_t have = 0;
  const std::string piece(100, 'p');
  EXPECT_EQ(Set(chr, SQL_C_CHAR, piece.c_str(), 100, &have), 0);
  EXPECT_EQ(have, 100);
  EXPECT_EQ(Set(chr, SQL_C_CHAR, "rs", SQL_NTS, &have), 0);
  EXPECT_EQ(Text(chr), piece + "rs");
  // The count is now 202, so the next piece finds room for 53 of its 100 characters and is cut.
  EXPECT_EQ(Set(chr, SQL_C_CHAR, piece.c_str(), 100, &have), 0);
  EXPECT_EQ(Set(chr, SQL_C_CHAR, piece.c_str(), 100, &have), kErrTruncated);
  EXPECT_EQ(have, 255);
  EXPECT_EQ(Text(chr).size(), 255u);
  // With the buffer already full, a further piece is reported as truncated and leaves the text as
  // it was.
  EXPECT_EQ(Set(chr, SQL_C_CHAR, "more", SQL_NTS, &have), kErrTruncated);
  EXPECT_EQ(Text(chr).size(), 255u);
}

TEST_F(ParamNodes, NumericIsCheckedAndFitted) {
  // Precision 5 with scale 2 leaves three digits before the point, so 1234.5 is out of range.
  // Outer blanks are dropped, missing decimals are filled with zeros, and no zero is put before a
  // leading point.
  struct Case {
    const char* text;
    int rc;
    const char* value;
  } cases[] = {
      {"12.5", 0, "12.50"},
      {"  -3.25  ", 0, "-3.25"},
      {".5", 0, ".50"},
      {"7", 0, "7.00"},
      {"12.345", kErrTruncated, "12.34"},  // cut, not rounded
      {"1234.5", kErrOutOfRange, nullptr},
      {"12.5x", kErrMalformedNumber, nullptr},
      {"+1", kErrMalformedNumber, nullptr},
      {"1 2", kErrMalformedNumber, nullptr},
      {"1e3", kErrMalformedNumber, nullptr},
      {"--1", kErrMalformedNumber, nullptr},
      {"", kErrMalformedNumber, nullptr},
      {" - ", kErrMalformedNumber, nullptr},
  };
  for (const Case& c : cases) {
    // Cleared so that text left by the case before cannot satisfy the check below.
    h.Stmt().errorArg[0] = '\0';
    EXPECT_EQ(Set(num, SQL_C_CHAR, c.text), c.rc) << c.text;
    if (c.value) { EXPECT_EQ(Text(num), c.value) << c.text; }
    // The argument is the text as given, with its blanks: " - " comes back unchanged.
    if (c.rc == kErrMalformedNumber) { EXPECT_STREQ(h.Stmt().errorArg, c.text); }
  }
  // The argument of a malformed number is at most 255 characters.
  const std::string longText = std::string(300, '1') + "x";
  // With 300 digits the number is also far out of range, but the stray letter is what gets
  // reported.
  EXPECT_EQ(Set(num, SQL_C_CHAR, longText.c_str()), kErrMalformedNumber);
  EXPECT_EQ(std::string(h.Stmt().errorArg), longText.substr(0, 255));
}

TEST_F(ParamNodes, NumericFromNumbersAndBinary) {
  // The node takes three digits before the point and two behind it: 1e20 is too large, while 0.001
  // loses its only digit and is stored as ".00" with a truncation report.
  const double d = 2.5, big = 1e20, tiny = 0.001;
  const std::int32_t sl = -7;
  const unsigned char ut = 99;
  const std::uint32_t ul = 1000;
  EXPECT_EQ(Set(num, SQL_C_DOUBLE, &d), 0);
  EXPECT_EQ(Text(num), "2.50");
  EXPECT_EQ(Set(num, SQL_C_DOUBLE, &big), kErrOutOfRange);
  EXPECT_EQ(Set(num, SQL_C_DOUBLE, &tiny), kErrTruncated);
  EXPECT_EQ(Text(num), ".00");
  EXPECT_EQ(Set(num, SQL_C_SLONG, &sl), 0);
  EXPECT_EQ(Text(num), "-7.00");
  EXPECT_EQ(Set(num, SQL_C_UTINYINT, &ut), 0);
  EXPECT_EQ(Text(num), "99.00");
  // 1000 has four digits before the point and is one too many.
  EXPECT_EQ(Set(num, SQL_C_ULONG, &ul), kErrOutOfRange);
  // Bytes count as text for a decimal described type only.
  EXPECT_EQ(Set(num, SQL_C_BINARY, "1.5", 3), 0);
  EXPECT_EQ(Text(num), "1.50");
  // Only the described SQL type changes; the node keeps its numeric value class. The same three
  // bytes are now refused.
  N(num).sqlType = SQL_INTEGER;
  EXPECT_EQ(Set(num, SQL_C_BINARY, "1.5", 3), kErrInternal);
  const DateValue dv{2024, 1, 1};
  EXPECT_EQ(Set(num, SQL_C_DATE, &dv), kErrConversion);
  EXPECT_EQ(Set(num, SQL_C_DEFAULT, "1"), kErrNotSupported);
}

TEST_F(ParamNodes, IntegerAndDouble) {
  const double d = -1.75;
  const float f = 0.5f;
  const std::uint32_t ul = 4000000000u;
  const std::uint16_t us = 65535;
  const signed char st = -1;
  const unsigned char ut = 255;
  const DateValue dv{2024, 1, 1};
  // Text must be a number as a whole, apart from outer blanks: "4x" fails, while "123" with length
  // 2 is read as 12.
  struct Case {
    SQLSMALLINT cType;
    const void* value;
    SQLLEN length;
    int rc;
    double number;
  } cases[] = {
      {SQL_C_CHAR, " 42 ", SQL_NTS, 0, 42},
      {SQL_C_CHAR, "-2.5", SQL_NTS, 0, -2.5},  // no integer target: no truncation report
      {SQL_C_CHAR, "123", 2, 0, 12},
      {SQL_C_CHAR, "4x", SQL_NTS, kErrAssignment, 0},
      {SQL_C_DOUBLE, &d, 0, 0, -1.75},
      {SQL_C_FLOAT, &f, 0, 0, 0.5},
      {SQL_C_ULONG, &ul, 0, 0, 4000000000.0},  // unsigned read as unsigned
      {SQL_C_USHORT, &us, 0, 0, 65535},
      {SQL_C_STINYINT, &st, 0, 0, -1},
      {SQL_C_UTINYINT, &ut, 0, 0, 255},
      {SQL_C_DATE, &dv, 0, kErrConversion, 0},
      {SQL_C_TIMESTAMP, &dv, 0, kErrConversion, 0},
      {SQL_C_SHORT, &us, 0, kErrNotSupported, 0},
  };
  // Both classes keep their value as a double, so the same table holds for both and an integer
  // node keeps a fraction such as -1.75.
  for (NodeIndex n : {integer, dbl}) {
    for (const Case& c : cases) {
      // No case expects -99, so a conversion that reports success without storing a value is
      // noticed.
      N(n).value.number = -99;
      EXPECT_EQ(Set(n, c.cType, c.value, c.length), c.rc) << c.cType;
      if (c.rc == 0) {
        EXPECT_EQ(N(n).value.number, c.number) << c.cType;
        EXPECT_EQ(N(n).isNull, 0u);
      }
    }
  }
}

// Raw bytes carry no type of their own, so the described SQL type says how to read them: REAL as a
// 4-byte float, FLOAT and DOUBLE alike as an 8-byte double, BIT as one byte.
TEST_F(ParamNodes, IntegerFromBinaryFollowsTheDescribedType) {
  const float f = 1.5f;
  const double d = -8.25;
  const unsigned char bit = 1;
  const std::int32_t sl = 12;
  struct Case {
    std::int16_t sqlType;
    const void* value;
    int rc;
    double number;
  } cases[] = {
      {SQL_REAL, &f, 0, 1.5},
      {SQL_FLOAT, &d, 0, -8.25},
      {SQL_DOUBLE, &d, 0, -8.25},
      {SQL_BIT, &bit, 0, 1},
      {SQL_INTEGER, &sl, kErrNotSupported, 0},
      {SQL_SMALLINT, &sl, kErrNotSupported, 0},
      {SQL_TINYINT, &sl, kErrNotSupported, 0},
      {SQL_CHAR, &sl, kErrInternal, 0},
  };
  for (const Case& c : cases) {
    // The value class stays integer throughout; just the described type moves from case to case.
    N(integer).sqlType = c.sqlType;
    EXPECT_EQ(Set(integer, SQL_C_BINARY, c.value, 8), c.rc) << c.sqlType;
    if (c.rc == 0) { EXPECT_EQ(N(integer).value.number, c.number) << c.sqlType; }
  }
}

TEST_F(ParamNodes, DatesTimesAndTimestamps) {
  const DateValue dv{2024, 2, 29};
  const TimeValue tv{13, 14, 15};
  const TimestampValue ts{1999, 12, 31, 23, 59, 58, 120000000};
  const double d = 1;

  EXPECT_EQ(Set(date, SQL_C_CHAR, "2001-09-11"), 0);
  EXPECT_EQ(N(date).value.date.year, 2001);
  EXPECT_EQ(N(date).value.date.day, 11);
  EXPECT_EQ(Set(date, SQL_C_CHAR, "not a date"), kErrConversion);
  EXPECT_EQ(Set(date, SQL_C_DATE, &dv), 0);
  // Six bytes are the whole date: year, month and day with 16 bits each.
  EXPECT_EQ(std::memcmp(&N(date).value.date, &dv, 6), 0);
  EXPECT_EQ(Set(date, SQL_C_BINARY, &dv, 6), 0);
  EXPECT_EQ(std::memcmp(&N(date).value.date, &dv, 6), 0);
  // A timestamp gives its date part to a date and its time part to a time; the rest is dropped
  // without a report.
  EXPECT_EQ(Set(date, SQL_C_TIMESTAMP, &ts), 0);
  EXPECT_EQ(N(date).value.date.year, 1999);
  EXPECT_EQ(N(date).value.date.month, 12);
  EXPECT_EQ(N(date).value.date.day, 31);
  // A time holds no date to take, so this is a conversion error, whereas SQL_C_DEFAULT below is an
  // unsupported type code.
  EXPECT_EQ(Set(date, SQL_C_TIME, &tv), kErrConversion);
  EXPECT_EQ(Set(date, SQL_C_DOUBLE, &d), kErrConversion);
  EXPECT_EQ(Set(date, SQL_C_DEFAULT, &d), kErrNotSupported);

  // Text may also come as an ODBC escape sequence with braces and quotes.
  EXPECT_EQ(Set(time, SQL_C_CHAR, "{t '10:11:12'}"), 0);
  EXPECT_EQ(N(time).value.time.hour, 10);
  EXPECT_EQ(N(time).value.time.second, 12);
  EXPECT_EQ(Set(time, SQL_C_TIME, &tv), 0);
  EXPECT_EQ(std::memcmp(&N(time).value.time, &tv, 6), 0);
  EXPECT_EQ(Set(time, SQL_C_TIMESTAMP, &ts), 0);
  EXPECT_EQ(N(time).value.time.hour, 23);
  EXPECT_EQ(N(time).value.time.minute, 59);
  EXPECT_EQ(N(time).value.time.second, 58);
  EXPECT_EQ(Set(time, SQL_C_DATE, &dv), kErrConversion);
  EXPECT_EQ(Set(time, SQL_C_SLONG, &d), kErrConversion);

  EXPECT_EQ(Set(stamp, SQL_C_TIMESTAMP, &ts), 0);
  // Sixteen bytes: six 16-bit fields and the 32-bit fraction.
  EXPECT_EQ(std::memcmp(&N(stamp).value.timestamp, &ts, 16), 0);
  // A date alone becomes midnight of that day, with every time field and the fraction at zero.
  EXPECT_EQ(Set(stamp, SQL_C_DATE, &dv), 0);
  const TimestampValue midnight{2024, 2, 29, 0, 0, 0, 0};
  EXPECT_EQ(std::memcmp(&N(stamp).value.timestamp, &midnight, 16), 0);
  EXPECT_EQ(Set(stamp, SQL_C_CHAR, "2020-01-02 03:04:05"), 0);
  EXPECT_EQ(N(stamp).value.timestamp.minute, 4);
  // A time gets today's date.
  platform::LocalDate before = platform::LocalNow();
  // A leftover that the conversion has to clear, as a time value brings no fraction.
  N(stamp).value.timestamp.fraction = 5;
  EXPECT_EQ(Set(stamp, SQL_C_TIME, &tv), 0);
  platform::LocalDate after = platform::LocalNow();
  const TimestampValue& got = N(stamp).value.timestamp;
  EXPECT_TRUE((got.year == before.year && got.month == before.month && got.day == before.day) ||
              (got.year == after.year && got.month == after.month && got.day == after.day));
  EXPECT_EQ(got.hour, 13);
  EXPECT_EQ(got.minute, 14);
  EXPECT_EQ(got.second, 15);
  EXPECT_EQ(got.fraction, 0u);
  EXPECT_EQ(Set(stamp, SQL_C_FLOAT, &d), kErrConversion);
}

TEST_F(ParamNodes, BinaryFromHexBytesAndFixedValues) {
  using V = std::vector<int>;
  // Two hex digits make one byte, in either case of letters: "1fA0" gives 0x1F and 0xA0.
  EXPECT_EQ(Set(bin, SQL_C_CHAR, "1fA0"), 0);
  EXPECT_EQ(Bytes(bin), (V{0x1F, 0xA0}));
  EXPECT_EQ(Set(bin, SQL_C_CHAR, "1FA"), 0);  // the odd last digit is dropped
  EXPECT_EQ(Bytes(bin), (V{0x1F}));
  EXPECT_EQ(Set(bin, SQL_C_CHAR, "09fF"), 0);
  EXPECT_EQ(Bytes(bin), (V{0x09, 0xFF}));
  // Empty text is a value of zero bytes and not an error.
  EXPECT_EQ(Set(bin, SQL_C_CHAR, ""), 0);
  EXPECT_EQ(Bytes(bin), V{});
  EXPECT_EQ(Set(bin, SQL_C_CHAR, "1g"), kErrConversion);
  EXPECT_EQ(Set(bin, SQL_C_CHAR, "0x12"), kErrConversion);

  // 600 digits stand for 300 bytes, of which 255 fit. Unlike raw bytes, hex text reports the cut.
  const std::string hex(600, 'a');
  EXPECT_EQ(Set(bin, SQL_C_CHAR, hex.c_str()), kErrTruncated);
  EXPECT_EQ(Bytes(bin), V(255, 0xAA));

  // Pieces are appended and counted.
  std::int32_t have = 0;
  EXPECT_EQ(Set(bin, SQL_C_CHAR, "0102", SQL_NTS, &have), 0);
  EXPECT_EQ(Set(bin, SQL_C_CHAR, "03", SQL_NTS, &have), 0);
  EXPECT_EQ(have, 3);
  EXPECT_EQ(Bytes(bin), (V{1, 2, 3}));
  const std::string bytes(300, '\x7f');
  // Three bytes are there already, so 252 of the 300 fit.
  EXPECT_EQ(Set(bin, SQL_C_BINARY, bytes.data(), 300, &have), 0);  // cut without a report
  EXPECT_EQ(have, 255);
  EXPECT_EQ(Bytes(bin).size(), 255u);
  // Index 3 is the first byte behind the earlier pieces, which shows that the new bytes were
  // appended and did not overwrite them.
  EXPECT_EQ(Bytes(bin)[3], 0x7f);
  // Set by hand to leave room for one byte; "abcd" brings two, so 0xab is kept and the rest is
  // cut.
  have = 254;
  EXPECT_EQ(Set(bin, SQL_C_CHAR, "abcd", SQL_NTS, &have), kErrTruncated);
  EXPECT_EQ(have, 255);

  // Fixed-size values keep their bytes.
  const std::int32_t sl = 0x01020304;
  EXPECT_EQ(Set(bin, SQL_C_SLONG, &sl), 0);
  EXPECT_EQ(Bytes(bin).size(), 4u);
  // Compared with the variable's own memory, so the check holds for either byte order. The 4 skips
  // the count.
  EXPECT_EQ(std::memcmp(h.Stmt().tree->Text(N(bin).value.offset) + 4, &sl, 4), 0);
  const TimestampValue ts{1999, 12, 31, 23, 59, 58, 1};
  EXPECT_EQ(Set(bin, SQL_C_TIMESTAMP, &ts), 0);
  EXPECT_EQ(Bytes(bin).size(), 16u);
  const unsigned char bit = 1;
  EXPECT_EQ(Set(bin, SQL_C_BIT, &bit), 0);
  EXPECT_EQ(Bytes(bin), V{1});
  EXPECT_EQ(Set(bin, SQL_C_LONG, &sl), kErrNotSupported);
}

TEST_F(ParamNodes, NullDataMakesEveryTypeNull) {
  const char* text = "1";
  for (NodeIndex n : {chr, num, integer, dbl, date, time, stamp, bin}) {
    SCOPED_TRACE(N(n).valueType);
    N(n).isNull = 0;
    // The upper half of the value gets junk, so the zero check further down sees whether all 16
    // bytes are cleared. The lower half is left alone because text and binary nodes keep their
    // buffer offset there.
    std::memset(&N(n).value.bytes[8], 0x55, 8);
    EXPECT_EQ(Set(n, SQL_C_CHAR, text, SQL_NULL_DATA), 0);
    EXPECT_EQ(N(n).isNull, 1u);
    // What a null leaves behind depends on the class: empty text, a count of zero, the number 0,
    // or 16 zero bytes for dates and times. The text "1" that came with the call must not appear.
    switch (N(n).valueType) {
      case kValueChar: case kValueNumeric: EXPECT_EQ(Text(n), ""); break;
      case kValueBinary: EXPECT_TRUE(Bytes(n).empty()); break;
      case kValueInteger: case kValueDouble: EXPECT_EQ(N(n).value.number, 0.0); break;
      default: {
        const unsigned char zero[16] = {};
        EXPECT_EQ(std::memcmp(N(n).value.bytes, zero, 16), 0);
      }
    }
  }
  // The null flag goes again with a value.
  EXPECT_EQ(Set(chr, SQL_C_CHAR, "x"), 0);
  EXPECT_EQ(N(chr).isNull, 0u);
  // A parameter of no known type has no value to take.
  EXPECT_EQ(Set(untyped, SQL_C_CHAR, text, SQL_NULL_DATA), kErrNotSupported);
  EXPECT_EQ(Set(untyped, SQL_C_CHAR, text), kErrNotSupported);
  // Not a parameter node.
  EXPECT_EQ(Set(0, SQL_C_CHAR, text), kErrInternal);
  EXPECT_EQ(Set(999, SQL_C_CHAR, text), kErrInternal);
}

// ---- Data at execution over a real statement ----------------------------------

// A connection on a directory with one table:
//   id (integer)  nam (text)
//   1             Lampasas River
//   2             Brazos
//   3             NULL
class DataAtExecution : public ::testing::Test {
 protected:
  // Declared before the handles, so it is destroyed after them: the connection is closed before
  // the folder goes away.
  vpftest::TempDir dir;
  Handles h;

  void SetUp() override {
    // The third row has no name, which gives the queries a null to compare with.
    vpftest::TableSpec spec;
    spec.columns = {{"id", 'I', 1, 'P', "Row Identifier"},
                    {"nam", 'T', vpftest::kVariable, 'N', "Name"}};
    spec.rows = {{1, "Lampasas River"}, {2, "Brazos"}, {3, vpftest::Null()}};
    vpftest::WriteTable(dir.path(), "rivers.lft", spec);
    char message[512] = {};
    DBC& dbc = *static_cast<DBC*>(h.dbc);
    // The handles were made without a database because the folder is filled only now, so it is
    // opened on the connection here.
    ASSERT_EQ(ISAMOpenDatabase(dir.path().c_str(), nullptr, nullptr, nullptr, dbc.database, message),
              0)
        << message;
  }

  SQLRETURN Prepare(const char* sql) { return SQLPrepare(h.stmt, (SQLCHAR*)sql, SQL_NTS); }

  // The ids of the result, in order.
  std::vector<long> Ids() {
    std::vector<long> ids;
    while (SQLFetch(h.stmt) == SQL_SUCCESS) {
      SQLINTEGER id = 0;
      SQLLEN length = 0;
      EXPECT_EQ(SQLGetData(h.stmt, 1, SQL_C_SLONG, &id, sizeof id, &length), SQL_SUCCESS);
      ids.push_back(id);
    }
    // Closes the cursor so the same statement can be executed again; the bindings stay.
    SQLFreeStmt(h.stmt, SQL_CLOSE);
    return ids;
  }
};

TEST_F(DataAtExecution, PiecesThenExecute) {
  ASSERT_EQ(Prepare("SELECT id FROM \"rivers.lft\" WHERE nam = ? OR id = ?"), SQL_SUCCESS)
      << h.Stmt().errorCode << " " << h.Stmt().errorArg;
  char token1[] = "token 1";
  SQLINTEGER id = 0;
  // Two ways to ask for data at execution: the plain marker, and the macro that also carries an
  // expected length, here 0.
  SQLLEN atExec = SQL_DATA_AT_EXEC, lenAtExec = SQL_LEN_DATA_AT_EXEC(0), idLength = 0;
  // With data at execution the value pointer is not read as data. SQLParamData hands it back as a
  // token that tells the caller which parameter is wanted.
  ASSERT_EQ(SQLBindParameter(h.stmt, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 255, 0, token1,
                             0, &atExec),
            SQL_SUCCESS);
  ASSERT_EQ(SQLBindParameter(h.stmt, 2, SQL_PARAM_INPUT, SQL_C_LONG, SQL_INTEGER, 0, 0, &id, 0,
                             &lenAtExec),
            SQL_SUCCESS);

  // The query has not run yet; this only opens the sequence.
  ASSERT_EQ(SQLExecute(h.stmt), SQL_NEED_DATA);
  // Nothing named yet: no data can be taken, and bindings stay put.
  EXPECT_EQ(SQLPutData(h.stmt, (SQLPOINTER) "x", SQL_NTS), SQL_ERROR);
  EXPECT_EQ(SqlState(h.stmt), "24000");
  EXPECT_EQ(SQLBindParameter(h.stmt, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 0, 0, token1, 0,
                             nullptr),
            SQL_ERROR);

  SQLPOINTER token = nullptr;
  // Parameter 1 is asked for first, although parameter 2 was bound last.
  ASSERT_EQ(SQLParamData(h.stmt, &token), SQL_NEED_DATA);
  EXPECT_EQ(token, token1);
  // Twice without data in between.
  EXPECT_EQ(SQLParamData(h.stmt, &token), SQL_ERROR);
  EXPECT_EQ(SqlState(h.stmt), "24000");
  EXPECT_EQ(h.Stmt().needData, 1);  // the sequence goes on

  EXPECT_EQ(SQLPutData(h.stmt, (SQLPOINTER) "Lampa", SQL_NTS), SQL_SUCCESS);
  // The length 9 stops before the "xx", so the two pieces join to "Lampasas River", the name in
  // row 1.
  EXPECT_EQ(SQLPutData(h.stmt, (SQLPOINTER) "sas Riverxx", 9), SQL_SUCCESS);
  token = nullptr;
  ASSERT_EQ(SQLParamData(h.stmt, &token), SQL_NEED_DATA);
  EXPECT_EQ(token, &id);
  SQLINTEGER two = 2;
  // An integer has a fixed size, so the length 0 does not matter.
  EXPECT_EQ(SQLPutData(h.stmt, &two, 0), SQL_SUCCESS);
  // No parameter is left, so this call runs the query. The token pointer may be null.
  ASSERT_EQ(SQLParamData(h.stmt, nullptr), SQL_SUCCESS);
  EXPECT_EQ(h.Stmt().needData, 0);
  // Row 1 matches by name and row 2 by id.
  EXPECT_EQ(Ids(), (std::vector<long>{1, 2}));

  // Afterwards there is no sequence to continue.
  EXPECT_EQ(SQLParamData(h.stmt, &token), SQL_ERROR);
  EXPECT_EQ(SqlState(h.stmt), "24000");

  // The prepared statement runs again with one value given directly.
  idLength = 0;
  id = 3;
  // Only parameter 2 is bound again. Parameter 1 still has its marker, so the execution waits once
  // more, but for one value.
  ASSERT_EQ(SQLBindParameter(h.stmt, 2, SQL_PARAM_INPUT, SQL_C_LONG, SQL_INTEGER, 0, 0, &id, 0,
                             &idLength),
            SQL_SUCCESS);
  ASSERT_EQ(SQLExecute(h.stmt), SQL_NEED_DATA);
  ASSERT_EQ(SQLParamData(h.stmt, &token), SQL_NEED_DATA);
  EXPECT_EQ(token, token1);
  EXPECT_EQ(SQLPutData(h.stmt, (SQLPOINTER) "Brazos", SQL_NTS), SQL_SUCCESS);
  ASSERT_EQ(SQLParamData(h.stmt, &token), SQL_SUCCESS);
  EXPECT_EQ(Ids(), (std::vector<long>{2, 3}));
}

TEST_F(DataAtExecution, ThreePiecesOfAHundredAreCut) {
  ASSERT_EQ(Prepare("SELECT id FROM \"rivers.lft\" WHERE nam = ?"), SQL_SUCCESS);
  SQLLEN atExec = SQL_DATA_AT_EXEC;
  ASSERT_EQ(SQLBindParameter(h.stmt, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 255, 0, nullptr,
                             0, &atExec),
            SQL_SUCCESS);
  ASSERT_EQ(SQLExecute(h.stmt), SQL_NEED_DATA);
  ASSERT_EQ(SQLParamData(h.stmt, nullptr), SQL_NEED_DATA);
  const std::string piece(100, 'w');
  EXPECT_EQ(SQLPutData(h.stmt, (SQLPOINTER)piece.c_str(), 100), SQL_SUCCESS);
  EXPECT_EQ(SQLPutData(h.stmt, (SQLPOINTER)piece.c_str(), 100), SQL_SUCCESS);
  // 200 bytes are stored, so 55 of these 100 still fit.
  EXPECT_EQ(SQLPutData(h.stmt, (SQLPOINTER)piece.c_str(), 100), SQL_SUCCESS_WITH_INFO);
  EXPECT_EQ(SqlState(h.stmt), "01004");
  // The statement counts the stored bytes over all pieces, not the 300 that were offered.
  EXPECT_EQ(h.Stmt().dataLength, 255);
  const ParseTree& tree = *h.Stmt().tree;
  EXPECT_EQ(std::string(tree.Text(tree[tree.firstParam].value.offset)), std::string(255, 'w'));
  // A truncation is only a warning and the sequence goes on. The query then runs, and no name in
  // the table equals the cut text.
  ASSERT_EQ(SQLParamData(h.stmt, nullptr), SQL_SUCCESS);
  EXPECT_TRUE(Ids().empty());
}

TEST_F(DataAtExecution, AFailingPieceEndsTheSequence) {
  ASSERT_EQ(Prepare("SELECT id FROM \"rivers.lft\" WHERE id = ?"), SQL_SUCCESS);
  SQLLEN atExec = SQL_DATA_AT_EXEC;
  ASSERT_EQ(SQLBindParameter(h.stmt, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_INTEGER, 0, 0, nullptr, 0,
                             &atExec),
            SQL_SUCCESS);
  ASSERT_EQ(SQLExecute(h.stmt), SQL_NEED_DATA);
  ASSERT_EQ(SQLParamData(h.stmt, nullptr), SQL_NEED_DATA);
  // The C type is text but the parameter is an integer, so the piece is converted at once and
  // "two" fails here, not when the query runs.
  EXPECT_EQ(SQLPutData(h.stmt, (SQLPOINTER) "two", SQL_NTS), SQL_ERROR);
  EXPECT_EQ(h.Stmt().errorCode, kErrAssignment);
  // The error ends the wait. A correct value sent afterwards is refused with 24000, so the caller
  // has to execute again.
  EXPECT_EQ(h.Stmt().needData, 0);
  EXPECT_EQ(SQLParamData(h.stmt, nullptr), SQL_ERROR);
  EXPECT_EQ(SqlState(h.stmt), "24000");
  EXPECT_EQ(SQLPutData(h.stmt, (SQLPOINTER) "2", SQL_NTS), SQL_ERROR);
  EXPECT_EQ(SqlState(h.stmt), "24000");
}

TEST_F(DataAtExecution, ExecDirectKeepsTheTreeForItsResult) {
  SQLLEN atExec = SQL_DATA_AT_EXEC;
  // Bound before there is any SQL text: bindings belong to the statement handle and not to the
  // parse tree.
  ASSERT_EQ(SQLBindParameter(h.stmt, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_INTEGER, 0, 0, nullptr, 0,
                             &atExec),
            SQL_SUCCESS);
  ASSERT_EQ(SQLExecDirect(h.stmt, (SQLCHAR*)"SELECT id FROM \"rivers.lft\" WHERE id >= ?", SQL_NTS),
            SQL_NEED_DATA);
  ASSERT_EQ(SQLParamData(h.stmt, nullptr), SQL_NEED_DATA);
  EXPECT_EQ(SQLPutData(h.stmt, (SQLPOINTER) "2", SQL_NTS), SQL_SUCCESS);
  ASSERT_EQ(SQLParamData(h.stmt, nullptr), SQL_SUCCESS);
  EXPECT_EQ(Ids(), (std::vector<long>{2, 3}));
  // Closing the cursor freed the unprepared tree.
  EXPECT_FALSE(h.Stmt().tree);
  // With the tree gone there is nothing left to execute, unlike after SQLPrepare.
  EXPECT_EQ(SQLExecute(h.stmt), SQL_ERROR);
}

TEST_F(DataAtExecution, NullAndOutputParameters) {
  ASSERT_EQ(Prepare("SELECT id FROM \"rivers.lft\" WHERE nam = ? OR id = ?"), SQL_SUCCESS);
  SQLLEN nullData = SQL_NULL_DATA, nts = SQL_NTS;
  SQLINTEGER id = 1;
  ASSERT_EQ(SQLBindParameter(h.stmt, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 255, 0,
                             (SQLPOINTER) "Brazos", 0, &nts),
            SQL_SUCCESS);
  // The length SQL_NULL_DATA makes the value null whatever the buffer holds; the 1 in id would
  // otherwise bring row 1 into the result.
  ASSERT_EQ(SQLBindParameter(h.stmt, 2, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &id, 0,
                             &nullData),
            SQL_SUCCESS);
  ASSERT_EQ(SQLExecute(h.stmt), SQL_SUCCESS);
  EXPECT_EQ(Ids(), (std::vector<long>{2}));  // id = NULL matches nothing

  // A statement whose only binding is an output parameter misses it.
  SQLHSTMT other = nullptr;
  ASSERT_EQ(SQLAllocStmt(h.dbc, &other), SQL_SUCCESS);
  ASSERT_EQ(SQLPrepare(other, (SQLCHAR*)"SELECT id FROM \"rivers.lft\" WHERE id = ?", SQL_NTS),
            SQL_SUCCESS);
  // The call succeeds but records no binding, so parameter 1 has no value at execution and
  // SQLSTATE 07001 is the result.
  ASSERT_EQ(SQLBindParameter(other, 1, SQL_PARAM_OUTPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &id, 0,
                             nullptr),
            SQL_SUCCESS);
  EXPECT_EQ(SQLExecute(other), SQL_ERROR);
  EXPECT_EQ(SqlState(other), "07001");
  // A failed execution must not leave the statement waiting for data.
  EXPECT_EQ(static_cast<STMT*>(other)->needData, 0);
  // This handle is not part of the fixture, so it is dropped here, before the fixture frees the
  // connection.
  SQLFreeStmt(other, SQL_DROP);
}

}  // namespace
