// The driver's list of SQL data types, in a fixed order: other code
// addresses entries by index (0 to 18) as well as by SQL type.
#pragma once

#include <cstdint>

struct TypeInfo {
  std::int32_t listed;  // 1: reported by SQLGetTypeInfo
  const char* typeName;
  std::int16_t sqlType;
  std::int32_t precision;
  const char* literalPrefix;   // null when absent
  const char* literalSuffix;   // null when absent
  const char* createParams;    // null when absent
  std::int16_t nullable;
  std::int16_t caseSensitive;
  std::int16_t searchable;
  std::int16_t unsignedAttribute;  // -1 where not applicable
  std::int16_t money;
  std::int16_t autoIncrement;      // -1 where not applicable
  const char* localTypeName;
  std::int16_t minimumScale;       // -1 where not applicable
  std::int16_t maximumScale;       // -1 where not applicable
};

constexpr int kTypeCount = 19;
extern const TypeInfo kTypeTable[kTypeCount];

// The first entry of the given SQL type, or null.
const TypeInfo* TypeBySqlType(int sqlType);
// 1 when that entry has the unsigned attribute 1, else 0.
int TypeIsUnsigned(int sqlType);
