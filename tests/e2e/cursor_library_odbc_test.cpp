// Through unixODBC's cursor library, which an application gets by asking for
// it (SQL_CUR_USE_ODBC) and which PDO gets by default: unixODBC loads it for
// every 2.x driver whose SQL_FETCH_DIRECTION lacks SQL_FD_FETCH_PRIOR, as
// this forward-only one does. Bound parameters and fetching through it give
// the rows. (Parameters sent at execution are not tried: the cursor library
// sets up its column buffers only when SQLExecute itself succeeds, and
// crashes fetching after an SQLParamData sequence.)
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "harness.h"
#include "odbc_util.h"
#include "sql_fixtures.h"

namespace {

// Whether unixODBC has loaded its cursor library into this process.
bool CursorLibraryLoaded() {
  std::ifstream maps("/proc/self/maps");
  std::string line;
  while (std::getline(maps, line))
    if (line.find("libodbccr") != std::string::npos) return true;
  return false;
}

class CursorLibraryTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    folder_ = harness::MakeFolder("cursor-library");
    WriteSqlFixtures(folder_);
  }
  void SetUp() override {
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env_), SQL_SUCCESS);
    ASSERT_EQ(SQLSetEnvAttr(env_, SQL_ATTR_ODBC_VERSION, (SQLPOINTER)SQL_OV_ODBC3, 0),
              SQL_SUCCESS);
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DBC, env_, &dbc_), SQL_SUCCESS);
    ASSERT_EQ(SQLSetConnectAttr(dbc_, SQL_ATTR_ODBC_CURSORS, (SQLPOINTER)SQL_CUR_USE_ODBC, 0),
              SQL_SUCCESS);
    std::string in = std::string("DRIVER={") + harness::kDriverName + "};DBQ=" + folder_;
    ASSERT_TRUE(SQL_SUCCEEDED(SQLDriverConnect(dbc_, nullptr, (SQLCHAR*)in.c_str(), SQL_NTS,
                                               nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT)));
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, dbc_, &stmt_), SQL_SUCCESS);
  }
  void TearDown() override {
    SQLFreeHandle(SQL_HANDLE_STMT, stmt_);
    SQLDisconnect(dbc_);
    SQLFreeHandle(SQL_HANDLE_DBC, dbc_);
    SQLFreeHandle(SQL_HANDLE_ENV, env_);
  }
  // The rows as "id|text", fetched with SQLFetchScroll into bound columns,
  // as PDO fetches.
  std::vector<std::string> FetchBound() {
    SQLINTEGER id = 0;
    char text[32] = {};
    SQLLEN idLength = 0, textLength = 0;
    EXPECT_EQ(SQLBindCol(stmt_, 1, SQL_C_SLONG, &id, sizeof id, &idLength), SQL_SUCCESS);
    EXPECT_EQ(SQLBindCol(stmt_, 2, SQL_C_CHAR, text, sizeof text, &textLength), SQL_SUCCESS);
    std::vector<std::string> rows;
    SQLRETURN rc;
    while ((rc = SQLFetchScroll(stmt_, SQL_FETCH_NEXT, 0)) == SQL_SUCCESS)
      rows.push_back(std::to_string(id) + "|" + text);
    EXPECT_EQ(rc, SQL_NO_DATA);
    SQLCloseCursor(stmt_);
    SQLFreeStmt(stmt_, SQL_UNBIND);
    return rows;
  }
  static std::string folder_;
  SQLHENV env_ = nullptr;
  SQLHDBC dbc_ = nullptr;
  SQLHSTMT stmt_ = nullptr;
};

std::string CursorLibraryTest::folder_;

TEST_F(CursorLibraryTest, JoinAndBoundParametersGiveTheirRows) {
  ASSERT_TRUE(CursorLibraryLoaded());
  ASSERT_EQ(SQLExecDirect(stmt_,
                          (SQLCHAR*)"SELECT p.id, d.title FROM people p, depts d "
                                    "WHERE d.id = p.dept AND p.age > 30",
                          SQL_NTS),
            SQL_SUCCESS);
  EXPECT_EQ(FetchBound(), (std::vector<std::string>{"1|Sales       ", "2|Research    "}));

  ASSERT_EQ(SQLPrepare(stmt_, (SQLCHAR*)"SELECT id, name FROM people WHERE city = ? AND age > ?",
                       SQL_NTS),
            SQL_SUCCESS);
  char city[16] = "Boston";
  SQLLEN cityLength = SQL_NTS;
  SQLINTEGER age = 40;
  ASSERT_EQ(SQLBindParameter(stmt_, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_CHAR, 8, 0, city,
                             sizeof city, &cityLength),
            SQL_SUCCESS);
  ASSERT_EQ(SQLBindParameter(stmt_, 2, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 10, 0, &age, 0,
                             nullptr),
            SQL_SUCCESS);
  ASSERT_EQ(SQLExecute(stmt_), SQL_SUCCESS);
  EXPECT_EQ(FetchBound(), (std::vector<std::string>{"2|bob       ", "5|Eve  x    "}));
  // Executed again with other values, the cursor library takes the new result.
  age = 30;
  std::strcpy(city, "Austin");
  ASSERT_EQ(SQLExecute(stmt_), SQL_SUCCESS);
  EXPECT_EQ(FetchBound(), (std::vector<std::string>{"1|Ann       "}));
}

}  // namespace
