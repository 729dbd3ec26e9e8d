/*
 * Holds the constant table of SQL types and answers two questions about it: which entry belongs to
 * a type code, and whether that type is unsigned. Finding an entry is a linear walk over the
 * table. The unsigned question is worked out once for the whole code range during static
 * initialisation, by that same walk, and afterwards read from a small array by index.
 */
#include "resources/type_table.h"

// Rows are also addressed by index from elsewhere, so a new type must not shift the existing ones.
// With fewer rows than kTypeCount the remainder would be zero-filled entries with null names.
const TypeInfo kTypeTable[kTypeCount] = {
    {1, "CHAR", 1, 254, "'", "'", "max length", 1, 1, 3, -1, 0, -1, "CHAR", -1, -1},
    {0, "VARCHAR", 12, 254, "'", "'", "max length", 1, 1, 3, -1, 0, -1, "VARCHAR", -1, -1},
    {0, "LONGVARCHAR", -1, 65535, "'", "'", nullptr, 1, 1, 0, -1, 0, -1, "LONGVARCHAR", -1, -1},
    {1, "DECIMAL", 3, 15, nullptr, nullptr, "precision, scale", 1, 0, 3, -1, 0, -1, "DECIMAL", 0, 15},
    {0, "NUMERIC", 2, 15, nullptr, nullptr, "precision, scale", 1, 0, 3, -1, 0, -1, "NUMERIC", 0, 15},
    {0, "TINYINT", -6, 3, nullptr, nullptr, nullptr, 1, 0, 3, 0, 0, 0, "TINYINT", -1, -1},
    {1, "SMALLINT", 5, 5, nullptr, nullptr, nullptr, 1, 0, 3, 0, 0, 0, "SMALLINT", -1, -1},
    {1, "INTEGER", 4, 10, nullptr, nullptr, nullptr, 1, 0, 3, 0, 0, 0, "INTEGER", -1, -1},
    {0, "BIGINT", -5, 20, nullptr, nullptr, nullptr, 1, 0, 3, 0, 0, 0, "BIGINT", -1, -1},
    {1, "REAL", 7, 7, nullptr, nullptr, nullptr, 1, 0, 3, -1, 0, -1, "REAL", -1, -1},
    {1, "FLOAT", 6, 15, nullptr, nullptr, nullptr, 1, 0, 3, -1, 0, -1, "FLOAT", -1, -1},
    {0, "DOUBLE", 8, 15, nullptr, nullptr, nullptr, 1, 0, 3, -1, 0, -1, "DOUBLE", -1, -1},
    {1, "BIT", -7, 1, nullptr, nullptr, nullptr, 1, 0, 3, -1, 0, -1, "BIT", -1, -1},
    {1, "DATE", 9, 10, nullptr, nullptr, nullptr, 1, 0, 3, -1, 0, -1, "DATE", -1, -1},
    {0, "TIME", 10, 8, nullptr, nullptr, nullptr, 1, 0, 3, -1, 0, -1, "TIME", -1, -1},
    {0, "TIMESTAMP", 11, 23, nullptr, nullptr, nullptr, 1, 0, 3, -1, 0, -1, "TIMESTAMP", 3, 3},
    {0, "BINARY", -2, 255, nullptr, nullptr, "max length", 1, 0, 3, -1, 0, -1, "BINARY", -1, -1},
    {0, "VARBINARY", -3, 255, "'", "'", "max length", 1, 1, 3, -1, 0, -1, "VARBINARY", -1, -1},
    {0, "LONGVARBINARY", -4, 65535, "'", "'", nullptr, 1, 1, 0, -1, 0, -1, "LONGVARBINARY", -1, -1},
};

const TypeInfo* TypeBySqlType(int sqlType) {
  for (const TypeInfo& entry : kTypeTable)
    if (entry.sqlType == sqlType) return &entry;
  return nullptr;
}

namespace {

// SQL type codes of the table run from -7 (BIT) to 12 (VARCHAR).
constexpr int kLowestType = -7;
constexpr int kHighestType = 12;

struct UnsignedFlags {
  // Twenty slots, 12 - (-7) + 1: BIT lands in slot 0 and VARCHAR in slot 19.
  signed char flag[kHighestType - kLowestType + 1] = {};
  UnsignedFlags() {
    for (int type = kLowestType; type <= kHighestType; ++type) {
      const TypeInfo* entry = TypeBySqlType(type);
      // Code 0 has no row and gives 0, and so does an attribute of -1 (not applicable).
      flag[type - kLowestType] = entry && entry->unsignedAttribute == 1 ? 1 : 0;
    }
  }
};

// Asked once for every value fetched, so the table walk is done once.
const UnsignedFlags kUnsignedFlags;

}  // namespace

int TypeIsUnsigned(int sqlType) {
  // The range test guards the array index; a code outside it takes the table walk instead.
  if (sqlType >= kLowestType && sqlType <= kHighestType) return kUnsignedFlags.flag[sqlType - kLowestType];
  const TypeInfo* entry = TypeBySqlType(sqlType);
  return entry && entry->unsignedAttribute == 1 ? 1 : 0;
}
