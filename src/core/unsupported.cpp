// Entry points that exist but are not supported: each posts 1003 ("IM001",
// "Not supported") on its handle without looking at its other arguments.
#include "core/handles.h"
#include "resources/messages.h"

namespace {

// The guard comes first because the error slot is shared with other threads working on this
// connection, and it is held until Post has returned. Post gives SQL_ERROR for 1003, since only 0
// and 1002 map to other returns.
SQLRETURN NotSupported(SQLHDBC hdbc) {
  const CallGuard guard = HoldConnection(hdbc);
  DBC& dbc = *static_cast<DBC*>(hdbc);
  ClearError(dbc);
  return Post(dbc, kErrNotSupported);
}

// A statement has no lock of its own: the guard takes that of its connection, so this call waits
// for calls on sibling statements too. The code goes into the statement's slot, not the
// connection's.
SQLRETURN NotSupportedStmt(SQLHSTMT hstmt) {
  const CallGuard guard = HoldStatement(hstmt);
  STMT& stmt = *static_cast<STMT*>(hstmt);
  ClearError(stmt);
  return Post(stmt, kErrNotSupported);
}

}  // namespace

extern "C" {

// The output buffer and length pointer are unnamed and never written, so the caller finds them as
// they were before the call.
MERIDOLA_EXPORT SQLRETURN SQL_API SQLNativeSql(SQLHDBC hdbc, SQLCHAR*, SQLINTEGER, SQLCHAR*,
                                               SQLINTEGER, SQLINTEGER*) {
  return NotSupported(hdbc);
}

MERIDOLA_EXPORT SQLRETURN SQL_API SQLBrowseConnect(SQLHDBC hdbc, SQLCHAR*, SQLSMALLINT, SQLCHAR*,
                                                   SQLSMALLINT, SQLSMALLINT*) {
  return NotSupported(hdbc);
}

// No catalog result is started here; the call touches the statement's error slot and leaves its
// result kind and cursors alone.
MERIDOLA_EXPORT SQLRETURN SQL_API SQLColumnPrivileges(SQLHSTMT hstmt, SQLCHAR*, SQLSMALLINT,
                                                      SQLCHAR*, SQLSMALLINT, SQLCHAR*, SQLSMALLINT,
                                                      SQLCHAR*, SQLSMALLINT) {
  return NotSupportedStmt(hstmt);
}

MERIDOLA_EXPORT SQLRETURN SQL_API SQLProcedureColumns(SQLHSTMT hstmt, SQLCHAR*, SQLSMALLINT,
                                                      SQLCHAR*, SQLSMALLINT, SQLCHAR*, SQLSMALLINT,
                                                      SQLCHAR*, SQLSMALLINT) {
  return NotSupportedStmt(hstmt);
}

MERIDOLA_EXPORT SQLRETURN SQL_API SQLForeignKeys(SQLHSTMT hstmt, SQLCHAR*, SQLSMALLINT, SQLCHAR*,
                                                 SQLSMALLINT, SQLCHAR*, SQLSMALLINT, SQLCHAR*,
                                                 SQLSMALLINT, SQLCHAR*, SQLSMALLINT, SQLCHAR*,
                                                 SQLSMALLINT) {
  return NotSupportedStmt(hstmt);
}

MERIDOLA_EXPORT SQLRETURN SQL_API SQLPrimaryKeys(SQLHSTMT hstmt, SQLCHAR*, SQLSMALLINT, SQLCHAR*,
                                                 SQLSMALLINT, SQLCHAR*, SQLSMALLINT) {
  return NotSupportedStmt(hstmt);
}

MERIDOLA_EXPORT SQLRETURN SQL_API SQLProcedures(SQLHSTMT hstmt, SQLCHAR*, SQLSMALLINT, SQLCHAR*,
                                                SQLSMALLINT, SQLCHAR*, SQLSMALLINT) {
  return NotSupportedStmt(hstmt);
}

MERIDOLA_EXPORT SQLRETURN SQL_API SQLTablePrivileges(SQLHSTMT hstmt, SQLCHAR*, SQLSMALLINT,
                                                     SQLCHAR*, SQLSMALLINT, SQLCHAR*, SQLSMALLINT) {
  return NotSupportedStmt(hstmt);
}

// Neither the row count nor the pointer is kept, so nothing is written through that pointer by a
// later call on its account.
MERIDOLA_EXPORT SQLRETURN SQL_API SQLParamOptions(SQLHSTMT hstmt, SQLULEN, SQLULEN*) {
  return NotSupportedStmt(hstmt);
}

}  // extern "C"
