// Statement execution over writer-made VPF tables: SQL text is parsed,
// analysed and planned as the statement interface does it, then executed and
// its rows read the way SQLFetch reads a live scan.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "exec/execute.h"
#include "exec/sort_files.h"
#include "exec_stmt.h"
#include "exec_test_util.h"
#include "isam/isam.h"
#include "platform/env.h"
#include "resources/messages.h"
#include "sql/analysis.h"
#include "sql/parser.h"
#include "sql/plan.h"
#include "vpf_tiled_library.h"
#include "vpf_writer.h"

using vpftest::Null;
using vpftest::TableSpec;

namespace {

using exectest::Connection;
using exectest::Stmt;

class ExecuteTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directory(db_);
    TableSpec t;
    t.columns = {{"id", 'I', 1, 'P'}, {"name", 'T', 6}, {"val", 'I', 1}, {"len", 'F', 1},
                 {"nam", 'T', vpftest::kVariable}};
    t.rows = {{1, "abc", 10, 1.5, "Lampasas River"},
              {2, "ABC", Null(), 2.25, "Salado Creek"},
              {3, Null(), 30, Null(), Null()}};
    vpftest::WriteTable(db_, "t1", t);

    TableSpec a, b, c, e;
    a.columns = {{"x", 'I', 1, 'P'}};
    a.rows = {{1}, {2}};
    b.columns = {{"y", 'I', 1, 'P'}};
    b.rows = {{10}, {20}};
    c.columns = {{"z", 'I', 1, 'P'}};
    c.rows = {{100}, {200}};
    e.columns = {{"w", 'I', 1, 'P'}};
    vpftest::WriteTable(db_, "a", a);
    vpftest::WriteTable(db_, "b", b);
    vpftest::WriteTable(db_, "c", c);
    vpftest::WriteTable(db_, "e", e);

    char message[512];
    ASSERT_EQ(ISAMOpenDatabase(db_.c_str(), "", "", "", connection_.database, message), 0);
    stmt_.dbc = &connection_;
  }

  // Parse, analyse and plan; 0 or the first failing code.
  int Prepare(const std::string& sql) {
    stmt_.tree.reset();
    int rc = ParseStatement(stmt_.errorArg, connection_.database.get(), sql.c_str(),
                            static_cast<std::int32_t>(sql.size()), stmt_.tree);
    if (rc == 0) rc = AnalyseStatement(stmt_.errorArg, stmt_.errorText, *stmt_.tree, 0);
    if (rc == 0) rc = PreparePlan(*stmt_.tree, 0);
    return rc;
  }

  ParseTree& Tree() { return *stmt_.tree; }
  Node& Root() { return Tree()[Tree().root]; }

  int Execute() {
    ExecContext cx = MakeExecContext(stmt_);
    return ExecuteStatement(cx);
  }

  // One value as text: NULL, a text in quotes-free form, a number or a date.
  std::string Format(NodeIndex n) {
    const Node& v = Tree()[n];
    if (v.isNull) return "NULL";
    char buffer[64];
    switch (v.valueType) {
      case kValueChar:
      case kValueNumeric:
        return ValueText(Tree(), v);
      case kValueInteger:
      case kValueDouble:
        std::snprintf(buffer, sizeof buffer, "%g", v.value.number);
        return buffer;
      case kValueDate:
        std::snprintf(buffer, sizeof buffer, "%04d-%02u-%02u", v.value.date.year,
                      v.value.date.month, v.value.date.day);
        return buffer;
      default:
        return "?";
    }
  }

  // Reads the live scan to its end, as SQLFetch and SQLGetData do; the rows
  // are "v1|v2|..." with trailing blanks of texts removed. *code receives
  // the code that ended the scan (1037 at the normal end).
  std::vector<std::string> Fetch(int* code = nullptr) {
    std::vector<std::string> rows;
    ExecContext cx = MakeExecContext(stmt_);
    if (stmt_.currentRow == -2) {
      if (code) *code = kErrNoDataFound;
      return rows;
    }
    const SelectFields s = Root().select;
    for (;;) {
      int rc = NextQualifyingRow(cx, s.fromList, s.where);
      if (rc != 0) {
        if (code) *code = rc;
        return rows;
      }
      ++stmt_.currentRow;
      std::string row;
      for (NodeIndex item = s.selectList; item != kNoNode; item = Tree()[item].valueListItem.next) {
        const NodeIndex expr = Tree()[item].valueListItem.item;
        rc = Evaluate(cx, expr);
        if (rc != 0) {
          if (code) *code = rc;
          return rows;
        }
        std::string value = Format(expr);
        while (!value.empty() && value.back() == ' ') value.pop_back();
        if (!row.empty()) row += "|";
        row += value;
      }
      rows.push_back(row);
    }
  }

  // Prepares and executes a SELECT, expecting both to succeed, and returns
  // its rows.
  std::vector<std::string> Query(const std::string& sql) {
    EXPECT_EQ(Prepare(sql), 0) << sql << " arg " << stmt_.errorArg;
    if (!stmt_.tree || Tree().root == kNoNode) return {};
    EXPECT_EQ(Execute(), 0) << sql;
    EXPECT_EQ(stmt_.resultKind, kSelectResultKind);
    int code = 0;
    std::vector<std::string> rows = Fetch(&code);
    EXPECT_EQ(code, kErrNoDataFound) << sql;
    return rows;
  }

  // The first parameter marker of the tree.
  Node& Param() { return Tree()[Tree().firstParam]; }

  std::string ErrorText() { return stmt_.errorText; }

  vpftest::TempDir dir_;
  std::string db_ = dir_.File("db");
  Connection connection_;
  Stmt stmt_;
};

using Rows = std::vector<std::string>;

TEST_F(ExecuteTest, TrailingBlanksAndCaseInEqualsAndLike) {
  EXPECT_EQ(Query("SELECT id FROM t1 WHERE name = 'abc'"), Rows({"1"}));
  EXPECT_EQ(Query("SELECT id FROM t1 WHERE name = 'ABC   '"), Rows({"2"}));
  EXPECT_EQ(Query("SELECT id FROM t1 WHERE name LIKE 'ab%'"), Rows({"1"}));
  EXPECT_EQ(Query("SELECT id FROM t1 WHERE name LIKE 'ABC'"), Rows({"2"}));
  // Row 3's fixed-length name is all blanks (VPF has no NULL for it), which
  // sorts below any letter.
  EXPECT_EQ(Query("SELECT id FROM t1 WHERE name < 'abc '"), Rows({"2", "3"}));
  EXPECT_EQ(Query("SELECT id FROM t1 WHERE name = ''"), Rows({"3"}));
  EXPECT_EQ(Query("SELECT id FROM t1 WHERE nam LIKE '%River'"), Rows({"1"}));
}

TEST_F(ExecuteTest, NullLogicSelectsOnlyTrueRows) {
  // val > 5 is UNKNOWN for row 2.
  EXPECT_EQ(Query("SELECT id FROM t1 WHERE val > 5"), Rows({"1", "3"}));
  EXPECT_EQ(Query("SELECT id FROM t1 WHERE NOT (val > 5)"), Rows({}));
  // Row 2: NOT (UNKNOWN AND TRUE) is UNKNOWN, so the row is not selected.
  EXPECT_EQ(Query("SELECT id FROM t1 WHERE NOT (val > 5 AND id = 2)"), Rows({"1", "3"}));
  EXPECT_EQ(Query("SELECT id FROM t1 WHERE val > 5 OR id = 2"), Rows({"1", "2", "3"}));
  EXPECT_EQ(Query("SELECT id FROM t1 WHERE val IS NULL"), Rows({"2"}));
  EXPECT_EQ(Query("SELECT id FROM t1 WHERE name IS NOT NULL AND len IS NOT NULL"),
            Rows({"1", "2"}));
  EXPECT_EQ(Query("SELECT id, name, val, len FROM t1"),
            Rows({"1|abc|10|1.5", "2|ABC|NULL|2.25", "3||30|NULL"}));
  EXPECT_EQ(Query("SELECT id FROM t1 WHERE nam IS NULL"), Rows({"3"}));
}

TEST_F(ExecuteTest, NullParameterInComparisonsAndIn) {
  ASSERT_EQ(Prepare("SELECT id FROM t1 WHERE val IN (10, ?)"), 0);
  Param().isNull = 1;
  ASSERT_EQ(Execute(), 0);
  EXPECT_EQ(Fetch(), Rows({"1"}));  // 30 IN (10, NULL) is FALSE; NULL IN (...) UNKNOWN

  ASSERT_EQ(Prepare("SELECT id FROM t1 WHERE val NOT IN (10, ?)"), 0);
  Param().isNull = 1;
  ASSERT_EQ(Execute(), 0);
  EXPECT_EQ(Fetch(), Rows({"3"}));

  ASSERT_EQ(Prepare("SELECT id FROM t1 WHERE val = ?"), 0);
  Param().isNull = 1;
  ASSERT_EQ(Execute(), 0);
  EXPECT_EQ(Fetch(), Rows({"2"}));  // = with a NULL marker selects the NULL rows

  ASSERT_EQ(Prepare("SELECT id FROM t1 WHERE val < ?"), 0);
  Param().isNull = 1;
  ASSERT_EQ(Execute(), 0);
  EXPECT_EQ(Fetch(), Rows({}));

  ASSERT_EQ(Prepare("SELECT id FROM t1 WHERE val = ?"), 0);
  Param().isNull = 0;
  Param().value.number = 30;
  ASSERT_EQ(Execute(), 0);
  EXPECT_EQ(Fetch(), Rows({"3"}));
}

TEST_F(ExecuteTest, ArithmeticAndDivisionByZero) {
  EXPECT_EQ(Query("SELECT 7 / 2, val * 2 + 1, -val FROM t1 WHERE id = 1"), Rows({"3.5|21|-10"}));
  EXPECT_EQ(Query("SELECT val / 4 FROM t1 WHERE val IS NULL"), Rows({"NULL"}));
  // Decimal literals with integer, double and decimal partners.
  EXPECT_EQ(Query("SELECT 1.25 + val, 2.5 * len, 10.0 / 4, 0.5 - 0.75 FROM t1 WHERE id = 1"),
            Rows({"11.25|3.75|2.5|-.25"}));
  EXPECT_EQ(Query("SELECT id FROM t1 WHERE val > 9.5 AND len < 2.0"), Rows({"1"}));
  EXPECT_EQ(Query("SELECT id FROM t1 WHERE 1.5 * val >= 45"), Rows({"3"}));

  // In WHERE the division ends the scan at the first row.
  ASSERT_EQ(Prepare("SELECT id FROM t1 WHERE val / 0 = 1"), 0);
  ASSERT_EQ(Execute(), 0);
  int code = 0;
  EXPECT_EQ(Fetch(&code), Rows({}));
  EXPECT_EQ(code, kErrDivisionByZero);

  // In the select list it fails the value, not the row.
  ASSERT_EQ(Prepare("SELECT len / 0 FROM t1"), 0);
  ASSERT_EQ(Execute(), 0);
  Fetch(&code);
  EXPECT_EQ(code, kErrDivisionByZero);
}

TEST_F(ExecuteTest, DateArithmeticBefore1970AndAcross65536Days) {
  EXPECT_EQ(Query("SELECT {d '1960-01-01'} + 40000, {d '1960-03-01'} - 1, "
                  "{d '2000-03-01'} - {d '2000-02-01'} FROM t1 WHERE id = 1"),
            Rows({"2069-07-07|1960-02-29|29"}));
  EXPECT_EQ(Query("SELECT id FROM t1 WHERE {d '1950-06-15'} + id > {d '1950-06-17'}"),
            Rows({"3"}));
}

TEST_F(ExecuteTest, ThreeTableJoinVariesTheLastTableFastest) {
  EXPECT_EQ(Query("SELECT x, y, z FROM a, b, c"),
            Rows({"1|10|100", "1|10|200", "1|20|100", "1|20|200", "2|10|100", "2|10|200",
                  "2|20|100", "2|20|200"}));
  EXPECT_EQ(Query("SELECT x, z FROM a, b, c WHERE y = 20 AND z > x * 100"),
            Rows({"1|200"}));
}

// A tile union table joined by (tile_id, id): the engine offers both
// equalities to the table layer, which lets through just the one row.
TEST_F(ExecuteTest, TileUnionJoinIsAnsweredFromTheRestriction) {
  vpftest::WriteTiledLibrary(dir_.File("lib"), vpftest::ByteOrder::kLittle);
  char message[512];
  const std::string cov = dir_.File("lib/cov");
  ASSERT_EQ(ISAMOpenDatabase(cov.c_str(), "", "", "", connection_.database, message), 0);
  connection_.database->options.geometry = true;
  EXPECT_EQ(Query("SELECT l.id, e.tile_id, e.id, e.coordinates, l.geometry FROM \"lines.lft\" l, "
                  "\"edg.\" e WHERE e.tile_id = l.tile_id AND e.id = l.edg_id"),
            Rows({"1|1|7|LINESTRING (20 20, 21 21)|LINESTRING (20 20, 21 21)",
                  "2|2|1|LINESTRING (21 21, 22 23)|LINESTRING (21 21, 22 23)"}));
  const NodeIndex inner = Tree()[Tree()[Root().select.fromList].tableListItem.next].tableListItem.table;
  const ISAMTable& edges = *Tree()[inner].tableRef.table;
  EXPECT_TRUE(edges.restricted);
  EXPECT_EQ(edges.restrictedCount, 0u);  // the last line feature's tile 7 has no edges
}

TEST_F(ExecuteTest, EmptyTablesInAJoin) {
  // An empty first table: the result is known empty at execution and the
  // second table is never read.
  ASSERT_EQ(Prepare("SELECT w, x FROM e, a"), 0);
  ASSERT_EQ(Execute(), 0);
  EXPECT_EQ(stmt_.resultKind, kSelectResultKind);
  EXPECT_EQ(stmt_.currentRow, -2);
  const NodeIndex second = Tree()[Tree()[Root().select.fromList].tableListItem.next].tableListItem.table;
  EXPECT_EQ(Tree()[second].tableRef.table->currentRow, -1);

  // An empty middle table empties the whole join at execution too.
  ASSERT_EQ(Prepare("SELECT x, w, y FROM a, e, b"), 0);
  ASSERT_EQ(Execute(), 0);
  EXPECT_EQ(stmt_.currentRow, -2);

  // An empty last table: the cursor opens, the first fetch finds no row, and
  // so does every fetch after it.
  ASSERT_EQ(Prepare("SELECT x, w FROM a, e"), 0);
  ASSERT_EQ(Execute(), 0);
  EXPECT_EQ(stmt_.currentRow, -1);
  ExecContext cx = MakeExecContext(stmt_);
  const SelectFields s = Root().select;
  EXPECT_EQ(NextQualifyingRow(cx, s.fromList, s.where), kErrNoDataFound);
  EXPECT_EQ(NextQualifyingRow(cx, s.fromList, s.where), kErrNoDataFound);

  EXPECT_EQ(Query("SELECT w FROM e"), Rows({}));
}

TEST_F(ExecuteTest, RestrictionsThatLeaveNoRowKeepTheScanOpen) {
  // Only an empty table makes a join known empty at execution (aggregates
  // then give no row at all); restrictions that leave no row of the first
  // table do not: the cursor opens and the first fetch finds no row.
  ASSERT_EQ(Prepare("SELECT x, y FROM a, b WHERE x = 99"), 0);
  ASSERT_EQ(Execute(), 0);
  EXPECT_EQ(stmt_.currentRow, -1);
  EXPECT_EQ(Query("SELECT x, y FROM a, b WHERE x = 99"), Rows({}));
  EXPECT_EQ(Query("SELECT x, y FROM a, b WHERE x = 2 AND y = 99"), Rows({}));
}

TEST_F(ExecuteTest, ExecutingAgainRestartsTheScan) {
  ASSERT_EQ(Prepare("SELECT x, y FROM a, b WHERE x = 2"), 0);
  ASSERT_EQ(Execute(), 0);
  EXPECT_EQ(Fetch(), Rows({"2|10", "2|20"}));
  stmt_.resultKind = 0;  // SQL_CLOSE
  ASSERT_EQ(Execute(), 0);
  EXPECT_EQ(stmt_.rowCount, -1);
  EXPECT_EQ(stmt_.currentRow, -1);
  EXPECT_EQ(Fetch(), Rows({"2|10", "2|20"}));
}

TEST_F(ExecuteTest, ChangesAreRefusedWhenTheTableIsOpened) {
  for (const char* sql : {"INSERT INTO t1 (id) VALUES (4)", "UPDATE t1 SET val = 1",
                          "DELETE FROM t1 WHERE id = 1"}) {
    EXPECT_EQ(Prepare(sql), kIsamReadOnly) << sql;
    EXPECT_NE(ErrorText().find("Read only support for VPF tables"), std::string::npos) << sql;
  }
}

// A change statement whose table was opened for reading (so that analysis
// let it through) reaches the table layer's refusals at execution.
TEST_F(ExecuteTest, ChangesReachTheTableLayerAndAreRefused) {
  // Build the trees from the SELECT that opens and binds the same things.
  auto reopen = [&](const char* sql) {
    ASSERT_EQ(ParseStatement(stmt_.errorArg, connection_.database.get(), sql,
                             static_cast<std::int32_t>(std::strlen(sql)), stmt_.tree),
              0);
    const NodeIndex ref = Root().kind == NodeKind::Insert ? Root().insert.table
                          : Root().kind == NodeKind::Update ? Root().update.table
                                                            : Root().del.table;
    std::unique_ptr<ISAMTable> table;
    ASSERT_EQ(ISAMOpenTable(*connection_.database, "t1", 1, table), 0);
    ISAMTable* raw = table.get();
    AttachTable(Tree(), ref, std::move(table));
    // Bind every column reference to val (column 2, INTEGER).
    for (NodeIndex i = 1; i <= Tree().lastNode(); ++i)
      if (Tree()[i].kind == NodeKind::ColumnRef) {
        Tree()[i].columnRef.table = raw;
        Tree()[i].columnRef.column = 2;
        Tree()[i].valueType = kValueInteger;
      }
  };

  reopen("DELETE FROM t1");
  EXPECT_EQ(Execute(), kIsamNotSupported);
  EXPECT_EQ(stmt_.rowCount, 0);
  EXPECT_NE(ErrorText().find("Not supported"), std::string::npos);

  reopen("UPDATE t1 SET val = 5");
  EXPECT_EQ(Execute(), kIsamNotSupported);
  EXPECT_EQ(stmt_.rowCount, 0);

  reopen("INSERT INTO t1 (val) VALUES (5)");
  EXPECT_EQ(Execute(), kIsamNotSupported);
  EXPECT_EQ(stmt_.rowCount, -1);

  // No qualifying row: nothing to refuse.
  reopen("DELETE FROM t1 WHERE val = 99");
  Tree()[Tree()[Root().del.where].comparison.right].valueType = kValueInteger;
  Tree()[Root().del.where].valueType = kValueInteger;
  EXPECT_EQ(Execute(), 0);
  EXPECT_EQ(stmt_.rowCount, 0);
}

TEST_F(ExecuteTest, CreateAndDropAreNotSupported) {
  ASSERT_EQ(Prepare("CREATE TABLE newt (a INTEGER)"), 0) << stmt_.errorArg;
  EXPECT_EQ(Execute(), kIsamNotSupported);
  EXPECT_NE(ErrorText().find("Not supported"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(db_ + "/newt"));

  ASSERT_EQ(Prepare("DROP TABLE t1"), 0);
  stmt_.errorText[0] = '\0';
  EXPECT_EQ(Execute(), kIsamNotSupported);
  EXPECT_NE(ErrorText().find("Not supported"), std::string::npos);
  EXPECT_TRUE(std::filesystem::exists(db_ + "/t1"));
}

TEST_F(ExecuteTest, ResultsNeedingResultFilesAreRefused) {
  // ORDER BY: the table layer can neither order nor give row positions.
  for (const char* sql : {"SELECT id FROM t1 ORDER BY id", "SELECT x, y FROM a, b ORDER BY y, x",
                          "SELECT DISTINCT id FROM t1 ORDER BY id"}) {
    ASSERT_EQ(Prepare(sql), 0) << sql;
    stmt_.resultKind = 0;
    EXPECT_EQ(Execute(), kIsamNotSupported) << sql;
    EXPECT_NE(ErrorText().find("Not supported"), std::string::npos) << sql;
    EXPECT_EQ(stmt_.resultKind, 0) << sql;  // no cursor left open
  }
}

TEST_F(ExecuteTest, GroupedAndDistinctResultsLiveInAResultFile) {
  struct Case {
    const char* sql;
    std::int32_t holdsRows, rows;
  };
  for (const Case& c : {Case{"SELECT COUNT(*) FROM t1", 0, 1},
                        Case{"SELECT val FROM t1 GROUP BY val", 0, 3},
                        Case{"SELECT DISTINCT val FROM t1", 1, 3},
                        Case{"SELECT DISTINCT name FROM t1 WHERE id < 3", 1, 2}}) {
    ASSERT_EQ(Prepare(c.sql), 0) << c.sql;
    stmt_.resultKind = 0;
    ASSERT_EQ(Execute(), 0) << c.sql;
    EXPECT_EQ(stmt_.resultKind, kSelectResultKind) << c.sql;
    EXPECT_EQ(stmt_.currentRow, -1) << c.sql;
    EXPECT_EQ(stmt_.rowCount, c.rows) << c.sql;
    EXPECT_EQ(stmt_.tempHoldsRows, c.holdsRows) << c.sql;
    ASSERT_NE(stmt_.tempFile, -1) << c.sql;
    const int file = stmt_.tempFile;
    EXPECT_EQ(platform::SeekFile(file, 0, 0), 0) << c.sql;
    ExecContext cx = MakeExecContext(stmt_);
    DiscardResultFile(cx);
    EXPECT_EQ(platform::SeekFile(file, 0, 0), -1) << c.sql;
    EXPECT_EQ(stmt_.tempFile, -1);
  }
}

TEST_F(ExecuteTest, TenWayOrNeedsRowPositions) {
  std::string sql = "SELECT id FROM t1 WHERE id = ?";
  for (int i = 1; i < 10; ++i) sql += " OR id = ?";
  for (double wanted : {7.0, 2.0}) {
    ASSERT_EQ(Prepare(sql), 0);
    ASSERT_EQ(Root().select.tenWayOr, 1u);
    for (NodeIndex p = Tree().firstParam; p != kNoNode; p = Tree()[p].param.next) {
      Tree()[p].isNull = 0;
      Tree()[p].value.number = wanted;
    }
    if (wanted == 7.0) {
      // No row qualifies: an empty result, no position needed.
      EXPECT_EQ(Execute(), 0);
      EXPECT_EQ(stmt_.resultKind, kSelectResultKind);
      EXPECT_EQ(stmt_.currentRow, -2);
      EXPECT_EQ(stmt_.rowCount, 0);
    } else {
      EXPECT_EQ(Execute(), kIsamNotSupported);
      EXPECT_EQ(stmt_.resultKind, 0);
    }
  }
}

TEST_F(ExecuteTest, TheSqlPseudoTableRunsItsStatementFirst) {
  char tableName[64] = {};
  std::int16_t parameters = -1;
  ASSERT_EQ(ISAMPrepare(*connection_.database, "SQL", 3, stmt_.isamStatement, tableName,
                        &parameters),
            0);
  ASSERT_EQ(Prepare(std::string("SELECT * FROM \"") + tableName + "\""), 0);
  ASSERT_EQ(Execute(), 0);
  EXPECT_EQ(stmt_.rowCount, 2);
  ExecContext cx = MakeExecContext(stmt_);
  const SelectFields s = Root().select;
  EXPECT_EQ(NextQualifyingRow(cx, s.fromList, s.where), 0);
  EXPECT_EQ(NextQualifyingRow(cx, s.fromList, s.where), 0);
  EXPECT_EQ(NextQualifyingRow(cx, s.fromList, s.where), kErrNoDataFound);
}

TEST_F(ExecuteTest, RestrictionsAreOfferedAndTheConditionStillFilters) {
  // Twelve restrictions on id (the VPF layer reports no keys, so plan
  // preparation collects none; they are chained here by hand). The layer
  // refuses them, which is no failure.
  ASSERT_EQ(Prepare("SELECT id FROM t1 WHERE id > 1"), 0);
  const NodeIndex item = Root().select.fromList;
  const NodeIndex ref = Tree()[item].tableListItem.table;
  const NodeIndex condition = Root().select.where;
  NodeIndex first = kNoNode;
  for (int i = 0; i < 12; ++i) {
    const NodeIndex c = AllocNode(Tree(), NodeKind::Comparison);
    Tree()[c] = Tree()[condition];
    Tree()[c].comparison.nextRestriction = first;
    first = c;
  }
  Tree()[ref].tableRef.firstRestriction = first;
  Tree()[ref].tableRef.restrictionCount = 12;
  ASSERT_EQ(Execute(), 0);
  EXPECT_EQ(Fetch(), Rows({"2", "3"}));

  // An operator the table layer cannot take is an internal error.
  Tree()[first].comparison.op = kOpLike;
  ExecContext cx = MakeExecContext(stmt_);
  EXPECT_EQ(StartScan(cx, item), kErrInternal);
  EXPECT_EQ(StartScan(cx, Root().select.where), kErrInternal);  // not a table node
  EXPECT_EQ(AdvanceScan(cx, Root().select.where), kErrInternal);
}

}  // namespace
