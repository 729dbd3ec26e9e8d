// Catalog results over tables with key columns. No VPF table has any (the
// table layer reports none as indexed), so the statement is given a table
// description of its own after SQLStatistics or SQLSpecialColumns has set
// up the result.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "api/statement_access.h"
#include "api_test_util.h"
#include "core/handles.h"

namespace {

using Rows = std::vector<std::vector<std::string>>;

// Handles over the current folder as the database.
struct Connected : apitest::Handles {
  // The connection needs an open database, because GiveTable takes the database pointer from it.
  Connected() : Handles(".") {}

  // A table "keyed" of four columns; the second and fourth are key columns.
  void GiveTable(std::int16_t secondKeyType = SQL_CHAR) {
    auto table = std::make_unique<ISAMTable>();
    std::strcpy(table->name, "keyed");
    // A borrowed pointer: the connection keeps the database. The Handles destructor drops the
    // statement, and the table with it, before it frees the connection.
    table->database = static_cast<DBC*>(dbc)->database.get();
    table->columnCount = 4;
    table->columns = std::make_unique<ISAMColumn[]>(4);
    struct Column {
      const char* name;
      std::int16_t sqlType;
      std::int32_t precision;
      std::int32_t indexed;
    } columns[] = {{"a", SQL_INTEGER, 10, 0},
                   {"k1", SQL_INTEGER, 10, 1},
                   {"b", SQL_CHAR, 5, 0},
                   {"k2", secondKeyType, 8, 1}};
    for (int i = 0; i < 4; ++i) {
      ISAMColumn& c = table->columns[i];
      std::strcpy(c.name, columns[i].name);
      c.sqlType = columns[i].sqlType;
      c.precision = columns[i].precision;
      c.indexed = columns[i].indexed;
      c.nullable = 1;
    }
    Stmt().catalogTable = std::move(table);
  }

  Rows Fetch() {
    Rows rows;
    SQLSMALLINT columns = 0;
    EXPECT_EQ(SQLNumResultCols(stmt, &columns), SQL_SUCCESS);
    // Any result other than SQL_SUCCESS ends the loop, so an error in mid-result shows up as
    // missing rows in the comparison.
    while (SQLFetch(stmt) == SQL_SUCCESS) {
      std::vector<std::string> row;
      for (SQLUSMALLINT c = 1; c <= columns; ++c) {
        char value[64];
        SQLLEN length = 0;
        EXPECT_EQ(SQLGetData(stmt, c, SQL_C_CHAR, value, sizeof value, &length), SQL_SUCCESS);
        // For a null column only the length is set to be looked at; the buffer may hold nothing,
        // so the word NULL takes its place.
        row.push_back(length == SQL_NULL_DATA ? "NULL" : value);
      }
      rows.push_back(row);
    }
    return rows;
  }
};

// The first row has type 0 (SQL_TABLE_STAT) and describes the table itself. The key rows are
// numbered 1 and 2 by their order among the key columns, although those are the second and fourth
// columns of the table.
TEST(CatalogKeys, StatisticsGiveTheTableRowThenOneRowPerKeyColumn) {
  Connected h;
  ASSERT_EQ(SQLStatistics(h.stmt, nullptr, 0, nullptr, 0, (SQLCHAR*)"keyed", SQL_NTS,
                          SQL_INDEX_ALL, SQL_QUICK),
            SQL_SUCCESS);
  h.GiveTable();
  EXPECT_EQ(h.Fetch(), (Rows{
      {"", "", "keyed", "NULL", "NULL", "NULL", "0", "NULL", "NULL", "NULL", "NULL", "NULL", "NULL"},
      {"", "", "keyed", "0", "NULL", "KEY", "3", "1", "k1", "NULL", "NULL", "NULL", "NULL"},
      {"", "", "keyed", "0", "NULL", "KEY", "3", "2", "k2", "NULL", "NULL", "NULL", "NULL"}}));
  // Fetching once more past the end must still report no data.
  EXPECT_EQ(SQLFetch(h.stmt), SQL_NO_DATA_FOUND);
}

// The leading 2 is SQL_SCOPE_SESSION. Type name and length follow each column's SQL type: 4 bytes
// for the INTEGER k1, and the precision of 8 for the CHAR k2.
TEST(CatalogKeys, SpecialColumnsGiveTheKeyColumns) {
  Connected h;
  ASSERT_EQ(SQLSpecialColumns(h.stmt, SQL_BEST_ROWID, nullptr, 0, nullptr, 0, (SQLCHAR*)"keyed",
                              SQL_NTS, SQL_SCOPE_SESSION, SQL_NULLABLE),
            SQL_SUCCESS);
  h.GiveTable();
  EXPECT_EQ(h.Fetch(), (Rows{{"2", "k1", "4", "INTEGER", "10", "4", "0", "0"},
                             {"2", "k2", "1", "CHAR", "8", "8", "0", "0"}}));
}

// Type 99 is given to k2, the second result row, hence two fetches. Fetching succeeds and so does
// column 1, which does not depend on the type; column 3, the data type, is the one that fails.
TEST(CatalogKeys, AColumnTypeWithoutATypeEntryFailsAtRetrieval) {
  Connected h;
  ASSERT_EQ(SQLSpecialColumns(h.stmt, SQL_BEST_ROWID, nullptr, 0, nullptr, 0, (SQLCHAR*)"keyed",
                              SQL_NTS, SQL_SCOPE_SESSION, SQL_NULLABLE),
            SQL_SUCCESS);
  h.GiveTable(99);
  ASSERT_EQ(SQLFetch(h.stmt), SQL_SUCCESS);
  ASSERT_EQ(SQLFetch(h.stmt), SQL_SUCCESS);
  char value[16];
  SQLLEN length = 0;
  EXPECT_EQ(SQLGetData(h.stmt, 1, SQL_C_CHAR, value, sizeof value, &length), SQL_SUCCESS);
  EXPECT_EQ(SQLGetData(h.stmt, 3, SQL_C_CHAR, value, sizeof value, &length), SQL_ERROR);
  EXPECT_EQ(h.Stmt().errorCode, 1020);
}

}  // namespace
