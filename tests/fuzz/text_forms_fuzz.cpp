// libFuzzer target over the text parsers (number, date, time, timestamp) and
// DecNormalise, with the decimal arithmetic run on what DecNormalise
// produced. Every text lives in a buffer of exactly its size, so reading past
// a length or writing past a documented buffer size is an ASan report.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "convert/text_forms.h"
#include "exec/decimal.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

// Optional '-', digits without a leading zero, optional '.' and digits: what
// the arithmetic expects and produces.
bool IsDecimalText(const char* t) {
  if (*t == '-') ++t;
  if (*t == '0') return false;
  bool point = false;
  for (; *t != '\0'; ++t) {
    if (*t == '.') {
      if (point) return false;
      point = true;
    } else if (*t < '0' || *t > '9') {
      return false;
    }
  }
  return true;
}

void ParseAll(const char* text, std::int32_t length) {
  double value = 0;
  const int flags = length > 0 ? static_cast<unsigned char>(text[0]) : 0;
  const int rc = ParseNumber(text, length, flags & 1, -1e300, 1e300, &value);
  Check(rc == 0 || rc == 1002 || rc == 1011 || rc == 1012);

  DateValue date{};
  if (ParseDate(text, length, &date) == 0) {
    char out[11];
    FormatDate(date, out);
    DateValue again{};
    Check(ParseDate(out, kNts, &again) == 0);
    Check(again.year == date.year && again.month == date.month && again.day == date.day);
  }
  TimeValue time{};
  if (ParseTime(text, length, &time) == 0) {
    char out[9];
    FormatTime(time, out);
    TimeValue again{};
    Check(ParseTime(out, kNts, &again) == 0);
    Check(again.hour == time.hour && again.minute == time.minute && again.second == time.second);
  }
  TimestampValue ts{};
  if (ParseTimestamp(text, length, &ts) == 0) {
    char out[24];
    FormatTimestamp(ts, out);
    TimestampValue again{};
    Check(ParseTimestamp(out, kNts, &again) == 0);
    Check(again.year == ts.year && again.second == ts.second &&
          again.fraction == ts.fraction / 1000000 * 1000000);
  }
}

// a op b into buffers of exactly the sizes decimal.h asks for.
void Arithmetic(const char* a, const char* b, int scale) {
  const std::size_t la = std::strlen(a), lb = std::strlen(b);
  const std::size_t size = la + lb + static_cast<std::size_t>(scale) + 5;
  std::vector<char> out(size), s1(size), s2(size), s3(size);
  for (int op = 11; op <= 15; ++op) {
    const int rc = DecArithmetic(out.data(), scale, a, op, b, s1.data(), s2.data(), s3.data());
    Check(rc == 0 || (op == 15 && rc == 1052));
    if (rc == 0) Check(IsDecimalText(out.data()));
  }
  // (a + b) - b equals a, and a - b is negative exactly when a < b.
  std::vector<char> sum(la + lb + 4), back(2 * (la + lb) + 8);
  Check(DecArithmetic(sum.data(), 0, a, 12, b, nullptr, nullptr, nullptr) == 0);
  Check(DecArithmetic(back.data(), 0, sum.data(), 13, b, nullptr, nullptr, nullptr) == 0);
  double truth = 0;
  Check(DecCompare(back.data(), 1, a, &truth) == 0 && truth == 1.0);
  Check(DecArithmetic(out.data(), 0, a, 13, b, nullptr, nullptr, nullptr) == 0);
  Check(DecCompare(a, 4, b, &truth) == 0);
  Check((out[0] == '-') == (truth == 1.0));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 4096) return 0;
  // The bytes exactly, then the same as a terminated text.
  std::vector<char> exact(data, data + size);
  ParseAll(exact.data(), static_cast<std::int32_t>(size));
  std::vector<char> terminated(data, data + size);
  terminated.push_back('\0');
  ParseAll(terminated.data(), kNts);

  // DecNormalise: precision, scale and destination size from the first
  // bytes, the source from the rest (two texts split at '|').
  if (size < 3) return 0;
  const int precision = data[0] % 41;
  const int scale = data[1] % (precision + 1);
  const std::int32_t dstSize = data[2] % 48;
  const char* src = exact.data() + 3;
  const std::size_t srcLength = size - 3;
  const char* bar = static_cast<const char*>(std::memchr(src, '|', srcLength));
  const std::size_t firstLength = bar != nullptr ? static_cast<std::size_t>(bar - src) : srcLength;

  std::vector<char> first(dstSize > 0 ? dstSize : 1);
  const int rc = DecNormalise(src, static_cast<std::int32_t>(firstLength), first.data(), dstSize,
                              precision, scale);
  Check(rc == 0 || rc == 1002 || rc == 1011);
  if (rc == 1011 || !IsDecimalText(first.data())) return 0;
  // Normalising an uncut result again changes nothing.
  if (rc == 0) {
    std::vector<char> again(dstSize);
    Check(DecNormalise(first.data(), kNts, again.data(), dstSize, precision, scale) == 0);
    Check(std::strcmp(first.data(), again.data()) == 0);
  }

  if (bar == nullptr) return 0;
  std::vector<char> second(64);
  const int rc2 = DecNormalise(bar + 1, static_cast<std::int32_t>(srcLength - firstLength - 1),
                               second.data(), 64, 40, data[1] % 8);
  if (rc2 == 1011 || !IsDecimalText(second.data())) return 0;
  Arithmetic(first.data(), second.data(), data[2] % 8);
  return 0;
}
