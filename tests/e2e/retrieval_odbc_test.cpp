// Through the Driver Manager: how SQLGetData ends a value, values read in
// pieces, zero-length catalog patterns, option values the driver
// substitutes, SQL_MAX_ROWS and SQL_MAX_LENGTH, and static cursors (every
// fetch type of SQLExtendedFetch over small results and a million-row
// table, rowsets, row-wise binding, SQLSetPos and the temporary file).
#include <algorithm>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstring>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "harness.h"
#include "odbc_util.h"
#include "sql_fixtures.h"
#include "temp_folder.h"
#include "vpf_writer.h"

namespace {

constexpr int kMillion = 1000000;

class RetrievalTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    folder_ = harness::MakeFolder("retrieval");
    WriteSqlFixtures(folder_);
    // A million rows, written once for the suite.
    vpftest::TableSpec big;
    big.columns = {{"id", 'I', 1, 'P', "Row Identifier"}};
    big.rows.reserve(kMillion);
    for (int i = 1; i <= kMillion; ++i) big.rows.push_back({i});
    vpftest::WriteTable(folder_, "million", big);
  }
  void SetUp() override { Connect(""); }
  void TearDown() override { Disconnect(); }
  void Connect(const std::string& keywords) {
    ASSERT_EQ(SQLAllocEnv(&env_), SQL_SUCCESS);
    ASSERT_EQ(SQLAllocConnect(env_, &dbc_), SQL_SUCCESS);
    std::string in = std::string("DRIVER={") + harness::kDriverName + "};DBQ=" + folder_ + ";" +
                     keywords;
    ASSERT_TRUE(SQL_SUCCEEDED(SQLDriverConnect(dbc_, nullptr, (SQLCHAR*)in.c_str(), SQL_NTS,
                                               nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT)));
    ASSERT_EQ(SQLAllocStmt(dbc_, &stmt_), SQL_SUCCESS);
  }
  void Disconnect() {
    if (!dbc_) return;
    SQLDisconnect(dbc_);
    SQLFreeConnect(dbc_);
    SQLFreeEnv(env_);
    dbc_ = nullptr;
  }
  void Run(const std::string& sql) {
    SQLFreeStmt(stmt_, SQL_CLOSE);
    ASSERT_EQ(SQLExecDirect(stmt_, (SQLCHAR*)sql.c_str(), SQL_NTS), SQL_SUCCESS) << sql;
  }
  std::string State() { return ReadError(nullptr, nullptr, stmt_).state; }
  // Rows of a catalog call's result.
  int Rows() {
    int n = 0;
    while (SQLFetch(stmt_) == SQL_SUCCESS) ++n;
    SQLFreeStmt(stmt_, SQL_CLOSE);
    return n;
  }
  // Column 1 of every row as text.
  std::vector<std::string> Texts() {
    std::vector<std::string> out;
    char text[256];
    SQLLEN length = 0;
    while (SQLFetch(stmt_) == SQL_SUCCESS) {
      EXPECT_EQ(SQLGetData(stmt_, 1, SQL_C_CHAR, text, sizeof text, &length), SQL_SUCCESS);
      out.push_back(length == SQL_NULL_DATA ? "NULL" : text);
    }
    return out;
  }

  static std::string folder_;
  SQLHENV env_ = nullptr;
  SQLHDBC dbc_ = nullptr;
  SQLHSTMT stmt_ = nullptr;
};

std::string RetrievalTest::folder_;

// Every kind of value the driver serves, as text: read whole, then in
// pieces of 1 to 7 characters. Each piece reports what remains; the pieces
// put together are the whole value; the value's end, and a value delivered
// in one call, answer SQL_NO_DATA_FOUND from then on.
TEST_F(RetrievalTest, ValuesInPiecesEndWithNoData) {
  Disconnect();
  Connect("Geometry=1;RowPositions=1");
  const char* queries[] = {
      "SELECT name FROM people WHERE id = 5",               // CHAR
      "SELECT txt FROM \"notes.tab\" WHERE id = 2",         // variable-length text
      "SELECT id * 1000003 FROM people WHERE id = 5",       // INTEGER
      "SELECT floor FROM floors WHERE floor = 3",           // SMALLINT
      "SELECT score FROM people WHERE id = 3",              // REAL / FLOAT column
      "SELECT price FROM sales WHERE id = 5",               // double column
      "SELECT score / 7 FROM people WHERE id = 3",          // float expression
      "SELECT AVG(score) FROM people",                      // AVG
      "SELECT age * 1.25 FROM people WHERE id = 1",         // NUMERIC
      "SELECT id * 123456789 * 1000 FROM one",              // beyond 32 bits
      "SELECT made FROM sales WHERE id = 1",                // DATE
      "SELECT {ts '2024-02-29 13:14:15'} FROM one",         // TIMESTAMP
      "SELECT {t '13:14:15'} FROM one",                     // TIME
      "SELECT coordinates FROM \"road.edg\" WHERE id = 2",  // geometry text
      "SELECT right_face FROM \"road.edg\" WHERE id = 2",   // triplet id
      "SELECT COUNT(*) FROM people",
      // Values an ORDER BY record carries, and a text too wide to carry.
      "SELECT name FROM people WHERE id = 5 ORDER BY id",
      "SELECT txt FROM \"notes.tab\" WHERE id = 2 ORDER BY id",
      "SELECT price FROM sales WHERE id = 5 ORDER BY made",
      "SELECT age FROM people WHERE id = 5 ORDER BY name",
      "SELECT DISTINCT price FROM sales WHERE id = 5",      // a number of a DISTINCT record
      "SELECT DISTINCT id * 1000003 FROM people WHERE id = 5",
      "SELECT score / 7 FROM people WHERE id = 3 ORDER BY name",
      "SELECT coordinates FROM \"road.edg\" WHERE id = 2 ORDER BY id",
      "SELECT txt FROM wide ORDER BY id",
  };
  for (const char* sql : queries) {
    Run(sql);
    ASSERT_EQ(SQLFetch(stmt_), SQL_SUCCESS) << sql;
    char whole[512];
    SQLLEN length = 0;
    ASSERT_EQ(SQLGetData(stmt_, 1, SQL_C_CHAR, whole, sizeof whole, &length), SQL_SUCCESS) << sql;
    const std::string value = whole;
    ASSERT_EQ(length, (SQLLEN)value.size()) << sql;
    EXPECT_EQ(SQLGetData(stmt_, 1, SQL_C_CHAR, whole, sizeof whole, &length), SQL_NO_DATA_FOUND)
        << sql;
    for (int size = 2; size <= 8; ++size) {
      Run(sql);
      ASSERT_EQ(SQLFetch(stmt_), SQL_SUCCESS);
      // A zero-length buffer only reports the length; a negative one is refused.
      char piece[8];
      EXPECT_EQ(SQLGetData(stmt_, 1, SQL_C_CHAR, piece, 0, &length), SQL_SUCCESS_WITH_INFO);
      EXPECT_EQ(length, (SQLLEN)value.size()) << sql;
      EXPECT_EQ(SQLGetData(stmt_, 1, SQL_C_CHAR, piece, -1, &length), SQL_ERROR);
      EXPECT_EQ(State(), "S1090");
      std::string read;
      SQLRETURN rc;
      int calls = 0;
      while ((rc = SQLGetData(stmt_, 1, SQL_C_CHAR, piece, size, &length)) ==
                 SQL_SUCCESS_WITH_INFO &&
             ++calls < 1000) {
        EXPECT_EQ(length, (SQLLEN)(value.size() - read.size())) << sql << " size " << size;
        EXPECT_EQ(std::strlen(piece), (size_t)size - 1);
        read += piece;
      }
      ASSERT_EQ(rc, SQL_SUCCESS) << sql << " size " << size;
      EXPECT_EQ(length, (SQLLEN)(value.size() - read.size())) << sql << " size " << size;
      read += piece;
      EXPECT_EQ(read, value) << sql << " size " << size;
      EXPECT_EQ(SQLGetData(stmt_, 1, SQL_C_CHAR, piece, size, &length), SQL_NO_DATA_FOUND);
      EXPECT_EQ(SQLGetData(stmt_, 1, SQL_C_CHAR, piece, size, &length), SQL_NO_DATA_FOUND);
    }
  }
  // Fixed-size data and NULLs are delivered once too; another column starts
  // afresh, and the next row gives every column again.
  Run("SELECT id, age FROM people WHERE id >= 3");
  ASSERT_EQ(SQLFetch(stmt_), SQL_SUCCESS);
  SQLINTEGER id = 0, age = 0;
  SQLLEN length = 0;
  EXPECT_EQ(SQLGetData(stmt_, 2, SQL_C_SLONG, &age, 0, &length), SQL_SUCCESS);
  EXPECT_EQ(length, SQL_NULL_DATA);
  EXPECT_EQ(SQLGetData(stmt_, 2, SQL_C_SLONG, &age, 0, &length), SQL_NO_DATA_FOUND);
  EXPECT_EQ(SQLGetData(stmt_, 1, SQL_C_SLONG, &id, 0, &length), SQL_SUCCESS);
  EXPECT_EQ(SQLGetData(stmt_, 1, SQL_C_SLONG, &id, 0, &length), SQL_NO_DATA_FOUND);
  ASSERT_EQ(SQLFetch(stmt_), SQL_SUCCESS);
  EXPECT_EQ(SQLGetData(stmt_, 1, SQL_C_SLONG, &id, 0, &length), SQL_SUCCESS);
  EXPECT_EQ(id, 4);
}

// Values an ORDER BY record carries, on one statement handle whose results
// change shape from one execution to the next: each result reads its own
// columns (texts, numbers as text and as SQL_C_SLONG, NULLs), the same as
// the rows of the table sorted here.
TEST_F(RetrievalTest, OrderByValuesFollowEachResultOfAStatement) {
  Disconnect();
  Connect("RowPositions=1");
  auto rows = [&](int columns) {
    std::vector<std::vector<std::string>> out;
    char text[64];
    SQLLEN length = 0;
    while (SQLFetch(stmt_) == SQL_SUCCESS) {
      out.emplace_back();
      for (int c = 1; c <= columns; ++c) {
        EXPECT_EQ(SQLGetData(stmt_, c, SQL_C_CHAR, text, sizeof text, &length), SQL_SUCCESS);
        out.back().push_back(length == SQL_NULL_DATA ? "NULL" : text);
      }
    }
    return out;
  };
  Run("SELECT score, age, name, id FROM people ORDER BY id DESC");
  const auto moved = rows(4);
  Run("SELECT id, name, age, score FROM people");
  auto table = rows(4);
  ASSERT_EQ(table.size(), 5u);
  std::sort(table.begin(), table.end(),
            [](const auto& a, const auto& b) { return std::stoi(a[0]) > std::stoi(b[0]); });
  // The same columns in another order, before and after a result without
  // an ORDER BY.
  Run("SELECT id, name, age, score FROM people ORDER BY id DESC");
  EXPECT_EQ(rows(4), table);
  ASSERT_EQ(moved.size(), table.size());
  for (std::size_t i = 0; i < table.size(); ++i)
    EXPECT_EQ(moved[i], (std::vector<std::string>{table[i][3], table[i][2], table[i][1], table[i][0]}));
  // A prepared statement executed again with another parameter, the values
  // read as SQL_C_SLONG.
  SQLFreeStmt(stmt_, SQL_CLOSE);
  ASSERT_EQ(SQLPrepare(stmt_, (SQLCHAR*)"SELECT age, id FROM people WHERE id >= ? ORDER BY id DESC",
                       SQL_NTS),
            SQL_SUCCESS);
  SQLINTEGER from = 0;
  SQLLEN fromLength = 0;
  ASSERT_EQ(SQLBindParameter(stmt_, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 10, 0, &from, 0,
                             &fromLength),
            SQL_SUCCESS);
  for (SQLINTEGER start : {4, 2}) {
    from = start;
    ASSERT_EQ(SQLExecute(stmt_), SQL_SUCCESS);
    std::vector<std::string> seen;
    SQLINTEGER id = 0, age = 0;
    SQLLEN length = 0, ageLength = 0;
    while (SQLFetch(stmt_) == SQL_SUCCESS) {
      ASSERT_EQ(SQLGetData(stmt_, 2, SQL_C_SLONG, &id, 0, &length), SQL_SUCCESS);
      ASSERT_EQ(SQLGetData(stmt_, 1, SQL_C_SLONG, &age, 0, &ageLength), SQL_SUCCESS);
      seen.push_back(std::to_string(id) + ":" + (ageLength == SQL_NULL_DATA ? "NULL" : std::to_string(age)));
    }
    SQLFreeStmt(stmt_, SQL_CLOSE);
    std::vector<std::string> expected;
    for (const auto& row : table)
      if (std::stoi(row[0]) >= start) expected.push_back(row[0] + ":" + row[2]);
    EXPECT_EQ(seen, expected) << start;
  }
}

// A null pattern stands for every name; a zero-length one matches only the
// empty name, which nothing has.
TEST_F(RetrievalTest, ZeroLengthPatternsMatchOnlyTheEmptyName) {
  ASSERT_EQ(SQLColumns(stmt_, nullptr, 0, nullptr, 0, (SQLCHAR*)"people", SQL_NTS, nullptr, 0),
            SQL_SUCCESS);
  EXPECT_EQ(Rows(), 6);
  ASSERT_EQ(SQLColumns(stmt_, nullptr, 0, nullptr, 0, (SQLCHAR*)"", SQL_NTS, nullptr, 0),
            SQL_SUCCESS);
  EXPECT_EQ(Rows(), 0);
  ASSERT_EQ(SQLColumns(stmt_, nullptr, 0, nullptr, 0, (SQLCHAR*)"people", 0, nullptr, 0),
            SQL_SUCCESS);
  EXPECT_EQ(Rows(), 0);
  ASSERT_EQ(SQLColumns(stmt_, nullptr, 0, nullptr, 0, (SQLCHAR*)"people", SQL_NTS,
                       (SQLCHAR*)"", SQL_NTS),
            SQL_SUCCESS);
  EXPECT_EQ(Rows(), 0);
  ASSERT_EQ(SQLColumns(stmt_, nullptr, 0, nullptr, 0, nullptr, 0, (SQLCHAR*)"nam%", SQL_NTS),
            SQL_SUCCESS);
  EXPECT_GE(Rows(), 1);
  ASSERT_EQ(SQLTables(stmt_, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0), SQL_SUCCESS);
  EXPECT_GT(Rows(), 0);
  ASSERT_EQ(SQLTables(stmt_, nullptr, 0, nullptr, 0, (SQLCHAR*)"", SQL_NTS, nullptr, 0),
            SQL_SUCCESS);
  EXPECT_EQ(Rows(), 0);
}

// Through the Driver Manager, both option names: a keyset-driven or dynamic
// cursor, as Qt asks, becomes a static one with 01S02.
TEST_F(RetrievalTest, CursorTypeIsSubstitutedWithOptionValueChanged) {
  EXPECT_EQ(SQLSetStmtOption(stmt_, SQL_CURSOR_TYPE, SQL_CURSOR_KEYSET_DRIVEN),
            SQL_SUCCESS_WITH_INFO);
  EXPECT_EQ(State(), "01S02");
  SQLUINTEGER type = 0;
  ASSERT_EQ(SQLGetStmtOption(stmt_, SQL_CURSOR_TYPE, &type), SQL_SUCCESS);
  EXPECT_EQ(type, SQL_CURSOR_STATIC);
  EXPECT_EQ(SQLSetStmtOption(stmt_, SQL_CONCURRENCY, SQL_CONCUR_LOCK), SQL_SUCCESS_WITH_INFO);
  EXPECT_EQ(State(), "01S02");
  EXPECT_EQ(SQLSetStmtOption(stmt_, SQL_CURSOR_TYPE, 99), SQL_ERROR);
  EXPECT_EQ(State(), "S1009");
  EXPECT_EQ(SQLSetStmtOption(stmt_, SQL_ASYNC_ENABLE, SQL_ASYNC_ENABLE_ON), SQL_ERROR);
  EXPECT_EQ(State(), "S1C00");
}

// SQL_MAX_ROWS ends every kind of result after that many rows;
// SQL_MAX_LENGTH cuts text values, without a truncation warning.
TEST_F(RetrievalTest, MaxRowsAndMaxLength) {
  Disconnect();
  Connect("RowPositions=1");
  ASSERT_EQ(SQLSetStmtOption(stmt_, SQL_MAX_ROWS, 2), SQL_SUCCESS);
  const struct {
    const char* sql;
    std::vector<std::string> rows;
  } cases[] = {
      {"SELECT id FROM people", {"1", "2"}},
      {"SELECT p.id FROM people p, depts d WHERE p.dept = d.id", {"1", "2"}},
      {"SELECT dept FROM people GROUP BY dept", {"NULL", "10"}},
      {"SELECT DISTINCT city FROM people", {"Austin  ", "Boston  "}},
      {"SELECT name FROM people ORDER BY name DESC", {"bob       ", "Eve  x    "}},
      {"SELECT id FROM million", {"1", "2"}},
  };
  for (const auto& c : cases) {
    Run(c.sql);
    EXPECT_EQ(Texts(), c.rows) << c.sql;
    EXPECT_EQ(SQLFetch(stmt_), SQL_NO_DATA_FOUND);
  }
  ASSERT_EQ(SQLSetStmtOption(stmt_, SQL_MAX_ROWS, 0), SQL_SUCCESS);
  Run("SELECT id FROM people");
  EXPECT_EQ(Texts().size(), 5u);

  ASSERT_EQ(SQLSetStmtOption(stmt_, SQL_MAX_LENGTH, 6), SQL_SUCCESS);
  for (const char* sql : {"SELECT txt FROM \"notes.tab\" WHERE id = 2",
                          "SELECT DISTINCT txt FROM \"notes.tab\" WHERE id = 2",
                          "SELECT txt FROM \"notes.tab\" WHERE id = 2 ORDER BY id"}) {
    Run(sql);
    ASSERT_EQ(SQLFetch(stmt_), SQL_SUCCESS);
    char text[64];
    SQLLEN length = 0;
    EXPECT_EQ(SQLGetData(stmt_, 1, SQL_C_CHAR, text, sizeof text, &length), SQL_SUCCESS) << sql;
    EXPECT_STREQ(text, "a note") << sql;
    EXPECT_EQ(length, 6) << sql;
    // In pieces, up to the limit.
    Run(sql);
    ASSERT_EQ(SQLFetch(stmt_), SQL_SUCCESS);
    EXPECT_EQ(SQLGetData(stmt_, 1, SQL_C_CHAR, text, 5, &length), SQL_SUCCESS_WITH_INFO) << sql;
    EXPECT_STREQ(text, "a no");
    EXPECT_EQ(length, 6);
    EXPECT_EQ(SQLGetData(stmt_, 1, SQL_C_CHAR, text, 5, &length), SQL_SUCCESS) << sql;
    EXPECT_STREQ(text, "te");
    EXPECT_EQ(SQLGetData(stmt_, 1, SQL_C_CHAR, text, 5, &length), SQL_NO_DATA_FOUND);
  }
  // Numbers are no character data.
  Run("SELECT id * 1000003 FROM people WHERE id = 5");
  ASSERT_EQ(SQLFetch(stmt_), SQL_SUCCESS);
  char text[64];
  EXPECT_EQ(SQLGetData(stmt_, 1, SQL_C_CHAR, text, sizeof text, nullptr), SQL_SUCCESS);
  EXPECT_STREQ(text, "5000015");
}

// ---- Static cursors ---------------------------------------------------------

struct FetchCase {
  SQLUSMALLINT type;
  SQLLEN offset;
  SQLRETURN rc;
  std::vector<int> ids;  // the rowset's ids, empty for none
};

// Runs fetch cases in order on an executed static cursor whose column 1 is
// bound column-wise for rowsets of size up to rowset.
void RunCases(SQLHSTMT stmt, SQLULEN rowset, const std::vector<FetchCase>& cases,
              const std::string& label) {
  std::vector<SQLINTEGER> ids(rowset + 1, -7);
  std::vector<SQLLEN> lengths(rowset + 1, -7);
  std::vector<SQLUSMALLINT> status(rowset + 1, 99);
  ASSERT_EQ(SQLBindCol(stmt, 1, SQL_C_SLONG, ids.data(), 0, lengths.data()), SQL_SUCCESS);
  int n = 0;
  for (const FetchCase& c : cases) {
    ++n;
    SQLULEN rows = 77;
    std::fill(ids.begin(), ids.end(), -7);
    const SQLRETURN rc = SQLExtendedFetch(stmt, c.type, c.offset, &rows, status.data());
    EXPECT_EQ(rc, c.rc) << label << " case " << n;
    if (rc != SQL_SUCCESS) continue;
    ASSERT_EQ(rows, c.ids.size()) << label << " case " << n;
    std::vector<int> got(ids.begin(), ids.begin() + rows);
    EXPECT_EQ(got, c.ids) << label << " case " << n;
    for (SQLULEN i = 0; i < rowset; ++i)
      EXPECT_EQ(status[i], i < rows ? SQL_ROW_SUCCESS : SQL_ROW_NOROW) << label << " case " << n;
    EXPECT_EQ(ids[rowset], -7) << "written past the rowset";
  }
  SQLFreeStmt(stmt, SQL_UNBIND);
}

TEST_F(RetrievalTest, StaticCursorFetchTypes) {
  ASSERT_EQ(SQLSetStmtOption(stmt_, SQL_CURSOR_TYPE, SQL_CURSOR_STATIC), SQL_SUCCESS);
  const SQLRETURN ok = SQL_SUCCESS, none = SQL_NO_DATA_FOUND;
  // Five rows, a rowset of one.
  Run("SELECT id FROM people");
  RunCases(stmt_, 1,
           {{SQL_FETCH_PRIOR, 0, none, {}},       // before the first
            {SQL_FETCH_NEXT, 0, ok, {1}},
            {SQL_FETCH_LAST, 0, ok, {5}},
            {SQL_FETCH_NEXT, 0, none, {}},        // after the last
            {SQL_FETCH_PRIOR, 0, ok, {5}},
            {SQL_FETCH_FIRST, 0, ok, {1}},
            {SQL_FETCH_PRIOR, 0, none, {}},       // prior past the start
            {SQL_FETCH_NEXT, 0, ok, {1}},
            {SQL_FETCH_ABSOLUTE, -2, ok, {4}},
            {SQL_FETCH_ABSOLUTE, 3, ok, {3}},
            {SQL_FETCH_RELATIVE, 1, ok, {4}},
            {SQL_FETCH_RELATIVE, -3, ok, {1}},
            {SQL_FETCH_RELATIVE, 9, none, {}},    // relative past the end
            {SQL_FETCH_RELATIVE, -1, ok, {5}},
            {SQL_FETCH_ABSOLUTE, 0, none, {}},
            {SQL_FETCH_RELATIVE, 2, ok, {2}},
            {SQL_FETCH_ABSOLUTE, -6, none, {}},   // before the first
            {SQL_FETCH_ABSOLUTE, 6, none, {}},
            // The extremes of the offset: after the last, before the first.
            {SQL_FETCH_ABSOLUTE, std::numeric_limits<SQLLEN>::max(), none, {}},
            {SQL_FETCH_RELATIVE, std::numeric_limits<SQLLEN>::min(), none, {}},
            {SQL_FETCH_NEXT, 0, ok, {1}},
            {SQL_FETCH_RELATIVE, std::numeric_limits<SQLLEN>::max(), none, {}},
            {SQL_FETCH_ABSOLUTE, std::numeric_limits<SQLLEN>::min(), none, {}},
            {SQL_FETCH_RELATIVE, 5, ok, {5}}},
           "people");
  EXPECT_EQ(SQLExtendedFetch(stmt_, SQL_FETCH_BOOKMARK, 1, nullptr, nullptr), SQL_ERROR);
  EXPECT_EQ(State(), "S1C00");
  EXPECT_EQ(SQLExtendedFetch(stmt_, 42, 1, nullptr, nullptr), SQL_ERROR);
  EXPECT_EQ(State(), "S1106");

  // Rowsets of 2 over a grouped, a DISTINCT, a joined and an empty result.
  ASSERT_EQ(SQLSetStmtOption(stmt_, SQL_ROWSET_SIZE, 2), SQL_SUCCESS);
  Run("SELECT COUNT(*) FROM people GROUP BY city");
  RunCases(stmt_, 2,
           {{SQL_FETCH_LAST, 0, ok, {2, 1}}, {SQL_FETCH_PRIOR, 0, ok, {2, 2}},
            {SQL_FETCH_NEXT, 0, ok, {1}}, {SQL_FETCH_NEXT, 0, none, {}},
            {SQL_FETCH_PRIOR, 0, ok, {2, 1}}},
           "grouped");
  Run("SELECT DISTINCT dept FROM people WHERE dept > 0");
  RunCases(stmt_, 2,
           {{SQL_FETCH_ABSOLUTE, -1, ok, {30}}, {SQL_FETCH_FIRST, 0, ok, {10, 20}}},
           "distinct");
  Run("SELECT p.id FROM people p, floors f WHERE p.dept = f.dept");
  RunCases(stmt_, 2,
           {{SQL_FETCH_LAST, 0, ok, {2, 3}}, {SQL_FETCH_ABSOLUTE, 1, ok, {1, 2}},
            {SQL_FETCH_RELATIVE, 1, ok, {2, 2}}},
           "joined");
  Run("SELECT id FROM empty");
  RunCases(stmt_, 2,
           {{SQL_FETCH_LAST, 0, none, {}}, {SQL_FETCH_FIRST, 0, none, {}},
            {SQL_FETCH_NEXT, 0, none, {}}},
           "empty");

  // A million rows: rowsets of 1, 7 and 1024 at the end of the result.
  for (SQLULEN rowset : {1, 7, 1024}) {
    ASSERT_EQ(SQLSetStmtOption(stmt_, SQL_ROWSET_SIZE, rowset), SQL_SUCCESS);
    Run("SELECT id FROM million");
    std::vector<int> tail, head, beforeTail;
    for (SQLULEN i = 0; i < rowset; ++i) {
      tail.push_back(static_cast<int>(kMillion - rowset + 1 + i));
      head.push_back(static_cast<int>(i + 1));
      beforeTail.push_back(static_cast<int>(kMillion - 2 * rowset + 1 + i));
    }
    RunCases(stmt_, rowset,
             {{SQL_FETCH_LAST, 0, ok, tail},
              {SQL_FETCH_PRIOR, 0, ok, beforeTail},
              {SQL_FETCH_NEXT, 0, ok, tail},
              {SQL_FETCH_NEXT, 0, none, {}},
              {SQL_FETCH_ABSOLUTE, kMillion, ok, {kMillion}},
              {SQL_FETCH_RELATIVE, -static_cast<SQLLEN>(kMillion - 1), ok, head},
              {SQL_FETCH_FIRST, 0, ok, head}},
             "million, rowset " + std::to_string(rowset));
  }
}

// Row-wise binding of two columns over a rowset of three, SQLGetData on each
// row through SQLSetPos, and the temporary file gone with the cursor.
// A static cursor over ORDER BY keeps each row's values as the sorted
// records carry them, and scrolls over them in the sorted order.
TEST_F(RetrievalTest, StaticCursorOverOrderBy) {
  Disconnect();
  Connect("RowPositions=1");
  ASSERT_EQ(SQLSetStmtOption(stmt_, SQL_CURSOR_TYPE, SQL_CURSOR_STATIC), SQL_SUCCESS);
  Run("SELECT id, name, age + 1 FROM people ORDER BY age DESC, id");
  const SQLRETURN ok = SQL_SUCCESS, none = SQL_NO_DATA_FOUND;
  RunCases(stmt_, 1,
           {{SQL_FETCH_LAST, 0, ok, {3}},
            {SQL_FETCH_PRIOR, 0, ok, {4}},
            {SQL_FETCH_ABSOLUTE, 2, ok, {5}},
            {SQL_FETCH_FIRST, 0, ok, {2}},
            {SQL_FETCH_RELATIVE, 2, ok, {1}},
            {SQL_FETCH_ABSOLUTE, 6, none, {}}},
           "people by age");
  const struct {
    SQLLEN row;
    const char* name;
    const char* age;
  } rows[] = {{2, "Eve  x    ", "42"}, {5, "Cleo      ", nullptr}, {1, "bob       ", "42"}};
  for (const auto& r : rows) {
    SQLULEN fetched = 0;
    SQLUSMALLINT status[1];
    ASSERT_EQ(SQLExtendedFetch(stmt_, SQL_FETCH_ABSOLUTE, r.row, &fetched, status), SQL_SUCCESS);
    // The name in pieces of four characters.
    std::string name;
    char piece[5];
    SQLLEN length = 0;
    SQLRETURN rc;
    while ((rc = SQLGetData(stmt_, 2, SQL_C_CHAR, piece, sizeof piece, &length)) == SQL_SUCCESS_WITH_INFO ||
           rc == SQL_SUCCESS) {
      name += piece;
      if (rc == SQL_SUCCESS) break;
    }
    EXPECT_EQ(name, r.name) << r.row;
    char age[16];
    ASSERT_EQ(SQLGetData(stmt_, 3, SQL_C_CHAR, age, sizeof age, &length), SQL_SUCCESS);
    if (r.age)
      EXPECT_STREQ(age, r.age) << r.row;
    else
      EXPECT_EQ(length, SQL_NULL_DATA) << r.row;
  }
}

TEST_F(RetrievalTest, StaticCursorRowWiseAndSetPos) {
  TempFolder temp("scroll");
  ASSERT_EQ(SQLSetStmtOption(stmt_, SQL_CURSOR_TYPE, SQL_CURSOR_STATIC), SQL_SUCCESS);
  ASSERT_EQ(SQLSetStmtOption(stmt_, SQL_ROWSET_SIZE, 3), SQL_SUCCESS);
  struct Row {
    SQLINTEGER id;
    SQLLEN idLength;
    char name[8];
    SQLLEN nameLength;
  } rows[4] = {};
  ASSERT_EQ(SQLSetStmtOption(stmt_, SQL_BIND_TYPE, sizeof(Row)), SQL_SUCCESS);
  ASSERT_EQ(SQLPrepare(stmt_, (SQLCHAR*)"SELECT id, name FROM people WHERE id > ?", SQL_NTS),
            SQL_SUCCESS);
  SQLINTEGER above = 1;
  ASSERT_EQ(SQLBindParameter(stmt_, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 10, 0, &above, 0,
                             nullptr),
            SQL_SUCCESS);
  ASSERT_EQ(SQLExecute(stmt_), SQL_SUCCESS);
  ASSERT_EQ(SQLBindCol(stmt_, 1, SQL_C_SLONG, &rows[0].id, 0, &rows[0].idLength), SQL_SUCCESS);
  ASSERT_EQ(SQLBindCol(stmt_, 2, SQL_C_CHAR, rows[0].name, sizeof rows[0].name,
                       &rows[0].nameLength),
            SQL_SUCCESS);
  SQLULEN count = 0;
  SQLUSMALLINT status[3];
  ASSERT_EQ(SQLExtendedFetch(stmt_, SQL_FETCH_LAST, 0, &count, status), SQL_SUCCESS_WITH_INFO);
  EXPECT_EQ(temp.Files(), 1);
  ASSERT_EQ(count, 3u);
  EXPECT_EQ(rows[0].id, 3);
  EXPECT_EQ(rows[1].id, 4);
  EXPECT_EQ(rows[2].id, 5);
  EXPECT_STREQ(rows[1].name, "Dan    ");
  EXPECT_EQ(rows[2].nameLength, 10);
  EXPECT_EQ(rows[3].id, 0);  // nothing past the rowset

  // SQLGetData reads the rowset's first row, and after SQLSetPos the row it names.
  char name[16];
  SQLLEN length = 0;
  ASSERT_EQ(SQLGetData(stmt_, 2, SQL_C_CHAR, name, sizeof name, &length), SQL_SUCCESS);
  EXPECT_STREQ(name, "Cleo      ");
  ASSERT_EQ(SQLSetPos(stmt_, 3, SQL_POSITION, SQL_LOCK_NO_CHANGE), SQL_SUCCESS);
  ASSERT_EQ(SQLGetData(stmt_, 2, SQL_C_CHAR, name, sizeof name, &length), SQL_SUCCESS);
  EXPECT_STREQ(name, "Eve  x    ");
  EXPECT_EQ(SQLGetData(stmt_, 2, SQL_C_CHAR, name, sizeof name, &length), SQL_NO_DATA_FOUND);
  ASSERT_EQ(SQLSetPos(stmt_, 2, SQL_POSITION, SQL_LOCK_NO_CHANGE), SQL_SUCCESS);
  SQLINTEGER id = 0;
  ASSERT_EQ(SQLGetData(stmt_, 1, SQL_C_SLONG, &id, 0, nullptr), SQL_SUCCESS);
  EXPECT_EQ(id, 4);
  EXPECT_EQ(SQLSetPos(stmt_, 4, SQL_POSITION, SQL_LOCK_NO_CHANGE), SQL_ERROR);
  EXPECT_EQ(State(), "S1107");
  EXPECT_EQ(SQLSetPos(stmt_, 1, SQL_REFRESH, SQL_LOCK_NO_CHANGE), SQL_ERROR);
  EXPECT_EQ(State(), "S1C00");
  EXPECT_EQ(SQLSetPos(stmt_, 1, SQL_POSITION, SQL_LOCK_EXCLUSIVE), SQL_ERROR);

  // The file goes with SQL_CLOSE, SQL_DROP and disconnecting.
  ASSERT_EQ(SQLFreeStmt(stmt_, SQL_CLOSE), SQL_SUCCESS);
  EXPECT_EQ(temp.Files(), 0);
  ASSERT_EQ(SQLExecute(stmt_), SQL_SUCCESS);
  ASSERT_EQ(SQLExtendedFetch(stmt_, SQL_FETCH_NEXT, 0, &count, status), SQL_SUCCESS_WITH_INFO);
  EXPECT_EQ(rows[0].id, 2);
  EXPECT_EQ(temp.Files(), 1);
  ASSERT_EQ(SQLFreeStmt(stmt_, SQL_DROP), SQL_SUCCESS);
  EXPECT_EQ(temp.Files(), 0);
  ASSERT_EQ(SQLAllocStmt(dbc_, &stmt_), SQL_SUCCESS);
  ASSERT_EQ(SQLSetStmtOption(stmt_, SQL_CURSOR_TYPE, SQL_CURSOR_STATIC), SQL_SUCCESS);
  Run("SELECT DISTINCT id FROM people");
  ASSERT_EQ(SQLExtendedFetch(stmt_, SQL_FETCH_LAST, 0, &count, status), SQL_SUCCESS);
  EXPECT_GE(temp.Files(), 1);
  Disconnect();
  EXPECT_EQ(temp.Files(), 0);
}

// A forward-only cursor makes no file and fetches rowsets forward only.
TEST_F(RetrievalTest, ForwardOnlyRowsets) {
  TempFolder temp("scroll");
  ASSERT_EQ(SQLSetStmtOption(stmt_, SQL_ROWSET_SIZE, 4), SQL_SUCCESS);
  Run("SELECT id FROM people");
  EXPECT_EQ(temp.Files(), 0);
  RunCases(stmt_, 4,
           {{SQL_FETCH_NEXT, 0, SQL_SUCCESS, {1, 2, 3, 4}},
            {SQL_FETCH_NEXT, 0, SQL_SUCCESS, {5}},
            {SQL_FETCH_NEXT, 0, SQL_NO_DATA_FOUND, {}}},
           "forward");
  EXPECT_EQ(temp.Files(), 0);
  Run("SELECT id FROM people");
  EXPECT_EQ(SQLExtendedFetch(stmt_, SQL_FETCH_PRIOR, 0, nullptr, nullptr), SQL_ERROR);
  EXPECT_EQ(State(), "S1106");
}

}  // namespace
