// The ODBC 2.x codes of the C types and SQL types that value conversion
// deals with, defined here so that the engine needs no ODBC header. The
// values are those of sql.h / sqlext.h.
#pragma once

#include <cstdint>

// C types.
constexpr std::int16_t kSqlCChar = 1;
constexpr std::int16_t kSqlCLong = 4;
constexpr std::int16_t kSqlCShort = 5;
constexpr std::int16_t kSqlCFloat = 7;
constexpr std::int16_t kSqlCDouble = 8;
constexpr std::int16_t kSqlCDate = 9;
constexpr std::int16_t kSqlCTime = 10;
constexpr std::int16_t kSqlCTimestamp = 11;
constexpr std::int16_t kSqlCBinary = -2;
constexpr std::int16_t kSqlCBit = -7;
constexpr std::int16_t kSqlCTinyint = -6;
constexpr std::int16_t kSqlCSlong = -16;
constexpr std::int16_t kSqlCSshort = -15;
constexpr std::int16_t kSqlCStinyint = -26;
constexpr std::int16_t kSqlCUlong = -18;
constexpr std::int16_t kSqlCUshort = -17;
constexpr std::int16_t kSqlCUtinyint = -28;
constexpr std::int16_t kSqlCDefault = 99;

// SQL types.
constexpr std::int16_t kSqlTypeChar = 1;
constexpr std::int16_t kSqlTypeNumeric = 2;
constexpr std::int16_t kSqlTypeDecimal = 3;
constexpr std::int16_t kSqlTypeInteger = 4;
constexpr std::int16_t kSqlTypeSmallint = 5;
constexpr std::int16_t kSqlTypeFloat = 6;
constexpr std::int16_t kSqlTypeReal = 7;
constexpr std::int16_t kSqlTypeDouble = 8;
constexpr std::int16_t kSqlTypeDate = 9;
constexpr std::int16_t kSqlTypeTime = 10;
constexpr std::int16_t kSqlTypeTimestamp = 11;
constexpr std::int16_t kSqlTypeVarchar = 12;
constexpr std::int16_t kSqlTypeLongvarchar = -1;
constexpr std::int16_t kSqlTypeBinary = -2;
constexpr std::int16_t kSqlTypeVarbinary = -3;
constexpr std::int16_t kSqlTypeLongvarbinary = -4;
constexpr std::int16_t kSqlTypeBigint = -5;
constexpr std::int16_t kSqlTypeTinyint = -6;
constexpr std::int16_t kSqlTypeBit = -7;

// Lengths.
constexpr std::int32_t kSqlNullData = -1;
constexpr std::int32_t kSqlNtsLength = -3;
