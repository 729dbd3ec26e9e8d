// Catalog result sets, type information, SQLNumParams and SQLExtendedFetch on
// the driver itself. Loaded directly, the answers arrive as the driver gives
// them: unixODBC would rewrite SQLSTATEs and date type codes for an ODBC 3
// application and answer some calls out of sequence itself (SQLNumParams on
// a fresh statement is its S1010, never the driver's 24000).
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "direct_driver.h"
#include "sql_fixtures.h"
#include "vpf_writer.h"

namespace {

using Rows = std::vector<std::vector<std::string>>;

// A catalog folder: ".DBF" entries of several spellings, files that are not
// entries, and the VPF tables alpha and beta behind two of the entries.
void WriteCatalogFolder(const std::string& dir) {
  for (const char* name : {"ROADS.DBF", "rivers.dbf", "Rail.DbF", "towns.dbf", "r.dbx", "roads",
                           "alpha.DBF", "beta.dbf", "ghost.dbf"})
    vpftest::WriteBytes(dir + "/" + name, "");
  vpftest::TableSpec alpha;
  alpha.columns = {{"id", 'I', 1, 'P'}, {"nam", 'T', 8}, {"code", 'S', 1}, {"nx", 'F', 1}};
  alpha.rows = {{1, "a", 2, 0.5}};
  vpftest::WriteTable(dir, "alpha", alpha);
  vpftest::TableSpec beta;
  beta.columns = {{"nbr", 'I', 1}, {"id", 'I', 1, 'P'}, {"name", 'T', 4}};
  vpftest::WriteTable(dir, "beta", beta);
}

class CatalogTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    catalog_ = harness::MakeFolder("catalog");
    WriteCatalogFolder(catalog_);
    empty_ = harness::MakeFolder("catalog-empty");
    vpfOnly_ = harness::MakeFolder("catalog-vpf-only");
    WriteSqlFixtures(vpfOnly_);
    for (const char* entry : {"people.DBF", "depts.dbf", "ghost.DBF"})
      std::remove((vpfOnly_ + "/" + entry).c_str());
  }
  void SetUp() override {
    ASSERT_NE(TheDriver().library, nullptr);
    ASSERT_EQ(FN(SQLAllocEnv)(&env_), SQL_SUCCESS);
  }
  void TearDown() override { FN(SQLFreeEnv)(env_); }

  // A statement on a new connection to a folder.
  SQLHSTMT Connect(const std::string& folder, const std::string& keywords = "") {
    SQLHDBC dbc = nullptr;
    EXPECT_EQ(FN(SQLAllocConnect)(env_, &dbc), SQL_SUCCESS);
    std::string in = "DBQ=" + folder + keywords;
    EXPECT_EQ(FN(SQLDriverConnect)(dbc, nullptr, (SQLCHAR*)in.c_str(), SQL_NTS, nullptr, 0,
                                   nullptr, SQL_DRIVER_NOPROMPT),
              SQL_SUCCESS);
    SQLHSTMT stmt = nullptr;
    EXPECT_EQ(FN(SQLAllocStmt)(dbc, &stmt), SQL_SUCCESS);
    return stmt;
  }
  std::string State(SQLHSTMT stmt) {
    SQLCHAR state[6] = {};
    SQLINTEGER native = 0;
    SQLCHAR text[512];
    FN(SQLError)(nullptr, nullptr, stmt, state, &native, text, sizeof text, nullptr);
    return reinterpret_cast<char*>(state);
  }
  // Every row as text ("NULL" for NULL), read with SQLFetch and SQLGetData.
  Rows Fetch(SQLHSTMT stmt) {
    Rows rows;
    SQLSMALLINT columns = 0;
    EXPECT_EQ(FN(SQLNumResultCols)(stmt, &columns), SQL_SUCCESS);
    SQLRETURN rc;
    while ((rc = FN(SQLFetch)(stmt)) == SQL_SUCCESS) {
      std::vector<std::string> row;
      for (SQLUSMALLINT c = 1; c <= columns; ++c) {
        char value[300];
        SQLLEN length = 0;
        EXPECT_EQ(FN(SQLGetData)(stmt, c, SQL_C_CHAR, value, sizeof value, &length), SQL_SUCCESS);
        row.push_back(length == SQL_NULL_DATA ? "NULL" : value);
      }
      rows.push_back(row);
    }
    EXPECT_EQ(rc, SQL_NO_DATA_FOUND);
    FN(SQLFreeStmt)(stmt, SQL_CLOSE);
    return rows;
  }
  std::vector<std::string> Column(const Rows& rows, std::size_t index) {
    std::vector<std::string> values;
    for (const auto& row : rows) values.push_back(row.at(index));
    return values;
  }
  SQLRETURN Tables(SQLHSTMT stmt, const char* name, const char* type) {
    return FN(SQLTables)(stmt, nullptr, 0, nullptr, 0, (SQLCHAR*)name, SQL_NTS, (SQLCHAR*)type,
                         SQL_NTS);
  }

  static std::string catalog_, empty_, vpfOnly_;
  SQLHENV env_ = nullptr;
};

std::string CatalogTest::catalog_, CatalogTest::empty_, CatalogTest::vpfOnly_;

TEST_F(CatalogTest, TableTypesAndTableLists) {
  SQLHSTMT stmt = Connect(catalog_);
  // Only a type of exactly "%" with every name empty lists the table types.
  ASSERT_EQ(Tables(stmt, nullptr, "%"), SQL_SUCCESS);
  EXPECT_EQ(Fetch(stmt), (Rows{{"NULL", "NULL", "NULL", "TABLE", "NULL"}}));

  // "R%" over the ".DBF" entries, any letter case; the type filters nothing.
  for (const char* type : {(const char*)nullptr, "VIEW", "'TABLE','VIEW'"}) {
    ASSERT_EQ(Tables(stmt, "R%", type), SQL_SUCCESS);
    Rows rows = Fetch(stmt);
    std::vector<std::string> names = Column(rows, 2);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"ROADS", "Rail", "rivers"}));
    for (const auto& row : rows) EXPECT_EQ(row[3], "TABLE");
  }
  ASSERT_EQ(Tables(stmt, "r\\_%", nullptr), SQL_SUCCESS);  // an escaped "_" matches only "_"
  EXPECT_EQ(Fetch(stmt), Rows{});

  // No ".DBF" files: an empty list at once, as in a folder of VPF tables.
  for (const std::string& folder : {empty_, vpfOnly_, empty_ + "/missing"}) {
    SQLHSTMT other = Connect(folder);
    ASSERT_EQ(Tables(other, nullptr, nullptr), SQL_SUCCESS);
    EXPECT_EQ(FN(SQLFetch)(other), SQL_NO_DATA_FOUND) << folder;
    EXPECT_EQ(FN(SQLFetch)(other), SQL_NO_DATA_FOUND) << folder;
  }
}

TEST_F(CatalogTest, ResultStatesAndReplacedStatement) {
  SQLHSTMT stmt = Connect(catalog_);
  ASSERT_EQ(Tables(stmt, nullptr, nullptr), SQL_SUCCESS);
  char value[16];
  SQLLEN length = 0;
  EXPECT_EQ(FN(SQLGetData)(stmt, 3, SQL_C_CHAR, value, sizeof value, &length), SQL_ERROR);
  EXPECT_EQ(State(stmt), "24000");  // no row yet
  // A second catalog call, or a prepare, needs SQL_CLOSE first.
  EXPECT_EQ(Tables(stmt, nullptr, nullptr), SQL_ERROR);
  EXPECT_EQ(State(stmt), "24000");
  EXPECT_EQ(FN(SQLGetTypeInfo)(stmt, SQL_ALL_TYPES), SQL_ERROR);
  EXPECT_EQ(State(stmt), "24000");
  ASSERT_EQ(FN(SQLFetch)(stmt), SQL_SUCCESS);
  EXPECT_EQ(FN(SQLGetData)(stmt, 6, SQL_C_CHAR, value, sizeof value, &length), SQL_ERROR);
  EXPECT_EQ(State(stmt), "S1002");
  SQLLEN rows = 0;
  ASSERT_EQ(FN(SQLRowCount)(stmt, &rows), SQL_SUCCESS);
  EXPECT_EQ(rows, -1);
  ASSERT_EQ(FN(SQLFreeStmt)(stmt, SQL_CLOSE), SQL_SUCCESS);

  // A catalog call replaces a prepared statement.
  ASSERT_EQ(FN(SQLPrepare)(stmt, (SQLCHAR*)"SELECT id FROM alpha", SQL_NTS), SQL_SUCCESS);
  ASSERT_EQ(FN(SQLGetTypeInfo)(stmt, SQL_INTEGER), SQL_SUCCESS);
  EXPECT_EQ(Column(Fetch(stmt), 0), std::vector<std::string>{"INTEGER"});
  EXPECT_EQ(FN(SQLExecute)(stmt), SQL_ERROR);
  EXPECT_EQ(State(stmt), "24000");

  EXPECT_EQ(FN(SQLSpecialColumns)(stmt, 3, nullptr, 0, nullptr, 0, (SQLCHAR*)"alpha", SQL_NTS,
                                  SQL_SCOPE_SESSION, SQL_NULLABLE),
            SQL_ERROR);
  EXPECT_EQ(State(stmt), "IM001");
  // The refused call left no result behind.
  EXPECT_EQ(Tables(stmt, nullptr, nullptr), SQL_SUCCESS);
}

TEST_F(CatalogTest, ColumnsOfTwoTablesWithAColumnPattern) {
  SQLHSTMT stmt = Connect(catalog_);
  ASSERT_EQ(FN(SQLColumns)(stmt, nullptr, 0, nullptr, 0, nullptr, 0, (SQLCHAR*)"n%", SQL_NTS),
            SQL_SUCCESS);
  Rows rows = Fetch(stmt);
  // All matching columns of one table, in column order, before the other's;
  // ghost has no table and is skipped. The folder gives the table order.
  Rows alpha = {
      {"NULL", "NULL", "alpha", "nam", "1", "CHAR", "8", "8", "0", "NULL", "1", "NULL"},
      {"NULL", "NULL", "alpha", "nx", "6", "FLOAT", "15", "8", "4", "10", "1", "NULL"}};
  Rows beta = {
      {"NULL", "NULL", "beta", "nbr", "4", "INTEGER", "10", "4", "0", "10", "1", "NULL"},
      {"NULL", "NULL", "beta", "name", "1", "CHAR", "4", "4", "0", "NULL", "1", "NULL"}};
  Rows alphaFirst = alpha, betaFirst = beta;
  alphaFirst.insert(alphaFirst.end(), beta.begin(), beta.end());
  betaFirst.insert(betaFirst.end(), alpha.begin(), alpha.end());
  EXPECT_TRUE(rows == alphaFirst || rows == betaFirst) << ::testing::PrintToString(rows);

  // The table name is a pattern too; an empty column name means "%".
  ASSERT_EQ(FN(SQLColumns)(stmt, nullptr, 0, nullptr, 0, (SQLCHAR*)"A%", SQL_NTS, nullptr, 0),
            SQL_SUCCESS);
  EXPECT_EQ(Column(Fetch(stmt), 3), (std::vector<std::string>{"id", "nam", "code", "nx"}));
  ASSERT_EQ(FN(SQLColumns)(stmt, nullptr, 0, nullptr, 0, (SQLCHAR*)"ghost", SQL_NTS, nullptr, 0),
            SQL_SUCCESS);
  EXPECT_EQ(FN(SQLFetch)(stmt), SQL_NO_DATA_FOUND);
}

TEST_F(CatalogTest, StatisticsAndSpecialColumnsOfAVpfTable) {
  SQLHSTMT stmt = Connect(catalog_);
  ASSERT_EQ(FN(SQLStatistics)(stmt, nullptr, 0, nullptr, 0, (SQLCHAR*)"alpha", SQL_NTS,
                              SQL_INDEX_ALL, SQL_QUICK),
            SQL_SUCCESS);
  EXPECT_EQ(Fetch(stmt), (Rows{{"", "", "alpha", "NULL", "NULL", "NULL", "0", "NULL", "NULL",
                                "NULL", "NULL", "NULL", "NULL"}}));
  // A table that cannot be opened gives an empty result, not an error.
  for (const char* name : {"ghost", "no_such", "../catalog/alpha"}) {
    ASSERT_EQ(FN(SQLStatistics)(stmt, nullptr, 0, nullptr, 0, (SQLCHAR*)name, SQL_NTS,
                                SQL_INDEX_ALL, SQL_QUICK),
              SQL_SUCCESS);
    EXPECT_EQ(Fetch(stmt), Rows{}) << name;
  }
  // No VPF column is a key: neither kind of special column has rows.
  for (SQLUSMALLINT kind : {SQL_BEST_ROWID, SQL_ROWVER}) {
    ASSERT_EQ(FN(SQLSpecialColumns)(stmt, kind, nullptr, 0, nullptr, 0, (SQLCHAR*)"alpha", SQL_NTS,
                                    SQL_SCOPE_SESSION, SQL_NULLABLE),
              SQL_SUCCESS);
    EXPECT_EQ(Fetch(stmt), Rows{});
  }
}

TEST_F(CatalogTest, TypeInformation) {
  SQLHSTMT stmt = Connect(empty_);
  ASSERT_EQ(FN(SQLGetTypeInfo)(stmt, SQL_ALL_TYPES), SQL_SUCCESS);
  Rows all = Fetch(stmt);
  EXPECT_EQ(Column(all, 0), (std::vector<std::string>{"CHAR", "DECIMAL", "SMALLINT", "INTEGER",
                                                      "REAL", "FLOAT", "BIT", "DATE"}));
  EXPECT_EQ(all.at(0), (std::vector<std::string>{"CHAR", "1", "254", "'", "'", "max length", "1",
                                                 "1", "3", "NULL", "0", "NULL", "CHAR", "NULL",
                                                 "NULL"}));
  EXPECT_EQ(all.at(2), (std::vector<std::string>{"SMALLINT", "5", "5", "NULL", "NULL", "NULL", "1",
                                                 "0", "3", "0", "0", "0", "SMALLINT", "NULL",
                                                 "NULL"}));
  ASSERT_EQ(FN(SQLGetTypeInfo)(stmt, SQL_DECIMAL), SQL_SUCCESS);
  EXPECT_EQ(Fetch(stmt), (Rows{{"DECIMAL", "3", "15", "NULL", "NULL", "precision, scale", "1", "0",
                                "3", "NULL", "0", "NULL", "DECIMAL", "0", "15"}}));
  // Types of the table that are not listed, and codes it does not know.
  for (SQLSMALLINT type : {SQL_VARCHAR, SQL_TIMESTAMP, 91, 93, -9}) {
    ASSERT_EQ(FN(SQLGetTypeInfo)(stmt, type), SQL_SUCCESS);
    EXPECT_EQ(Fetch(stmt), Rows{}) << type;
  }

  // Bound columns are filled by the fetch, numbers in the C type asked for.
  ASSERT_EQ(FN(SQLGetTypeInfo)(stmt, SQL_BIT), SQL_SUCCESS);
  char name[4];
  SQLLEN nameLength = 0, typeLength = 0, unsignedLength = 0;
  SQLSMALLINT type = 0, isUnsigned = 5;
  ASSERT_EQ(FN(SQLBindCol)(stmt, 1, SQL_C_CHAR, name, sizeof name, &nameLength), SQL_SUCCESS);
  ASSERT_EQ(FN(SQLBindCol)(stmt, 2, SQL_C_SSHORT, &type, 0, &typeLength), SQL_SUCCESS);
  ASSERT_EQ(FN(SQLBindCol)(stmt, 10, SQL_C_DEFAULT, &isUnsigned, 0, &unsignedLength), SQL_SUCCESS);
  ASSERT_EQ(FN(SQLFetch)(stmt), SQL_SUCCESS);
  EXPECT_STREQ(name, "BIT");
  EXPECT_EQ(nameLength, 3);
  EXPECT_EQ(type, SQL_BIT);
  EXPECT_EQ(typeLength, 2);
  EXPECT_EQ(unsignedLength, SQL_NULL_DATA);
  EXPECT_EQ(FN(SQLFetch)(stmt), SQL_NO_DATA_FOUND);
}

// SQLDescribeCol and SQLColAttributes over the fixed column tables.
TEST_F(CatalogTest, ResultDescriptions) {
  SQLHSTMT stmt = Connect(catalog_);
  struct Described {
    std::string name;
    SQLSMALLINT type;
    SQLULEN precision;
    SQLSMALLINT nullable;
  };
  auto describe = [&](SQLUSMALLINT column) {
    Described d;
    SQLCHAR name[64] = {};
    SQLSMALLINT nameLength = 0, scale = -1;
    EXPECT_EQ(FN(SQLDescribeCol)(stmt, column, name, sizeof name, &nameLength, &d.type,
                                 &d.precision, &scale, &d.nullable),
              SQL_SUCCESS);
    EXPECT_EQ(scale, 0);
    d.name = reinterpret_cast<char*>(name);
    return d;
  };
  auto count = [&] {
    SQLSMALLINT n = 0;
    EXPECT_EQ(FN(SQLNumResultCols)(stmt, &n), SQL_SUCCESS);
    return n;
  };
  struct Case {
    int kind;  // 1 tables, 2 columns, 3 statistics, 4 special columns, 5 types
    SQLSMALLINT columns;
    SQLUSMALLINT column;
    Described expected;
  };
  const Case cases[] = {
      {1, 5, 1, {"QUALIFIERNAME", SQL_VARCHAR, 128, 1}},
      {1, 5, 3, {"TABLENAME", SQL_VARCHAR, 128, 0}},
      {1, 5, 5, {"REMARKS", SQL_VARCHAR, 254, 1}},
      {2, 12, 5, {"TYPE", SQL_SMALLINT, 5, 0}},
      {2, 12, 8, {"LENGTH", SQL_INTEGER, 10, 1}},
      {2, 12, 11, {"NULLABLE", SQL_SMALLINT, 5, 0}},
      {3, 13, 10, {"COLLATION", SQL_CHAR, 1, 1}},
      {3, 13, 13, {"FILTER", SQL_VARCHAR, 128, 1}},
      {4, 8, 2, {"COLUMNNAME", SQL_VARCHAR, 128, 0}},
      {4, 8, 8, {"PSEUDO", SQL_SMALLINT, 5, 1}},
      {5, 15, 3, {"PRECISION", SQL_INTEGER, 10, 1}},
      {5, 15, 15, {"MAXSCALE", SQL_SMALLINT, 5, 1}},
  };
  for (const Case& c : cases) {
    SQLCHAR* alpha = (SQLCHAR*)"alpha";
    SQLRETURN rc = SQL_ERROR;
    switch (c.kind) {
      case 1: rc = Tables(stmt, nullptr, nullptr); break;
      case 2: rc = FN(SQLColumns)(stmt, nullptr, 0, nullptr, 0, alpha, SQL_NTS, nullptr, 0); break;
      case 3: rc = FN(SQLStatistics)(stmt, nullptr, 0, nullptr, 0, alpha, SQL_NTS, 0, 0); break;
      case 4:
        rc = FN(SQLSpecialColumns)(stmt, SQL_BEST_ROWID, nullptr, 0, nullptr, 0, alpha, SQL_NTS,
                                   0, 0);
        break;
      default: rc = FN(SQLGetTypeInfo)(stmt, SQL_ALL_TYPES); break;
    }
    ASSERT_EQ(rc, SQL_SUCCESS) << c.kind;
    EXPECT_EQ(count(), c.columns) << c.kind;
    Described d = describe(c.column);
    EXPECT_EQ(d.name, c.expected.name) << c.kind << "/" << c.column;
    EXPECT_EQ(d.type, c.expected.type) << c.expected.name;
    EXPECT_EQ(d.precision, c.expected.precision) << c.expected.name;
    EXPECT_EQ(d.nullable, c.expected.nullable) << c.expected.name;
    SQLCHAR name[4];
    EXPECT_EQ(FN(SQLDescribeCol)(stmt, c.columns + 1, name, sizeof name, nullptr, nullptr, nullptr,
                                 nullptr, nullptr),
              SQL_ERROR);
    EXPECT_EQ(State(stmt), "S1002");
    FN(SQLFreeStmt)(stmt, SQL_CLOSE);
  }

  // The attributes every catalog column shares, and the name columns'
  // case-sensitivity as the table layer answers it (not case-sensitive).
  ASSERT_EQ(Tables(stmt, nullptr, nullptr), SQL_SUCCESS);
  auto number = [&](SQLUSMALLINT column, SQLUSMALLINT type) {
    SQLLEN value = -99;
    EXPECT_EQ(FN(SQLColAttributes)(stmt, column, type, nullptr, 0, nullptr, &value), SQL_SUCCESS);
    return value;
  };
  auto text = [&](SQLUSMALLINT column, SQLUSMALLINT type) {
    char value[32] = "x";
    EXPECT_EQ(FN(SQLColAttributes)(stmt, column, type, value, sizeof value, nullptr, nullptr),
              SQL_SUCCESS);
    return std::string(value);
  };
  EXPECT_EQ(number(3, SQL_COLUMN_DISPLAY_SIZE), 128);
  EXPECT_EQ(number(3, SQL_COLUMN_LENGTH), 128);
  EXPECT_EQ(number(3, SQL_COLUMN_CASE_SENSITIVE), 0);
  EXPECT_EQ(number(5, SQL_COLUMN_CASE_SENSITIVE), 1);
  EXPECT_EQ(number(3, SQL_COLUMN_UPDATABLE), SQL_ATTR_READONLY);
  EXPECT_EQ(number(3, SQL_COLUMN_SEARCHABLE), SQL_UNSEARCHABLE);
  EXPECT_EQ(number(3, SQL_COLUMN_SCALE), 0);
  EXPECT_EQ(number(3, SQL_COLUMN_MONEY), 0);
  EXPECT_EQ(number(3, SQL_COLUMN_AUTO_INCREMENT), 0);
  EXPECT_EQ(text(3, SQL_COLUMN_LABEL), "TABLENAME");
  EXPECT_EQ(text(3, SQL_COLUMN_TYPE_NAME), "VARCHAR");
  EXPECT_EQ(text(3, SQL_COLUMN_TABLE_NAME), "");
  // isql asks with null output pointers.
  EXPECT_EQ(FN(SQLColAttributes)(stmt, 3, SQL_COLUMN_LABEL, nullptr, 0, nullptr, nullptr),
            SQL_SUCCESS);
  EXPECT_EQ(FN(SQLColAttributes)(stmt, 3, SQL_COLUMN_DISPLAY_SIZE, nullptr, 0, nullptr, nullptr),
            SQL_SUCCESS);
  FN(SQLFreeStmt)(stmt, SQL_CLOSE);
  // Numbers are signed, since TYPE holds negative codes; texts unsigned.
  ASSERT_EQ(FN(SQLGetTypeInfo)(stmt, SQL_ALL_TYPES), SQL_SUCCESS);
  EXPECT_EQ(number(2, SQL_COLUMN_UNSIGNED), SQL_FALSE);
  EXPECT_EQ(number(3, SQL_COLUMN_UNSIGNED), SQL_FALSE);
  EXPECT_EQ(number(1, SQL_COLUMN_UNSIGNED), SQL_TRUE);
  EXPECT_EQ(text(2, SQL_COLUMN_TYPE_NAME), "SMALLINT");
}

TEST_F(CatalogTest, NumParams) {
  SQLHSTMT stmt = Connect(vpfOnly_);
  SQLSMALLINT count = -1;
  EXPECT_EQ(FN(SQLNumParams)(stmt, &count), SQL_ERROR);
  EXPECT_EQ(State(stmt), "24000");
  struct Case {
    const char* sql;
    SQLSMALLINT markers;
  };
  for (const Case& c : {Case{"SELECT id FROM people", 0},
                        Case{"SELECT id FROM people WHERE age > ?", 1},
                        Case{"SELECT id FROM people WHERE age IN (?, ?) AND name LIKE ?", 3},
                        Case{"MessageBox(?,?)", 2},
                        Case{"SQL", 0}}) {
    ASSERT_EQ(FN(SQLPrepare)(stmt, (SQLCHAR*)c.sql, SQL_NTS), SQL_SUCCESS) << c.sql;
    count = -1;
    EXPECT_EQ(FN(SQLNumParams)(stmt, &count), SQL_SUCCESS) << c.sql;
    EXPECT_EQ(count, c.markers) << c.sql;
  }
  // A failed prepare leaves no statement to count.
  EXPECT_EQ(FN(SQLPrepare)(stmt, (SQLCHAR*)"SELECT nope FROM people WHERE id = ?", SQL_NTS),
            SQL_ERROR);
  EXPECT_EQ(FN(SQLNumParams)(stmt, &count), SQL_ERROR);
  EXPECT_EQ(State(stmt), "24000");
}

TEST_F(CatalogTest, ExtendedFetchForwardOnly) {
  SQLHSTMT stmt = Connect(vpfOnly_);
  ASSERT_EQ(FN(SQLExecDirect)(stmt, (SQLCHAR*)"SELECT id, name FROM people WHERE id > 2", SQL_NTS),
            SQL_SUCCESS);
  SQLINTEGER id = 0;
  char name[4];
  SQLLEN idLength = 0, nameLength = 0;
  ASSERT_EQ(FN(SQLBindCol)(stmt, 1, SQL_C_SLONG, &id, 0, &idLength), SQL_SUCCESS);
  ASSERT_EQ(FN(SQLBindCol)(stmt, 2, SQL_C_CHAR, name, sizeof name, &nameLength), SQL_SUCCESS);
  for (SQLUSMALLINT type : {SQL_FETCH_FIRST, SQL_FETCH_PRIOR, SQL_FETCH_ABSOLUTE, SQL_FETCH_LAST}) {
    EXPECT_EQ(FN(SQLExtendedFetch)(stmt, type, 1, nullptr, nullptr), SQL_ERROR);
    EXPECT_EQ(State(stmt), "S1106");  // a forward-only cursor
  }
  std::vector<int> ids;
  for (;;) {
    SQLULEN rows = 99;
    SQLUSMALLINT status[1] = {99};
    SQLRETURN rc = FN(SQLExtendedFetch)(stmt, SQL_FETCH_NEXT, 0, &rows, status);
    if (rc == SQL_NO_DATA_FOUND) {
      EXPECT_EQ(rows, 0u);
      EXPECT_EQ(status[0], 99);
      break;
    }
    // The names are cut to the bound buffer, as SQLFetch cuts them.
    ASSERT_EQ(rc, SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(State(stmt), "01004");
    EXPECT_EQ(rows, 1u);
    EXPECT_EQ(status[0], SQL_ROW_SUCCESS);
    EXPECT_EQ(nameLength, 10);
    ids.push_back(id);
    // SQLGetData reads the row the fetch stopped on.
    char whole[16];
    ASSERT_EQ(FN(SQLGetData)(stmt, 2, SQL_C_CHAR, whole, sizeof whole, nullptr), SQL_SUCCESS);
    EXPECT_EQ(std::string(whole).substr(0, 3), std::string(name));
  }
  EXPECT_EQ(ids, (std::vector<int>{3, 4, 5}));
  EXPECT_EQ(FN(SQLExtendedFetch)(stmt, SQL_FETCH_NEXT, 0, nullptr, nullptr), SQL_NO_DATA_FOUND);

  // Over a catalog result, and without a result at all, as SQLFetch.
  ASSERT_EQ(FN(SQLFreeStmt)(stmt, SQL_CLOSE), SQL_SUCCESS);
  EXPECT_EQ(FN(SQLExtendedFetch)(stmt, SQL_FETCH_NEXT, 0, nullptr, nullptr), SQL_NO_DATA_FOUND);
  ASSERT_EQ(FN(SQLFreeStmt)(stmt, SQL_UNBIND), SQL_SUCCESS);
  ASSERT_EQ(FN(SQLGetTypeInfo)(stmt, SQL_DATE), SQL_SUCCESS);
  SQLULEN rows = 0;
  EXPECT_EQ(FN(SQLExtendedFetch)(stmt, SQL_FETCH_NEXT, 0, &rows, nullptr), SQL_SUCCESS);
  EXPECT_EQ(rows, 1u);
  EXPECT_EQ(FN(SQLExtendedFetch)(stmt, SQL_FETCH_NEXT, 0, &rows, nullptr), SQL_NO_DATA_FOUND);
  EXPECT_EQ(rows, 0u);
}

// Catalog=1 over the SQL fixtures: the VPF tables under their file names,
// primitive tables only with Geometry=1, and a table name written as SQL
// writes it (in double quotes) naming just that table. Fixed texts wider than
// the engine holds (wide65535 and up) are not listed; widevar.tab is, since
// only its rows show that its variable-length text is too wide.
TEST_F(CatalogTest, CatalogOfTheVpfTables) {
  using Names = std::vector<std::string>;
  const Names served{"bounds", "depts", "dupes", "empty", "floors", "letters", "line.lft",
                     "many", "notes.tab", "one", "people", "readings", "sales", "wide",
                     "wide65534", "widevar.tab", "zeros"};
  auto names = [&](SQLHSTMT stmt, const char* pattern) {
    EXPECT_EQ(Tables(stmt, pattern, ""), SQL_SUCCESS);
    Names got = Column(Fetch(stmt), 2);
    std::sort(got.begin(), got.end());
    return got;
  };
  SQLHSTMT stmt = Connect(vpfOnly_, ";Catalog=1");
  EXPECT_EQ(names(stmt, "%"), served);
  EXPECT_EQ(names(stmt, "line_lft"), Names{"line.lft"});
  EXPECT_EQ(names(stmt, "\"line_lft\""), Names{});
  EXPECT_EQ(names(stmt, "\"LINE.LFT\""), Names{"line.lft"});
  ASSERT_EQ(Tables(stmt, "n%", ""), SQL_SUCCESS);
  EXPECT_EQ(Fetch(stmt), (Rows{{"NULL", "NULL", "notes.tab", "TABLE", "NULL"}}));

  ASSERT_EQ(FN(SQLColumns)(stmt, nullptr, 0, nullptr, 0, (SQLCHAR*)"\"notes.tab\"", SQL_NTS,
                           nullptr, 0),
            SQL_SUCCESS);
  const Rows columns = Fetch(stmt);
  EXPECT_EQ(Column(columns, 3), (Names{"id", "txt"}));
  EXPECT_EQ(Column(columns, 5), (Names{"INTEGER", "CHAR"}));
  EXPECT_EQ(Column(columns, 6), (Names{"10", "51"}));  // the longest note
  ASSERT_EQ(FN(SQLStatistics)(stmt, nullptr, 0, nullptr, 0, (SQLCHAR*)"\"notes.tab\"", SQL_NTS,
                              SQL_INDEX_ALL, SQL_QUICK),
            SQL_SUCCESS);
  EXPECT_EQ(Column(Fetch(stmt), 2), Names{"notes.tab"});

  Names withGeometry = served;
  for (const char* primitive : {"edg", "road.cnd", "road.edg"}) withGeometry.push_back(primitive);
  std::sort(withGeometry.begin(), withGeometry.end());
  EXPECT_EQ(names(Connect(vpfOnly_, ";Catalog=1;Geometry=1"), "%"), withGeometry);

  // Without the keyword: no VPF names, and quotes are part of the name.
  stmt = Connect(vpfOnly_);
  EXPECT_EQ(names(stmt, "%"), Names{});
  ASSERT_EQ(FN(SQLStatistics)(stmt, nullptr, 0, nullptr, 0, (SQLCHAR*)"\"notes.tab\"", SQL_NTS,
                              SQL_INDEX_ALL, SQL_QUICK),
            SQL_SUCCESS);
  EXPECT_EQ(Fetch(stmt), Rows{});
}

// Catalog=1: every catalog result described under the ODBC 3 names, the
// first columns where and as they are without the keyword, and SQLColumns
// with the ODBC 3 columns 13 to 18 (COLUMN_DEF to IS_NULLABLE).
TEST_F(CatalogTest, Odbc3NamesUnderCatalog) {
  using Names = std::vector<std::string>;
  auto names = [&](SQLHSTMT stmt) {
    SQLSMALLINT count = 0;
    EXPECT_EQ(FN(SQLNumResultCols)(stmt, &count), SQL_SUCCESS);
    Names got;
    for (SQLUSMALLINT c = 1; c <= count; ++c) {
      SQLCHAR name[64] = {};
      EXPECT_EQ(FN(SQLDescribeCol)(stmt, c, name, sizeof name, nullptr, nullptr, nullptr, nullptr,
                                   nullptr),
                SQL_SUCCESS);
      got.push_back(reinterpret_cast<char*>(name));
    }
    return got;
  };
  SQLCHAR* alpha = (SQLCHAR*)"alpha";
  for (const char* keywords : {"", ";Catalog=1"}) {
    SQLHSTMT stmt = Connect(catalog_, keywords);
    const bool odbc3 = keywords[0] != '\0';
    SCOPED_TRACE(keywords);

    ASSERT_EQ(Tables(stmt, "alpha", ""), SQL_SUCCESS);
    EXPECT_EQ(names(stmt), odbc3 ? (Names{"TABLE_CAT", "TABLE_SCHEM", "TABLE_NAME", "TABLE_TYPE",
                                          "REMARKS"})
                                 : (Names{"QUALIFIERNAME", "OWNERNAME", "TABLENAME", "TYPENAME",
                                          "REMARKS"}));
    FN(SQLFreeStmt)(stmt, SQL_CLOSE);

    ASSERT_EQ(FN(SQLColumns)(stmt, nullptr, 0, nullptr, 0, alpha, SQL_NTS, nullptr, 0),
              SQL_SUCCESS);
    const Names columns12{"TABLE_CAT", "TABLE_SCHEM", "TABLE_NAME", "COLUMN_NAME",
                          "DATA_TYPE", "TYPE_NAME", "COLUMN_SIZE", "BUFFER_LENGTH",
                          "DECIMAL_DIGITS", "NUM_PREC_RADIX", "NULLABLE", "REMARKS"};
    Names columns18 = columns12;
    for (const char* n : {"COLUMN_DEF", "SQL_DATA_TYPE", "SQL_DATETIME_SUB", "CHAR_OCTET_LENGTH",
                          "ORDINAL_POSITION", "IS_NULLABLE"})
      columns18.push_back(n);
    EXPECT_EQ(names(stmt), odbc3 ? columns18
                                 : (Names{"QUALIFIERNAME", "OWNERNAME", "TABLENAME", "COLUMNNAME",
                                          "TYPE", "TYPENAME", "PRECISION", "LENGTH", "SCALE",
                                          "RADIX", "NULLABLE", "REMARKS"}));
    FN(SQLFreeStmt)(stmt, SQL_CLOSE);

    ASSERT_EQ(FN(SQLStatistics)(stmt, nullptr, 0, nullptr, 0, alpha, SQL_NTS, 0, 0), SQL_SUCCESS);
    EXPECT_EQ(names(stmt),
              odbc3 ? (Names{"TABLE_CAT", "TABLE_SCHEM", "TABLE_NAME", "NON_UNIQUE",
                             "INDEX_QUALIFIER", "INDEX_NAME", "TYPE", "ORDINAL_POSITION",
                             "COLUMN_NAME", "ASC_OR_DESC", "CARDINALITY", "PAGES",
                             "FILTER_CONDITION"})
                    : (Names{"QUALIFIERNAME", "OWNERNAME", "TABLENAME", "NONUNIQUE",
                             "INDEXQUALIFIERNAME", "INDEXNAME", "TYPE", "SEQININDEX", "COLUMNNAME",
                             "COLLATION", "CARDINALITY", "PAGES", "FILTER"}));
    FN(SQLFreeStmt)(stmt, SQL_CLOSE);

    ASSERT_EQ(FN(SQLSpecialColumns)(stmt, SQL_BEST_ROWID, nullptr, 0, nullptr, 0, alpha, SQL_NTS,
                                    0, 0),
              SQL_SUCCESS);
    EXPECT_EQ(names(stmt), odbc3 ? (Names{"SCOPE", "COLUMN_NAME", "DATA_TYPE", "TYPE_NAME",
                                          "COLUMN_SIZE", "BUFFER_LENGTH", "DECIMAL_DIGITS",
                                          "PSEUDO_COLUMN"})
                                 : (Names{"SCOPE", "COLUMNNAME", "TYPE", "TYPENAME", "PRECISION",
                                          "LENGTH", "SCALE", "PSEUDO"}));
    FN(SQLFreeStmt)(stmt, SQL_CLOSE);

    ASSERT_EQ(FN(SQLGetTypeInfo)(stmt, SQL_ALL_TYPES), SQL_SUCCESS);
    EXPECT_EQ(names(stmt),
              odbc3 ? (Names{"TYPE_NAME", "DATA_TYPE", "COLUMN_SIZE", "LITERAL_PREFIX",
                             "LITERAL_SUFFIX", "CREATE_PARAMS", "NULLABLE", "CASE_SENSITIVE",
                             "SEARCHABLE", "UNSIGNED_ATTRIBUTE", "FIXED_PREC_SCALE",
                             "AUTO_UNIQUE_VALUE", "LOCAL_TYPE_NAME", "MINIMUM_SCALE",
                             "MAXIMUM_SCALE"})
                    : (Names{"TYPENAME", "TYPE", "PRECISION", "PREFIX", "SUFFIX", "PARAMS",
                             "NULLABLE", "CASESENSITIVE", "SEARCHABLE", "UNSIGNED", "MONEY",
                             "AUTOINCREMENT", "LOCALTYPENAME", "MINSCALE", "MAXSCALE"}));
    FN(SQLFreeStmt)(stmt, SQL_CLOSE);
  }

  // The values, of a VPF table with text, number and date columns (no ".DBF"
  // entry, so listed once; a VPF date is served as its 20 characters):
  // columns 1 to 12 as without the keyword, then COLUMN_DEF NULL,
  // SQL_DATA_TYPE the type, SQL_DATETIME_SUB NULL for these types,
  // CHAR_OCTET_LENGTH only for text, the position, and IS_NULLABLE.
  const std::string folder = harness::MakeFolder("catalog-odbc3");
  vpftest::TableSpec gamma;
  gamma.columns = {{"id", 'I', 1, 'P'}, {"nam", 'T', 8}, {"seen", 'D', 1}, {"nx", 'F', 1}};
  gamma.rows = {{1, "a", "20240101000000", 0.5}};
  vpftest::WriteTable(folder, "gamma", gamma);
  SQLHSTMT stmt = Connect(folder, ";Catalog=1");
  ASSERT_EQ(FN(SQLColumns)(stmt, nullptr, 0, nullptr, 0, (SQLCHAR*)"gamma", SQL_NTS, nullptr, 0),
            SQL_SUCCESS);
  EXPECT_EQ(Fetch(stmt),
            (Rows{{"NULL", "NULL", "gamma", "id", "4", "INTEGER", "10", "4", "0", "10", "1", "NULL",
                   "NULL", "4", "NULL", "NULL", "1", "YES"},
                  {"NULL", "NULL", "gamma", "nam", "1", "CHAR", "8", "8", "0", "NULL", "1", "NULL",
                   "NULL", "1", "NULL", "8", "2", "YES"},
                  {"NULL", "NULL", "gamma", "seen", "1", "CHAR", "20", "20", "0", "NULL", "1",
                   "NULL", "NULL", "1", "NULL", "20", "3", "YES"},
                  {"NULL", "NULL", "gamma", "nx", "6", "FLOAT", "15", "8", "4", "10", "1", "NULL",
                   "NULL", "6", "NULL", "NULL", "4", "YES"}}));
}

}  // namespace
