// Calls that the ODBC client libraries make beyond the core ones, on the
// driver itself: the statement options and their ODBC 3 names, which Qt and
// LibreOffice set and read before every query; SQLDescribeParam, by which
// PDO and others choose how to bind; and SQL_C_DEFAULT retrieval of numbers.
#include <cstring>
#include <string>
#include <vector>

#include "direct_driver.h"
#include "sql_fixtures.h"

namespace {

class ClientCallsTest : public DirectConnectionTest {
 protected:
  static void SetUpTestSuite() {
    folder_ = harness::MakeFolder("client-calls");
    WriteSqlFixtures(folder_);
  }
  void SetUp() override { ConnectTo(folder_); }
  void TearDown() override {
    FN(SQLDisconnect)(dbc_);
    FN(SQLFreeEnv)(env_);
  }
  // The statement's error record as "STATE native".
  std::string Error() {
    SQLCHAR state[6] = {};
    SQLINTEGER native = 0;
    SQLCHAR text[512];
    if (FN(SQLError)(nullptr, nullptr, stmt_, state, &native, text, sizeof text, nullptr) !=
        SQL_SUCCESS)
      return "none";
    return reinterpret_cast<char*>(state) + (" " + std::to_string(native));
  }

  static std::string folder_;
};

std::string ClientCallsTest::folder_;

// Statement options through both names: a value the driver has is kept; a
// value ODBC lets it substitute is replaced by one it has, with 01S02, and
// reading answers the value in force; a value ODBC does not define is S1009;
// a value of an option the driver cannot substitute stays S1C00.
TEST_F(ClientCallsTest, StatementOptionsKeepOrSubstituteTheirValues) {
  struct Case {
    int option;
    SQLULEN value;
    SQLRETURN rc;
    const char* error;  // "none" for SQL_SUCCESS
    SQLULEN inForce;
  };
  const Case cases[] = {
      {SQL_QUERY_TIMEOUT, 0, SQL_SUCCESS, "none", 0},
      {SQL_QUERY_TIMEOUT, 30, SQL_SUCCESS_WITH_INFO, "01S02 1054", 0},
      {SQL_MAX_ROWS, 25, SQL_SUCCESS, "none", 25},
      {SQL_MAX_ROWS, 0, SQL_SUCCESS, "none", 0},
      {SQL_MAX_LENGTH, 100, SQL_SUCCESS, "none", 100},
      {SQL_MAX_LENGTH, 0, SQL_SUCCESS, "none", 0},
      {SQL_NOSCAN, 0, SQL_SUCCESS, "none", 0},
      {SQL_NOSCAN, 1, SQL_ERROR, "S1C00 1010", 0},
      {SQL_ASYNC_ENABLE, 1, SQL_ERROR, "S1C00 1010", 0},
      {SQL_USE_BOOKMARKS, 1, SQL_ERROR, "S1C00 1010", 0},
      {SQL_RETRIEVE_DATA, SQL_RD_OFF, SQL_ERROR, "S1C00 1010", SQL_RD_ON},
      {SQL_BIND_TYPE, 24, SQL_SUCCESS, "none", 24},
      {SQL_BIND_TYPE, SQL_BIND_BY_COLUMN, SQL_SUCCESS, "none", SQL_BIND_BY_COLUMN},
      {SQL_CURSOR_TYPE, SQL_CURSOR_STATIC, SQL_SUCCESS, "none", SQL_CURSOR_STATIC},
      {SQL_CURSOR_TYPE, SQL_CURSOR_KEYSET_DRIVEN, SQL_SUCCESS_WITH_INFO, "01S02 1054",
       SQL_CURSOR_STATIC},
      {SQL_CURSOR_TYPE, SQL_CURSOR_DYNAMIC, SQL_SUCCESS_WITH_INFO, "01S02 1054", SQL_CURSOR_STATIC},
      {SQL_CURSOR_TYPE, 9, SQL_ERROR, "S1009 1058", SQL_CURSOR_STATIC},
      {SQL_CURSOR_TYPE, SQL_CURSOR_FORWARD_ONLY, SQL_SUCCESS, "none", SQL_CURSOR_FORWARD_ONLY},
      {SQL_CONCURRENCY, SQL_CONCUR_READ_ONLY, SQL_SUCCESS, "none", SQL_CONCUR_READ_ONLY},
      {SQL_CONCURRENCY, SQL_CONCUR_LOCK, SQL_SUCCESS_WITH_INFO, "01S02 1054", SQL_CONCUR_READ_ONLY},
      {SQL_CONCURRENCY, SQL_CONCUR_VALUES, SQL_SUCCESS_WITH_INFO, "01S02 1054",
       SQL_CONCUR_READ_ONLY},
      {SQL_CONCURRENCY, 0, SQL_ERROR, "S1009 1058", SQL_CONCUR_READ_ONLY},
      {SQL_KEYSET_SIZE, 0, SQL_SUCCESS, "none", 0},
      {SQL_KEYSET_SIZE, 100, SQL_SUCCESS_WITH_INFO, "01S02 1054", 0},
      {SQL_ROWSET_SIZE, 1024, SQL_SUCCESS, "none", 1024},
      {SQL_ROWSET_SIZE, 1000000, SQL_SUCCESS_WITH_INFO, "01S02 1054", 4096},
      {SQL_ROWSET_SIZE, 0, SQL_ERROR, "S1009 1058", 4096},
      {SQL_ROWSET_SIZE, 1, SQL_SUCCESS, "none", 1},
  };
  for (bool odbc3 : {false, true}) {
    for (const Case& c : cases) {
      const std::string label = std::to_string(c.option) + "=" + std::to_string(c.value) +
                                (odbc3 ? " (SQLSetStmtAttr)" : "");
      const SQLRETURN rc =
          odbc3 ? FN(SQLSetStmtAttr)(stmt_, c.option, (SQLPOINTER)c.value, 0)
                : FN(SQLSetStmtOption)(stmt_, c.option, c.value);
      EXPECT_EQ(rc, c.rc) << label;
      EXPECT_EQ(Error(), c.error) << label;
      SQLUINTEGER narrow = 0x5555;
      EXPECT_EQ(FN(SQLGetStmtOption)(stmt_, c.option, &narrow), SQL_SUCCESS) << label;
      EXPECT_EQ(narrow, c.inForce) << label;
      // ODBC 3 applications read these as SQLULEN: all of it is written.
      SQLULEN wide = ~SQLULEN{0};
      SQLINTEGER length = 0;
      EXPECT_EQ(FN(SQLGetStmtAttr)(stmt_, c.option, &wide, 0, &length), SQL_SUCCESS) << label;
      EXPECT_EQ(wide, c.inForce) << label;
      EXPECT_EQ(length, (SQLINTEGER)sizeof(SQLULEN));
    }
  }
  // SQL_ATTR_CURSOR_SCROLLABLE follows the cursor type both ways.
  SQLULEN scrollable = 7;
  EXPECT_EQ(FN(SQLGetStmtAttr)(stmt_, SQL_ATTR_CURSOR_SCROLLABLE, &scrollable, 0, nullptr),
            SQL_SUCCESS);
  EXPECT_EQ(scrollable, (SQLULEN)SQL_NONSCROLLABLE);
  EXPECT_EQ(FN(SQLSetStmtAttr)(stmt_, SQL_ATTR_CURSOR_SCROLLABLE, (SQLPOINTER)SQL_SCROLLABLE, 0),
            SQL_SUCCESS);
  SQLULEN type = 0;
  EXPECT_EQ(FN(SQLGetStmtAttr)(stmt_, SQL_ATTR_CURSOR_TYPE, &type, 0, nullptr), SQL_SUCCESS);
  EXPECT_EQ(type, (SQLULEN)SQL_CURSOR_STATIC);
  EXPECT_EQ(FN(SQLSetStmtAttr)(stmt_, SQL_ATTR_CURSOR_TYPE, (SQLPOINTER)SQL_CURSOR_FORWARD_ONLY, 0),
            SQL_SUCCESS);
  EXPECT_EQ(FN(SQLGetStmtAttr)(stmt_, SQL_ATTR_CURSOR_SCROLLABLE, &scrollable, 0, nullptr),
            SQL_SUCCESS);
  EXPECT_EQ(scrollable, (SQLULEN)SQL_NONSCROLLABLE);

  // Options without a value here, the read-only row number, and numbers
  // of 1000 and more, as before.
  SQLUINTEGER value = 0;
  for (int option : {SQL_SIMULATE_CURSOR}) {
    EXPECT_EQ(FN(SQLGetStmtOption)(stmt_, option, &value), SQL_ERROR) << option;
    EXPECT_EQ(Error(), "S1C00 1010") << option;
    EXPECT_EQ(FN(SQLSetStmtOption)(stmt_, option, 0), SQL_ERROR) << option;
  }
  EXPECT_EQ(FN(SQLGetStmtOption)(stmt_, SQL_ROW_NUMBER, &value), SQL_SUCCESS);
  EXPECT_EQ(value, 0u);
  EXPECT_EQ(FN(SQLSetStmtOption)(stmt_, SQL_ROW_NUMBER, 0), SQL_ERROR);
  EXPECT_EQ(FN(SQLSetStmtAttr)(stmt_, SQL_ATTR_ROW_ARRAY_SIZE, (SQLPOINTER)1, 0), SQL_ERROR);
  EXPECT_EQ(Error(), "S1C00 1010");
  EXPECT_EQ(FN(SQLSetStmtAttr)(stmt_, SQL_ATTR_APP_ROW_DESC, nullptr, 0), SQL_ERROR);
  EXPECT_EQ(Error(), "S1092 1042");
  EXPECT_EQ(FN(SQLGetStmtAttr)(stmt_, SQL_ATTR_APP_ROW_DESC, &value, 0, nullptr), SQL_ERROR);
  EXPECT_EQ(Error(), "S1092 1042");
}

// Each marker is described as analysis typed it from the other side of its
// operator.
TEST_F(ClientCallsTest, DescribeParamGivesTheMarkersTypes) {
  SQLSMALLINT type = 0, scale = 0, nullable = 0;
  SQLULEN size = 0;
  EXPECT_EQ(FN(SQLDescribeParam)(stmt_, 1, &type, &size, &scale, &nullable), SQL_ERROR);
  EXPECT_EQ(Error(), "24000 1007");

  struct Marker {
    SQLSMALLINT type;
    SQLULEN size;
    SQLSMALLINT scale;
  };
  struct Case {
    const char* sql;
    std::vector<Marker> markers;
  };
  const Case cases[] = {
      {"SELECT p.id FROM people p, depts d WHERE d.id = p.dept AND p.name = ? AND p.age > ?",
       {{SQL_CHAR, 10, 0}, {SQL_INTEGER, 10, 0}}},
      {"SELECT id FROM people WHERE score < ? OR city LIKE ?", {{SQL_FLOAT, 15, 0}, {SQL_CHAR, 8, 0}}},
      {"SELECT id FROM people WHERE age + ? > 3 AND id IN (?, 2)",
       {{SQL_INTEGER, 10, 0}, {SQL_INTEGER, 10, 0}}},
      {"SELECT id FROM people WHERE {d '1999-01-02'} = ?", {{SQL_DATE, 10, 0}}},
      {"SELECT id FROM people WHERE 2.50 = ?", {{SQL_DECIMAL, 3, 2}}},
      {"MessageBox(?,?)", {{SQL_VARCHAR, 255, 0}, {SQL_VARCHAR, 255, 0}}},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(FN(SQLPrepare)(stmt_, (SQLCHAR*)c.sql, SQL_NTS), SQL_SUCCESS) << c.sql;
    for (std::size_t i = 0; i < c.markers.size(); ++i) {
      type = scale = nullable = -9;
      size = 9999;
      ASSERT_EQ(FN(SQLDescribeParam)(stmt_, i + 1, &type, &size, &scale, &nullable), SQL_SUCCESS)
          << c.sql << " " << i + 1;
      EXPECT_EQ(type, c.markers[i].type) << c.sql << " " << i + 1;
      EXPECT_EQ(size, c.markers[i].size) << c.sql << " " << i + 1;
      EXPECT_EQ(scale, c.markers[i].scale) << c.sql << " " << i + 1;
      EXPECT_EQ(nullable, SQL_NULLABLE) << c.sql << " " << i + 1;
    }
    EXPECT_EQ(FN(SQLDescribeParam)(stmt_, c.markers.size() + 1, &type, &size, &scale, &nullable),
              SQL_ERROR)
        << c.sql;
    EXPECT_EQ(Error(), "S1002 1008") << c.sql;
    EXPECT_EQ(FN(SQLDescribeParam)(stmt_, 0, nullptr, nullptr, nullptr, nullptr), SQL_ERROR);
    EXPECT_EQ(Error(), "S1002 1008");
  }
  // Markers whose type nothing decides still fail the prepare.
  for (const char* sql : {"SELECT id FROM people WHERE ? = ?", "SELECT id FROM people WHERE -? > 1"}) {
    EXPECT_EQ(FN(SQLPrepare)(stmt_, (SQLCHAR*)sql, SQL_NTS), SQL_ERROR) << sql;
    EXPECT_EQ(Error(), "S0000 1022") << sql;
    EXPECT_EQ(FN(SQLDescribeParam)(stmt_, 1, &type, &size, &scale, &nullable), SQL_ERROR);
    EXPECT_EQ(Error(), "24000 1007");
  }
}

// SQL_C_DEFAULT and SQL_C_BINARY of a number take the default C type of the
// item's SQL type, most of which have negative codes (SQL_C_SLONG is -16).
TEST_F(ClientCallsTest, DefaultCTypeOfNumbersAndExpressions) {
  ASSERT_EQ(FN(SQLExecDirect)(stmt_,
                              (SQLCHAR*)"SELECT id * 2, id, score * 2, age - 1, 1.5 * 3 "
                                        "FROM people WHERE id = 2",
                              SQL_NTS),
            SQL_SUCCESS);
  ASSERT_EQ(FN(SQLFetch)(stmt_), SQL_SUCCESS);
  for (SQLSMALLINT cType : {SQL_C_DEFAULT, SQL_C_BINARY}) {
    SQLINTEGER whole = 0;
    SQLLEN length = 0;
    ASSERT_EQ(FN(SQLGetData)(stmt_, 1, cType, &whole, sizeof whole, &length), SQL_SUCCESS)
        << cType << " " << Error();
    EXPECT_EQ(whole, 4);
    EXPECT_EQ(length, 4);
    ASSERT_EQ(FN(SQLGetData)(stmt_, 2, cType, &whole, sizeof whole, &length), SQL_SUCCESS);
    EXPECT_EQ(whole, 2);
    ASSERT_EQ(FN(SQLGetData)(stmt_, 4, cType, &whole, sizeof whole, &length), SQL_SUCCESS);
    EXPECT_EQ(whole, 40);
    double real = 0;
    ASSERT_EQ(FN(SQLGetData)(stmt_, 3, cType, &real, sizeof real, &length), SQL_SUCCESS)
        << Error();
    EXPECT_NEAR(real, 0.6, 1e-6);
    EXPECT_EQ(length, 8);
  }
  // As bytes, the number must fit the buffer given: one too small gets
  // nothing and 22003 (an 8-byte double into 3 bytes, a 4-byte integer into
  // 2), one of the size the number.
  for (SQLUSMALLINT column : {SQLUSMALLINT{1}, SQLUSMALLINT{3}}) {
    unsigned char bytes[16];
    std::memset(bytes, 0x55, sizeof bytes);
    SQLLEN got = -7;
    const SQLLEN room = column == 1 ? 2 : 3;
    EXPECT_EQ(FN(SQLGetData)(stmt_, column, SQL_C_BINARY, bytes, room, &got), SQL_ERROR) << column;
    EXPECT_EQ(Error(), "22003 1011") << column;
    for (unsigned char b : bytes) ASSERT_EQ(b, 0x55) << column;
  }
  {
    SQLINTEGER whole = 0;
    SQLLEN got = 0;
    ASSERT_EQ(FN(SQLGetData)(stmt_, 2, SQL_C_BINARY, &whole, 4, &got), SQL_SUCCESS) << Error();
    EXPECT_EQ(whole, 2);
    EXPECT_EQ(got, 4);
  }
  // A decimal defaults to its text.
  char text[32] = {};
  SQLLEN length = 0;
  ASSERT_EQ(FN(SQLGetData)(stmt_, 5, SQL_C_DEFAULT, text, sizeof text, &length), SQL_SUCCESS)
      << Error();
  EXPECT_STREQ(text, "4.5");
  // Bound with SQL_C_DEFAULT, the same answer arrives at fetch.
  ASSERT_EQ(FN(SQLFreeStmt)(stmt_, SQL_CLOSE), SQL_SUCCESS);
  ASSERT_EQ(FN(SQLExecDirect)(stmt_, (SQLCHAR*)"SELECT id * 3 FROM people WHERE id = 5", SQL_NTS),
            SQL_SUCCESS);
  SQLINTEGER bound = 0;
  ASSERT_EQ(FN(SQLBindCol)(stmt_, 1, SQL_C_DEFAULT, &bound, sizeof bound, &length), SQL_SUCCESS);
  ASSERT_EQ(FN(SQLFetch)(stmt_), SQL_SUCCESS) << Error();
  EXPECT_EQ(bound, 15);
}

}  // namespace
