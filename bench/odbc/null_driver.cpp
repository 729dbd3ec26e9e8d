// A do-nothing ODBC 2 driver: the floor of the fetch path through the Driver
// Manager. Any statement text "... <rows> <columns>" answers <rows> rows of
// <columns> columns, every value the same short text; nothing is read.
#include <sql.h>
#include <sqlext.h>

#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

// SQLGetData hands out this text for any row and column, and SQLDescribeCol reports its length as
// the precision.
constexpr char kValue[] = "AP030";
// sizeof counts the terminator, so the length is 6 - 1 = 5.
constexpr SQLLEN kValueLength = sizeof kValue - 1;

// Env and Dbc hold no state; they are allocated only so that each handle is a distinct, non-null
// pointer.
struct Env {};
struct Dbc {};
// ParseCounts fills in rows and columns, SQLExecute sets current to 0, and SQLFetch counts it up
// to rows.
struct Stmt {
  long rows = 0;
  long current = 0;
  int columns = 0;
};

// The last two numbers of the text: rows and columns.
void ParseCounts(const char* text, SQLINTEGER length, Stmt& s) {
  // ODBC passes either a byte count or SQL_NTS for terminated text; counted text need not end in a
  // zero byte.
  const std::size_t n = length == SQL_NTS ? std::strlen(text) : static_cast<std::size_t>(length);
  // A two-place window over the numbers found. "SELECT 1000 8" moves it from {0, 1} to {1, 1000}
  // to {1000, 8}; a lone "5" gives 1 row of 5 columns, and text without digits gives 0 rows of 1
  // column.
  long numbers[2] = {0, 1};
  for (std::size_t i = 0; i < n;) {
    if (text[i] >= '0' && text[i] <= '9') {
      long v = 0;
      while (i < n && text[i] >= '0' && text[i] <= '9') v = v * 10 + (text[i++] - '0');
      numbers[0] = numbers[1];
      numbers[1] = v;
    } else {
      ++i;
    }
  }
  s.rows = numbers[0];
  s.columns = static_cast<int>(numbers[1]);
}

// The cast is unchecked, so the handle must come from SQLAllocStmt.
Stmt* S(SQLHSTMT h) { return static_cast<Stmt*>(h); }

}  // namespace

extern "C" {

// release() leaves the object owned by the handle alone; SQLFreeEnv takes it back into a
// unique_ptr, which deletes it on return. Connections and statements work the same way.
SQLRETURN SQL_API SQLAllocEnv(SQLHENV* env) {
  *env = std::make_unique<Env>().release();
  return SQL_SUCCESS;
}
SQLRETURN SQL_API SQLFreeEnv(SQLHENV env) {
  std::unique_ptr<Env> owned(static_cast<Env*>(env));
  return SQL_SUCCESS;
}
SQLRETURN SQL_API SQLAllocConnect(SQLHENV, SQLHDBC* dbc) {
  *dbc = std::make_unique<Dbc>().release();
  return SQL_SUCCESS;
}
SQLRETURN SQL_API SQLFreeConnect(SQLHDBC dbc) {
  std::unique_ptr<Dbc> owned(static_cast<Dbc*>(dbc));
  return SQL_SUCCESS;
}
SQLRETURN SQL_API SQLConnect(SQLHDBC, SQLCHAR*, SQLSMALLINT, SQLCHAR*, SQLSMALLINT, SQLCHAR*,
                             SQLSMALLINT) {
  return SQL_SUCCESS;
}
SQLRETURN SQL_API SQLDriverConnect(SQLHDBC, SQLHWND, SQLCHAR* in, SQLSMALLINT inLength,
                                   SQLCHAR* out, SQLSMALLINT outMax, SQLSMALLINT* outLength,
                                   SQLUSMALLINT) {
  const std::size_t n = inLength == SQL_NTS ? std::strlen(reinterpret_cast<char*>(in))
                                            : static_cast<std::size_t>(inLength);
  if (out && outMax > 0) {
    // Leaves room for the terminator: with outMax = 8, a 10-byte string is cut to 7 bytes plus the
    // zero.
    const std::size_t copy = n < static_cast<std::size_t>(outMax) ? n : outMax - 1;
    std::memcpy(out, in, copy);
    out[copy] = 0;
  }
  // The full length is reported even when the copy was cut, so the caller can tell that it was.
  if (outLength) *outLength = static_cast<SQLSMALLINT>(n);
  return SQL_SUCCESS;
}
SQLRETURN SQL_API SQLDisconnect(SQLHDBC) { return SQL_SUCCESS; }
SQLRETURN SQL_API SQLAllocStmt(SQLHDBC, SQLHSTMT* stmt) {
  *stmt = std::make_unique<Stmt>().release();
  return SQL_SUCCESS;
}
SQLRETURN SQL_API SQLFreeStmt(SQLHSTMT stmt, SQLUSMALLINT option) {
  // Other options, such as SQL_CLOSE, keep the statement and its counts, so it can be executed
  // again without a new prepare.
  if (option == SQL_DROP) std::unique_ptr<Stmt> owned(S(stmt));
  return SQL_SUCCESS;
}
SQLRETURN SQL_API SQLPrepare(SQLHSTMT stmt, SQLCHAR* text, SQLINTEGER length) {
  ParseCounts(reinterpret_cast<char*>(text), length, *S(stmt));
  return SQL_SUCCESS;
}
SQLRETURN SQL_API SQLExecute(SQLHSTMT stmt) {
  // Without this rewind, a second execution of a prepared statement would find current already at
  // rows and return nothing.
  S(stmt)->current = 0;
  return SQL_SUCCESS;
}
SQLRETURN SQL_API SQLExecDirect(SQLHSTMT stmt, SQLCHAR* text, SQLINTEGER length) {
  // The counts have to be parsed before the execution starts.
  SQLPrepare(stmt, text, length);
  return SQLExecute(stmt);
}
SQLRETURN SQL_API SQLNumResultCols(SQLHSTMT stmt, SQLSMALLINT* count) {
  *count = static_cast<SQLSMALLINT>(S(stmt)->columns);
  return SQL_SUCCESS;
}
SQLRETURN SQL_API SQLDescribeCol(SQLHSTMT, SQLUSMALLINT, SQLCHAR* name, SQLSMALLINT max,
                                 SQLSMALLINT* nameLength, SQLSMALLINT* type, SQLULEN* precision,
                                 SQLSMALLINT* scale, SQLSMALLINT* nullable) {
  if (name && max > 1) std::strcpy(reinterpret_cast<char*>(name), max > 2 ? "c" : "");
  if (nameLength) *nameLength = 1;
  // A character type agrees with SQLGetData, which writes text whatever C type is asked for.
  if (type) *type = SQL_CHAR;
  if (precision) *precision = kValueLength;
  if (scale) *scale = 0;
  if (nullable) *nullable = SQL_NO_NULLS;
  return SQL_SUCCESS;
}
SQLRETURN SQL_API SQLColAttributes(SQLHSTMT, SQLUSMALLINT, SQLUSMALLINT, SQLPOINTER, SQLSMALLINT,
                                   SQLSMALLINT*, SQLLEN* number) {
  if (number) *number = 0;
  return SQL_SUCCESS;
}
// In ODBC, -1 means that the row count is not available.
SQLRETURN SQL_API SQLRowCount(SQLHSTMT, SQLLEN* count) {
  *count = -1;
  return SQL_SUCCESS;
}
SQLRETURN SQL_API SQLFetch(SQLHSTMT stmt) {
  Stmt& s = *S(stmt);
  // With rows = 3, three calls succeed and the fourth reports the end, as do further calls until
  // SQLExecute rewinds.
  if (s.current >= s.rows) return SQL_NO_DATA_FOUND;
  ++s.current;
  return SQL_SUCCESS;
}
SQLRETURN SQL_API SQLGetData(SQLHSTMT, SQLUSMALLINT, SQLSMALLINT, SQLPOINTER buffer, SQLLEN max,
                             SQLLEN* length) {
  // The copy includes the terminator, so it needs a buffer of at least 6 bytes. No read position
  // is kept, so asking for the same column again gives the same value.
  if (buffer && max > kValueLength) std::memcpy(buffer, kValue, kValueLength + 1);
  if (length) *length = kValueLength;
  return SQL_SUCCESS;
}
// No error details are recorded, so a caller that loops over errors stops at once.
SQLRETURN SQL_API SQLError(SQLHENV, SQLHDBC, SQLHSTMT, SQLCHAR*, SQLINTEGER*, SQLCHAR*, SQLSMALLINT,
                           SQLSMALLINT*) {
  return SQL_NO_DATA_FOUND;
}
SQLRETURN SQL_API SQLGetInfo(SQLHDBC, SQLUSMALLINT type, SQLPOINTER value, SQLSMALLINT max,
                             SQLSMALLINT* length) {
  // Reports ODBC version 2 to the Driver Manager; other information types get an empty string.
  const char* text = type == SQL_DRIVER_ODBC_VER ? "02.00" : "";
  if (value && max > 0) {
    std::strncpy(static_cast<char*>(value), text, max - 1);
    // strncpy writes no terminator when the text fills the space it is given, so the last byte is
    // set here.
    static_cast<char*>(value)[max - 1] = 0;
  }
  if (length) *length = static_cast<SQLSMALLINT>(std::strlen(text));
  return SQL_SUCCESS;
}
// Options are accepted and dropped, and SQLGetConnectOption leaves the caller's buffer as it was.
SQLRETURN SQL_API SQLSetConnectOption(SQLHDBC, SQLUSMALLINT, SQLULEN) { return SQL_SUCCESS; }
SQLRETURN SQL_API SQLGetConnectOption(SQLHDBC, SQLUSMALLINT, SQLPOINTER) { return SQL_SUCCESS; }
SQLRETURN SQL_API SQLSetStmtOption(SQLHSTMT, SQLUSMALLINT, SQLULEN) { return SQL_SUCCESS; }
SQLRETURN SQL_API SQLTransact(SQLHENV, SQLHDBC, SQLUSMALLINT) { return SQL_SUCCESS; }
SQLRETURN SQL_API SQLCancel(SQLHSTMT) { return SQL_SUCCESS; }

}  // extern "C"
