// Result types of operators: whether an operator fits its operands, and the
// value type, SQL type, precision and scale of what it yields. Also types a
// parameter marker or NULL from the other side of its operator.
#pragma once

#include <cstdint>

#include "sql/parse_tree.h"

// Operator 0: an assignment (INSERT value or UPDATE SET) checked like a
// comparison of the column with its value.
constexpr int kOpAssign = 0;

// ODBC SQL type codes, as the column descriptions and the common head carry
// them.
namespace sqltype {
constexpr std::int16_t kChar = 1;
constexpr std::int16_t kNumeric = 2;
constexpr std::int16_t kDecimal = 3;
constexpr std::int16_t kInteger = 4;
constexpr std::int16_t kSmallint = 5;
constexpr std::int16_t kFloat = 6;
constexpr std::int16_t kReal = 7;
constexpr std::int16_t kDouble = 8;
constexpr std::int16_t kDate = 9;
constexpr std::int16_t kTime = 10;
constexpr std::int16_t kTimestamp = 11;
constexpr std::int16_t kVarchar = 12;
constexpr std::int16_t kLongVarchar = -1;
constexpr std::int16_t kBinary = -2;
constexpr std::int16_t kVarbinary = -3;
constexpr std::int16_t kLongVarbinary = -4;
constexpr std::int16_t kBigint = -5;
constexpr std::int16_t kTinyint = -6;
constexpr std::int16_t kBit = -7;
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
