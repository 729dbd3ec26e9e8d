// Numbers, dates, times and timestamps in text.
#include "convert/text_forms.h"

#include <bit>
#include <charconv>
#include <cstdint>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <system_error>

#include "resources/messages.h"

namespace {

std::size_t TextLength(const char* text, std::int32_t length) {
  if (length == kNts) return text == nullptr ? 0 : std::strlen(text);
  return length < 0 || text == nullptr ? 0 : static_cast<std::size_t>(length);
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

double DecimalTextToDouble(const char* text, std::size_t length) {
  const char* p = text;
  const char* end = text + length;
  bool negative = false;
  if (p < end && (*p == '+' || *p == '-')) {
    negative = *p == '-';
    ++p;
  }
  // from_chars wants at least one digit: "" and "." are zero.
  bool anyDigit = false;
  bool nonZeroInteger = false;
  for (const char* q = p; q < end && *q != '.'; ++q)
    if (IsDigit(*q)) {
      anyDigit = true;
      if (*q != '0') nonZeroInteger = true;
    }
  for (const char* q = p; q < end; ++q) anyDigit = anyDigit || IsDigit(*q);
  double value = 0.0;
  if (anyDigit) {
    const auto result = std::from_chars(p, end, value, std::chars_format::fixed);
    if (result.ec == std::errc::result_out_of_range)
      // An integer part other than zero can only overflow; a value below one
      // can only underflow.
      value = nonZeroInteger ? HUGE_VAL : 0.0;
    else if (result.ec != std::errc())
      value = 0.0;
  }
  return negative ? -value : value;
}

int ParseNumber(const char* text, std::int32_t length, int integerTarget, double minimum,
                double maximum, double* out) {
  const std::size_t n = TextLength(text, length);
  std::size_t i = 0;
  while (i < n && text[i] == ' ') ++i;
  const std::size_t start = i;  // sign and digits: what the value is read from
  if (i < n && (text[i] == '+' || text[i] == '-')) ++i;
  bool point = false;
  bool nonZeroFraction = false;
  for (; i < n && text[i] != ' '; ++i) {
    const char c = text[i];
    if (c == '.') {
      if (point) return kErrAssignment;
      point = true;
    } else if (IsDigit(c)) {
      if (point && c != '0') nonZeroFraction = true;
    } else {
      return kErrAssignment;
    }
  }
  const std::size_t stop = i;
  for (; i < n; ++i)
    if (text[i] != ' ') return kErrAssignment;

  const double value = DecimalTextToDouble(text + start, stop - start);
  *out = value;
  if (value < minimum || value > maximum) return kErrOutOfRange;
  if (integerTarget && nonZeroFraction) return kErrTruncated;
  return 0;
}

namespace {

// The six decimals of "%lf" as the digits of an integer below 1,000,000,
// written with the point and without their trailing zeros (none at all for
// 0). Seven characters are written whatever the length. Returns the end of
// the text. How many digits stay is found without a branch per digit: the
// decimals of table values vary from row to row, and so would the branches.
char* SixDecimals(std::uint32_t millionths, char* p) {
  static const char kPairs[] =
      "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
      "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
      "8081828384858687888990919293949596979899";
  char digits[8] = {'0', '0', '0', '0', '0', '0', '0', '0'};
  std::memcpy(digits, kPairs + 2 * (millionths / 10000u), 2);
  std::memcpy(digits + 2, kPairs + 2 * (millionths / 100u % 100u), 2);
  std::memcpy(digits + 4, kPairs + 2 * (millionths % 100u), 2);
  int kept = 6;
  if constexpr (std::endian::native == std::endian::little) {
    // Byte i of the word is digit i; the highest one that is not '0' ends
    // the text.
    std::uint64_t word;
    std::memcpy(&word, digits, sizeof word);
    word ^= 0x3030303030303030u;
    kept = (std::bit_width(word) + 7) / 8;
  } else {
    while (kept > 0 && digits[kept - 1] == '0') --kept;
  }
  p[0] = '.';
  std::memcpy(p + 1, digits, 6);
  return p + kept + (kept != 0);
}

// The whole part and the fraction rounded to millionths exactly as printf
// rounds (to nearest, ties to even, on the value's exact binary expansion),
// for a finite magnitude below 2^53, computed in floating point: the
// fraction times 1e6 as an exact sum high + low.
void MillionthsByFma(double magnitude, std::uint64_t& whole, std::uint32_t& millionths) {
  const double wholePart = std::trunc(magnitude);
  const double fraction = magnitude - wholePart;  // exact
  // high is below 1e6, so the rounding decisions below are made on exact
  // numbers.
  const double high = fraction * 1e6;
  const double low = std::fma(fraction, 1e6, -high);
  double rounded = std::floor(high);
  // high - floor(high) is exact and a multiple of high's last place, which
  // low is below half of: only an exact half needs low to decide.
  const double rest = high - rounded;
  if (rest > 0.5 || (rest == 0.5 && (low > 0.0 || (low == 0.0 && std::fmod(rounded, 2.0) != 0.0))))
    rounded += 1.0;
  whole = static_cast<std::uint64_t>(wholePart);
  millionths = static_cast<std::uint32_t>(rounded);
}

// The same from the double's bits, in integers. The magnitude is m / 2^shift
// (m below 2^53), so its fraction is f / 2^shift and the fraction in
// millionths f * 10^6 / 2^shift = f * 15625 / 2^(shift - 6), whose rounding
// is decided by the bits shifted out. False where this platform has no
// integer wide enough for the product (the caller then uses
// MillionthsByFma).
bool MillionthsByBits(double magnitude, std::uint64_t& whole, std::uint32_t& millionths) {
  std::uint64_t bits;
  std::memcpy(&bits, &magnitude, sizeof bits);
  const int exponent = static_cast<int>(bits >> 52);  // the sign bit is clear
  std::uint64_t m = bits & ((std::uint64_t{1} << 52) - 1);
  int shift = 1074;  // zero and subnormal numbers
  if (exponent != 0) {
    m |= std::uint64_t{1} << 52;
    shift = 1075 - exponent;  // at least 0 below 2^53
  }
  if (shift == 0 || m == 0) {
    whole = m;
    millionths = 0;
    return true;
  }
  whole = shift < 64 ? m >> shift : 0;
  const std::uint64_t f = shift < 64 ? m & ((std::uint64_t{1} << shift) - 1) : m;
  if (shift <= 6) {  // a multiple of 1/64: exact in millionths
    millionths = static_cast<std::uint32_t>((f * 15625u) << (6 - shift));
    return true;
  }
  const int s = shift - 6;
  // f * 15625 is below 2^67; below 2^(s - 1), half the last place kept, it
  // rounds to 0.
  if (s >= 68) {
    millionths = 0;
    return true;
  }
  std::uint64_t q, round, sticky;
  if (s < 64 && f < (std::uint64_t{1} << 50)) {
    const std::uint64_t product = f * 15625u;
    q = product >> s;
    round = (product >> (s - 1)) & 1u;
    sticky = product & ((std::uint64_t{1} << (s - 1)) - 1);
  } else {
#if defined(__SIZEOF_INT128__)
    const unsigned __int128 product = static_cast<unsigned __int128>(f) * 15625u;
    q = static_cast<std::uint64_t>(product >> s);
    round = static_cast<std::uint64_t>(product >> (s - 1)) & 1u;
    sticky = (product & ((static_cast<unsigned __int128>(1) << (s - 1)) - 1)) != 0;
#else
    return false;
#endif
  }
  if (round != 0 && (sticky != 0 || (q & 1u) != 0)) ++q;
  millionths = static_cast<std::uint32_t>(q);
  return true;
}

// The text of "%lf" with its trailing fraction zeros (and a bare point)
// removed, for a finite value below 2^53 in magnitude, made from two
// integers: the whole part and the fraction rounded to millionths. Returns
// the length; writes at most kShortNumberText characters.
std::size_t FixedSixTrimmed(double value, char* text) {
  char* p = text;
  if (std::signbit(value)) *p++ = '-';
  const double magnitude = std::fabs(value);
  std::uint64_t whole = 0;
  std::uint32_t millionths = 0;
  if (!MillionthsByBits(magnitude, whole, millionths)) MillionthsByFma(magnitude, whole, millionths);
  if (millionths >= 1000000u) {
    millionths -= 1000000u;
    ++whole;
  }
  p = std::to_chars(p, p + 24, whole).ptr;
  return static_cast<std::size_t>(SixDecimals(millionths, p) - text);
}

}  // namespace

std::size_t FormatShortNumberText(double value, char* text) {
  if (std::isfinite(value) && std::fabs(value) < 9007199254740992.0) return FixedSixTrimmed(value, text);
  return 0;
}

std::size_t FormatNumberText(double value, char* text) {
  // "%lf" in full: 309 integer digits, sign, point and six decimals at most.
  // to_chars gives the same digits as printf, without the locale's point.
  if (std::isfinite(value) && std::fabs(value) < 9007199254740992.0) return FixedSixTrimmed(value, text);
  const auto result = std::to_chars(text, text + 400, value, std::chars_format::fixed, 6);
  std::size_t len = result.ec == std::errc() ? static_cast<std::size_t>(result.ptr - text) : 0;
  if (std::memchr(text, '.', len) != nullptr) {
    while (len > 1 && text[len - 1] == '0') --len;
    if (len > 1 && text[len - 1] == '.') --len;
  }
  return len;
}

int FormatNumber(double value, char* buffer, std::int32_t bufferLength) {
  char text[400];
  const std::size_t len = FormatNumberText(value, text);
  if (bufferLength > 0 && len < static_cast<std::size_t>(bufferLength)) {
    if (buffer != nullptr) {
      std::memcpy(buffer, text, len);
      buffer[len] = '\0';
    }
    return 0;
  }
  if (buffer != nullptr && bufferLength > 0)
    std::memcpy(buffer, text, static_cast<std::size_t>(bufferLength));
  return 1;
}

// Field values outside their calendar range (a month of 65535) make longer
// texts; they are cut to the size the callers reserve.
namespace {

template <typename... Args>
void FormatCut(char* out, std::size_t size, const char* format, Args... args) {
  char text[64];
  const int n = std::snprintf(text, sizeof text, format, args...);
  std::size_t len = n < 0 ? 0 : static_cast<std::size_t>(n);
  if (len > size - 1) len = size - 1;
  std::memcpy(out, text, len);
  out[len] = '\0';
}

}  // namespace

void FormatDate(const DateValue& date, char* out) {
  FormatCut(out, 11, "%04d-%02u-%02u", int{date.year}, unsigned{date.month}, unsigned{date.day});
}

void FormatTime(const TimeValue& time, char* out) {
  FormatCut(out, 9, "%02u:%02u:%02u", unsigned{time.hour}, unsigned{time.minute},
            unsigned{time.second});
}

void FormatTimestamp(const TimestampValue& ts, char* out) {
  FormatCut(out, 24, "%04d-%02u-%02u %02u:%02u:%02u.%03lu", int{ts.year}, unsigned{ts.month},
            unsigned{ts.day}, unsigned{ts.hour}, unsigned{ts.minute}, unsigned{ts.second},
            static_cast<unsigned long>(ts.fraction / 1000000u));
}

namespace {

// A read position in the text of a date, time or timestamp.
struct Scanner {
  const char* p;
  const char* end;

  bool AtEnd() const { return p >= end; }
  char Peek() const { return p < end ? *p : '\0'; }
  void SkipBlanks() {
    while (p < end && *p == ' ') ++p;
  }
  bool Take(char c) {
    if (p < end && *p == c) {
      ++p;
      return true;
    }
    return false;
  }
  // A word, letters compared without regard to case.
  bool TakeWord(const char* word) {
    const std::size_t n = std::strlen(word);
    if (static_cast<std::size_t>(end - p) < n) return false;
    for (std::size_t i = 0; i < n; ++i) {
      char c = p[i];
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      if (c != word[i]) return false;
    }
    p += n;
    return true;
  }
  bool TakeLiteral(const char* chars) {
    const std::size_t n = std::strlen(chars);
    if (static_cast<std::size_t>(end - p) < n || std::memcmp(p, chars, n) != 0) return false;
    p += n;
    return true;
  }
  // Exactly count digits.
  bool TakeDigits(int count, unsigned* value) {
    unsigned v = 0;
    for (int i = 0; i < count; ++i) {
      if (p >= end || !IsDigit(*p)) return false;
      v = v * 10 + static_cast<unsigned>(*p++ - '0');
    }
    *value = v;
    return true;
  }
  bool OnlyBlanksLeft() {
    SkipBlanks();
    return AtEnd();
  }
};

enum class Form { kPlain, kBrace, kLong };

// Reads the opening of the form up to and including the quote before the
// value; the tag is "d", "t" or "ts".
bool OpenForm(Scanner& s, const char* tag, Form* form) {
  if (s.Peek() == '{') {
    ++s.p;
    *form = Form::kBrace;
  } else if (s.Peek() == '-') {
    if (!s.TakeLiteral("--(*")) return false;
    *form = Form::kLong;
    static const char* const kWords[] = {"vendor", "(", "microsoft", ")", ",",
                                         "product", "(", "odbc", ")"};
    for (const char* word : kWords) {
      s.SkipBlanks();
      if (!s.TakeWord(word)) return false;
    }
  } else {
    *form = Form::kPlain;
    return true;
  }
  s.SkipBlanks();
  if (!s.TakeWord(tag)) return false;
  s.SkipBlanks();
  return s.Take('\'');
}

// Reads the closing quote and characters of the form and the trailing blanks.
bool CloseForm(Scanner& s, Form form) {
  if (form != Form::kPlain) {
    if (!s.Take('\'')) return false;
    s.SkipBlanks();
    if (form == Form::kBrace ? !s.Take('}') : !s.TakeLiteral("*)--")) return false;
  }
  return s.OnlyBlanksLeft();
}

bool Start(const char* text, std::int32_t length, Scanner* s) {
  if (length < 0 && length != kNts) return false;
  *s = Scanner{text, text + TextLength(text, length)};
  s->SkipBlanks();
  return !s->AtEnd();
}

bool ReadDate(Scanner& s, unsigned* year, unsigned* month, unsigned* day) {
  return s.TakeDigits(4, year) && s.Take('-') && s.TakeDigits(2, month) && s.Take('-') &&
         s.TakeDigits(2, day);
}

bool ReadTimeWithSeconds(Scanner& s, unsigned* hour, unsigned* minute, unsigned* second) {
  return s.TakeDigits(2, hour) && s.Take(':') && s.TakeDigits(2, minute) && s.Take(':') &&
         s.TakeDigits(2, second);
}

unsigned DaysInMonth(unsigned year, unsigned month) {
  static const unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month != 2) return kDays[month - 1];
  if (year % 400 == 0) return 29;
  if (year % 100 == 0) return 28;
  return year % 4 == 0 ? 29 : 28;
}

bool ValidDate(unsigned year, unsigned month, unsigned day) {
  return month >= 1 && month <= 12 && day >= 1 && day <= DaysInMonth(year, month);
}

bool ValidTime(unsigned hour, unsigned minute, unsigned second) {
  return hour <= 23 && minute <= 59 && second <= 59;
}

}  // namespace

int ParseDate(const char* text, std::int32_t length, DateValue* out) {
  Scanner s{};
  Form form;
  unsigned year, month, day;
  if (!Start(text, length, &s) || !OpenForm(s, "d", &form) || !ReadDate(s, &year, &month, &day) ||
      !CloseForm(s, form))
    return kErrConversion;
  out->year = static_cast<std::int16_t>(year);
  out->month = static_cast<std::uint16_t>(month);
  out->day = static_cast<std::uint16_t>(day);
  if ((year | month | day) == 0) return 0;
  return ValidDate(year, month, day) ? 0 : kErrConversion;
}

int ParseTime(const char* text, std::int32_t length, TimeValue* out) {
  Scanner s{};
  Form form;
  unsigned hour, minute, second = 0;
  if (!Start(text, length, &s) || !OpenForm(s, "t", &form)) return kErrConversion;
  if (form != Form::kPlain) {
    if (!ReadTimeWithSeconds(s, &hour, &minute, &second)) return kErrConversion;
  } else {
    if (!s.TakeDigits(2, &hour) || !s.Take(':') || !s.TakeDigits(2, &minute))
      return kErrConversion;
    if (s.Take(':') && !s.TakeDigits(2, &second)) return kErrConversion;
    // Half-day marker: A or P, then optionally one blank, M or m.
    s.SkipBlanks();
    const char marker = s.Peek();
    if (marker == 'A' || marker == 'a' || marker == 'P' || marker == 'p') {
      ++s.p;
      if (marker == 'P' || marker == 'p') hour += 12;
      const char next = s.Peek();
      if (next == ' ' || next == 'M' || next == 'm') ++s.p;
    }
  }
  if (!CloseForm(s, form)) return kErrConversion;
  out->hour = static_cast<std::uint16_t>(hour);
  out->minute = static_cast<std::uint16_t>(minute);
  out->second = static_cast<std::uint16_t>(second);
  return ValidTime(hour, minute, second) ? 0 : kErrConversion;
}

int ParseTimestamp(const char* text, std::int32_t length, TimestampValue* out) {
  Scanner s{};
  Form form;
  unsigned year, month, day, hour, minute, second;
  unsigned fraction = 0;
  if (!Start(text, length, &s) || !OpenForm(s, "ts", &form) ||
      !ReadDate(s, &year, &month, &day) || !s.Take(' ') ||
      !ReadTimeWithSeconds(s, &hour, &minute, &second))
    return kErrConversion;
  if (s.Take('.')) {
    int digits = 0;
    while (digits < 9 && IsDigit(s.Peek())) {
      fraction = fraction * 10 + static_cast<unsigned>(*s.p++ - '0');
      ++digits;
    }
    for (; digits < 9; ++digits) fraction *= 10;
  }
  if (!CloseForm(s, form)) return kErrConversion;
  out->year = static_cast<std::int16_t>(year);
  out->month = static_cast<std::uint16_t>(month);
  out->day = static_cast<std::uint16_t>(day);
  out->hour = static_cast<std::uint16_t>(hour);
  out->minute = static_cast<std::uint16_t>(minute);
  out->second = static_cast<std::uint16_t>(second);
  out->fraction = fraction;
  if ((year | month | day | hour | minute | second | fraction) == 0) return 0;
  return ValidDate(year, month, day) && ValidTime(hour, minute, second) ? 0 : kErrConversion;
}
