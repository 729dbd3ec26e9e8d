// Result types of operators: whether an operator fits its operands, and the
// value type, SQL type, precision and scale of what it yields. Also types a
// parameter marker or NULL from the other side of its operator.
#pragma once

#include <cstdint>

#include "convert/c_types.h"
#include "sql/parse_tree.h"

// Operator 0: an assignment (INSERT value or UPDATE SET) checked like a
// comparison of the column with its value.
constexpr int kOpAssign = 0;

// ODBC SQL type codes, as the column descriptions and the common head carry
// them: short names for the one list in convert/c_types.h.
namespace sqltype {
constexpr std::int16_t kChar = kSqlTypeChar;
constexpr std::int16_t kNumeric = kSqlTypeNumeric;
constexpr std::int16_t kDecimal = kSqlTypeDecimal;
constexpr std::int16_t kInteger = kSqlTypeInteger;
constexpr std::int16_t kSmallint = kSqlTypeSmallint;
constexpr std::int16_t kFloat = kSqlTypeFloat;
constexpr std::int16_t kReal = kSqlTypeReal;
constexpr std::int16_t kDouble = kSqlTypeDouble;
constexpr std::int16_t kDate = kSqlTypeDate;
constexpr std::int16_t kTime = kSqlTypeTime;
constexpr std::int16_t kTimestamp = kSqlTypeTimestamp;
constexpr std::int16_t kVarchar = kSqlTypeVarchar;
constexpr std::int16_t kLongVarchar = kSqlTypeLongvarchar;
constexpr std::int16_t kBinary = kSqlTypeBinary;
constexpr std::int16_t kVarbinary = kSqlTypeVarbinary;
constexpr std::int16_t kLongVarbinary = kSqlTypeLongvarbinary;
constexpr std::int16_t kBigint = kSqlTypeBigint;
constexpr std::int16_t kTinyint = kSqlTypeTinyint;
constexpr std::int16_t kBit = kSqlTypeBit;
}  // namespace sqltype

// Derives the result of applying op to left and right (kNoNode: unary minus).
// An untyped operand (Param or NullLit with value type 0) takes its type from
// the other side, in its own node. Each out may be null. Returns 0, 1003,
// 1019, 1022 or 1023; 1023 writes the operator's text to errorArg.
int DeriveType(char* errorArg, ParseTree& tree, NodeIndex left, NodeIndex right, int op,
               std::int16_t* valueType, std::int16_t* sqlType, std::uint32_t* precision,
               std::int16_t* scale);

// Writes the operator's text for message 1023 to errorArg (may be null):
// "<assignment>", "=", ..., "OR"; an empty text for an unknown code.
void OperatorName(char* errorArg, int op);
