// SQLExtendedFetch, forward only over a rowset of one row: Driver Managers
// send an application's SQLFetchScroll here (and unixODBC an ODBC 3
// application's SQLFetch as well), so it fetches exactly as SQLFetch does.
#include "api/statement_access.h"
#include "resources/messages.h"

extern "C" {

MERIDOLA_EXPORT SQLRETURN SQL_API SQLExtendedFetch(SQLHSTMT hstmt, SQLUSMALLINT fFetchType,
                                                   SQLLEN, SQLULEN* pcrow,
                                                   SQLUSMALLINT* rgfRowStatus) {
  const CallGuard guard = HoldStatement(hstmt);
  STMT& stmt = *static_cast<STMT*>(hstmt);
  ClearError(stmt);
  if (fFetchType != SQL_FETCH_NEXT) return Post(stmt, kErrNotCapable);
  SQLRETURN rc = FetchNext(stmt);
  const bool row = rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO;
  if (pcrow) *pcrow = row ? 1 : 0;
  if (rgfRowStatus && row) rgfRowStatus[0] = SQL_ROW_SUCCESS;
  return rc;
}

}  // extern "C"
