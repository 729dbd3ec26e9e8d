// Decimal arithmetic on number text, digit by digit on caller buffers.
#include "exec/decimal.h"

#include <cstring>

#include "resources/messages.h"

namespace {

// Characters before the point or the end.
std::size_t IntegerLength(const char* t) {
  // The sign must already be off: a leading '-' would be counted as an integer digit.
  std::size_t i = 0;
  while (t[i] != '\0' && t[i] != '.') ++i;
  return i;
}

// Layout of a magnitude text.
struct Parts {
  // "12.50" gives integer 2, fraction 2, point true; "12." gives 2, 0, true; the empty text, which
  // stands for zero, gives 0, 0, false.
  std::size_t integer;   // integer digits
  std::size_t fraction;  // digits after the point
  bool point;
};

Parts Split(const char* t) {
  const std::size_t len = std::strlen(t);
  const std::size_t integer = IntegerLength(t);
  const bool point = integer < len;
  return Parts{integer, point ? len - integer - 1 : 0, point};
}

// Any character that is not a digit counts as 0.
int Digit(char c) { return c >= '0' && c <= '9' ? c - '0' : 0; }

// The digit of a at an aligned place: integer place r counted from the right
// of the integer part, fraction place j counted from the point.
int IntegerDigit(const char* t, const Parts& p, std::size_t r) {
  // Places beyond the text read as 0, which pads the shorter operand: in "123" place 0 is 3 and
  // place 3 is 0.
  return r < p.integer ? Digit(t[p.integer - 1 - r]) : 0;
}
int FractionDigit(const char* t, const Parts& p, std::size_t j) {
  return j < p.fraction ? Digit(t[p.integer + 1 + j]) : 0;
}

bool OnlyZerosAndPoints(const char* t) {
  for (; *t != '\0'; ++t)
    if (*t != '0' && *t != '.') return false;
  return true;
}

// Removes the leading zeros of the integer part, in place.
void StripLeadingZeros(char* t) {
  // A zero without a point becomes the empty text and "0.50" becomes ".50", the forms the other
  // routines here expect.
  std::size_t z = 0;
  while (t[z] == '0') ++z;
  if (z > 0) std::memmove(t, t + z, std::strlen(t + z) + 1);
}

// x - y for magnitudes with x >= y, written right to left with borrow.
void SubtractOrdered(char* dst, const char* x, const char* y) {
  // For 10.5 - 2.75 the widths are 2 integer and 2 fraction places. The digits come out from the
  // right as 5, 7, 7, 0 with borrows between them, giving "07.75" and, once stripped, "7.75". With
  // x smaller than y a last borrow would be lost, so callers order the operands first.
  const Parts px = Split(x);
  const Parts py = Split(y);
  const std::size_t integer = px.integer > py.integer ? px.integer : py.integer;
  const std::size_t fraction = px.fraction > py.fraction ? px.fraction : py.fraction;
  const bool point = px.point || py.point;
  const std::size_t total = integer + (point ? 1 + fraction : 0);
  dst[total] = '\0';
  int borrow = 0;
  for (std::size_t j = fraction; j-- > 0;) {
    int v = FractionDigit(x, px, j) - FractionDigit(y, py, j) - borrow;
    borrow = v < 0;
    if (v < 0) v += 10;
    dst[integer + 1 + j] = static_cast<char>('0' + v);
  }
  if (point) dst[integer] = '.';
  for (std::size_t r = 0; r < integer; ++r) {
    int v = IntegerDigit(x, px, r) - IntegerDigit(y, py, r) - borrow;
    borrow = v < 0;
    if (v < 0) v += 10;
    dst[integer - 1 - r] = static_cast<char>('0' + v);
  }
  StripLeadingZeros(dst);
}

}  // namespace

// Brings outside text into the form used here: no leading zeros, no point at scale 0, otherwise a
// point and scale digits as far as the buffer allows. "007.5" at precision 5 and scale 2 becomes
// "7.50". Excess fraction digits are cut, not rounded, and reported as kErrTruncated; integer
// digits are never cut but give kErrOutOfRange. A length of 0, or a negative one other than kNts,
// reads as empty text, hence zero.
int DecNormalise(const char* source, std::int32_t n, char* dst, std::int32_t size, int precision,
                 int scale) {
  if (source == nullptr) source = "";
  std::size_t end = 0;
  if (n == kNts) {
    end = std::strlen(source);
  } else if (n > 0) {
    // A terminator inside the length ends the text.
    const void* nul = std::memchr(source, '\0', static_cast<std::size_t>(n));
    end = nul != nullptr ? static_cast<std::size_t>(static_cast<const char*>(nul) - source)
                         : static_cast<std::size_t>(n);
  }
  std::size_t i = 0;
  while (i < end && source[i] == ' ') ++i;
  const bool negative = i < end && source[i] == '-';
  if (negative) ++i;
  while (i < end && source[i] == '0') ++i;
  while (end > i && source[end - 1] == ' ') --end;
  const char* point = static_cast<const char*>(std::memchr(source + i, '.', end - i));
  // Trailing fraction zeros go before the scale check, so "1.500" at scale 1 is not reported as
  // truncated. The point stops the loop, which keeps the zeros of "100." in place.
  if (point != nullptr)
    while (source + end - 1 > point && source[end - 1] == '0') --end;

  const std::size_t integer = point != nullptr ? static_cast<std::size_t>(point - source) - i
                                               : end - i;
  std::size_t fraction = point != nullptr ? static_cast<std::size_t>(source + end - point - 1) : 0;
  bool truncated = false;
  const std::size_t wanted = scale > 0 ? static_cast<std::size_t>(scale) : 0;
  if (fraction > wanted) {
    truncated = true;
    fraction = wanted;
  }
  // Precision 5 with scale 2 leaves room for 3 integer digits. The comparison is signed because
  // precision - scale can be negative.
  if (static_cast<long long>(integer) > static_cast<long long>(precision) - scale)
    return kErrOutOfRange;
  const std::size_t head = (negative ? 1 : 0) + integer;
  if (size < 1 || head + 1 > static_cast<std::size_t>(size)) return kErrOutOfRange;

  char* out = dst;
  if (negative) *out++ = '-';
  // Kept characters land at or left of where they stood, so dst may be the source buffer itself.
  std::memmove(out, source + i, integer);
  out += integer;
  if (wanted > 0) {
    // Room is what remains after the sign, the integer digits and the terminator. "123" at scale 2
    // in a buffer of 5 has room 1: the point is written, the zeros are not, and the result "123."
    // counts as truncated.
    std::size_t room = static_cast<std::size_t>(size) - 1 - head;
    if (room == 0) {
      truncated = true;
    } else {
      *out++ = '.';
      --room;
      for (std::size_t k = 0; k < wanted; ++k) {
        if (room == 0) {
          truncated = true;
          break;
        }
        *out++ = k < fraction ? point[1 + k] : '0';
        --room;
      }
    }
  }
  *out = '\0';
  // Cutting can leave only zeros after a sign: "-0.001" at scale 2 is "-.00" here and becomes
  // ".00".
  DecDropNegativeZero(dst, size);
  return truncated ? kErrTruncated : 0;
}

int DecCompareAbs(const char* a, const char* b) {
  // Leading zeros never occur in decimal text; skipping them keeps the
  // length rule right for texts that carry some anyway.
  while (*a == '0') ++a;
  while (*b == '0') ++b;
  // Without leading zeros the longer integer part is the larger number, so "12.5" beats "9.75"
  // before a digit is compared. Equal lengths make memcmp order the digits numerically.
  const std::size_t ia = IntegerLength(a);
  const std::size_t ib = IntegerLength(b);
  if (ia != ib) return ia > ib ? 1 : -1;
  const int c = std::memcmp(a, b, ia);
  if (c != 0) return c > 0 ? 1 : -1;
  a += ia;
  b += ib;
  if (*a == '.') ++a;
  if (*b == '.') ++b;
  for (; *a != '\0' && *b != '\0'; ++a, ++b)
    if (*a != *b)
      return static_cast<unsigned char>(*a) > static_cast<unsigned char>(*b) ? 1 : -1;
  // One fraction ran out first; the rest of the other decides only if it holds a nonzero digit, so
  // "1.5" equals "1.50".
  for (; *a != '\0'; ++a)
    if (*a != '0') return 1;
  for (; *b != '\0'; ++b)
    if (*b != '0') return -1;
  return 0;
}

// Signs decide first, magnitudes only when they agree. For two negatives the operands are swapped:
// -2 against -3 compares 3 with 2 and gives greater. A "-0" would sort below zero, which is why
// DecNormalise and DecArithmetic end with DecDropNegativeZero. An unknown operator returns
// kErrInternal and leaves out unset.
int DecCompare(const char* a, int op, const char* b, double* out) {
  const bool na = a[0] == '-';
  const bool nb = b[0] == '-';
  int c;
  if (!na && !nb)
    c = DecCompareAbs(a, b);
  else if (!na)
    c = 1;
  else if (!nb)
    c = -1;
  else
    c = DecCompareAbs(b + 1, a + 1);
  bool truth;
  switch (op) {
    case kOpEqual: truth = c == 0; break;
    case kOpNotEqual: truth = c != 0; break;
    case kOpLessEqual: truth = c <= 0; break;
    case kOpLess: truth = c < 0; break;
    case kOpGreaterEqual: truth = c >= 0; break;
    case kOpGreater: truth = c > 0; break;
    default: return kErrInternal;
  }
  *out = truth ? 1.0 : 0.0;
  return 0;
}

int DecCompare(const ParseTree& tree, Node& result, const Node& left, int op, const Node& right) {
  if (result.valueType != kValueInteger || left.valueType != kValueNumeric ||
      right.valueType != kValueNumeric)
    return kErrInternal;
  // A null text is read as empty, which compares equal to zero.
  const char* a = tree.Text(left.value.offset);
  const char* b = tree.Text(right.value.offset);
  return DecCompare(a != nullptr ? a : "", op, b != nullptr ? b : "", &result.value.number);
}

void DecAddAbs(char* dst, const char* a, const char* b) {
  // 9.5 + 0.75 fills "10.25" from the right, the final carry taking the first position. dst needs
  // that extra position plus the terminator even when the carry turns out to be 0.
  const Parts pa = Split(a);
  const Parts pb = Split(b);
  const std::size_t integer = pa.integer > pb.integer ? pa.integer : pb.integer;
  const std::size_t fraction = pa.fraction > pb.fraction ? pa.fraction : pb.fraction;
  const bool point = pa.point || pb.point;
  // A carry position first; every write lands at or right of the place it
  // was read from, so dst may be a (or b) itself.
  const std::size_t total = 1 + integer + (point ? 1 + fraction : 0);
  dst[total] = '\0';
  int carry = 0;
  for (std::size_t j = fraction; j-- > 0;) {
    const int v = FractionDigit(a, pa, j) + FractionDigit(b, pb, j) + carry;
    carry = v / 10;
    dst[1 + integer + 1 + j] = static_cast<char>('0' + v % 10);
  }
  if (point) dst[1 + integer] = '.';
  for (std::size_t r = 0; r < integer; ++r) {
    const int v = IntegerDigit(a, pa, r) + IntegerDigit(b, pb, r) + carry;
    carry = v / 10;
    dst[integer - r] = static_cast<char>('0' + v % 10);
  }
  dst[0] = static_cast<char>('0' + carry);
  // An unused carry position is closed up by moving the text one left; total bytes cover the
  // remaining characters and the terminator.
  if (carry == 0) std::memmove(dst, dst + 1, total);
}

// A smaller a gives a signed result, 2 - 5 being "-3", so dst needs room for the sign. Equal
// operands leave no integer digits: "" or, with fractions, a form such as ".00".
void DecSubtractAbs(char* dst, const char* a, const char* b) {
  if (DecCompareAbs(a, b) < 0) {
    dst[0] = '-';
    SubtractOrdered(dst + 1, b, a);
  } else {
    SubtractOrdered(dst, a, b);
  }
}

// Long multiplication over a's digits from the left: dst is multiplied by ten, then b's digits are
// added as often as the digit says. For 1.2 * .5, dst runs 5, 50, 60 and the two fraction places
// make it ".60". a is still being read while dst grows, so it must lie outside dst.
void DecMultiplyAbs(char* dst, const char* a, const char* b, char* scratch) {
  // b without its point; the fraction digits of both go back in at the end.
  std::size_t digitsB = 0;
  for (const char* p = b; *p != '\0'; ++p)
    if (*p != '.') scratch[digitsB++] = *p;
  scratch[digitsB] = '\0';
  const std::size_t f = Split(a).fraction + Split(b).fraction;

  std::memset(dst, '0', digitsB);
  dst[digitsB] = '\0';
  bool first = true;
  for (const char* p = a; *p != '\0'; ++p) {
    if (*p == '.') continue;
    // Appending a zero is the multiplication by ten; the first digit has nothing before it to
    // shift.
    if (!first) {
      const std::size_t len = std::strlen(dst);
      dst[len] = '0';
      dst[len + 1] = '\0';
    }
    first = false;
    for (int k = Digit(*p); k > 0; --k) DecAddAbs(dst, dst, scratch);
  }
  if (f > 0) {
    std::size_t len = std::strlen(dst);
    // With fewer digits than fraction places, zeros are put in front: .1 * .1 has digits "1",
    // padded to "01", and becomes ".01".
    if (len < f) {
      std::memmove(dst + (f - len), dst, len + 1);
      std::memset(dst, '0', f - len);
      len = f;
    }
    const std::size_t at = len - f;
    std::memmove(dst + at + 1, dst + at, f + 1);
    dst[at] = '.';
  }
  StripLeadingZeros(dst);
}

// Long division by repeated subtraction, cut after s fraction digits without rounding. r holds the
// remainder, d a copy of the divisor and w each difference before it is copied back to r. 7 / 2
// with s = 2 takes 3, then 5 from remainder 10, then 0, giving "3.50".
int DecDivideAbs(char* dst, int s, const char* dividend, const char* divisor, char* r, char* d,
                 char* w) {
  if (OnlyZerosAndPoints(divisor)) return kErrDivisionByZero;
  if (s < 0) s = 0;
  if (OnlyZerosAndPoints(dividend))
    r[0] = '\0';
  else
    std::strcpy(r, dividend);
  // Scale the dividend into [divisor, 10 * divisor): e places. The step cap
  // is never reached by decimal text; it keeps other input inside the buffers.
  const long long cap = static_cast<long long>(std::strlen(dividend) + std::strlen(divisor)) + 2;
  // e counts the tens taken out of the dividend, negative when tens were put in. The first loop
  // stops at or below the divisor and the second climbs back to at least the divisor; 7 / 2 goes
  // to .7 and returns to 7 with e = 0.
  long long e = 0;
  while (e < cap && DecCompareAbs(r, divisor) > 0) {
    DecDivideByTen(r);
    ++e;
  }
  // An empty r is a zero dividend, which no multiplication would ever raise to the divisor.
  if (r[0] != '\0')
    while (e > -cap && DecCompareAbs(r, divisor) < 0) {
      DecTimesTen(r);
      --e;
    }

  // n integer digits, then s fraction digits. Each digit is the count of
  // divisor subtractions; the remainder then moves one place left, which
  // gives the same digits as moving the divisor right and keeps the
  // remainder no longer than the operands.
  const long long n = e + 1;
  // For 1 / 50 with s = 3, r becomes 100 with e = -2, so n = -1 and count = 2: one leading zero,
  // then digits 2 and 0 give ".020". When n is below -s, count is negative, no digit is worked out
  // and s zeros remain.
  const long long count = s + n;
  std::strcpy(d, divisor);
  const long long leadingZeros = n < 0 ? (-n < s ? -n : s) : 0;
  char* out = dst;
  if (n <= 0) {
    if (s > 0) {
      *out++ = '.';
      std::memset(out, '0', static_cast<std::size_t>(leadingZeros));
      out += leadingZeros;
    }
  }
  for (long long j = 0; j < count; ++j) {
    if (j > 0) DecTimesTen(r);
    int digit = 0;
    // The scaling keeps r below ten times the divisor, so nine subtractions are enough for each
    // digit.
    while (digit < 9 && DecCompareAbs(r, d) >= 0) {
      DecSubtractAbs(w, r, d);
      std::strcpy(r, w);
      ++digit;
    }
    if (n > 0 && j == n && s > 0) *out++ = '.';
    *out++ = static_cast<char>('0' + digit);
  }
  *out = '\0';
  if (n > 0) StripLeadingZeros(dst);
  return 0;
}

// Moves the point one place right in place: "1.25" becomes "12.5", "1.5" becomes "15" and "5"
// becomes "50". The last case lengthens the text by one character. Empty text is zero and stays
// empty.
void DecTimesTen(char* t) {
  const std::size_t len = std::strlen(t);
  if (len == 0) return;
  char* p = std::strchr(t, '.');
  if (p == nullptr) {
    t[len] = '0';
    t[len + 1] = '\0';
    return;
  }
  if (p == t + len - 1) {
    *p = '0';
    return;
  }
  p[0] = p[1];
  p[1] = '.';
  if (p + 1 == t + len - 1) t[len - 1] = '\0';  // no fraction digit left
  // ".05" has become "0.5" by now; dropping the zero gives ".5". The count strlen(t) includes the
  // terminator.
  if (p == t && t[0] == '0') std::memmove(t, t + 1, std::strlen(t));
}

// Moves the point one place left in place: "70" becomes "7.0", ".7" becomes ".07" and "12.5"
// becomes "1.25". The first two grow by one character, so the buffer needs that room.
void DecDivideByTen(char* t) {
  const std::size_t len = std::strlen(t);
  if (len == 0) return;
  char* p = std::strchr(t, '.');
  if (p == nullptr) {
    t[len + 1] = '\0';
    t[len] = t[len - 1];
    t[len - 1] = '.';
  } else if (p == t) {
    std::memmove(t + 2, t + 1, len);
    t[1] = '0';
  } else {
    p[0] = p[-1];
    p[-1] = '.';
  }
}

// Only a '-' followed by nothing but zeros and points is changed: "-.00" becomes ".00" and a lone
// "-" becomes empty. Any other character ends the scan with the text untouched.
void DecDropNegativeZero(char* text, std::int32_t size) {
  if (size < 1 || text[0] != '-') return;
  std::int32_t i = 1;
  for (; i < size && text[i] != '\0'; ++i)
    if (text[i] != '0' && text[i] != '.') return;
  if (size - 1 < 2) {
    text[0] = '\0';
    return;
  }
  std::memmove(text, text + 1, static_cast<std::size_t>(i - 1));
  text[i - 1] = '\0';
}

// Splits off the signs, works on magnitudes and puts the sign back. scale matters only to
// division; multiplication needs scratch1 and division all three buffers. On an error out may
// already hold a sign, so its content counts only when 0 is returned.
int DecArithmetic(char* out, int scale, const char* a, int op, const char* b, char* scratch1,
                  char* scratch2, char* scratch3) {
  if (out == nullptr || a == nullptr) return kErrInternal;
  if (op != kOpNegate && b == nullptr) return kErrInternal;
  const bool na = a[0] == '-';
  const bool nb = op != kOpNegate && b[0] == '-';
  const char* ma = na ? a + 1 : a;
  const char* mb = op == kOpNegate ? nullptr : (nb ? b + 1 : b);
  switch (op) {
    case kOpNegate:
      if (na) {
        std::memmove(out, ma, std::strlen(ma) + 1);
      } else {
        // The text moves before the sign is written, so out may be a itself.
        std::memmove(out + 1, a, std::strlen(a) + 1);
        out[0] = '-';
      }
      break;
    case kOpAdd:
    case kOpSubtract: {
      // a - b is a + (-b).
      const bool negB = op == kOpAdd ? nb : !nb;
      // 2 - (-3) has negB false and adds to 5; -2 + 5 subtracts 2 from 5; -2 - 3 has both negative
      // and writes '-' before the sum 5. DecSubtractAbs supplies its own sign in the mixed cases.
      if (!na && !negB) {
        DecAddAbs(out, ma, mb);
      } else if (!na) {
        DecSubtractAbs(out, ma, mb);
      } else if (!negB) {
        DecSubtractAbs(out, mb, ma);
      } else {
        out[0] = '-';
        DecAddAbs(out + 1, ma, mb);
      }
      break;
    }
    case kOpMultiply: {
      if (scratch1 == nullptr) return kErrInternal;
      char* digits = out;
      if (na != nb) *digits++ = '-';
      DecMultiplyAbs(digits, ma, mb, scratch1);
      break;
    }
    case kOpDivide: {
      if (scratch1 == nullptr || scratch2 == nullptr || scratch3 == nullptr) return kErrInternal;
      char* digits = out;
      if (na != nb) *digits++ = '-';
      if (int rc = DecDivideAbs(digits, scale, ma, mb, scratch1, scratch2, scratch3)) return rc;
      break;
    }
    default:
      return kErrInternal;
  }
  // Negating zero or multiplying it by a negative number leaves a sign on zero, which is removed
  // here for every operator.
  DecDropNegativeZero(out, static_cast<std::int32_t>(std::strlen(out) + 1));
  return 0;
}

int DecArithmetic(ParseTree& tree, Node& result, const Node& left, int op, const Node* right,
                  char* scratch1, char* scratch2, char* scratch3) {
  if (result.valueType != kValueNumeric || left.valueType != kValueNumeric) return kErrInternal;
  // Negation takes a missing right operand or a numeric one; the other operators require a numeric
  // one.
  if (op == kOpNegate ? right != nullptr && right->valueType != kValueNumeric
                      : right == nullptr || right->valueType != kValueNumeric)
    return kErrInternal;
  char* out = tree.Text(result.value.offset);
  const char* a = tree.Text(left.value.offset);
  const char* b = right != nullptr ? tree.Text(right->value.offset) : nullptr;
  if (out == nullptr) return kErrInternal;
  // A negative result scale is taken as 0. Null operand text becomes empty and so counts as zero,
  // except that negation passes its absent right side on as null.
  return DecArithmetic(out, result.scale < 0 ? 0 : result.scale, a != nullptr ? a : "", op,
                       b != nullptr ? b : (op == kOpNegate ? nullptr : ""), scratch1, scratch2,
                       scratch3);
}
