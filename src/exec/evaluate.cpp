// Evaluate: the value of one expression node for the current row.
#include "exec/evaluate.h"

#include <cmath>
#include <cstring>
#include <string_view>

#include "exec/decimal.h"
#include "exec/sort_files.h"
#include "isam/isam.h"
#include "resources/messages.h"

namespace {

// ISAM type codes (the ODBC C type numbers) of values crossing into the ISAM.
constexpr std::int16_t kIsamText = 1;
constexpr std::int16_t kIsamDouble = 8;
constexpr std::int16_t kIsamDate = 9;
constexpr std::int16_t kIsamTime = 10;
constexpr std::int16_t kIsamTimestamp = 11;
constexpr std::int16_t kIsamBinary = -2;

// Room for re-normalising a NUMERIC column value read as text.
constexpr std::size_t kNumericWork = 512;

// "Is false" as operators ask it: the double truncated toward zero is 0.
bool TruncatesToZero(const Node& n) { return std::trunc(n.value.number) == 0.0; }

// Has to come before any use of an index to reach into the tree. Evaluate has no separate test for
// kNoNode and relies on this one to reject it.
bool Valid(const ParseTree& tree, NodeIndex node) { return node < tree.nodes.size(); }

// Fills errorText from the table's own database, or from the statement's when the table has none,
// and hands the code back so a caller can report and return in one step.
int IsamFailure(ExecContext& cx, ISAMTable& table, int code) {
  ISAMErrorMessage(table.database ? *table.database : cx.database, cx.errorText);
  return code;
}

// Reads a column of the current row of its table into the node's slot.
int ReadColumn(ExecContext& cx, NodeIndex index) {
  ParseTree& tree = cx.tree;
  Node& n = tree[index];
  ColumnRefFields& ref = n.columnRef;
  if (ref.table == nullptr) return kErrInternal;
  ISAMTable& table = *ref.table;
  const auto column = static_cast<std::int16_t>(ref.column);
  // Going through the unsigned 16-bit type keeps a large width from turning negative: the bit
  // pattern of -1 becomes 65535.
  const auto precision = static_cast<std::int32_t>(static_cast<std::uint16_t>(n.precision));
  // A length of -1 marks NULL at the end of the function. Starting from it means a read that
  // reports no length counts as NULL.
  std::int32_t length = -1;
  int rc;
  switch (n.valueType) {
    case kValueChar:
    case kValueNumeric: {
      char* buffer = tree.Text(ref.valueBuffer);
      if (buffer == nullptr) return kErrInternal;
      // CHAR needs its width plus the terminator. NUMERIC also needs room for a sign and a point:
      // with precision 5 and scale 2, "-123.45" takes 7 characters and the terminator, which is 5
      // + 3.
      const std::int32_t size = precision + (n.valueType == kValueChar ? 1 : 3);
      rc = GetColumnData(cx, index, 0, kIsamText, buffer, size, &length);
      // A value cut to the buffer still counts as read, so truncation goes on to the normal path
      // and the function returns 0.
      if (rc != 0 && rc != kIsamTruncated) return IsamFailure(cx, table, rc);
      if (n.valueType == kValueNumeric && length != -1) {
        // Normalised to the column's precision and scale; a value that does
        // not fit stays as read.
        char work[kNumericWork];
        const std::size_t have = std::strlen(buffer);
        // Both work arrays hold 512 bytes, and DecNormalise is told it may write size bytes. A
        // precision of 509 still fits (509 + 3), while from 510 on the text is left as the table
        // layer gave it.
        if (have < sizeof work && static_cast<std::size_t>(size) <= sizeof work) {
          std::memcpy(work, buffer, have + 1);
          char normal[kNumericWork];
          const int nr = DecNormalise(work, static_cast<std::int32_t>(have), normal, size,
                                      static_cast<std::int32_t>(n.precision), n.scale);
          // Only these two codes mean that normal was written. With precision 5 and scale 2,
          // "12.345" becomes "12.34" and is copied back, whereas "1234.5" has four integer digits
          // where three are allowed, so normal stays unset and must not be copied.
          if (nr == 0 || nr == kErrTruncated) std::memcpy(buffer, normal, std::strlen(normal) + 1);
        }
      }
      break;
    }
    case kValueInteger:
    case kValueDouble:
      rc = GetColumnData(cx, index, 0, kIsamDouble, &n.value.number, 8, &length);
      if (rc != 0) return IsamFailure(cx, table, rc);
      break;
    case kValueDate:
    case kValueTime:
      // The bytes go to the start of n.value, so this relies on the date and time members
      // beginning there.
      rc = ISAMGetData(table, column, 0, n.valueType == kValueDate ? kIsamDate : kIsamTime,
                       &n.value, 6, &length);
      if (rc != 0) return IsamFailure(cx, table, rc);
      break;
    case kValueTimestamp:
      rc = ISAMGetData(table, column, 0, kIsamTimestamp, &n.value, 16, &length);
      if (rc != 0) return IsamFailure(cx, table, rc);
      break;
    case kValueBinary: {
      char* block = tree.Text(ref.valueBuffer);
      if (block == nullptr) return kErrInternal;
      // The first 4 bytes of the block are kept for the byte count, so the data starts behind
      // them.
      rc = ISAMGetData(table, column, 0, kIsamBinary, block + 4, precision, &length);
      if (rc != 0 && rc != kIsamTruncated) return IsamFailure(cx, table, rc);
      // The count must describe the bytes held, not the length reported. With precision 10, a
      // reported 25 is stored as 10, and the -1 of a NULL as 0.
      const std::int32_t count = length < 0 ? 0 : (length > precision ? precision : length);
      std::memcpy(block, &count, 4);
      break;
    }
    default:
      return kErrNotSupported;
  }
  n.isNull = length == -1 ? 1 : 0;
  return 0;
}

}  // namespace

void SetTruth(Node& n, bool truth) {
  n.isNull = 0;
  n.value.number = truth ? 1.0 : 0.0;
}
void SetUnknown(Node& n) {
  n.isNull = 1;
  n.value.number = 0.0;
}

// Does the INTEGER and DOUBLE read of ReadColumn on its own. Neither the index nor the table
// pointer is tested here, so the caller must have established the conditions given at the
// declaration.
int EvaluateNumberColumn(ExecContext& cx, NodeIndex index) {
  Node& n = cx.tree[index];
  std::int32_t length = -1;
  if (int rc = GetColumnData(cx, index, 0, kIsamDouble, &n.value.number, 8, &length))
    return IsamFailure(cx, *n.columnRef.table, rc);
  n.isNull = length == -1 ? 1 : 0;
  return 0;
}

namespace {

int EvaluateColumnRef(ExecContext& cx, NodeIndex index) {
  Node& n = cx.tree[index];
  // ReadColumn fills the text buffer but does not set the offset that ValueText follows, so it is
  // set here before a source is chosen.
  if (n.valueType == kValueChar || n.valueType == kValueNumeric || n.valueType == kValueBinary)
    n.value.offset = n.columnRef.valueBuffer;
  // DISTINCT rows and grouped values live in the statement's result file.
  if (cx.tempHoldsRows)
    return ReadRecordValue(cx, n, n.columnRef.distinctPosition, n.columnRef.distinctWidth);
  // Comes after the DISTINCT test because a grouped column has a different position in a DISTINCT
  // record than in a group record.
  if (n.columnRef.groupColumn)
    return ReadRecordValue(cx, n, n.columnRef.groupPosition, n.columnRef.groupWidth);
  return ReadColumn(cx, index);
}

int EvaluateArith(ExecContext& cx, NodeIndex index) {
  ParseTree& tree = cx.tree;
  Node& n = tree[index];
  // ArithmeticOp writes a NUMERIC result to the buffer this offset names, so it must be set before
  // the call. The other scratch entries are work space only.
  if (n.valueType == kValueChar || n.valueType == kValueNumeric) n.value.offset = n.arith.scratch[0];
  // The result was computed before the DISTINCT record was written, so it is read back and the
  // operands are not evaluated again.
  if (cx.tempHoldsRows)
    return ReadRecordValue(cx, n, n.arith.distinctPosition, n.arith.distinctWidth);
  const ArithFields a = n.arith;
  if (int rc = Evaluate(cx, a.left)) return rc;
  // A NULL left operand settles the result, so the right one is not evaluated and cannot raise an
  // error, such as a zero divisor inside it.
  if (tree[a.left].isNull) {
    n.isNull = 1;
    return 0;
  }
  // Stays null for unary minus, which has no right operand.
  const Node* right = nullptr;
  if (a.right != kNoNode) {
    if (int rc = Evaluate(cx, a.right)) return rc;
    right = &tree[a.right];
    if (right->isNull) {
      n.isNull = 1;
      return 0;
    }
  }
  n.isNull = 0;
  StringOffset s1 = kNoString, s2 = kNoString, s3 = kNoString;
  // Only NUMERIC results need decimal work buffers: one for a product, three for a quotient. In
  // the remaining cases the offsets stay kNoString.
  if (n.valueType == kValueNumeric && a.op == kOpMultiply) s1 = a.scratch[1];
  if (n.valueType == kValueNumeric && a.op == kOpDivide) {
    s1 = a.scratch[1];
    s2 = a.scratch[2];
    s3 = a.scratch[3];
  }
  return ArithmeticOp(tree, n, tree[a.left], a.op, right, s1, s2, s3);
}

// AND over a right-leaning chain of ANDs: FALSE at the first operand that is
// false (the rest are not evaluated), else UNKNOWN if any operand was
// unknown, else TRUE.
int EvaluateAnd(ExecContext& cx, NodeIndex index) {
  ParseTree& tree = cx.tree;
  bool unknown = false;
  // For a AND (b AND c) the pair (operand, rest) goes from (a, b AND c) to (b, c) to (c, c), and
  // the equality of the two ends the loop.
  NodeIndex operand = tree[index].boolOp.left;
  NodeIndex rest = tree[index].boolOp.right;
  for (;;) {
    if (int rc = Evaluate(cx, operand)) return rc;
    const Node& o = tree[operand];
    // UNKNOWN is only remembered, because a later FALSE still makes the whole chain FALSE.
    if (o.isNull)
      unknown = true;
    else if (TruncatesToZero(o)) {
      SetTruth(tree[index], false);
      return 0;
    }
    if (operand == rest) break;  // that was the last operand
    if (!Valid(tree, rest)) return kErrInternal;
    const Node& r = tree[rest];
    // The nested AND is unrolled here instead of being passed to Evaluate, so a long chain does
    // not deepen the stack. The slots of the inner AND nodes are not written; only the outermost
    // one gets the result.
    if (r.kind == NodeKind::BoolOp && r.boolOp.op == kOpAnd) {
      operand = r.boolOp.left;
      rest = r.boolOp.right;
    } else {
      operand = rest;
    }
  }
  if (unknown)
    SetUnknown(tree[index]);
  else
    SetTruth(tree[index], true);
  return 0;
}

int EvaluateBoolOp(ExecContext& cx, NodeIndex index) {
  ParseTree& tree = cx.tree;
  const BoolOpFields b = tree[index].boolOp;
  switch (b.op) {
    case kOpAnd:
      return EvaluateAnd(cx, index);
    case kOpNot: {
      if (int rc = Evaluate(cx, b.left)) return rc;
      const Node& o = tree[b.left];
      if (o.isNull)
        SetUnknown(tree[index]);
      else
        SetTruth(tree[index], TruncatesToZero(o));
      return 0;
    }
    case kOpOr: {
      // Unlike AND, both sides are evaluated before the result is decided, so an error on the
      // right fails the OR even when the left is TRUE.
      if (int rc = Evaluate(cx, b.left)) return rc;
      if (int rc = Evaluate(cx, b.right)) return rc;
      const Node& l = tree[b.left];
      const Node& r = tree[b.right];
      Node& n = tree[index];
      if (!l.isNull && !TruncatesToZero(l))
        SetTruth(n, true);
      else if (r.isNull)
        SetUnknown(n);
      else if (!TruncatesToZero(r))
        SetTruth(n, true);
      else {
        // The right side is FALSE here and the left is not TRUE, so the OR takes over the left
        // value, FALSE or UNKNOWN.
        n.isNull = l.isNull;
        n.value.number = l.value.number;
      }
      return 0;
    }
    default:
      return kErrInternal;
  }
}

// Equality of a value with an IN list item, by the left value's type.
int InEqual(ExecContext& cx, Node& result, const Node& left, const Node& item, bool* equal) {
  ParseTree& tree = cx.tree;
  switch (left.valueType) {
    case kValueNumeric:
    case kValueInteger:
    case kValueDouble:
      // The IN node's own slot serves as scratch for the comparison. EvaluateIn overwrites it once
      // the list has been walked.
      if (int rc = CompareNumbers(tree, result, left, kOpEqual, item)) return rc;
      *equal = result.value.number == 1.0;
      return 0;
    case kValueChar:
      *equal = CompareChar(ValueText(tree, left), ValueText(tree, item)) == 0;
      return 0;
    case kValueDate:
      *equal = CompareDate(left.value.date, item.value.date) == 0;
      return 0;
    case kValueTime:
      *equal = CompareTime(left.value.time, item.value.time) == 0;
      return 0;
    case kValueTimestamp:
      *equal = CompareTimestamp(left.value.timestamp, item.value.timestamp) == 0;
      return 0;
    case kValueBinary:
      return kErrInternal;
    default:
      return kErrNotSupported;
  }
}

// Expects the left operand to have been evaluated already by EvaluateComparison. Items are
// evaluated one at a time up to the first match, and an empty list gives FALSE for IN and TRUE for
// NOT IN.
int EvaluateIn(ExecContext& cx, NodeIndex index) {
  ParseTree& tree = cx.tree;
  const ComparisonFields c = tree[index].comparison;
  if (tree[c.left].isNull) {
    SetUnknown(tree[index]);
    return 0;
  }
  bool found = false;
  for (NodeIndex item = c.right; item != kNoNode; item = tree[item].valueListItem.next) {
    if (!Valid(tree, item) || tree[item].kind != NodeKind::ValueListItem) return kErrInternal;
    const NodeIndex value = tree[item].valueListItem.item;
    if (int rc = Evaluate(cx, value)) return rc;
    if (tree[value].isNull) continue;
    bool equal = false;
    if (int rc = InEqual(cx, tree[index], tree[c.left], tree[value], &equal)) return rc;
    if (equal) {
      found = true;
      break;
    }
  }
  SetTruth(tree[index], c.op == kOpIn ? found : !found);
  return 0;
}

// Turns a three-way result into a truth value. Only the sign of c counts, as the date and time
// comparisons promise no particular magnitude. The default stands for >, so callers must first
// check that op is one of the six ordering operators.
bool Holds(int op, int c) {
  switch (op) {
    case kOpEqual: return c == 0;
    case kOpNotEqual: return c != 0;
    case kOpLessEqual: return c <= 0;
    case kOpLess: return c < 0;
    case kOpGreaterEqual: return c >= 0;
    default: return c > 0;
  }
}

// LIKE of a table's character column, matched where the table holds the
// text instead of on a copy: the answer of the general path below, which
// reads the value into the column's buffer of its width first. done stays
// false when the table layer has no view of the value (the general path
// then runs).
int EvaluateLikeInPlace(ExecContext& cx, NodeIndex index, bool& done) {
  ParseTree& tree = cx.tree;
  const ComparisonFields c = tree[index].comparison;
  Node& left = tree[c.left];
  const ColumnRefFields& ref = left.columnRef;
  std::string_view text;
  bool isNull = false;
  const int peeked = ISAMPeekText(*ref.table, static_cast<std::int16_t>(ref.column), text, isNull);
  // Nothing has been written to any slot yet, so the general path can start from scratch.
  if (peeked == kIsamNotSupported) return 0;
  // Set before the failure test, so that a real read error is returned to the caller and not
  // retried through the general path.
  done = true;
  if (peeked != 0) return IsamFailure(cx, *ref.table, peeked);
  // The buffer the general path reads into holds the column's width.
  const auto width = static_cast<std::size_t>(static_cast<std::uint16_t>(left.precision));
  // With a width of 5, "abcdefg" is matched as "abcde", the same text the general path would see.
  if (text.size() > width) text = text.substr(0, width);
  left.isNull = isNull ? 1 : 0;
  // Evaluated even when the left side is NULL, as in the general path, so both report the same
  // errors.
  if (int rc = Evaluate(cx, c.right)) return rc;
  const Node& r = tree[c.right];
  Node& n = tree[index];
  if (isNull || r.isNull) {
    SetUnknown(n);
    return 0;
  }
  n.isNull = 0;
  // The view need not end in a NUL, so its length is passed explicitly; the pattern is an ordinary
  // terminated text.
  const bool match = LikeMatch(0, text.data(), static_cast<std::int32_t>(text.size()),
                               ValueText(tree, r), kNts, 1) == 1;
  SetTruth(n, match == (c.op == kOpLike));
  return 0;
}

int EvaluateComparison(ExecContext& cx, NodeIndex index) {
  ParseTree& tree = cx.tree;
  const ComparisonFields c = tree[index].comparison;
  if ((c.op == kOpLike || c.op == kOpNotLike) && !cx.tempHoldsRows && Valid(tree, c.left)) {
    const Node& left = tree[c.left];
    if (left.kind == NodeKind::ColumnRef && left.valueType == kValueChar &&
        !left.columnRef.groupColumn && left.columnRef.table != nullptr) {
      bool done = false;
      const int rc = EvaluateLikeInPlace(cx, index, done);
      if (done) return rc;
    }
  }
  if (int rc = Evaluate(cx, c.left)) return rc;
  if (c.op == kOpIn || c.op == kOpNotIn) return EvaluateIn(cx, index);
  if (int rc = Evaluate(cx, c.right)) return rc;
  const Node& l = tree[c.left];
  const Node& r = tree[c.right];
  Node& n = tree[index];

  if (CompareNullSides(l, c.op, r, n)) return 0;
  n.isNull = 0;
  const bool ordered = c.op >= kOpEqual && c.op <= kOpGreater;
  switch (l.valueType) {
    case kValueBinary: {
      if (c.op != kOpEqual && c.op != kOpNotEqual) return kErrInternal;
      const char* a = tree.Text(l.value.offset);
      const char* b = tree.Text(r.value.offset);
      if (a == nullptr || b == nullptr) return kErrInternal;
      std::int32_t la, lb;
      std::memcpy(&la, a, 4);
      std::memcpy(&lb, b, 4);
      const bool equal = la == lb && std::memcmp(a + 4, b + 4, static_cast<std::size_t>(la)) == 0;
      SetTruth(n, equal == (c.op == kOpEqual));
      return 0;
    }
    case kValueChar: {
      const char* a = ValueText(tree, l);
      const char* b = ValueText(tree, r);
      if (ordered) {
        SetTruth(n, Holds(c.op, CompareChar(a, b)));
        return 0;
      }
      if (c.op == kOpLike || c.op == kOpNotLike) {
        const bool match = LikeMatch(0, a, kNts, b, kNts, 1) == 1;
        SetTruth(n, match == (c.op == kOpLike));
        return 0;
      }
      return kErrInternal;
    }
    case kValueNumeric:
    case kValueInteger:
    case kValueDouble:
      return CompareNumbers(tree, n, l, c.op, r);
    case kValueDate:
      if (!ordered) return kErrInternal;
      SetTruth(n, Holds(c.op, CompareDate(l.value.date, r.value.date)));
      return 0;
    case kValueTime:
      if (!ordered) return kErrInternal;
      SetTruth(n, Holds(c.op, CompareTime(l.value.time, r.value.time)));
      return 0;
    case kValueTimestamp:
      if (!ordered) return kErrInternal;
      SetTruth(n, Holds(c.op, CompareTimestamp(l.value.timestamp, r.value.timestamp)));
      return 0;
    default:
      return kErrNotSupported;
  }
}

}  // namespace

bool CompareNullSides(const Node& left, int op, const Node& right, Node& n) {
  // IS [NOT] NULL, and = / <> with a parameter whose value is NULL.
  if (right.isNull && (right.kind == NodeKind::NullLit || right.kind == NodeKind::Param) &&
      (op == kOpEqual || op == kOpNotEqual)) {
    SetTruth(n, (left.isNull != 0) == (op == kOpEqual));
    return true;
  }
  if (left.isNull || right.isNull) {
    SetUnknown(n);
    return true;
  }
  return false;
}


int Evaluate(ExecContext& cx, NodeIndex index) {
  ParseTree& tree = cx.tree;
  if (!Valid(tree, index)) return kErrInternal;
  Node& n = tree[index];
  switch (n.kind) {
    case NodeKind::StringLit:
      n.isNull = 0;
      n.value.offset = n.stringLit.text;
      return 0;
    case NodeKind::NumberLit:
      n.isNull = 0;
      if (n.valueType == kValueNumeric) {
        n.value.offset = n.numberLit.text;
        if (n.numberLit.read == 0) ReadNumericLiteral(tree, n);
      } else if (n.valueType == kValueInteger)
        n.value.number = n.numberLit.value;
      else
        return kErrInternal;
      return 0;
    case NodeKind::UserLit:
      // The user name of this table layer is the empty text (ValueText of
      // "no text").
      n.isNull = 0;
      n.value.offset = kNoString;
      return 0;
    case NodeKind::NullLit:
      n.isNull = 1;
      return 0;
    case NodeKind::DateLit:
      n.isNull = 0;
      n.value.date = n.dateLit.date;
      return 0;
    case NodeKind::TimeLit:
      n.isNull = 0;
      n.value.time = n.timeLit.time;
      return 0;
    case NodeKind::TimestampLit:
      n.isNull = 0;
      n.value.timestamp = n.timestampLit.timestamp;
      return 0;
    case NodeKind::Param:
      return 0;  // the statement interface placed this execution's value
    case NodeKind::ColumnRef:
      return EvaluateColumnRef(cx, index);
    case NodeKind::Aggregate:
      // Always read from the result file: the group record, or the DISTINCT
      // record made from it.
      if (n.valueType == kValueChar || n.valueType == kValueNumeric)
        n.value.offset = n.aggregate.valueBuffer;
      if (n.valueType == kValueBinary) return kErrInternal;
      if (cx.tempHoldsRows)
        return ReadRecordValue(cx, n, n.aggregate.distinctPosition, n.aggregate.distinctWidth);
      return ReadRecordValue(cx, n, n.aggregate.groupPosition, n.aggregate.groupWidth);
    case NodeKind::Arith:
      return EvaluateArith(cx, index);
    case NodeKind::BoolOp:
      return EvaluateBoolOp(cx, index);
    case NodeKind::Comparison:
      return EvaluateComparison(cx, index);
    default:
      return kErrInternal;
  }
}
