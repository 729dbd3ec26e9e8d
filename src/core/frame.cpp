// Handle allocation and release, statement reset, and the small ODBC
// functions that touch only the handle records.
#include <cstring>
#include <new>

#include "core/handles.h"
#include "exec/sort_files.h"
#include "resources/messages.h"

namespace {

// Records are owned through their handles: a record is made with
// make_unique, released to the application as a raw handle, and taken back
// into a unique_ptr when its handle is freed.
template <typename T, typename... Args>
T* Allocate(Args&&... args) {
  // The exported functions are called through a C interface, so a failed allocation becomes a null
  // pointer here instead of an exception crossing into the application.
  try {
    return std::make_unique<T>(std::forward<Args>(args)...).release();
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

template <typename T>
void Release(T* record) {
  std::unique_ptr<T> owner(record);
}

// Clears prepared together with the tree, so that a later CloseStatement does not treat the
// statement as one whose tree must be kept.
void FreeStatementTree(STMT& stmt) {
  if (stmt.tree) {
    // FreeTree works on the tree by reference, so it has to run before reset() destroys the
    // record.
    FreeTree(*stmt.tree);
    stmt.tree.reset();
  }
  stmt.prepared = 0;
  if (stmt.isamStatement) ISAMFreeStatement(stmt.isamStatement);
}

}  // namespace

void CloseScroll(STMT& stmt) {
  stmt.scroll.reset();
  stmt.rowsFetched = 0;
  stmt.getDataDone = false;
}

void CloseTempFile(STMT& stmt) {
  // A sort that hands the result file's records goes with the file.
  if (stmt.tree) stmt.tree->resultBlock.source.reset();
  DiscardResultFile(stmt.tempFile, stmt.tempHoldsRows);
}

// Ends the current result but keeps a prepared tree, the bound columns and parameters, and
// rowCount, so a prepared statement can be run again.
SQLRETURN CloseStatement(STMT& stmt) {
  CloseScroll(stmt);
  stmt.resultKind = kResultNone;
  stmt.catalogMode = 0;
  stmt.currentRow = -2;
  stmt.typeFilter = 0;
  if (stmt.tableList) {
    ISAMCloseTableList(stmt.tableList);
    stmt.tableName[0] = '\0';
  }
  if (stmt.catalogTable) {
    ISAMCloseTable(stmt.catalogTable);
    stmt.columnPattern[0] = '\0';
  }
  // An unprepared tree ends here; a prepared one stays, and CloseTempFile below then drops just
  // its sort source.
  if (stmt.tree && !stmt.prepared) FreeStatementTree(stmt);
  stmt.needData = 0;
  stmt.dataParam = -1;
  stmt.dataLength = -1;
  stmt.getDataColumn = 0;
  stmt.getDataOffset = 0;
  CloseTempFile(stmt);
  return SQL_SUCCESS;
}

void UnbindColumns(STMT& stmt) { stmt.boundColumns.clear(); }

// Refused while needData is set, leaving the bindings as they were.
SQLRETURN ResetParams(STMT& stmt) {
  if (stmt.needData) return Post(stmt, kErrCursorState);
  stmt.boundParams.clear();
  return SQL_SUCCESS;
}

// The caller holds the connection's lock, since stmtList changes here. After success the record is
// gone and stmt must not be touched.
SQLRETURN DropStatement(STMT* stmt) {
  SQLRETURN rc = CloseStatement(*stmt);
  if (rc != SQL_SUCCESS) return rc;
  if (stmt->tree) FreeStatementTree(*stmt);
  stmt->needData = 0;
  stmt->dataParam = -1;
  stmt->dataLength = -1;
  stmt->rowCount = -1;
  CloseTempFile(*stmt);
  UnbindColumns(*stmt);
  // needData was cleared above, so ResetParams cannot refuse here.
  rc = ResetParams(*stmt);
  if (rc != SQL_SUCCESS) return rc;
  DBC* dbc = stmt->dbc;
  // link addresses the pointer that leads to a record, so the head needs no special case: in A, B,
  // C, dropping B stops at A's next and makes it C.
  for (STMT** link = &dbc->stmtList; *link; link = &(*link)->next) {
    if (*link == stmt) {
      *link = stmt->next;
      break;
    }
  }
  Release(stmt);
  return SQL_SUCCESS;
}

extern "C" {

// With no environment there is no slot for an error, so failure shows only in the return code and
// the null handle.
MERIDOLA_EXPORT SQLRETURN SQL_API SQLAllocEnv(SQLHENV* phenv) {
  ENV* env = Allocate<ENV>();
  if (phenv) *phenv = env;
  return env ? SQL_SUCCESS : SQL_ERROR;
}

MERIDOLA_EXPORT SQLRETURN SQL_API SQLAllocConnect(SQLHENV henv, SQLHDBC* phdbc) {
  ENV& env = *static_cast<ENV*>(henv);
  const std::lock_guard<std::mutex> hold(env.lock);
  ClearError(env);
  DBC* dbc = Allocate<DBC>();
  if (!dbc) {
    if (phdbc) *phdbc = nullptr;
    // The connection does not exist yet, so the error goes to its parent, where SQLError can read
    // it.
    return Post(env, kErrMemory);
  }
  dbc->env = &env;
  dbc->next = env.dbcList;
  env.dbcList = dbc;
  if (phdbc) *phdbc = dbc;
  return SQL_SUCCESS;
}

MERIDOLA_EXPORT SQLRETURN SQL_API SQLAllocStmt(SQLHDBC hdbc, SQLHSTMT* phstmt) {
  const CallGuard guard = HoldConnection(hdbc);
  DBC& dbc = *static_cast<DBC*>(hdbc);
  ClearError(dbc);
  STMT* stmt = Allocate<STMT>();
  if (!stmt) {
    if (phstmt) *phstmt = nullptr;
    return Post(dbc, kErrMemory);
  }
  stmt->dbc = &dbc;
  stmt->next = dbc.stmtList;
  dbc.stmtList = stmt;
  if (phstmt) *phstmt = stmt;
  return SQL_SUCCESS;
}

MERIDOLA_EXPORT SQLRETURN SQL_API SQLFreeStmt(SQLHSTMT hstmt, SQLUSMALLINT fOption) {
  const CallGuard guard = HoldStatement(hstmt);
  STMT& stmt = *static_cast<STMT*>(hstmt);
  ClearError(stmt);
  switch (fOption) {
    case SQL_CLOSE:
      return CloseStatement(stmt);
    case SQL_DROP:
      // The guard outlives the statement, which works because the lock belongs to the connection.
      return DropStatement(&stmt);
    case SQL_UNBIND:
      UnbindColumns(stmt);
      return SQL_SUCCESS;
    case SQL_RESET_PARAMS:
      return ResetParams(stmt);
    default:
      return SQL_SUCCESS;
  }
}

MERIDOLA_EXPORT SQLRETURN SQL_API SQLFreeConnect(SQLHDBC hdbc) {
  DBC* dbc = static_cast<DBC*>(hdbc);
  {
    // Held while the statements go; released before the record (and its
    // lock) is freed, which ODBC allows no other call on it to overlap.
    const CallGuard guard = HoldConnection(hdbc);
    ClearError(*dbc);
    // DropStatement unlinks the head on success, which is what moves this loop forward.
    while (STMT* stmt = dbc->stmtList) {
      SQLRETURN rc = DropStatement(stmt);
      if (rc != SQL_SUCCESS) {
        // The application asks about the connection, so the statement's error moves up. The text
        // goes too, because SQLError reads codes up to 1000 from errorText.
        dbc->errorCode = stmt->errorCode;
        std::memcpy(dbc->errorText, stmt->errorText, sizeof dbc->errorText);
        return rc;
      }
    }
    if (dbc->database) ISAMCloseDatabase(dbc->database);
  }
  ENV* env = dbc->env;
  {
    // Taken after the connection's guard is released; SQLAllocConnect changes the same list under
    // this lock.
    const std::lock_guard<std::mutex> hold(env->lock);
    for (DBC** link = &env->dbcList; *link; link = &(*link)->next) {
      if (*link == dbc) {
        *link = dbc->next;
        break;
      }
    }
  }
  Release(dbc);
  return SQL_SUCCESS;
}

MERIDOLA_EXPORT SQLRETURN SQL_API SQLFreeEnv(SQLHENV henv) {
  ENV* env = static_cast<ENV*>(henv);
  ClearError(*env);
  // env->lock is not held here: SQLFreeConnect locks it itself, and a std::mutex cannot be locked
  // twice by one thread.
  while (DBC* dbc = env->dbcList) {
    SQLRETURN rc = SQLFreeConnect(dbc);
    if (rc != SQL_SUCCESS) {
      // A failed SQLFreeConnect returns before releasing its record, so dbc can still be read.
      env->errorCode = dbc->errorCode;
      std::memcpy(env->errorText, dbc->errorText, sizeof env->errorText);
      return rc;
    }
  }
  Release(env);
  return SQL_SUCCESS;
}

MERIDOLA_EXPORT SQLRETURN SQL_API SQLCancel(SQLHSTMT hstmt) { return SQLFreeStmt(hstmt, SQL_CLOSE); }

// Nothing is committed or rolled back; the call only clears the error slot, the connection's when
// both handles are given.
MERIDOLA_EXPORT SQLRETURN SQL_API SQLTransact(SQLHENV henv, SQLHDBC hdbc, SQLUSMALLINT) {
  const CallGuard guard = HoldConnection(hdbc);
  if (hdbc) {
    ClearError(*static_cast<DBC*>(hdbc));
    return SQL_SUCCESS;
  }
  if (henv) {
    ENV& env = *static_cast<ENV*>(henv);
    const std::lock_guard<std::mutex> hold(env.lock);
    ClearError(env);
    return SQL_SUCCESS;
  }
  return SQL_INVALID_HANDLE;
}

// A statement has one result at most, so this closes it, even if partly read, and reports no
// further one.
MERIDOLA_EXPORT SQLRETURN SQL_API SQLMoreResults(SQLHSTMT hstmt) {
  const CallGuard guard = HoldStatement(hstmt);
  STMT& stmt = *static_cast<STMT*>(hstmt);
  ClearError(stmt);
  CloseStatement(stmt);
  return SQL_NO_DATA_FOUND;
}

MERIDOLA_EXPORT SQLRETURN SQL_API SQLRowCount(SQLHSTMT hstmt, SQLLEN* pcrow) {
  const CallGuard guard = HoldStatement(hstmt);
  STMT& stmt = *static_cast<STMT*>(hstmt);
  ClearError(stmt);
  if (pcrow) *pcrow = stmt.rowCount;
  return SQL_SUCCESS;
}

// Library entry of the Windows build's ordinal table; it does nothing.
MERIDOLA_EXPORT void SQL_API LoadByOrdinal(void) {}

}  // extern "C"
