// Small helpers for tests that call ODBC functions.
#pragma once

#include <sql.h>
#include <sqlext.h>

#include <string>

struct Diag {
  SQLRETURN rc = 0;
  std::string state;
  SQLINTEGER native = 0;
  std::string text;
};

// One SQLError call on the given handles (the first non-null one answers).
inline Diag ReadError(SQLHENV env, SQLHDBC dbc, SQLHSTMT stmt) {
  Diag d;
  SQLCHAR state[6] = {};
  SQLCHAR text[513] = {};
  SQLSMALLINT length = 0;
  d.rc = SQLError(env, dbc, stmt, state, &d.native, text, sizeof text, &length);
  d.state = reinterpret_cast<char*>(state);
  d.text = reinterpret_cast<char*>(text);
  return d;
}
