// ORDER BY without grouping, DISTINCT with ORDER BY and the ten-way OR read
// their rows back through row positions. The VPF layer gives none, so these
// tests stand in a table layer that does: a position is the current row
// number, and going to it makes it current again. Like the VPF layer it
// cannot order rows itself, but it takes back an ordering request (count 0).
// These definitions replace the VPF layer's at link time.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "exec/execute.h"
#include "exec/sort_files.h"
#include "exec_stmt.h"
#include "isam/isam.h"
#include "resources/messages.h"
#include "sql/analysis.h"
#include "sql/parser.h"
#include "sql/plan.h"
#include "vpf_writer.h"

int ISAMGetBookmark(ISAMTable& table, std::uint32_t* bookmark) {
  *bookmark = static_cast<std::uint32_t>(table.currentRow);
  return 0;
}
int ISAMGotoBookmark(ISAMTable& table, std::uint32_t bookmark) {
  table.currentRow = static_cast<std::int32_t>(bookmark);
  return 0;
}
int ISAMSetOrder(ISAMTable&, std::int16_t count, const std::int16_t*, const std::int32_t*) {
  return count == 0 ? 0 : kIsamNotSupported;
}

namespace {

using vpftest::Null;
using vpftest::TableSpec;

using exectest::Connection;
using exectest::Stmt;

class RowPositionsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directory(db_);
    TableSpec t;
    t.columns = {{"id", 'I', 1, 'P'}, {"name", 'T', 6}, {"val", 'I', 1}};
    t.rows = {{1, "pear", 10}, {2, "apple", Null()}, {3, "fig", 30},
              {4, "apple", 5},  {5, "kiwi", 10},      {6, "fig", Null()}};
    vpftest::WriteTable(db_, "t1", t);
    TableSpec a;
    a.columns = {{"x", 'I', 1, 'P'}};
    a.rows = {{2}, {1}};
    vpftest::WriteTable(db_, "a", a);
    char message[512];
    ASSERT_EQ(ISAMOpenDatabase(db_.c_str(), "", "", "", connection_.database, message), 0);
    stmt_.dbc = &connection_;
  }

  // Prepares, binds the parameter values (INTEGER) in order, executes and
  // reads every row as "v1|v2|..." the way SQLFetch and SQLGetData do.
  std::vector<std::string> Query(const std::string& sql, const std::vector<double>& params = {}) {
    std::vector<std::string> rows;
    stmt_.tree.reset();
    int rc = ParseStatement(stmt_.errorArg, connection_.database.get(), sql.c_str(),
                            static_cast<std::int32_t>(sql.size()), stmt_.tree);
    if (rc == 0) rc = AnalyseStatement(stmt_.errorArg, stmt_.errorText, *stmt_.tree, 0);
    if (rc == 0) rc = PreparePlan(*stmt_.tree, 0);
    EXPECT_EQ(rc, 0) << sql << " " << stmt_.errorArg;
    if (rc != 0) return rows;
    ParseTree& tree = *stmt_.tree;
    std::size_t k = 0;
    for (NodeIndex p = tree.firstParam; p != kNoNode; p = tree[p].param.next, ++k) {
      tree[p].isNull = 0;
      tree[p].value.number = k < params.size() ? params[k] : 0.0;
    }
    stmt_.resultKind = 0;
    ExecContext cx = MakeExecContext(stmt_);
    EXPECT_EQ(ExecuteStatement(cx), 0) << sql << " " << stmt_.errorText;
    const SelectFields s = tree[tree.root].select;
    while (stmt_.currentRow != -2) {
      rc = exectest::NextRow(cx, stmt_, s);
      if (rc == kErrNoDataFound) break;
      EXPECT_EQ(rc, 0) << sql;
      if (rc != 0) break;
      std::string row;
      for (NodeIndex i = s.selectList; i != kNoNode; i = tree[i].valueListItem.next) {
        const NodeIndex item = tree[i].valueListItem.item;
        EXPECT_EQ(Evaluate(cx, item), 0) << sql;
        const Node& v = tree[item];
        std::string value;
        if (v.isNull) {
          value = "NULL";
        } else if (v.valueType == kValueChar || v.valueType == kValueNumeric) {
          value = ValueText(tree, v);
          while (!value.empty() && value.back() == ' ') value.pop_back();
        } else {
          char buffer[32];
          std::snprintf(buffer, sizeof buffer, "%g", v.value.number);
          value = buffer;
        }
        row += (row.empty() ? "" : "|") + value;
      }
      rows.push_back(row);
    }
    DiscardResultFile(cx);
    return rows;
  }

  using Rows = std::vector<std::string>;
  vpftest::TempDir dir_;
  std::string db_ = dir_.File("db");
  Connection connection_;
  Stmt stmt_;
};

TEST_F(RowPositionsTest, OrderByReadsTheRowsBackInKeyOrder) {
  EXPECT_EQ(Query("SELECT id, name FROM t1 ORDER BY name DESC, id"),
            (Rows{"1|pear", "5|kiwi", "3|fig", "6|fig", "2|apple", "4|apple"}));
  // A NULL number sorts as zero.
  EXPECT_EQ(Query("SELECT id, val FROM t1 ORDER BY val, id"),
            (Rows{"2|NULL", "6|NULL", "4|5", "1|10", "5|10", "3|30"}));
  // Every table of a join is moved back onto its row.
  EXPECT_EQ(Query("SELECT x, id FROM a, t1 WHERE id < 3 ORDER BY x, id DESC"),
            (Rows{"1|2", "1|1", "2|2", "2|1"}));
  EXPECT_EQ(Query("SELECT id FROM t1 WHERE id > 9 ORDER BY id"), Rows{});
}

TEST_F(RowPositionsTest, DistinctWithOrderByKeepsTheOrder) {
  EXPECT_EQ(Query("SELECT DISTINCT name FROM t1 ORDER BY name DESC"),
            (Rows{"pear", "kiwi", "fig", "apple"}));
  EXPECT_EQ(Query("SELECT DISTINCT val FROM t1 ORDER BY val DESC"),
            (Rows{"30", "10", "5", "NULL"}));
}

TEST_F(RowPositionsTest, TenWayOrGivesEachRowOnceInTheOrderFound) {
  std::string sql = "SELECT id, name FROM t1 WHERE id = ?";
  for (int i = 1; i < 10; ++i) sql += " OR id = ?";
  EXPECT_EQ(Query(sql, {5, 2, 5, 9, 2, 1, 1, 5, 2, 5}), (Rows{"5|kiwi", "2|apple", "1|pear"}));
  EXPECT_EQ(stmt_.tree ? (*stmt_.tree)[stmt_.tree->root].select.tenWayOr : 0u, 1u);
  EXPECT_EQ(Query(sql, {7, 7, 7, 7, 7, 7, 7, 7, 7, 7}), Rows{});
}

// Past 65536 rows the DISTINCT rows still come back in ORDER BY order: the
// duplicate sort orders them by value, and only the row ordinal puts them
// back. Both columns are permutations of the row numbers.
TEST_F(RowPositionsTest, DistinctOrderSurvivesMoreThan65536Rows) {
  constexpr int kRows = 70000;
  TableSpec big;
  big.columns = {{"id", 'I', 1, 'P'}, {"s", 'I', 1}, {"k", 'I', 1}};
  auto permuted = [](long long i, long long factor) {
    return static_cast<int>((i * factor) % kRows);
  };
  for (int i = 1; i <= kRows; ++i)
    big.rows.push_back({i, permuted(i, 7919), permuted(permuted(i, 7919), 30011)});
  vpftest::WriteTable(db_, "big", big);
  const Rows rows = Query("SELECT DISTINCT k FROM big ORDER BY s");
  ASSERT_EQ(rows.size(), static_cast<std::size_t>(kRows));
  for (int s = 0; s < kRows; ++s) ASSERT_EQ(rows[s], std::to_string(permuted(s, 30011))) << s;
}

}  // namespace
