// Cursor names and column bindings.
#include <cstdio>
#include <cstring>

#include "api/statement_access.h"
#include "platform/env.h"
#include "resources/messages.h"

namespace {

// Keeps cursor names unique within a connection and records the column bindings that a fetch later
// fills. Names from the application and generated ones both pass through SetCursorName, so the
// same length and uniqueness checks hold for both. The limit leaves out the terminator, so
// stmt.cursorName must have room for 19 bytes.
constexpr int kCursorNameMax = 18;

}  // namespace

int SetCursorName(STMT& stmt, const char* name, SQLSMALLINT length) {
  // A null name with SQL_NTS counts as length 0, which keeps strlen off a null pointer.
  int n = length == SQL_NTS ? static_cast<int>(name ? std::strlen(name) : 0) : length;
  if (!name || n < 1 || n > kCursorNameMax) return kErrCursorName;
  char wanted[kCursorNameMax + 1];
  std::memcpy(wanted, name, n);
  wanted[n] = '\0';
  // The statement itself is skipped, so giving it its present name again succeeds. Nothing is
  // stored until the whole list has been checked, so a refused name leaves the old one in place.
  for (STMT* other = stmt.dbc->stmtList; other; other = other->next)
    if (other != &stmt && platform::EqualNoCase(other->cursorName, wanted)) return kErrCursorNameInUse;
  std::memcpy(stmt.cursorName, wanted, n + 1);
  return 0;
}

// Tries CUR00000, CUR00001 and so on until SetCursorName accepts one. After 32767 the 16-bit
// counter turns negative and ends the loop, leaving the name empty.
void GiveCursorName(STMT& stmt) {
  if (stmt.cursorName[0]) return;
  char name[16];
  for (std::int16_t i = 0; i >= 0; ++i) {
    std::snprintf(name, sizeof name, "CUR%05d", i);
    if (SetCursorName(stmt, name, SQL_NTS) == 0) return;
  }
}

extern "C" {

MERIDOLA_EXPORT SQLRETURN SQL_API SQLSetCursorName(SQLHSTMT hstmt, SQLCHAR* szCursor,
                                                   SQLSMALLINT cbCursor) {
  const CallGuard guard = HoldStatement(hstmt);
  STMT& stmt = *static_cast<STMT*>(hstmt);
  ClearError(stmt);
  return Post(stmt, SetCursorName(stmt, reinterpret_cast<char*>(szCursor), cbCursor));
}

MERIDOLA_EXPORT SQLRETURN SQL_API SQLGetCursorName(SQLHSTMT hstmt, SQLCHAR* szCursor,
                                                   SQLSMALLINT cbCursorMax, SQLSMALLINT* pcbCursor) {
  const CallGuard guard = HoldStatement(hstmt);
  STMT& stmt = *static_cast<STMT*>(hstmt);
  ClearError(stmt);
  return Post(stmt, CopyOut(reinterpret_cast<char*>(szCursor), cbCursorMax, pcbCursor, stmt.cursorName));
}

MERIDOLA_EXPORT SQLRETURN SQL_API SQLBindCol(SQLHSTMT hstmt, SQLUSMALLINT icol, SQLSMALLINT fCType,
                                             SQLPOINTER rgbValue, SQLLEN cbValueMax,
                                             SQLLEN* pcbValue) {
  const CallGuard guard = HoldStatement(hstmt);
  STMT& stmt = *static_cast<STMT*>(hstmt);
  ClearError(stmt);
  auto& list = stmt.boundColumns;
  // A null buffer unbinds the column, and succeeds even if it was not bound.
  if (!rgbValue) {
    list.remove_if([icol](const BoundColumn& b) { return b.column == icol; });
    return SQL_SUCCESS;
  }
  // Rebinding reuses the column's entry, so a column has at most one and keeps its place in the
  // list.
  BoundColumn* node = nullptr;
  for (BoundColumn& b : list)
    if (b.column == icol) node = &b;
  if (!node) {
    try {
      // New bindings go to the front because a fetch walks the list from there, newest first.
      list.push_front(BoundColumn{});
    } catch (const std::bad_alloc&) {
      return Post(stmt, kErrMemory);
    }
    node = &list.front();
    node->column = icol;
  }
  node->cType = fCType;
  node->value = rgbValue;
  node->valueMax = cbValueMax;
  node->lengthPtr = pcbValue;
  return SQL_SUCCESS;
}

}  // extern "C"
