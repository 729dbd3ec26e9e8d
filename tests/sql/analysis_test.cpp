// Semantic analysis over VPF fixture tables: refusals with their message
// arguments, binding, grouping, ORDER BY completion, folding, the buffers
// reserved for execution and the sort specifications written.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "analysis_fixture.h"
#include "resources/messages.h"
#include "sql/derive_type.h"

namespace {

using analysistest::Analyse;
using analysistest::Analysed;
using analysistest::SelectItem;
using analysistest::Text;

// One fixture database serves the whole suite, and each statement gets a parse tree of its own, so
// tests share only the tables on disc and the open database.
class AnalysisTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { db_ = new analysistest::Database; }
  static void TearDownTestSuite() {
    delete db_;
    db_ = nullptr;
  }
  // Analyse returns the parser's code in rc when parsing fails, so parsed is checked here to keep
  // a syntax error from passing as a refusal by the analysis. The check is not fatal; the caller
  // still gets the result.
  Analysed Run(const std::string& sql) {
    Analysed a = Analyse(db_->get(), sql);
    EXPECT_TRUE(a.parsed) << sql << " did not parse: " << a.rc << " " << a.errorArg;
    return a;
  }
  // Runs and expects success.
  Analysed Ok(const std::string& sql) {
    // Only records a failure. Loops over several statements therefore test rc themselves and skip
    // the detailed checks for a statement that was refused.
    Analysed a = Run(sql);
    EXPECT_EQ(0, a.rc) << sql << ": " << a.errorArg << a.errorText;
    return a;
  }
  // The reference points into the tree owned by the argument, so that Analysed must be kept in a
  // variable while the fields are read.
  const SelectFields& Select(const Analysed& a) { return (*a.tree)[a.tree->root].select; }

  static analysistest::Database* db_;
};
analysistest::Database* AnalysisTest::db_ = nullptr;

// A statement that parses but is refused, with the code and the message argument expected. Analyse
// fills the argument with "untouched" beforehand, so an empty arg here means that it was really
// cleared.
struct Refusal {
  const char* sql;
  int code;
  const char* arg;
};

TEST_F(AnalysisTest, Refusals) {
  // One column plus twenty repeats makes 21 entries. The ORDER BY and DISTINCT statements below
  // are built to the same count.
  const std::string wideGroup = "SELECT COUNT(*) FROM t GROUP BY a" + [] {
    std::string s;
    for (int i = 0; i < 20; ++i) s += ", a";
    return s;
  }();
  std::string manyOrder = "SELECT b FROM t ORDER BY b", manyDistinct = "SELECT DISTINCT b";
  for (int i = 0; i < 20; ++i) {
    manyOrder += ", b";
    manyDistinct += ", b";
  }
  // The strings must be complete before the table below takes their c_str() pointers; a later
  // append could move the text and leave a pointer to freed memory.
  manyDistinct += " FROM t";
  // An alias hides the table's own name, so t1.a is not found in "FROM t1 p". For an unknown
  // column the argument is the bare column name without its qualifier; for a wrong operand it is
  // the operator or function. DISTINCT shares the ORDER BY codes for too many and for unsuitable
  // columns. The last statement, a lone SQL, gets through the parser and is refused only by the
  // analysis.
  const Refusal cases[] = {
      // Names and binding.
      {"SELECT a FROM t1, t2", kErrColumnAmbiguous, "a"},
      {"SELECT x.a FROM t1 x, t2 x", kErrAliasTwice, "x"},
      {"SELECT a FROM t, t", kErrAliasTwice, "t"},
      {"SELECT a FROM t1 x, t2 y, t x", kErrAliasTwice, "x"},
      {"SELECT zz FROM t", kErrColumnNotFound, "zz"},
      {"SELECT t2.y FROM t1", kErrColumnNotFound, "y"},
      {"SELECT t1.a FROM t1 p", kErrColumnNotFound, "a"},
      {"SELECT a FROM abcdefghijklm", kErrTableName, "abcdefghijklm"},
      {"SELECT a FROM \"sub/t\"", kErrTableName, "sub/t"},
      {"SELECT a FROM [..]", kErrTableName, ".."},
      // Grouping.
      {"SELECT a, COUNT(*) FROM t", kErrColumnNotFound, "a"},
      {"SELECT COUNT(*) FROM t ORDER BY a", kErrColumnNotFound, "a"},
      {"SELECT a, b FROM t GROUP BY a", kErrColumnNotFound, "b"},
      {"SELECT a FROM t GROUP BY a HAVING b > 1", kErrColumnNotFound, "b"},
      {"SELECT a FROM t GROUP BY a ORDER BY b", kErrColumnNotFound, "b"},
      {"SELECT * FROM t GROUP BY a", kErrStarWithGroup, ""},
      {"SELECT a FROM t HAVING a > 1", kErrHavingWithoutGroup, ""},
      {"SELECT * FROM t HAVING COUNT(*) > 1", kErrHavingWithoutGroup, ""},
      {"SELECT a FROM t WHERE COUNT(*) > 1", kErrAggregateContext, "COUNT"},
      {"SELECT a FROM t GROUP BY a HAVING a = 'x' AND b IN (1, 2)", kErrColumnNotFound, "b"},
      {"SELECT MAX(SUM(b)) FROM t GROUP BY a", kErrAggregateContext, "SUM"},
      {"SELECT a FROM t GROUP BY a HAVING MIN(AVG(b)) > 1", kErrAggregateContext, "AVG"},
      {"SELECT SUM(a) FROM t", kErrInvalidOperand, "SUM"},
      {"SELECT AVG({d '2001-02-03'}) FROM t", kErrInvalidOperand, "AVG"},
      {"SELECT MAX(?) FROM t", kErrNotSupported, ""},
      {"SELECT COUNT(*) FROM t GROUP BY wide", kErrGroupColumn, "wide"},
      {wideGroup.c_str(), kErrGroupTooMany, ""},
      // ORDER BY.
      {"SELECT a FROM t ORDER BY 2", kErrOrderOrdinal, ""},
      {"SELECT a FROM t ORDER BY 0", kErrOrderOrdinal, ""},
      {"SELECT b+1, a FROM t ORDER BY 1", kErrOrderExpression, ""},
      {"SELECT wide FROM t ORDER BY wide", kErrOrderColumn, "wide"},
      {manyOrder.c_str(), kErrOrderTooMany, ""},
      {manyDistinct.c_str(), kErrOrderTooMany, ""},
      {"SELECT DISTINCT wide FROM t", kErrOrderColumn, "wide"},
      // Operand types.
      // (The grammar takes only a string, ? or USER as pattern; a number
      // pattern is built by hand below.)
      {"SELECT a FROM t WHERE b LIKE ?", kErrInvalidOperand, "LIKE"},
      {"SELECT a FROM t WHERE b NOT LIKE 'x%'", kErrInvalidOperand, "NOT LIKE"},
      {"SELECT a FROM t WHERE name + 1 > 2", kErrInvalidOperand, "+"},
      {"SELECT -a FROM t", kErrInvalidOperand, "-"},
      {"SELECT a FROM t WHERE b = 'x'", kErrInvalidOperand, "="},
      {"SELECT a FROM t WHERE {d '2001-02-03'} * 2 = b", kErrInvalidOperand, "*"},
      {"SELECT a FROM t WHERE ? = ?", kErrParamType, ""},
      {"SELECT -? FROM t", kErrParamType, ""},
      {"SELECT a FROM t WHERE b IN (1, NULL)", kErrInValue, ""},
      {"SELECT a FROM t WHERE b IN (1, k)", kErrInValue, ""},
      {"SELECT a FROM t WHERE b NOT IN (1, 'x')", kErrInvalidOperand, "NOT IN"},
      // INSERT, UPDATE, DELETE: VPF tables refuse change; the pseudo-table
      // SQL (one CHAR(6) column NAME) opens for it.
      {"INSERT INTO \"SQL\" VALUES (1, 2)", kErrInsertCount, ""},
      {"INSERT INTO \"SQL\" (NAME) VALUES (NAME)", kErrInsertValue, ""},
      {"INSERT INTO \"SQL\" (NAME) VALUES (1 + 2)", kErrInsertValue, ""},
      {"INSERT INTO \"SQL\" (NAME) VALUES (5)", kErrInvalidOperand, "<assignment>"},
      {"INSERT INTO \"SQL\" (NAME, name) VALUES ('a', 'b')", kErrColumnTwice, "NAME"},
      {"INSERT INTO \"SQL\" (other) VALUES ('a')", kErrColumnNotFound, "other"},
      {"UPDATE \"SQL\" SET NAME = 5", kErrInvalidOperand, "<assignment>"},
      {"DELETE FROM \"SQL\" WHERE NAME = 1", kErrInvalidOperand, "="},
      // CREATE and DROP.
      {"CREATE TABLE t (a CHAR)", kErrTypeParams, "CHAR"},
      {"CREATE TABLE t (a INTEGER(4))", kErrTypeParams, "INTEGER"},
      {"CREATE TABLE t (a DECIMAL(4))", kErrTypeParams, "DECIMAL"},
      {"CREATE TABLE t (a VARCHAR(10))", kErrNoSuchType, "VARCHAR"},
      {"CREATE TABLE t (a BLOB)", kErrNoSuchType, "BLOB"},
      {"CREATE TABLE abcdefghijklm (a CHAR(10))", kErrTableName, "abcdefghijklm"},
      {"CREATE TABLE t (abcdefghijklmnopq CHAR(5))", kErrColumnName, "abcdefghijklmnopq"},
      {"DROP TABLE abcdefghijklm", kErrTableName, "abcdefghijklm"},
      {"SQL", kErrExpectedToken, "CREATE, DROP, SELECT, INSERT, UPDATE, or DELETE"},
  };
  for (const Refusal& c : cases) {
    Analysed a = Run(c.sql);
    // These checks are not fatal, so one wrong case does not hide those after it.
    EXPECT_EQ(c.code, a.rc) << c.sql << " (" << a.errorArg << ")";
    EXPECT_EQ(c.arg, a.errorArg) << c.sql;
  }
}

// WHERE a LIKE 5: the parser refuses a number pattern, so the literal is
// put in place of the string by hand.
TEST_F(AnalysisTest, LikeOverANumberIsRefused) {
  // The left side is the text column a, so only the pattern can cause the refusal. The LIKE cases
  // in Refusals have the numeric column b on the left instead.
  const std::string sql = "SELECT a FROM t WHERE a LIKE 'x'";
  Analysed a;
  char errorArg[256] = "";
  char errorText[512] = "";
  ASSERT_EQ(0, ParseStatement(errorArg, db_->get(), sql.data(), static_cast<std::int32_t>(sql.size()),
                              a.tree));
  ParseTree& tree = *a.tree;
  // Follows the root SELECT to its WHERE condition, whose right operand is the pattern.
  const NodeIndex pattern = tree[tree[tree.root].select.where].comparison.right;
  ASSERT_EQ(NodeKind::StringLit, tree[pattern].kind);
  // The node is first made a NumberLit, then given the type and value of the integer 5 by hand,
  // because no parser step does that here.
  InitNode(tree[pattern], NodeKind::NumberLit);
  tree[pattern].valueType = kValueInteger;
  tree[pattern].sqlType = sqltype::kInteger;
  tree[pattern].precision = 10;
  tree[pattern].scale = 0;
  tree[pattern].numberLit.value = 5;
  EXPECT_EQ(kErrInvalidOperand, AnalyseStatement(errorArg, errorText, tree, 0));
  EXPECT_STREQ("LIKE", errorArg);
}

// An error from the table layer keeps its own code in rc, and its message arrives in errorText
// instead of errorArg. The INSERT gives one value for the nine columns of t and still gets the
// read-only code, so the table is refused before the values are counted.
TEST_F(AnalysisTest, TableLayerRefusalsCarryItsCodeAndLine) {
  const struct {
    const char* sql;
    int code;
    const char* line;
  } cases[] = {
      {"SELECT a FROM missing", kIsamNotVpfTable, "Not a VPF Table"},
      {"DELETE FROM t", kIsamReadOnly, "Read only support for VPF tables"},
      {"UPDATE t SET b = 1", kIsamReadOnly, "Read only support for VPF tables"},
      {"INSERT INTO t VALUES (1)", kIsamReadOnly, "Read only support for VPF tables"},
  };
  for (const auto& c : cases) {
    Analysed a = Run(c.sql);
    EXPECT_EQ(c.code, a.rc) << c.sql;
    EXPECT_NE(std::string::npos, a.errorText.find(c.line)) << c.sql << ": " << a.errorText;
  }
}

TEST_F(AnalysisTest, QualifiedColumnBindsToItsTable) {
  Analysed a = Ok("SELECT t1.a, y FROM t1, t2");
  const ParseTree& tree = *a.tree;
  const Node& first = tree[SelectItem(tree, 0)];
  ASSERT_NE(nullptr, first.columnRef.table);
  EXPECT_STREQ("t1", first.columnRef.table->name);
  // Column numbers count from 0 and every fixture table starts with id, so a is column 1.
  EXPECT_EQ(1, first.columnRef.column);
  EXPECT_EQ(kValueInteger, first.valueType);
  EXPECT_EQ(sqltype::kInteger, first.sqlType);
  EXPECT_EQ(10u, first.precision);
  const Node& second = tree[SelectItem(tree, 1)];
  // The name y is written without a qualifier and binds because only t2 has such a column.
  ASSERT_NE(nullptr, second.columnRef.table);
  EXPECT_STREQ("t2", second.columnRef.table->name);
  EXPECT_EQ("t2", Text(tree, second.columnRef.qualifier));  // takes the table's alias
  EXPECT_EQ(kValueChar, second.valueType);
  EXPECT_EQ(5u, second.precision);
  EXPECT_NE(kNoString, second.columnRef.valueBuffer);  // text needs a buffer
  EXPECT_EQ(kNoString, first.columnRef.valueBuffer);   // a number lives in the node
}

// A table the FROM list names twice is read once; each name still has a
// table of its own. A name written in other letters may be another file
// and is opened for itself.
TEST_F(AnalysisTest, ATableNamedTwiceIsReadOnce) {
  Analysed a = Ok("SELECT p.a, q.x, r.a FROM t1 p, t1 q, T1 r");
  const ParseTree& tree = *a.tree;
  const ISAMTable* p = tree[SelectItem(tree, 0)].columnRef.table;
  const ISAMTable* q = tree[SelectItem(tree, 1)].columnRef.table;
  const ISAMTable* r = tree[SelectItem(tree, 2)].columnRef.table;
  ASSERT_TRUE(p && q && r);
  // Two table objects, so that p and q can each stand on a row of their own, over one shared
  // vpfTable.
  EXPECT_NE(p, q);
  // In t1, id is 0, a is 1 and x is 2; the shared data does not disturb the binding through q.
  EXPECT_EQ(2, tree[SelectItem(tree, 1)].columnRef.column);
  ASSERT_TRUE(p->vpfTable && q->vpfTable && r->vpfTable);
  EXPECT_EQ(p->vpfTable.get(), q->vpfTable.get());
  EXPECT_NE(p->vpfTable.get(), r->vpfTable.get());
  EXPECT_STREQ("T1", r->name);
}

TEST_F(AnalysisTest, NamesIgnoreCase) {
  Analysed a = Ok("SELECT P.A, Y FROM T1 p, T2");
  // The table keeps the name as the statement spells it, although the fixture wrote it as t1.
  EXPECT_STREQ("T1", (*a.tree)[SelectItem(*a.tree, 0)].columnRef.table->name);
}

// A name finds the first column that matches it without regard to case;
// the items a star makes stand for their own columns.
TEST_F(AnalysisTest, NamesAlikeButForCaseFindTheFirstColumn) {
  // The columns of dup are id 0, Nam 1, nam 2, zi 3 and ZI 4. Looked up by name, every spelling of
  // nam gives 1 and every spelling of zi gives 3. If the star's items were looked up that way they
  // would bind to 0, 1, 1, 3, 3 and two columns would be lost.
  for (const auto& [sql, columns] :
       {std::pair<const char*, std::vector<int>>{"SELECT nam, NAM, Zi, zI FROM dup", {1, 1, 3, 3}},
        {"SELECT * FROM dup", {0, 1, 2, 3, 4}}}) {
    Analysed a = Ok(sql);
    const ParseTree& tree = *a.tree;
    std::vector<int> bound;
    for (std::size_t i = 0; i < columns.size(); ++i)
      bound.push_back(tree[SelectItem(tree, static_cast<int>(i))].columnRef.column);
    EXPECT_EQ(bound, columns) << sql;
  }
}

TEST_F(AnalysisTest, StarExpandsToEveryColumnOfEveryTable) {
  Analysed a = Ok("SELECT * FROM t1, u q");
  // A position of 0 means that the dump begins with this text. Columns of t1 carry the table name,
  // those of u the alias q.
  EXPECT_EQ(0u, DumpTree(*a.tree).find("SELECT t1.id, t1.a, t1.x, q.id, q.z FROM"))
      << DumpTree(*a.tree);
  const ParseTree& tree = *a.tree;
  int count = 0;
  for (NodeIndex i = tree[tree.root].select.selectList; i != kNoNode;
       i = tree[i].valueListItem.next, ++count)
    EXPECT_NE(nullptr, tree[tree[i].valueListItem.item].columnRef.table);
  // Three columns of t1 and two of u, each id included.
  EXPECT_EQ(5, count);
}

TEST_F(AnalysisTest, ImplicitGroup) {
  Analysed a = Ok("SELECT COUNT(*), MAX({d '1999-12-31'}) FROM t");
  const SelectFields& s = Select(a);
  const ParseTree& tree = *a.tree;
  // An aggregate without GROUP BY makes the whole table one group, so there is nothing to sort by
  // and sortSpec stays empty, while a record is still laid out for the aggregates.
  EXPECT_EQ(1u, s.implicitGroup);
  EXPECT_EQ(kNoString, s.sortSpec);
  // Each field takes one byte more than its width: COUNT uses 8 + 1 and MAX of a date 10 + 1,
  // together 20. That is also why MAX starts at 1 + 8 + 1 = 10.
  EXPECT_EQ(20u, s.sortRecordLength);
  const NodeIndex count = s.firstAggregate;
  ASSERT_NE(kNoNode, count);
  EXPECT_EQ(1u, tree[count].aggregate.groupPosition);
  EXPECT_EQ(8u, tree[count].aggregate.groupWidth);
  EXPECT_EQ(kValueInteger, tree[count].valueType);
  // The aggregates form a chain through nextAggregate, starting at the SELECT's firstAggregate and
  // here in select list order.
  const NodeIndex max = tree[count].aggregate.nextAggregate;
  ASSERT_NE(kNoNode, max);
  EXPECT_EQ(10u, tree[max].aggregate.groupPosition);
  EXPECT_EQ(10u, tree[max].aggregate.groupWidth);
  EXPECT_EQ(kValueDate, tree[max].valueType);
  EXPECT_EQ(kNoNode, tree[max].aggregate.nextAggregate);

  Analysed plain = Ok("SELECT a FROM t");
  EXPECT_EQ(0u, Select(plain).implicitGroup);
  EXPECT_EQ(0u, Select(plain).sortRecordLength);
}

TEST_F(AnalysisTest, GroupColumnsAreAppendedToOrderBy) {
  Analysed a = Ok("SELECT a FROM t GROUP BY a, b ORDER BY a DESC");
  const std::string dump = DumpTree(*a.tree);
  // The sort has to cover every GROUP BY column, or rows of one group could lie apart. The missing
  // b is added after the written keys, in ascending order.
  EXPECT_NE(std::string::npos, dump.find("ORDER BY t.a DESC, t.b ASC")) << dump;
  const ParseTree& tree = *a.tree;
  const NodeIndex second = tree[Select(a).orderBy].orderItem.next;
  ASSERT_NE(kNoNode, second);
  EXPECT_EQ(0u, tree[second].orderItem.descending);
  EXPECT_EQ(kNoNode, tree[second].orderItem.next);
  const Node& b = tree[tree[second].orderItem.item];
  EXPECT_EQ("b", Text(tree, b.columnRef.name));
  // Marks a reference that reads its value from the group record instead of the table.
  EXPECT_EQ(1u, b.columnRef.groupColumn);
  EXPECT_EQ(12u, b.columnRef.groupPosition);  // after a: 1 + 10 + 1
  EXPECT_EQ(8u, b.columnRef.groupWidth);
  // The first key keeps its descending order and the added one is ascending. With no aggregates
  // the record ends with the keys: 11 bytes for a and 9 for b make 20.
  EXPECT_EQ("S(1,10,C,D,12,8,E,A)F(FIX,20)", Text(tree, Select(a).sortSpec));

  // A GROUP BY column already in ORDER BY is not added again.
  Analysed named = Ok("SELECT a FROM t GROUP BY b, a ORDER BY a");
  // The written key a stays in front although GROUP BY names b first; only b is added.
  EXPECT_NE(std::string::npos, DumpTree(*named.tree).find("ORDER BY t.a ASC, t.b ASC"))
      << DumpTree(*named.tree);
}

TEST_F(AnalysisTest, GroupedColumnsReadTheGroupRecord) {
  Analysed a = Ok("SELECT b, a, SUM(b) FROM t GROUP BY a, b HAVING MAX(b) > 1");
  const ParseTree& tree = *a.tree;
  const Node& b = tree[SelectItem(tree, 0)];
  EXPECT_EQ(1u, b.columnRef.groupColumn);
  // The position follows the sort keys, not the select list: b is selected first but lies behind
  // a, at 1 + 10 + 1 = 12.
  EXPECT_EQ(12u, b.columnRef.groupPosition);
  const Node& sum = tree[SelectItem(tree, 2)];
  EXPECT_EQ(kValueInteger, sum.valueType);
  // GROUP BY a (1..11), b (12..20); SUM then MAX, the aggregates in the
  // order they were met.
  EXPECT_EQ(21u, sum.aggregate.groupPosition);
  // MAX occurs only in HAVING and still gets a place in the record, at 21 + 8 + 1 = 30.
  const NodeIndex max = sum.aggregate.nextAggregate;
  ASSERT_NE(kNoNode, max);
  EXPECT_EQ(30u, tree[max].aggregate.groupPosition);
  // Only the two keys are sorted on; the aggregates add to the length alone. The keys end at byte
  // 20, and two fields of 9 bytes bring the record to 38.
  EXPECT_EQ("S(1,10,C,A,12,8,E,A)F(FIX,38)", Text(tree, Select(a).sortSpec));
  EXPECT_EQ(38u, Select(a).sortRecordLength);
  EXPECT_EQ(20u, Select(a).sortKeyEnd);
  // The GROUP BY columns themselves read the table.
  const NodeIndex g = tree[Select(a).groupBy].groupItem.column;
  // This node must not read the group record, since its table value is what the record is made
  // from; it still carries the position of its field there.
  EXPECT_EQ(0u, tree[g].columnRef.groupColumn);
  EXPECT_EQ(1u, tree[g].columnRef.groupPosition);
}

TEST_F(AnalysisTest, OrderByOrdinalNamesTheSelectItem) {
  Analysed a = Ok("SELECT a, b FROM t ORDER BY 2");
  const ParseTree& tree = *a.tree;
  const Node& key = tree[tree[Select(a).orderBy].orderItem.item];
  ASSERT_EQ(NodeKind::ColumnRef, key.kind);
  EXPECT_EQ("b", Text(tree, key.columnRef.name));
  // The 2 here is the column number of b in t (id 0, a 1, b 2). It equals the ordinal in the
  // statement only by coincidence.
  EXPECT_EQ(2, key.columnRef.column);
  // The key b takes bytes 1 to 9, and 4 more bytes for the row position give 13.
  EXPECT_EQ("S(1,8,E,A)F(FIX,13)", Text(tree, Select(a).sortSpec));
}

TEST_F(AnalysisTest, SortSpecifications) {
  const struct {
    const char* sql;
    const char* spec;
    // Without grouping, the row positions follow the keys at 4 bytes per table. Keys a and b end
    // at 11 + 9 = 20, so the positions start at 21 and the record ends at 24 for one table or 28
    // for two. A grouped record has no row position, shown as 0; its length covers the aggregates
    // instead, here 11 + 9 = 20.
    std::uint32_t keyEnd, rowPosition, length;
  } cases[] = {
      {"SELECT a, b FROM t ORDER BY a DESC, b", "S(1,10,C,D,12,8,E,A)F(FIX,24)", 20, 21, 24},
      {"SELECT a, b FROM t, u ORDER BY a DESC, b", "S(1,10,C,D,12,8,E,A)F(FIX,28)", 20, 21, 28},
      {"SELECT f FROM t ORDER BY name, f DESC", "S(1,8,C,A,10,8,E,D)F(FIX,22)", 18, 19, 22},
      {"SELECT a, COUNT(*) FROM t GROUP BY a", "S(1,10,C,A)F(FIX,20)", 11, 0, 20},
  };
  for (const auto& c : cases) {
    Analysed a = Ok(c.sql);
    // Ok has already recorded the failure, and a refused statement may lack the sort fields read
    // below.
    if (a.rc != 0) continue;
    const SelectFields& s = Select(a);
    EXPECT_EQ(c.spec, Text(*a.tree, s.sortSpec)) << c.sql;
    EXPECT_EQ(c.keyEnd, s.sortKeyEnd) << c.sql;
    EXPECT_EQ(c.rowPosition, s.rowPositionOffset) << c.sql;
    EXPECT_EQ(c.length, s.sortRecordLength) << c.sql;
  }
  Analysed g = Ok("SELECT a, COUNT(*) FROM t GROUP BY a");
  const NodeIndex count = Select(g).firstAggregate;
  // COUNT follows the key a, which takes bytes 1 to 11.
  EXPECT_EQ(12u, (*g.tree)[count].aggregate.groupPosition);
  EXPECT_EQ(8u, (*g.tree)[count].aggregate.groupWidth);
  EXPECT_EQ(1u, (*g.tree)[(*g.tree)[Select(g).groupBy].groupItem.column].columnRef.groupPosition);
  EXPECT_EQ(10u, (*g.tree)[(*g.tree)[Select(g).groupBy].groupItem.column].columnRef.groupWidth);
}

// The fields of a DISTINCT record start at byte 6. For "a, 1" the key is 10 + 1 = 11 bytes, so the
// length is 5 + 11 = 16. Literals, USER and parameter markers get no field, as they are the same
// in every row. With a and b the key is 11 + 9 = 20 and the record 25. The filler has no extra
// byte: 5 + 3 = 8.
TEST_F(AnalysisTest, DistinctSpecifications) {
  const struct {
    const char* sql;
    const char* spec;
    std::uint32_t length;
  } cases[] = {
      {"SELECT DISTINCT a, 1 FROM t", "S(6,10,C,A)DUPO(B16,6,11)F(FIX,16)", 16},
      {"SELECT DISTINCT 'x', a, ?, b FROM t", "S(6,10,C,A,17,8,E,A)DUPO(B25,6,20)F(FIX,25)", 25},
      {"SELECT DISTINCT b * 2.5, COUNT(*) FROM t GROUP BY b",
       "S(6,14,N,A,21,8,E,A)DUPO(B29,6,24)F(FIX,29)", 29},
      // No column at all: every row alike, keyed on the "LEM" filler.
      {"SELECT DISTINCT 1, 'x', USER FROM t", "S(6,3,C,A)DUPO(B8,6,3)F(FIX,8)", 8},
  };
  for (const auto& c : cases) {
    Analysed a = Ok(c.sql);
    if (a.rc != 0) continue;
    EXPECT_EQ(c.spec, Text(*a.tree, Select(a).distinctSpec)) << c.sql;
    EXPECT_EQ(c.length, Select(a).distinctRecordLength) << c.sql;
  }
  Analysed a = Ok("SELECT DISTINCT 'x', a, b FROM t");
  const ParseTree& tree = *a.tree;
  // The literal 'x' in front takes no room, so a is the first field although it is the second
  // item. Then b starts at 6 + 10 + 1 = 17.
  EXPECT_EQ(6u, tree[SelectItem(tree, 1)].columnRef.distinctPosition);
  EXPECT_EQ(10u, tree[SelectItem(tree, 1)].columnRef.distinctWidth);
  EXPECT_EQ(17u, tree[SelectItem(tree, 2)].columnRef.distinctPosition);
  Analysed plain = Ok("SELECT a FROM t");
  EXPECT_EQ(kNoString, Select(plain).distinctSpec);
}

// A minus before a number literal is worked into the literal, layer by layer when nested. The text
// is rewritten along with the value: leading zeros go, decimals stay, and a zero loses its sign,
// so -0.00 becomes ".00" and -007 becomes "-7".
TEST_F(AnalysisTest, NegatedLiteralsFold) {
  const struct {
    const char* sql;
    const char* text;
    double value;
    std::int16_t valueType;
  } cases[] = {
      {"SELECT -5 FROM t", "-5", -5, kValueInteger},
      {"SELECT -(-5) FROM t", "5", 5, kValueInteger},
      {"SELECT -(-(-5)) FROM t", "-5", -5, kValueInteger},
      {"SELECT -12.50 FROM t", "-12.50", -12.5, kValueNumeric},
      {"SELECT -0.00 FROM t", ".00", 0, kValueNumeric},
      {"SELECT -007 FROM t", "-7", -7, kValueInteger},
  };
  for (const auto& c : cases) {
    Analysed a = Ok(c.sql);
    if (a.rc != 0) continue;
    const Node& n = (*a.tree)[SelectItem(*a.tree, 0)];
    // Fatal, because the checks below read numberLit, which holds meaningful data only in a node
    // of this kind.
    ASSERT_EQ(NodeKind::NumberLit, n.kind) << c.sql;
    EXPECT_EQ(c.text, Text(*a.tree, n.numberLit.text)) << c.sql;
    EXPECT_EQ(c.value, n.numberLit.value) << c.sql;
    EXPECT_EQ(c.valueType, n.valueType) << c.sql;
  }
  // Not folded over anything but a literal.
  Analysed b = Ok("SELECT -b FROM t");
  // The value of b is known only per row, so the minus remains an Arith node.
  EXPECT_EQ(NodeKind::Arith, (*b.tree)[SelectItem(*b.tree, 0)].kind);
}

TEST_F(AnalysisTest, ExpressionTypesAndBuffers) {
  Analysed a = Ok("SELECT b * 1.5, b / 1.5, b + 1.5, f + 1, b - 1, USER, 'abc' FROM t "
                  "WHERE b = ? AND name LIKE ? AND NOT f IS NULL");
  const ParseTree& tree = *a.tree;
  const Node& mul = tree[SelectItem(tree, 0)];
  EXPECT_EQ(kValueNumeric, mul.valueType);
  EXPECT_EQ(sqltype::kDecimal, mul.sqlType);
  EXPECT_EQ(12u, mul.precision);  // INTEGER 10 + DECIMAL 2
  // The column b has no decimals and 1.5 has one, so the product has one.
  EXPECT_EQ(1, mul.scale);
  // Each decimal operator reserves only the scratch buffers it uses: multiplication has slot 1 but
  // not 2, division has slot 3, and addition has slot 0 but not 1.
  EXPECT_NE(kNoString, mul.arith.scratch[1]);
  EXPECT_EQ(kNoString, mul.arith.scratch[2]);
  const Node& div = tree[SelectItem(tree, 1)];
  EXPECT_NE(kNoString, div.arith.scratch[3]);
  const Node& add = tree[SelectItem(tree, 2)];
  EXPECT_NE(kNoString, add.arith.scratch[0]);
  EXPECT_EQ(kNoString, add.arith.scratch[1]);
  // A FLOAT operand makes the whole sum a double, even with an integer on the other side.
  EXPECT_EQ(kValueDouble, tree[SelectItem(tree, 3)].valueType);
  EXPECT_EQ(sqltype::kFloat, tree[SelectItem(tree, 3)].sqlType);
  EXPECT_EQ(kNoString, tree[SelectItem(tree, 4)].arith.scratch[0]);  // integers need none
  EXPECT_EQ(kValueChar, tree[SelectItem(tree, 5)].valueType);
  EXPECT_EQ(0u, tree[SelectItem(tree, 5)].precision);  // the VPF user name is empty
  EXPECT_EQ(3u, tree[SelectItem(tree, 6)].precision);
  EXPECT_EQ(sqltype::kVarchar, tree[SelectItem(tree, 6)].sqlType);

  // The markers take the types of the columns they are compared with; the
  // conditions are truth values.
  const NodeIndex p1 = tree.firstParam;
  ASSERT_NE(kNoNode, p1);
  EXPECT_EQ(kValueInteger, tree[p1].valueType);
  const NodeIndex p2 = tree[p1].param.next;
  ASSERT_NE(kNoNode, p2);
  EXPECT_EQ(kValueChar, tree[p2].valueType);
  EXPECT_EQ(8u, tree[p2].precision);
  const Node& where = tree[Select(a).where];
  EXPECT_EQ(kValueInteger, where.valueType);
  EXPECT_EQ(sqltype::kBit, where.sqlType);
  EXPECT_EQ(1u, where.precision);
  EXPECT_EQ(0, where.scale);
  // A chain of ANDs nests to the right: the root holds b = ? on its left and the rest on its
  // right, whose left side is the LIKE.
  const Node& like = tree[tree[where.boolOp.right].boolOp.left];
  EXPECT_EQ(sqltype::kBit, like.sqlType);

  // A marker in the select list stays untyped (the statement interface
  // refuses it).
  Analysed m = Ok("SELECT ? FROM t");
  // Nothing is compared with this marker, so there is no type to take, and the analysis still
  // succeeds.
  EXPECT_EQ(kValueUnknown, (*m.tree)[m.tree->firstParam].valueType);
}

TEST_F(AnalysisTest, InsertWithoutColumnListNamesEveryColumn) {
  Analysed a = Ok("INSERT INTO \"SQL\" VALUES ('abc')");
  const ParseTree& tree = *a.tree;
  // The statement has no column list, so this one was made by the analysis; the rest of the
  // statement can then be handled as if the columns had been written out.
  const NodeIndex list = tree[tree.root].insert.columnList;
  ASSERT_NE(kNoNode, list);
  EXPECT_EQ(kNoNode, tree[list].columnListItem.next);
  const Node& column = tree[tree[list].columnListItem.column];
  EXPECT_EQ("NAME", Text(tree, column.columnRef.name));
  EXPECT_EQ("SQL", Text(tree, column.columnRef.qualifier));
  // The pseudo-table has no leading id as the fixture tables do, so its only column is number 0.
  EXPECT_EQ(0, column.columnRef.column);
  EXPECT_EQ(kValueChar, column.valueType);
}

TEST_F(AnalysisTest, CreateTableStoresTheTypePosition) {
  Analysed a = Ok("CREATE TABLE nt (a CHAR(10), b DECIMAL(8,2), c integer)");
  const ParseTree& tree = *a.tree;
  // The definitions are chained in the order they were written, so the loop walks them in step
  // with the expected positions. The lower-case integer must find its type like the others.
  NodeIndex d = tree[tree.root].createTable.firstColumn;
  const std::uint16_t expected[] = {0, 3, 7};  // positions in the type table
  for (std::uint16_t position : expected) {
    ASSERT_NE(kNoNode, d);
    EXPECT_EQ(position, tree[d].columnDef.typeIndex);
    d = tree[d].columnDef.next;
  }
}

}  // namespace
