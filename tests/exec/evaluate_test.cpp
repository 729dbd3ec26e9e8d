// Evaluation of expressions over hand-built trees: comparison rules, NULL
// logic, IN, arithmetic, dates and LIKE.
#include <gtest/gtest.h>

#include <cstdlib>

#include "exec/evaluate.h"
#include "exec_test_util.h"
#include "resources/messages.h"

using exectest::Statement;
using exectest::Truth;

namespace {

// The result is exactly -1, 0 or 1, and the shorter text compares as if filled up with blanks. So
// "ab\t" sorts before "ab", because the tab (9) meets a blank (32). "ab\x80" sorts before it too,
// as it does when the byte counts as the signed value -128.
TEST(CompareChar, TrailingBlanksNeverDifferButCaseDoes) {
  struct Case {
    const char* a;
    const char* b;
    int expected;
  } cases[] = {
      {"abc", "abc", 0},   {"abc", "abc   ", 0}, {"abc   ", "abc", 0}, {"Abc", "abc", -1},
      {"abc", "abd", -1},  {"abd", "abc ", 1},   {"abcd", "abc", 1},  {"abc", "abcd", -1},
      {"ab\t", "ab", -1},  {"ab\x80", "ab", -1}, {"", "   ", 0},      {"", "a", -1},
  };
  for (const Case& c : cases)
    EXPECT_EQ(CompareChar(c.a, c.b), c.expected) << "'" << c.a << "' vs '" << c.b << "'";
}

// The same blank rule seen through whole expressions, where Truth gives the outcome as a letter.
// LIKE drops trailing blanks as well, so a text of three blanks matches the empty pattern, while
// its letters stay case-sensitive: 'AB' LIKE 'ab' is F.
TEST(Evaluate, CharComparisonOperators) {
  struct Case {
    const char* a;
    std::uint16_t op;
    const char* b;
    char expected;
  } cases[] = {
      {"abc", kOpEqual, "abc   ", 'T'}, {"abc", kOpLess, "abc ", 'F'},
      {"Abc", kOpEqual, "abc", 'F'},    {"abc", kOpNotEqual, "abc ", 'F'},
      {"b", kOpGreater, "abc", 'T'},    {"abc", kOpLessEqual, "abc  ", 'T'},
      {"ab", kOpLike, "a%", 'T'},       {"ab ", kOpLike, "ab", 'T'},
      {"AB", kOpLike, "ab", 'F'},       {"AB", kOpNotLike, "ab", 'T'},
      {"", kOpLike, "", 'T'},           {"   ", kOpLike, "", 'T'},
      {"x", kOpLike, "", 'F'},          {"", kOpLike, "%", 'T'},
  };
  for (const Case& c : cases) {
    // A new tree for each case, so no result stored in a node by one evaluation can reach the
    // next.
    Statement s;
    const NodeIndex n = s.Cmp(c.op, s.Str(c.a), s.Str(c.b));
    EXPECT_EQ(Truth(s, n), c.expected) << "'" << c.a << "' op " << c.op << " '" << c.b << "'";
  }
}

// The pattern has to cover the whole text: "a_" fails on "abc" because the c is left over, and
// "_%_" needs at least two characters. The escape and caseSensitive columns are flags; the escape
// character itself is the backslash.
TEST(LikeMatch, PatternsLengthsCaseAndEscape) {
  struct Case {
    const char* text;
    std::int32_t textLength;
    const char* pattern;
    int escape;
    int caseSensitive;
    int expected;
  } cases[] = {
      {"abc", kNts, "a_c", 0, 1, 1},
      {"abc", kNts, "a_", 0, 1, 0},
      {"abc", kNts, "_%_", 0, 1, 1},
      {"a", kNts, "_%_", 0, 1, 0},
      {"axbxc", kNts, "%b%c", 0, 1, 1},
      {"axbxcd", kNts, "%b%c", 0, 1, 0},
      {"Lampasas River", kNts, "%River", 0, 1, 1},
      {"AB", kNts, "ab", 0, 0, 1},
      {"aB", kNts, "Ab%", 0, 0, 1},
      {"[", kNts, "{", 0, 0, 0},  // only letters fold
      {"a%", kNts, "a\\%", 1, 1, 1},
      {"ab", kNts, "a\\%", 1, 1, 0},
      {"a_b", kNts, "a\\_b", 1, 1, 1},
      {"axb", kNts, "a\\_b", 1, 1, 0},
      {"a\\b", kNts, "a\\b", 0, 1, 1},  // no escape: the backslash is a character
      {"a\\", kNts, "a\\", 1, 1, 1},    // a final backslash has nothing to escape
      {"abcdef", 3, "abc", 0, 1, 1},    // explicit length
      {"abcdef", -1, "", 0, 1, 1},      // -1 is the empty text
      {"abcdef", -1, "%", 0, 1, 1},
      {"abc", -5, "%", 0, 1, 0},        // other negative lengths match nothing
  };
  // Only the text's length varies between the cases; the pattern is passed with kNts each time.
  // With length 3, "abcdef" is read as "abc" and so equals the pattern.
  for (const Case& c : cases)
    EXPECT_EQ(LikeMatch(c.escape, c.text, c.textLength, c.pattern, kNts, c.caseSensitive),
              c.expected)
        << "'" << c.text << "' LIKE '" << c.pattern << "'";
}

// The matching rule stated step by step (trailing blanks dropped, % tried
// as "swallow one more" then "match nothing"), for comparison on many small
// random cases.
int LikeByRule(int escape, std::string t, std::string p, int caseSensitive) {
  while (!t.empty() && t.back() == ' ') t.pop_back();
  while (!p.empty() && p.back() == ' ') p.pop_back();
  // A used-up pattern matches only a used-up text. This test comes first, so every later step has
  // a pattern character to look at.
  if (p.empty()) return t.empty() ? 1 : 0;
  // On an empty text % can only match nothing, and t.substr(1) would throw there, so this case is
  // split off before the two-way choice.
  if (p[0] == '%') {
    if (t.empty()) return LikeByRule(escape, t, p.substr(1), caseSensitive);
    // The first branch keeps the % and drops a text character, the second drops the %. Trying both
    // at every step is exponential in the worst case, which is why this function is only run on
    // very short strings.
    return LikeByRule(escape, t.substr(1), p, caseSensitive) ||
           LikeByRule(escape, t, p.substr(1), caseSensitive);
  }
  // Wildcards are tested before the escape is removed. At this point an escaped underscore still
  // has its backslash in front, so it isn't taken for a wildcard.
  if (p[0] == '_') return t.empty() ? 0 : LikeByRule(escape, t.substr(1), p.substr(1), caseSensitive);
  // Removing the backslash here lets the next character, even % or _, fall through to the plain
  // comparison below. For "a%" against "a\%", the rest "\%" becomes "%" and equals the text's "%".
  // The size check leaves a final backslash to stand for itself.
  if (escape && p.size() >= 2 && p[0] == '\\') p = p.substr(1);
  // The pattern still asks for a character here, so an empty text can't match.
  if (t.empty()) return 0;
  const char a = t[0], b = p[0];
  // Upper and lower case lie 32 apart in ASCII. The range checks are needed because other pairs do
  // too: '[' is 91 and '{' is 123, yet they must stay different.
  const bool same = a == b || (!caseSensitive && ((a >= 'a' && a <= 'z' && b == a - 32) ||
                                                  (b >= 'a' && b <= 'z' && a == b - 32)));
  // A mismatch ends only this attempt; an enclosing % step may still try another split of the
  // text.
  return same ? LikeByRule(escape, t.substr(1), p.substr(1), caseSensitive) : 0;
}

// Compares LikeMatch with LikeByRule on 20000 generated pairs. The small alphabets mix letters of
// both cases, blanks, wildcards and the backslash, so that matches and awkward combinations such
// as an escaped wildcard come up often.
TEST(LikeMatch, AgreesWithTheStepByStepRule) {
  const char textAlphabet[] = "abA \\%_";
  const char patternAlphabet[] = "ab%_ \\A";
  // The fixed seed gives the same sequence in every run, so a failing pair can be reproduced.
  // Adding, removing or reordering calls of next changes all the cases after it.
  unsigned seed = 12345;
  auto next = [&seed](unsigned n) {
    // A linear congruential step that relies on unsigned arithmetic wrapping around. The low bits
    // of such a generator repeat after short periods, so the result is taken from bit 16 upwards.
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) % n;
  };
  for (int i = 0; i < 20000; ++i) {
    std::string text, pattern;
    // next(7) is called once per loop and gives a length from 0 to 6, so empty texts occur. The
    // sizeof is reduced by one to keep the terminating zero of the alphabet out of the text.
    for (unsigned k = next(7); k > 0; --k) text += textAlphabet[next(sizeof textAlphabet - 1)];
    for (unsigned k = next(7); k > 0; --k) pattern += patternAlphabet[next(sizeof patternAlphabet - 1)];
    const int escape = static_cast<int>(next(2));
    const int caseSensitive = static_cast<int>(next(2));
    ASSERT_EQ(LikeMatch(escape, text.c_str(), kNts, pattern.c_str(), kNts, caseSensitive),
              LikeByRule(escape, text, pattern, caseSensitive))
        << "'" << text << "' LIKE '" << pattern << "' escape " << escape << " case "
        << caseSensitive;
  }
}

TEST(LikeMatch, ManyPercentSignsStayFast) {
  // Exhaustive splitting at every % would take exponential time here.
  const std::string text(200, 'a');
  const std::string pattern = "%a%a%a%a%a%a%a%a%a%a%a%a%a%a%a%a%a%a%a%ab";
  // The text has no b, so the match can fail only after the pattern's last character finds no
  // partner. That is the worst case for a matcher that goes back to earlier % signs.
  EXPECT_EQ(LikeMatch(0, text.c_str(), kNts, pattern.c_str(), kNts, 1), 0);
  // One b at the very end makes the same pattern match, which shows that the quick answer above
  // isn't just giving up early.
  EXPECT_EQ(LikeMatch(0, (text + "b").c_str(), kNts, pattern.c_str(), kNts, 1), 1);
}

// TRUE, FALSE and UNKNOWN operands as comparisons.
NodeIndex True(Statement& s) { return s.Cmp(kOpEqual, s.Int(1), s.Int(1)); }
NodeIndex False(Statement& s) { return s.Cmp(kOpEqual, s.Int(1), s.Int(2)); }
// Uses < because a NULL operand makes it UNKNOWN. An = with a NULL literal on its right is the IS
// NULL test instead, and answers TRUE or FALSE.
NodeIndex Unknown(Statement& s) { return s.Cmp(kOpLess, s.NullOf(kValueInteger), s.Int(1)); }
// Any letter other than T or F gives UNKNOWN. Each call builds new nodes, so an operand is never
// shared between two expressions.
NodeIndex Operand(Statement& s, char t) {
  return t == 'T' ? True(s) : (t == 'F' ? False(s) : Unknown(s));
}

// Checks all nine operand pairs for AND and OR and all three operands for NOT. The index i selects
// the same value in the values array, the table rows and the NOT string.
TEST(Evaluate, ThreeValuedAndOrNot) {
  const char values[] = {'T', 'F', 'U'};
  // Rows: left operand; columns: right operand.
  const char andTable[3][4] = {"TFU", "FFF", "UFU"};
  // TRUE decides an OR whatever the other side is, as FALSE decides an AND. For example U OR F is
  // row 2, column 1, which is U, while U OR T in column 0 is T.
  const char orTable[3][4] = {"TTT", "TFU", "TUU"};
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) {
      Statement s;
      const NodeIndex a = s.Bool(kOpAnd, Operand(s, values[i]), Operand(s, values[j]));
      EXPECT_EQ(Truth(s, a), andTable[i][j]) << values[i] << " AND " << values[j];
      const NodeIndex o = s.Bool(kOpOr, Operand(s, values[i]), Operand(s, values[j]));
      EXPECT_EQ(Truth(s, o), orTable[i][j]) << values[i] << " OR " << values[j];
    }
    Statement s;
    const NodeIndex n = s.Bool(kOpNot, Operand(s, values[i]));
    // Indexes the string by operand: NOT T is F, NOT F is T and NOT U stays U.
    EXPECT_EQ(Truth(s, n), "FTU"[i]) << "NOT " << values[i];
  }
}

TEST(Evaluate, NotOfAndWithUnknownOperandIsUnknown) {
  // NOT (a > 5 AND b = 1) for a NULL and b 1: the row is not selected.
  Statement s;
  const NodeIndex a = s.NullParam(kValueInteger);
  const NodeIndex b = s.Int(1);
  // a > 5 is UNKNOWN and b = 1 is TRUE, so the AND is UNKNOWN, and NOT leaves it so. Treating
  // UNKNOWN as FALSE inside the AND would turn the whole into TRUE and select the row.
  const NodeIndex n =
      s.Bool(kOpNot, s.Bool(kOpAnd, s.Cmp(kOpGreater, a, s.Int(5)), s.Cmp(kOpEqual, b, s.Int(1))));
  EXPECT_EQ(Truth(s, n), 'U');
}

TEST(Evaluate, AndChainStopsAtFirstFalse) {
  // U AND F AND (1 / 0 = 1): FALSE, and the division is never evaluated.
  Statement s;
  const NodeIndex divide =
      s.Cmp(kOpEqual, s.Arith(kOpDivide, s.Int(1), s.Int(0), kValueInteger), s.Int(1));
  // The chain hangs from the right operand. UNKNOWN must not end it, since a later FALSE still
  // decides the result. FALSE must end it, or the division would turn the answer into 'E'.
  const NodeIndex chain =
      s.Bool(kOpAnd, Unknown(s), s.Bool(kOpAnd, False(s), divide));
  EXPECT_EQ(Truth(s, chain), 'F');

  // T AND U AND T: UNKNOWN; T AND T AND (1 / 0 = 1) reaches the division.
  Statement t;
  // An UNKNOWN met on the way has to be remembered: the TRUE that follows must not overwrite it.
  const NodeIndex unknown = t.Bool(kOpAnd, True(t), t.Bool(kOpAnd, Unknown(t), True(t)));
  EXPECT_EQ(Truth(t, unknown), 'U');
  // The counterpart of the first chain: with only TRUE before it the division is evaluated, and
  // its error comes out as 'E' with the code in the extra argument.
  const NodeIndex error = t.Bool(
      kOpAnd, True(t),
      t.Bool(kOpAnd, True(t),
             t.Cmp(kOpEqual, t.Arith(kOpDivide, t.Int(1), t.Int(0), kValueInteger), t.Int(1))));
  int code = 0;
  EXPECT_EQ(Truth(t, error, &code), 'E');
  EXPECT_EQ(code, kErrDivisionByZero);
}

// Whether a NULL on the right makes = answer T or F instead of UNKNOWN depends on the kind of node
// it stands in, so literal, marker and computed NULL are each tried.
TEST(Evaluate, NullComparisonsAndIsNull) {
  struct Case {
    bool leftNull;
    std::uint16_t op;
    bool rightIsParam;  // else a NullLit (IS [NOT] NULL)
    char expected;
  } cases[] = {
      {true, kOpEqual, false, 'T'},     // col IS NULL, col NULL
      {false, kOpEqual, false, 'F'},    // col IS NULL, col 3
      {true, kOpNotEqual, false, 'F'},  // IS NOT NULL
      {false, kOpNotEqual, false, 'T'},
      {true, kOpEqual, true, 'T'},      // col = ? with a NULL parameter selects NULL rows
      {false, kOpEqual, true, 'F'},
      {false, kOpNotEqual, true, 'T'},
      {false, kOpLess, true, 'U'},      // col < ? with a NULL parameter selects nothing
      {true, kOpLess, true, 'U'},
  };
  for (const Case& c : cases) {
    Statement s;
    const NodeIndex left = c.leftNull ? s.NullParam(kValueInteger) : s.Int(3);
    // Both choices are NULL values of the same type and differ only in their node: a parameter
    // marker or a NULL literal.
    const NodeIndex right = c.rightIsParam ? s.NullParam(kValueInteger) : s.NullOf(kValueInteger);
    EXPECT_EQ(Truth(s, s.Cmp(c.op, left, right)), c.expected)
        << "left null " << c.leftNull << " op " << c.op << " param " << c.rightIsParam;
  }
  // A NULL on the right that is an expression, not a NULL literal or marker,
  // makes = UNKNOWN.
  Statement s;
  // 1 + NULL is NULL, but it comes from an arithmetic node. So NULL = (1 + NULL) is UNKNOWN,
  // although NULL = ? with a NULL marker is TRUE.
  const NodeIndex sum = s.Arith(kOpAdd, s.Int(1), s.NullParam(kValueInteger), kValueInteger);
  EXPECT_EQ(Truth(s, s.Cmp(kOpEqual, s.NullParam(kValueInteger), sum)), 'U');
}

TEST(Evaluate, InListWithNullItem) {
  // x IN (1, ?, 2) with the marker NULL.
  struct Case {
    bool xNull;
    double x;
    std::uint16_t op;
    char expected;
  } cases[] = {
      {false, 3, kOpIn, 'F'}, {false, 2, kOpIn, 'T'},   {true, 0, kOpIn, 'U'},
      {false, 3, kOpNotIn, 'T'}, {false, 1, kOpNotIn, 'F'}, {true, 0, kOpNotIn, 'U'},
  };
  for (const Case& c : cases) {
    Statement s;
    const NodeIndex x = c.xNull ? s.NullParam(kValueInteger) : s.Int(c.x);
    // The NULL item is passed over: 3 IN (1, NULL, 2) is F and 3 NOT IN the list is T, where
    // standard SQL gives UNKNOWN. Only a NULL on the left makes the result U here.
    const NodeIndex list = s.List({s.Int(1), s.NullParam(kValueInteger), s.Int(2)});
    EXPECT_EQ(Truth(s, s.Cmp(c.op, x, list)), c.expected) << c.x << " op " << c.op;
  }
  Statement s;
  // Items are compared by the rules of their type: "ab  " finds "ab" because trailing blanks don't
  // count.
  const NodeIndex text = s.Cmp(kOpIn, s.Str("ab  "), s.List({s.Str("a"), s.Str("ab")}));
  EXPECT_EQ(Truth(s, text), 'T');
  const NodeIndex date =
      s.Cmp(kOpIn, s.Date(2001, 2, 3), s.List({s.Date(2001, 2, 4), s.Date(2001, 2, 3)}));
  EXPECT_EQ(Truth(s, date), 'T');
}

TEST(Evaluate, IntegerArithmeticKeepsFractionsAndRefusesZeroDivisor) {
  Statement s;
  // An INTEGER result is held as a double, so 7 / 2 stays 3.5 and isn't cut to 3.
  const NodeIndex half = s.Arith(kOpDivide, s.Int(7), s.Int(2), kValueInteger);
  ASSERT_EQ(s.Eval(half), 0);
  EXPECT_EQ(s[half].isNull, 0u);
  EXPECT_EQ(s[half].value.number, 3.5);

  // 6 * 7 is 42, and subtracting -8 gives 50. Negation takes its operand on the left and kNoNode
  // on the right.
  const NodeIndex chain = s.Arith(
      kOpSubtract, s.Arith(kOpMultiply, s.Int(6), s.Int(7), kValueInteger),
      s.Arith(kOpNegate, s.Int(8), kNoNode, kValueInteger), kValueInteger);
  ASSERT_EQ(s.Eval(chain), 0);
  EXPECT_EQ(s[chain].value.number, 50.0);

  EXPECT_EQ(s.Eval(s.Arith(kOpDivide, s.Int(5), s.Int(0), kValueInteger)), kErrDivisionByZero);
  EXPECT_EQ(s.Eval(s.Arith(kOpDivide, s.Dbl(5.0), s.Dbl(0.0), kValueDouble)), kErrDivisionByZero);

  // A NULL operand makes the result NULL without evaluating further.
  const NodeIndex null = s.Arith(kOpDivide, s.NullParam(kValueInteger), s.Int(0), kValueInteger);
  // The divisor is zero, yet there is no error: the NULL on the left settles the result first.
  ASSERT_EQ(s.Eval(null), 0);
  EXPECT_EQ(s[null].isNull, 1u);
}

TEST(Evaluate, DecimalArithmeticAndMixedTypes) {
  Statement s;
  struct Case {
    std::uint16_t op;
    bool leftDecimal;  // else an INTEGER literal
    const char* left;
    bool rightDecimal;
    const char* right;
    const char* expected;
  } cases[] = {
      {kOpAdd, true, "1.25", false, "2", "3.25"},     // NUMERIC + INTEGER as text
      {kOpSubtract, false, "2", true, "5.5", "-3.5"}, // INTEGER - NUMERIC
      {kOpMultiply, true, "1.5", true, "2.25", "3.375"},
      {kOpDivide, true, "10", true, "3", "3.33"},     // to the result's scale 2
      {kOpDivide, true, "-7", false, "2", "-3.50"},
      {kOpAdd, false, "0", true, ".5", ".5"},         // the INTEGER zero is the empty text
  };
  for (const Case& c : cases) {
    // s.Int takes a double, hence atof for the text of an INTEGER operand.
    const NodeIndex l = c.leftDecimal ? s.Num(c.left, 10, 2) : s.Int(std::atof(c.left));
    const NodeIndex r = c.rightDecimal ? s.Num(c.right, 10, 2) : s.Int(std::atof(c.right));
    // The result is declared with precision 20 and scale 2, but the exact product 1.5 * 2.25 keeps
    // its third decimal as 3.375. The quotients do follow the scale: 10 / 3 is cut to 3.33 and -7
    // / 2 is filled up to -3.50.
    const NodeIndex n = s.Arith(c.op, l, r, kValueNumeric, 20, 2);
    ASSERT_EQ(s.Eval(n), 0) << c.left << " op " << c.op << " " << c.right;
    EXPECT_EQ(s.Text(n), c.expected) << c.left << " op " << c.op << " " << c.right;
  }
  const NodeIndex negate = s.Arith(kOpNegate, s.Num("2.5", 10, 1), kNoNode, kValueNumeric, 10, 1);
  ASSERT_EQ(s.Eval(negate), 0);
  EXPECT_EQ(s.Text(negate), "-2.5");

  // 5.0 / 0 is a division by zero too.
  EXPECT_EQ(s.Eval(s.Arith(kOpDivide, s.Num("5.0", 2, 1), s.Int(0), kValueNumeric, 10, 1)),
            kErrDivisionByZero);

  // With a DOUBLE the decimal text becomes a double.
  const NodeIndex mixed = s.Arith(kOpMultiply, s.Num("2.5", 10, 1), s.Dbl(4.0), kValueDouble);
  ASSERT_EQ(s.Eval(mixed), 0);
  EXPECT_EQ(s[mixed].value.number, 10.0);
  // An empty decimal text counts as zero, so this is a division by zero and not a conversion
  // error.
  const NodeIndex divided = s.Arith(kOpDivide, s.Dbl(1.0), s.Num("", 10, 0), kValueDouble);
  EXPECT_EQ(s.Eval(divided), kErrDivisionByZero);

  // ToLong truncates toward zero; a date plus a decimal count uses it.
  const NodeIndex later = s.Arith(kOpAdd, s.Date(2000, 1, 1), s.Num("-1.9", 10, 1), kValueDate);
  ASSERT_EQ(s.Eval(later), 0);
  // -1.9 becomes -1, so the date moves back one day to 1999-12-31. Rounding to -2 would give the
  // 30th.
  EXPECT_EQ(s[later].value.date.day, 31);
  EXPECT_EQ(s[later].value.date.year, 1999);
}

TEST(Evaluate, DecimalComparisonsWithEveryNumberType) {
  Statement s;
  EXPECT_EQ(Truth(s, s.Cmp(kOpLess, s.Num("2.5", 10, 1), s.Int(3))), 'T');
  EXPECT_EQ(Truth(s, s.Cmp(kOpGreater, s.Num("2.5", 10, 1), s.Int(3))), 'F');
  EXPECT_EQ(Truth(s, s.Cmp(kOpGreaterEqual, s.Int(3), s.Num("2.99", 10, 2))), 'T');
  // Decimals are compared by value, not as text: 0 equals .00, and .5 equals .50 below.
  EXPECT_EQ(Truth(s, s.Cmp(kOpEqual, s.Int(0), s.Num(".00", 10, 2))), 'T');
  EXPECT_EQ(Truth(s, s.Cmp(kOpEqual, s.Num(".5", 10, 1), s.Num(".50", 10, 2))), 'T');
  EXPECT_EQ(Truth(s, s.Cmp(kOpLess, s.Num("-2", 10, 0), s.Num("-1", 10, 0))), 'T');
  EXPECT_EQ(Truth(s, s.Cmp(kOpEqual, s.Dbl(2.5), s.Num("2.50", 10, 2))), 'T');
  EXPECT_EQ(Truth(s, s.Cmp(kOpLess, s.Num("2.50", 10, 2), s.Dbl(2.75))), 'T');
  EXPECT_EQ(Truth(s, s.Cmp(kOpIn, s.Num("2.50", 10, 2), s.List({s.Int(1), s.Dbl(2.5)}))), 'T');
}

TEST(Evaluate, DateArithmetic) {
  Statement s;
  // Evaluates the node before reading its stored date, and returns the parts without leading
  // zeros, so the expected texts read "2000-1-1".
  auto date = [&](NodeIndex n) {
    EXPECT_EQ(s.Eval(n), 0);
    const DateValue d = s[n].value.date;
    return std::to_string(d.year) + "-" + std::to_string(d.month) + "-" + std::to_string(d.day);
  };
  EXPECT_EQ(date(s.Arith(kOpAdd, s.Date(1999, 12, 31), s.Int(1), kValueDate)), "2000-1-1");
  EXPECT_EQ(date(s.Arith(kOpAdd, s.Int(1), s.Date(1999, 12, 31), kValueDate)), "2000-1-1");
  EXPECT_EQ(date(s.Arith(kOpSubtract, s.Date(1970, 1, 1), s.Int(1), kValueDate)), "1969-12-31");
  // Across 65536 days, and before 1970.
  EXPECT_EQ(date(s.Arith(kOpAdd, s.Date(2000, 1, 1), s.Int(40000), kValueDate)), "2109-7-8");
  // The fraction of the day count is dropped: 70000.9 adds 70000 days. Rounding up would end on
  // November 9.
  EXPECT_EQ(date(s.Arith(kOpAdd, s.Date(1965, 3, 15), s.Dbl(70000.9), kValueDate)), "2156-11-8");
  // The ten years from 1950 to 1960 have 3652 days, with 1952 and 1956 as leap years, so 3653 days
  // back is the last day of 1949.
  EXPECT_EQ(date(s.Arith(kOpSubtract, s.Date(1960, 1, 1), s.Int(3653), kValueDate)), "1949-12-31");

  // A date minus a date is a number of days, not a date. February 2000 gives 29.
  const NodeIndex days = s.Arith(kOpSubtract, s.Date(2000, 3, 1), s.Date(2000, 2, 1), kValueDouble);
  ASSERT_EQ(s.Eval(days), 0);
  EXPECT_EQ(s[days].value.number, 29.0);

  // Dates can't be multiplied or negated, which counts as an internal error. A date minus a
  // timestamp gets a different code, kErrNotSupported.
  EXPECT_EQ(s.Eval(s.Arith(kOpMultiply, s.Date(2000, 3, 1), s.Int(2), kValueDate)), kErrInternal);
  EXPECT_EQ(s.Eval(s.Arith(kOpNegate, s.Date(2000, 3, 1), kNoNode, kValueDate)), kErrInternal);
  EXPECT_EQ(s.Eval(s.Arith(kOpSubtract, s.Date(2000, 3, 1), s.Stamp(2000, 1, 1, 0, 0, 0, 0),
                           kValueDouble)),
            kErrNotSupported);
}

// Years divisible by 100 are leap years only if 400 divides them, so 1600 and 2000 have a February
// 29 and 1900 and 2100 don't. Year 0 is a leap year by the same rule: 366 days before 0001-01-01
// is 0000-01-01, and one more day leaves the range.
TEST(AddDays, ExactOverYearsZeroTo9999) {
  struct Case {
    DateValue from;
    std::int32_t days;
    DateValue expected;
  } cases[] = {
      {{2000, 2, 28}, 1, {2000, 2, 29}},   {{1900, 2, 28}, 1, {1900, 3, 1}},
      {{2100, 2, 28}, 1, {2100, 3, 1}},    {{1600, 2, 28}, 1, {1600, 2, 29}},
      {{1, 1, 1}, -366, {0, 1, 1}},        {{1, 1, 1}, -367, {0, 0, 0}},
      {{9999, 12, 31}, 0, {9999, 12, 31}}, {{9999, 12, 31}, 1, {0, 0, 0}},
      {{1, 1, 1}, 3652058, {9999, 12, 31}}, {{2000, 1, 1}, -2147483647, {0, 0, 0}},
      // A day or month beyond its range carries over, as before.
      {{2001, 2, 30}, 0, {2001, 3, 2}},    {{2001, 13, 1}, 0, {2002, 1, 1}},
      {{2001, 1, 0}, 0, {2000, 12, 31}},   {{0, 0, 0}, 5, {0, 0, 0}},
  };
  for (const Case& c : cases) {
    // Starts from values that no case expects, so an AddDays that left its output untouched would
    // fail. A result outside the range must be written as the all-zero date.
    DateValue out{-1, 99, 99};
    AddDays(c.from, c.days, &out);
    EXPECT_EQ(out.year, c.expected.year) << c.from.year << "-" << c.from.month << "-" << c.from.day
                                         << " + " << c.days;
    EXPECT_EQ(out.month, c.expected.month);
    EXPECT_EQ(out.day, c.expected.day);
  }
}

TEST(DaysBetween, WholeDaysAcrossCenturies) {
  // The result is the first date minus the second, so an earlier first date gives a negative
  // count.
  EXPECT_EQ(DaysBetween({2000, 3, 1}, {2000, 2, 1}), 29);
  EXPECT_EQ(DaysBetween({1969, 12, 31}, {1970, 1, 1}), -1);
  // 200 years of 365 days are 73000, plus 49 leap days: 1904 to 2096 includes 2000, and 1900
  // itself has none.
  EXPECT_EQ(DaysBetween({2100, 1, 1}, {1900, 1, 1}), 73049);
  EXPECT_EQ(DaysBetween({9999, 12, 31}, {1, 1, 1}), 3652058);
  EXPECT_EQ(DaysBetween({1, 1, 1}, {9999, 12, 31}), -3652058);
}

TEST(Evaluate, DateTimeAndTimestampComparisons) {
  Statement s;
  // Years compare as signed numbers: the year -1 comes before 0 although its month and day are
  // larger.
  EXPECT_EQ(Truth(s, s.Cmp(kOpLess, s.Date(-1, 12, 31), s.Date(0, 1, 1))), 'T');
  EXPECT_EQ(Truth(s, s.Cmp(kOpGreater, s.Date(2000, 2, 1), s.Date(2000, 1, 31))), 'T');
  EXPECT_EQ(Truth(s, s.Cmp(kOpEqual, s.Time(10, 0, 1), s.Time(10, 0, 1))), 'T');
  // The minute decides before the second is looked at: 10:01:00 is later than 10:00:59.
  EXPECT_EQ(Truth(s, s.Cmp(kOpLessEqual, s.Time(10, 1, 0), s.Time(10, 0, 59))), 'F');
  EXPECT_EQ(Truth(s, s.Cmp(kOpLess, s.Stamp(2000, 1, 1, 0, 0, 0, 5),
                          s.Stamp(2000, 1, 1, 0, 0, 0, 6))),
            'T');
  EXPECT_EQ(Truth(s, s.Cmp(kOpEqual, s.Stamp(2000, 1, 1, 0, 0, 0, 7),
                          s.Stamp(2000, 1, 1, 0, 0, 0, 7))),
            'T');
  int code = 0;
  // LIKE has no meaning for dates, so it must report an error rather than answer FALSE.
  EXPECT_EQ(Truth(s, s.Cmp(kOpLike, s.Date(2000, 1, 1), s.Date(2000, 1, 1)), &code), 'E');
  EXPECT_EQ(code, kErrInternal);
}

TEST(Evaluate, MixedIntegerAndDoubleComparisons) {
  Statement s;
  EXPECT_EQ(Truth(s, s.Cmp(kOpEqual, s.Int(3), s.Dbl(3.0))), 'T');
  EXPECT_EQ(Truth(s, s.Cmp(kOpLess, s.Dbl(2.5), s.Int(3))), 'T');
  EXPECT_EQ(Truth(s, s.Cmp(kOpGreaterEqual, s.Arith(kOpDivide, s.Int(7), s.Int(2), kValueInteger),
                          s.Dbl(3.5))),
            'T');
}

TEST(Evaluate, IntegerMeetsNumericWithItsWholeValue) {
  Statement s;
  // n / 2 with n = 7 is the INTEGER 3.5; 123456789 * 1000 is beyond 32 bits.
  auto half = [&] { return s.Arith(kOpDivide, s.Int(7), s.Int(2), kValueInteger, 10, 0); };
  // Lambdas, so that every use in the cases builds its own nodes.
  auto big = [&] { return s.Arith(kOpMultiply, s.Int(123456789), s.Int(1000), kValueInteger, 10, 0); };
  // The cases are chosen so that narrowing the INTEGER shows: 3.5 cut to 3 would make 3.5 < 3.4
  // true, and 123456789000 limited to 2147483647 would not exceed 2147483648.
  struct Case {
    NodeIndex predicate;
    char expected;
  } cases[] = {
      {s.Cmp(kOpLess, half(), s.Num("3.4", 2, 1)), 'F'},
      {s.Cmp(kOpEqual, half(), s.Num("3.5", 2, 1)), 'T'},
      {s.Cmp(kOpGreater, s.Num("3.4", 2, 1), half()), 'F'},  // NUMERIC on the left
      {s.Cmp(kOpEqual, s.Arith(kOpAdd, half(), s.Num(".5", 1, 1), kValueNumeric, 12, 1), s.Int(4)), 'T'},
      {s.Cmp(kOpEqual, big(), s.Num("123456789000", 12, 0)), 'T'},
      {s.Cmp(kOpGreater, big(), s.Num("2147483648", 10, 0)), 'T'},
      {s.Cmp(kOpLess, s.Arith(kOpSubtract, s.Int(0), big(), kValueInteger, 10, 0),
             s.Num("-123456788999.5", 13, 1)), 'T'},
      {s.Cmp(kOpEqual, s.Int(0), s.Num("", 10, 0)), 'T'},
      {s.Cmp(kOpLess, s.Int(2147483647), s.Num("2147483647.5", 11, 1)), 'T'},
  };
  for (const Case& c : cases) EXPECT_EQ(Truth(s, c.predicate), c.expected) << c.predicate;

  // Arithmetic: integral INTEGERs within their precision join as exact digits
  // (also beyond 32 bits); others are computed in doubles and fitted to the
  // result's scale.
  const NodeIndex wide = s.Arith(kOpAdd, s.Int(3000000000.0), s.Num(".5", 1, 1), kValueNumeric, 12, 1);
  ASSERT_EQ(s.Eval(wide), 0);
  EXPECT_EQ(s.Text(wide), "3000000000.5");
  const NodeIndex sum = s.Arith(kOpAdd, half(), s.Num(".5", 1, 1), kValueNumeric, 12, 1);
  ASSERT_EQ(s.Eval(sum), 0);
  EXPECT_EQ(s.Text(sum), "4.0");
  const NodeIndex product = s.Arith(kOpMultiply, half(), s.Num("1.5", 2, 1), kValueNumeric, 12, 1);
  ASSERT_EQ(s.Eval(product), 0);
  EXPECT_EQ(s.Text(product), "5.2");  // 5.25 cut to scale 1
  // .5 - 123456789000 has 12 integer digits, and precision 20 with scale 1 leaves room for 19. The
  // sum tried last has only 11 places at precision 12, so it is refused.
  const NodeIndex large = s.Arith(kOpSubtract, s.Num(".5", 1, 1), big(), kValueNumeric, 20, 1);
  ASSERT_EQ(s.Eval(large), 0);
  EXPECT_EQ(s.Text(large), "-123456788999.5");
  // More integer digits than the result holds: out of range, not cut.
  EXPECT_EQ(s.Eval(s.Arith(kOpAdd, big(), s.Num(".5", 1, 1), kValueNumeric, 12, 1)),
            kErrOutOfRange);
}

TEST(Evaluate, NodesThatAreNoExpressionsAreInternalErrors) {
  Statement s;
  EXPECT_EQ(s.Eval(kNoNode), kErrInternal);
  EXPECT_EQ(s.Eval(s.Alloc(NodeKind::TableRef)), kErrInternal);
  EXPECT_EQ(s.Eval(s.Alloc(NodeKind::ValueListItem)), kErrInternal);
  EXPECT_EQ(s.Eval(0), kErrInternal);  // the header
  NodeIndex lit = s.Int(1);
  // Changes the type after the node is built, to reach a state that the tree builder doesn't
  // produce itself.
  s[lit].valueType = kValueDouble;  // analysis never leaves a literal DOUBLE
  EXPECT_EQ(s.Eval(lit), kErrInternal);
  const NodeIndex text = s.Str("a");
  const NodeIndex one = s.Int(1);
  const NodeIndex result = s.Alloc(NodeKind::Comparison, kValueInteger);
  // CompareNumbers is called directly below, so its operands are evaluated here first. Each call
  // then has just one thing wrong: the operator, the left operand or the right operand.
  ASSERT_EQ(s.Eval(text), 0);
  ASSERT_EQ(s.Eval(one), 0);
  EXPECT_EQ(CompareNumbers(s.tree, s[result], s[one], kOpLike, s[one]), kErrInternal);
  EXPECT_EQ(CompareNumbers(s.tree, s[result], s[text], kOpEqual, s[one]), kErrInternal);
  EXPECT_EQ(CompareNumbers(s.tree, s[result], s[one], kOpEqual, s[text]), kErrInternal);
}

TEST(Evaluate, UserIsTheEmptyText) {
  Statement s;
  const NodeIndex user = s.Alloc(NodeKind::UserLit, kValueChar);
  // The empty text equals two blanks by the trailing-blank rule, so this comparison alone wouldn't
  // prove it empty; the check of the text itself does.
  EXPECT_EQ(Truth(s, s.Cmp(kOpEqual, user, s.Str("  "))), 'T');
  EXPECT_EQ(s.Text(user), "");
}

}  // namespace
