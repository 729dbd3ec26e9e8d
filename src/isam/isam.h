// The table-access interface (ISAM) through which the SQL engine reaches all
// table data, implemented over the VPF table reader. Read-only: every
// operation that would create, change, order or restrict data answers 3; the
// bookmark operations too, unless the database's options ask for row
// positions.
//
// Conventions: every operation first sets lastError of the database concerned
// to 0; when it fails it stores its code there and returns it. Codes are the
// IsamCode values of resources/messages.h.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>
#include <string>
#include <string_view>

#include "resources/type_table.h"

struct VpfTable;  // the VPF reader's open table (isam/vpf_table.h)
class VpfCoverage;  // tiles, schema and shared tables of a coverage (isam/vpf_coverage.h)
struct VpfTileUnion;      // a primitive table over all tiles (isam/isam_tile_union.cpp)
struct VpfFeatureShapes;  // how a feature table's shapes are found (isam/isam_feature_geometry.cpp)

namespace platform {
class DirectorySearch;
}

// What a connection asks of the table layer beyond the plain reading; all off
// unless the connection turns them on.
struct ISAMOptions {
  bool geometry = false;      // primitive tables served, coordinates as WKT text
  bool rowPositions = false;  // bookmarks: a row's position is its row index
  bool catalog = false;       // the table list also names the directory's VPF tables
};

struct ISAMDatabase {
  std::int16_t typeCount = 0;          // entries of typeTable: 19
  const TypeInfo* typeTable = nullptr; // the driver's type table
  char directory[128] = {};            // at most 127 characters
  std::int16_t lastError = 0;          // code of the last operation
  ISAMOptions options;                 // set by the connection after the open
  std::shared_ptr<VpfCoverage> coverage;  // with options.geometry: made on first use
};

// Widest text column a table may have: the engine's value buffers hold a
// text and its string end in 16-bit sizes. Tables with wider text columns
// are refused at open with code 3.
constexpr std::int32_t kIsamMaxTextWidth = 65534;

// The column description the engine works from.
struct ISAMColumn {
  char name[64] = {};
  std::int16_t sqlType = 0;
  std::int32_t precision = 0;
  std::int16_t scale = 0;
  std::int16_t nullable = 0;  // 1: may be NULL
  std::int16_t keyRank = 0;   // position in a key for plan preparation; 0 none
  std::int32_t indexed = 0;   // non-zero: reported as an index column
};

struct ISAMEqualIndexes;  // per column: the rows of each value, made on demand

struct ISAMTable {
  char name[64] = {};                  // the name as the engine gave it
  std::int16_t columnCount = 0;
  std::unique_ptr<ISAMColumn[]> columns;  // columnCount entries, table order
  ISAMDatabase* database = nullptr;
  // The rows, shared with the tables ISAMOpenTableAgain made from this one;
  // none: SQL pseudo-table.
  std::shared_ptr<VpfTable> vpfTable;
  std::int32_t currentRow = -1;        // -1 before the first row
  // When restricted: the rows an answered equality restriction lets
  // through, in table order, and the next of them.
  bool restricted = false;
  const std::int32_t* restrictedRows = nullptr;
  std::size_t restrictedCount = 0;
  std::size_t restrictedNext = 0;
  // After ISAMRestrict: the position (in its arrays) of the restriction that
  // the rows given meet exactly, as the engine compares (an equality of a
  // number column with a double: every row given holds that very double);
  // -1 when none is, and the engine must test each row given.
  std::int16_t exactRestriction = -1;
  std::unique_ptr<ISAMEqualIndexes, void (*)(ISAMEqualIndexes*)> indexes{nullptr, nullptr};
  // With the geometry option: a tile union (vpfTable then none), and a
  // feature table's geometry column (its number, -1 none) with what it is
  // made from.
  std::unique_ptr<VpfTileUnion, void (*)(VpfTileUnion*)> tileUnion{nullptr, nullptr};
  std::int16_t geometryColumn = -1;
  std::unique_ptr<VpfFeatureShapes, void (*)(VpfFeatureShapes*)> shapes{nullptr, nullptr};
  // A part's table (ISAMOpenTablePart): the rows [rowFirst, rowEnd) only,
  // and a database record of its own that database points at; rowEnd -1
  // for every table else.
  std::int32_t rowFirst = 0;
  std::int32_t rowEnd = -1;
  std::unique_ptr<ISAMDatabase> partDatabase;
};

struct ISAMStatement {
  enum Kind { kMessageBox, kSql };
  ISAMDatabase* database = nullptr;
  Kind kind = kSql;
  const char* text = nullptr;  // parameter 1 (not copied)
  std::int32_t textLength = -1;
  const char* caption = nullptr;  // parameter 2 (not copied)
  std::int32_t captionLength = -1;
};

struct ISAMTableList {
  ISAMDatabase* database = nullptr;
  char pattern[64] = {};  // not terminated
  std::int16_t patternLength = 0;
  int first = 1;          // 1 until the first name is fetched
  std::unique_ptr<platform::DirectorySearch> search;
  std::string pending;    // a second name of the last file, still to give
  // With geometry and a catalog: the tile union tables, given after the files.
  std::vector<std::string> unions;
  std::size_t unionNext = 0;
  ~ISAMTableList();
};

// ---- Database ---------------------------------------------------------------

// Makes the database record for a directory; the three connection arguments
// are accepted and ignored. message (512 bytes) is emptied, or receives the
// line of code 4 when the record cannot be made.
int ISAMOpenDatabase(const char* directory, const char* arg1, const char* arg2, const char* arg3,
                     std::unique_ptr<ISAMDatabase>& database, char* message);
int ISAMCloseDatabase(std::unique_ptr<ISAMDatabase>& database);
// Loads the message line of database.lastError into text (512 bytes).
void ISAMErrorMessage(const ISAMDatabase& database, char* text);

int ISAMNamesCaseSensitive(const ISAMDatabase& database);    // 0
const char* ISAMDbmsName(const ISAMDatabase& database);       // "VPF"
const char* ISAMDbmsVersion(const ISAMDatabase& database);    // "01"
const char* ISAMDriverFile(const ISAMDatabase& database);     // "MERIDOLA.DLL"
int ISAMMaxTableNameLength(const ISAMDatabase& database);     // 12
int ISAMMaxColumnNameLength(const ISAMDatabase& database);    // 16
const char* ISAMUserName(const ISAMDatabase& database);       // ""
const char* ISAMDatabaseName(const ISAMDatabase& database);   // directory

// ---- Table list -------------------------------------------------------------

int ISAMOpenTableList(ISAMDatabase& database, const char* pattern, std::int16_t patternLength,
                      std::unique_ptr<ISAMTableList>& list);
// 0 with the next matching table name (64 bytes), or 1 when none is left.
int ISAMNextTableName(ISAMTableList& list, char* name);
int ISAMCloseTableList(std::unique_ptr<ISAMTableList>& list);

// ---- Tables -----------------------------------------------------------------

int ISAMOpenTable(ISAMDatabase& database, const char* name, int readOnly,
                  std::unique_ptr<ISAMTable>& table);
// A second table over the rows of an open one, for another name of the same
// table in one statement: the same columns and the same bytes (the file as
// it was when open was opened, read once), its own current row and
// restrictions. 0; 3 when open's rows cannot be shared (the pseudo-table, a
// tile union, a feature table with a geometry column: the caller opens the
// name anew); 4 when memory is exhausted.
int ISAMOpenTableAgain(const ISAMTable& open, std::unique_ptr<ISAMTable>& table);
// The parts a pass over every row of an open table is best made in at once,
// each on a thread of its own (ISAMOpenTablePart): 1 for a table whose rows
// are best read in one go (a small one, where threads would cost more than
// they win; the pseudo-table; a tile union; a feature table with a geometry
// column), else at most 4.
std::int32_t ISAMRowParts(const ISAMTable& open);
// A table over part number part (0 .. parts - 1, parts at most 4) of the
// rows of an open one: the rows split into parts contiguous and in order,
// of nearly equal counts, that together hold every row once. It reads the
// bytes of open as ISAMOpenTableAgain does, and its steps (ISAMNextRow,
// ISAMNextRows, ISAMRewind) give only the part's rows; ISAMRestrict and the
// bookmarks answer 3. Its operations set the lastError of a database record
// of its own, so that one part's table may be read on one thread while the
// other parts' and open are read on others. 0; 3 where ISAMOpenTableAgain
// gives 3 or part is not one of parts; 4 when memory is exhausted.
int ISAMOpenTablePart(const ISAMTable& open, std::int32_t part, std::int32_t parts,
                      std::unique_ptr<ISAMTable>& table);
int ISAMRewind(ISAMTable& table);
int ISAMNextRow(ISAMTable& table);
// cType 1 (SQL_C_CHAR) or 8 (SQL_C_DOUBLE); offset counts characters already
// returned of this value. outLength receives -1 for NULL.
int ISAMGetData(ISAMTable& table, std::int16_t column, std::int32_t offset, std::int16_t cType,
                void* buffer, std::int32_t bufferLength, std::int32_t* outLength);
// The current row's value of a character column as ISAMGetData would give
// it whole (C type 1), viewed where the table holds it instead of copied:
// valid while the table is open and stays on the row. 0 with the view or
// isNull; 3 where the table layer has no such view (the engine then reads
// with ISAMGetData); 4 as ISAMGetData gives it.
int ISAMPeekText(ISAMTable& table, std::int16_t column, std::string_view& text, bool& isNull);
// One column ISAMNextRows reads over the rows it steps onto: a character
// column's text as ISAMPeekText views it (text set), else the double
// ISAMGetData gives as C type 8; isNull[i] is 1 for a NULL.
struct ISAMColumnRead {
  std::int16_t column = 0;
  bool text = false;
  std::string_view* texts = nullptr;  // text: room for `most` views
  double* numbers = nullptr;          // number: room for `most` values
  unsigned char* isNull = nullptr;    // room for `most` flags
};
// Steps the table on by up to most rows at once, as that many ISAMNextRow
// calls would, and reads the columns asked of each row stepped onto (the
// i-th row's values at index i; the views stay valid while the table is
// open); positions, unless null, receives each row's position as
// ISAMGetBookmark would give it with options.rowPositions (and
// ISAMGotoBookmark takes it back there). 0 with count the rows read (1 to
// most; the table stands on the last); 1 with count 0 when no row is left;
// 3, the table not moved, where the table layer has no such reading of the
// table or of a column (the engine then steps row by row).
int ISAMNextRows(ISAMTable& table, std::int32_t most, const ISAMColumnRead* reads,
                 std::int16_t readCount, std::uint32_t* positions, std::int32_t* count);
int ISAMCloseTable(std::unique_ptr<ISAMTable>& table);
// False for the pseudo-table SQL, whose rows have no values to read; true
// for every table of the database.
bool ISAMHasValues(const ISAMTable& table);

int ISAMCreateTable(ISAMDatabase& database, const char* name, std::unique_ptr<ISAMTable>& table);
int ISAMDropTable(ISAMDatabase& database, const char* name);
int ISAMAddColumn(ISAMTable& table, const char* name, std::int16_t sqlType, std::int32_t precision,
                  std::int16_t scale);
int ISAMPutData(ISAMTable& table, std::int16_t column, std::int16_t cType, const void* value,
                std::int32_t length);
int ISAMInsertRow(ISAMTable& table);
int ISAMUpdateRow(ISAMTable& table);
int ISAMDeleteRow(ISAMTable& table);
// With options.rowPositions: the current row's position (4 when there is no
// current row), and back to a position this table gave (4 for any other).
// Without: 3.
int ISAMGetBookmark(ISAMTable& table, std::uint32_t* bookmark);
int ISAMGotoBookmark(ISAMTable& table, std::uint32_t bookmark);
// 3, except that with options.rowPositions a count of 0 (no ordering, the
// engine withdrawing its request) is granted.
int ISAMSetOrder(ISAMTable& table, std::int16_t count, const std::int16_t* columns,
                 const std::int32_t* descending);
// The operator of a restriction to the rows whose text in a character
// column (its value given as C type 1) starts with the text given: the rows
// a LIKE of a pattern that begins with that text can match, which the
// engine still tests. Beside the comparisons 1 (=) to 6 (>).
constexpr std::int16_t kIsamStartsWith = 9;
// Asks the table to give only rows that meet the count restrictions: of
// columns[i], operators[i] (1 =, 2 <>, 3 <=, 4 <, 5 >=, 6 >, or
// kIsamStartsWith), the value values[i] of C type cTypes[i] and length
// lengths[i]. 0 when the table gives from now on a subset of its rows that
// holds every row meeting them all (exactRestriction naming one the rows
// meet exactly, if any); 3 when it gives every row.
int ISAMRestrict(ISAMTable& table, std::int16_t count, const std::int16_t* columns,
                 const std::int16_t* operators, const std::int16_t* cTypes,
                 const void* const* values, const std::int32_t* lengths);
// ISAMRestrict of the one restriction column = value (a double, C type 8)
// followed by ISAMRewind, for a table started again and again with another
// value (the inner table of a join): the same rows and exactRestriction, at
// the cost of a look-up. Only where the column's equality index is already
// made (ISAMRestrict makes it at the column's second restriction), or the
// column, once restricted, holds each row's number; 3 everywhere else, and
// the engine then restricts and rewinds the table itself.
int ISAMRestartEqual(ISAMTable& table, std::int16_t column, double value);

// ---- Statements taken over by the ISAM ------------------------------------

// Claims "MessageBox(?,?)" and "SQL" (exact length, case-blind); anything
// else is 3 and goes to the SQL parser. tableName receives 64 bytes at most.
int ISAMPrepare(ISAMDatabase& database, const char* text, std::int32_t length,
                std::unique_ptr<ISAMStatement>& statement, char* tableName,
                std::int16_t* parameterCount);
int ISAMSetParam(ISAMStatement& statement, std::int16_t parameter, std::int16_t cType,
                 const void* value, std::int32_t length);
int ISAMExecute(ISAMStatement& statement, std::int32_t* rowCount);
int ISAMFreeStatement(std::unique_ptr<ISAMStatement>& statement);
