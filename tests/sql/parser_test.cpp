/*
 * Feeds statement texts to ParseStatement and compares the outcome with expected strings: the
 * DumpTree text on success, the error number and its argument on failure. Most tests are tables of
 * rows that RunRows sends through Parse. The dump writes operators in prefix form and literals
 * with their type, so one row shows grouping, precedence and literal typing together. Tests of
 * depth limits, marker chains, node fields and text length call ParseStatement themselves, because
 * they need the bare result code or the tree.
 */
#include "sql/parser.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "isam/isam.h"

namespace {

// The tree's dump, or "!number argument" when the parse fails.
std::string Parse(const std::string& sql) {
  // The buffer starts with a visible word, so an error without an argument passes as "!1013" only
  // if the parser has emptied the buffer; left alone, it would read "!1013 untouched".
  char errorArg[256] = "untouched";
  std::unique_ptr<ParseTree> tree;
  const int rc = ParseStatement(errorArg, nullptr, sql.data(), static_cast<std::int32_t>(sql.size()), tree);
  if (rc != 0) {
    EXPECT_EQ(tree, nullptr) << sql;
    return "!" + std::to_string(rc) + (errorArg[0] ? " " : "") + errorArg;
  }
  EXPECT_NE(tree, nullptr);
  EXPECT_NE(tree->root, kNoNode);
  return DumpTree(*tree);
}

struct Row {
  std::string sql;
  std::string expected;
};

void RunRows(const std::vector<Row>& rows) {
  // EXPECT rather than ASSERT lets the remaining rows run after a mismatch, and the statement text
  // tells which row failed.
  for (const Row& row : rows) EXPECT_EQ(Parse(row.sql), row.expected) << "sql: " << row.sql;
}

TEST(ParserTest, SelectLists) {
  // Errors 1015 carry what was expected at that point, errors 1017 the token left over. AS is
  // taken before a column alias but not before a table alias, where it is left over. Double quotes
  // and brackets turn a keyword or a name with a space into a plain identifier, and a doubled
  // quote inside a string stands for one. In the row a--b the second pair of dashes never comes,
  // so the clause stays open and the text ends inside it.
  RunRows({
      {"SELECT * FROM t", "SELECT * FROM t"},
      {"select all a from t", "SELECT a FROM t"},
      {"SELECT DISTINCT a FROM t", "SELECT DISTINCT a FROM t"},
      {"SELECT a, b AS x, c y FROM t1 p, t2 WHERE p.a = t2.b",
       "SELECT a, b AS x, c AS y FROM t1 p, t2 WHERE (= p.a t2.b)"},
      {"SELECT a FROM t AS u", "!1017 AS"},
      // A final semicolon is an extra token; any other continues its word.
      {"SELECT a FROM t;", "!1017 ;"},
      {"SELECT a FROM t ; \n", "!1017 ;"},
      {"SELECT a FROM \"t\";", "!1017 ;"},
      {"SELECT a FROM t;x", "SELECT a FROM t;x"},
      {"SELECT a FROM t WHERE a;", "!1015 =, <>, <, <=, >, or >="},
      {"SELECT a FROM t x y", "!1017 y"},
      {"SELECT a AS FROM t", "!1015 <identifier>"},
      {"SELECT a FROM", "!1015 <identifier>"},
      {"SELECT t.* FROM t", "!1015 FROM"},
      {"SELECT (a FROM t", "!1015 <identifier>"},
      {"SELECT USER, ?, 'It''s', \"select\", [order details] FROM [t]",
       "SELECT USER, ?1, 'It's', select, order details FROM t"},
      {"SELECT a--b FROM t", "!1013"},
      {"SELECT a--b-- FROM t", "!1015 FROM"},  // an escape clause is a token, not a comment
  });
}

TEST(ParserTest, Expressions) {
  // Arithmetic of equal precedence groups to the left: a/b*c-d+e divides first, multiplies that
  // result, then subtracts and adds. A unary plus leaves no node, while a minus becomes a neg node
  // over the literal, so -5 is not folded into one number. The row with 256 letters is refused,
  // and its argument holds the first 255, which with the NUL fill the 256 bytes of errorArg.
  RunRows({
      {"SELECT a/b*c-d+e FROM t", "SELECT (+ (- (* (/ a b) c) d) e) FROM t"},
      {"SELECT a+b*c FROM t", "SELECT (+ a (* b c)) FROM t"},
      {"SELECT -5, +a, -(a+1) FROM t", "SELECT (neg int:5), a, (neg (+ a int:1)) FROM t"},
      {"SELECT - 12.50 FROM t", "SELECT (neg dec(4,2):12.50) FROM t"},
      {"SELECT COUNT(*), SUM(a+1), AVG(b), MIN(c), MAX(d) FROM t",
       "SELECT COUNT(*), SUM((+ a int:1)), AVG(b), MIN(c), MAX(d) FROM t"},
      {"SELECT COUNT(a) FROM t", "!1015 *"},
      {"SELECT SUM(*) FROM t", "!1015 <identifier>"},
      {"SELECT SUM a FROM t", "!1015 ("},
      {"SELECT 1.2.3 FROM t", "!1016 1.2"},
      {"SELECT 'abc FROM t", "!1013"},
      {"SELECT " + std::string(256, 'x') + " FROM t", "!1014 " + std::string(255, 'x')},
  });
}

// Integers up to 9 characters with the sign; longer or with a point decimal,
// normalised to no leading zeros and exactly scale fraction digits.
TEST(ParserTest, NumberLiteralTyping) {
  // 123456789 has nine characters and stays an integer; 1234567890 has ten and becomes dec(10,0).
  // In "- -123456789" the first minus is the operator and the second belongs to the literal,
  // making ten characters, yet the precision counts nine digits without the sign. Precision is
  // taken from the digits as written, before normalising: 0012.50 is dec(6,2) although its text
  // becomes 12.50. A whole part of zero vanishes, so 0.0 becomes .0 and "0." has an empty text,
  // and -0.00 loses its sign.
  RunRows({
      {"SELECT 123456789, 1234567890 FROM t", "SELECT int:123456789, dec(10,0):1234567890 FROM t"},
      {"SELECT - -12345678, - -123456789 FROM t",
       "SELECT (neg int:-12345678), (neg dec(9,0):-123456789) FROM t"},
      {"SELECT 12., 0012.50, .5, 0.0, - -0.00, 00000000007 FROM t",
       "SELECT dec(2,0):12, dec(6,2):12.50, dec(1,1):.5, dec(2,1):.0, (neg dec(3,2):.00), "
       "dec(11,0):7 FROM t"},
      {"SELECT 0. FROM t", "SELECT dec(1,0): FROM t"},
  });
}

TEST(ParserTest, Conditions) {
  // IS NULL and IS NOT NULL become = and <> against NULL, and they are taken after a column but
  // not after a+1. AND binds tighter than OR, and chains of either nest to the right, unlike
  // arithmetic. A second NOT needs a parenthesis before it. A parenthesis at the start of a
  // condition may hold a condition, as in (a = 1 OR b = 2), or an expression, as in (a+1) > 2;
  // what follows it decides. LIKE takes a string, a marker or USER on its right, but no column.
  RunRows({
      {"SELECT a FROM t WHERE a IS NOT NULL", "SELECT a FROM t WHERE (<> a NULL)"},
      {"SELECT a FROM t WHERE t.a IS NULL", "SELECT a FROM t WHERE (= t.a NULL)"},
      {"SELECT a FROM t WHERE a+1 IS NULL", "!1015 IN, NOT IN, LIKE, or NOT LIKE"},
      {"SELECT a FROM t WHERE a IS NOT 5", "!1015 NULL"},
      {"SELECT a FROM t WHERE a IS USER", "!1015 NULL"},
      {"SELECT a FROM t WHERE NOT NOT a = 1", "!1015 <identifier>"},
      {"SELECT a FROM t WHERE NOT (NOT a = 1)", "SELECT a FROM t WHERE (NOT (NOT (= a int:1)))"},
      {"SELECT a FROM t WHERE (a+1) > 2", "SELECT a FROM t WHERE (> (+ a int:1) int:2)"},
      {"SELECT a FROM t WHERE (a = 1 OR b = 2) AND c = 3",
       "SELECT a FROM t WHERE (AND (OR (= a int:1) (= b int:2)) (= c int:3))"},
      {"SELECT a FROM t WHERE a=1 OR b<>2 OR c<=3",
       "SELECT a FROM t WHERE (OR (= a int:1) (OR (<> b int:2) (<= c int:3)))"},
      {"SELECT a FROM t WHERE a<1 OR b>=2 AND c>3",
       "SELECT a FROM t WHERE (OR (< a int:1) (AND (>= b int:2) (> c int:3)))"},
      {"SELECT a FROM t WHERE (a + ?) > 1", "SELECT a FROM t WHERE (> (+ a ?1) int:1)"},
      {"SELECT a FROM t WHERE a = ? AND b = ?", "SELECT a FROM t WHERE (AND (= a ?1) (= b ?2))"},
      {"SELECT a FROM t WHERE x LIKE y", "!1015 USER"},
      {"SELECT a FROM t WHERE x LIKE", "!1013"},
      {"SELECT a FROM t WHERE x LIKE 'a%' AND y NOT LIKE ? AND z LIKE USER",
       "SELECT a FROM t WHERE (AND (LIKE x 'a%') (AND (NOT LIKE y ?1) (LIKE z USER)))"},
      {"SELECT a FROM t WHERE a IN (1, 'x', NULL) AND b NOT IN (?)",
       "SELECT a FROM t WHERE (AND (IN a [int:1, 'x', NULL]) (NOT IN b [?1]))"},
      {"SELECT a FROM t WHERE a NOT b", "!1015 IN"},
      {"SELECT a FROM t WHERE a BETWEEN 1 AND 2", "!1015 <keyword>"},
      {"SELECT a FROM t WHERE a != 1", "!1015 <keyword>"},
      {"SELECT a FROM t WHERE a", "!1013"},
      {"SELECT a FROM t WHERE", "!1015 <identifier>"},
      {"SELECT a FROM t WHERE a , 1", "!1015 =, <>, <, <=, >, or >="},
      {"SELECT a FROM t WHERE a SELECT 1", "!1015 IN, NOT IN, LIKE, or NOT LIKE"},
  });
}

TEST(ParserTest, EscapeClauses) {
  // A malformed clause is reported whole, braces included, wherever it stands. In ({x}) > 1 the
  // parenthesis could open a condition or an expression, and the error must still be the clause's
  // own. A timestamp without a fraction is dumped with nine fraction digits.
  RunRows({
      {"SELECT a FROM t WHERE d = {d 'bad'}", "!1018 {d 'bad'}"},
      {"SELECT {d 'bad'} FROM t", "!1018 {d 'bad'}"},
      {"SELECT a FROM t WHERE ({x}) > 1", "!1018 {x}"},
      {"SELECT {d '2020-01-02'}, {t '10:11:12'}, {ts '2020-01-02 10:11:12'} FROM t",
       "SELECT {d 2020-01-02}, {t 10:11:12}, {ts 2020-01-02 10:11:12.000000000} FROM t"},
  });
}

TEST(ParserTest, GroupHavingOrder) {
  // An ORDER BY item is a column or an integer ordinal, not an expression, so in a + 1 the plus is
  // left over. Ordinals do not follow the nine-character rule for literals: 4294967295, the
  // largest unsigned 32-bit value, has ten digits and is still an int. An item without a direction
  // is dumped as ASC.
  RunRows({
      {"SELECT a, COUNT(*) FROM t GROUP BY a, t.b HAVING COUNT(*) > 1 ORDER BY 2 DESC, name",
       "SELECT a, COUNT(*) FROM t GROUP BY a, t.b HAVING (> COUNT(*) int:1) ORDER BY int:2 DESC, "
       "name ASC"},
      {"SELECT a FROM t ORDER BY a ASC, b DESC, c", "SELECT a FROM t ORDER BY a ASC, b DESC, c ASC"},
      {"SELECT a FROM t GROUP a", "!1015 BY"},
      {"SELECT a FROM t ORDER a", "!1015 BY"},
      {"SELECT a FROM t ORDER BY 4294967295", "SELECT a FROM t ORDER BY int:4294967295 ASC"},
      // Too large for 32 bits: refused, not wrapped to ordinal 1.
      {"SELECT a FROM t ORDER BY 4294967297", "!1016 4294967297"},
      {"SELECT a FROM t ORDER BY 3.5", "!1015 <identifier>"},
      {"SELECT a FROM t ORDER BY a + 1", "!1017 +"},
  });
}

TEST(ParserTest, OtherStatements) {
  // A column type takes at most two numbers in parentheses; at a third the closing parenthesis is
  // what the parser expected. The first word of a statement fails in two ways: GRANT is no known
  // keyword and the quoted "SELECT" is an identifier, so both expect a keyword, while FROM is a
  // keyword that starts no statement and gets the list of those that do. SQL alone is accepted
  // although that list does not name it.
  RunRows({
      {"CREATE TABLE t (a CHAR(10), b NUMERIC(10,2), c DATE)",
       "CREATE TABLE t (a CHAR(10), b NUMERIC(10,2), c DATE)"},
      {"CREATE TABLE t (a CHAR(10;", "!1015 )"},
      {"CREATE TABLE t (a CHAR(10,2,3))", "!1015 )"},
      {"CREATE TABLE t (a CHAR(x))", "!1016 x"},
      {"CREATE TABLE t (a CHAR(99999999999))", "!1016 99999999999"},
      {"CREATE TABLE t (a)", "!1015 <identifier>"},
      {"CREATE TABLE t (a CHAR(10) b INT)", "!1015 )"},
      {"CREATE TABLE t ()", "!1015 <identifier>"},
      {"CREATE t (a INT)", "!1015 TABLE"},
      {"DROP TABLE t", "DROP TABLE t"},
      {"DROP t", "!1015 TABLE"},
      {"INSERT INTO t (a, b) VALUES (1, NULL)", "INSERT INTO t (a, b) VALUES (int:1, NULL)"},
      {"INSERT INTO t VALUES ('x', ?, -2)", "INSERT INTO t VALUES ('x', ?1, (neg int:2))"},
      {"INSERT INTO t x VALUES (1)", "!1015 VALUES"},
      {"DELETE FROM t WHERE a = 1", "DELETE FROM t WHERE (= a int:1)"},
      {"DELETE FROM t", "DELETE FROM t"},
      {"UPDATE t SET a = NULL, b = b + 1 WHERE c <> 'x'",
       "UPDATE t SET a = NULL, b = (+ b int:1) WHERE (<> c 'x')"},
      {"UPDATE t SET a.b = 1", "!1015 ="},
      {"SQL", "SQL"},
      {"sql x", "!1017 x"},
      {"", "!1013"},
      {"   ", "!1013"},
      {"GRANT x", "!1015 <keyword>"},
      {"\"SELECT\" a", "!1015 <keyword>"},
      {"FROM t", "!1015 CREATE, DROP, SELECT, INSERT, UPDATE, or DELETE"},
  });
}

TEST(ParserTest, NestingIsBoundedAndDeepTextIsRefused) {
  // The exact limit is not pinned here: half of it has to parse, and five levels more than it have
  // to be refused. Redundant parentheses leave no trace in the dump.
  const int ok = kMaxNesting / 2;
  EXPECT_EQ(Parse("SELECT " + std::string(ok, '(') + "a" + std::string(ok, ')') + " FROM t"),
            "SELECT a FROM t");
  EXPECT_EQ(Parse("SELECT a FROM t WHERE " + std::string(ok, '(') + "a = 1" + std::string(ok, ')')),
            "SELECT a FROM t WHERE (= a int:1)");
  const int deep = kMaxNesting + 5;
  EXPECT_EQ(Parse("SELECT " + std::string(deep, '(') + "a" + std::string(deep, ')') + " FROM t"),
            "!1001");
  // The parentheses are never closed, but the depth is refused before the missing end is noticed.
  EXPECT_EQ(Parse("SELECT a FROM t WHERE " + std::string(deep, '(')), "!1001");
  // A long OR chain is no nesting.
  std::string chain = "SELECT a FROM t WHERE a = 0";
  // OR operators do count against kMaxChainedOperators, so this chain parses only while that limit
  // is at least 2000.
  for (int i = 0; i < 2000; ++i) chain += " OR a = 1";
  // Searching from position 0 backwards makes this a test of the prefix alone.
  EXPECT_EQ(Parse(chain).rfind("SELECT a FROM t WHERE (OR (= a int:0) (OR", 0), 0u);
}

// Any depth and any length of nesting is a refusal, never an exhausted
// stack: 100,000 levels of each kind that nests.
TEST(ParserTest, DeepNestingOfEveryKindIsRefused) {
  auto repeat = [](const std::string& part, int n) {
    std::string s;
    s.reserve(part.size() * static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) s += part;
    return s;
  };
  const int n = 100000;
  const std::string cases[] = {
      "SELECT " + repeat("(", n) + "a" + repeat(")", n) + " FROM t",
      "SELECT a FROM t WHERE " + repeat("(", n) + "a = 1" + repeat(")", n),
      "SELECT a FROM t WHERE " + repeat("NOT ", n) + "a = 1",
      "SELECT a FROM t WHERE " + repeat("(NOT ", n) + "a = 1" + repeat(")", n),
      "SELECT a FROM t WHERE " + repeat("NOT (", n),
      "SELECT " + repeat("-", n) + "a FROM t",
      "SELECT " + repeat("-(", n) + "a" + repeat(")", n) + " FROM t",
      "SELECT a FROM t WHERE a IN (" + repeat("(", n),
      "SELECT " + repeat("(", n),
      repeat("(", n),
  };
  // Only a refusal is asked for, not a particular number, because some texts are wrong in more
  // than one way: a bare run of parentheses starts no statement at all.
  for (const std::string& sql : cases) {
    std::unique_ptr<ParseTree> tree;
    const int rc =
        ParseStatement(nullptr, nullptr, sql.data(), static_cast<std::int32_t>(sql.size()), tree);
    // The message shows just the start of the text, which runs to 100,000 characters and more.
    EXPECT_NE(rc, 0) << sql.substr(0, 40);
    EXPECT_EQ(tree, nullptr);
  }
}

TEST(ParserTest, ChainedOperatorsAreBounded) {
  // Chains become trees as deep as they are long; past the bound the text is
  // refused instead of exhausting the stack of the walks that follow. Only
  // the result code is looked at: dumping a tree this deep would itself
  // recurse thousands of times.
  auto chain = [](const char* link, int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += link;
    return s;
  };
  auto code = [](const std::string& sql) {
    std::unique_ptr<ParseTree> tree;
    return ParseStatement(nullptr, nullptr, sql.data(), static_cast<std::int32_t>(sql.size()), tree);
  };
  const int most = kMaxChainedOperators;
  // The limit is exact: as many operators as it allows are accepted, and one more is refused.
  EXPECT_EQ(code("SELECT a" + chain("+1", most) + " FROM t"), 0);
  EXPECT_EQ(code("SELECT a" + chain("+1", most + 1) + " FROM t"), 1001);
  // Each link holds two operators, so most / 2 + 1 links exceed the limit even though neither kind
  // does alone: with a limit of 10 there would be six multiplications and six subtractions. Both
  // kinds draw on one budget.
  EXPECT_EQ(code("SELECT a" + chain("*2-1", most / 2 + 1) + " FROM t"), 1001);
  EXPECT_EQ(code("SELECT a FROM t WHERE a = 0" + chain(" OR a = 1", most)), 0);
  EXPECT_EQ(code("SELECT a FROM t WHERE a = 0" + chain(" OR a = 1", most + 1)), 1001);
  // Tries that are given up do not use the budget: each parenthesised
  // condition below is first read as a condition, then again as an expression.
  EXPECT_EQ(code("SELECT a FROM t WHERE " + chain("(a+1) > 0 AND ", most / 2) + "a = 1"), 0);
  // AND chains are walked in loops and are not counted.
  EXPECT_EQ(code("SELECT a FROM t WHERE a = 0" + chain(" AND a = 1", most * 2)), 0);
}

// The numbers of the marker chain, first to last.
std::vector<int> ParamNumbers(const ParseTree& tree) {
  std::vector<int> numbers;
  // The cap of 100 ends the walk should a wrong link make the chain circular.
  for (NodeIndex p = tree.firstParam; p != kNoNode && numbers.size() < 100; p = tree[p].param.next) {
    EXPECT_EQ(tree[p].kind, NodeKind::Param);
    numbers.push_back(tree[p].param.number);
  }
  return numbers;
}

// A parenthesis read as a condition and then again as an expression meets its markers twice. For
// (a + ?) > 1 the first reading has to be undone completely, or the marker would be numbered 2 the
// second time, or stand in the chain twice.
TEST(ParserTest, MarkersReadInAbandonedTriesLeaveTheChain) {
  const struct {
    const char* sql;
    std::vector<int> numbers;
    const char* dump;
  } rows[] = {
      {"SELECT a FROM t WHERE (a + ?) > 1", {1}, "SELECT a FROM t WHERE (> (+ a ?1) int:1)"},
      {"SELECT a FROM t WHERE (? + 1) > (? * 2) AND (b = ? OR (c + ?) < ?)",
       {1, 2, 3, 4, 5},
       "SELECT a FROM t WHERE (AND (> (+ ?1 int:1) (* ?2 int:2)) (OR (= b ?3) (< (+ c ?4) ?5)))"},
      {"SELECT a FROM t", {}, "SELECT a FROM t"},
  };
  for (const auto& row : rows) {
    char errorArg[256];
    std::unique_ptr<ParseTree> tree;
    ASSERT_EQ(ParseStatement(errorArg, nullptr, row.sql, static_cast<std::int32_t>(std::strlen(row.sql)), tree), 0)
        << row.sql;
    // Both checks are needed: the dump shows the markers reachable from the root, while a node
    // left behind by an abandoned reading would show up only in the chain.
    EXPECT_EQ(ParamNumbers(*tree), row.numbers) << row.sql;
    EXPECT_EQ(DumpTree(*tree), row.dump);
    FreeTree(*tree);
  }
}

TEST(ParserTest, TreeHeaderAndLiteralFields) {
  ISAMDatabase database;
  char errorArg[256];
  std::unique_ptr<ParseTree> tree;
  const char sql[] = "SELECT 1234567890.5, 'x' FROM t ORDER BY 2";
  // The length leaves out the terminating NUL that sizeof counts.
  ASSERT_EQ(ParseStatement(errorArg, &database, sql, sizeof sql - 1, tree), 0);
  EXPECT_EQ(tree->database, &database);
  EXPECT_EQ(tree->passthroughParams, 0u);
  const Node& select = (*tree)[tree->root];
  ASSERT_EQ(select.kind, NodeKind::Select);
  EXPECT_EQ(select.select.sortSpec, kNoString);
  EXPECT_EQ(select.select.firstAggregate, kNoNode);
  EXPECT_EQ(select.select.where, kNoNode);
  const Node& number = (*tree)[(*tree)[select.select.selectList].valueListItem.item];
  ASSERT_EQ(number.kind, NodeKind::NumberLit);
  EXPECT_EQ(number.valueType, kValueNumeric);
  EXPECT_EQ(number.sqlType, kSqlDecimal);
  // Eleven digits, one of them after the point. The value is exact in binary, so it can be
  // compared with == above a scale of 1.
  EXPECT_EQ(number.precision, 11u);
  EXPECT_EQ(number.scale, 1);
  EXPECT_EQ(number.numberLit.value, 1234567890.5);
  EXPECT_STREQ(tree->Text(number.numberLit.text), "1234567890.5");
  const Node& ordinal = (*tree)[(*tree)[select.select.orderBy].orderItem.item];
  EXPECT_EQ(ordinal.kind, NodeKind::NumberLit);
  EXPECT_EQ(ordinal.valueType, kValueInteger);
  EXPECT_EQ(ordinal.sqlType, kSqlInteger);
  // An ordinal carries a precision of 10 whatever its digits, here a single one.
  EXPECT_EQ(ordinal.precision, 10u);
  EXPECT_EQ(ordinal.scale, 0);
  EXPECT_EQ(ordinal.numberLit.value, 2.0);
}

TEST(ParserTest, LengthEndsTheTextAndNulEndsItToo) {
  const char text[] = "SELECT a FROM t WHERE b = 1";
  std::unique_ptr<ParseTree> tree;
  char errorArg[256];
  // Fifteen characters end right after the table name, so the WHERE clause behind them is not
  // read.
  ASSERT_EQ(ParseStatement(errorArg, nullptr, text, 15, tree), 0);
  EXPECT_EQ(DumpTree(*tree), "SELECT a FROM t");
  // The explicit length keeps the NUL inside the string: 15 characters, the NUL and 5 more make
  // 21.
  const std::string withNul("SELECT a FROM t\0 junk", 21);
  ASSERT_EQ(ParseStatement(errorArg, nullptr, withNul.data(), 21, tree), 0);
  EXPECT_EQ(DumpTree(*tree), "SELECT a FROM t");
  // A negative length counts as an empty text. The pointer still holds the tree of the previous
  // call, so the failed parse has to clear it.
  EXPECT_EQ(ParseStatement(errorArg, nullptr, text, -3, tree), 1013);
  EXPECT_EQ(tree, nullptr);
}

}  // namespace
