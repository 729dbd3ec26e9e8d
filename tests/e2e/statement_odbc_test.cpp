// Prepare, execute, describe, fetch and retrieve through the Driver Manager
// over the SQL fixture database.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <climits>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "harness.h"
#include "odbc_util.h"
#include "sql_fixtures.h"
#include "temp_folder.h"

namespace {

// Each test talks to the driver through the Driver Manager over one fixture database, which is
// written once for the suite and which the tests only read. Setup gives every test its own
// environment, connection and first statement, so cursor names, bindings and open cursors do not
// pass from one test to the next. A test then prepares or executes on stmt_, fetches, and looks at
// return codes, values and SQLSTATEs. Tests that drop stmt_ and go on must take a new statement,
// and one that reconnects must do so on dbc_, because teardown releases only the handles held in
// the members.
class StatementTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    folder_ = harness::MakeFolder("sqldb");
    WriteSqlFixtures(folder_);
  }
  void SetUp() override {
    ASSERT_EQ(SQLAllocEnv(&env_), SQL_SUCCESS);
    ASSERT_EQ(SQLAllocConnect(env_, &dbc_), SQL_SUCCESS);
    // The braces are the connection string's quoting for a driver name, so a name with spaces or
    // punctuation still reads as one value.
    std::string in = std::string("DRIVER={") + harness::kDriverName + "};DBQ=" + folder_;
    ASSERT_TRUE(SQL_SUCCEEDED(SQLDriverConnect(dbc_, nullptr, (SQLCHAR*)in.c_str(), SQL_NTS,
                                               nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT)));
    // A statement can only be allocated on a connected handle, so this comes last. If an assertion
    // above fails, SetUp returns early and stmt_ stays null.
    stmt_ = NewStatement();
  }
  void TearDown() override {
    // ODBC wants this order: disconnect, then free the connection, then the environment.
    // Disconnecting also releases the statements still allocated, so tests need not drop theirs.
    // The results are not checked, since a test may already have disconnected dbc_ itself.
    SQLDisconnect(dbc_);
    SQLFreeConnect(dbc_);
    SQLFreeEnv(env_);
  }
  SQLHSTMT NewStatement() {
    SQLHSTMT s = nullptr;
    // EXPECT and not ASSERT, because a gtest ASSERT returns without a value and so cannot stand in
    // a function that returns one. After a failure the caller gets whatever handle the call left,
    // normally null.
    EXPECT_EQ(SQLAllocStmt(dbc_, &s), SQL_SUCCESS);
    return s;
  }
  // With the environment and connection handles null, the error asked for is the one of this
  // statement.
  std::string State(SQLHSTMT s) { return ReadError(nullptr, nullptr, s).state; }
  std::string CursorName(SQLHSTMT s) {
    // Room for the longest name the driver accepts, 18 characters, and its terminator.
    SQLCHAR name[32] = {};
    SQLSMALLINT length = 0;
    EXPECT_EQ(SQLGetCursorName(s, name, sizeof name, &length), SQL_SUCCESS);
    return reinterpret_cast<char*>(name);
  }
  // Static because the suite setup fills it before any test object exists; every test's SetUp then
  // puts it into its connection string.
  static std::string folder_;
  SQLHENV env_ = nullptr;
  SQLHDBC dbc_ = nullptr;
  SQLHSTMT stmt_ = nullptr;
};

std::string StatementTest::folder_;

// A statement has no cursor name until it is prepared, and then gets a generated one, numbered
// from CUR00000 in the order of preparing. A name set beforehand survives SQLPrepare.
TEST_F(StatementTest, CursorNames) {
  SQLHSTMT second = NewStatement();
  SQLHSTMT named = NewStatement();
  EXPECT_EQ(CursorName(stmt_), "");
  ASSERT_EQ(SQLSetCursorName(named, (SQLCHAR*)"eighteen_chars_abc", SQL_NTS), SQL_SUCCESS);
  ASSERT_EQ(SQLPrepare(stmt_, (SQLCHAR*)"SELECT * FROM people", SQL_NTS), SQL_SUCCESS);
  ASSERT_EQ(SQLPrepare(second, (SQLCHAR*)"SELECT * FROM people", SQL_NTS), SQL_SUCCESS);
  ASSERT_EQ(SQLPrepare(named, (SQLCHAR*)"SELECT * FROM people", SQL_NTS), SQL_SUCCESS);
  EXPECT_EQ(CursorName(stmt_), "CUR00000");
  EXPECT_EQ(CursorName(second), "CUR00001");
  EXPECT_EQ(CursorName(named), "eighteen_chars_abc");

  SQLHSTMT other = NewStatement();
  // One character over the limit: the 18 characters above are accepted, these 19 answer 34000
  // (invalid cursor name).
  EXPECT_EQ(SQLSetCursorName(other, (SQLCHAR*)"nineteen_characters", SQL_NTS), SQL_ERROR);
  EXPECT_EQ(State(other), "34000");
  // Names are compared without regard to case, so this collides with the generated CUR00000 that
  // stmt_ still holds and answers 3C000 (duplicate name).
  EXPECT_EQ(SQLSetCursorName(other, (SQLCHAR*)"cur00000", SQL_NTS), SQL_ERROR);
  EXPECT_EQ(State(other), "3C000");
}

TEST_F(StatementTest, ParameterMissing) {
  ASSERT_EQ(SQLPrepare(stmt_, (SQLCHAR*)"SELECT id FROM people WHERE age > ? AND dept = ?", SQL_NTS),
            SQL_SUCCESS);
  SQLINTEGER age = 30;
  // For a fixed-size C type the length variable matters only as the NULL indicator; 0 simply means
  // "not NULL".
  SQLLEN ageLength = 0;
  ASSERT_EQ(SQLBindParameter(stmt_, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 10, 0, &age, 0,
                             &ageLength),
            SQL_SUCCESS);
  // The second marker has no value yet. Preparing could not notice that, so the error comes at
  // execution.
  EXPECT_EQ(SQLExecute(stmt_), SQL_ERROR);
  EXPECT_EQ(State(stmt_), "07001");
  // Nothing is left pending: with the second value bound it runs.
  SQLINTEGER dept = 20;
  SQLLEN deptLength = 0;
  ASSERT_EQ(SQLBindParameter(stmt_, 2, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 10, 0, &dept, 0,
                             &deptLength),
            SQL_SUCCESS);
  // The first binding is still in force after the failed call. With age > 30 and dept = 20 only
  // bob (41, 20) is left: Ann is in department 10 and Eve's department is NULL.
  ASSERT_EQ(SQLExecute(stmt_), SQL_SUCCESS);
  SQLINTEGER id = 0;
  ASSERT_EQ(SQLFetch(stmt_), SQL_SUCCESS);
  ASSERT_EQ(SQLGetData(stmt_, 1, SQL_C_SLONG, &id, 0, nullptr), SQL_SUCCESS);
  EXPECT_EQ(id, 2);
  EXPECT_EQ(SQLFetch(stmt_), SQL_NO_DATA);
}

// A prepared comparison executed again with other parameter values: each
// execution compares with its own values, NULL included, as it would with
// literals of them (tests/e2e/sql/comparisons.test has the table): DOUBLE
// parameters against an INTEGER and a DOUBLE column, an INTEGER one
// against a 16-bit column.
TEST_F(StatementTest, ComparisonsWithParametersExecutedAgain) {
  // Collects the ids of all remaining rows and closes the cursor. The close is what lets the loops
  // below execute again, since SQLExecute on an open cursor is refused. SQL_CLOSE keeps both the
  // prepared text and the bindings.
  auto ids = [&]() {
    std::vector<int> got;
    SQLINTEGER id = 0;
    while (SQLFetch(stmt_) == SQL_SUCCESS) {
      EXPECT_EQ(SQLGetData(stmt_, 1, SQL_C_SLONG, &id, 0, nullptr), SQL_SUCCESS);
      got.push_back(id);
    }
    EXPECT_EQ(SQLFreeStmt(stmt_, SQL_CLOSE), SQL_SUCCESS);
    return got;
  };
  ASSERT_EQ(SQLPrepare(stmt_, (SQLCHAR*)"SELECT id FROM bounds WHERE i < ? AND r <> ?", SQL_NTS),
            SQL_SUCCESS);
  // The driver is given the addresses of these variables and reads them at each SQLExecute. They
  // are therefore bound once and only assigned to between executions, and they must outlive the
  // last one.
  double below = 0.0, unequal = 0.0;
  SQLLEN belowLength = 0, unequalLength = 0;
  ASSERT_EQ(SQLBindParameter(stmt_, 1, SQL_PARAM_INPUT, SQL_C_DOUBLE, SQL_DOUBLE, 15, 0, &below, 0,
                             &belowLength),
            SQL_SUCCESS);
  ASSERT_EQ(SQLBindParameter(stmt_, 2, SQL_PARAM_INPUT, SQL_C_DOUBLE, SQL_DOUBLE, 15, 0, &unequal, 0,
                             &unequalLength),
            SQL_SUCCESS);
  // Take the first case: i < 2.5 holds for rows 1, 3, 4, 7 and 8, and r <> 2.5 then removes row 1.
  // In the last case every non-NULL i is below 2147483647.5, row 5 included, and only r removes
  // row 5. Row 4 stays although its r, 9007199254740992, is the double right next to the
  // parameter, so the comparison has to be exact.
  const struct {
    double below, unequal;
    bool belowNull;
    std::vector<int> ids;
  } doubles[] = {
      {2.5, 2.5, false, {3, 4, 7, 8}},  // NaN (7) is unequal to 2.5
      {3.0, 0.1, false, {1, 4, 7, 8}},
      {-1.5, -9007199254740994.0, false, {7}},
      {2.5, 2.5, true, {}},  // i < NULL holds for no row
      {2147483647.5, 9007199254740994.0, false, {1, 2, 3, 4, 7, 8}},
  };
  for (const auto& c : doubles) {
    below = c.below;
    unequal = c.unequal;
    // The value variable still holds 2.5 in the NULL case; the indicator alone makes the parameter
    // NULL.
    belowLength = c.belowNull ? SQL_NULL_DATA : 0;
    ASSERT_EQ(SQLExecute(stmt_), SQL_SUCCESS);
    EXPECT_EQ(ids(), c.ids) << c.below << " " << c.unequal;
  }

  // i = ? with NULL selects the NULL row, then the value's row.
  ASSERT_EQ(SQLFreeStmt(stmt_, SQL_RESET_PARAMS), SQL_SUCCESS);
  // Preparing new text needs a closed cursor, which the last ids() call has left behind.
  ASSERT_EQ(SQLPrepare(stmt_, (SQLCHAR*)"SELECT id FROM bounds WHERE i = ?", SQL_NTS), SQL_SUCCESS);
  ASSERT_EQ(SQLBindParameter(stmt_, 1, SQL_PARAM_INPUT, SQL_C_DOUBLE, SQL_DOUBLE, 15, 0, &below, 0,
                             &belowLength),
            SQL_SUCCESS);
  // The value stays 2.0 for both executions and only the indicator changes. As NULL it finds row
  // 6, whose i is NULL; as 2.0 it finds row 1, whose i is 2.
  below = 2.0;
  belowLength = SQL_NULL_DATA;
  ASSERT_EQ(SQLExecute(stmt_), SQL_SUCCESS);
  EXPECT_EQ(ids(), std::vector<int>{6});
  belowLength = 0;
  ASSERT_EQ(SQLExecute(stmt_), SQL_SUCCESS);
  EXPECT_EQ(ids(), std::vector<int>{1});

  ASSERT_EQ(SQLFreeStmt(stmt_, SQL_RESET_PARAMS), SQL_SUCCESS);
  // An INTEGER parameter against the 16-bit column.
  ASSERT_EQ(SQLFreeStmt(stmt_, SQL_RESET_PARAMS), SQL_SUCCESS);
  ASSERT_EQ(SQLPrepare(stmt_, (SQLCHAR*)"SELECT id FROM bounds WHERE s >= ?", SQL_NTS), SQL_SUCCESS);
  SQLINTEGER least = 0;
  SQLLEN leastLength = 0;
  ASSERT_EQ(SQLBindParameter(stmt_, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 10, 0, &least, 0,
                             &leastLength),
            SQL_SUCCESS);
  // The column s holds 2, -1, 0, 3, 32767, NULL, -32767 and -2 in rows 1 to 8. The bound 32768
  // does not fit 16 bits: narrowed to the column's type it would wrap to -32768 and match every
  // non-NULL row, so the empty result shows that the comparison is made in the wider type.
  const struct {
    SQLINTEGER least;
    std::vector<int> ids;
  } integers[] = {{3, {4, 5}}, {-2, {1, 2, 3, 4, 5, 8}}, {32768, {}}};
  for (const auto& c : integers) {
    least = c.least;
    ASSERT_EQ(SQLExecute(stmt_), SQL_SUCCESS);
    EXPECT_EQ(ids(), c.ids) << c.least;
  }
}

TEST_F(StatementTest, NullParameterInList) {
  // x IN (29, ?, 34) with a NULL value: the NULL is skipped.
  ASSERT_EQ(SQLPrepare(stmt_, (SQLCHAR*)"SELECT id FROM people WHERE age IN (29, ?, 34)", SQL_NTS),
            SQL_SUCCESS);
  SQLINTEGER value = 0;
  // The NULL indicator stays set for the whole test, so the 0 in value is never compared.
  SQLLEN length = SQL_NULL_DATA;
  ASSERT_EQ(SQLBindParameter(stmt_, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 10, 0, &value, 0,
                             &length),
            SQL_SUCCESS);
  ASSERT_EQ(SQLExecute(stmt_), SQL_SUCCESS);
  std::vector<int> ids;
  SQLINTEGER id = 0;
  while (SQLFetch(stmt_) == SQL_SUCCESS) {
    SQLGetData(stmt_, 1, SQL_C_SLONG, &id, 0, nullptr);
    ids.push_back(id);
  }
  // Ann (34) and Dan (29) match the literals. Cleo's age is NULL, yet the NULL in the list does
  // not select her, unlike the "=" below.
  EXPECT_EQ(ids, (std::vector<int>{1, 4}));
  // col = ? with a NULL value selects the NULL rows.
  ASSERT_EQ(SQLFreeStmt(stmt_, SQL_CLOSE), SQL_SUCCESS);
  // The binding survives both SQL_CLOSE and the new SQLPrepare, so this marker takes the same NULL
  // without being bound again.
  ASSERT_EQ(SQLPrepare(stmt_, (SQLCHAR*)"SELECT id FROM people WHERE age = ?", SQL_NTS), SQL_SUCCESS);
  ASSERT_EQ(SQLExecute(stmt_), SQL_SUCCESS);
  ASSERT_EQ(SQLFetch(stmt_), SQL_SUCCESS);
  SQLGetData(stmt_, 1, SQL_C_SLONG, &id, 0, nullptr);
  EXPECT_EQ(id, 3);
  EXPECT_EQ(SQLFetch(stmt_), SQL_NO_DATA);
}

TEST_F(StatementTest, FetchPastTheEndKeepsAnsweringNoData) {
  ASSERT_EQ(SQLExecDirect(stmt_, (SQLCHAR*)"SELECT id FROM people WHERE id > 3", SQL_NTS),
            SQL_SUCCESS);
  SQLINTEGER id = 0;
  SQLLEN length = 0;
  // With the column bound, SQLFetch itself stores the value in id, and the loop below needs no
  // SQLGetData.
  ASSERT_EQ(SQLBindCol(stmt_, 1, SQL_C_SLONG, &id, 0, &length), SQL_SUCCESS);
  std::vector<int> ids;
  while (SQLFetch(stmt_) == SQL_SUCCESS) ids.push_back(id);
  EXPECT_EQ(ids, (std::vector<int>{4, 5}));
  EXPECT_EQ(SQLFetch(stmt_), SQL_NO_DATA);
  EXPECT_EQ(SQLFetch(stmt_), SQL_NO_DATA);
}

TEST_F(StatementTest, BoundColumnsAndTruncation) {
  ASSERT_EQ(SQLExecDirect(stmt_, (SQLCHAR*)"SELECT id, txt FROM \"notes.tab\"", SQL_NTS),
            SQL_SUCCESS);
  SQLINTEGER id = 0;
  SQLLEN idLength = 0;
  // Seven characters and the terminator: "short" fits, the second note does not.
  char text[8];
  SQLLEN textLength = 0;
  ASSERT_EQ(SQLBindCol(stmt_, 1, SQL_C_SLONG, &id, 0, &idLength), SQL_SUCCESS);
  ASSERT_EQ(SQLBindCol(stmt_, 2, SQL_C_CHAR, text, sizeof text, &textLength), SQL_SUCCESS);
  // Unbinding a column that was never bound changes nothing.
  ASSERT_EQ(SQLBindCol(stmt_, 7, SQL_C_CHAR, nullptr, 0, nullptr), SQL_SUCCESS);

  ASSERT_EQ(SQLFetch(stmt_), SQL_SUCCESS);
  EXPECT_EQ(id, 1);
  EXPECT_STREQ(text, "short");
  EXPECT_EQ(textLength, 5);

  // Truncation is a warning, not a failure: the row is delivered and id is set. The text is cut to
  // 7 characters, while textLength gives the full 51, which is how a caller learns how large a
  // buffer it needs.
  EXPECT_EQ(SQLFetch(stmt_), SQL_SUCCESS_WITH_INFO);
  EXPECT_EQ(State(stmt_), "01004");
  EXPECT_EQ(id, 2);
  EXPECT_STREQ(text, "a note ");
  EXPECT_EQ(textLength, (SQLLEN)std::strlen("a note that is longer than thirty characters in all"));

  ASSERT_EQ(SQLFetch(stmt_), SQL_SUCCESS);
  EXPECT_EQ(id, 3);
  EXPECT_EQ(textLength, SQL_NULL_DATA);
}

TEST_F(StatementTest, GetDataInPiecesAndColumnOrder) {
  ASSERT_EQ(SQLExecDirect(stmt_, (SQLCHAR*)"SELECT id, txt FROM \"notes.tab\" WHERE id = 2",
                          SQL_NTS),
            SQL_SUCCESS);
  ASSERT_EQ(SQLFetch(stmt_), SQL_SUCCESS);
  const std::string whole = "a note that is longer than thirty characters in all";
  // Nine characters and the terminator for each piece.
  char piece[10];
  SQLLEN length = 0;
  ASSERT_EQ(SQLGetData(stmt_, 2, SQL_C_CHAR, piece, sizeof piece, &length), SQL_SUCCESS_WITH_INFO);
  EXPECT_STREQ(piece, "a note th");
  EXPECT_EQ(length, (SQLLEN)whole.size());
  ASSERT_EQ(SQLGetData(stmt_, 2, SQL_C_CHAR, piece, sizeof piece, &length), SQL_SUCCESS_WITH_INFO);
  EXPECT_STREQ(piece, "at is lon");
  // The length is what was left before the call, not the size of the piece: 51 at first, then 51 -
  // 9 = 42.
  EXPECT_EQ(length, (SQLLEN)whole.size() - 9);

  // Another column in between restarts column 2 from its beginning.
  SQLINTEGER id = 0;
  ASSERT_EQ(SQLGetData(stmt_, 1, SQL_C_SLONG, &id, 0, &length), SQL_SUCCESS);
  EXPECT_EQ(id, 2);
  std::string read;
  SQLRETURN rc;
  // The 51 characters come as five pieces of 9 with a truncation warning and a last one of 6 with
  // plain success. That last piece ends the loop without being added, so it is appended
  // afterwards.
  while ((rc = SQLGetData(stmt_, 2, SQL_C_CHAR, piece, sizeof piece, &length)) ==
         SQL_SUCCESS_WITH_INFO)
    read += piece;
  ASSERT_EQ(rc, SQL_SUCCESS);
  read += piece;
  EXPECT_EQ(read, whole);

  // The select list has only two columns.
  EXPECT_EQ(SQLGetData(stmt_, 3, SQL_C_CHAR, piece, sizeof piece, &length), SQL_ERROR);
  EXPECT_EQ(State(stmt_), "S1002");
}

TEST_F(StatementTest, ValuesAsOtherCTypes) {
  ASSERT_EQ(SQLExecDirect(stmt_, (SQLCHAR*)"SELECT id, score, age FROM people WHERE id = 3",
                          SQL_NTS),
            SQL_SUCCESS);
  ASSERT_EQ(SQLFetch(stmt_), SQL_SUCCESS);
  double score = 0;
  SQLLEN length = 0;
  // The columns are read in the order 2, 1, 3: SQLGetData does not insist on ascending columns.
  ASSERT_EQ(SQLGetData(stmt_, 2, SQL_C_DOUBLE, &score, 0, &length), SQL_SUCCESS);
  EXPECT_EQ(score, 9.25);
  EXPECT_EQ(length, 8);
  SQLSMALLINT id = 0;
  ASSERT_EQ(SQLGetData(stmt_, 1, SQL_C_SSHORT, &id, 0, &length), SQL_SUCCESS);
  EXPECT_EQ(id, 3);
  // A NULL leaves the buffer alone and reports SQL_NULL_DATA.
  SQLINTEGER age = 77;
  ASSERT_EQ(SQLGetData(stmt_, 3, SQL_C_SLONG, &age, 0, &length), SQL_SUCCESS);
  EXPECT_EQ(length, SQL_NULL_DATA);
  EXPECT_EQ(age, 77);
}

// An INTEGER result beyond 32 bits: its digits as text, its value as a
// double, and out of range for a 32-bit integer type.
TEST_F(StatementTest, IntegerBeyond32Bits) {
  // The single row has id 1, so the result is 123456789000, twelve digits and well above
  // 2147483647.
  ASSERT_EQ(SQLExecDirect(stmt_, (SQLCHAR*)"SELECT id * 123456789 * 1000 FROM one", SQL_NTS),
            SQL_SUCCESS);
  ASSERT_EQ(SQLFetch(stmt_), SQL_SUCCESS);
  SQLINTEGER value = 77;
  SQLLEN length = 0;
  // The refused conversion leaves the buffer untouched and does not use the value up: the same
  // column can still be read as a double next.
  EXPECT_EQ(SQLGetData(stmt_, 1, SQL_C_SLONG, &value, 0, &length), SQL_ERROR);
  Diag d = ReadError(nullptr, nullptr, stmt_);
  EXPECT_EQ(d.state, "22003");
  EXPECT_EQ(d.native, 1011);
  EXPECT_EQ(value, 77);
  double number = 0;
  ASSERT_EQ(SQLGetData(stmt_, 1, SQL_C_DOUBLE, &number, 0, &length), SQL_SUCCESS);
  EXPECT_EQ(number, 123456789000.0);
  // Delivered whole, the value has no more to give on this row.
  EXPECT_EQ(SQLGetData(stmt_, 1, SQL_C_DOUBLE, &number, 0, &length), SQL_NO_DATA_FOUND);
  SQLFreeStmt(stmt_, SQL_CLOSE);
  // The value was used up as a double, so the query runs again to read it as text from its first
  // digit.
  ASSERT_EQ(SQLExecDirect(stmt_, (SQLCHAR*)"SELECT id * 123456789 * 1000 FROM one", SQL_NTS),
            SQL_SUCCESS);
  ASSERT_EQ(SQLFetch(stmt_), SQL_SUCCESS);
  char text[8] = {};
  // Seven of the twelve digits fit beside the terminator; the next call delivers the remaining
  // five.
  ASSERT_EQ(SQLGetData(stmt_, 1, SQL_C_CHAR, text, sizeof text, &length), SQL_SUCCESS_WITH_INFO);
  EXPECT_STREQ(text, "1234567");
  EXPECT_EQ(length, 12);
  ASSERT_EQ(SQLGetData(stmt_, 1, SQL_C_CHAR, text, sizeof text, &length), SQL_SUCCESS);
  EXPECT_STREQ(text, "89000");
  SQLFreeStmt(stmt_, SQL_CLOSE);
}

TEST_F(StatementTest, DescribeBeforeAndAfterExecution) {
  SQLSMALLINT count = -1;
  // The columns are described from the prepared statement alone, before anything is executed. The
  // computed column is described as an INTEGER like id, with a display size of 11 for ten digits
  // and a sign.
  ASSERT_EQ(SQLPrepare(stmt_, (SQLCHAR*)"SELECT name, id, score, id + 1 AS next FROM people", SQL_NTS),
            SQL_SUCCESS);
  ASSERT_EQ(SQLNumResultCols(stmt_, &count), SQL_SUCCESS);
  EXPECT_EQ(count, 4);
  struct Expected {
    const char* name;
    SQLSMALLINT type;
    SQLULEN precision;
    SQLLEN display;
  } expected[] = {{"name", SQL_CHAR, 10, 10},
                  {"id", SQL_INTEGER, 10, 11},
                  {"score", SQL_FLOAT, 15, 22},
                  {"next", SQL_INTEGER, 10, 11}};
  for (SQLUSMALLINT c = 1; c <= 4; ++c) {
    SQLCHAR name[32];
    SQLSMALLINT nameLength = 0, type = 0, scale = -1, nullable = -1;
    SQLULEN precision = 0;
    ASSERT_EQ(SQLDescribeCol(stmt_, c, name, sizeof name, &nameLength, &type, &precision, &scale,
                             &nullable),
              SQL_SUCCESS);
    EXPECT_STREQ((char*)name, expected[c - 1].name);
    EXPECT_EQ(type, expected[c - 1].type) << c;
    EXPECT_EQ(precision, expected[c - 1].precision) << c;
    SQLLEN display = 0;
    ASSERT_EQ(SQLColAttributes(stmt_, c, SQL_COLUMN_DISPLAY_SIZE, nullptr, 0, nullptr, &display),
              SQL_SUCCESS);
    EXPECT_EQ(display, expected[c - 1].display) << c;
  }
  SQLLEN updatable = 0;
  ASSERT_EQ(SQLColAttributes(stmt_, 1, SQL_COLUMN_UPDATABLE, nullptr, 0, nullptr, &updatable),
            SQL_SUCCESS);
  EXPECT_EQ(updatable, SQL_ATTR_READWRITE_UNKNOWN);
  EXPECT_EQ(SQLColAttributes(stmt_, 5, SQL_COLUMN_TYPE, nullptr, 0, nullptr, &updatable), SQL_ERROR);
  EXPECT_EQ(State(stmt_), "S1002");
  // Executing must not change the column count already reported.
  ASSERT_EQ(SQLExecute(stmt_), SQL_SUCCESS);
  ASSERT_EQ(SQLNumResultCols(stmt_, &count), SQL_SUCCESS);
  EXPECT_EQ(count, 4);
}

TEST_F(StatementTest, TakenOverStatementSql) {
  // The text SQL queries the table layer's pseudo-table of two rows.
  ASSERT_EQ(SQLExecDirect(stmt_, (SQLCHAR*)"SQL", SQL_NTS), SQL_SUCCESS);
  SQLSMALLINT count = 0;
  ASSERT_EQ(SQLNumResultCols(stmt_, &count), SQL_SUCCESS);
  EXPECT_EQ(count, 1);
  EXPECT_EQ(SQLFetch(stmt_), SQL_SUCCESS);
  EXPECT_EQ(SQLFetch(stmt_), SQL_SUCCESS);
  EXPECT_EQ(SQLFetch(stmt_), SQL_NO_DATA);
}

TEST_F(StatementTest, RowCountAndStatementsWithoutResult) {
  SQLLEN rows = 0;
  ASSERT_EQ(SQLExecDirect(stmt_, (SQLCHAR*)"SELECT id FROM people", SQL_NTS), SQL_SUCCESS);
  ASSERT_EQ(SQLRowCount(stmt_, &rows), SQL_SUCCESS);
  // -1 is ODBC's answer for "number of rows not known", here for a query that has run but has not
  // been fetched.
  EXPECT_EQ(rows, -1);
  ASSERT_EQ(SQLFreeStmt(stmt_, SQL_CLOSE), SQL_SUCCESS);
  // The refusal also protects the other tests, which share this database.
  EXPECT_EQ(SQLExecDirect(stmt_, (SQLCHAR*)"DELETE FROM people", SQL_NTS), SQL_ERROR);
  Diag d = ReadError(nullptr, nullptr, stmt_);
  EXPECT_EQ(d.native, 301);
  EXPECT_EQ(d.text, "[OSTREL][Kelmora][ISAM]Read only support for VPF tables");
}

TEST_F(StatementTest, ResultFilesLastAsLongAsTheirCursor) {
  TempFolder temp("stmt");
  const char* grouped = "SELECT dept, COUNT(*), AVG(age) FROM people GROUP BY dept";
  ASSERT_EQ(SQLExecDirect(stmt_, (SQLCHAR*)grouped, SQL_NTS), SQL_SUCCESS);
  // The grouped result is written to one temporary file by the execution itself, before the first
  // fetch.
  EXPECT_EQ(temp.Files(), 1);
  // Grouped values as the C types asked for.
  ASSERT_EQ(SQLFetch(stmt_), SQL_SUCCESS);
  // The group of the NULL department comes first, so department 10 is the second row. COUNT(*)
  // counts both of its people, while AVG leaves out Cleo's NULL age: 34 / 1 = 34.
  ASSERT_EQ(SQLFetch(stmt_), SQL_SUCCESS);  // dept 10: Ann 34, Cleo NULL
  SQLINTEGER dept = 0, count = 0;
  double average = 0;
  char text[16] = {};
  ASSERT_EQ(SQLGetData(stmt_, 1, SQL_C_SLONG, &dept, 0, nullptr), SQL_SUCCESS);
  ASSERT_EQ(SQLGetData(stmt_, 2, SQL_C_SLONG, &count, 0, nullptr), SQL_SUCCESS);
  ASSERT_EQ(SQLGetData(stmt_, 3, SQL_C_DOUBLE, &average, 0, nullptr), SQL_SUCCESS);
  // Column 2 was already delivered as an integer. Reading column 3 in between makes it available
  // again, this time as text.
  ASSERT_EQ(SQLGetData(stmt_, 2, SQL_C_CHAR, text, sizeof text, nullptr), SQL_SUCCESS);
  EXPECT_EQ(dept, 10);
  EXPECT_EQ(count, 2);
  EXPECT_EQ(average, 34.0);
  EXPECT_STREQ(text, "2");
  // Closing the cursor deletes the file.
  ASSERT_EQ(SQLFreeStmt(stmt_, SQL_CLOSE), SQL_SUCCESS);
  EXPECT_EQ(temp.Files(), 0);

  // A prepared statement executed again makes a new file each time; freeing
  // the statement deletes the last one.
  ASSERT_EQ(SQLPrepare(stmt_, (SQLCHAR*)"SELECT DISTINCT city FROM people", SQL_NTS), SQL_SUCCESS);
  ASSERT_EQ(SQLExecute(stmt_), SQL_SUCCESS);
  EXPECT_EQ(temp.Files(), 1);
  ASSERT_EQ(SQLFreeStmt(stmt_, SQL_CLOSE), SQL_SUCCESS);
  EXPECT_EQ(temp.Files(), 0);
  ASSERT_EQ(SQLExecute(stmt_), SQL_SUCCESS);
  EXPECT_EQ(temp.Files(), 1);
  // Dropped with its cursor still open, so the drop itself has to delete the file.
  ASSERT_EQ(SQLFreeStmt(stmt_, SQL_DROP), SQL_SUCCESS);
  EXPECT_EQ(temp.Files(), 0);

  // And disconnecting with a result still open.
  stmt_ = NewStatement();
  ASSERT_EQ(SQLExecDirect(stmt_, (SQLCHAR*)grouped, SQL_NTS), SQL_SUCCESS);
  EXPECT_EQ(temp.Files(), 1);
  // The statement is neither closed nor dropped here: disconnecting must release it together with
  // its file. TearDown's own SQLDisconnect then finds nothing to disconnect, which it ignores.
  ASSERT_EQ(SQLDisconnect(dbc_), SQL_SUCCESS);
  EXPECT_EQ(temp.Files(), 0);
}

// A temporary folder that is missing, and one whose path leaves no room
// for a file name in it: the statement fails alike, with the code of the
// step that wanted the file.
TEST_F(StatementTest, ATemporaryFolderThatCannotTakeAFileFailsTheStatement) {
  TempFolder temp("stmt");
  const char* saved = getenv("TMPDIR");
  // Copied at once, because the setenv calls below can invalidate the pointer that getenv
  // returned.
  const std::string folder = saved ? saved : "";
  for (const char* sql : {"SELECT dept, COUNT(*) FROM people GROUP BY dept",
                          "SELECT DISTINCT city FROM people"}) {
    SQLINTEGER natives[2] = {};
    // The first folder does not exist; the second has a name of PATH_MAX characters, so the path
    // is too long before any file name is added.
    const std::string paths[2] = {folder + "/missing", folder + "/" + std::string(PATH_MAX, 'd')};
    for (int i = 0; i < 2; ++i) {
      setenv("TMPDIR", paths[i].c_str(), 1);
      EXPECT_EQ(SQLExecDirect(stmt_, (SQLCHAR*)sql, SQL_NTS), SQL_ERROR) << sql;
      natives[i] = ReadError(nullptr, nullptr, stmt_).native;
      // Which of the two codes appears may depend on the query, but one query must give the same
      // code for both folders, as checked after the loop.
      EXPECT_TRUE(natives[i] == 1045 || natives[i] == 1050) << sql << ": " << natives[i];
      SQLFreeStmt(stmt_, SQL_CLOSE);
    }
    EXPECT_EQ(natives[0], natives[1]) << sql;
  }
  // Put back the folder that was in force when temp was made, so that nothing later runs with the
  // unusable path.
  setenv("TMPDIR", folder.c_str(), 1);
  EXPECT_EQ(temp.Files(), 0);
}

// The ten-way OR over parameter markers reads its rows back through row
// positions, which VPF tables do not give.
TEST_F(StatementTest, TenWayOrOfParametersIsNotSupported) {
  TempFolder temp("stmt");
  std::string sql = "SELECT id FROM people WHERE id = ?";
  // One comparison above and nine added here make ten.
  for (int i = 1; i < 10; ++i) sql += " OR id = ?";
  ASSERT_EQ(SQLPrepare(stmt_, (SQLCHAR*)sql.c_str(), SQL_NTS), SQL_SUCCESS);
  SQLINTEGER values[10];
  SQLLEN lengths[10] = {};
  for (int i = 0; i < 10; ++i) {
    // The values cycle through 1, 2, 3, which are all existing ids, so the failure cannot come
    // from rows that are not found.
    values[i] = i % 3 + 1;
    ASSERT_EQ(SQLBindParameter(stmt_, static_cast<SQLUSMALLINT>(i + 1), SQL_PARAM_INPUT,
                               SQL_C_SLONG, SQL_INTEGER, 10, 0, &values[i], 0, &lengths[i]),
              SQL_SUCCESS);
  }
  // Preparing and binding succeed; only the execution is refused, and it must leave no temporary
  // file.
  EXPECT_EQ(SQLExecute(stmt_), SQL_ERROR);
  const auto error = ReadError(nullptr, nullptr, stmt_);
  EXPECT_EQ(error.native, 3);
  EXPECT_NE(error.text.find("Not supported"), std::string::npos) << error.text;
  EXPECT_EQ(temp.Files(), 0);
}

// With row positions the ten-way OR answers: each qualifying row once, in the
// order in which the disjuncts first find it, and no result file is left
// once the statement is closed.
TEST_F(StatementTest, TenWayOrOfParametersWithRowPositions) {
  // The setting belongs to the connection string, so the connection from SetUp has to be given up
  // first. The same dbc_ is connected again, which leaves it to TearDown as usual.
  SQLFreeStmt(stmt_, SQL_DROP);
  ASSERT_EQ(SQLDisconnect(dbc_), SQL_SUCCESS);
  std::string in = std::string("DRIVER={") + harness::kDriverName + "};DBQ=" + folder_ +
                   ";RowPositions=1";
  ASSERT_TRUE(SQL_SUCCEEDED(SQLDriverConnect(dbc_, nullptr, (SQLCHAR*)in.c_str(), SQL_NTS,
                                             nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT)));
  stmt_ = NewStatement();
  TempFolder temp("stmt");
  // Unlike a helper that closes the cursor, this one leaves it open, so the caller can check the
  // temporary files and close or drop the statement itself.
  auto fetchIds = [&](SQLHSTMT s) {
    std::vector<int> ids;
    SQLINTEGER id = 0;
    SQLLEN got = 0;
    while (SQLFetch(s) == SQL_SUCCESS) {
      EXPECT_EQ(SQLGetData(s, 1, SQL_C_SLONG, &id, 0, &got), SQL_SUCCESS);
      ids.push_back(id);
    }
    return ids;
  };

  // One comparison per disjunct; 9 names no row, 2 and 4 come up again.
  std::string sql = "SELECT id, name FROM people WHERE id = ?";
  for (int i = 1; i < 10; ++i) sql += " OR id = ?";
  ASSERT_EQ(SQLPrepare(stmt_, (SQLCHAR*)sql.c_str(), SQL_NTS), SQL_SUCCESS);
  SQLINTEGER values[10] = {4, 2, 4, 1, 2, 9, 1, 4, 2, 5};
  SQLLEN lengths[10] = {};
  for (int i = 0; i < 10; ++i)
    ASSERT_EQ(SQLBindParameter(stmt_, static_cast<SQLUSMALLINT>(i + 1), SQL_PARAM_INPUT,
                               SQL_C_SLONG, SQL_INTEGER, 10, 0, &values[i], 0, &lengths[i]),
              SQL_SUCCESS);
  ASSERT_EQ(SQLExecute(stmt_), SQL_SUCCESS);
  EXPECT_EQ(temp.Files(), 1);
  EXPECT_EQ(fetchIds(stmt_), (std::vector<int>{4, 2, 1, 5}));
  // The rows are re-read at fetch time: the second column is the row's own.
  ASSERT_EQ(SQLFreeStmt(stmt_, SQL_CLOSE), SQL_SUCCESS);
  EXPECT_EQ(temp.Files(), 0);
  // The values become 3, 2, 4, 1, 2, 9, 1, 4, 2, 5, so the order is now 3, 2, 4, 1, 5. The first
  // row is fetched by hand to read its name, and fetchIds returns the other four.
  values[0] = 3;
  ASSERT_EQ(SQLExecute(stmt_), SQL_SUCCESS);
  ASSERT_EQ(SQLFetch(stmt_), SQL_SUCCESS);
  char name[16] = {};
  SQLLEN got = 0;
  ASSERT_EQ(SQLGetData(stmt_, 2, SQL_C_CHAR, name, sizeof name, &got), SQL_SUCCESS);
  // The column is a fixed 10 characters wide, so the name arrives padded with six blanks.
  EXPECT_STREQ(name, "Cleo      ");
  EXPECT_EQ(fetchIds(stmt_), (std::vector<int>{2, 4, 1, 5}));
  ASSERT_EQ(SQLFreeStmt(stmt_, SQL_DROP), SQL_SUCCESS);
  EXPECT_EQ(temp.Files(), 0);

  // Conjunctions of two comparisons. A NULL parameter compared with "="
  // finds the NULL values, here Eve's department, as it does elsewhere.
  stmt_ = NewStatement();
  sql = "SELECT id FROM people WHERE (city = ? AND dept = ?)";
  for (int i = 1; i < 10; ++i) sql += " OR (city = ? AND dept = ?)";
  ASSERT_EQ(SQLPrepare(stmt_, (SQLCHAR*)sql.c_str(), SQL_NTS), SQL_SUCCESS);
  const char* cities[10] = {"Denver", "Austin", "Boston", "Austin", "Nowhere",
                            "Boston", "Denver", "Austin", "Boston", "Boston"};
  // Pair by pair: Denver/30 finds row 4, Austin/10 rows 1 and 3, Boston/20 row 2, and Boston with
  // NULL row 5. The repeated pairs add nothing, and Nowhere/10 and Austin/99 match no row. The
  // last pair, Boston with a real 0, finds nothing either, so 0 and NULL are kept apart.
  SQLINTEGER depts[10] = {30, 10, 20, 10, 10, 0, 30, 99, 20, 0};
  SQLLEN cityLengths[10], deptLengths[10];
  for (int i = 0; i < 10; ++i) {
    cityLengths[i] = SQL_NTS;
    deptLengths[i] = i == 5 ? SQL_NULL_DATA : 0;
    // Markers are numbered through the whole statement, so pair i uses 2i + 1 and 2i + 2: the pair
    // with the NULL, i = 5, is markers 11 and 12. SQL_NTS in the length variable has the driver
    // measure the city name itself.
    ASSERT_EQ(SQLBindParameter(stmt_, static_cast<SQLUSMALLINT>(2 * i + 1), SQL_PARAM_INPUT,
                               SQL_C_CHAR, SQL_CHAR, 8, 0, (SQLPOINTER)cities[i], 0,
                               &cityLengths[i]),
              SQL_SUCCESS);
    ASSERT_EQ(SQLBindParameter(stmt_, static_cast<SQLUSMALLINT>(2 * i + 2), SQL_PARAM_INPUT,
                               SQL_C_SLONG, SQL_INTEGER, 10, 0, &depts[i], 0, &deptLengths[i]),
              SQL_SUCCESS);
  }
  ASSERT_EQ(SQLExecute(stmt_), SQL_SUCCESS);
  EXPECT_EQ(fetchIds(stmt_), (std::vector<int>{4, 1, 3, 2, 5}));
  ASSERT_EQ(SQLFreeStmt(stmt_, SQL_DROP), SQL_SUCCESS);
  EXPECT_EQ(temp.Files(), 0);
  // Leaves stmt_ holding a live handle instead of the dropped one.
  stmt_ = NewStatement();
}

}  // namespace
