// Statement entry points whose engine is not in the driver yet. Each answers
// 1003 ("IM001", "Not supported") on its statement until its implementation
// replaces it here.
#include "core/handles.h"
#include "resources/messages.h"

namespace {

SQLRETURN Pending(SQLHSTMT hstmt) {
  STMT& stmt = *static_cast<STMT*>(hstmt);
  ClearError(stmt);
  return Post(stmt, kErrNotSupported);
}

}  // namespace

extern "C" {

MERIDOLA_EXPORT SQLRETURN SQL_API SQLColumns(SQLHSTMT h, SQLCHAR*, SQLSMALLINT, SQLCHAR*, SQLSMALLINT,
                                             SQLCHAR*, SQLSMALLINT, SQLCHAR*, SQLSMALLINT) {
  return Pending(h);
}
MERIDOLA_EXPORT SQLRETURN SQL_API SQLGetTypeInfo(SQLHSTMT h, SQLSMALLINT) { return Pending(h); }
MERIDOLA_EXPORT SQLRETURN SQL_API SQLSpecialColumns(SQLHSTMT h, SQLUSMALLINT, SQLCHAR*, SQLSMALLINT,
                                                    SQLCHAR*, SQLSMALLINT, SQLCHAR*, SQLSMALLINT,
                                                    SQLUSMALLINT, SQLUSMALLINT) {
  return Pending(h);
}
MERIDOLA_EXPORT SQLRETURN SQL_API SQLStatistics(SQLHSTMT h, SQLCHAR*, SQLSMALLINT, SQLCHAR*,
                                                SQLSMALLINT, SQLCHAR*, SQLSMALLINT, SQLUSMALLINT,
                                                SQLUSMALLINT) {
  return Pending(h);
}
MERIDOLA_EXPORT SQLRETURN SQL_API SQLTables(SQLHSTMT h, SQLCHAR*, SQLSMALLINT, SQLCHAR*, SQLSMALLINT,
                                            SQLCHAR*, SQLSMALLINT, SQLCHAR*, SQLSMALLINT) {
  return Pending(h);
}

}  // extern "C"
