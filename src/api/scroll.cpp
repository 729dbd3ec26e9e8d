// SQLExtendedFetch, SQLSetPos and SQLSetScrollOptions. A forward-only
// cursor fetches its rowsets forward only, row after row, as SQLFetch does
// (Driver Managers send an application's SQLFetchScroll here, and unixODBC
// an ODBC 3 application's SQLFetch as well). A static cursor keeps its rows
// in a temporary file as they are first read and moves over them in every
// direction but to a bookmark.
#include <algorithm>
#include <cstdint>

#include "api/statement_access.h"
#include "resources/messages.h"

namespace {

constexpr std::int64_t kBeforeFirst = -1;
constexpr std::int64_t kAfterLast = -2;
// Beyond any row number a result reaches; a move past it lands after the
// last row without reading (and without overflowing the arithmetic).
constexpr std::int64_t kFarthest = std::int64_t{1} << 62;

// Forward-only rowsets: up to rowsetSize rows, each delivered into its
// element of the bound arrays.
[[gnu::cold]] SQLRETURN ForwardFetch(STMT& stmt, SQLULEN rowsetSize, SQLULEN* rowCount,
                       SQLUSMALLINT* rowStatus) {
  SQLULEN rows = 0;
  bool truncated = false;
  while (rows < rowsetSize) {
    SQLRETURN rc = StepResult(stmt);
    if (rc == SQL_NO_DATA_FOUND) break;
    if (rc != SQL_SUCCESS) return rc;
    rc = DeliverBound(stmt, rows);
    if (rc == SQL_SUCCESS_WITH_INFO)
      truncated = true;
    else if (rc != SQL_SUCCESS)
      return rc;
    if (rowStatus) rowStatus[rows] = SQL_ROW_SUCCESS;
    ++rows;
  }
  if (rowCount) *rowCount = rows;
  if (rows == 0) return SQL_NO_DATA_FOUND;
  if (rowStatus)
    for (SQLULEN i = rows; i < rowsetSize; ++i) rowStatus[i] = SQL_ROW_NOROW;
  return truncated ? Post(stmt, kErrTruncated) : SQL_SUCCESS;
}

// A failure of KeepRowsTo.
SQLRETURN Failed(STMT& stmt, int code) { return code < 0 ? SQL_ERROR : PostEngine(stmt, code); }

SQLRETURN Before(STMT& stmt, SQLULEN* rowCount) {
  stmt.scroll->start = kBeforeFirst;
  stmt.scroll->count = 0;
  stmt.scroll->row = -1;
  if (rowCount) *rowCount = 0;
  return SQL_NO_DATA_FOUND;
}

SQLRETURN After(STMT& stmt, SQLULEN* rowCount) {
  stmt.scroll->start = kAfterLast;
  stmt.scroll->count = 0;
  stmt.scroll->row = -1;
  if (rowCount) *rowCount = 0;
  return SQL_NO_DATA_FOUND;
}

}  // namespace

[[gnu::cold]] SQLRETURN ScrollFetch(STMT& stmt, SQLUSMALLINT type, SQLLEN offset, SQLULEN rowsetSize,
                      SQLULEN* rowCount, SQLUSMALLINT* rowStatus) {
  if (!stmt.scroll) {
    if (int rc = StartScroll(stmt)) return Post(stmt, rc);
  }
  exec::ScrollRows& kept = stmt.scroll->rows;
  const auto rowset = static_cast<std::int64_t>(rowsetSize);
  const std::int64_t current = stmt.scroll->start;
  // The result's row count, for the moves that count from its end.
  auto readAll = [&stmt]() { return KeepRowsTo(stmt, -1); };
  std::int64_t target = 0;
  switch (type) {
    case SQL_FETCH_NEXT:
      if (current == kAfterLast) return After(stmt, rowCount);
      target = current == kBeforeFirst ? 0 : current + rowset;
      break;
    case SQL_FETCH_FIRST: target = 0; break;
    case SQL_FETCH_LAST:
      if (int rc = readAll()) return Failed(stmt, rc);
      if (kept.count() == 0) return After(stmt, rowCount);
      target = std::max<std::int64_t>(0, kept.count() - rowset);
      break;
    case SQL_FETCH_PRIOR:
      if (current == kBeforeFirst) return Before(stmt, rowCount);
      if (current == kAfterLast) {
        if (int rc = readAll()) return Failed(stmt, rc);
        if (kept.count() == 0) return Before(stmt, rowCount);
        target = std::max<std::int64_t>(0, kept.count() - rowset);
      } else if (current == 0) {
        return Before(stmt, rowCount);
      } else {
        target = std::max<std::int64_t>(0, current - rowset);
      }
      break;
    case SQL_FETCH_ABSOLUTE:
      if (offset == 0) return Before(stmt, rowCount);
      if (offset > 0) {
        target = offset - 1;
      } else {
        if (int rc = readAll()) return Failed(stmt, rc);
        target = kept.count() + offset;
        if (target < 0) {
          if (offset < -rowset) return Before(stmt, rowCount);
          target = 0;
        }
      }
      break;
    case SQL_FETCH_RELATIVE:
      if (current == kBeforeFirst) {
        if (offset <= 0) return Before(stmt, rowCount);
        target = offset - 1;
      } else if (current == kAfterLast) {
        if (offset >= 0) return After(stmt, rowCount);
        if (int rc = readAll()) return Failed(stmt, rc);
        target = kept.count() + offset;
      } else {
        // Past every row there can be: after the last.
        if (offset > 0 && current > kFarthest - offset) return After(stmt, rowCount);
        target = current + offset;
      }
      if (target < 0) {
        if (offset < -rowset) return Before(stmt, rowCount);
        target = 0;
      }
      break;
    case SQL_FETCH_BOOKMARK:
      return Post(stmt, kErrNotCapable);
    default:
      return Post(stmt, kErrFetchType);
  }
  if (target > kFarthest) return After(stmt, rowCount);
  if (int rc = KeepRowsTo(stmt, target + rowset)) return Failed(stmt, rc);
  if (target >= kept.count()) return After(stmt, rowCount);

  const std::int64_t rows = std::min(rowset, kept.count() - target);
  stmt.scroll->start = target;
  stmt.scroll->count = rows;
  bool truncated = false;
  for (std::int64_t i = 0; i < rows; ++i) {
    stmt.scroll->row = target + i;
    SQLRETURN rc = DeliverBound(stmt, static_cast<std::size_t>(i));
    if (rc == SQL_SUCCESS_WITH_INFO)
      truncated = true;
    else if (rc != SQL_SUCCESS)
      return rc;
    if (rowStatus) rowStatus[i] = SQL_ROW_SUCCESS;
  }
  if (rowStatus)
    for (std::int64_t i = rows; i < rowset; ++i) rowStatus[i] = SQL_ROW_NOROW;
  if (rowCount) *rowCount = static_cast<SQLULEN>(rows);
  // SQLGetData reads the rowset's first row until SQLSetPos moves it.
  stmt.scroll->row = target;
  stmt.getDataColumn = 0;
  stmt.getDataOffset = 0;
  stmt.getDataDone = false;
  return truncated ? Post(stmt, kErrTruncated) : SQL_SUCCESS;
}

extern "C" {

MERIDOLA_EXPORT SQLRETURN SQL_API SQLExtendedFetch(SQLHSTMT hstmt, SQLUSMALLINT fFetchType,
                                                   SQLLEN irow, SQLULEN* pcrow,
                                                   SQLUSMALLINT* rgfRowStatus) {
  const CallGuard guard = HoldStatement(hstmt);
  STMT& stmt = *static_cast<STMT*>(hstmt);
  ClearError(stmt);
  if (!stmt.scroll && stmt.cursorType == SQL_CURSOR_FORWARD_ONLY && stmt.rowsetSize == 1 &&
      fFetchType == SQL_FETCH_NEXT) {
    // One row, as SQLFetch fetches it.
    SQLRETURN rc = FetchNext(stmt);
    const bool row = rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO;
    if (pcrow) *pcrow = row ? 1 : 0;
    if (rgfRowStatus && row) rgfRowStatus[0] = SQL_ROW_SUCCESS;
    return rc;
  }
  const SQLULEN rowsetSize = stmt.rowsetSize < 1 ? 1 : stmt.rowsetSize;
  if (stmt.scroll || StartsScroll(stmt))
    return ScrollFetch(stmt, fFetchType, irow, rowsetSize, pcrow, rgfRowStatus);
  if (fFetchType != SQL_FETCH_NEXT) return Post(stmt, kErrFetchType);
  SQLRETURN rc = ForwardFetch(stmt, rowsetSize, pcrow, rgfRowStatus);
  if (rc == SQL_NO_DATA_FOUND && pcrow) *pcrow = 0;
  return rc;
}

// Only SQL_POSITION, on a row of a static cursor's rowset: SQLGetData then
// reads that row. The driver is read-only, so nothing else is offered.
MERIDOLA_EXPORT SQLRETURN SQL_API SQLSetPos(SQLHSTMT hstmt, SQLSETPOSIROW irow,
                                            SQLUSMALLINT fOption, SQLUSMALLINT fLock) {
  const CallGuard guard = HoldStatement(hstmt);
  STMT& stmt = *static_cast<STMT*>(hstmt);
  ClearError(stmt);
  if (fOption != SQL_POSITION || fLock != SQL_LOCK_NO_CHANGE) return Post(stmt, kErrNotCapable);
  if (!stmt.scroll || stmt.scroll->start < 0) return Post(stmt, kErrCursorState);
  if (irow == 0) return Post(stmt, kErrCursorPosition);
  if (static_cast<std::int64_t>(irow) > stmt.scroll->count) return Post(stmt, kErrRowValue);
  stmt.scroll->row = stmt.scroll->start + static_cast<std::int64_t>(irow) - 1;
  stmt.getDataColumn = 0;
  stmt.getDataOffset = 0;
  stmt.getDataDone = false;
  return SQL_SUCCESS;
}

// Read-only concurrency over a forward-only or static cursor; the keyset
// argument's other values (keyset-driven, dynamic, mixed) are refused.
MERIDOLA_EXPORT SQLRETURN SQL_API SQLSetScrollOptions(SQLHSTMT hstmt, SQLUSMALLINT fConcurrency,
                                                      SQLLEN crowKeyset, SQLUSMALLINT crowRowset) {
  const CallGuard guard = HoldStatement(hstmt);
  STMT& stmt = *static_cast<STMT*>(hstmt);
  ClearError(stmt);
  if (stmt.resultKind != kResultNone) return Post(stmt, kErrCursorState);
  if (crowRowset == 0) return Post(stmt, kErrArgumentValue);
  if (fConcurrency != SQL_CONCUR_READ_ONLY) {
    if (fConcurrency < SQL_CONCUR_READ_ONLY || fConcurrency > SQL_CONCUR_VALUES)
      return Post(stmt, kErrArgumentValue);
    return Post(stmt, kErrNotCapable);
  }
  if (crowKeyset == SQL_SCROLL_FORWARD_ONLY)
    stmt.cursorType = SQL_CURSOR_FORWARD_ONLY;
  else if (crowKeyset == SQL_SCROLL_STATIC)
    stmt.cursorType = SQL_CURSOR_STATIC;
  else if (crowKeyset == SQL_SCROLL_KEYSET_DRIVEN || crowKeyset == SQL_SCROLL_DYNAMIC ||
           crowKeyset > 0)
    return Post(stmt, kErrNotCapable);
  else
    return Post(stmt, kErrArgumentValue);
  if (crowRowset > kMaxRowsetSize) return Post(stmt, kErrNotCapable);
  stmt.rowsetSize = crowRowset;
  return SQL_SUCCESS;
}

}  // extern "C"
