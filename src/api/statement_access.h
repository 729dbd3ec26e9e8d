// Statement-interface routines shared between the api files.
#pragma once

#include "core/handles.h"

// SQLColAttributes on a statement record.
SQLRETURN ColumnAttribute(STMT& stmt, SQLUSMALLINT column, SQLUSMALLINT type, SQLPOINTER text,
                          SQLSMALLINT textMax, SQLSMALLINT* textLength, SQLLEN* number);

// Stores a cursor name of 1 to 18 characters unique in the connection:
// 0, 1004 (bad length) or 1005 (in use).
int SetCursorName(STMT& stmt, const char* name, SQLSMALLINT length);
// Gives a statement without a cursor name the first free "CUR%05d".
void GiveCursorName(STMT& stmt);
