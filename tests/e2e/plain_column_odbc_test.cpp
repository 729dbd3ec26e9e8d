// Plain column values of the current row, which SQLGetData reads straight
// from the table's rows, against the same values read the long way (with
// SQL_MAX_LENGTH set beyond every value, which cuts nothing and takes every
// value through the evaluator and the general conversion): every C type,
// buffer sizes that cut texts into pieces, NULLs and the VPF null values,
// through the Driver Manager.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "harness.h"
#include "odbc_util.h"
#include "vpf_writer.h"

namespace {

using vpftest::Null;
using vpftest::TableSpec;

void WriteFixtures(const std::string& dir) {
  // Fixed-length rows; row 2 holds the written NULL markers, row 4 the
  // largest float in a double column (the reader's NULL) and a NaN.
  TableSpec kinds;
  kinds.columns = {{"id", 'I', 1, 'P', "Row Identifier"}, {"n", 'I', 1}, {"s", 'S', 1},
                   {"f", 'F', 1},  {"r", 'R', 1},  {"t", 'T', 12}, {"d", 'D', 1}};
  kinds.rows = {
      {1, 7, -3, 2.5, 1234.5678, "hello", "20240105000000"},
      {2, Null(), Null(), Null(), Null(), Null(), Null()},
      {3, INT_MAX, 32767, -1.0e-7, 1.0e300, "exactly12chr", "19991231235959"},
      {4, -2147483647, 0, 0.1, static_cast<double>(FLT_MAX), "a", "20000229120000"},
      {5, 0, -1, 123456.0, std::nan(""), "  padded", "20240105000000"},
      {6, -12, 1, -0.0, -98765.4321, "", "20240105000000"}};
  vpftest::WriteTable(dir, "kinds", kinds);
  // Variable-length rows: a NULL is an element count of 0.
  TableSpec texts;
  texts.columns = {{"id", 'I', 1, 'P', "Row Identifier"},
                   {"t", 'T', vpftest::kVariable},
                   {"n", 'I', vpftest::kVariable},
                   {"r", 'R', vpftest::kVariable}};
  texts.rows = {{1, "a text long enough to come in several pieces of a small buffer", 5, 0.5},
                {2, Null(), Null(), Null()},
                {3, "", -7, 1.0e-300},
                {4, "x", 2147483647, -2.25}};
  vpftest::WriteTable(dir, "texts.tab", texts);
}

// One SQLGetData call as the application sees it.
struct Answer {
  SQLRETURN rc = 0;
  std::string state;
  SQLINTEGER native = 0;
  SQLLEN length = 0;
  std::string buffer;  // the whole buffer after the call
  bool operator==(const Answer&) const = default;
};

std::string Describe(const std::vector<Answer>& answers) {
  std::string out;
  for (const Answer& a : answers) {
    out += "rc " + std::to_string(a.rc) + " " + a.state + " " + std::to_string(a.native) + " length " +
           std::to_string(a.length) + " bytes";
    for (unsigned char c : a.buffer) out += " " + std::to_string(c);
    out += "\n";
  }
  return out;
}

struct Request {
  SQLSMALLINT cType;
  SQLLEN size;       // the buffer's size (cbValueMax as well)
  bool withLength;   // pcbValue given
};

// Every call for one value: until it is finished, fails or has answered
// SQL_NO_DATA_FOUND (at most a few dozen pieces).
std::vector<Answer> ReadValue(SQLHSTMT stmt, SQLUSMALLINT column, const Request& r) {
  std::vector<Answer> answers;
  for (int call = 0; call < 40; ++call) {
    Answer a;
    // Room past the size given, so that a value written past it would show
    // as a difference from the long way rather than as damage.
    std::vector<char> buffer(static_cast<std::size_t>(std::max<SQLLEN>(r.size, 16)) + 1, '\x55');
    a.length = -12345;
    a.rc = SQLGetData(stmt, column, r.cType, buffer.data(), r.size, r.withLength ? &a.length : nullptr);
    if (a.rc != SQL_SUCCESS && a.rc != SQL_NO_DATA_FOUND) {
      Diag d = ReadError(nullptr, nullptr, stmt);
      a.state = d.state;
      a.native = d.native;
    }
    a.buffer.assign(buffer.data(), buffer.size());
    answers.push_back(a);
    if (a.rc != SQL_SUCCESS_WITH_INFO || a.state != "01004") {
      if (a.rc == SQL_SUCCESS || a.rc == SQL_SUCCESS_WITH_INFO) continue;  // then SQL_NO_DATA_FOUND
      break;
    }
  }
  return answers;
}

class PlainColumnTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    folder_ = harness::MakeFolder("plaincolumns");
    WriteFixtures(folder_);
  }
  void SetUp() override {
    ASSERT_EQ(SQLAllocEnv(&env_), SQL_SUCCESS);
    ASSERT_EQ(SQLAllocConnect(env_, &dbc_), SQL_SUCCESS);
    std::string in = std::string("DRIVER={") + harness::kDriverName + "};DBQ=" + folder_ + ";RowPositions=1";
    ASSERT_TRUE(SQL_SUCCEEDED(SQLDriverConnect(dbc_, nullptr, (SQLCHAR*)in.c_str(), SQL_NTS, nullptr, 0,
                                               nullptr, SQL_DRIVER_NOPROMPT)));
  }
  void TearDown() override {
    SQLDisconnect(dbc_);
    SQLFreeConnect(dbc_);
    SQLFreeEnv(env_);
  }
  SQLHSTMT Run(const char* sql, bool longWay) {
    SQLHSTMT s = nullptr;
    EXPECT_EQ(SQLAllocStmt(dbc_, &s), SQL_SUCCESS);
    if (longWay) {
      EXPECT_EQ(SQLSetStmtOption(s, SQL_MAX_LENGTH, 1 << 20), SQL_SUCCESS);
    }
    EXPECT_EQ(SQLExecDirect(s, (SQLCHAR*)sql, SQL_NTS), SQL_SUCCESS)
        << sql << ": " << ReadError(nullptr, nullptr, s).text;
    return s;
  }
  static std::string folder_;
  SQLHENV env_ = nullptr;
  SQLHDBC dbc_ = nullptr;
};

std::string PlainColumnTest::folder_;

TEST_F(PlainColumnTest, EveryCTypeAndBufferAnswersAsTheLongWay) {
  const std::vector<Request> requests = {
      {SQL_C_CHAR, 64, true},     {SQL_C_CHAR, 64, false},   {SQL_C_CHAR, 4, true},
      {SQL_C_CHAR, 1, true},      {SQL_C_CHAR, 0, true},     {SQL_C_CHAR, 13, true},
      {SQL_C_CHAR, 12, true},     {SQL_C_SLONG, 4, true},    {SQL_C_LONG, 4, false},
      {SQL_C_ULONG, 4, true},     {SQL_C_SSHORT, 2, true},   {SQL_C_STINYINT, 1, true},
      {SQL_C_DOUBLE, 8, true},    {SQL_C_DOUBLE, 8, false},  {SQL_C_FLOAT, 4, true},
      {SQL_C_BIT, 1, true},       {SQL_C_DEFAULT, 64, true}, {SQL_C_BINARY, 64, true},
      {SQL_C_BINARY, 3, true},    {SQL_C_DATE, 6, true},     {SQL_C_TIMESTAMP, 16, true}};
  // One table, both layouts, joins (each table at its own row, also two
  // of the same table's rows), a sort
  // file (tables moved back onto the rows it points at) and a DISTINCT
  // result (values read from its records).
  const char* queries[] = {
      "SELECT * FROM kinds",
      "SELECT * FROM \"texts.tab\"",
      "SELECT k.t, x.t, k.r, x.n, k.d, k.s FROM kinds k, \"texts.tab\" x WHERE k.id <= 3",
      "SELECT a.n, b.t, a.t, b.f FROM kinds a, kinds b WHERE a.id <= 2",
      "SELECT t, f, n, d, id FROM kinds ORDER BY id DESC",
      "SELECT DISTINCT t, n, r FROM kinds",
  };
  for (const char* sql : queries) {
    SQLHSTMT fast = Run(sql, false);
    SQLHSTMT reference = Run(sql, true);
    SQLSMALLINT columns = 0;
    ASSERT_EQ(SQLNumResultCols(fast, &columns), SQL_SUCCESS);
    int rows = 0;
    for (;; ++rows) {
      const SQLRETURN f = SQLFetch(fast);
      ASSERT_EQ(f, SQLFetch(reference)) << sql;
      if (f == SQL_NO_DATA_FOUND) break;
      ASSERT_EQ(f, SQL_SUCCESS) << sql;
      for (const Request& r : requests) {
        for (SQLUSMALLINT c = 1; c <= columns; ++c) {
          const std::vector<Answer> got = ReadValue(fast, c, r);
          const std::vector<Answer> want = ReadValue(reference, c, r);
          EXPECT_EQ(got, want) << sql << ", row " << rows + 1 << ", column " << c << ", C type "
                               << r.cType << ", buffer " << r.size << "\nfast:\n"
                               << Describe(got) << "long way:\n"
                               << Describe(want);
        }
      }
    }
    EXPECT_GT(rows, 0) << sql;
    SQLFreeStmt(fast, SQL_DROP);
    SQLFreeStmt(reference, SQL_DROP);
  }
}

// The same values as the application must see them.
TEST_F(PlainColumnTest, ValuesNullsAndPieces) {
  SQLHSTMT s = Run("SELECT n, s, f, r, t, d FROM kinds", false);
  char text[64];
  SQLLEN length = 0;
  ASSERT_EQ(SQLFetch(s), SQL_SUCCESS);
    // (Fixed-length texts keep their blanks.)
  const char* row1[] = {"7", "-3", "2.5", "1234.5678", "hello       ", "20240105000000      "};
  for (SQLUSMALLINT c = 1; c <= 6; ++c) {
    ASSERT_EQ(SQLGetData(s, c, SQL_C_CHAR, text, sizeof text, &length), SQL_SUCCESS) << c;
    EXPECT_STREQ(text, row1[c - 1]);
    EXPECT_EQ(length, static_cast<SQLLEN>(std::strlen(row1[c - 1])));
  }
  // Row 2: the written markers are NULL, save the short's (a value).
  ASSERT_EQ(SQLFetch(s), SQL_SUCCESS);
  for (SQLUSMALLINT c : {1, 3, 4, 6}) {
    std::strcpy(text, "kept");
    ASSERT_EQ(SQLGetData(s, c, SQL_C_CHAR, text, sizeof text, &length), SQL_SUCCESS) << c;
    EXPECT_EQ(length, SQL_NULL_DATA) << c;
    EXPECT_STREQ(text, "kept") << c;
  }
  ASSERT_EQ(SQLGetData(s, 2, SQL_C_CHAR, text, sizeof text, &length), SQL_SUCCESS);
  EXPECT_STREQ(text, "-32768");
  // Row 3: a text in pieces, then nothing more of it.
  ASSERT_EQ(SQLFetch(s), SQL_SUCCESS);
  char piece[5];
  ASSERT_EQ(SQLGetData(s, 5, SQL_C_CHAR, piece, sizeof piece, &length), SQL_SUCCESS_WITH_INFO);
  EXPECT_EQ(ReadError(nullptr, nullptr, s).state, "01004");
  EXPECT_STREQ(piece, "exac");
  EXPECT_EQ(length, 12);
  ASSERT_EQ(SQLGetData(s, 5, SQL_C_CHAR, piece, sizeof piece, &length), SQL_SUCCESS_WITH_INFO);
  EXPECT_STREQ(piece, "tly1");
  EXPECT_EQ(length, 8);
  ASSERT_EQ(SQLGetData(s, 5, SQL_C_CHAR, piece, sizeof piece, &length), SQL_SUCCESS);
  EXPECT_STREQ(piece, "2chr");
  EXPECT_EQ(length, 4);
  EXPECT_EQ(SQLGetData(s, 5, SQL_C_CHAR, piece, sizeof piece, &length), SQL_NO_DATA_FOUND);
  // A number whose text does not fit is cut as a text is.
  ASSERT_EQ(SQLGetData(s, 1, SQL_C_CHAR, piece, sizeof piece, &length), SQL_SUCCESS_WITH_INFO);
  EXPECT_EQ(ReadError(nullptr, nullptr, s).state, "01004");
  EXPECT_STREQ(piece, "2147");
  EXPECT_EQ(length, 10);
  SQLFreeStmt(s, SQL_CLOSE);
  ASSERT_EQ(SQLExecDirect(s, (SQLCHAR*)"SELECT n, s, f, r, t, d FROM kinds WHERE id = 3", SQL_NTS),
            SQL_SUCCESS);
  ASSERT_EQ(SQLFetch(s), SQL_SUCCESS);
  SQLINTEGER whole = 0;
  ASSERT_EQ(SQLGetData(s, 1, SQL_C_SLONG, &whole, 0, &length), SQL_SUCCESS);
  EXPECT_EQ(whole, INT_MAX);
  EXPECT_EQ(length, 4);
  double number = 0;
  ASSERT_EQ(SQLGetData(s, 4, SQL_C_DOUBLE, &number, 0, &length), SQL_SUCCESS);
  EXPECT_EQ(number, 1.0e300);
  EXPECT_EQ(length, 8);
  SQLFreeStmt(s, SQL_DROP);
}

}  // namespace
