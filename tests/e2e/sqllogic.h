// The SQL test files (tests/e2e/sql/*.test): their reading and their run
// over one connection. Both the Linux runner (through the Driver Manager) and
// the Windows runner (MERIDOLA.DLL's exports resolved by ordinal, under Wine)
// compile this file; the ODBC functions come in as a table of pointers.
//
// File format (blocks are separated by blank lines; "#" starts a comment):
//
//   statement ok
//   <SQL text, one or more lines>
//
//   statement error <native error> [<SQLSTATE>]
//   <SQL text>
//
//   query
//   <SQL text>
//   ----
//   <expected rows: values separated by a tab, NULL for NULL, (empty) for
//    the empty text; each value as SQLGetData delivers it as SQL_C_CHAR>
//
//   connect <keyword=value;...>
//
// reconnects with those keywords added to the connection string, for the
// rest of the file (a blank "connect" goes back to the plain string).
//
// "query rowsort" compares the rows after sorting both sides, for results
// whose order is not defined. "error <native>" may follow a query's "----"
// line instead of rows, for a failure that shows only at SQLFetch/SQLGetData.
// A line "onlyif <build>" or "skipif <build>" (build: linux, windows) just
// before a block's first line runs the block only on, or everywhere but,
// that build: for results that rest on the build's collation of texts.
#pragma once

#if defined(_WIN32)
#include <windows.h>
#endif
#include <sql.h>
#include <sqlext.h>

#include <string>

namespace sqllogic {

// The ODBC functions a test file needs.
struct OdbcCalls {
  SQLRETURN(SQL_API* allocStmt)(SQLHDBC, SQLHSTMT*);
  SQLRETURN(SQL_API* execDirect)(SQLHSTMT, SQLCHAR*, SQLINTEGER);
  SQLRETURN(SQL_API* numResultCols)(SQLHSTMT, SQLSMALLINT*);
  SQLRETURN(SQL_API* fetch)(SQLHSTMT);
  SQLRETURN(SQL_API* getData)(SQLHSTMT, SQLUSMALLINT, SQLSMALLINT, SQLPOINTER, SQLLEN, SQLLEN*);
  SQLRETURN(SQL_API* error)(SQLHENV, SQLHDBC, SQLHSTMT, SQLCHAR*, SQLINTEGER*, SQLCHAR*, SQLSMALLINT,
                            SQLSMALLINT*);
  SQLRETURN(SQL_API* freeStmt)(SQLHSTMT, SQLUSMALLINT);
  SQLRETURN(SQL_API* driverConnect)(SQLHDBC, SQLHWND, SQLCHAR*, SQLSMALLINT, SQLCHAR*, SQLSMALLINT,
                                    SQLSMALLINT*, SQLUSMALLINT);
  SQLRETURN(SQL_API* disconnect)(SQLHDBC);
};

struct RunOptions {
  // "linux" or "windows": selects the blocks marked onlyif/skipif.
  const char* build = "";
  // The private folder of the driver's temporary files, which must be empty
  // again after every block: a block whose statement leaves a file behind
  // once it is freed fails.
  std::string tempDir;
  // The connection string dbc was connected with; "connect" blocks add to it.
  std::string connection;
  // Compare native errors only (unixODBC maps SQLSTATEs to their ODBC 3
  // forms for an ODBC 3 environment).
  bool nativeErrorsOnly = false;
};

// Runs one test file over a connection and prints each failure and a summary
// line; returns the number of failed blocks (1 when the file cannot be read).
// A file that reconnected ends connected with the plain string again.
int RunFile(const OdbcCalls& odbc, SQLHDBC dbc, const char* path, const RunOptions& options);

}  // namespace sqllogic
