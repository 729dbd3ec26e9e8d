// ExecuteStatement and the nested-loop scan.
#include "exec/execute.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "exec/decimal.h"
#include "exec/grouping.h"
#include "exec/sort_files.h"
#include "isam/isam.h"
#include "isam/isam_direct.h"
#include "resources/messages.h"

namespace {

constexpr std::int16_t kIsamText = 1;
constexpr std::int16_t kIsamDouble = 8;
constexpr std::int16_t kIsamDate = 9;
constexpr std::int16_t kIsamTime = 10;
constexpr std::int16_t kIsamTimestamp = 11;
constexpr std::int16_t kIsamBinary = -2;

// At most this many restrictions of one table are offered to the ISAM.
constexpr int kMaxRestrictions = 10;

constexpr double kDoubleRange = 1.7e308;

bool Valid(const ParseTree& tree, NodeIndex node) { return node < tree.nodes.size(); }

// The ISAM's message line for its last code into errorText; returns the code.
int Posted(ExecContext& cx, const ISAMDatabase* database, int code) {
  ISAMErrorMessage(database ? *database : cx.database, cx.errorText);
  return code;
}
int Posted(ExecContext& cx, const ISAMTable& table, int code) {
  return Posted(cx, table.database, code);
}

// A value as the ISAM takes it: ISAM type, data and length (-1 NULL).
struct IsamValue {
  std::int16_t type = 0;
  const void* data = nullptr;
  std::int32_t length = -1;
};

// Describes a node's value; false for a value type without an ISAM form.
bool Describe(const ParseTree& tree, const Node& n, IsamValue* out) {
  const bool null = n.isNull != 0;
  switch (n.valueType) {
    case kValueBinary: {
      const char* block = tree.Text(n.value.offset);
      std::int32_t count = 0;
      if (block != nullptr) std::memcpy(&count, block, 4);
      *out = {kIsamBinary, block ? block + 4 : nullptr, null ? -1 : count};
      return true;
    }
    case kValueChar:
    case kValueNumeric: {
      const char* text = ValueText(tree, n);
      *out = {kIsamText, text, null ? -1 : static_cast<std::int32_t>(std::strlen(text))};
      return true;
    }
    case kValueInteger:
    case kValueDouble:
      *out = {kIsamDouble, &n.value.number, null ? -1 : 8};
      return true;
    case kValueDate:
      *out = {kIsamDate, &n.value.date, null ? -1 : 6};
      return true;
    case kValueTime:
      *out = {kIsamTime, &n.value.time, null ? -1 : 6};
      return true;
    case kValueTimestamp:
      *out = {kIsamTimestamp, &n.value.timestamp, null ? -1 : 16};
      return true;
    default:
      return false;
  }
}

// ---- Scan ---------------------------------------------------------------------

// [NOT] IN of a simple value against a list of simple values of its class
// (NULLs among them), which only ever compares them for equality.
template <typename Simple, typename ValueClass>
bool CannotFailIn(const ParseTree& tree, const ComparisonFields& c, Simple&& simple,
                  ValueClass&& valueClass) {
  if (!simple(c.left)) return false;
  const int left = valueClass(c.left);
  if (left == 0) return false;
  for (NodeIndex item = c.right; item != kNoNode; item = tree[item].valueListItem.next) {
    if (!Valid(tree, item) || tree[item].kind != NodeKind::ValueListItem) return false;
    const NodeIndex value = tree[item].valueListItem.item;
    if (!simple(value)) return false;
    if (tree[value].kind != NodeKind::NullLit && valueClass(value) != left) return false;
  }
  return true;
}

// A condition whose test cannot fail on any row: AND, OR and NOT over
// comparisons (=, <>, <, <=, >, >=, IS NULL) of columns, literals and
// parameters of one class (texts, numbers, dates, times, timestamps; a
// NUMERIC literal only when its text reads as a double, as its comparison
// with an INTEGER or DOUBLE column may need; NUMERIC parameters never),
// [NOT] LIKE of two texts, whose match is only ever true or false, and
// [NOT] IN of such values. Only
// under such a condition may the table layer leave out rows that do not
// match a restriction: no test of them could have ended the scan with an
// error.
bool CannotFail(const ParseTree& tree, NodeIndex node) {
  if (!Valid(tree, node)) return false;
  const Node& n = tree[node];
  if (n.kind == NodeKind::BoolOp)
    return CannotFail(tree, n.boolOp.left) &&
           (n.boolOp.right == kNoNode || CannotFail(tree, n.boolOp.right));
  if (n.kind != NodeKind::Comparison) return false;
  const ComparisonFields& c = n.comparison;
  const bool like = c.op == kOpLike || c.op == kOpNotLike;
  const bool in = c.op == kOpIn || c.op == kOpNotIn;
  if (!like && !in && (c.op < kOpEqual || c.op > kOpGreater)) return false;
  auto simple = [&](NodeIndex i) {
    if (!Valid(tree, i)) return false;
    switch (tree[i].kind) {
      case NodeKind::ColumnRef: {
        // The pseudo-table SQL has rows but no values to read.
        const ColumnRefFields& c = tree[i].columnRef;
        return c.groupColumn == 0 && c.table != nullptr && ISAMHasValues(*c.table);
      }
      default: return IsConstantLeaf(tree[i].kind);
    }
  };
  auto valueClass = [&](NodeIndex i) {
    const Node& v = tree[i];
    switch (v.valueType) {
      case kValueChar: return 1;
      case kValueInteger: case kValueDouble: return 2;
      case kValueNumeric: {
        if (v.kind != NodeKind::NumberLit) return 0;
        const char* text = tree.Text(v.numberLit.text);
        if (text == nullptr) return 0;
        double number;
        return text[0] == '\0' || ParseNumber(text, kNts, 0, -kDoubleRange, kDoubleRange, &number) == 0
                   ? 2 : 0;
      }
      case kValueDate: return 3;
      case kValueTime: return 4;
      case kValueTimestamp: return 5;
      default: return 0;
    }
  };
  if (in) return CannotFailIn(tree, c, simple, valueClass);
  if (!simple(c.left) || !simple(c.right)) return false;
  if (tree[c.right].kind == NodeKind::NullLit)
    return !like && (c.op == kOpEqual || c.op == kOpNotEqual);
  const int left = valueClass(c.left);
  return left != 0 && left == valueClass(c.right) && (!like || left == 1);
}

// The AND terms of a condition, left to right.
void AndTerms(const ParseTree& tree, NodeIndex node, std::vector<NodeIndex>& terms) {
  if (Valid(tree, node) && tree[node].kind == NodeKind::BoolOp && tree[node].boolOp.op == kOpAnd) {
    AndTerms(tree, tree[node].boolOp.left, terms);
    AndTerms(tree, tree[node].boolOp.right, terms);
  } else {
    terms.push_back(node);
  }
}

// True when every column the node names belongs to one of the tables.
bool NamesOnly(const ParseTree& tree, NodeIndex node, const std::vector<const ISAMTable*>& tables) {
  if (!Valid(tree, node)) return true;
  const Node& n = tree[node];
  switch (n.kind) {
    case NodeKind::ColumnRef:
      return std::find(tables.begin(), tables.end(), n.columnRef.table) != tables.end();
    case NodeKind::BoolOp:
      return NamesOnly(tree, n.boolOp.left, tables) && NamesOnly(tree, n.boolOp.right, tables);
    case NodeKind::Comparison:
      return NamesOnly(tree, n.comparison.left, tables) && NamesOnly(tree, n.comparison.right, tables);
    case NodeKind::ValueListItem:  // an IN list
      return NamesOnly(tree, n.valueListItem.item, tables) && NamesOnly(tree, n.valueListItem.next, tables);
    default:
      return true;  // literals and parameters (a condition that cannot fail has no others)
  }
}

// ---- Row tests of the last table's terms ----------------------------------------

// How one of lastTests is tested for each row: a comparison of number
// columns and constants, or a LIKE of a text column with a literal pattern,
// read and compared without Evaluate's dispatch; any other term by
// Evaluate. Either way the term's node and its column's are left as
// Evaluate leaves them, and a row that cannot be read so is tested by
// Evaluate, which gives its failure.
struct TermTest {
  enum class Kind : std::uint8_t { kEvaluate, kNumbers, kLike, kInTexts, kInNumbers };
  Kind kind = Kind::kEvaluate;
  NodeIndex term = kNoNode;
  // kNumbers: each side's column read straight from its row (rows set),
  // or none for a constant, evaluated once.
  ISAMDirectColumn left;
  ISAMDirectColumn right;
  // kLike: a pattern without _ and without % but at its end (before the
  // trailing blanks LIKE ignores) matches a text by its start (kPrefix: at
  // least one %) or whole (kWhole: none); one whose %s are at its start, or
  // at its start and its end, by its end (kSuffix) or anywhere within it
  // (kContains). literal is the text between the %s.
  enum class Pattern : std::uint8_t { kGeneral, kPrefix, kWhole, kSuffix, kContains };
  Pattern pattern = Pattern::kGeneral;
  std::string literal;
  // kInTexts: a text column IN (or NOT IN) string literals, the texts of
  // those not NULL; kInNumbers: a number column (left) IN number constants,
  // evaluated once in their nodes.
  std::vector<std::string> literals;
};

struct LastTermTests : ParseTree::TermTests {
  std::vector<TermTest> tests;
};

// A comparison side that is a plain number column GetColumnData reads
// from its table's current row, with the way to read it straight.
bool DirectNumberSide(const ParseTree& tree, NodeIndex side, ISAMDirectColumn& direct) {
  if (!Valid(tree, side)) return false;
  const Node& n = tree[side];
  if (n.kind != NodeKind::ColumnRef || (n.valueType != kValueInteger && n.valueType != kValueDouble))
    return false;
  const ColumnRefFields& ref = n.columnRef;
  if (ref.table == nullptr || ref.groupColumn) return false;
  return ISAMDirectColumnOf(*ref.table, static_cast<std::int16_t>(ref.column), direct) && !direct.text;
}

// A constant side of a number comparison: a number literal, a parameter or
// NULL.
bool NumberConstant(const ParseTree& tree, NodeIndex side) {
  if (!Valid(tree, side)) return false;
  const Node& n = tree[side];
  if (!IsConstantLeaf(n.kind)) return false;
  return n.kind == NodeKind::NullLit || n.valueType == kValueInteger || n.valueType == kValueDouble ||
         n.valueType == kValueNumeric;
}

// The form of a LIKE pattern (see TermTest).
TermTest::Pattern PatternForm(const char* pattern, std::string& literal) {
  std::size_t length = std::strlen(pattern);
  while (length > 0 && pattern[length - 1] == ' ') --length;
  std::size_t end = length;
  while (end > 0 && pattern[end - 1] == '%') --end;
  std::size_t begin = 0;
  while (begin < end && pattern[begin] == '%') ++begin;
  const std::string_view text(pattern + begin, end - begin);
  if (text.find_first_of("%_") != std::string_view::npos) return TermTest::Pattern::kGeneral;
  literal.assign(text);
  if (begin > 0) return end < length ? TermTest::Pattern::kContains : TermTest::Pattern::kSuffix;
  return end < length ? TermTest::Pattern::kPrefix : TermTest::Pattern::kWhole;
}

// The test of one term; throws std::bad_alloc.
TermTest MakeTermTest(ExecContext& cx, NodeIndex term) {
  ParseTree& tree = cx.tree;
  TermTest t;
  t.term = term;
  if (!Valid(tree, term) || tree[term].kind != NodeKind::Comparison) return t;
  const ComparisonFields c = tree[term].comparison;
  if (c.op >= kOpEqual && c.op <= kOpGreater) {
    const bool leftColumn = DirectNumberSide(tree, c.left, t.left);
    const bool rightColumn = DirectNumberSide(tree, c.right, t.right);
    if ((leftColumn || NumberConstant(tree, c.left)) && (rightColumn || NumberConstant(tree, c.right)) &&
        (leftColumn || rightColumn)) {
      // The constants have the same value in every row.
      if ((leftColumn || Evaluate(cx, c.left) == 0) && (rightColumn || Evaluate(cx, c.right) == 0)) {
        t.kind = TermTest::Kind::kNumbers;
        return t;
      }
    }
    t.left = t.right = ISAMDirectColumn{};
    return t;
  }
  if ((c.op == kOpLike || c.op == kOpNotLike) && Valid(tree, c.left) && Valid(tree, c.right)) {
    const Node& left = tree[c.left];
    if (left.kind == NodeKind::ColumnRef && left.valueType == kValueChar && !left.columnRef.groupColumn &&
        left.columnRef.table != nullptr && tree[c.right].kind == NodeKind::StringLit) {
      if (Evaluate(cx, c.right) != 0) return t;
      t.kind = TermTest::Kind::kLike;
      t.pattern = PatternForm(ValueText(tree, tree[c.right]), t.literal);
    }
  }
  if ((c.op == kOpIn || c.op == kOpNotIn) && Valid(tree, c.left)) {
    const Node& left = tree[c.left];
    const bool text = left.kind == NodeKind::ColumnRef && left.valueType == kValueChar &&
                      !left.columnRef.groupColumn && left.columnRef.table != nullptr;
    if (!text && !DirectNumberSide(tree, c.left, t.left)) return t;
    std::vector<std::string> literals;
    for (NodeIndex item = c.right; item != kNoNode; item = tree[item].valueListItem.next) {
      if (!Valid(tree, item) || tree[item].kind != NodeKind::ValueListItem) return t;
      const NodeIndex value = tree[item].valueListItem.item;
      if (!Valid(tree, value)) return t;
      const NodeKind kind = tree[value].kind;
      const bool constant = text ? kind == NodeKind::StringLit || kind == NodeKind::NullLit
                                 : NumberConstant(tree, value);
      if (!constant || Evaluate(cx, value) != 0) return t;
      if (text && !tree[value].isNull) literals.emplace_back(ValueText(tree, tree[value]));
    }
    t.kind = text ? TermTest::Kind::kInTexts : TermTest::Kind::kInNumbers;
    t.literals = std::move(literals);
  }
  return t;
}

// Makes the tests of lastTests, or none (every term then goes through
// Evaluate) when memory runs out.
void MakeLastTermTests(ExecContext& cx) {
  ParseTree& tree = cx.tree;
  tree.lastTestsForm.reset();
  try {
    auto form = std::make_unique<LastTermTests>();
    for (NodeIndex term : tree.lastTests) form->tests.push_back(MakeTermTest(cx, term));
    tree.lastTestsForm = std::move(form);
  } catch (const std::bad_alloc&) {
    tree.lastTestsForm.reset();
  }
}

// True when GetColumnData reads the column node from its table's current
// row, not from a record of the result file.
bool ReadsTableRow(const ExecContext& cx, NodeIndex node) {
  if (cx.tempHoldsRows) return false;
  const ParseTree::CarriedValues& c = cx.tree.carried;
  return !(cx.tempFile != -1 && c.file == cx.tempFile && cx.currentRow >= 0 && node < c.at.size() &&
           c.at[node] != 0);
}


// A number side's column value into its node, as Evaluate reads it; false
// when it is not read straight (Evaluate must).
bool ReadNumberSide(ExecContext& cx, const ISAMDirectColumn& direct, NodeIndex side) {
  if (direct.rows == nullptr) return true;
  if (!ReadsTableRow(cx, side)) return false;
  double value;
  bool isNull;
  if (!ISAMDirectNumber(direct, value, isNull)) return false;
  Node& n = cx.tree[side];
  n.value.number = value;
  n.isNull = isNull ? 1 : 0;
  return true;
}

// EvaluateComparison of a kNumbers term.
int TestNumbers(ExecContext& cx, const TermTest& t) {
  ParseTree& tree = cx.tree;
  const ComparisonFields& c = tree[t.term].comparison;
  if (!ReadNumberSide(cx, t.left, c.left) || !ReadNumberSide(cx, t.right, c.right))
    return Evaluate(cx, t.term);
  const Node& l = tree[c.left];
  const Node& r = tree[c.right];
  Node& n = tree[t.term];
  if (CompareNullSides(l, c.op, r, n)) return 0;
  n.isNull = 0;
  return CompareNumbers(tree, n, l, c.op, r);
}

// The text of a kLike or kInTexts term's column where the table holds it,
// cut at the column's width, and whether it is NULL (into the column's node
// too, as Evaluate leaves it). 0; kIsamNotSupported where the term must go
// through Evaluate; else the table layer's code, posted.
int TermText(ExecContext& cx, const TermTest& t, std::string_view& text, bool& isNull) {
  if (cx.tempHoldsRows) return kIsamNotSupported;
  Node& left = cx.tree[cx.tree[t.term].comparison.left];
  ISAMTable& table = *left.columnRef.table;
  isNull = false;
  const int peeked = ISAMPeekText(table, static_cast<std::int16_t>(left.columnRef.column), text, isNull);
  if (peeked == kIsamNotSupported) return peeked;
  if (peeked != 0) return Posted(cx, table, peeked);
  const auto width = static_cast<std::size_t>(static_cast<std::uint16_t>(left.precision));
  if (text.size() > width) text = text.substr(0, width);
  left.isNull = isNull ? 1 : 0;
  return 0;
}

// EvaluateComparison of a kLike term: the LIKE of the column's text where
// the table holds it, as Evaluate matches it.
int TestLike(ExecContext& cx, const TermTest& t) {
  ParseTree& tree = cx.tree;
  std::string_view text;
  bool isNull = false;
  if (int rc = TermText(cx, t, text, isNull)) return rc == kIsamNotSupported ? Evaluate(cx, t.term) : rc;
  const ComparisonFields& c = tree[t.term].comparison;
  Node& n = tree[t.term];
  if (isNull) {
    SetUnknown(n);
    return 0;
  }
  bool match;
  if (t.pattern == TermTest::Pattern::kGeneral) {
    match = LikeMatch(0, text.data(), static_cast<std::int32_t>(text.size()),
                      ValueText(tree, tree[c.right]), kNts, 1) == 1;
  } else {
    // LIKE ignores the text's trailing blanks, and matches case and all.
    while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
    const std::string_view literal = t.literal;
    switch (t.pattern) {
      case TermTest::Pattern::kPrefix:
        match = text.substr(0, literal.size()) == literal;
        break;
      case TermTest::Pattern::kSuffix:
        match = text.size() >= literal.size() && text.substr(text.size() - literal.size()) == literal;
        break;
      case TermTest::Pattern::kContains:
        match = text.find(literal) != std::string_view::npos;
        break;
      default:
        match = text == literal;
        break;
    }
  }
  SetTruth(n, match == (c.op == kOpLike));
  return 0;
}

// EvaluateComparison of a kInTexts or kInNumbers term: the column's value
// where the table holds it against the constants, as EvaluateIn compares
// them.
int TestIn(ExecContext& cx, const TermTest& t) {
  ParseTree& tree = cx.tree;
  const ComparisonFields& c = tree[t.term].comparison;
  Node& n = tree[t.term];
  bool found = false;
  if (t.kind == TermTest::Kind::kInNumbers) {
    if (!ReadNumberSide(cx, t.left, c.left)) return Evaluate(cx, t.term);
    const Node& l = tree[c.left];
    if (l.isNull) {
      SetUnknown(n);
      return 0;
    }
    for (NodeIndex item = c.right; !found && item != kNoNode; item = tree[item].valueListItem.next) {
      const Node& value = tree[tree[item].valueListItem.item];
      if (value.isNull) continue;
      if (int rc = CompareNumbers(tree, n, l, kOpEqual, value)) return rc;
      found = n.value.number == 1.0;
    }
  } else {
    std::string_view text;
    bool isNull = false;
    if (int rc = TermText(cx, t, text, isNull)) return rc == kIsamNotSupported ? Evaluate(cx, t.term) : rc;
    if (isNull) {
      SetUnknown(n);
      return 0;
    }
    for (const std::string& literal : t.literals)
      if (EqualChar(text, literal)) {
        found = true;
        break;
      }
  }
  SetTruth(n, c.op == kOpIn ? found : !found);
  return 0;
}

int RunTermTest(ExecContext& cx, const TermTest& t) {
  switch (t.kind) {
    case TermTest::Kind::kNumbers: return TestNumbers(cx, t);
    case TermTest::Kind::kLike: return TestLike(cx, t);
    case TermTest::Kind::kInTexts:
    case TermTest::Kind::kInNumbers: return TestIn(cx, t);
    default: return Evaluate(cx, t.term);
  }
}

// A row combination qualifies only when every AND term of the WHERE is
// TRUE, so a term on the tables up to a FROM item can turn that item's row
// away before the later tables are scanned for it. Only for a WHERE that
// cannot fail: no test left out could have ended the scan with an error.
//
// The terms left over are the last table's: with every earlier table on a
// row that passed its early tests, they alone decide the combination, and a
// restriction the table layer answered exactly needs no test either
// (LastTestsPass).
void PrepareEarlyTests(ExecContext& cx, NodeIndex fromList, NodeIndex where) {
  ParseTree& tree = cx.tree;
  tree.earlyTests.clear();
  tree.lastTests.clear();
  tree.lastTestsForm.reset();
  tree.lastTestsOf = kNoNode;
  tree.lastTestsTable = kNoNode;
  if (!tree.restrictionsSafe || where == kNoNode) return;
  std::vector<NodeIndex> terms;
  AndTerms(tree, where, terms);
  std::vector<const ISAMTable*> tables;
  NodeIndex last = kNoNode;
  for (NodeIndex i = fromList; Valid(tree, i) && tree[i].kind == NodeKind::TableListItem;
       i = tree[i].tableListItem.next) {
    const NodeIndex ref = tree[i].tableListItem.table;
    if (!Valid(tree, ref) || tree[ref].kind != NodeKind::TableRef) return;
    const NodeIndex next = tree[i].tableListItem.next;
    if (next == kNoNode) {
      last = ref;
      break;
    }
    tables.push_back(tree[ref].tableRef.table);
    std::vector<NodeIndex> mine;
    for (NodeIndex& term : terms)
      if (term != kNoNode && NamesOnly(tree, term, tables)) {
        mine.push_back(term);
        term = kNoNode;  // tested here, not again further in
      }
    if (!mine.empty()) tree.earlyTests.emplace_back(i, std::move(mine));
  }
  if (last == kNoNode) return;
  for (NodeIndex term : terms)
    if (term != kNoNode) tree.lastTests.push_back(term);
  tree.lastTestsOf = where;
  tree.lastTestsTable = last;
  MakeLastTermTests(cx);
}

// 0 with pass set when the last table's terms are all TRUE for the current
// combination, whose earlier tables passed their early tests.
int LastTestsPass(ExecContext& cx, bool& pass) {
  ParseTree& tree = cx.tree;
  pass = true;
  const NodeIndex exact = tree[tree.lastTestsTable].tableRef.exactRestriction;
  if (const auto* form = static_cast<const LastTermTests*>(tree.lastTestsForm.get())) {
    for (const TermTest& t : form->tests) {
      if (t.term == exact) continue;
      if (int rc = RunTermTest(cx, t)) return rc;
      if (!IsTrue(tree[t.term])) return pass = false, 0;
    }
    return 0;
  }
  for (NodeIndex term : tree.lastTests) {
    if (term == exact) continue;
    if (int rc = Evaluate(cx, term)) return rc;
    if (!IsTrue(tree[term])) return pass = false, 0;
  }
  return 0;
}

// 0 with pass set when the item's early tests are all TRUE for its row.
int EarlyTestsPass(ExecContext& cx, NodeIndex item, bool& pass) {
  pass = true;
  if (!cx.tree.restrictionsSafe) return 0;
  for (const auto& [owner, terms] : cx.tree.earlyTests) {
    if (owner != item) continue;
    for (NodeIndex term : terms) {
      if (int rc = Evaluate(cx, term)) return rc;
      if (!IsTrue(cx.tree[term])) return pass = false, 0;
    }
  }
  return 0;
}

// A LIKE term of the last table whose pattern is a literal text and %s
// (TermTest::Pattern kPrefix or kWhole): only the rows whose text starts
// with that text can match it, which the table layer can find with the
// pass that answers its ranges (kIsamStartsWith).
bool OffersPrefix(const ParseTree& tree, const Node& ref, const TermTest& test) {
  if (test.kind != TermTest::Kind::kLike ||
      (test.pattern != TermTest::Pattern::kPrefix && test.pattern != TermTest::Pattern::kWhole) ||
      test.literal.empty())
    return false;
  const ComparisonFields& c = tree[test.term].comparison;
  return c.op == kOpLike && tree[c.left].columnRef.table == ref.tableRef.table;
}

// The restrictions of the FROM list's tables whose value side is a number
// column of an earlier table, each with the way to read that column
// straight from its row: the inner table of a join starts again for every
// row before it, and Evaluate's dispatch would cost more than the read.
struct RestrictionReads : ParseTree::TermTests {
  struct Read {
    NodeIndex restriction = kNoNode;
    const ISAMTable* table = nullptr;  // the value column's table
    ISAMDirectColumn direct;
    // The table's one restriction, an equality: the column restricted,
    // else -1.
    std::int16_t alone = -1;
  };
  std::vector<Read> reads;
};

void MakeRestrictionReads(ExecContext& cx, NodeIndex fromList) {
  ParseTree& tree = cx.tree;
  tree.restrictionReads.reset();
  if (!tree.restrictionsSafe) return;
  try {
    auto form = std::make_unique<RestrictionReads>();
    for (NodeIndex i = fromList; Valid(tree, i) && tree[i].kind == NodeKind::TableListItem;
         i = tree[i].tableListItem.next) {
      const NodeIndex ref = tree[i].tableListItem.table;
      if (!Valid(tree, ref) || tree[ref].kind != NodeKind::TableRef) continue;
      const TableRefFields& t = tree[ref].tableRef;
      for (NodeIndex r = t.firstRestriction; Valid(tree, r) && tree[r].kind == NodeKind::Comparison;
           r = tree[r].comparison.nextRestriction) {
        const NodeIndex side = tree[r].comparison.right;
        RestrictionReads::Read read;
        if (!DirectNumberSide(tree, side, read.direct)) continue;
        read.restriction = r;
        read.table = tree[side].columnRef.table;
        const ComparisonFields& c = tree[r].comparison;
        if (t.restrictionCount == 1 && r == t.firstRestriction && c.op == kOpEqual && Valid(tree, c.left) &&
            tree[c.left].kind == NodeKind::ColumnRef && tree[c.left].columnRef.table == t.table)
          read.alone = static_cast<std::int16_t>(tree[c.left].columnRef.column);
        form->reads.push_back(read);
      }
    }
    if (!form->reads.empty()) tree.restrictionReads = std::move(form);
  } catch (const std::bad_alloc&) {
    tree.restrictionReads.reset();  // every value through Evaluate
  }
}

// The read of the restriction's value, or null.
const RestrictionReads::Read* ReadOf(const ParseTree& tree, NodeIndex restriction, NodeIndex side) {
  if (const auto* form = static_cast<const RestrictionReads*>(tree.restrictionReads.get()))
    for (const RestrictionReads::Read& read : form->reads)
      if (read.restriction == restriction)
        return read.table == tree[side].columnRef.table ? &read : nullptr;
  return nullptr;
}

// The restriction's value into its node (c.right), as Evaluate gives it.
int RestrictionValue(ExecContext& cx, NodeIndex restriction, NodeIndex side) {
  ParseTree& tree = cx.tree;
  const RestrictionReads::Read* read = ReadOf(tree, restriction, side);
  if (read != nullptr && ReadNumberSide(cx, read->direct, side)) return 0;
  return Evaluate(cx, side);
}

// StartTable of a table whose one restriction is an equality with a number
// column of an earlier table (the inner table of a join, started again for
// each row before it): the value read straight and the table restricted
// and rewound by one call. False where that cannot be had (a NULL, a value
// not read so, a column without its equality index yet: see
// ISAMRestartEqual), and StartTable restricts the table itself; rc set
// when the table layer failed.
bool RestartByValue(ExecContext& cx, TableRefFields& t, int& rc) {
  ParseTree& tree = cx.tree;
  const NodeIndex r = t.firstRestriction;
  const NodeIndex side = tree[r].comparison.right;
  const RestrictionReads::Read* read = ReadOf(tree, r, side);
  if (read == nullptr || read->alone < 0 || !ReadNumberSide(cx, read->direct, side) || tree[side].isNull)
    return false;
  rc = ISAMRestartEqual(*t.table, read->alone, tree[side].value.number);
  if (rc == kIsamNotSupported) return rc = 0, false;
  if (rc != 0) return rc = Posted(cx, *t.table, rc), true;
  t.exactRestriction = t.table->exactRestriction == 0 ? r : kNoNode;
  return true;
}

// The term tests of the table's LIKE terms that StartTable offers the
// table layer as text prefixes, or null: for the one table of a SELECT
// whose WHERE cannot fail (lastTests made), with at least one such term. In
// a join the last table starts again for every row of the tables before,
// and a pass each time could cost more than it saves.
const LastTermTests* LikePrefixesFor(const ParseTree& tree, const Node& ref) {
  const auto* form = static_cast<const LastTermTests*>(tree.lastTestsForm.get());
  if (form == nullptr || !tree.restrictionsSafe || !Valid(tree, tree.lastTestsTable) ||
      &tree[tree.lastTestsTable] != &ref || !Valid(tree, tree.root) ||
      tree[tree.root].kind != NodeKind::Select)
    return nullptr;
  const NodeIndex from = tree[tree.root].select.fromList;
  if (!Valid(tree, from) || tree[from].tableListItem.next != kNoNode) return nullptr;
  for (const TermTest& test : form->tests)
    if (OffersPrefix(tree, ref, test)) return form;
  return nullptr;
}

int StartTable(ExecContext& cx, Node& ref) {
  ParseTree& tree = cx.tree;
  TableRefFields& t = ref.tableRef;
  if (t.table == nullptr) return kErrInternal;
  t.exactRestriction = kNoNode;
  const LastTermTests* prefixes = LikePrefixesFor(tree, ref);
  if (t.restrictionCount == 1 && tree.restrictionsSafe && prefixes == nullptr && tree.restrictionReads) {
    int rc = 0;
    if (RestartByValue(cx, t, rc)) return rc;
  }
  if ((t.restrictionCount != 0 && !tree.restrictionsSafe) ||
      (t.restrictionCount == 0 && prefixes == nullptr && t.table->restricted)) {
    // Rows left out by a restriction would not meet the condition, whose
    // test of them could fail; the table gives every row. (So too where
    // nothing is asked now but an earlier execution asked for prefixes.)
    const int rc = ISAMRestrict(*t.table, 0, nullptr, nullptr, nullptr, nullptr, nullptr);
    if (rc != 0 && rc != kIsamNotSupported) return Posted(cx, *t.table, rc);
  } else if (t.restrictionCount != 0 || prefixes != nullptr) {
    std::int16_t columns[kMaxRestrictions];
    std::int16_t operators[kMaxRestrictions];
    std::int16_t types[kMaxRestrictions];
    const void* values[kMaxRestrictions];
    std::int32_t lengths[kMaxRestrictions];
    NodeIndex nodes[kMaxRestrictions];
    std::int16_t count = 0;
    for (NodeIndex r = t.firstRestriction; r != kNoNode && count < kMaxRestrictions;
         r = tree[r].comparison.nextRestriction) {
      if (!Valid(tree, r) || tree[r].kind != NodeKind::Comparison) return kErrInternal;
      const ComparisonFields c = tree[r].comparison;
      if (c.op < kOpEqual || c.op > kOpGreater) return kErrInternal;
      if (!Valid(tree, c.left) || tree[c.left].kind != NodeKind::ColumnRef) return kErrInternal;
      if (int rc = RestrictionValue(cx, r, c.right)) return rc;
      IsamValue v;
      if (!Describe(tree, tree[c.right], &v)) return kErrNotSupported;
      columns[count] = static_cast<std::int16_t>(tree[c.left].columnRef.column);
      operators[count] = static_cast<std::int16_t>(c.op);
      types[count] = v.type;
      values[count] = v.data;
      lengths[count] = v.length;
      nodes[count] = r;
      ++count;
    }
    if (prefixes != nullptr)
      for (const TermTest& test : prefixes->tests) {
        if (count == kMaxRestrictions) break;
        if (!OffersPrefix(tree, ref, test)) continue;
        const ComparisonFields& c = tree[test.term].comparison;
        columns[count] = static_cast<std::int16_t>(tree[c.left].columnRef.column);
        operators[count] = kIsamStartsWith;
        types[count] = kIsamText;
        values[count] = test.literal.data();
        lengths[count] = static_cast<std::int32_t>(test.literal.size());
        nodes[count] = test.term;
        ++count;
      }
    const int rc = count == 0 ? ISAMRestrict(*t.table, 0, nullptr, nullptr, nullptr, nullptr, nullptr)
                              : ISAMRestrict(*t.table, count, columns, operators, types, values, lengths);
    if (rc != 0 && rc != kIsamNotSupported) return Posted(cx, *t.table, rc);
    const std::int16_t exact = t.table->exactRestriction;
    if (rc == 0 && exact >= 0 && exact < count) t.exactRestriction = nodes[exact];
  }
  if (int rc = ISAMRewind(*t.table)) return Posted(cx, *t.table, rc);
  return 0;
}

int AdvanceTable(ExecContext& cx, Node& ref) {
  ISAMTable* table = ref.tableRef.table;
  if (table == nullptr) return kErrInternal;
  const int rc = ISAMNextRow(*table);
  if (rc == kIsamNoData) return kErrNoDataFound;
  if (rc != 0) return Posted(cx, *table, rc);
  return 0;
}

// The TableRef of a list item, or nullptr.
Node* ItemTable(ParseTree& tree, const Node& item) {
  const NodeIndex t = item.tableListItem.table;
  if (!Valid(tree, t) || tree[t].kind != NodeKind::TableRef) return nullptr;
  return &tree[t];
}

// ---- Two tables ------------------------------------------------------------------

// A FROM list of two tables under a WHERE whose terms are tested table by
// table (lastTests): NextQualifyingRow steps them as AdvanceScan and
// StartScan would (the second table started again for each row of the
// first that passes its early tests), without their dispatch at every row.
// The second table is mostly a value table started again by one equality
// with the first's row (StartTable's RestartByValue).
struct JoinStep : ParseTree::TermTests {
  NodeIndex fromList = kNoNode;
  NodeIndex condition = kNoNode;
  NodeIndex second = kNoNode;  // the second table's TableRef
  const ISAMTable* firstTable = nullptr;
  const ISAMTable* secondTable = nullptr;
};

void MakeJoinStep(ExecContext& cx, NodeIndex fromList, NodeIndex where) {
  ParseTree& tree = cx.tree;
  tree.joinStep.reset();
  if (!tree.restrictionsSafe || where == kNoNode || tree.lastTestsOf != where || !Valid(tree, fromList) ||
      tree[fromList].kind != NodeKind::TableListItem)
    return;
  const NodeIndex next = tree[fromList].tableListItem.next;
  if (!Valid(tree, next) || tree[next].kind != NodeKind::TableListItem ||
      tree[next].tableListItem.next != kNoNode)
    return;
  Node* first = ItemTable(tree, tree[fromList]);
  Node* second = ItemTable(tree, tree[next]);
  if (first == nullptr || second == nullptr || first->tableRef.table == nullptr ||
      second->tableRef.table == nullptr || &tree[tree.lastTestsTable] != second)
    return;
  try {
    auto step = std::make_unique<JoinStep>();
    step->fromList = fromList;
    step->condition = where;
    step->second = tree[next].tableListItem.table;
    step->firstTable = first->tableRef.table;
    step->secondTable = second->tableRef.table;
    tree.joinStep = std::move(step);
  } catch (const std::bad_alloc&) {
    tree.joinStep.reset();  // the general scan does it
  }
}

// The join step for a scan of node under condition, or null.
const JoinStep* JoinStepFor(const ParseTree& tree, NodeIndex node, NodeIndex condition) {
  const auto* step = static_cast<const JoinStep*>(tree.joinStep.get());
  if (step == nullptr || step->fromList != node || step->condition != condition) return nullptr;
  const Node& first = tree[tree[step->fromList].tableListItem.table];
  const Node& second = tree[step->second];
  if (first.tableRef.table != step->firstTable || second.tableRef.table != step->secondTable) return nullptr;
  return step;
}

// NextQualifyingRow of the two tables: AdvanceScan over the two items, then
// the last table's tests, as the general scan makes them.
int NextJoinRow(ExecContext& cx, const JoinStep& step) {
  ParseTree& tree = cx.tree;
  Node& first = tree[tree[step.fromList].tableListItem.table];
  Node& second = tree[step.second];
  int rc = AdvanceTable(cx, second);
  for (;;) {
    if (rc == 0) {
      bool pass;
      if (int failed = LastTestsPass(cx, pass)) return failed;
      if (pass) return 0;
      rc = AdvanceTable(cx, second);
      continue;
    }
    if (rc != kErrNoDataFound) return rc;
    // The next row of the first table that passes its early tests, and the
    // second started for it.
    for (;;) {
      if (int failed = AdvanceTable(cx, first)) return failed;
      bool pass;
      if (int failed = EarlyTestsPass(cx, step.fromList, pass)) return failed;
      if (!pass) continue;
      const int started = StartTable(cx, second);
      if (started == kErrNoDataFound) continue;
      if (started != 0) return started;
      break;
    }
    rc = AdvanceTable(cx, second);
  }
}

// ---- Storing into a column (INSERT, UPDATE) ------------------------------------

int Put(ExecContext& cx, ISAMTable& table, std::int16_t column, const IsamValue& v,
        bool* truncated) {
  const int rc = ISAMPutData(table, column, v.type, v.data, v.length);
  if (rc == kIsamTruncated || rc == kErrTruncated) {
    *truncated = true;
    return 0;
  }
  if (rc != 0) return Posted(cx, table, rc);
  return 0;
}

// Converts the evaluated value to the column's type and puts it.
int StoreValue(ExecContext& cx, ISAMTable& table, NodeIndex columnNode, NodeIndex valueNode,
               bool* truncated) {
  ParseTree& tree = cx.tree;
  if (!Valid(tree, columnNode) || tree[columnNode].kind != NodeKind::ColumnRef ||
      !Valid(tree, valueNode))
    return kErrInternal;
  const Node& col = tree[columnNode];
  const Node& val = tree[valueNode];
  const auto column = static_cast<std::int16_t>(col.columnRef.column);
  const bool null = val.isNull != 0;
  IsamValue v;
  switch (col.valueType) {
    case kValueChar:
      if (!null && val.valueType != kValueChar) return kErrInternal;
      v = {kIsamText, null ? "" : ValueText(tree, val),
           null ? -1 : static_cast<std::int32_t>(std::strlen(ValueText(tree, val)))};
      return Put(cx, table, column, v, truncated);
    case kValueNumeric: {
      char* buffer = tree.Text(col.columnRef.valueBuffer);
      if (buffer == nullptr) return kErrInternal;
      const auto precision = static_cast<std::int32_t>(static_cast<std::uint16_t>(col.precision));
      char formatted[400];
      const char* source;
      if (null) {
        source = "0";
      } else if (val.valueType == kValueNumeric) {
        source = ValueText(tree, val);
      } else if (val.valueType == kValueInteger || val.valueType == kValueDouble) {
        std::int32_t size = precision + 3;
        if (size > static_cast<std::int32_t>(sizeof formatted) - 1)
          size = static_cast<std::int32_t>(sizeof formatted) - 1;
        if (FormatNumber(val.value.number, formatted, size) != 0) {
          *truncated = true;
          const std::int32_t keep = precision + 2 < size ? precision + 2 : size;
          formatted[keep] = '\0';
        }
        source = formatted;
      } else {
        return kErrInternal;
      }
      const int rc = DecNormalise(source, static_cast<std::int32_t>(std::strlen(source)), buffer,
                                  precision + 3, precision, col.scale);
      if (rc == kErrTruncated)
        *truncated = true;
      else if (rc != 0)
        return rc;
      v = {kIsamText, buffer, null ? -1 : static_cast<std::int32_t>(std::strlen(buffer))};
      return Put(cx, table, column, v, truncated);
    }
    case kValueInteger:
    case kValueDouble: {
      double number = 0.0;
      if (null) {
        number = 0.0;
      } else if (val.valueType == kValueNumeric) {
        const char* text = ValueText(tree, val);
        if (text[0] != '\0')
          if (int rc = ParseNumber(text, kNts, 0, -kDoubleRange, kDoubleRange, &number)) return rc;
      } else if (val.valueType == kValueInteger || val.valueType == kValueDouble) {
        number = val.value.number;
      } else {
        return kErrInternal;
      }
      v = {kIsamDouble, &number, null ? -1 : 8};
      return Put(cx, table, column, v, truncated);
    }
    case kValueDate:
    case kValueTime:
    case kValueTimestamp:
    case kValueBinary:
      if (!Describe(tree, val, &v)) return kErrInternal;
      return Put(cx, table, column, v, truncated);
    default:
      return kErrInternal;
  }
}

ISAMTable* StatementTable(ParseTree& tree, NodeIndex tableRef) {
  if (!Valid(tree, tableRef) || tree[tableRef].kind != NodeKind::TableRef) return nullptr;
  return tree[tableRef].tableRef.table;
}

// ---- Statements ------------------------------------------------------------------

int ExecuteCreate(ExecContext& cx, const Node& root) {
  ParseTree& tree = cx.tree;
  std::unique_ptr<ISAMTable> table;
  int rc = ISAMCreateTable(cx.database, tree.Text(root.createTable.name), table);
  if (rc != 0) return Posted(cx, &cx.database, rc);
  const char* name = tree.Text(root.createTable.name);
  for (NodeIndex d = root.createTable.firstColumn; d != kNoNode; d = tree[d].columnDef.next) {
    if (!Valid(tree, d) || tree[d].kind != NodeKind::ColumnDef) {
      ISAMCloseTable(table);
      ISAMDropTable(cx.database, name);
      return kErrInternal;
    }
    const ColumnDefFields c = tree[d].columnDef;
    rc = ISAMAddColumn(*table, tree.Text(c.name), static_cast<std::int16_t>(c.typeIndex),
                       static_cast<std::int32_t>(c.param1), static_cast<std::int16_t>(c.param2));
    if (rc != 0) {
      Posted(cx, table->database, rc);
      ISAMCloseTable(table);
      ISAMDropTable(cx.database, name);
      return rc;
    }
  }
  rc = ISAMCloseTable(table);
  if (rc != 0) {
    Posted(cx, &cx.database, rc);
    ISAMDropTable(cx.database, name);
    return rc;
  }
  return 0;
}

int ExecuteInsert(ExecContext& cx, const Node& root) {
  ParseTree& tree = cx.tree;
  ISAMTable* table = StatementTable(tree, root.insert.table);
  if (table == nullptr) return kErrInternal;
  int rc = ISAMInsertRow(*table);
  if (rc != 0) return Posted(cx, *table, rc);
  bool truncated = false;
  NodeIndex c = root.insert.columnList;
  NodeIndex v = root.insert.valueList;
  for (; c != kNoNode || v != kNoNode;
       c = tree[c].columnListItem.next, v = tree[v].valueListItem.next) {
    if (!Valid(tree, c) || !Valid(tree, v) || tree[c].kind != NodeKind::ColumnListItem ||
        tree[v].kind != NodeKind::ValueListItem)
      rc = kErrInternal;
    else if ((rc = Evaluate(cx, tree[v].valueListItem.item)) == 0)
      rc = StoreValue(cx, *table, tree[c].columnListItem.column, tree[v].valueListItem.item,
                      &truncated);
    if (rc != 0) {
      ISAMInsertRow(*table);
      return rc;
    }
  }
  rc = ISAMInsertRow(*table);
  if (rc != 0) {
    Posted(cx, *table, rc);
    ISAMInsertRow(*table);
    return rc;
  }
  cx.rowCount = 1;
  return truncated ? kErrTruncated : 0;
}

int ExecuteDelete(ExecContext& cx, const Node& root) {
  const NodeIndex ref = root.del.table;
  const NodeIndex where = root.del.where;
  ISAMTable* table = StatementTable(cx.tree, ref);
  if (table == nullptr) return kErrInternal;
  if (int rc = StartScan(cx, ref)) return rc;
  cx.rowCount = 0;
  for (;;) {
    int rc = NextQualifyingRow(cx, ref, where);
    if (rc == kErrNoDataFound) return 0;
    if (rc != 0) return rc;
    rc = ISAMDeleteRow(*table);
    if (rc != 0) return Posted(cx, *table, rc);
    ++cx.rowCount;
  }
}

int ExecuteUpdate(ExecContext& cx, const Node& root) {
  ParseTree& tree = cx.tree;
  const UpdateFields u = root.update;
  ISAMTable* table = StatementTable(tree, u.table);
  if (table == nullptr) return kErrInternal;
  if (int rc = StartScan(cx, u.table)) return rc;
  cx.rowCount = 0;
  bool truncated = false;
  for (;;) {
    int rc = NextQualifyingRow(cx, u.table, u.where);
    if (rc == kErrNoDataFound) return truncated ? kErrTruncated : 0;
    if (rc != 0) return rc;
    for (NodeIndex a = u.firstAssignment; a != kNoNode; a = tree[a].assignment.next) {
      if (!Valid(tree, a) || tree[a].kind != NodeKind::Assignment) return kErrInternal;
      const AssignmentFields f = tree[a].assignment;
      if ((rc = Evaluate(cx, f.value))) return rc;
      if ((rc = StoreValue(cx, *table, f.column, f.value, &truncated))) return rc;
    }
    rc = ISAMUpdateRow(*table);
    if (rc != 0) return Posted(cx, *table, rc);
    ++cx.rowCount;
  }
}

// ORDER BY pushed down to the table layer: each table of the FROM list with
// ORDER BY columns of its own is asked to deliver its rows in that order. A
// layer that cannot ("Not supported") has every request withdrawn again and
// the ordering falls to the engine.
int OfferOrdering(ExecContext& cx, Node& select) {
  ParseTree& tree = cx.tree;
  std::vector<std::int16_t> columns;
  std::vector<std::int32_t> descending;
  for (NodeIndex item = select.select.fromList; item != kNoNode;
       item = tree[item].tableListItem.next) {
    if (!Valid(tree, item)) return kErrInternal;
    Node* ref = ItemTable(tree, tree[item]);
    if (ref == nullptr || ref->tableRef.table == nullptr) return kErrInternal;
    const TableRefFields t = ref->tableRef;
    if (t.orderColumnCount == 0) break;
    columns.clear();
    descending.clear();
    NodeIndex o = t.firstOrderItem;
    for (std::uint16_t k = 0; k < t.orderColumnCount; ++k) {
      if (!Valid(tree, o) || tree[o].kind != NodeKind::OrderItem) return kErrInternal;
      const NodeIndex col = tree[o].orderItem.item;
      if (!Valid(tree, col) || tree[col].kind != NodeKind::ColumnRef) return kErrInternal;
      columns.push_back(static_cast<std::int16_t>(tree[col].columnRef.column));
      descending.push_back(static_cast<std::int32_t>(tree[o].orderItem.descending));
      o = tree[o].orderItem.next;
    }
    const int rc = ISAMSetOrder(*t.table, static_cast<std::int16_t>(t.orderColumnCount),
                                columns.data(), descending.data());
    if (rc == 0) continue;
    if (rc != kIsamNotSupported) return Posted(cx, *t.table, rc);
    // Withdraw every ordering asked so far.
    for (NodeIndex back = select.select.fromList; back != kNoNode;
         back = tree[back].tableListItem.next) {
      Node* r = ItemTable(tree, tree[back]);
      if (r == nullptr || r->tableRef.orderColumnCount == 0) break;
      const std::int16_t none16 = 0;
      const std::int32_t none32 = 0;
      const int undo = ISAMSetOrder(*r->tableRef.table, 0, &none16, &none32);
      if (undo != 0) return Posted(cx, *r->tableRef.table, undo);
    }
    select.select.tableOrder = 0;
    break;
  }
  return 0;
}

int ExecuteSelect(ExecContext& cx, NodeIndex rootIndex) {
  ParseTree& tree = cx.tree;
  // Parameters have their types now.
  tree.restrictionsSafe = CannotFail(tree, tree[rootIndex].select.where);
  PrepareEarlyTests(cx, tree[rootIndex].select.fromList, tree[rootIndex].select.where);
  MakeRestrictionReads(cx, tree[rootIndex].select.fromList);
  MakeJoinStep(cx, tree[rootIndex].select.fromList, tree[rootIndex].select.where);
  if (cx.isamStatement != nullptr) {
    if (int rc = ISAMExecute(*cx.isamStatement, &cx.rowCount))
      return Posted(cx, cx.isamStatement->database, rc);
  }
  Node& select = tree[rootIndex];
  const NodeIndex from = select.select.fromList;
  if (!Valid(tree, from)) return kErrInternal;
  if (select.select.orderBy != kNoNode && select.select.tableOrder)
    if (int rc = OfferOrdering(cx, select)) return rc;

  int rc = StartScan(cx, from);
  if (rc == kErrNoDataFound && tree.restrictionsSafe) {
    // Restrictions may leave a table before the last without rows where the
    // unrestricted scan stands on a row; only an empty table makes the
    // result known empty (and gives aggregates no row). The outer tables
    // are positioned again without restrictions; inner ones restarted later
    // take theirs again.
    tree.restrictionsSafe = false;
    rc = StartScan(cx, from);
    tree.restrictionsSafe = true;
    // The tables now stand on rows that met no early test: every row
    // combination is tested against the whole WHERE.
    tree.lastTestsOf = kNoNode;
  }
  if (rc != 0 && rc != kErrNoDataFound) return rc;
  const bool scanEmpty = rc == kErrNoDataFound;
  cx.resultKind = kSelectResultKind;
  cx.catalogMode = 0;
  cx.currentRow = scanEmpty ? -2 : -1;
  cx.getDataColumn = 0;
  cx.getDataOffset = 0;

  const SelectFields s = select.select;
  const bool grouped = s.groupBy != kNoNode || s.implicitGroup;
  // Aggregates without GROUP BY give their one row even when the scan is
  // empty; everything else over an empty scan is an empty result.
  if (scanEmpty && !s.implicitGroup) return 0;
  rc = 0;
  // Grouping always needs the sort file, even where the table layer orders
  // the rows itself.
  bool folded = false;
  if (grouped || (s.orderBy != kNoNode && !s.tableOrder)) rc = WriteSortFile(cx, scanEmpty, &folded);
  if (rc == 0 && grouped && !folded && cx.currentRow != -2) rc = GroupSortFile(cx);
  if (rc == 0 && s.distinct && cx.currentRow != -2) rc = DistinctRows(cx);
  if (rc == 0 && s.tenWayOr && cx.currentRow != -2) rc = OrUnionRows(cx);
  if (rc != 0) {
    // A failed execution leaves no cursor open and no result file behind.
    DiscardResultFile(cx);
    cx.resultKind = 0;
    cx.currentRow = -2;
    return rc;
  }
  return 0;
}

int SetPassthroughParams(ExecContext& cx) {
  ParseTree& tree = cx.tree;
  if (cx.isamStatement == nullptr) return kErrInternal;
  for (NodeIndex p = tree.firstParam; p != kNoNode; p = tree[p].param.next) {
    if (!Valid(tree, p) || tree[p].kind != NodeKind::Param) return kErrInternal;
    IsamValue v;
    if (!Describe(tree, tree[p], &v)) return kErrNotSupported;
    const int rc = ISAMSetParam(*cx.isamStatement, static_cast<std::int16_t>(tree[p].param.number),
                                v.type, v.data, v.length);
    if (rc != 0) return Posted(cx, cx.isamStatement->database, rc);
  }
  return 0;
}

}  // namespace

int StartScan(ExecContext& cx, NodeIndex node) {
  ParseTree& tree = cx.tree;
  if (!Valid(tree, node)) return kErrInternal;
  if (tree[node].kind == NodeKind::TableRef) return StartTable(cx, tree[node]);
  if (tree[node].kind != NodeKind::TableListItem) return kErrInternal;
  Node* ref = ItemTable(tree, tree[node]);
  if (ref == nullptr) return kErrInternal;
  if (int rc = StartTable(cx, *ref)) return rc;
  const NodeIndex next = tree[node].tableListItem.next;
  if (next == kNoNode) return 0;
  for (;;) {
    if (int rc = AdvanceTable(cx, *ref)) return rc;  // 1037: this table has no (more) rows
    bool pass;
    if (int rc = EarlyTestsPass(cx, node, pass)) return rc;
    if (!pass) continue;
    const int rc = StartScan(cx, next);
    if (rc != kErrNoDataFound) return rc;
  }
}

int AdvanceScan(ExecContext& cx, NodeIndex node) {
  ParseTree& tree = cx.tree;
  if (!Valid(tree, node)) return kErrInternal;
  if (tree[node].kind == NodeKind::TableRef) return AdvanceTable(cx, tree[node]);
  if (tree[node].kind != NodeKind::TableListItem) return kErrInternal;
  Node* ref = ItemTable(tree, tree[node]);
  if (ref == nullptr) return kErrInternal;
  const NodeIndex next = tree[node].tableListItem.next;
  if (next != kNoNode) {
    const int rc = AdvanceScan(cx, next);
    if (rc != kErrNoDataFound) return rc;
  }
  for (;;) {
    if (int rc = AdvanceTable(cx, *ref)) return rc;
    if (next == kNoNode) return 0;
    bool pass;
    if (int rc = EarlyTestsPass(cx, node, pass)) return rc;
    if (!pass) continue;
    int rc = StartScan(cx, next);
    if (rc == kErrNoDataFound) continue;
    if (rc != 0) return rc;
    rc = AdvanceScan(cx, next);
    if (rc != kErrNoDataFound) return rc;
  }
}

int NextQualifyingRow(ExecContext& cx, NodeIndex node, NodeIndex condition) {
  ParseTree& tree = cx.tree;
  const bool lastTests = condition != kNoNode && condition == tree.lastTestsOf &&
                         tree.restrictionsSafe && Valid(tree, tree.lastTestsTable);
  // A FROM list of one table steps that table (as AdvanceScan would).
  Node* single = nullptr;
  if (Valid(tree, node) && tree[node].kind == NodeKind::TableListItem &&
      tree[node].tableListItem.next == kNoNode)
    single = ItemTable(tree, tree[node]);
  if (lastTests && single == nullptr)
    if (const JoinStep* step = JoinStepFor(tree, node, condition)) return NextJoinRow(cx, *step);
  for (;;) {
    if (int rc = single != nullptr ? AdvanceTable(cx, *single) : AdvanceScan(cx, node)) return rc;
    if (condition == kNoNode) return 0;
    if (lastTests) {
      bool pass;
      if (int rc = LastTestsPass(cx, pass)) return rc;
      if (pass) return 0;
      continue;
    }
    if (int rc = Evaluate(cx, condition)) return rc;
    if (IsTrue(tree[condition])) return 0;
  }
}

int ExecuteStatement(ExecContext& cx) {
  ParseTree& tree = cx.tree;
  cx.rowCount = -1;
  if (tree.passthroughParams)
    if (int rc = SetPassthroughParams(cx)) return rc;
  if (!Valid(tree, tree.root)) return kErrInternal;
  const Node& root = tree[tree.root];
  switch (root.kind) {
    case NodeKind::CreateTable:
      return ExecuteCreate(cx, root);
    case NodeKind::DropTable: {
      const int rc = ISAMDropTable(cx.database, tree.Text(root.dropTable.name));
      return rc != 0 ? Posted(cx, &cx.database, rc) : 0;
    }
    case NodeKind::Select:
      return ExecuteSelect(cx, tree.root);
    case NodeKind::Insert:
      return ExecuteInsert(cx, root);
    case NodeKind::Delete:
      return ExecuteDelete(cx, root);
    case NodeKind::Update:
      return ExecuteUpdate(cx, root);
    case NodeKind::Passthrough: {
      if (cx.isamStatement == nullptr) return kErrInternal;
      const int rc = ISAMExecute(*cx.isamStatement, &cx.rowCount);
      return rc != 0 ? Posted(cx, cx.isamStatement->database, rc) : 0;
    }
    default:
      return kErrInternal;
  }
}
