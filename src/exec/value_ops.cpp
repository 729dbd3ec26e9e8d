// The value routines under Evaluate: text, number and date comparisons,
// arithmetic, calendar arithmetic and the LIKE matcher.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <system_error>

#include "exec/decimal.h"
#include "exec/evaluate.h"
#include "platform/env.h"
#include "resources/messages.h"

namespace {

constexpr double kDoubleRange = 1.7e308;

bool IsNumeric(std::int16_t t) {
  return t == kValueNumeric || t == kValueInteger || t == kValueDouble;
}
bool IsDateLike(std::int16_t t) {
  return t == kValueDate || t == kValueTime || t == kValueTimestamp;
}
// Value types the engine knows but that cannot take part in numbers.
bool IsNonNumber(std::int16_t t) {
  return t == kValueBinary || t == kValueChar || IsDateLike(t);
}

int Sign(int c) { return c < 0 ? -1 : (c > 0 ? 1 : 0); }

// Truncation toward zero into 32 bits, saturating instead of overflowing.
std::int32_t TruncateToLong(double v) {
  if (std::isnan(v)) return 0;
  if (v >= 2147483647.0) return 2147483647;
  if (v <= -2147483648.0) return -2147483647 - 1;
  return static_cast<std::int32_t>(v);
}

// Decimal text as a double. The zero of scale 0 is the empty text, which the
// number parser would refuse.
int DecimalToDouble(const char* text, double* out) {
  if (text[0] == '\0') {
    *out = 0.0;
    return 0;
  }
  return ParseNumber(text, kNts, 0, -kDoubleRange, kDoubleRange, out);
}

// A NUMERIC literal whose text ReadNumericLiteral has read.
bool LiteralRead(const Node& n) {
  return n.kind == NodeKind::NumberLit && n.numberLit.read != 0 && n.value.offset == n.numberLit.text;
}

// Decimal text of a NUMERIC value as a double; a literal's as read once.
int NumericToDouble(const ParseTree& tree, const Node& n, double* out) {
  if (LiteralRead(n)) {
    *out = n.numberLit.readValue;
    return n.numberLit.readCode;
  }
  return DecimalToDouble(ValueText(tree, n), out);
}

// An INTEGER value (a double that may carry a fraction and exceed 32 bits)
// as decimal text: the shortest digits that read back as the same double,
// "" for zero. False for an infinity or NaN. text holds kWholeTextSize.
constexpr std::size_t kWholeTextSize = 400;  // the longest fixed form of a double, and more
bool DoubleToDecimalText(double v, char* text) {
  if (!std::isfinite(v)) return false;
  char raw[kWholeTextSize];
  const auto [end, ec] = std::to_chars(raw, raw + sizeof raw - 1, v, std::chars_format::fixed);
  if (ec != std::errc()) return false;
  *end = '\0';
  const char* digits = raw[0] == '-' ? raw + 1 : raw;
  while (*digits == '0') ++digits;  // "0.5" is ".5", and zero has no digits
  char* out = text;
  if (*digits != '\0' && raw[0] == '-') *out++ = '-';
  std::strcpy(out, digits);
  return true;
}

// -1, 0 or 1 as a text compares with b by DecCompare.
int DecOrder(const char* a, const char* b) {
  double less = 0.0, equal = 0.0;
  DecCompare(a, kOpLess, b, &less);
  DecCompare(a, kOpEqual, b, &equal);
  return less == 1.0 ? -1 : (equal == 1.0 ? 0 : 1);
}

// The order of a finite double's shortest text (DoubleToDecimalText) and a
// literal's decimal text, from the literal's nearest double and the order of
// that double's text: the decimals that read as one double lie together,
// those of a higher double all above them, so a value other than nearest
// is ordered as the doubles are.
int CompareWithLiteral(double v, double nearest, int nearestOrder) {
  return v < nearest ? -1 : (v > nearest ? 1 : nearestOrder);
}

// Analysis sized the buffers of INTEGER-with-NUMERIC arithmetic for an
// integral INTEGER of at most its precision in digits. Such a value joins
// the decimal arithmetic as its exact digits.
bool IntegerFitsItsPrecision(const Node& n) {
  const double v = n.value.number;
  const int digits = std::min(static_cast<int>(n.precision & 0xFFFFu), 15);
  return std::trunc(v) == v && std::fabs(v) < std::pow(10.0, digits);
}
// The digits of such a value, the empty text for zero; text holds 24.
void IntegerToNumericText(double v, char* text) {
  if (v == 0.0)
    text[0] = '\0';
  else
    std::snprintf(text, 24, "%.0f", v);
}

// A double result in a NUMERIC result node, cut to its scale like a NUMERIC
// value read from a column; 1011 when its integer digits do not fit.
int DoubleToNumericResult(ParseTree& tree, Node& result, double v) {
  char text[kWholeTextSize];
  if (!DoubleToDecimalText(v, text)) return kErrOutOfRange;
  char* out = tree.Text(result.value.offset);
  if (out == nullptr) return kErrInternal;
  const int precision = static_cast<int>(result.precision & 0xFFFFu);
  const int scale = result.scale < 0 ? 0 : result.scale;
  const int rc = DecNormalise(text, kNts, out, precision + 3, precision, scale);
  return rc == kErrTruncated ? 0 : rc;
}

// True for the operators 1..6 on a comparison result c.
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

int Mirror(int op) {
  switch (op) {
    case kOpLessEqual: return kOpGreaterEqual;
    case kOpLess: return kOpGreater;
    case kOpGreaterEqual: return kOpLessEqual;
    case kOpGreater: return kOpLess;
    default: return op;
  }
}

// Exact comparison: a NaN is neither below, equal to nor above any double
// (itself included), so of the six operators only <> holds for it. This is
// also what the table layer's restrictions assume when they leave NaNs out.
int CompareDoubles(Node& result, double a, int op, double b) {
  bool holds;
  if (a != a || b != b) {
    holds = op == kOpNotEqual;
  } else {
    holds = Holds(op, a < b ? -1 : (a > b ? 1 : 0));
  }
  result.value.number = holds ? 1.0 : 0.0;
  return 0;
}

int DoubleOp(double a, int op, double b, double* out) {
  switch (op) {
    case kOpNegate: *out = -a; return 0;
    case kOpAdd: *out = a + b; return 0;
    case kOpSubtract: *out = a - b; return 0;
    case kOpMultiply: *out = a * b; return 0;
    case kOpDivide:
      if (b == 0.0) return kErrDivisionByZero;
      *out = a / b;
      return 0;
    default: return kErrInternal;
  }
}

int DoubleArithmetic(Node& result, double a, int op, double b) {
  return DoubleOp(a, op, b, &result.value.number);
}

// ---- Calendar ---------------------------------------------------------------

constexpr std::int64_t kFirstYear = 0;
constexpr std::int64_t kLastYear = 9999;

std::int64_t FloorDiv(std::int64_t a, std::int64_t b) {
  std::int64_t q = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return q;
}

// Days from 1970-01-01 of a proleptic Gregorian date with month 1..12
// (day may be any number: it just counts on from the first of the month).
std::int64_t DaysFromCivil(std::int64_t y, std::int64_t m, std::int64_t d) {
  y -= m <= 2;
  const std::int64_t era = FloorDiv(y, 400);
  const std::int64_t yoe = y - era * 400;
  const std::int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

void CivilFromDays(std::int64_t z, std::int64_t* y, std::int64_t* m, std::int64_t* d) {
  z += 719468;
  const std::int64_t era = FloorDiv(z, 146097);
  const std::int64_t doe = z - era * 146097;
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const std::int64_t mp = (5 * doy + 2) / 153;
  *d = doy - (153 * mp + 2) / 5 + 1;
  *m = mp < 10 ? mp + 3 : mp - 9;
  *y = yoe + era * 400 + (*m <= 2);
}

// Day number of a date record, a month or day beyond its range carrying over
// (month 0 is December of the year before, day 0 the last of the month before).
std::int64_t DayNumber(const DateValue& date) {
  const std::int64_t months = static_cast<std::int64_t>(date.month) - 1;
  const std::int64_t year = date.year + FloorDiv(months, 12);
  const std::int64_t month = months - FloorDiv(months, 12) * 12 + 1;
  return DaysFromCivil(year, month, 1) + static_cast<std::int64_t>(date.day) - 1;
}

}  // namespace

int CompareChar(const char* a, const char* b) {
  const std::size_t la = std::strlen(a);
  const std::size_t lb = std::strlen(b);
  if (la == lb) return Sign(platform::CompareText(a, la, b, lb));
  if (la < lb) return -CompareChar(b, a);
  const int c = platform::CompareText(a, lb, b, lb);
  if (c != 0) return Sign(c);
  for (std::size_t i = lb; i < la; ++i)
    if (a[i] != ' ') return Sign(static_cast<signed char>(a[i]) - 32);
  return 0;
}

bool EqualChar(std::string_view a, std::string_view b) {
  a = a.substr(0, a.find('\0'));
  b = b.substr(0, b.find('\0'));
  if (a.size() < b.size()) std::swap(a, b);
  // The longer one's bytes past the shorter's length must be blanks.
  for (std::size_t i = b.size(); i < a.size(); ++i)
    if (a[i] != ' ') return false;
  return platform::CompareText(a.data(), b.size(), b.data(), b.size()) == 0;
}

void ReadNumericLiteral(const ParseTree& tree, Node& n) {
  NumberLitFields& f = n.numberLit;
  const char* text = ValueText(tree, n);
  f.readCode = DecimalToDouble(text, &f.readValue);
  // The nearest double: from_chars rounds to nearest, where the parser's
  // overflow and underflow answers would not.
  f.nearestOrder = 2;
  const bool negative = text[0] == '-';
  const char* digits = negative ? text + 1 : text;
  const char* end = digits + std::strlen(digits);
  double magnitude = 0.0;
  bool parsed = *digits == '\0';
  if (!parsed) {
    const auto [stop, ec] = std::from_chars(digits, end, magnitude, std::chars_format::fixed);
    parsed = ec == std::errc() && stop == end && std::isfinite(magnitude);
  }
  char shortest[kWholeTextSize];
  if (parsed) {
    const double nearest = negative ? -magnitude : magnitude;
    if (DoubleToDecimalText(nearest, shortest)) {
      f.nearest = nearest;
      f.nearestOrder = DecOrder(shortest, text);
    }
  }
  f.read = 1;
}

int CompareNumbers(ParseTree& tree, Node& result, const Node& left, int op, const Node& right) {
  if (op < kOpEqual || op > kOpGreater) return kErrInternal;
  const std::int16_t lt = left.valueType;
  const std::int16_t rt = right.valueType;
  // Doubles either side, the case of most rows, first.
  if ((lt == kValueInteger || lt == kValueDouble) && (rt == kValueInteger || rt == kValueDouble))
    return CompareDoubles(result, left.value.number, op, right.value.number);
  if (IsNonNumber(lt) || IsNonNumber(rt)) return kErrInternal;
  if (!IsNumeric(lt) || !IsNumeric(rt)) return kErrNotSupported;

  if (lt == kValueNumeric && rt == kValueNumeric)
    return DecCompare(ValueText(tree, left), op, ValueText(tree, right), &result.value.number);
  if (lt == kValueNumeric) return CompareNumbers(tree, result, right, Mirror(op), left);
  if (rt == kValueNumeric) {
    // An INTEGER compares with its whole value, fraction and all.
    if (lt == kValueInteger && LiteralRead(right) && right.numberLit.nearestOrder != 2 &&
        std::isfinite(left.value.number)) {
      result.value.number =
          Holds(op, CompareWithLiteral(left.value.number, right.numberLit.nearest,
                                       right.numberLit.nearestOrder))
              ? 1.0
              : 0.0;
      return 0;
    }
    char text[kWholeTextSize];
    if (lt == kValueInteger && DoubleToDecimalText(left.value.number, text))
      return DecCompare(text, op, ValueText(tree, right), &result.value.number);
    double r;
    if (int rc = NumericToDouble(tree, right, &r)) return rc;
    return CompareDoubles(result, left.value.number, op, r);
  }
  return CompareDoubles(result, left.value.number, op, right.value.number);
}

int ArithmeticOp(ParseTree& tree, Node& result, const Node& left, int op, const Node* right,
                 StringOffset scratch1, StringOffset scratch2, StringOffset scratch3) {
  if (op < kOpNegate || op > kOpDivide) return kErrInternal;
  const bool unary = op == kOpNegate;
  if (!unary && right == nullptr) return kErrInternal;
  const std::int16_t lt = left.valueType;
  const std::int16_t rt = unary ? lt : right->valueType;

  // Dates: a day count either side of +, a day count or a date after -.
  if (lt == kValueDate) {
    if (op == kOpAdd && IsNumeric(rt)) {
      AddDays(left.value.date, ToLong(tree, *right), &result.value.date);
      return 0;
    }
    if (op == kOpSubtract && IsNumeric(rt)) {
      const std::int32_t days = ToLong(tree, *right);
      // The negation of the most negative count saturates like the count did.
      AddDays(left.value.date, days == -2147483647 - 1 ? 2147483647 : -days, &result.value.date);
      return 0;
    }
    if (op == kOpSubtract && rt == kValueDate) {
      result.value.number = static_cast<double>(DaysBetween(left.value.date, right->value.date));
      return 0;
    }
    if (op == kOpSubtract && rt == kValueTimestamp) return kErrNotSupported;
    return kErrInternal;
  }
  if (lt == kValueBinary || lt == kValueChar || lt == kValueTime || lt == kValueTimestamp)
    return kErrInternal;
  if (!IsNumeric(lt)) return kErrNotSupported;
  if (rt == kValueDate) {
    if (op != kOpAdd) return kErrInternal;
    AddDays(right->value.date, ToLong(tree, left), &result.value.date);
    return 0;
  }
  if (IsNonNumber(rt)) return kErrInternal;
  if (!IsNumeric(rt)) return kErrNotSupported;

  // Which side is decimal text, and whether the other side is an INTEGER
  // that joins it as text or a DOUBLE that turns it into a double.
  const bool leftNumeric = lt == kValueNumeric;
  const bool rightNumeric = rt == kValueNumeric;
  if (leftNumeric || rightNumeric) {
    const bool asText =
        (leftNumeric || lt == kValueInteger) && (rightNumeric || rt == kValueInteger);
    // An INTEGER with a fraction or more digits than its precision would
    // outgrow the result's buffers as text: the operation is done in doubles and
    // fitted to the result's precision and scale instead.
    const bool integerFits = (leftNumeric || IntegerFitsItsPrecision(left)) &&
                             (unary || rightNumeric || IntegerFitsItsPrecision(*right));
    if (asText && integerFits) {
      char leftText[24];
      char rightText[24];
      const char* a = leftNumeric ? ValueText(tree, left) : leftText;
      const char* b = nullptr;
      if (!leftNumeric) IntegerToNumericText(left.value.number, leftText);
      if (!unary) {
        b = rightNumeric ? ValueText(tree, *right) : rightText;
        if (!rightNumeric) IntegerToNumericText(right->value.number, rightText);
      }
      char* out = tree.Text(result.value.offset);
      if (out == nullptr) return kErrInternal;
      return DecArithmetic(out, result.scale, a, op, b, tree.Text(scratch1), tree.Text(scratch2),
                           tree.Text(scratch3));
    }
    double a = left.value.number;
    double b = unary ? 0.0 : right->value.number;
    if (leftNumeric)
      if (int rc = NumericToDouble(tree, left, &a)) return rc;
    if (!unary && rightNumeric)
      if (int rc = NumericToDouble(tree, *right, &b)) return rc;
    if (!asText) return DoubleArithmetic(result, a, op, b);
    double v;
    if (int rc = DoubleOp(a, op, b, &v)) return rc;
    return DoubleToNumericResult(tree, result, v);
  }
  return DoubleArithmetic(result, left.value.number, op, unary ? 0.0 : right->value.number);
}

std::int32_t ToLong(const ParseTree& tree, const Node& node) {
  switch (node.valueType) {
    case kValueNumeric: {
      double v;
      if (NumericToDouble(tree, node, &v) != 0) return 0;
      return TruncateToLong(v);
    }
    case kValueInteger:
    case kValueDouble:
      return TruncateToLong(node.value.number);
    default:
      return 0;
  }
}

void AddDays(const DateValue& date, std::int32_t days, DateValue* out) {
  std::int64_t y, m, d;
  CivilFromDays(DayNumber(date) + days, &y, &m, &d);
  if (y < kFirstYear || y > kLastYear) {
    *out = DateValue{0, 0, 0};
    return;
  }
  *out = DateValue{static_cast<std::int16_t>(y), static_cast<std::uint16_t>(m),
                   static_cast<std::uint16_t>(d)};
}

std::int32_t DaysBetween(const DateValue& a, const DateValue& b) {
  return static_cast<std::int32_t>(DayNumber(a) - DayNumber(b));
}

int CompareDate(const DateValue& a, const DateValue& b) {
  if (a.year != b.year) return a.year - b.year;
  if (a.month != b.month) return a.month - b.month;
  return a.day - b.day;
}

int CompareTime(const TimeValue& a, const TimeValue& b) {
  if (a.hour != b.hour) return a.hour - b.hour;
  if (a.minute != b.minute) return a.minute - b.minute;
  return a.second - b.second;
}

int CompareTimestamp(const TimestampValue& a, const TimestampValue& b) {
  if (a.year != b.year) return a.year - b.year;
  if (a.month != b.month) return a.month - b.month;
  if (a.day != b.day) return a.day - b.day;
  if (a.hour != b.hour) return a.hour - b.hour;
  if (a.minute != b.minute) return a.minute - b.minute;
  if (a.second != b.second) return a.second - b.second;
  return a.fraction > b.fraction ? 1 : (a.fraction < b.fraction ? -1 : 0);
}

