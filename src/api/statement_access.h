// Statement-interface routines shared between the api files.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/handles.h"

// SQLColAttributes on a statement record.
SQLRETURN ColumnAttribute(STMT& stmt, SQLUSMALLINT column, SQLUSMALLINT type, SQLPOINTER text,
                          SQLSMALLINT textMax, SQLSMALLINT* textLength, SQLLEN* number);

// Stores a cursor name of 1 to 18 characters unique in the connection:
// 0, 1004 (bad length) or 1005 (in use).
int SetCursorName(STMT& stmt, const char* name, SQLSMALLINT length);
// Gives a statement without a cursor name the first free "CUR%05d".
void GiveCursorName(STMT& stmt);

// Frees what a statement holds for its SQL (tree, table-layer statement,
// temporary file) and clears the prepared and need-data state; rowCount is
// left alone.
void DiscardStatement(STMT& stmt);

// Executes the prepared statement whose parameters hold their values and
// posts the outcome; truncated reports a parameter cut on the way.
SQLRETURN RunStatement(STMT& stmt, bool truncated);

// SQLExecute on a statement record (the error slot already cleared).
SQLRETURN ExecutePrepared(STMT& stmt);

// Converts an application value of a C type into the parameter node param
// of the statement's tree. accumulated is null for a whole value, or the
// bytes already received of a value sent in pieces (advanced here).
// 0, 1002 or an error code (1016 with its argument in errorArg).
int SetParamValue(STMT& stmt, NodeIndex param, std::int32_t* accumulated, SQLSMALLINT cType,
                  const void* value, SQLLEN length);

// SQLFetch on a statement record (the error slot already cleared): the next
// row of the result, with the bound columns filled.
SQLRETURN FetchNext(STMT& stmt);
// SQLGetData on a statement record (the error slot already cleared).
SQLRETURN GetData(STMT& stmt, SQLUSMALLINT icol, SQLSMALLINT cType, SQLPOINTER rgbValue,
                  SQLLEN cbValueMax, SQLLEN* pcbValue);
// Moves the result on by one row without delivering anything, honouring
// SQL_MAX_ROWS: SQL_SUCCESS, SQL_NO_DATA_FOUND or the error posted.
SQLRETURN StepResult(STMT& stmt);
// Delivers the bound columns of the current row into element element of
// their arrays (column-wise or row-wise as bindType says).
SQLRETURN DeliverBound(STMT& stmt, std::size_t element);

// ---- Static cursors ---------------------------------------------------------

// The largest rowset (SQL_ROWSET_SIZE) the driver takes.
constexpr SQLULEN kMaxRowsetSize = 4096;
// Whether the next fetch makes the statement's static cursor.
bool StartsScroll(const STMT& stmt);
// Makes the static cursor's row store: 0 or a code.
int StartScroll(STMT& stmt);
// Reads and keeps rows of the result until wanted rows are kept (all of
// them for a negative wanted) or the result ends: 0, -1 when a step failed
// (its error posted) or the code of a failure to keep the row.
int KeepRowsTo(STMT& stmt, std::int64_t wanted);
// SQLExtendedFetch on a static cursor (made here at the first fetch) with
// the given rowset size.
SQLRETURN ScrollFetch(STMT& stmt, SQLUSMALLINT type, SQLLEN offset, SQLULEN rowsetSize,
                      SQLULEN* rowCount, SQLUSMALLINT* rowStatus);

// Catalog results (SQLTables, SQLColumns, SQLStatistics, SQLSpecialColumns,
// SQLGetTypeInfo).
bool IsCatalogResult(const STMT& stmt);
// Advances to the next row: SQL_SUCCESS, SQL_NO_DATA_FOUND or the error posted.
SQLRETURN StepCatalog(STMT& stmt);
// SQLGetData on the current catalog row.
SQLRETURN GetCatalogData(STMT& stmt, SQLUSMALLINT icol, SQLSMALLINT cType, SQLPOINTER rgbValue,
                         SQLLEN cbValueMax, SQLLEN* pcbValue);
// One descriptor of a catalog result column: a text (isText) or a number.
// 0, 1008 for a column outside the result, 1003 for a descriptor not known.
int CatalogAttribute(const STMT& stmt, SQLUSMALLINT column, SQLUSMALLINT type, bool& isText,
                     const char*& text, SQLLEN& number);
