// Numbers, dates, times and timestamps in text, both directions. Pure
// functions; failures are message numbers (resources/messages.h).
#pragma once

#include <cstddef>
#include <cstdint>

// Same layout as the ODBC DATE_STRUCT, TIME_STRUCT and TIMESTAMP_STRUCT.
struct DateValue {
  std::int16_t year;
  std::uint16_t month;
  std::uint16_t day;
};
struct TimeValue {
  std::uint16_t hour;
  std::uint16_t minute;
  std::uint16_t second;
};
struct TimestampValue {
  std::int16_t year;
  std::uint16_t month;
  std::uint16_t day;
  std::uint16_t hour;
  std::uint16_t minute;
  std::uint16_t second;
  std::uint32_t fraction;  // billionths of a second
};

// A length of -3 (SQL_NTS) means the text runs to its NUL.
constexpr std::int32_t kNts = -3;

// Text to double with a range check: 0, 1002 (integerTarget and a non-zero
// fraction digit), 1011 (out of [minimum, maximum]) or 1012 (not a number).
int ParseNumber(const char* text, std::int32_t length, int integerTarget, double minimum,
                double maximum, double* out);

// The correctly rounded double of checked decimal text: an optional "+" or
// "-", digits and at most one ".", nothing else (no blanks, no exponent). Text
// without digits is 0; a magnitude beyond the double range gives an infinity,
// one below it zero. Independent of the locale.
double DecimalTextToDouble(const char* text, std::size_t length);

// Double to its shortest fixed-point text: 0 when it fitted with its NUL,
// 1 when exactly bufferLength characters were copied without a NUL.
int FormatNumber(double value, char* buffer, std::int32_t bufferLength);

// The same text written into text, which holds at least 400 characters,
// without a NUL; returns its length.
std::size_t FormatNumberText(double value, char* text);

// The same for a finite value below 2^53 in magnitude, whose text has at
// most kShortNumberText characters (sign, 16 digits, point and six
// decimals), so that text needs only that room; for any other value 0, and
// nothing written.
inline constexpr std::size_t kShortNumberText = 24;
std::size_t FormatShortNumberText(double value, char* text);

// Text forms; out holds at least 11, 9 and 24 characters.
void FormatDate(const DateValue& date, char* out);
void FormatTime(const TimeValue& time, char* out);
void FormatTimestamp(const TimestampValue& timestamp, char* out);

// The plain form, {d '...'} / {t '...'} / {ts '...'} and the long escape:
// 0 or 1009.
int ParseDate(const char* text, std::int32_t length, DateValue* out);
int ParseTime(const char* text, std::int32_t length, TimeValue* out);
int ParseTimestamp(const char* text, std::int32_t length, TimestampValue* out);
