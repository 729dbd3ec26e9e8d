// The catalog result sets: SQLTables, SQLColumns, SQLStatistics,
// SQLSpecialColumns and SQLGetTypeInfo. None of them runs SQL: each sets the
// statement's result kind and opens a table list or a table; fetching steps
// through that source and every column value is computed from the current
// position and handed to ConvertToC.
#include <cstring>
#include <string>

#include "api/statement_access.h"
#include "convert/convert_to_c.h"
#include "convert/like.h"
#include "resources/messages.h"
#include "resources/type_table.h"

namespace {

// Case-sensitivity of a name column: the table layer's answer for the
// database.
constexpr std::int16_t kAsIsam = -2;

// One column of a catalog result. Every catalog column also has label equal
// to its name, scale 0, not money, read only, no auto-increment,
// unsearchable, and empty owner, qualifier and table names.
struct CatalogColumn {
  // Doubles as the column's label, because CatalogAttribute answers both requests from this field.
  // The pointer is to a string literal, so it stays valid after the call.
  const char* name;
  std::int16_t sqlType;
  // Counted in digits for the number types and in characters for text, while length is in bytes: a
  // SMALLINT has precision 5 and length 2.
  std::int32_t precision;
  std::int32_t length;
  std::int32_t displaySize;
  std::int16_t nullable;
  // Holds 0, 1 or kAsIsam. The last is a marker, not an answer, and CatalogAttribute must replace
  // it before the value reaches the application.
  std::int16_t caseSensitive;
};

// The tables are built without a database at hand, so case sensitivity is left as kAsIsam and
// settled when the attribute is asked for.
constexpr CatalogColumn NameColumn(const char* name, std::int16_t nullable) {
  return {name, SQL_VARCHAR, 128, 128, 128, nullable, kAsIsam};
}
// For text that is not an identifier, such as a type name or a literal prefix; its case
// sensitivity is fixed here and does not depend on the database.
constexpr CatalogColumn TextColumn(const char* name, std::int16_t nullable,
                                   std::int16_t caseSensitive) {
  return {name, SQL_VARCHAR, 128, 128, 128, nullable, caseSensitive};
}
constexpr CatalogColumn ShortColumn(const char* name, std::int16_t nullable) {
  return {name, SQL_SMALLINT, 5, 2, 5, nullable, 0};
}
constexpr CatalogColumn LongColumn(const char* name, std::int16_t nullable) {
  return {name, SQL_INTEGER, 10, 4, 10, nullable, 0};
}
constexpr CatalogColumn kRemarks = {"REMARKS", SQL_VARCHAR, 254, 254, 254, 1, 1};

// The order of the entries is the column numbering: Value picks a value by the same number,
// counted from 1. Moving an entry means changing Value's switch for this result kind and the
// matching ODBC 3 table as well.
const CatalogColumn kTablesColumns[] = {
    NameColumn("QUALIFIERNAME", 1),
    NameColumn("OWNERNAME", 1),
    NameColumn("TABLENAME", 0),
    TextColumn("TYPENAME", 0, 0),
    kRemarks,
};

const CatalogColumn kColumnsColumns[] = {
    NameColumn("QUALIFIERNAME", 1),
    NameColumn("OWNERNAME", 1),
    NameColumn("TABLENAME", 0),
    NameColumn("COLUMNNAME", 0),
    ShortColumn("TYPE", 0),
    TextColumn("TYPENAME", 0, 0),
    LongColumn("PRECISION", 1),
    LongColumn("LENGTH", 1),
    ShortColumn("SCALE", 1),
    ShortColumn("RADIX", 1),
    ShortColumn("NULLABLE", 0),
    kRemarks,
};

const CatalogColumn kStatisticsColumns[] = {
    NameColumn("QUALIFIERNAME", 1),
    NameColumn("OWNERNAME", 1),
    NameColumn("TABLENAME", 0),
    ShortColumn("NONUNIQUE", 1),
    NameColumn("INDEXQUALIFIERNAME", 1),
    NameColumn("INDEXNAME", 1),
    ShortColumn("TYPE", 0),
    ShortColumn("SEQININDEX", 1),
    NameColumn("COLUMNNAME", 1),
    {"COLLATION", SQL_CHAR, 1, 1, 1, 1, 1},
    LongColumn("CARDINALITY", 1),
    LongColumn("PAGES", 1),
    NameColumn("FILTER", 1),
};

// Columns 2 to 7 follow the order of columns 4 to 9 of kColumnsColumns. Value relies on this when
// it maps the numbers, so the two tables have to change together.
const CatalogColumn kSpecialColumnsColumns[] = {
    ShortColumn("SCOPE", 1),
    NameColumn("COLUMNNAME", 0),
    ShortColumn("TYPE", 0),
    TextColumn("TYPENAME", 0, 0),
    LongColumn("PRECISION", 1),
    LongColumn("LENGTH", 1),
    ShortColumn("SCALE", 1),
    ShortColumn("PSEUDO", 1),
};

const CatalogColumn kTypesColumns[] = {
    TextColumn("TYPENAME", 0, 0),
    ShortColumn("TYPE", 0),
    LongColumn("PRECISION", 1),
    TextColumn("PREFIX", 1, 0),
    TextColumn("SUFFIX", 1, 0),
    TextColumn("PARAMS", 1, 0),
    ShortColumn("NULLABLE", 0),
    ShortColumn("CASESENSITIVE", 0),
    ShortColumn("SEARCHABLE", 0),
    ShortColumn("UNSIGNED", 1),
    ShortColumn("MONEY", 0),
    ShortColumn("AUTOINCREMENT", 1),
    TextColumn("LOCALTYPENAME", 1, 0),
    ShortColumn("MINSCALE", 1),
    ShortColumn("MAXSCALE", 1),
};

// The same results as an ODBC 3 application looks them up (Catalog=1): the
// standard names, same positions and values, and SQLColumns' six ODBC 3
// columns after the twelve.
const CatalogColumn kTablesColumns3[] = {
    NameColumn("TABLE_CAT", 1),
    NameColumn("TABLE_SCHEM", 1),
    NameColumn("TABLE_NAME", 0),
    TextColumn("TABLE_TYPE", 0, 0),
    kRemarks,
};

// Of the columns added at the end, 14, 15, 16 and 18 are computed in ColumnValue, 17 comes from
// the row position in Value, and 13 falls to ColumnValue's default and is null.
const CatalogColumn kColumnsColumns3[] = {
    NameColumn("TABLE_CAT", 1),
    NameColumn("TABLE_SCHEM", 1),
    NameColumn("TABLE_NAME", 0),
    NameColumn("COLUMN_NAME", 0),
    ShortColumn("DATA_TYPE", 0),
    TextColumn("TYPE_NAME", 0, 0),
    LongColumn("COLUMN_SIZE", 1),
    LongColumn("BUFFER_LENGTH", 1),
    ShortColumn("DECIMAL_DIGITS", 1),
    ShortColumn("NUM_PREC_RADIX", 1),
    ShortColumn("NULLABLE", 0),
    kRemarks,
    {"COLUMN_DEF", SQL_VARCHAR, 254, 254, 254, 1, 1},
    ShortColumn("SQL_DATA_TYPE", 0),
    ShortColumn("SQL_DATETIME_SUB", 1),
    LongColumn("CHAR_OCTET_LENGTH", 1),
    LongColumn("ORDINAL_POSITION", 0),
    {"IS_NULLABLE", SQL_VARCHAR, 3, 3, 3, 1, 1},
};

const CatalogColumn kStatisticsColumns3[] = {
    NameColumn("TABLE_CAT", 1),
    NameColumn("TABLE_SCHEM", 1),
    NameColumn("TABLE_NAME", 0),
    ShortColumn("NON_UNIQUE", 1),
    NameColumn("INDEX_QUALIFIER", 1),
    NameColumn("INDEX_NAME", 1),
    ShortColumn("TYPE", 0),
    ShortColumn("ORDINAL_POSITION", 1),
    NameColumn("COLUMN_NAME", 1),
    {"ASC_OR_DESC", SQL_CHAR, 1, 1, 1, 1, 1},
    LongColumn("CARDINALITY", 1),
    LongColumn("PAGES", 1),
    NameColumn("FILTER_CONDITION", 1),
};

const CatalogColumn kSpecialColumnsColumns3[] = {
    ShortColumn("SCOPE", 1),
    NameColumn("COLUMN_NAME", 0),
    ShortColumn("DATA_TYPE", 0),
    TextColumn("TYPE_NAME", 0, 0),
    LongColumn("COLUMN_SIZE", 1),
    LongColumn("BUFFER_LENGTH", 1),
    ShortColumn("DECIMAL_DIGITS", 1),
    ShortColumn("PSEUDO_COLUMN", 1),
};

const CatalogColumn kTypesColumns3[] = {
    TextColumn("TYPE_NAME", 0, 0),
    ShortColumn("DATA_TYPE", 0),
    LongColumn("COLUMN_SIZE", 1),
    TextColumn("LITERAL_PREFIX", 1, 0),
    TextColumn("LITERAL_SUFFIX", 1, 0),
    TextColumn("CREATE_PARAMS", 1, 0),
    ShortColumn("NULLABLE", 0),
    ShortColumn("CASE_SENSITIVE", 0),
    ShortColumn("SEARCHABLE", 0),
    ShortColumn("UNSIGNED_ATTRIBUTE", 1),
    ShortColumn("FIXED_PREC_SCALE", 0),
    ShortColumn("AUTO_UNIQUE_VALUE", 1),
    TextColumn("LOCAL_TYPE_NAME", 1, 0),
    ShortColumn("MINIMUM_SCALE", 1),
    ShortColumn("MAXIMUM_SCALE", 1),
};

// A view of one of the static arrays above. It owns nothing and can be copied freely.
struct ColumnTable {
  const CatalogColumn* columns;
  int count;
};

// Takes the count from the array's own type, so adding a column to a table cannot leave a stale
// count behind.
template <std::size_t N>
constexpr ColumnTable Table(const CatalogColumn (&columns)[N]) {
  return {columns, static_cast<int>(N)};
}

// The columns of a result kind (1 to 5); odbc3 for the standard names.
ColumnTable ColumnsOf(std::int32_t kind, bool odbc3) {
  // An unknown kind gives a count of 0, which makes any column number out of range for the
  // callers, so the null pointer is not followed.
  switch (kind) {
    case kResultTables: return odbc3 ? Table(kTablesColumns3) : Table(kTablesColumns);
    case kResultColumns: return odbc3 ? Table(kColumnsColumns3) : Table(kColumnsColumns);
    case kResultStatistics: return odbc3 ? Table(kStatisticsColumns3) : Table(kStatisticsColumns);
    case kResultSpecialColumns:
      return odbc3 ? Table(kSpecialColumnsColumns3) : Table(kSpecialColumnsColumns);
    case kResultTypes: return odbc3 ? Table(kTypesColumns3) : Table(kTypesColumns);
    default: return {nullptr, 0};
  }
}

// Follows the database pointer unchecked. That holds for an open catalog result because
// OpenCatalog refuses to start one without a database.
ColumnTable ColumnsOf(const STMT& stmt) {
  return ColumnsOf(stmt.resultKind, stmt.dbc->database->options.catalog);
}

// Covers the types the column tables above use. CHAR is reached through the default, so a column
// of a new type needs its own case here or it would be reported as CHAR.
const char* TypeNameOf(std::int16_t sqlType) {
  switch (sqlType) {
    case SQL_VARCHAR: return "VARCHAR";
    case SQL_SMALLINT: return "SMALLINT";
    case SQL_INTEGER: return "INTEGER";
    default: return "CHAR";
  }
}

// ---- Opening ------------------------------------------------------------------

// What every catalog call does first: refuses while a result is open or data
// is awaited, and replaces a prepared statement. 0 or 1007.
int OpenCatalog(STMT& stmt) {
  // The database is tested here once for all catalog calls, since the helpers that run afterwards
  // use it without looking again.
  if (stmt.resultKind != kResultNone || stmt.needData || !stmt.dbc->database)
    return kErrCursorState;
  // A statement that was prepared but not executed has no result kind yet and so passes the check
  // above. It is dropped here, because the handle is about to carry a catalog result instead.
  if (stmt.tree || stmt.isamStatement) {
    DiscardStatement(stmt);
    stmt.rowCount = -1;
  }
  return 0;
}

// Puts the statement before the first row of a new result. The callers run it after the steps that
// can fail, so a failed call leaves resultKind at kResultNone and the handle can be used again. It
// does not touch tableList, catalogTable, columnPattern or typeFilter, which belong to the
// callers.
void StartResult(STMT& stmt, std::int32_t kind, std::int32_t mode) {
  stmt.resultKind = kind;
  // For SQLTables, 1 lists tables and 2 gives the single row of table types. The other catalog
  // calls pass 0.
  stmt.catalogMode = mode;
  stmt.tableName[0] = '\0';
  // -1 stands for "before the first row"; StepCatalog turns it into row 0 on the first fetch.
  stmt.currentRow = -1;
  stmt.rowCount = -1;
  stmt.getDataColumn = 0;
  stmt.getDataOffset = 0;
  stmt.rowsFetched = 0;
}

// With the catalog of VPF tables, a table name given as SQL writes it, in
// double quotes (isql's help "roadl.lft"), names that one table: the quotes
// go, and inside a pattern its "%", "_" and "\" are escaped to stand for
// themselves. Any other text is left as it is.
void UnquoteTableName(const STMT& stmt, char* text, bool pattern) {
  const std::size_t n = std::strlen(text);
  // Fewer than three characters cannot hold a name between two quotes, so a bare pair of quotes
  // stays as it is.
  if (!stmt.dbc->database->options.catalog || n < 3 || text[0] != '"' || text[n - 1] != '"')
    return;
  std::string inner;
  for (std::size_t i = 1; i + 1 < n; ++i) {
    // The escape is added for patterns only. "road_a" in quotes becomes road\_a, which matches
    // that one table and not roadxa; for an exact name the backslash would become part of the
    // name.
    if (pattern && (text[i] == '%' || text[i] == '_' || text[i] == '\\')) inner += '\\';
    inner += text[i];
  }
  // Both callers pass a 64-byte buffer, so 63 characters and the terminator are the limit.
  // Escaping can make the text longer than it was: 40 underscores in quotes would need 80
  // characters, and such a text is left unchanged.
  if (inner.size() > 63) return;
  std::memcpy(text, inner.c_str(), inner.size() + 1);
}

// Opens the statement's table list for a table-name pattern: a null name
// stands for every table ("%"); a zero-length one matches only the empty
// name, which no table has, so the list stays closed and the result empty.
// Posts the table layer's code when it cannot open the list.
SQLRETURN OpenList(STMT& stmt, const SQLCHAR* name, SQLSMALLINT nameLength) {
  stmt.tableList.reset();
  char pattern[64];
  // CopyIn gives a terminated copy to work on, since the application's text may come with a length
  // instead of a terminator and must not be modified when the quotes are removed.
  CopyIn(pattern, reinterpret_cast<const char*>(name), nameLength, 63);
  if (!pattern[0]) {
    // A given but empty name succeeds with tableList closed. StepCatalog and StepColumns take a
    // closed list as the end of the result, so the first fetch finds no row.
    if (name) return SQL_SUCCESS;
    std::strcpy(pattern, "%");
  }
  UnquoteTableName(stmt, pattern, true);
  ISAMDatabase& db = *stmt.dbc->database;
  // Emptied before the call, so that text from an earlier failure cannot be taken for this one's.
  stmt.errorText[0] = '\0';
  int rc = ISAMOpenTableList(db, pattern, static_cast<std::int16_t>(std::strlen(pattern)),
                             stmt.tableList);
  if (rc != 0) {
    stmt.tableList.reset();
    return PostIsam(stmt, rc);
  }
  return SQL_SUCCESS;
}

// Opens the named table as the statement's catalog table; a table that
// cannot be opened leaves none (an empty result, not an error).
void OpenNamedTable(STMT& stmt, const SQLCHAR* name, SQLSMALLINT nameLength) {
  // The name is exact here, not a pattern, so quotes are removed without escaping. The return code
  // is dropped on purpose: an unset catalogTable is what tells StepCatalog that there are no rows.
  char table[64];
  CopyIn(table, reinterpret_cast<const char*>(name), nameLength, 63);
  UnquoteTableName(stmt, table, false);
  if (ISAMOpenTable(*stmt.dbc->database, table, 1, stmt.catalogTable) != 0)
    stmt.catalogTable.reset();
}

// ---- Fetching -----------------------------------------------------------------

SQLRETURN End(STMT& stmt) {
  // -2 marks the position after the last row, as distinct from -1 before the first.
  stmt.currentRow = -2;
  return SQL_NO_DATA_FOUND;
}

// Next name of the table list into tableName: SQL_SUCCESS, SQL_NO_DATA_FOUND
// at the end, or the table layer's error.
SQLRETURN NextTableName(STMT& stmt) {
  stmt.errorText[0] = '\0';
  int rc = ISAMNextTableName(*stmt.tableList, stmt.tableName);
  if (rc == 0) return SQL_SUCCESS;
  if (rc == kIsamNoData) return End(stmt);
  // An error ends the result in the same way as running out of names, so no row stays current
  // after it.
  stmt.currentRow = -2;
  return PostIsam(stmt, rc);
}

// The number of rows in SQLSpecialColumns' result, and one less than the number in SQLStatistics',
// which has a row for the table itself in front.
int KeyColumnCount(const ISAMTable& table) {
  int count = 0;
  for (int i = 0; i < table.columnCount; ++i)
    if (table.columns[i].indexed) ++count;
  return count;
}

// The n-th (from 1) key column of a table in column order, or null.
const ISAMColumn* KeyColumn(const ISAMTable& table, int n) {
  // The && matters: n is counted down for indexed columns only. With columns id (indexed), nam and
  // len (indexed), n = 2 skips nam and gives len. An n of 0 or one past the last key gives null.
  for (int i = 0; i < table.columnCount; ++i)
    if (table.columns[i].indexed && --n == 0) return &table.columns[i];
  return nullptr;
}

// Walks the columns of one table and then moves to the next name in the list. StepCatalog has
// already advanced currentRow, so the search resumes behind the column returned last. With columns
// id, nam, len and the pattern "n%", the first fetch stops at row 1; the next one tries row 2,
// runs off the end and goes on to the next table.
SQLRETURN StepColumns(STMT& stmt) {
  if (!stmt.tableList) return End(stmt);
  ISAMDatabase& db = *stmt.dbc->database;
  const auto patternLength = static_cast<std::int32_t>(std::strlen(stmt.columnPattern));
  for (;;) {
    // On the first fetch no table is open, because SQLColumns reset it, so this loop is passed
    // over and a name is fetched first.
    while (stmt.catalogTable && stmt.currentRow < stmt.catalogTable->columnCount) {
      const char* name = stmt.catalogTable->columns[stmt.currentRow].name;
      if (LikeMatch(1, name, SQL_NTS, stmt.columnPattern, patternLength, 0)) return SQL_SUCCESS;
      ++stmt.currentRow;
    }
    SQLRETURN rc = NextTableName(stmt);
    if (rc != SQL_SUCCESS) return rc;
    // The previous table is closed before the same pointer is used for the next, so one table at a
    // time is open during the walk.
    if (stmt.catalogTable) ISAMCloseTable(stmt.catalogTable);
    // A listed table that cannot be opened is skipped.
    if (ISAMOpenTable(db, stmt.tableName, 1, stmt.catalogTable) != 0) stmt.catalogTable.reset();
    // Column positions start again for each table. If the open failed, the inner loop does not run
    // and the next name is taken.
    stmt.currentRow = 0;
  }
}

// currentRow is an index into the whole type table, including entries that are passed over, so
// Value can use it directly. Both the continue and a type that does not match reach the increment
// in the loop header. A type with no listed entry gives an empty result, not an error.
SQLRETURN StepTypes(STMT& stmt) {
  const ISAMDatabase& db = *stmt.dbc->database;
  for (;; ++stmt.currentRow) {
    if (stmt.currentRow >= db.typeCount) return End(stmt);
    const TypeInfo& entry = db.typeTable[stmt.currentRow];
    if (!entry.listed) continue;
    if (stmt.typeFilter == SQL_ALL_TYPES || stmt.typeFilter == entry.sqlType) return SQL_SUCCESS;
  }
}

// ---- Column values ------------------------------------------------------------

// One column value of the current row, as ConvertToC receives it.
struct CatalogValue {
  std::int16_t sqlType = SQL_CHAR;  // CHAR, SMALLINT or INTEGER
  bool isNull = true;
  // Not a copy: the text belongs to the statement, the open table, a type table or a literal, and
  // has to stay valid until ConvertToC has run.
  const char* text = nullptr;
  // Kept apart from longValue because GetCatalogData passes the address of the field itself with a
  // length of 2 or 4 bytes, so the stored width must match sqlType.
  std::int16_t shortValue = 0;
  std::int32_t longValue = 0;
};

// A null still carries a type, since ConvertToC is given the source type for nulls too.
CatalogValue Null(std::int16_t sqlType = SQL_CHAR) {
  CatalogValue v;
  v.sqlType = sqlType;
  return v;
}
// A null pointer becomes an SQL NULL, while an empty string stays a value of length zero. Type
// table entries without a prefix or suffix can therefore be passed in unchecked.
CatalogValue Text(const char* text) {
  if (!text) return Null();
  CatalogValue v;
  v.isNull = false;
  v.text = text;
  return v;
}
CatalogValue Short(int n) {
  CatalogValue v;
  v.sqlType = SQL_SMALLINT;
  v.isNull = false;
  v.shortValue = static_cast<std::int16_t>(n);
  return v;
}
// A SMALLINT that the type table marks "not applicable" with -1.
CatalogValue ShortOrNull(int n) { return n == -1 ? Null(SQL_SMALLINT) : Short(n); }
CatalogValue Long(std::int32_t n) {
  CatalogValue v;
  v.sqlType = SQL_INTEGER;
  v.isNull = false;
  v.longValue = n;
  return v;
}

// PRECISION and LENGTH of a column by its type entry; len is the column's
// precision.
void PrecisionAndLength(const TypeInfo& entry, std::int32_t len, std::int32_t& precision,
                        std::int32_t& length) {
  // Precision counts digits or characters and length counts bytes. For exact numerics the extra
  // bytes are for the sign and the decimal point, as the value travels as text: DECIMAL with
  // precision 10 has length 12, and a signed BIGINT with precision 19 has length 20. For dates and
  // times the length is that of the C structure, so a timestamp is 23 characters wide but takes 16
  // bytes.
  switch (entry.sqlType) {
    case SQL_BIT: precision = 1, length = 1; return;
    case SQL_TINYINT: precision = 3, length = 1; return;
    case SQL_BIGINT: precision = len, length = entry.unsignedAttribute == 1 ? len : len + 1; return;
    case SQL_LONGVARBINARY: case SQL_VARBINARY: case SQL_BINARY:
    case SQL_LONGVARCHAR: case SQL_CHAR: case SQL_VARCHAR:
      precision = len, length = len;
      return;
    case SQL_NUMERIC: case SQL_DECIMAL: precision = len, length = len + 2; return;
    case SQL_INTEGER: precision = 10, length = 4; return;
    case SQL_SMALLINT: precision = 5, length = 2; return;
    case SQL_FLOAT: case SQL_DOUBLE: precision = 15, length = 8; return;
    case SQL_REAL: precision = 7, length = 4; return;
    case SQL_DATE: precision = 10, length = 6; return;
    case SQL_TIME: precision = 8, length = 6; return;
    case SQL_TIMESTAMP: precision = 23, length = 16; return;
    default: precision = 0, length = 0; return;
  }
}

bool IsCharType(std::int16_t sqlType) {
  return sqlType == SQL_CHAR || sqlType == SQL_VARCHAR || sqlType == SQL_LONGVARCHAR;
}

// Tells numeric types from the rest. The radix reported for them is 10 even for floating types,
// because PrecisionAndLength gives their precision in decimal digits.
bool HasRadix(std::int16_t sqlType) {
  switch (sqlType) {
    case SQL_TINYINT: case SQL_BIGINT: case SQL_NUMERIC: case SQL_DECIMAL: case SQL_INTEGER:
    case SQL_SMALLINT: case SQL_FLOAT: case SQL_REAL: case SQL_DOUBLE:
      return true;
    default:
      return false;
  }
}

// The values of SQLColumns (column 1 to 12) and SQLSpecialColumns (column
// numbers mapped onto SQLColumns' where they share a meaning) for one column.
int ColumnValue(const ISAMColumn& column, int icol, CatalogValue& out) {
  // An unknown SQL type is an error for any column number, because nearly all values below are
  // taken from the type entry.
  const TypeInfo* entry = TypeBySqlType(column.sqlType);
  if (!entry) return kErrIsam;
  std::int32_t precision = 0, length = 0;
  PrecisionAndLength(*entry, column.precision, precision, length);
  switch (icol) {
    case 4: out = Text(column.name); return 0;
    case 5: out = Short(entry->sqlType); return 0;
    case 6: out = Text(entry->typeName); return 0;
    case 7: out = Long(precision); return 0;
    case 8: out = Long(length); return 0;
    case 9: out = Short(column.scale); return 0;
    case 10: out = HasRadix(entry->sqlType) ? Short(10) : Null(SQL_SMALLINT); return 0;
    case 11: out = Short(column.nullable); return 0;
    case 14: out = Short(entry->sqlType); return 0;
    case 15: {
      // The subcode tells date, time and timestamp apart as 1, 2 and 3. The 0 is internal and
      // turns into a null for other types.
      const int sub = entry->sqlType == SQL_DATE   ? 1
                      : entry->sqlType == SQL_TIME ? 2
                      : entry->sqlType == SQL_TIMESTAMP ? 3
                                                   : 0;
      out = sub ? Short(sub) : Null(SQL_SMALLINT);
      return 0;
    }
    case 16:
      // PrecisionAndLength gives character types a length equal to their precision, so a VARCHAR
      // of 24 reports 24 here. Binary types get a null.
      out = IsCharType(entry->sqlType) ? Long(length) : Null(SQL_INTEGER);
      return 0;
    case 18:
      // A nullability that is neither yes nor no is reported as an empty string, not as a null.
      out = Text(column.nullable == SQL_NO_NULLS ? "NO" : column.nullable == SQL_NULLABLE ? "YES" : "");
      return 0;
    // Reached for the qualifier, the owner, the remarks and the default value, which are null for
    // any column.
    default: out = Null(); return 0;
  }
}

// Computes one value from currentRow, whose meaning depends on the result kind: a column of the
// open table, a key number or a type table index. The caller must have checked icol against
// ColumnsOf, because the switches treat remaining numbers as a known column. Returns 0 or a code
// for the caller to post.
int Value(STMT& stmt, int icol, CatalogValue& out) {
  const int row = stmt.currentRow;
  switch (stmt.resultKind) {
    case kResultTables:
      // In the list of table types the name is null and TYPENAME is the one column with a value.
      if (icol == 3) out = stmt.catalogMode == 1 ? Text(stmt.tableName) : Null();
      else if (icol == 4) out = Text("TABLE");
      else out = Null();
      return 0;

    case kResultColumns: {
      if (!stmt.catalogTable || row >= stmt.catalogTable->columnCount) return kErrInternal;
      const ISAMColumn& column = stmt.catalogTable->columns[row];
      // Tested before the two shortcuts below, so a column of unknown type fails for any column
      // asked and not just for some.
      if (!TypeBySqlType(column.sqlType)) return kErrIsam;
      if (icol == 3) return out = Text(stmt.tableName), 0;
      // The ordinal is the position in the table, not in the result: if the pattern selects only
      // the second column, its row still reports 2.
      if (icol == 17) return out = Long(row + 1), 0;
      return ColumnValue(column, icol, out);
    }

    case kResultStatistics: {
      if (!stmt.catalogTable) return kErrInternal;
      // Row 0 describes the table itself and has no key; rows 1 and up are the key columns. Two
      // keys therefore give three rows.
      const ISAMColumn* key = row > 0 ? KeyColumn(*stmt.catalogTable, row) : nullptr;
      if (row > 0 && !key) return kErrInternal;
      switch (icol) {
        case 1: case 2: out = Text(""); return 0;
        case 3: out = Text(stmt.catalogTable->name); return 0;
        case 4: out = key ? Short(0) : Null(SQL_SMALLINT); return 0;
        // Since the key rows share the index name KEY, the row number serves as the sequence
        // number within it: the second key column reports 2.
        case 6: out = key ? Text("KEY") : Null(); return 0;
        case 7: out = Short(key ? SQL_INDEX_OTHER : SQL_TABLE_STAT); return 0;
        case 8: out = key ? Short(row) : Null(SQL_SMALLINT); return 0;
        case 9: out = key ? Text(key->name) : Null(); return 0;
        case 11: case 12: out = Null(SQL_INTEGER); return 0;
        default: out = Null(); return 0;
      }
    }

    case kResultSpecialColumns: {
      // There is no leading table row in this result, so row 0 is the first key and KeyColumn,
      // which counts from 1, needs row + 1.
      const ISAMColumn* key = stmt.catalogTable ? KeyColumn(*stmt.catalogTable, row + 1) : nullptr;
      if (!key) return kErrInternal;
      // Columns 2 to 7 have the values of SQLColumns' columns 4 to 9.
      static constexpr int kAsColumns[] = {0, 4, 5, 6, 7, 8, 9, 0};
      switch (icol) {
        case 1: out = Short(SQL_SCOPE_SESSION); return 0;
        case 8: out = Short(SQL_PC_UNKNOWN); return 0;
        // Column 2 reads index 1 and becomes 4, the name; column 7 becomes 9, the scale. The zeros
        // at both ends belong to columns 1 and 8, which are answered above.
        default: return ColumnValue(*key, kAsColumns[icol - 1], out);
      }
    }

    case kResultTypes: {
      const ISAMDatabase& db = *stmt.dbc->database;
      if (row >= db.typeCount) return kErrInternal;
      const TypeInfo& t = db.typeTable[row];
      switch (icol) {
        case 1: out = Text(t.typeName); return 0;
        case 2: out = Short(t.sqlType); return 0;
        case 3: out = Long(t.precision); return 0;
        case 4: out = Text(t.literalPrefix); return 0;
        case 5: out = Text(t.literalSuffix); return 0;
        case 6: out = Text(t.createParams); return 0;
        case 7: out = Short(t.nullable); return 0;
        case 8: out = Short(t.caseSensitive); return 0;
        case 9: out = Short(t.searchable); return 0;
        case 10: out = ShortOrNull(t.unsignedAttribute); return 0;
        case 11: out = Short(t.money); return 0;
        case 12: out = ShortOrNull(t.autoIncrement); return 0;
        case 13: out = Text(t.localTypeName); return 0;
        case 14: out = ShortOrNull(t.minimumScale); return 0;
        // Stands for column 15, the last one, as GetCatalogData has already refused higher
        // numbers.
        default: out = ShortOrNull(t.maximumScale); return 0;
      }
    }
    default:
      return kErrInternal;
  }
}

}  // namespace

// Depends on the five catalog kinds being numbered without gaps from kResultTables to
// kResultTypes; a new kind has to be placed with that in mind.
bool IsCatalogResult(const STMT& stmt) {
  return stmt.resultKind >= kResultTables && stmt.resultKind <= kResultTypes;
}

// Moves to the next row and returns SQL_SUCCESS, SQL_NO_DATA_FOUND or a posted error. It fetches
// no values: GetCatalogData computes them later from the position left here, so the table or list
// must stay open in between.
SQLRETURN StepCatalog(STMT& stmt) {
  stmt.currentRow = stmt.currentRow < 0 ? 0 : stmt.currentRow + 1;
  switch (stmt.resultKind) {
    case kResultTables:
      if (stmt.catalogMode == 2) return stmt.currentRow == 0 ? SQL_SUCCESS : End(stmt);
      if (!stmt.tableList) return End(stmt);
      return NextTableName(stmt);
    case kResultColumns:
      return StepColumns(stmt);
    case kResultStatistics:
      // The comparison is > and not >= because of the extra table row at 0. A table without keys
      // gives one row here and none for SQLSpecialColumns; a table that could not be opened gives
      // none in either.
      if (!stmt.catalogTable || stmt.currentRow > KeyColumnCount(*stmt.catalogTable))
        return End(stmt);
      return SQL_SUCCESS;
    case kResultSpecialColumns:
      if (!stmt.catalogTable || stmt.currentRow >= KeyColumnCount(*stmt.catalogTable))
        return End(stmt);
      return SQL_SUCCESS;
    case kResultTypes:
      return StepTypes(stmt);
    default:
      return Post(stmt, kErrInternal);
  }
}

SQLRETURN GetCatalogData(STMT& stmt, SQLUSMALLINT icol, SQLSMALLINT cType, SQLPOINTER rgbValue,
                         SQLLEN cbValueMax, SQLLEN* pcbValue) {
  if (icol < 1 || icol > ColumnsOf(stmt).count) return Post(stmt, kErrColumnId);
  // Repeated calls for one column continue at getDataOffset, so long text can be read in pieces.
  // Asking for a different column starts from its beginning, and so does coming back to an earlier
  // one.
  if (icol != stmt.getDataColumn) {
    stmt.getDataColumn = icol;
    stmt.getDataOffset = 0;
  }
  CatalogValue value;
  if (int rc = Value(stmt, icol, value)) return Post(stmt, rc);
  const void* source = nullptr;
  std::int32_t sourceLength = SQL_NULL_DATA;
  if (!value.isNull) {
    switch (value.sqlType) {
      case SQL_SMALLINT: source = &value.shortValue, sourceLength = 2; break;
      case SQL_INTEGER: source = &value.longValue, sourceLength = 4; break;
      // Text is passed as terminated, so its length need not be known here.
      default: source = value.text, sourceLength = SQL_NTS; break;
    }
  }
  // ConvertToC works with 32-bit lengths while SQLLEN may be 64 bits wide, so the result goes
  // through a local variable and is widened on assignment.
  std::int32_t length = 0;
  int rc = ConvertToC(value.sqlType, TypeIsUnsigned(value.sqlType), source, sourceLength,
                      &stmt.getDataOffset, cType, rgbValue, static_cast<std::int32_t>(cbValueMax),
                      pcbValue ? &length : nullptr);
  // Truncation still delivers a length, which the application needs to size its next read. After
  // other errors the caller's variable keeps its old value.
  if (pcbValue && (rc == 0 || rc == kErrTruncated)) *pcbValue = length;
  return Post(stmt, rc);
}

// Describes a column without needing a row, so it works before the first fetch. The answer goes to
// text when isText is set and to number otherwise; the return value is 0 or an error code that is
// left to the caller to post.
int CatalogAttribute(const STMT& stmt, SQLUSMALLINT column, SQLUSMALLINT type, bool& isText,
                     const char*& text, SQLLEN& number) {
  const ColumnTable table = ColumnsOf(stmt);
  // Answered before the column number is checked, because the count concerns the whole result and
  // the number passed with it need not be a valid column.
  if (type == SQL_COLUMN_COUNT) return number = table.count, 0;
  if (column < 1 || column > table.count) return kErrColumnId;
  const CatalogColumn& c = table.columns[column - 1];
  isText = false;
  switch (type) {
    case SQL_COLUMN_NAME: case SQL_COLUMN_LABEL: isText = true, text = c.name; return 0;
    case SQL_COLUMN_TYPE: number = c.sqlType; return 0;
    case SQL_COLUMN_LENGTH: number = c.length; return 0;
    case SQL_COLUMN_PRECISION: number = c.precision; return 0;
    case SQL_COLUMN_SCALE: number = 0; return 0;
    case SQL_COLUMN_DISPLAY_SIZE: number = c.displaySize; return 0;
    case SQL_COLUMN_NULLABLE: number = c.nullable; return 0;
    // Numbers are signed: TYPE holds negative codes (BIT is -7), and an
    // application that reads an unsigned column into an unsigned C type
    // would fail on them. Text columns count as unsigned, as ODBC has it.
    case SQL_COLUMN_UNSIGNED:
      number = c.sqlType == SQL_SMALLINT || c.sqlType == SQL_INTEGER ? SQL_FALSE : SQL_TRUE;
      return 0;
    case SQL_COLUMN_MONEY: number = SQL_FALSE; return 0;
    case SQL_COLUMN_UPDATABLE: number = SQL_ATTR_READONLY; return 0;
    case SQL_COLUMN_AUTO_INCREMENT: number = SQL_FALSE; return 0;
    case SQL_COLUMN_CASE_SENSITIVE:
      number = c.caseSensitive == kAsIsam ? ISAMNamesCaseSensitive(*stmt.dbc->database)
                                          : c.caseSensitive;
      return 0;
    case SQL_COLUMN_SEARCHABLE: number = SQL_UNSEARCHABLE; return 0;
    case SQL_COLUMN_TYPE_NAME: isText = true, text = TypeNameOf(c.sqlType); return 0;
    case SQL_COLUMN_TABLE_NAME: case SQL_COLUMN_OWNER_NAME: case SQL_COLUMN_QUALIFIER_NAME:
      isText = true, text = "";
      return 0;
    default:
      return kErrNotSupported;
  }
}

extern "C" {

MERIDOLA_EXPORT SQLRETURN SQL_API SQLTables(SQLHSTMT hstmt, SQLCHAR* szTableQualifier,
                                            SQLSMALLINT cbTableQualifier, SQLCHAR* szTableOwner,
                                            SQLSMALLINT cbTableOwner, SQLCHAR* szTableName,
                                            SQLSMALLINT cbTableName, SQLCHAR* szTableType,
                                            SQLSMALLINT cbTableType) {
  // The guard has to be a named variable: a temporary would be destroyed at the end of this line,
  // and the rest of the call would run without it.
  const CallGuard guard = HoldStatement(hstmt);
  STMT& stmt = *static_cast<STMT*>(hstmt);
  ClearError(stmt);
  if (int rc = OpenCatalog(stmt)) return Post(stmt, rc);
  // Measures the arguments in place, without copying them. In the test below the length of the
  // type comes before its first character, so the text is read only when it is known to hold one.
  auto length = [](const SQLCHAR* s, SQLSMALLINT n) {
    return InputLength(reinterpret_cast<const char*>(s), n, 32767);
  };
  // Every name empty and the type exactly "%": the list of table types.
  if (length(szTableQualifier, cbTableQualifier) == 0 && length(szTableOwner, cbTableOwner) == 0 &&
      length(szTableName, cbTableName) == 0 && length(szTableType, cbTableType) == 1 &&
      szTableType[0] == '%') {
    // This result needs no table list, and StepCatalog does not look at one in mode 2.
    StartResult(stmt, kResultTables, 2);
    return SQL_SUCCESS;
  }
  // The type is not examined otherwise: every table is a "TABLE".
  if (SQLRETURN rc = OpenList(stmt, szTableName, cbTableName); rc != SQL_SUCCESS) return rc;
  StartResult(stmt, kResultTables, 1);
  return SQL_SUCCESS;
}

MERIDOLA_EXPORT SQLRETURN SQL_API SQLColumns(SQLHSTMT hstmt, SQLCHAR*, SQLSMALLINT, SQLCHAR*,
                                             SQLSMALLINT, SQLCHAR* szTableName,
                                             SQLSMALLINT cbTableName, SQLCHAR* szColumnName,
                                             SQLSMALLINT cbColumnName) {
  const CallGuard guard = HoldStatement(hstmt);
  STMT& stmt = *static_cast<STMT*>(hstmt);
  ClearError(stmt);
  if (int rc = OpenCatalog(stmt)) return Post(stmt, rc);
  // OpenList has posted its own error, so its return value is passed on as it is, while the plain
  // code from OpenCatalog still has to go through Post.
  if (SQLRETURN rc = OpenList(stmt, szTableName, cbTableName); rc != SQL_SUCCESS) return rc;
  // A null column name stands for every column; a zero-length pattern
  // stays empty and matches only the empty name.
  CopyIn(stmt.columnPattern, reinterpret_cast<const char*>(szColumnName), cbColumnName, 63);
  if (!szColumnName) std::strcpy(stmt.columnPattern, "%");
  // A table left here would be taken by StepColumns for the one being walked, and its columns
  // would come out before the first listed table.
  stmt.catalogTable.reset();
  StartResult(stmt, kResultColumns, 0);
  return SQL_SUCCESS;
}

MERIDOLA_EXPORT SQLRETURN SQL_API SQLStatistics(SQLHSTMT hstmt, SQLCHAR*, SQLSMALLINT, SQLCHAR*,
                                                SQLSMALLINT, SQLCHAR* szTableName,
                                                SQLSMALLINT cbTableName, SQLUSMALLINT,
                                                SQLUSMALLINT) {
  const CallGuard guard = HoldStatement(hstmt);
  STMT& stmt = *static_cast<STMT*>(hstmt);
  ClearError(stmt);
  if (int rc = OpenCatalog(stmt)) return Post(stmt, rc);
  // A table that cannot be opened still makes the call succeed; the application sees it as a
  // result without rows.
  OpenNamedTable(stmt, szTableName, cbTableName);
  StartResult(stmt, kResultStatistics, 0);
  return SQL_SUCCESS;
}

MERIDOLA_EXPORT SQLRETURN SQL_API SQLSpecialColumns(SQLHSTMT hstmt, SQLUSMALLINT fColType,
                                                    SQLCHAR*, SQLSMALLINT, SQLCHAR*, SQLSMALLINT,
                                                    SQLCHAR* szTableName, SQLSMALLINT cbTableName,
                                                    SQLUSMALLINT, SQLUSMALLINT) {
  const CallGuard guard = HoldStatement(hstmt);
  STMT& stmt = *static_cast<STMT*>(hstmt);
  ClearError(stmt);
  if (int rc = OpenCatalog(stmt)) return Post(stmt, rc);
  // The kind of request is settled before StartResult, so an unsupported one returns with no
  // result open on the statement.
  if (fColType == SQL_BEST_ROWID)
    OpenNamedTable(stmt, szTableName, cbTableName);
  else if (fColType != SQL_ROWVER)
    return Post(stmt, kErrNotSupported);
  StartResult(stmt, kResultSpecialColumns, 0);
  return SQL_SUCCESS;
}

MERIDOLA_EXPORT SQLRETURN SQL_API SQLGetTypeInfo(SQLHSTMT hstmt, SQLSMALLINT fSqlType) {
  const CallGuard guard = HoldStatement(hstmt);
  STMT& stmt = *static_cast<STMT*>(hstmt);
  ClearError(stmt);
  if (int rc = OpenCatalog(stmt)) return Post(stmt, rc);
  StartResult(stmt, kResultTypes, 0);
  // StartResult leaves the filter alone, so it can be set afterwards. It is applied by StepTypes
  // at fetch time, which is why an unknown type is not refused here.
  stmt.typeFilter = fSqlType;
  return SQL_SUCCESS;
}

}  // extern "C"
