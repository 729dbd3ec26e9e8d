/*
 * Pins down arithmetic on decimal numbers kept as text: normalising to a precision and scale,
 * comparing, adding, subtracting, multiplying, dividing and negating. Tables of literal cases fix
 * the text form (no leading zeros, no negative zero, "" or ".00" for zero) and the result codes. A
 * randomised test then compares the four binary operations with exact 128-bit integers, and the
 * last test reaches the same operations through parse tree nodes. Operators are plain numbers in
 * the text-level tests and named constants in the node test.
 */
#include "exec/decimal.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>

#include "sql/parse_tree.h"

namespace {

// size is the destination's room including the terminating NUL, so "-12" needs 4. A null text
// means the call must fail and leave the destination alone.
struct NormaliseCase {
  const char* source;
  int precision;
  int scale;
  std::int32_t size;
  int code;
  const char* text;
};

TEST(DecNormalise, CutsFitsAndRefuses) {
  // Code 1002 reports that nonzero decimals were cut, 1011 that the integer part does not fit.
  // With precision 5 and scale 2 three integer digits are left, so "999.99" passes and "1000" is
  // refused.
  const NormaliseCase cases[] = {
      {"0012.345", 5, 2, 16, 1002, "12.34"},
      {"-0.001", 5, 2, 16, 1002, ".00"},
      {"-0.004", 5, 2, 16, 1002, ".00"},  // no negative zero
      {"123456", 5, 2, 16, 1011, nullptr},
      {"1000", 5, 2, 16, 1011, nullptr},
      {"  7 ", 5, 2, 16, 0, "7.00"},
      {"999.99", 5, 2, 16, 0, "999.99"},
      {"-12.3", 5, 2, 16, 0, "-12.30"},
      {"0", 5, 0, 16, 0, ""},
      {"0", 5, 3, 16, 0, ".000"},
      {"12.000", 5, 0, 16, 0, "12"},  // only zeros dropped: no truncation
      {"12.5", 5, 0, 16, 1002, "12"},
      {"0.50", 5, 1, 16, 0, ".5"},
      {"-000", 5, 0, 16, 0, ""},
      {"", 5, 2, 16, 0, ".00"},
      // The destination: the integer part must fit, the fraction may be cut.
      {"123.45", 5, 2, 5, 1002, "123."},
      {"123.45", 5, 2, 4, 1002, "123"},
      {"123.45", 5, 2, 3, 1011, nullptr},
      {"-12", 5, 0, 3, 1011, nullptr},
      {"-12", 5, 0, 4, 0, "-12"},
  };
  for (const auto& c : cases) {
    char out[16];
    // The fill makes a refused call that still wrote something visible in the first byte. No case
    // may give a size above 16, the real length of the buffer.
    std::memset(out, 'z', sizeof out);
    const int code = DecNormalise(c.source, kNts, out, c.size, c.precision, c.scale);
    EXPECT_EQ(code, c.code) << c.source << " size " << c.size;
    if (c.text != nullptr)
      EXPECT_STREQ(out, c.text) << c.source;
    else
      EXPECT_EQ(out[0], 'z') << c.source << ": written on 1011";
  }
}

TEST(DecNormalise, LengthAndInPlace) {
  char out[16];
  // A length of 4 ends the source after "12.5", so the letters behind it are not read.
  EXPECT_EQ(DecNormalise("12.5xyz", 4, out, sizeof out, 5, 2), 0);
  EXPECT_STREQ(out, "12.50");
  EXPECT_EQ(DecNormalise("12.5", -1, out, sizeof out, 5, 2), 0);  // an empty text
  EXPECT_STREQ(out, ".00");
  // The parser and the column reader normalise in place.
  char text[16] = "  -0012.3400 ";
  // Source and destination are the same buffer here, so reading must stay ahead of writing. Blanks
  // and leading zeros go, and the fourth decimal dropped is a zero, hence code 0 and not 1002.
  EXPECT_EQ(DecNormalise(text, kNts, text, sizeof text, 6, 3), 0);
  EXPECT_STREQ(text, "-12.340");
}

// Missing decimals count as zeros (".5" equals ".50") and the empty text is zero. "2" against "10"
// shows that the number of integer digits decides before the digits do; a plain string comparison
// would order them the other way.
TEST(DecCompareAbs, Orders) {
  const struct {
    const char* a;
    const char* b;
    int expected;
  } cases[] = {
      {"12", "9.99", 1}, {".5", ".50", 0}, {"", ".0", 0},   {"", "1", -1},
      {"1.05", "1.5", -1}, {"10", "10.001", -1}, {"2", "10", -1}, {"", "", 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DecCompareAbs(c.a, c.b), c.expected) << c.a << " vs " << c.b;
    // Swapping the operands must flip the sign, which also covers the less-than side of each row.
    EXPECT_EQ(DecCompareAbs(c.b, c.a), -c.expected) << c.b << " vs " << c.a;
  }
}

TEST(DecCompare, SignedOperators) {
  // Every operator over pairs that are less, equal and greater.
  const struct {
    const char* a;
    const char* b;
    int order;
  } pairs[] = {
      {"12", "9.99", 1}, {".5", ".50", 0}, {"-1", ".0", -1}, {"-2", "-1", -1},
      {"-1.5", "-1.50", 0}, {"3", "-4", 1}, {".0", "", 0},
  };
  for (const auto& p : pairs) {
    // Indexed by operator code minus one: 1 is =, 2 is <>, 3 is <=, 4 is <, 5 is >= and 6 is >.
    // For "-2" and "-1" the order is -1, so codes 2, 3 and 4 hold and the others do not.
    const bool expected[] = {p.order == 0, p.order != 0, p.order <= 0,
                             p.order < 0,  p.order >= 0, p.order > 0};
    for (int op = 1; op <= 6; ++op) {
      // Starts at a value that is neither true nor false, so a call that returns 0 without storing
      // a result fails.
      double truth = -1;
      ASSERT_EQ(DecCompare(p.a, op, p.b, &truth), 0);
      EXPECT_EQ(truth, expected[op - 1] ? 1.0 : 0.0) << p.a << " op " << op << " " << p.b;
    }
  }
  double truth = -1;
  EXPECT_EQ(DecCompare("1", 7, "2", &truth), 1019);
}

// Operators are 11 negate, 12 add, 13 subtract, 14 multiply and 15 divide. scale matters to
// division alone; negation takes no b. With a null text just the code is compared.
struct ArithCase {
  const char* a;
  int op;
  const char* b;
  int scale;
  int code;
  const char* text;
};

TEST(DecArithmetic, Examples) {
  // Sums keep the larger scale of the two operands, products add the scales ("1.5" times "2.25"
  // has three decimals), and quotients are truncated to the requested scale: 2 / 3 at scale 1 is
  // ".6", not ".7".
  const ArithCase cases[] = {
      {"12.5", 12, "-12.5", 0, 0, ".0"},
      {"2", 13, "5", 0, 0, "-3"},
      {"-2", 13, "-5", 0, 0, "3"},
      {"-2", 12, "5", 0, 0, "3"},
      {"-2", 12, "-5", 0, 0, "-7"},
      {"-2", 13, "5", 0, 0, "-7"},
      {"2", 13, "-5", 0, 0, "7"},
      {"999", 12, "1", 0, 0, "1000"},
      {".99", 12, ".01", 0, 0, "1.00"},
      {"100", 13, ".01", 0, 0, "99.99"},
      {"1.5", 14, "2.25", 0, 0, "3.375"},
      {".05", 14, "3", 0, 0, ".15"},
      {"", 14, "12.5", 0, 0, ".0"},
      {"-5", 14, "", 0, 0, ""},  // no negative zero
      {"-1.5", 14, "2", 0, 0, "-3.0"},
      {"-1.5", 14, "-2", 0, 0, "3.0"},
      {".05", 14, ".03", 0, 0, ".0015"},
      {"10", 15, "3", 4, 0, "3.3333"},
      {"2", 15, "3", 0, 0, ""},
      {"2", 15, "3", 1, 0, ".6"},
      {"-7", 15, "2", 1, 0, "-3.5"},
      {"1", 15, "", 0, 1052, nullptr},
      {"1", 15, ".00", 2, 1052, nullptr},
      {"1", 15, "8", 3, 0, ".125"},
      {"123.456", 15, ".001", 2, 0, "123456.00"},
      {".001", 15, "7", 5, 0, ".00014"},
      {".001", 15, "7", 2, 0, ".00"},
      {"", 15, "5", 2, 0, ".00"},
      {"-1", 15, "3", 0, 0, ""},  // truncated to zero, no sign
      {"1000", 15, "10", 1, 0, "100.0"},
      {"5", 11, nullptr, 0, 0, "-5"},
      {"-5", 11, nullptr, 0, 0, "5"},
      {".00", 11, nullptr, 0, 0, ".00"},
      {"", 11, nullptr, 0, 0, ""},
      {"1", 16, "1", 0, 1019, nullptr},
      {"1", 12, nullptr, 0, 1019, nullptr},
  };
  for (const auto& c : cases) {
    char out[64], s1[64], s2[64], s3[64];
    std::strcpy(out, "untouched");
    const int code = DecArithmetic(out, c.scale, c.a, c.op, c.b, s1, s2, s3);
    EXPECT_EQ(code, c.code) << c.a << " op " << c.op << " " << (c.b ? c.b : "none");
    if (c.text != nullptr) {
      EXPECT_STREQ(out, c.text) << c.a << " op " << c.op;
    }
  }
  // The zero product compares equal to zero and below five.
  char out[16], s1[16];
  // Multiplication manages with the first scratch buffer alone; division, below, is refused with
  // just that one.
  ASSERT_EQ(DecArithmetic(out, 0, "", 14, "12.5", s1, nullptr, nullptr), 0);
  double truth = 0;
  ASSERT_EQ(DecCompare(out, 1, "", &truth), 0);
  EXPECT_EQ(truth, 1.0);
  ASSERT_EQ(DecCompare(out, 4, "5", &truth), 0);
  EXPECT_EQ(truth, 1.0);
  // Multiplication and division need their scratch buffers.
  EXPECT_EQ(DecArithmetic(out, 0, "2", 14, "3", nullptr, nullptr, nullptr), 1019);
  EXPECT_EQ(DecArithmetic(out, 0, "2", 15, "3", s1, nullptr, nullptr), 1019);
}

// Both functions move the point in place. The text can grow by one character ("12" to "120", ".5"
// to ".05"), so the buffer needs room beyond the original text.
TEST(DecShift, TimesTenAndDivideByTen) {
  const struct {
    const char* text;
    const char* timesTen;
    const char* byTen;
  } cases[] = {
      {"1.25", "12.5", ".125"}, {"1.5", "15", ".15"}, {"12", "120", "1.2"},
      {"12.", "120", "1.2."},   {".05", ".5", ".005"}, {".5", "5", ".05"},
      {"", "", ""},             {"123", "1230", "12.3"}, {"1", "10", ".1"},
  };
  for (const auto& c : cases) {
    char t[16];
    std::strcpy(t, c.text);
    DecTimesTen(t);
    EXPECT_STREQ(t, c.timesTen) << c.text;
    if (std::strcmp(c.text, "12.") == 0) continue;  // only reached by DecTimesTen
    std::strcpy(t, c.text);
    DecDivideByTen(t);
    EXPECT_STREQ(t, c.byTen) << c.text;
  }
}

// size counts the terminating NUL, so "-.00" goes with 5. The sign is removed only when no nonzero
// digit follows: "-.01" keeps it.
TEST(DecDropNegativeZero, Cases) {
  const struct {
    const char* text;
    std::int32_t size;
    const char* expected;
  } cases[] = {
      {"-.00", 5, ".00"}, {"-0", 3, "0"}, {"-5", 3, "-5"}, {"-.01", 5, "-.01"},
      {"-", 2, ""},       {"-0", 2, ""},  {".00", 4, ".00"}, {"-00.0", 6, "00.0"},
  };
  for (const auto& c : cases) {
    char t[16];
    std::strcpy(t, c.text);
    DecDropNegativeZero(t, c.size);
    EXPECT_STREQ(t, c.expected) << c.text << " size " << c.size;
  }
}

// Exact reference: a value is mantissa / 10^scale.
std::string Text(__int128 m, int scale) {
  const bool negative = m < 0;
  if (negative) m = -m;
  std::string digits;
  // Zero yields no digits at all and is then padded to the scale, giving "" at scale 0 and ".00"
  // at scale 2, the form the driver's functions use. For -5 at scale 3 the digits become "005" and
  // the text "-.005".
  for (; m > 0; m /= 10) digits.insert(digits.begin(), static_cast<char>('0' + m % 10));
  while (static_cast<int>(digits.size()) < scale) digits.insert(digits.begin(), '0');
  std::string text = digits.substr(0, digits.size() - scale);
  if (scale > 0) text += "." + digits.substr(digits.size() - scale);
  if (negative && text.find_first_not_of("0.") != std::string::npos) text.insert(0, "-");
  return text;
}

__int128 Pow10(int n) {
  __int128 p = 1;
  while (n-- > 0) p *= 10;
  return p;
}

// Random operands of mixed signs and scales against exact integer arithmetic,
// with buffers of exactly the sizes the header asks for (and a guard byte).
TEST(DecArithmetic, AgreesWithExactIntegers) {
  std::mt19937_64 rng(7);
  std::uniform_int_distribution<long long> value(-2000000, 2000000);
  std::uniform_int_distribution<int> scale(0, 4);
  for (int round = 0; round < 4000; ++round) {
    // The shifts vary the magnitude, from seven digits down to one, so operands of very different
    // lengths meet. Zeros are forced at regular rounds; those of mb exercise division by zero.
    const long long ma = round % 50 == 0 ? 0 : value(rng) >> (round % 20);
    const long long mb = round % 70 == 1 ? 0 : value(rng) >> (round % 17);
    const int ka = scale(rng), kb = scale(rng), s = scale(rng);
    const std::string a = Text(ma, ka), b = Text(mb, kb);
    const std::size_t la = a.size(), lb = b.size();
    const int k = ka > kb ? ka : kb;
    // Brings both mantissas to the common scale k so that they can be added and compared directly:
    // 1.5 and 2.25 become 150 and 225, whose sum 375 at scale 2 is "3.75".
    const __int128 aa = ma * Pow10(k - ka), bb = mb * Pow10(k - kb);
    // The exact quotient's mantissa at scale s is ma * 10^(s+kb) / (mb * 10^ka), and integer
    // division truncates it as the function must: 10 / 3 at scale 2 is 1000 / 3 = 333, so "3.33".
    // A zero mb is tested first because the reference itself could not divide by it.
    const struct {
      int op;
      std::string expected;
      std::size_t size;
    } ops[] = {
        {12, Text(aa + bb, k), la + lb + 4},
        {13, Text(aa - bb, k), la + lb + 4},
        {14, Text(static_cast<__int128>(ma) * mb, ka + kb), la + lb + 4},
        {15, mb == 0 ? std::string() : Text(ma * Pow10(s + kb) / (mb * Pow10(ka)), s),
         la + lb + static_cast<std::size_t>(s) + 5},
    };
    for (const auto& o : ops) {
      // The extra last byte is the guard: it lies just past the size the function may use and must
      // still be 'z' afterwards.
      std::string out(o.size + 1, 'z'), s1(o.size + 1, 'z'), s2(o.size + 1, 'z'),
          s3(o.size + 1, 'z');
      const int code = DecArithmetic(out.data(), s, a.c_str(), o.op, b.c_str(), s1.data(),
                                     s2.data(), s3.data());
      const std::string where = a + " op " + std::to_string(o.op) + " " + b + " scale " +
                                std::to_string(s);
      if (o.op == 15 && mb == 0) {
        EXPECT_EQ(code, 1052) << where;
        continue;
      }
      ASSERT_EQ(code, 0) << where;
      // Going through c_str() stops at the NUL the function wrote; comparing the whole string
      // would include the filler behind it.
      EXPECT_EQ(std::string(out.c_str()), o.expected) << where;
      EXPECT_EQ(out[o.size], 'z') << where << ": wrote past its buffer";
      for (const std::string* scratch : {&s1, &s2, &s3})
        EXPECT_EQ((*scratch)[o.size], 'z') << where << ": scratch overrun";
    }
    double truth = 0;
    ASSERT_EQ(DecCompare(a.c_str(), 4, b.c_str(), &truth), 0);
    EXPECT_EQ(truth, aa < bb ? 1.0 : 0.0) << a << " < " << b;
  }
}

TEST(DecNodes, TypeChecksAndBuffers) {
  ParseTree tree;
  const StringOffset left = StoreString(tree, "1.5");
  const StringOffset right = StoreString(tree, "-2.25");
  const StringOffset result = AllocString(tree, 32);
  ASSERT_NE(left, kNoString);
  ASSERT_NE(right, kNoString);
  ASSERT_NE(result, kNoString);
  Node a{}, b{}, r{}, truth{};
  InitNode(a, NodeKind::NumberLit);
  InitNode(b, NodeKind::NumberLit);
  InitNode(r, NodeKind::Arith);
  InitNode(truth, NodeKind::Comparison);
  a.valueType = b.valueType = r.valueType = kValueNumeric;
  a.value.offset = left;
  b.value.offset = right;
  r.value.offset = result;
  // Division alone uses this scale: the product below keeps its three decimals, while 1.5 / -2.25
  // = -.666... is cut to two.
  r.scale = 2;
  char s1[32], s2[32], s3[32];
  ASSERT_EQ(DecArithmetic(tree, r, a, kOpMultiply, &b, s1, s2, s3), 0);
  EXPECT_STREQ(tree.Text(result), "-3.375");
  ASSERT_EQ(DecArithmetic(tree, r, a, kOpDivide, &b, s1, s2, s3), 0);
  EXPECT_STREQ(tree.Text(result), "-.66");  // to the result's scale
  // Negation has no second operand, so null is accepted here, while the same null for an addition
  // is refused further down.
  ASSERT_EQ(DecArithmetic(tree, r, a, kOpNegate, nullptr, s1, s2, s3), 0);
  EXPECT_STREQ(tree.Text(result), "-1.5");

  truth.valueType = kValueInteger;
  ASSERT_EQ(DecCompare(tree, truth, a, kOpGreater, b), 0);
  EXPECT_EQ(truth.value.number, 1.0);

  // Anything but NUMERIC operands and the right result class is refused.
  b.valueType = kValueDouble;
  EXPECT_EQ(DecArithmetic(tree, r, a, kOpAdd, &b, s1, s2, s3), 1019);
  EXPECT_EQ(DecCompare(tree, truth, a, kOpEqual, b), 1019);
  // Restored so that the next refusal comes from the missing operand and not from this type. Each
  // check has to break one condition at a time, since all of them return 1019.
  b.valueType = kValueNumeric;
  EXPECT_EQ(DecArithmetic(tree, r, a, kOpAdd, nullptr, s1, s2, s3), 1019);
  truth.valueType = kValueNumeric;
  EXPECT_EQ(DecCompare(tree, truth, a, kOpEqual, b), 1019);
  r.valueType = kValueInteger;
  EXPECT_EQ(DecArithmetic(tree, r, a, kOpAdd, &b, s1, s2, s3), 1019);
}

}  // namespace
