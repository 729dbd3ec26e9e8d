// Catalog=1 over every folder of the real VMap library texash, through the
// Driver Manager: SQLTables names exactly the files that SELECT * opens, and
// SQLColumns describes each one's columns in order as SQLDescribeCol does
// after SELECT *. Needs MERIDOLA_REAL_VPF; skips without it.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "harness.h"
#include "odbc_util.h"

namespace {

namespace fs = std::filesystem;

// Both SQLDescribeCol and SQLColumns results are put in this form, so that comparing two vectors
// checks the names, types, sizes, scales, nullability and order of a table's columns at once.
struct ColumnInfo {
  std::string name;
  SQLSMALLINT type = 0;
  SQLULEN size = 0;
  SQLSMALLINT scale = 0;
  SQLSMALLINT nullable = 0;
  // Compares every member, so a field added here joins the check by itself and must then be filled
  // both in SelectAll and in the SQLColumns loop of the test.
  bool operator==(const ColumnInfo&) const = default;
};

// GoogleTest prints a mismatch through this. An SQL_INTEGER column id of size 10, scale 0 and
// nullable 1 reads "id 4(10,0) null 1".
std::ostream& operator<<(std::ostream& out, const ColumnInfo& c) {
  return out << c.name << " " << c.type << "(" << c.size << "," << c.scale << ") null "
             << c.nullable;
}

// The fixture holds the one environment of a test. Connections come from Connect and belong to the
// test, which must disconnect and free them before TearDown frees the environment.
class RealCatalog : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* real = getenv("MERIDOLA_REAL_VPF");
    // The null test has to come first, because a path cannot be built from a null pointer. The
    // skip happens before any handle is allocated.
    if (!real || !*real || !fs::is_directory(fs::path(real) / "vmaplv2" / "texash"))
      GTEST_SKIP() << "MERIDOLA_REAL_VPF does not name a folder with vmaplv2/texash";
    library_ = fs::path(real) / "vmaplv2" / "texash";
    harness::Config();
    ASSERT_EQ(SQLAllocEnv(&env_), SQL_SUCCESS);
  }
  void TearDown() override {
    // TearDown also runs after a skip in SetUp, when env_ is still null.
    if (env_) SQLFreeEnv(env_);
  }

  // Returns the handle even when connecting failed. The failure is recorded with the connection
  // string, and the caller's SQLAllocStmt assertion then ends the test.
  SQLHDBC Connect(const fs::path& folder, bool geometry) {
    SQLHDBC dbc = nullptr;
    EXPECT_EQ(SQLAllocConnect(env_, &dbc), SQL_SUCCESS);
    const std::string in = std::string("DRIVER={") + harness::kDriverName +
                           "};DBQ=" + folder.string() + ";Catalog=1" +
                           (geometry ? ";Geometry=1" : "");
    EXPECT_TRUE(SQL_SUCCEEDED(SQLDriverConnect(dbc, nullptr, (SQLCHAR*)in.c_str(), SQL_NTS,
                                               nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT)))
        << in;
    return dbc;
  }

  // A NULL comes back as "<null>", so it cannot pass for an empty string. Up to 255 characters
  // fit.
  static std::string Text(SQLHSTMT stmt, SQLUSMALLINT column) {
    char text[256] = {};
    SQLLEN got = 0;
    EXPECT_TRUE(SQL_SUCCEEDED(SQLGetData(stmt, column, SQL_C_CHAR, text, sizeof text, &got)));
    return got == SQL_NULL_DATA ? "<null>" : text;
  }
  // A NULL comes back as -999, so a missing scale fails the comparison and does not pass for 0.
  // The buffer length is 0 because ODBC ignores it for fixed-length C types.
  static long Number(SQLHSTMT stmt, SQLUSMALLINT column) {
    SQLINTEGER value = 0;
    SQLLEN got = 0;
    EXPECT_EQ(SQLGetData(stmt, column, SQL_C_SLONG, &value, 0, &got), SQL_SUCCESS);
    return got == SQL_NULL_DATA ? -999 : value;
  }

  // The columns SELECT * describes, or none when the table does not open.
  static bool SelectAll(SQLHDBC dbc, const std::string& table, std::vector<ColumnInfo>& columns) {
    SQLHSTMT stmt = nullptr;
    SQLAllocStmt(dbc, &stmt);
    // The quotes keep a file name with a dot, such as edg., together as one identifier.
    const std::string sql = "SELECT * FROM \"" + table + "\"";
    // A refusal is an ordinary answer here, since the caller tries every entry of a folder. It
    // decides for itself whether false is a failure.
    const bool opened = SQLExecDirect(stmt, (SQLCHAR*)sql.c_str(), SQL_NTS) == SQL_SUCCESS;
    columns.clear();
    SQLSMALLINT count = 0;
    if (opened) SQLNumResultCols(stmt, &count);
    // ODBC numbers columns from 1. After a refused open, count is still 0 and the vector stays
    // empty.
    for (SQLUSMALLINT c = 1; c <= count; ++c) {
      ColumnInfo info;
      SQLCHAR name[130] = {};
      SQLSMALLINT nameLength = 0;
      EXPECT_EQ(SQLDescribeCol(stmt, c, name, sizeof name, &nameLength, &info.type, &info.size,
                               &info.scale, &info.nullable),
                SQL_SUCCESS);
      info.name = reinterpret_cast<char*>(name);
      columns.push_back(info);
    }
    // Every row reads: the open is the whole open.
    while (opened && SQLFetch(stmt) == SQL_SUCCESS) {
    }
    // Dropping the statement also closes its cursor, so the statements do not pile up on a
    // connection that tries a whole folder.
    SQLFreeStmt(stmt, SQL_DROP);
    return opened;
  }

  fs::path library_;
  SQLHENV env_ = nullptr;
};

TEST_F(RealCatalog, TablesAreTheFilesThatOpenAndColumnsMatchTheirDescription) {
  // The recursive iterator visits what lies below library_ but not library_ itself, so it is put
  // in by hand.
  std::vector<fs::path> folders{library_};
  for (const auto& entry : fs::recursive_directory_iterator(library_))
    if (entry.is_directory()) folders.push_back(entry.path());
  // Directory iteration has no defined order; sorting gives each run the same one.
  std::sort(folders.begin(), folders.end());
  int tablesSeen = 0, primitivesSeen = 0;
  for (const fs::path& folder : folders) {
    for (bool geometry : {false, true}) {
      SCOPED_TRACE(folder.string() + (geometry ? " with Geometry=1" : ""));
      SQLHDBC dbc = Connect(folder, geometry);
      SQLHSTMT stmt = nullptr;
      ASSERT_EQ(SQLAllocStmt(dbc, &stmt), SQL_SUCCESS);

      ASSERT_EQ(SQLTables(stmt, nullptr, 0, nullptr, 0, (SQLCHAR*)"%", SQL_NTS, nullptr, 0),
                SQL_SUCCESS);
      std::vector<std::string> listed;
      while (SQLFetch(stmt) == SQL_SUCCESS) {
        // Result columns 3 and 4 of SQLTables are the table's name and type.
        listed.push_back(Text(stmt, 3));
        EXPECT_EQ(Text(stmt, 4), "TABLE");
      }
      // Closes the cursor but keeps the statement, which SQLColumns uses next. A catalog call on a
      // statement with an open cursor is a cursor state error.
      SQLFreeStmt(stmt, SQL_CLOSE);

      std::set<std::string> opened;
      std::map<std::string, std::vector<ColumnInfo>> described;
      // Subfolders and files that are not tables are tried too. Whatever does not open stays out
      // of the expected set, so listing it would fail the test.
      for (const auto& entry : fs::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        std::vector<ColumnInfo> columns;
        if (SelectAll(dbc, name, columns)) {
          opened.insert(name);
          described[name] = columns;
        }
      }
      // With Geometry=1 a tiled coverage also serves the primitive tables of
      // its tile folder (texash has one, f/j/hb/1500) that it has not itself,
      // under their own names, tile_id first.
      const fs::path tile = folder / "f" / "j" / "hb" / "1500";
      if (geometry && fs::is_directory(tile)) {
        for (const char* name : {"end.", "cnd.", "edg.", "fac.", "rng.", "txt.", "ebr.", "fbr."}) {
          // A name the folder has itself was already tried in the loop above and means the
          // folder's own file, without the added tile_id.
          if (!fs::exists(tile / name) || fs::exists(folder / name)) continue;
          std::vector<ColumnInfo> columns;
          EXPECT_TRUE(SelectAll(dbc, name, columns)) << name;
          // Must stop the test here, because the next line reads the first column.
          ASSERT_FALSE(columns.empty()) << name;
          EXPECT_EQ(columns[0].name, "tile_id");
          opened.insert(name);
          described[name] = columns;
        }
      }
      EXPECT_EQ(std::set<std::string>(listed.begin(), listed.end()), opened);
      // The set comparison hides repeats: a, a listed against a opened gives equal sets, but 2
      // names against 1.
      EXPECT_EQ(listed.size(), opened.size()) << "a table listed twice";

      // One SQLColumns over all tables: each table's columns, in order, as
      // SELECT * describes them, tables in the order SQLTables gives.
      ASSERT_EQ(SQLColumns(stmt, nullptr, 0, nullptr, 0, (SQLCHAR*)"%", SQL_NTS, (SQLCHAR*)"%",
                           SQL_NTS),
                SQL_SUCCESS);
      std::vector<std::string> order;
      std::map<std::string, std::vector<ColumnInfo>> cataloged;
      while (SQLFetch(stmt) == SQL_SUCCESS) {
        const std::string table = Text(stmt, 3);
        // A name is added whenever the table changes from one row to the next. Rows of a, a, b
        // give a, b, while a, b, a gives three names and fails against the SQLTables list.
        if (order.empty() || order.back() != table) order.push_back(table);
        ColumnInfo info;
        info.name = Text(stmt, 4);
        // Result columns 5, 7, 9 and 11 of SQLColumns are the data type, precision, scale and
        // nullability.
        info.type = static_cast<SQLSMALLINT>(Number(stmt, 5));
        info.size = static_cast<SQLULEN>(Number(stmt, 7));
        info.scale = static_cast<SQLSMALLINT>(Number(stmt, 9));
        info.nullable = static_cast<SQLSMALLINT>(Number(stmt, 11));
        cataloged[table].push_back(info);
      }
      SQLFreeStmt(stmt, SQL_CLOSE);
      EXPECT_EQ(order, listed);
      // A FLOAT column's scale is the column description's 4 in SQLColumns;
      // a result column of a floating type has no scale and describes 0.
      for (auto& [table, columns] : cataloged)
        for (ColumnInfo& c : columns)
          if (c.type == SQL_FLOAT && c.scale == 4) c.scale = 0;
      // A table without SQLColumns rows gets an empty vector from operator[] and fails the
      // comparison.
      for (const auto& [table, columns] : described) EXPECT_EQ(cataloged[table], columns) << table;

      // Statistics: the one table row; special columns: none.
      for (const std::string& table : listed) {
        ASSERT_EQ(SQLStatistics(stmt, nullptr, 0, nullptr, 0, (SQLCHAR*)table.c_str(), SQL_NTS,
                                SQL_INDEX_ALL, SQL_QUICK),
                  SQL_SUCCESS);
        // Exactly one row is wanted: this fetch must find it and the second must find the end.
        ASSERT_EQ(SQLFetch(stmt), SQL_SUCCESS) << table;
        EXPECT_EQ(Text(stmt, 3), table);
        EXPECT_EQ(Number(stmt, 7), SQL_TABLE_STAT);
        EXPECT_EQ(SQLFetch(stmt), SQL_NO_DATA_FOUND) << table;
        SQLFreeStmt(stmt, SQL_CLOSE);
        ASSERT_EQ(SQLSpecialColumns(stmt, SQL_BEST_ROWID, nullptr, 0, nullptr, 0,
                                    (SQLCHAR*)table.c_str(), SQL_NTS, SQL_SCOPE_SESSION,
                                    SQL_NULLABLE),
                  SQL_SUCCESS);
        EXPECT_EQ(SQLFetch(stmt), SQL_NO_DATA_FOUND) << table;
        SQLFreeStmt(stmt, SQL_CLOSE);
      }
      tablesSeen += static_cast<int>(listed.size());
      if (geometry)
        primitivesSeen += static_cast<int>(std::count_if(listed.begin(), listed.end(),
                                                         [](const std::string& n) {
                                                           // Edge tables count under either spelling, with or
                                                           // without the final dot.
                                                           return n == "edg" || n == "edg.";
                                                         }));
      // The connection can be freed only after it is disconnected, so this order matters.
      SQLFreeStmt(stmt, SQL_DROP);
      SQLDisconnect(dbc);
      SQLFreeConnect(dbc);
    }
  }
  // The walk really met tables, and primitive tables once Geometry is on.
  EXPECT_GT(tablesSeen, 100);
  EXPECT_GT(primitivesSeen, 5);
}

}  // namespace
