// The records behind the ODBC handles: ENV behind HENV, DBC behind HDBC and
// STMT behind HSTMT. A handle is the address of its record. An ENV owns its
// connections, a DBC its statements and its ISAM database, a STMT its parse
// tree, ISAM statement, catalog cursors, temporary file and bindings.
#pragma once

#include <cstdint>
#include <forward_list>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/connection_lock.h"
#include "core/odbc.h"
#include "exec/scroll_rows.h"
#include "isam/isam.h"
#include "isam/isam_direct.h"
#include "sql/parse_tree.h"

struct DBC;
struct STMT;

struct ENV {
  DBC* dbcList = nullptr;  // newest first, linked through DBC::next
  std::int16_t errorCode = 0;
  char errorText[512] = {};
  // The connections of one environment may be used from several threads at
  // once; the connection list and the error slot are shared by all of them.
  std::mutex lock;
};

struct DBC {
  DBC* next = nullptr;
  STMT* stmtList = nullptr;  // newest first, linked through STMT::next
  std::int16_t errorCode = 0;
  char errorText[512] = {};
  ENV* env = nullptr;
  char dataSource[33] = {};  // empty: not connected
  std::unique_ptr<ISAMDatabase> database;
  // A connection and its statements may be used from several threads at
  // once. Every call on the connection or one of its statements holds this
  // lock for its length (through HoldConnection or HoldStatement), so the
  // statement list, the error slots and the database record, whose lastError
  // each table operation writes, are only touched by one call at a time.
  // Recursive: entry points call one another (SQLCancel, SQLFreeEnv).
  ConnectionLock lock;
};

// A static cursor: the rows kept so far and where the cursor stands. start
// is the first row of the rowset (from 0; -1 before the first row, -2 after
// the last), count the rows in it, row the row SQLGetData reads, and record
// that row's record as read from the file (recordRow names it).
struct ScrollCursor {
  exec::ScrollRows rows;
  std::int64_t start = -1;
  std::int64_t count = 0;
  std::int64_t row = -1;
  std::int64_t recordRow = -1;
  std::string record;
};

struct BoundColumn {
  std::uint16_t column = 0;  // from 1
  std::int16_t cType = 0;
  void* value = nullptr;
  SQLLEN valueMax = 0;
  SQLLEN* lengthPtr = nullptr;  // may be null
};

struct BoundParam {
  std::uint16_t param = 0;  // from 1
  std::int16_t cType = 0;   // already resolved from SQL_C_DEFAULT
  std::int16_t sqlType = 0;
  SQLULEN precision = 0;
  std::int16_t scale = 0;
  void* value = nullptr;
  SQLLEN valueMax = 0;
  SQLLEN* lengthPtr = nullptr;  // may be null
};

// What a statement's current result is.
enum ResultKind : std::int32_t {
  kResultNone = 0,
  kResultTables = 1,
  kResultColumns = 2,
  kResultStatistics = 3,
  kResultSpecialColumns = 4,
  kResultTypes = 5,
  kResultSelect = 6,
};

// Where SQLGetData finds a select-list column of the current result, worked
// out once at the first value asked for after the result's first fetch.
struct FetchColumn {
  NodeIndex item = kNoNode;     // the select-list expression
  std::uint32_t carriedAt = 0;  // its field in an ORDER BY record (from 1), 0: none
  std::uint32_t distinctAt = 0; // a number's field in a DISTINCT record (from 1), 0: none
  std::int16_t valueType = 0;   // of the expression
  std::int16_t isUnsigned = 0;  // of an INTEGER source
  // A plain column of the current row that no result record holds: read
  // straight from its table (direct.rows none: the long way).
  ISAMDirectColumn direct;
};

struct STMT {
  STMT* next = nullptr;
  std::int16_t errorCode = 0;
  char errorArg[256] = {};
  char errorText[512] = {};
  DBC* dbc = nullptr;
  char cursorName[19] = {};
  std::int32_t resultKind = kResultNone;
  std::int32_t catalogMode = 0;
  std::int32_t currentRow = -2;  // -2 none or past the end, -1 before the first
  std::int16_t typeFilter = 0;
  std::unique_ptr<ISAMTableList> tableList;
  char tableName[64] = {};
  std::unique_ptr<ISAMTable> catalogTable;
  char columnPattern[64] = {};
  std::unique_ptr<ParseTree> tree;
  std::int32_t prepared = 0;
  std::unique_ptr<ISAMStatement> isamStatement;
  std::int32_t needData = 0;
  std::int32_t dataParam = -1;
  std::int32_t dataLength = -1;
  std::int32_t rowCount = -1;
  std::uint16_t getDataColumn = 0;
  std::int32_t getDataOffset = 0;
  // The value of the current getDataColumn has been delivered to its end:
  // SQLGetData on it answers SQL_NO_DATA_FOUND until the next fetch.
  bool getDataDone = false;
  // Statement options in force.
  std::uint32_t cursorType = SQL_CURSOR_FORWARD_ONLY;
  std::uint32_t rowsetSize = 1;
  std::uint32_t bindType = SQL_BIND_BY_COLUMN;
  SQLULEN maxRows = 0;    // SQL_MAX_ROWS, 0: all
  SQLULEN maxLength = 0;  // SQL_MAX_LENGTH, 0: no limit
  // Rows of the current result stepped to (for maxRows and the row number).
  std::int64_t rowsFetched = 0;
  // A static cursor, made at the first fetch of a SELECT result when
  // cursorType is SQL_CURSOR_STATIC.
  std::unique_ptr<ScrollCursor> scroll;
  std::forward_list<BoundColumn> boundColumns;  // newest first
  std::forward_list<BoundParam> boundParams;    // newest first
  int tempFile = -1;
  std::int32_t tempHoldsRows = 0;
  // The columns of the current result as SQLGetData reaches them; made anew
  // for every result (fetchPlanMade false before its first row).
  std::vector<FetchColumn> fetchPlan;
  bool fetchPlanMade = false;
  // The ORDER BY record of the current row whose carried values SQLGetData
  // reads (null: none), found at the first value asked for on the row
  // numbered carriedRow (-1: not yet on this result).
  const unsigned char* carriedRecord = nullptr;
  std::int32_t carriedRow = -1;

};

// ---- Call guards -----------------------------------------------------------

// The hold of a connection's lock for one exported call; empty for a null
// handle. One line at the top of each entry point:
//   const CallGuard guard = HoldStatement(hstmt);
using CallGuard = std::unique_lock<ConnectionLock>;

inline CallGuard HoldConnection(void* hdbc) {
  return hdbc ? CallGuard(static_cast<DBC*>(hdbc)->lock) : CallGuard();
}
inline CallGuard HoldStatement(void* hstmt) {
  return hstmt ? CallGuard(static_cast<STMT*>(hstmt)->dbc->lock) : CallGuard();
}

// ---- Error slots -----------------------------------------------------------

// Stores a code in a handle's slot and gives the ODBC return for it:
// SQL_SUCCESS for 0, SQL_SUCCESS_WITH_INFO for 1002, SQL_ERROR otherwise.
SQLRETURN Post(ENV& env, int code);
SQLRETURN Post(DBC& dbc, int code);
SQLRETURN Post(STMT& stmt, int code);
// Same, with the text that replaces "%s" in the message.
SQLRETURN Post(STMT& stmt, int code, const char* argument);
// Posts an ISAM code with the database's message line as the text.
SQLRETURN PostIsam(DBC& dbc, int code);
SQLRETURN PostIsam(STMT& stmt, int code);
// Posts a code returned by the engine (parser, analysis, execution), whose
// ISAM codes come with their message line already in errorText.
SQLRETURN PostEngine(STMT& stmt, int code);

inline void ClearError(ENV& h) { h.errorCode = 0; }
inline void ClearError(DBC& h) { h.errorCode = 0; }
inline void ClearError(STMT& h) { h.errorCode = 0; }

// ---- Statement reset --------------------------------------------------------

// SQLFreeStmt's options on a record (SQL_DROP also frees the record).
// Each returns SQL_SUCCESS or SQL_ERROR with the code posted.
SQLRETURN CloseStatement(STMT& stmt);     // SQL_CLOSE
SQLRETURN DropStatement(STMT* stmt);      // SQL_DROP
void UnbindColumns(STMT& stmt);           // SQL_UNBIND
SQLRETURN ResetParams(STMT& stmt);        // SQL_RESET_PARAMS
// Closes and deletes the statement's temporary result file, if it has one.
void CloseTempFile(STMT& stmt);
// Ends a static cursor: its kept rows (and their file) go.
void CloseScroll(STMT& stmt);

// ---- Strings ----------------------------------------------------------------

// Returns a text to an application buffer: stores the full length when
// lengthOut is given; 0 when it fitted (or destination is null), 1002 when cut
// to bufferSize - 1 characters and a NUL.
int CopyOut(char* destination, SQLSMALLINT bufferSize, SQLSMALLINT* lengthOut, const char* source);
// Length of an application input string: 0 for null, strlen for SQL_NTS, else
// the length given; capped at cap, and 0 when negative.
int InputLength(const char* text, SQLINTEGER length, int cap);
// Copies an application input string cut to cap characters into a buffer of
// at least cap + 1 bytes, terminated.
void CopyIn(char* destination, const char* text, SQLINTEGER length, int cap);
