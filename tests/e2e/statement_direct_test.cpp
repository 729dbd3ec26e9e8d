// Statement states checked on the driver itself. The Driver Manager keeps
// its own statement state machine and answers a call out of sequence with
// S1010 without calling the driver (SQLExecute on an open cursor, or after
// SQLExecDirect and SQL_CLOSE; SQLNumResultCols and SQLRowCount on a fresh
// or closed statement), so these answers are reached by loading the library
// directly.
#include <string>

#include "direct_driver.h"
#include "sql_fixtures.h"

namespace {

class StatementDirectTest : public DirectConnectionTest {
 protected:
  static void SetUpTestSuite() {
    folder_ = harness::MakeFolder("sqldb-direct");
    WriteSqlFixtures(folder_);
  }
  void SetUp() override { ConnectTo(folder_); }
  void TearDown() override { FN(SQLFreeEnv)(env_); }
  std::string State() {
    SQLCHAR state[6] = {};
    SQLINTEGER native = 0;
    SQLCHAR text[512];
    FN(SQLError)(nullptr, nullptr, stmt_, state, &native, text, sizeof text, nullptr);
    return reinterpret_cast<char*>(state);
  }
  SQLRETURN Exec(const char* sql) { return FN(SQLExecDirect)(stmt_, (SQLCHAR*)sql, SQL_NTS); }
  static std::string folder_;
};

std::string StatementDirectTest::folder_;

TEST_F(StatementDirectTest, ExecuteNeedsAClosedCursorAndAPreparedStatement) {
  ASSERT_EQ(FN(SQLPrepare)(stmt_, (SQLCHAR*)"SELECT id FROM people", SQL_NTS), SQL_SUCCESS);
  ASSERT_EQ(FN(SQLExecute)(stmt_), SQL_SUCCESS);
  EXPECT_EQ(FN(SQLExecute)(stmt_), SQL_ERROR);
  EXPECT_EQ(State(), "24000");
  EXPECT_EQ(FN(SQLPrepare)(stmt_, (SQLCHAR*)"SELECT id FROM one", SQL_NTS), SQL_ERROR);
  EXPECT_EQ(State(), "24000");
  // SQL_CLOSE keeps a prepared statement.
  ASSERT_EQ(FN(SQLFreeStmt)(stmt_, SQL_CLOSE), SQL_SUCCESS);
  ASSERT_EQ(FN(SQLExecute)(stmt_), SQL_SUCCESS);
  ASSERT_EQ(FN(SQLFreeStmt)(stmt_, SQL_CLOSE), SQL_SUCCESS);
  // SQLExecDirect does not.
  ASSERT_EQ(Exec("SELECT id FROM people"), SQL_SUCCESS);
  ASSERT_EQ(FN(SQLFreeStmt)(stmt_, SQL_CLOSE), SQL_SUCCESS);
  EXPECT_EQ(FN(SQLExecute)(stmt_), SQL_ERROR);
  EXPECT_EQ(State(), "24000");
  // Nothing prepared at all.
  SQLHSTMT fresh = nullptr;
  ASSERT_EQ(FN(SQLAllocStmt)(dbc_, &fresh), SQL_SUCCESS);
  EXPECT_EQ(FN(SQLExecute)(fresh), SQL_ERROR);
}

TEST_F(StatementDirectTest, FetchAndGetDataWithoutARow) {
  char buffer[8];
  SQLLEN length = 0;
  // A fresh statement has no result: fetching answers no data, reading 24000.
  EXPECT_EQ(FN(SQLFetch)(stmt_), SQL_NO_DATA_FOUND);
  EXPECT_EQ(FN(SQLGetData)(stmt_, 1, SQL_C_CHAR, buffer, sizeof buffer, &length), SQL_ERROR);
  EXPECT_EQ(State(), "24000");
  ASSERT_EQ(Exec("SELECT id FROM one"), SQL_SUCCESS);
  EXPECT_EQ(FN(SQLGetData)(stmt_, 1, SQL_C_CHAR, buffer, sizeof buffer, &length), SQL_ERROR);
  EXPECT_EQ(State(), "24000");
  ASSERT_EQ(FN(SQLFetch)(stmt_), SQL_SUCCESS);
  ASSERT_EQ(FN(SQLGetData)(stmt_, 1, SQL_C_CHAR, buffer, sizeof buffer, &length), SQL_SUCCESS);
  EXPECT_STREQ(buffer, "1");
  EXPECT_EQ(FN(SQLFetch)(stmt_), SQL_NO_DATA_FOUND);
  EXPECT_EQ(FN(SQLGetData)(stmt_, 1, SQL_C_CHAR, buffer, sizeof buffer, &length), SQL_ERROR);
  EXPECT_EQ(State(), "24000");
  EXPECT_EQ(FN(SQLFetch)(stmt_), SQL_NO_DATA_FOUND);
}

TEST_F(StatementDirectTest, DescribeAndRowCountOfStatementsWithoutResult) {
  SQLSMALLINT count = -1;
  ASSERT_EQ(FN(SQLNumResultCols)(stmt_, &count), SQL_SUCCESS);
  EXPECT_EQ(count, 0);
  SQLLEN rows = 0;
  ASSERT_EQ(FN(SQLRowCount)(stmt_, &rows), SQL_SUCCESS);
  EXPECT_EQ(rows, -1);
  SQLLEN value = 0;
  EXPECT_EQ(FN(SQLColAttributes)(stmt_, 1, SQL_COLUMN_TYPE, nullptr, 0, nullptr, &value), SQL_ERROR);
  EXPECT_EQ(State(), "24000");
  // A taken-over statement without a table has no columns.
  ASSERT_EQ(FN(SQLPrepare)(stmt_, (SQLCHAR*)"MessageBox(?,?)", SQL_NTS), SQL_SUCCESS);
  ASSERT_EQ(FN(SQLNumResultCols)(stmt_, &count), SQL_SUCCESS);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(FN(SQLColAttributes)(stmt_, 1, SQL_COLUMN_NAME, nullptr, 0, nullptr, nullptr), SQL_ERROR);
  EXPECT_EQ(State(), "S1002");
  // A statement that needs its two parameters fails without them.
  EXPECT_EQ(FN(SQLExecute)(stmt_), SQL_ERROR);
  EXPECT_EQ(State(), "07001");
}

TEST_F(StatementDirectTest, ColumnNamesOfExpressions) {
  ASSERT_EQ(FN(SQLPrepare)(stmt_, (SQLCHAR*)"SELECT id * 2, id AS n FROM one", SQL_NTS), SQL_SUCCESS);
  SQLCHAR name[16] = "x";
  SQLSMALLINT length = -1;
  ASSERT_EQ(FN(SQLColAttributes)(stmt_, 1, SQL_COLUMN_NAME, name, sizeof name, &length, nullptr),
            SQL_SUCCESS);
  EXPECT_STREQ((char*)name, "");
  EXPECT_EQ(length, 0);
  ASSERT_EQ(FN(SQLColAttributes)(stmt_, 2, SQL_COLUMN_LABEL, name, sizeof name, &length, nullptr),
            SQL_SUCCESS);
  EXPECT_STREQ((char*)name, "n");
  ASSERT_EQ(FN(SQLColAttributes)(stmt_, 2, SQL_COLUMN_TABLE_NAME, name, 2, &length, nullptr),
            SQL_SUCCESS_WITH_INFO);
  EXPECT_STREQ((char*)name, "o");
  EXPECT_EQ(length, 3);
  EXPECT_EQ(FN(SQLColAttributes)(stmt_, 0, SQL_COLUMN_NAME, name, sizeof name, &length, nullptr),
            SQL_ERROR);
  EXPECT_EQ(State(), "S1002");
  EXPECT_EQ(FN(SQLColAttributes)(stmt_, 1, 19, name, sizeof name, &length, nullptr), SQL_ERROR);
  EXPECT_EQ(State(), "IM001");
  EXPECT_EQ(FN(SQLColAttributes)(stmt_, 1, 1000, name, sizeof name, &length, nullptr), SQL_ERROR);
  EXPECT_EQ(State(), "S1091");
}

}  // namespace
