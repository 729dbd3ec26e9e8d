// Operator result types over hand-typed operand nodes.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "resources/messages.h"
#include "sql/derive_type.h"

namespace {

using namespace sqltype;

// Carries the four type attributes of a node. The same struct describes an operand before the
// call, the expected result and the actual result, so all of them can be compared field by field.
// The date, double and character constants below have scale -1, while the decimals and integers
// have a real scale.
struct Type {
  std::int16_t valueType;
  std::int16_t sqlType;
  std::uint32_t precision;
  std::int16_t scale;
};

constexpr Type kUntyped{0, 0, 0, -1};
constexpr Type kDecimal8_2{kValueNumeric, kDecimal, 8, 2};
constexpr Type kDecimal10_4{kValueNumeric, kDecimal, 10, 4};
constexpr Type kDateColumn{kValueDate, kDate, 10, -1};
constexpr Type kIntegerLit{kValueInteger, kInteger, 10, 0};
constexpr Type kIntegerCol{kValueInteger, kInteger, 10, 0};
constexpr Type kDoubleCol{kValueDouble, kDouble, 15, -1};
constexpr Type kFloatCol{kValueDouble, kFloat, 15, -1};
constexpr Type kChar10{kValueChar, kChar, 10, -1};
constexpr Type kVarchar5{kValueChar, kVarchar, 5, -1};
constexpr Type kLongVarchar3{kValueChar, kLongVarchar, 3, -1};

// Adds one node to the tree and writes the type attributes straight into it, so no parsing is
// needed to set up an operand. The node belongs to the tree, and the returned index means
// something only together with that tree. Callers pass Param or NullLit with kUntyped to get an
// operand whose type is still open.
NodeIndex Operand(ParseTree& tree, const Type& t, NodeKind kind = NodeKind::ColumnRef) {
  const NodeIndex n = AllocNode(tree, kind);
  tree[n].valueType = t.valueType;
  tree[n].sqlType = t.sqlType;
  tree[n].precision = t.precision;
  tree[n].scale = t.scale;
  return n;
}

// Reads the attributes back out of a node. The marker tests call it after DeriveType, because the
// type given to a marker is written into its node and does not come back through the output
// pointers.
Type Of(const Node& n) { return {n.valueType, n.sqlType, n.precision, n.scale}; }

// Uses EXPECT rather than ASSERT, so one failure shows every attribute that differs. The label
// says which row or which side of the operator was wrong.
void ExpectType(const Type& want, const Type& got, const std::string& what) {
  EXPECT_EQ(want.valueType, got.valueType) << what;
  EXPECT_EQ(want.sqlType, got.sqlType) << what;
  EXPECT_EQ(want.precision, got.precision) << what;
  EXPECT_EQ(want.scale, got.scale) << what;
}

// One row of the table. With unary set, right is ignored and no second operand is created. For a
// row that expects an error, result is not looked at, and arg counts only when the code is
// kErrInvalidOperand.
struct Case {
  const char* what;
  Type left;
  int op;
  Type right;
  bool unary;
  int code;          // expected result
  Type result;       // when code is 0
  const char* arg;   // errorArg when code is 1023
};

// Fills the fields a row doesn't use: the right side of a unary operator, or the result of a
// refused one.
constexpr Type kNone{0, 0, 0, 0};
// Differs from kDateColumn only in its scale, 0 instead of -1. That difference tells the result of
// d + ? from the result of ? + d.
constexpr Type kDateResult{kValueDate, kDate, 10, 0};
constexpr Type kDays{kValueInteger, kInteger, 10, 0};

// For addition, the larger scale and the larger count of integer digits are kept, plus one digit
// for the carry: DECIMAL(8,2) and DECIMAL(10,4) both have 6 integer digits, so 6 + 4 + 1 gives
// precision 11, scale 4. INTEGER 10 plus DECIMAL(8,2) gives 10 + 2 + 1 = 13. Multiplication adds
// both parts: 8 + 10 = 18 and 2 + 4 = 6, and the division row expects the same. Character
// comparisons depend on the order of the sides: VARCHAR(5) keeps length 5 against CHAR(10), but
// LONGVARCHAR(3) grows to 10.
const Case kCases[] = {
    {"DECIMAL(8,2) + DECIMAL(10,4)", kDecimal8_2, kOpAdd, kDecimal10_4, false, 0,
     {kValueNumeric, kDecimal, 11, 4}, ""},
    {"DECIMAL(8,2) * DECIMAL(10,4)", kDecimal8_2, kOpMultiply, kDecimal10_4, false, 0,
     {kValueNumeric, kDecimal, 18, 6}, ""},
    {"DECIMAL(8,2) / DECIMAL(10,4)", kDecimal8_2, kOpDivide, kDecimal10_4, false, 0,
     {kValueNumeric, kDecimal, 18, 6}, ""},
    {"DECIMAL(8,2) = DECIMAL(10,4) keeps the left", kDecimal8_2, kOpEqual, kDecimal10_4, false, 0,
     kDecimal8_2, ""},
    {"INTEGER + DECIMAL(8,2) computes as NUMERIC", kIntegerCol, kOpAdd, kDecimal8_2, false, 0,
     {kValueNumeric, kDecimal, 13, 2}, ""},
    {"INTEGER * INTEGER stays INTEGER 10", kIntegerCol, kOpMultiply, kIntegerLit, false, 0,
     {kValueInteger, kInteger, 10, 0}, ""},
    {"INTEGER = DOUBLE computes as DOUBLE", kIntegerCol, kOpEqual, kDoubleCol, false, 0,
     {kValueDouble, kDouble, 15, -1}, ""},
    {"FLOAT + INTEGER stays FLOAT", kFloatCol, kOpAdd, kIntegerLit, false, 0,
     {kValueDouble, kFloat, 15, -1}, ""},
    {"-DECIMAL(8,2)", kDecimal8_2, kOpNegate, kNone, true, 0, kDecimal8_2, ""},
    {"d + 1", kDateColumn, kOpAdd, kIntegerLit, false, 0, kDateColumn, ""},
    {"1 + d", kIntegerLit, kOpAdd, kDateColumn, false, 0, kDateColumn, ""},
    {"d - 1", kDateColumn, kOpSubtract, kIntegerLit, false, 0, kDateColumn, ""},
    {"d1 - d2 is a count of days", kDateColumn, kOpSubtract, kDateColumn, false, 0, kDays, ""},
    {"d1 = d2", kDateColumn, kOpEqual, kDateColumn, false, 0, kDateColumn, ""},
    {"d * 2", kDateColumn, kOpMultiply, kIntegerLit, false, kErrInvalidOperand, kNone, "*"},
    {"d1 + d2", kDateColumn, kOpAdd, kDateColumn, false, kErrInvalidOperand, kNone, "+"},
    {"1 - d", kIntegerLit, kOpSubtract, kDateColumn, false, kErrInvalidOperand, kNone, "-"},
    {"-d", kDateColumn, kOpNegate, kNone, true, kErrInvalidOperand, kNone, "-"},
    {"d LIKE d", kDateColumn, kOpLike, kDateColumn, false, kErrInvalidOperand, kNone, "LIKE"},
    {"char = number", kChar10, kOpEqual, kIntegerLit, false, kErrInvalidOperand, kNone, "="},
    {"char IN number", kChar10, kOpIn, kIntegerLit, false, kErrInvalidOperand, kNone, "IN"},
    {"integer LIKE integer", kIntegerCol, kOpLike, kIntegerLit, false, kErrInvalidOperand, kNone,
     "LIKE"},
    {"CHAR = VARCHAR takes the right", kChar10, kOpEqual, kVarchar5, false, 0,
     {kValueChar, kVarchar, 5, -1}, ""},
    {"VARCHAR = CHAR stays VARCHAR", kVarchar5, kOpEqual, kChar10, false, 0,
     {kValueChar, kVarchar, 5, -1}, ""},
    {"LONGVARCHAR = CHAR takes the larger", kLongVarchar3, kOpEqual, kChar10, false, 0,
     {kValueChar, kLongVarchar, 10, -1}, ""},
    {"assignment of DECIMAL to INTEGER column", kIntegerCol, kOpAssign, kDecimal8_2, false, 0,
     {kValueNumeric, kDecimal, 10, 0}, ""},
    {"unknown left SQL type", {kValueInteger, 99, 10, 0}, kOpEqual, kIntegerLit, false,
     kErrNotSupported, kNone, ""},
};

TEST(DeriveType, TypedOperands) {
  for (const Case& c : kCases) {
    // A new tree for each row keeps types written by one derivation from reaching the next.
    ParseTree tree;
    const NodeIndex l = Operand(tree, c.left);
    // kNoNode is how a unary operator says that it has no right operand.
    const NodeIndex r = c.unary ? kNoNode : Operand(tree, c.right);
    Type got{};
    // The filler text makes a refusal that forgets to write its argument fail the comparison
    // below.
    char errorArg[256] = "unchanged";
    const int rc = DeriveType(errorArg, tree, l, r, c.op, &got.valueType, &got.sqlType,
                              &got.precision, &got.scale);
    // Stops the whole test at the first wrong code, since the checks below choose what to compare
    // by that code.
    ASSERT_EQ(c.code, rc) << c.what;
    if (rc == 0) {
      ExpectType(c.result, got, c.what);
    } else if (rc == kErrInvalidOperand) {
      EXPECT_STREQ(c.arg, errorArg) << c.what;
    }
  }
}

// DeriveType has two effects here: it writes the type of an untyped operand into the tree, and it
// reports the operator's result through the output pointers. The blocks check them separately
// because they can differ, as in d - ?, where the marker becomes a date and the result an integer.
// The output pointers and errorArg may be null when the caller has no use for them.
TEST(DeriveType, MarkerTakesTheOtherSide) {
  // a = ? with a DECIMAL(8,2): the marker becomes NUMERIC DECIMAL(8,2).
  {
    ParseTree tree;
    const NodeIndex a = Operand(tree, kDecimal8_2);
    const NodeIndex p = Operand(tree, kUntyped, NodeKind::Param);
    Type got{};
    ASSERT_EQ(0, DeriveType(nullptr, tree, a, p, kOpEqual, &got.valueType, &got.sqlType,
                            &got.precision, &got.scale));
    ExpectType(kDecimal8_2, Of(tree[p]), "marker on the right");
    ExpectType(kDecimal8_2, got, "result");
  }
  // ? < a: the same from the left.
  {
    ParseTree tree;
    const NodeIndex p = Operand(tree, kUntyped, NodeKind::Param);
    const NodeIndex a = Operand(tree, kDecimal8_2);
    // Null outputs still let the marker receive its type, which is the only thing checked in this
    // block.
    ASSERT_EQ(0, DeriveType(nullptr, tree, p, a, kOpLess, nullptr, nullptr, nullptr, nullptr));
    ExpectType(kDecimal8_2, Of(tree[p]), "marker on the left");
  }
  // d + ?: the marker is a day count, the result a date.
  {
    ParseTree tree;
    const NodeIndex d = Operand(tree, kDateColumn);
    const NodeIndex p = Operand(tree, kUntyped, NodeKind::Param);
    Type got{};
    ASSERT_EQ(0, DeriveType(nullptr, tree, d, p, kOpAdd, &got.valueType, &got.sqlType,
                            &got.precision, &got.scale));
    ExpectType(kDays, Of(tree[p]), "d + ? marker");
    // The date that comes back has scale 0 here, not the column's -1 as in d + 1. A test against
    // kDateColumn would fail.
    ExpectType(kDateResult, got, "d + ? result");
  }
  // ? + d: the marker is a day count, the result the date's type.
  {
    ParseTree tree;
    const NodeIndex p = Operand(tree, kUntyped, NodeKind::Param);
    const NodeIndex d = Operand(tree, kDateColumn);
    Type got{};
    ASSERT_EQ(0, DeriveType(nullptr, tree, p, d, kOpAdd, &got.valueType, &got.sqlType,
                            &got.precision, &got.scale));
    ExpectType(kDays, Of(tree[p]), "? + d marker");
    // With the marker on the left, the result copies the date column, scale -1 included.
    ExpectType(kDateColumn, got, "? + d result");
  }
  // d - ?: the marker is a date, the result a count of days.
  {
    ParseTree tree;
    const NodeIndex d = Operand(tree, kDateColumn);
    const NodeIndex p = Operand(tree, kUntyped, NodeKind::Param);
    Type got{};
    ASSERT_EQ(0, DeriveType(nullptr, tree, d, p, kOpSubtract, &got.valueType, &got.sqlType,
                            &got.precision, &got.scale));
    ExpectType(kDateColumn, Of(tree[p]), "d - ? marker");
    ExpectType(kDays, got, "d - ? result");
  }
  // d * ? is refused before the marker is touched.
  {
    ParseTree tree;
    const NodeIndex d = Operand(tree, kDateColumn);
    const NodeIndex p = Operand(tree, kUntyped, NodeKind::Param);
    char errorArg[256] = "";
    EXPECT_EQ(kErrInvalidOperand,
              DeriveType(errorArg, tree, d, p, kOpMultiply, nullptr, nullptr, nullptr, nullptr));
    EXPECT_STREQ("*", errorArg);
    // The marker must still be untyped after the refusal, so a failed derivation leaves no
    // half-made type in the tree.
    EXPECT_EQ(kValueUnknown, tree[p].valueType);
  }
  // IS NULL: the NullLit takes the column's type.
  {
    ParseTree tree;
    const NodeIndex c = Operand(tree, kChar10);
    const NodeIndex n = Operand(tree, kUntyped, NodeKind::NullLit);
    // The null test is expressed as an equality with a NullLit node, so it follows the same path
    // as a comparison with a marker.
    ASSERT_EQ(0, DeriveType(nullptr, tree, c, n, kOpEqual, nullptr, nullptr, nullptr, nullptr));
    ExpectType(kChar10, Of(tree[n]), "NULL");
  }
}

// A marker needs a typed partner to take its type from. All three calls share p1, so a failed call
// has to leave it untyped for the next expectation to hold.
TEST(DeriveType, UndeterminedMarkers) {
  ParseTree tree;
  const NodeIndex p1 = Operand(tree, kUntyped, NodeKind::Param);
  const NodeIndex p2 = Operand(tree, kUntyped, NodeKind::Param);
  EXPECT_EQ(kErrParamType, DeriveType(nullptr, tree, p1, p2, kOpAdd, nullptr, nullptr, nullptr,
                                      nullptr));  // ? + ?
  EXPECT_EQ(kErrParamType, DeriveType(nullptr, tree, p1, kNoNode, kOpNegate, nullptr, nullptr,
                                      nullptr, nullptr));  // -?
  // The absent operand is reported ahead of the untyped marker: p1 has no type here either, yet
  // the code is kErrInternal and not kErrParamType.
  EXPECT_EQ(kErrInternal, DeriveType(nullptr, tree, p1, kNoNode, kOpAdd, nullptr, nullptr,
                                     nullptr, nullptr));  // a binary operator without operand
}

// Plain numbers are used instead of the kOp constants, so renumbering the operators breaks this
// test. Codes 11 and 13 share the text "-", which means the text alone does not identify an
// operator. 19 and -1 lie just outside the range and give an empty name.
TEST(DeriveType, OperatorNames) {
  const struct {
    int op;
    const char* text;
  } names[] = {{0, "<assignment>"}, {1, "="},        {2, "<>"}, {3, "<="},  {4, "<"},
               {5, ">="},           {6, ">"},        {7, "IN"}, {8, "NOT IN"}, {9, "LIKE"},
               {10, "NOT LIKE"},    {11, "-"},       {12, "+"}, {13, "-"},  {14, "*"},
               {15, "/"},           {16, "NOT"},     {17, "AND"}, {18, "OR"}, {19, ""},
               {-1, ""}};
  for (const auto& n : names) {
    // Starts non-empty, so the empty name expected for an out-of-range code has to be written by
    // the call.
    char errorArg[256] = "x";
    OperatorName(errorArg, n.op);
    EXPECT_STREQ(n.text, errorArg) << n.op;
  }
}

}  // namespace
