// The loops clients run over SQLGetData, on the real VMap library texash
// through the Driver Manager: a WKT value and a float read in pieces end
// with SQL_NO_DATA_FOUND, every piece in order and of the right length; an
// empty table pattern names no table; a static cursor over a real table
// scrolls both ways. Needs MERIDOLA_REAL_VPF; skips without it.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <vector>

#include "harness.h"
#include "odbc_util.h"

namespace {

namespace fs = std::filesystem;

class RealRetrieval : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* real = getenv("MERIDOLA_REAL_VPF");
    const fs::path libref = real ? fs::path(real) / "vmaplv2" / "texash" / "libref" : fs::path();
    if (!real || !*real || !fs::is_directory(libref))
      GTEST_SKIP() << "MERIDOLA_REAL_VPF does not name a folder with vmaplv2/texash";
    harness::Config();
    ASSERT_EQ(SQLAllocEnv(&env_), SQL_SUCCESS);
    ASSERT_EQ(SQLAllocConnect(env_, &dbc_), SQL_SUCCESS);
    const std::string in = std::string("DRIVER={") + harness::kDriverName +
                           "};DBQ=" + libref.string() + ";Catalog=1;Geometry=1;RowPositions=1";
    ASSERT_TRUE(SQL_SUCCEEDED(SQLDriverConnect(dbc_, nullptr, (SQLCHAR*)in.c_str(), SQL_NTS,
                                               nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT)));
    ASSERT_EQ(SQLAllocStmt(dbc_, &stmt_), SQL_SUCCESS);
  }
  void TearDown() override {
    if (dbc_) {
      SQLFreeStmt(stmt_, SQL_DROP);
      SQLDisconnect(dbc_);
      SQLFreeConnect(dbc_);
    }
    if (env_) SQLFreeEnv(env_);
  }
  // Column 1 of the first row read whole, then in pieces of the buffer size
  // given: the remaining lengths reported, and the text put together.
  void ReadInPieces(const std::string& sql, SQLLEN size, std::vector<SQLLEN>& lengths,
                    std::string& whole, std::string& pieces) {
    for (int pass = 0; pass < 2; ++pass) {
      SQLFreeStmt(stmt_, SQL_CLOSE);
      ASSERT_EQ(SQLExecDirect(stmt_, (SQLCHAR*)sql.c_str(), SQL_NTS), SQL_SUCCESS) << sql;
      ASSERT_EQ(SQLFetch(stmt_), SQL_SUCCESS);
      std::vector<char> buffer(pass == 0 ? 65536 : size);
      SQLLEN length = 0;
      SQLRETURN rc;
      int calls = 0;
      while ((rc = SQLGetData(stmt_, 1, SQL_C_CHAR, buffer.data(), (SQLLEN)buffer.size(),
                              &length)) != SQL_NO_DATA_FOUND) {
        ASSERT_TRUE(rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO) << sql;
        ASSERT_LT(++calls, 100000) << "SQLGetData does not end: " << sql;
        if (pass == 0) {
          ASSERT_EQ(rc, SQL_SUCCESS);
          whole = buffer.data();
        } else {
          lengths.push_back(length);
          pieces += buffer.data();
        }
      }
    }
  }
  SQLHENV env_ = nullptr;
  SQLHDBC dbc_ = nullptr;
  SQLHSTMT stmt_ = nullptr;
};

TEST_F(RealRetrieval, GeometryInPiecesEnds) {
  std::vector<SQLLEN> lengths;
  std::string whole, pieces;
  ReadInPieces("SELECT coordinates FROM \"edg.\" WHERE id = 4", 256, lengths, whole, pieces);
  EXPECT_EQ(lengths, (std::vector<SQLLEN>{993, 738, 483, 228}));
  EXPECT_EQ(whole.size(), 993u);
  EXPECT_EQ(pieces, whole);
  EXPECT_EQ(whole.rfind("LINESTRING", 0), 0u);
}

TEST_F(RealRetrieval, FloatInPiecesEnds) {
  std::vector<SQLLEN> lengths;
  std::string whole, pieces;
  ReadInPieces("SELECT xmin FROM \"ebr.\"", 4, lengths, whole, pieces);
  ASSERT_GT(whole.size(), 3u);
  EXPECT_EQ(pieces, whole);
  ASSERT_FALSE(lengths.empty());
  EXPECT_EQ(lengths.front(), (SQLLEN)whole.size());
  for (std::size_t i = 1; i < lengths.size(); ++i) EXPECT_EQ(lengths[i], lengths[i - 1] - 3);
}

TEST_F(RealRetrieval, EmptyTablePatternNamesNoTable) {
  ASSERT_EQ(SQLColumns(stmt_, nullptr, 0, nullptr, 0, (SQLCHAR*)"", SQL_NTS, nullptr, 0),
            SQL_SUCCESS);
  EXPECT_EQ(SQLFetch(stmt_), SQL_NO_DATA_FOUND);
  SQLFreeStmt(stmt_, SQL_CLOSE);
  ASSERT_EQ(SQLColumns(stmt_, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0), SQL_SUCCESS);
  int columns = 0;
  while (SQLFetch(stmt_) == SQL_SUCCESS) ++columns;
  EXPECT_GT(columns, 20);
}

// Over the edges with their geometry: the last rows first, then back to the
// start; each row's values are those a forward-only scan reads.
TEST_F(RealRetrieval, StaticCursorScrollsARealTable) {
  const char* sql = "SELECT id, coordinates FROM \"edg.\" ORDER BY id DESC";
  std::vector<std::string> forward;
  ASSERT_EQ(SQLExecDirect(stmt_, (SQLCHAR*)sql, SQL_NTS), SQL_SUCCESS);
  std::vector<char> text(65536);
  while (SQLFetch(stmt_) == SQL_SUCCESS) {
    ASSERT_EQ(SQLGetData(stmt_, 2, SQL_C_CHAR, text.data(), (SQLLEN)text.size(), nullptr),
              SQL_SUCCESS);
    forward.push_back(text.data());
  }
  ASSERT_GT(forward.size(), 10u);
  SQLFreeStmt(stmt_, SQL_CLOSE);
  ASSERT_EQ(SQLSetStmtOption(stmt_, SQL_CURSOR_TYPE, SQL_CURSOR_STATIC), SQL_SUCCESS);
  ASSERT_EQ(SQLExecDirect(stmt_, (SQLCHAR*)sql, SQL_NTS), SQL_SUCCESS);
  std::vector<std::string> backward;
  SQLUSMALLINT type = SQL_FETCH_LAST;
  while (SQLExtendedFetch(stmt_, type, 0, nullptr, nullptr) == SQL_SUCCESS) {
    type = SQL_FETCH_PRIOR;
    ASSERT_EQ(SQLGetData(stmt_, 2, SQL_C_CHAR, text.data(), (SQLLEN)text.size(), nullptr),
              SQL_SUCCESS);
    backward.insert(backward.begin(), text.data());
  }
  EXPECT_EQ(backward, forward);
}

}  // namespace
