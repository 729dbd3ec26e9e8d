// Posting errors into a handle's one-slot store and reading them back with
// SQLError. A slot holds one code; reading clears it, so every error is
// reported once.
#include <cstdio>
#include <cstring>

#include "core/handles.h"
#include "resources/messages.h"

namespace {

SQLRETURN ReturnFor(int code) {
  if (code == 0) return SQL_SUCCESS;
  if (code == kErrTruncated || code == kErrOptionChanged) return SQL_SUCCESS_WITH_INFO;
  return SQL_ERROR;
}

// Builds the message text of a line: the part after "SQLSTATE ", with "%s"
// replaced by the argument. Only the first "%s" is an argument; any other "%"
// stays as it stands.
void Compose(const char* line, const char* argument, char* text, std::size_t size) {
  std::size_t n = 0;
  const char* p = std::strlen(line) > 6 ? line + 6 : "";
  bool substituted = false;
  while (*p && n + 1 < size) {
    if (!substituted && p[0] == '%' && p[1] == 's') {
      for (const char* a = argument ? argument : ""; *a && n + 1 < size; ++a) text[n++] = *a;
      p += 2;
      substituted = true;
      continue;
    }
    text[n++] = *p++;
  }
  text[n] = '\0';
}

}  // namespace

SQLRETURN Post(ENV& env, int code) {
  env.errorCode = static_cast<std::int16_t>(code);
  return ReturnFor(code);
}

SQLRETURN Post(DBC& dbc, int code) {
  dbc.errorCode = static_cast<std::int16_t>(code);
  return ReturnFor(code);
}

SQLRETURN Post(STMT& stmt, int code) {
  stmt.errorCode = static_cast<std::int16_t>(code);
  return ReturnFor(code);
}

SQLRETURN Post(STMT& stmt, int code, const char* argument) {
  std::snprintf(stmt.errorArg, sizeof stmt.errorArg, "%s", argument ? argument : "");
  return Post(stmt, code);
}

// The table layer keeps the code of its last failure in the database record;
// an operation may return a general code (4) while the record names the cause
// (300 "Not a VPF Table"). The cause is what the application is told, as
// native error and message line.
SQLRETURN PostIsam(DBC& dbc, int code) {
  if (dbc.database && dbc.database->lastError) {
    code = dbc.database->lastError;
    ISAMErrorMessage(*dbc.database, dbc.errorText);
  } else {
    LoadMessageLine(code, dbc.errorText, sizeof dbc.errorText);
  }
  return Post(dbc, code);
}

SQLRETURN PostIsam(STMT& stmt, int code) {
  ISAMDatabase* db = stmt.dbc ? stmt.dbc->database.get() : nullptr;
  if (db && db->lastError) {
    code = db->lastError;
    ISAMErrorMessage(*db, stmt.errorText);
  } else {
    LoadMessageLine(code, stmt.errorText, sizeof stmt.errorText);
  }
  return Post(stmt, code);
}

SQLRETURN PostEngine(STMT& stmt, int code) {
  if (code > 0 && code <= 1000 && !stmt.errorText[0])
    LoadMessageLine(code, stmt.errorText, sizeof stmt.errorText);
  return Post(stmt, code);
}

extern "C" MERIDOLA_EXPORT SQLRETURN SQL_API SQLError(SQLHENV henv, SQLHDBC hdbc, SQLHSTMT hstmt,
                                                      SQLCHAR* szSqlState, SQLINTEGER* pfNativeError,
                                                      SQLCHAR* szErrorMsg, SQLSMALLINT cbErrorMsgMax,
                                                      SQLSMALLINT* pcbErrorMsg) {
  std::int16_t* slot;
  const char* errorText;
  const char* argument = nullptr;
  // The slot read is held like any other call on its handle: a connection's
  // and its statements' by the connection's lock, an environment's (shared
  // by the threads of all its connections) by the environment's.
  std::unique_lock<std::mutex> hold;
  CallGuard guard;
  if (hstmt) {
    guard = HoldStatement(hstmt);
    STMT* stmt = static_cast<STMT*>(hstmt);
    slot = &stmt->errorCode;
    errorText = stmt->errorText;
    argument = stmt->errorArg;
  } else if (hdbc) {
    guard = HoldConnection(hdbc);
    DBC* dbc = static_cast<DBC*>(hdbc);
    slot = &dbc->errorCode;
    errorText = dbc->errorText;
  } else if (henv) {
    ENV* env = static_cast<ENV*>(henv);
    hold = std::unique_lock<std::mutex>(env->lock);
    slot = &env->errorCode;
    errorText = env->errorText;
  } else {
    return SQL_INVALID_HANDLE;
  }

  int code = *slot;
  *slot = 0;
  if (pfNativeError) *pfNativeError = static_cast<SQLINTEGER>(static_cast<std::int16_t>(code));

  char* state = reinterpret_cast<char*>(szSqlState);
  char* message = reinterpret_cast<char*>(szErrorMsg);
  if (code == 0) {
    if (state) std::memcpy(state, "00000", 6);
    CopyOut(message, cbErrorMsgMax, pcbErrorMsg, "");
    return SQL_NO_DATA_FOUND;
  }

  char line[512];
  if (code > 1000)
    LoadMessageLine(code, line, sizeof line);
  else
    std::snprintf(line, sizeof line, "%s", errorText);

  if (state) {
    std::size_t n = std::strlen(line) < 5 ? std::strlen(line) : 5;
    std::memcpy(state, line, n);
    state[n] = '\0';
  }
  char text[512];
  Compose(line, argument, text, sizeof text);
  return CopyOut(message, cbErrorMsgMax, pcbErrorMsg, text) == kErrTruncated ? SQL_SUCCESS_WITH_INFO
                                                                              : SQL_SUCCESS;
}
