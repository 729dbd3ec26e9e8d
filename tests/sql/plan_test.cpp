// Plan preparation over analysed statements. The tests set the key ranks
// themselves: after analysis they give the ISAMColumn records of the opened
// tables the ranks a keyed table layer would report, and check the join order, the restriction chains and the ten-way
// OR mark that plan preparation derives from them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "analysis_fixture.h"
#include "isam/isam.h"
#include "resources/messages.h"
#include "sql/plan.h"

namespace {

using analysistest::Analyse;
using analysistest::Analysed;
using analysistest::Text;

// One database serves the whole suite. Tests may still change key ranks freely, because they write
// them into the tables opened for their own analysed tree. The usual order in a test is Ready,
// then SetKeyRank, then PreparePlan, then a look at the tree through FromOrder and Chain.
class PlanTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { db_ = new analysistest::Database; }
  static void TearDownTestSuite() {
    delete db_;
    db_ = nullptr;
  }

  // Parses and analyses; the tree is then ready for PreparePlan.
  Analysed Ready(const std::string& sql) {
    Analysed a = Analyse(db_->get(), sql);
    // A failed analysis is recorded here but still returned, so callers in loops look at rc and
    // skip the case without touching its tree.
    EXPECT_EQ(0, a.rc) << sql << ": " << a.errorArg << a.errorText;
    return a;
  }

  // The TableRef of the root's FROM list (or DELETE/UPDATE table) whose
  // alias is given.
  static NodeIndex TableRefOf(const ParseTree& tree, const char* alias) {
    const Node& root = tree[tree.root];
    // DELETE and UPDATE have a single table, which is returned whatever alias is asked for.
    if (root.kind == NodeKind::Delete) return root.del.table;
    if (root.kind == NodeKind::Update) return root.update.table;
    for (NodeIndex i = root.select.fromList; i != kNoNode; i = tree[i].tableListItem.next) {
      const NodeIndex t = tree[i].tableListItem.table;
      // Analysis leaves the table name as alias when the statement gives none, so the tests can
      // look up "ta" in FROM ta.
      if (Text(tree, tree[t].tableRef.alias) == alias) return t;
    }
    ADD_FAILURE() << "no table " << alias;
    return kNoNode;
  }

  // What a keyed table layer reports for a column.
  static void SetKeyRank(ParseTree& tree, const char* alias, const char* column,
                         std::int16_t rank) {
    // The rank goes into the opened table's column record, not into the tree. PreparePlan derives
    // its chains from there, so a rank set after it would have no effect.
    ISAMTable* table = tree[TableRefOf(tree, alias)].tableRef.table;
    ASSERT_NE(nullptr, table);
    for (int i = 0; i < table->columnCount; ++i) {
      if (std::string(table->columns[i].name) == column) {
        table->columns[i].keyRank = rank;
        return;
      }
    }
    ADD_FAILURE() << "no column " << column;
  }

  // The aliases of the FROM list in order, "a,b".
  static std::string FromOrder(const ParseTree& tree) {
    // The list is read through its links because plan preparation changes the join order by
    // rearranging it.
    std::string out;
    for (NodeIndex i = tree[tree.root].select.fromList; i != kNoNode;
         i = tree[i].tableListItem.next) {
      if (!out.empty()) out += ',';
      out += Text(tree, tree[tree[i].tableListItem.table].tableRef.alias);
    }
    return out;
  }

  // The table's restriction chain as "column op value" items, e.g. "k>5".
  static std::string Chain(const ParseTree& tree, NodeIndex tableRef) {
    // Indexed by the operator number of the comparison, so the order has to match those constants:
    // <= stands before < and >= before >.
    static const char* const kOps[] = {"", "=", "<>", "<=", "<", ">=", ">"};
    std::string out;
    for (NodeIndex c = tree[tableRef].tableRef.firstRestriction; c != kNoNode;
         c = tree[c].comparison.nextRestriction) {
      const ComparisonFields& f = tree[c].comparison;
      if (!out.empty()) out += ' ';
      // A restriction is expected to have its column on the left; one that was not swapped would
      // show up as "?" there.
      out += tree[f.left].kind == NodeKind::ColumnRef
                 ? Text(tree, tree[f.left].columnRef.qualifier) + "." +
                       Text(tree, tree[f.left].columnRef.name)
                 : std::string("?");
      out += f.op <= 6 ? kOps[f.op] : "op?";
      // Strings and NULL are both printed as "value", so an expected chain does not tell them
      // apart.
      const Node& r = tree[f.right];
      if (r.kind == NodeKind::ColumnRef)
        out += Text(tree, r.columnRef.qualifier) + "." + Text(tree, r.columnRef.name);
      else if (r.kind == NodeKind::Param)
        out += "?";
      else if (r.kind == NodeKind::NumberLit)
        out += Text(tree, r.numberLit.text);
      else
        out += "value";
    }
    return out;
  }

  static analysistest::Database* db_;
};
analysistest::Database* PlanTest::db_ = nullptr;

TEST_F(PlanTest, OrderByRunsReorderTheJoin) {
  // The ORDER BY falls into two runs, tb with k and y, then ta with z. The join follows the runs,
  // so tb moves to the front although FROM names ta first. Groups are numbered from 1 in ORDER BY
  // order, and each table remembers the first item of its run and how many columns the run has.
  Analysed a = Ready("SELECT ta.x FROM ta, tb ORDER BY tb.k, tb.y, ta.z");
  ParseTree& tree = *a.tree;
  ASSERT_EQ(0, PreparePlan(tree, 0));
  EXPECT_EQ("tb,ta", FromOrder(tree));
  const TableRefFields& tb = tree[TableRefOf(tree, "tb")].tableRef;
  const TableRefFields& ta = tree[TableRefOf(tree, "ta")].tableRef;
  EXPECT_EQ(1, tb.orderGroup);
  EXPECT_EQ(2, tb.orderColumnCount);
  EXPECT_EQ(tree[tree.root].select.orderBy, tb.firstOrderItem);
  EXPECT_EQ(2, ta.orderGroup);
  EXPECT_EQ(1, ta.orderColumnCount);
  // Two steps along the list lead to ta.z, the item where the second run starts.
  const NodeIndex third =
      tree[tree[tree[tree.root].select.orderBy].orderItem.next].orderItem.next;
  EXPECT_EQ(third, ta.firstOrderItem);
  EXPECT_EQ(1u, tree[tree.root].select.tableOrder);
}

TEST_F(PlanTest, TablesOutsideOrderByKeepTheirOrderBehind) {
  // Only tb is named in ORDER BY, so it goes first; ta and u follow in the order FROM gave them,
  // with group 0 for a table outside ORDER BY.
  Analysed a = Ready("SELECT ta.x FROM ta, u, tb ORDER BY tb.k");
  ASSERT_EQ(0, PreparePlan(*a.tree, 0));
  EXPECT_EQ("tb,ta,u", FromOrder(*a.tree));
  EXPECT_EQ(0, (*a.tree)[TableRefOf(*a.tree, "u")].tableRef.orderGroup);
}

TEST_F(PlanTest, NoReorderingWithoutOneRunPerTable) {
  // In the first case ta.x, tb.y, ta.z name ta in two separate runs, which no order of the two
  // tables can deliver. DISTINCT, GROUP BY and aggregates likewise leave the FROM order alone and
  // the flag at 0. A plain join without ORDER BY keeps its order too, but has the flag set.
  const struct {
    const char* sql;
    const char* from;
    std::uint32_t flag;
  } cases[] = {
      {"SELECT ta.x FROM ta, tb ORDER BY ta.x, tb.y, ta.z", "ta,tb", 0},  // interrupted run
      {"SELECT DISTINCT ta.x FROM ta, tb ORDER BY tb.k", "ta,tb", 0},
      {"SELECT ta.x FROM ta, tb GROUP BY ta.x ORDER BY ta.x", "ta,tb", 0},
      {"SELECT COUNT(*) FROM ta, tb", "ta,tb", 0},
      {"SELECT ta.x FROM ta, tb", "ta,tb", 1},  // nothing to order: the scan order stands
  };
  for (const auto& c : cases) {
    Analysed a = Ready(c.sql);
    if (a.rc != 0) continue;
    ParseTree& tree = *a.tree;
    ASSERT_EQ(0, PreparePlan(tree, 0)) << c.sql;
    EXPECT_EQ(c.from, FromOrder(tree)) << c.sql;
    EXPECT_EQ(c.flag, tree[tree.root].select.tableOrder) << c.sql;
    // Both tables are checked, so a run that is given up halfway may not leave a group, a count or
    // a first item behind.
    for (const char* alias : {"ta", "tb"}) {
      const TableRefFields& t = tree[TableRefOf(tree, alias)].tableRef;
      EXPECT_EQ(0, t.orderGroup) << c.sql << " " << alias;
      EXPECT_EQ(0, t.orderColumnCount) << c.sql << " " << alias;
      EXPECT_EQ(kNoNode, t.firstOrderItem) << c.sql << " " << alias;
    }
  }
}

TEST_F(PlanTest, RestrictionChainsRunFromTheHighestKeyRank) {
  // A comparison joins the chain if it stands under nothing but ANDs, has a column with a rank
  // above 0 on one side, and a value known before the scan on the other. That leaves out
  // comparisons under OR or NOT, IN and LIKE, and t.k = t.m + 1, whose right side depends on the
  // same row. With ranks 1 for k and 2 for m, 5 < t.k AND t.m = ? gives t.m=? first, then t.k>5.
  const struct {
    const char* sql;
    std::vector<std::pair<const char*, std::int16_t>> ranks;  // columns of t
    const char* chain;
  } cases[] = {
      // The literal on the left is swapped behind the column.
      {"SELECT t.a FROM t WHERE 5 < t.k AND t.m = ?", {{"k", 1}, {"m", 2}}, "t.m=? t.k>5"},
      {"SELECT t.a FROM t WHERE 5 <= t.k AND 6 >= t.m", {{"k", 1}, {"m", 2}}, "t.m<=6 t.k>=5"},
      // Equal ranks keep the order in which they were found.
      {"SELECT t.a FROM t WHERE t.k = 1 AND t.m = 2 AND t.j = 3", {{"k", 1}, {"m", 2}, {"j", 1}},
       "t.m=2 t.k=1 t.j=3"},
      {"SELECT t.a FROM t WHERE t.k = 1 OR t.k = 2", {{"k", 1}}, ""},
      {"SELECT t.a FROM t WHERE t.k = 1 AND (t.m = 1 OR t.m = 2)", {{"k", 1}, {"m", 2}}, "t.k=1"},
      {"SELECT t.a FROM t WHERE NOT t.k = 1 AND t.m = 2", {{"k", 1}, {"m", 2}}, "t.m=2"},
      {"SELECT t.a FROM t WHERE t.k IN (1, 2) AND t.name LIKE 'x%'", {{"k", 1}, {"name", 1}}, ""},
      {"SELECT t.a FROM t WHERE t.k = t.m + 1", {{"k", 1}}, ""},
      {"SELECT t.a FROM t WHERE t.k = 1 AND t.m = 2", {{"k", 1}}, "t.k=1"},  // m has no key
      {"SELECT t.a FROM t WHERE t.k = 1", {}, ""},  // no key at all
      {"SELECT t.a FROM t WHERE t.k IS NULL", {{"k", 1}}, "t.k=value"},
  };
  for (const auto& c : cases) {
    Analysed a = Ready(c.sql);
    if (a.rc != 0) continue;
    ParseTree& tree = *a.tree;
    // Only the case's columns have ranks (the VPF layer gives every column one).
    ISAMTable* table = tree[TableRefOf(tree, "t")].tableRef.table;
    for (int i = 0; i < table->columnCount; ++i) table->columns[i].keyRank = 0;
    for (const auto& [column, rank] : c.ranks) SetKeyRank(tree, "t", column, rank);
    ASSERT_EQ(0, PreparePlan(tree, 0)) << c.sql;
    const NodeIndex t = TableRefOf(tree, "t");
    EXPECT_EQ(c.chain, Chain(tree, t)) << c.sql;
    // The stored count is compared with the length found by walking the links, since the two are
    // kept separately.
    std::uint16_t length = 0;
    for (NodeIndex r = tree[t].tableRef.firstRestriction; r != kNoNode;
         r = tree[r].comparison.nextRestriction)
      ++length;
    EXPECT_EQ(length, tree[t].tableRef.restrictionCount) << c.sql;
  }
}

TEST_F(PlanTest, SwappedComparisonKeepsItsMeaning) {
  // Exchanging the operands mirrors the operator and does not negate it: 5 < t.k turns into t.k >
  // 5, not t.k <= 5. The comparison node in the WHERE clause is itself rewritten, so the condition
  // evaluated later has to mean the same, and it also receives the column's rank.
  Analysed a = Ready("SELECT t.a FROM t WHERE 5 < t.k");
  ParseTree& tree = *a.tree;
  SetKeyRank(tree, "t", "k", 1);
  ASSERT_EQ(0, PreparePlan(tree, 0));
  const Node& where = tree[tree[tree.root].select.where];
  EXPECT_EQ(kOpGreater, where.comparison.op);
  EXPECT_EQ(NodeKind::ColumnRef, tree[where.comparison.left].kind);
  EXPECT_EQ(NodeKind::NumberLit, tree[where.comparison.right].kind);
  EXPECT_EQ(1, where.comparison.keyRank);
}

TEST_F(PlanTest, JoinRestrictionGoesToTheLaterTable) {
  // Rows of ta are read first, so ta.x is already known when tb is scanned and can restrict tb.k.
  // It makes no difference on which side the statement writes the columns; the chain has tb's
  // column on the left both times.
  for (const char* sql : {"SELECT ta.x FROM ta, tb WHERE tb.k = ta.x",
                          "SELECT ta.x FROM ta, tb WHERE ta.x = tb.k"}) {
    Analysed a = Ready(sql);
    if (a.rc != 0) continue;
    ParseTree& tree = *a.tree;
    SetKeyRank(tree, "tb", "k", 1);
    SetKeyRank(tree, "ta", "x", 1);  // ta comes first: no earlier table to restrict it by
    ASSERT_EQ(0, PreparePlan(tree, 0)) << sql;
    EXPECT_EQ("tb.k=ta.x", Chain(tree, TableRefOf(tree, "tb"))) << sql;
    EXPECT_EQ(1, tree[TableRefOf(tree, "tb")].tableRef.restrictionCount) << sql;
    EXPECT_EQ("", Chain(tree, TableRefOf(tree, "ta"))) << sql;
    EXPECT_EQ(0, tree[TableRefOf(tree, "ta")].tableRef.restrictionCount) << sql;
  }
}

TEST_F(PlanTest, DeleteAndUpdateRestrictTheirTable) {
  // The pseudo-table SQL is the one table that opens for change.
  for (const char* sql : {"DELETE FROM \"SQL\" WHERE 'x' = NAME",
                          "UPDATE \"SQL\" SET NAME = 'y' WHERE 'x' = NAME"}) {
    Analysed a = Ready(sql);
    if (a.rc != 0) continue;
    ParseTree& tree = *a.tree;
    tree[TableRefOf(tree, "SQL")].tableRef.table->columns[0].keyRank = 1;
    ASSERT_EQ(0, PreparePlan(tree, 0)) << sql;
    EXPECT_EQ("SQL.NAME=value", Chain(tree, TableRefOf(tree, "SQL"))) << sql;
  }
}

// Joins count alike terms with OR. When odd is given it replaces the term at index count / 2, for
// ten terms the sixth, so the mismatch is neither the first nor the last one compared.
std::string Disjuncts(int count, const char* odd = nullptr) {
  std::string where;
  for (int i = 0; i < count; ++i) {
    if (i) where += " OR ";
    where += (odd && i == count / 2) ? odd : "(t.k = ? AND t.j = ?)";
  }
  return where;
}

TEST_F(PlanTest, TenWayOr) {
  // The mark needs exactly ten disjuncts, each comparing the same columns for equality with
  // markers, in a SELECT from one table without DISTINCT, ORDER BY or aggregates. The first case
  // meets this and each other case breaks one condition: nine or eleven terms, another column, a
  // literal instead of a marker, or < instead of =.
  const struct {
    std::string sql;
    std::uint32_t marked;
  } cases[] = {
      {"SELECT t.a FROM t WHERE " + Disjuncts(10), 1},
      {"SELECT t.a FROM t WHERE " + Disjuncts(9), 0},
      {"SELECT t.a FROM t WHERE " + Disjuncts(11), 0},
      {"SELECT t.a FROM t WHERE " + Disjuncts(10, "(t.k = ? AND t.m = ?)"), 0},
      {"SELECT t.a FROM t WHERE " + Disjuncts(10, "(t.k = ? AND t.j = 5)"), 0},
      {"SELECT t.a FROM t WHERE " + Disjuncts(10, "(t.k = ? AND t.j < ?)"), 0},
      {"SELECT DISTINCT t.a FROM t WHERE " + Disjuncts(10), 0},
      {"SELECT t.a FROM t WHERE " + Disjuncts(10) + " ORDER BY t.a", 0},
      {"SELECT t.a FROM t, u WHERE " + Disjuncts(10), 0},
      // Aggregates over the rows: the OR-union would replace the grouped result.
      {"SELECT COUNT(*) FROM t WHERE " + Disjuncts(10), 0},
  };
  for (const auto& c : cases) {
    Analysed a = Ready(c.sql);
    if (a.rc != 0) continue;
    ParseTree& tree = *a.tree;
    ASSERT_EQ(0, PreparePlan(tree, 0)) << c.sql;
    const SelectFields& s = tree[tree.root].select;
    EXPECT_EQ(c.marked, s.tenWayOr) << c.sql;
    // The two layout values are checked for marked statements only; nothing is expected of them
    // otherwise.
    if (c.marked) {
      EXPECT_EQ(9u, s.sortRecordLength);
      EXPECT_EQ(6u, s.rowPositionOffset);
    }
  }
  // Single-comparison disjuncts are alike too.
  std::string single = "SELECT t.a FROM t WHERE t.k = ?";
  // The text already holds one comparison, so nine more make ten.
  for (int i = 1; i < 10; ++i) single += " OR t.k = ?";
  Analysed a = Ready(single);
  ASSERT_EQ(0, a.rc);
  ASSERT_EQ(0, PreparePlan(*a.tree, 0));
  EXPECT_EQ(1u, (*a.tree)[a.tree->root].select.tenWayOr);
}

TEST_F(PlanTest, ConjunctionsOfUpToSixComparisons) {
  // The statement for n has one comparison on k and n - 1 on j. Six are accepted and the seventh
  // turns the answer to 0. The function is called on the analysed tree directly, without
  // PreparePlan.
  for (int n = 1; n <= 7; ++n) {
    std::string sql = "SELECT t.a FROM t WHERE t.k = ?";
    for (int i = 1; i < n; ++i) sql += " AND t.j = ?";
    Analysed a = Ready(sql);
    if (a.rc != 0) continue;
    const ParseTree& tree = *a.tree;
    EXPECT_EQ(n <= 6 ? 1 : 0,
              IsConjunctionOfColumnEqualsParam(tree, tree[tree.root].select.where, 1))
        << n;
  }
  // The check wants the column on the left. PreparePlan, which swaps such operands, has not run
  // here, so ? = t.k is not recognised.
  Analysed swapped = Ready("SELECT t.a FROM t WHERE ? = t.k");
  EXPECT_EQ(0, IsColumnEqualsParam(*swapped.tree, (*swapped.tree)[swapped.tree->root].select.where));
}

TEST_F(PlanTest, StatementsWithoutPlan) {
  // Creating, dropping and inserting have nothing to order or restrict, and PreparePlan has to
  // report success for them.
  for (const char* sql : {"CREATE TABLE nt (a CHAR(5))", "DROP TABLE nt",
                          "INSERT INTO \"SQL\" VALUES ('x')"}) {
    Analysed a = Ready(sql);
    if (a.rc != 0) continue;
    EXPECT_EQ(0, PreparePlan(*a.tree, 0)) << sql;
  }
  // A new tree has no root node, which is an internal error and not a statement without a plan.
  ParseTree empty;
  EXPECT_EQ(kErrInternal, PreparePlan(empty, 0));
}

}  // namespace
