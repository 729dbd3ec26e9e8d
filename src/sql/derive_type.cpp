// Operator result types in two stages: the value types decide whether the
// operator applies and in which class it computes; the SQL types then give
// the reported type, precision and scale.
#include "sql/derive_type.h"

#include <algorithm>

#include "resources/messages.h"
#include "sql/lexer.h"

namespace {

using namespace sqltype;

// The four type attributes of a node, held as a value. DeriveType reads both operands into copies
// first, so the known operand stays fixed while Put rewrites the other node, and a unary minus can
// use one node as both sides.
struct Fields {
  std::int16_t valueType;
  std::int16_t sqlType;
  std::uint32_t precision;
  std::int16_t scale;
};

Fields Of(const Node& n) { return {n.valueType, n.sqlType, n.precision, n.scale}; }

void Put(Node& n, const Fields& f) {
  n.valueType = f.valueType;
  n.sqlType = f.sqlType;
  n.precision = f.precision;
  n.scale = f.scale;
}

// Doubles as the result of subtracting two dates and as the type an untyped operand takes when it
// is added to a date.
constexpr Fields kIntegerFields{kValueInteger, kInteger, 10, 0};

bool IsNumberClass(std::int16_t v) {
  return v == kValueInteger || v == kValueNumeric || v == kValueDouble;
}

// Operators that never apply to a date operand.
bool RefusedForDate(int op) {
  // Assignment, comparisons, IN, NOT IN, addition and subtraction pass. Adding two dates is
  // refused separately in DeriveType, because a date plus a number is valid.
  switch (op) {
    case kOpLike:
    case kOpNotLike:
    case kOpNegate:
    case kOpMultiply:
    case kOpDivide:
    case kOpNot:
    case kOpAnd:
    case kOpOr:
      return true;
    default:
      return false;
  }
}

bool IsExact(std::int16_t t) {
  return t == kBit || t == kTinyint || t == kSmallint || t == kInteger || t == kBigint ||
         t == kNumeric || t == kDecimal;
}
bool IsApprox(std::int16_t t) { return t == kFloat || t == kReal || t == kDouble; }
bool IsCharType(std::int16_t t) { return t == kChar || t == kVarchar || t == kLongVarchar; }
bool IsBinaryType(std::int16_t t) {
  return t == kBinary || t == kVarbinary || t == kLongVarbinary;
}
bool IsKnownType(std::int16_t t) {
  return IsExact(t) || IsApprox(t) || IsCharType(t) || IsBinaryType(t) || t == kDate ||
         t == kTime || t == kTimestamp;
}

// Returns the code along with setting the text, so a caller can refuse in a single return
// statement.
int Refuse(char* errorArg, int op) {
  OperatorName(errorArg, op);
  return kErrInvalidOperand;
}

// Precision of a sum or product of exact types other than the big ones.
bool FixedExactPrecision(std::int16_t t, std::uint32_t& p) {
  // Leaves p unset for DECIMAL, NUMERIC and BIGINT; the caller then computes the precision from
  // the operands.
  switch (t) {
    case kInteger: p = 10; return true;
    case kSmallint: p = 5; return true;
    case kTinyint: p = 3; return true;
    case kBit: p = 1; return true;
    default: return false;
  }
}

int ExactPair(char* errorArg, int op, const Fields& l, const Fields& r, Fields& out) {
  // The first entry that either operand has becomes the result type, so the order matters:
  // SMALLINT with NUMERIC gives NUMERIC. The list holds every type IsExact accepts, so a match is
  // certain.
  static constexpr std::int16_t kRanking[] = {kDecimal, kNumeric, kBigint, kInteger,
                                              kSmallint, kTinyint, kBit};
  for (std::int16_t t : kRanking) {
    if (l.sqlType == t || r.sqlType == t) {
      out.sqlType = t;
      break;
    }
  }
  const int sL = l.scale, sR = r.scale;
  // Signed, so that a scale larger than the precision gives a negative digit count below instead
  // of wrapping round.
  const long pL = static_cast<long>(l.precision), pR = static_cast<long>(r.precision);
  switch (op) {
    case kOpAssign:
    case kOpEqual:
    case kOpNotEqual:
    case kOpLessEqual:
    case kOpLess:
    case kOpGreaterEqual:
    case kOpGreater:
    case kOpIn:
    case kOpNotIn:
    case kOpNegate:
      out.precision = l.precision;
      out.scale = l.scale;
      return 0;
    case kOpAdd:
    case kOpSubtract: {
      // Keeps the larger scale and the larger count of integer digits, plus one digit for a carry.
      // DECIMAL(5,2) + DECIMAL(7,1) has scale 2 and 3 or 6 integer digits, giving precision 2 + 1
      // + 6 = 9.
      const int s = std::max(sL, sR);
      out.scale = static_cast<std::int16_t>(s);
      if (!FixedExactPrecision(out.sqlType, out.precision))
        out.precision = static_cast<std::uint32_t>(s + 1 + std::max(pL - sL, pR - sR));
      return 0;
    }
    case kOpMultiply:
    case kOpDivide:
      // Scales and precisions add up: DECIMAL(5,2) times DECIMAL(4,1) gives precision 9 and scale
      // 3.
      out.scale = static_cast<std::int16_t>(sL + sR);
      if (!FixedExactPrecision(out.sqlType, out.precision))
        out.precision = static_cast<std::uint32_t>(pL + pR);
      return 0;
    // LIKE, NOT LIKE, NOT, AND and OR end here for exact numbers.
    default:
      return Refuse(errorArg, op);
  }
}

// Stage 2: the reported SQL type, precision and scale; out.valueType is set.
int ByTypes(char* errorArg, int op, const Fields& l, const Fields& r, Fields& out) {
  const std::int16_t dL = l.sqlType, dR = r.sqlType;
  // Default for the types without a scale; the exact, DATE and TIMESTAMP branches overwrite it.
  out.scale = kNoScale;
  auto take = [&](std::int16_t type, std::uint32_t p) {
    out.sqlType = type;
    out.precision = p;
    return 0;
  };
  // Tests the left type only. An unknown right type matches no branch below and falls through to
  // the last return.
  if (!IsKnownType(dL)) return kErrNotSupported;
  if (IsExact(dL)) {
    if (IsExact(dR)) return ExactPair(errorArg, op, l, r, out);
    if (IsApprox(dR)) return take(dR, r.precision);
  } else if (dL == kFloat) {
    // Among approximate types DOUBLE outranks FLOAT and FLOAT outranks REAL, on whichever side
    // they stand; any of them outranks an exact type.
    if (dR == kFloat || dR == kDouble) return take(dR, r.precision);
    if (IsExact(dR) || dR == kReal) return take(kFloat, l.precision);
  } else if (dL == kReal) {
    if (IsApprox(dR)) return take(dR, r.precision);
    if (IsExact(dR)) return take(kReal, l.precision);
  } else if (dL == kDouble) {
    if (dR == kDouble) return take(kDouble, r.precision);
    if (IsExact(dR) || dR == kFloat || dR == kReal) return take(kDouble, l.precision);
  } else if (dL == kChar) {
    // CHAR yields to VARCHAR, and both yield to LONG VARCHAR, on either side. The binary types
    // below rank the same way.
    if (IsCharType(dR)) return take(dR, r.precision);
  } else if (dL == kVarchar) {
    if (dR == kChar) return take(kVarchar, l.precision);
    if (dR == kVarchar || dR == kLongVarchar) return take(dR, r.precision);
  } else if (dL == kLongVarchar) {
    if (dR == kChar || dR == kVarchar) return take(kLongVarchar, std::max(l.precision, r.precision));
    if (dR == kLongVarchar) return take(kLongVarchar, r.precision);
  } else if (dL == kBinary) {
    if (IsBinaryType(dR)) return take(dR, r.precision);
  } else if (dL == kVarbinary) {
    if (dR == kVarbinary || dR == kLongVarbinary) return take(dR, r.precision);
    if (dR == kBinary) return take(kVarbinary, l.precision);
  } else if (dL == kLongVarbinary) {
    if (dR == kLongVarbinary) return take(kLongVarbinary, r.precision);
    if (dR == kBinary || dR == kVarbinary) return take(kLongVarbinary, l.precision);
  } else if (dL == kDate) {
    if (dR == kDate) {
      // Relies on the operator codes being ordered: assignment, the comparisons, IN and NOT IN
      // come before all others, as in the table in OperatorName.
      if (op <= kOpNotIn) {
        out.sqlType = kDate;
        out.precision = l.precision;
        out.scale = l.scale;
        return 0;
      }
      if (op == kOpSubtract) {
        // Replaces the whole result, including the value type DeriveType had set to date, because
        // the difference of two dates is a number.
        out = kIntegerFields;
        return 0;
      }
      return Refuse(errorArg, op);
    }
  } else if (dL == kTime) {
    if (dR == kTime) return take(kTime, r.precision);
  } else if (dL == kTimestamp) {
    if (dR == kTimestamp) {
      // The return value is dropped because the scale must still be set after take.
      take(kTimestamp, r.precision);
      out.scale = 3;
      return 0;
    }
  }
  // Reached by pairs from different families, such as CHAR with BINARY.
  return kErrInternal;
}

// Stage 1 with the untyped operand on one side; `known` is the typed one,
// `untyped` the node that takes its type. knownOnLeft tells the side.
int OneSideUntyped(char* errorArg, int op, Node& untyped, const Fields& known, bool knownOnLeft,
                   Fields& out) {
  // With a date, the operator decides what the untyped side becomes: for + an integer, so the
  // result is a date; for - another date, so the result is an integer. Refusal comes before any
  // Put, so a failure leaves the tree unchanged.
  if (known.valueType == kValueDate) {
    if (RefusedForDate(op)) return Refuse(errorArg, op);
    if (op == kOpAdd) {
      Put(untyped, kIntegerFields);
      out = knownOnLeft ? Fields{kValueDate, kDate, 10, 0} : known;
      return 0;
    }
    if (op == kOpSubtract) {
      Put(untyped, known);
      out = kIntegerFields;
      return 0;
    }
  }
  // Otherwise the untyped side copies the known one and the result is the same, with no widening:
  // NUMERIC(8,2) * ? reports NUMERIC(8,2).
  Put(untyped, known);
  out = known;
  return 0;
}

}  // namespace

void OperatorName(char* errorArg, int op) {
  // Indexed by operator code, so entries must stay in code order. The two "-" entries are unary
  // minus and subtraction.
  static const char* const kNames[] = {"<assignment>", "=",  "<>",     "<=", "<", ">=", ">",
                                       "IN",           "NOT IN", "LIKE", "NOT LIKE", "-",  "+",
                                       "-",            "*",  "/",      "NOT", "AND", "OR"};
  const bool known = op >= 0 && op < static_cast<int>(sizeof kNames / sizeof kNames[0]);
  SetErrorArg(errorArg, known ? kNames[op] : "");
}

// Writes the outputs only on success and skips null ones. It can also change the tree, since an
// untyped operand takes its type here.
int DeriveType(char* errorArg, ParseTree& tree, NodeIndex left, NodeIndex right, int op,
               std::int16_t* valueType, std::int16_t* sqlType, std::uint32_t* precision,
               std::int16_t* scale) {
  if (left >= tree.nodes.size()) return kErrInternal;
  if (right == kNoNode) {
    if (op != kOpNegate) return kErrInternal;
    if (tree[left].valueType == kValueUnknown) return kErrParamType;
    // Unary minus runs through the binary rules with the operand on both sides, so NUMERIC(8,2)
    // keeps its precision and scale and a date is refused.
    right = left;
  } else if (right >= tree.nodes.size()) {
    return kErrInternal;
  }
  const Fields l = Of(tree[left]);
  const Fields r = Of(tree[right]);
  Fields out{};
  int rc = 0;
  // Neither side can lend the other a type.
  if (l.valueType == kValueUnknown && r.valueType == kValueUnknown) {
    rc = kErrParamType;
  } else if (l.valueType == kValueUnknown) {
    rc = OneSideUntyped(errorArg, op, tree[left], r, false, out);
  } else if (r.valueType == kValueUnknown) {
    rc = OneSideUntyped(errorArg, op, tree[right], l, true, out);
  } else if (l.valueType != r.valueType) {
    if (IsNumberClass(l.valueType) && IsNumberClass(r.valueType)) {
      // Set before ByTypes, which normally fills only the other three fields. INTEGER +
      // NUMERIC(8,2) computes as numeric and reports NUMERIC with scale 2 and precision 2 + 1 + 10
      // = 13.
      out.valueType = (l.valueType == kValueDouble || r.valueType == kValueDouble) ? kValueDouble
                                                                                   : kValueNumeric;
      rc = ByTypes(errorArg, op, l, r, out);
    } else if (l.valueType == kValueDate && IsNumberClass(r.valueType)) {
      if (op == kOpAdd || op == kOpSubtract)
        out = {kValueDate, l.sqlType, l.precision, l.scale};
      else
        rc = Refuse(errorArg, op);
    } else if (r.valueType == kValueDate && IsNumberClass(l.valueType)) {
      // Only addition works in this order; a number minus a date is refused.
      if (op == kOpAdd)
        out = {kValueDate, r.sqlType, r.precision, r.scale};
      else
        rc = Refuse(errorArg, op);
    } else {
      rc = Refuse(errorArg, op);
    }
  } else {
    if (l.valueType == kValueDate && (RefusedForDate(op) || op == kOpAdd)) {
      rc = Refuse(errorArg, op);
    } else {
      out.valueType = l.valueType;
      rc = ByTypes(errorArg, op, l, r, out);
    }
  }
  if (rc != 0) return rc;
  if (valueType) *valueType = out.valueType;
  if (sqlType) *sqlType = out.sqlType;
  if (precision) *precision = out.precision;
  if (scale) *scale = out.scale;
  return 0;
}
