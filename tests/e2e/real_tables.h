// A listing of every file under a folder of real VPF data as the driver
// serves it, in one form for both builds, so that the Windows DLL's listing
// (under Wine) can be compared with the Linux library's line by line.
#pragma once

#include <string>

#include "sqllogic.h"

namespace realtables {

using TablesFn = SQLRETURN(SQL_API*)(SQLHSTMT, SQLCHAR*, SQLSMALLINT, SQLCHAR*, SQLSMALLINT,
                                     SQLCHAR*, SQLSMALLINT, SQLCHAR*, SQLSMALLINT);

// For each folder under root (in name order, relative names with "/"):
// a line with the table names SQLTables lists under Catalog=1, then for each
// file a line "<path>\t<rows>\t<hash of every value as text>", or
// "<path>\tE<native error>" when the driver refuses it. A file whose name ends
// in "." is also asked for by the name without it. `dbc` is an allocated,
// unconnected connection; each folder is connected to in turn with
// Geometry=1;Catalog=1.
std::string Listing(const sqllogic::OdbcCalls& odbc, TablesFn tables, SQLHDBC dbc,
                    const std::string& root);

}  // namespace realtables
