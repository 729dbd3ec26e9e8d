// What the driver says about itself: SQLGetInfo, SQLGetFunctions and the four
// option functions, which accept only each option's default and store nothing.
#include <cstring>

#include "core/handles.h"
#include "resources/messages.h"

namespace {

enum class Kind { kText, kShort, kLong, kNone };

struct InfoAnswer {
  Kind kind;
  const char* text;
  long number;
};

InfoAnswer Text(const char* t) { return {Kind::kText, t, 0}; }
InfoAnswer Short(long n) { return {Kind::kShort, nullptr, n}; }
InfoAnswer Long(long n) { return {Kind::kLong, nullptr, n}; }

InfoAnswer Answer(const DBC& dbc, int type) {
  const ISAMDatabase* db = dbc.database.get();
  switch (type) {
    case 0: case 1: return Short(0);
    case 2: return Text(std::strcmp(dbc.dataSource, " ") == 0 ? "" : dbc.dataSource);
    case 6: return Text("MERIDOLA.DLL");
    case 7: return Text("02.10.0000");
    case 8: return Long(0);
    case 9: return Short(1);
    case 11: return Text("N");
    case 12: return Short(1);
    case 13: return Text("");
    case 14: return Text("\\");
    case 15: return Short(0);
    case 16: return Text(db ? ISAMDatabaseName(*db) : "");
    case 17: return Text("VPF");
    case 18: return Text("01");
    case 19: case 20: return Text("Y");
    case 21: return Text("N");
    case 22: return Short(1);
    case 23: case 24: return Short(1);
    case 25: return Text("N");
    case 26: return Long(0);
    case 27: return Text("N");
    case 28: case 93:
      return Short(db && ISAMNamesCaseSensitive(*db) ? 3 : 4);
    case 29: return Text("\"");
    case 30: return Short(16);
    case 31: return Short(19);
    case 32: case 33: case 34: return Short(0);
    case 35: return Short(12);
    case 36: case 37: case 38: return Text("N");
    case 39: case 40: case 41: case 42: return Text("");
    case 43: case 44: return Long(0);
    case 45: return Text("table");
    case 46: return Short(0);
    case 47: return Text(db ? ISAMUserName(*db) : "");
    case 73: return Text("N");
    case 74: return Short(2);
    case 75: return Short(0);
    case 77: return Text("02.10");
    case 78: case 79: case 80: return Long(0);
    case 81: return Long(11);
    case 82: case 83: return Long(0);
    case 84: return Short(0);
    case 85: return Short(1);
    case 86: return Long(0);
    case 87: return Text("N");
    case 88: return Short(2);
    case 89: case 94: return Text("");
    case 90: return Text("N");
    case 91: case 92: case 95: case 96: return Long(0);
    case 97: case 99: return Short(20);
    case 98: case 100: case 101: case 106: return Short(0);
    case 102: case 104: case 105: return Long(0);
    case 103: return Text("Y");
    case 107: return Short(63);
    case 108: case 112: return Long(255);
    case 109: case 110: return Long(0);
    case 111: case 113: return Text("N");
    case 114: return Short(1);
    case 65003: return Long(0);
    default:
      if (type >= 48 && type <= 72) return Long(0);
      return {Kind::kNone, nullptr, 0};
  }
}

bool FunctionExists(int number) {
  return (number >= 1 && number <= 21) || number == 23 || (number >= 40 && number <= 54) ||
         number == 59 || number == 61 || number == 63 || number == 72;
}

}  // namespace

extern "C" {

MERIDOLA_EXPORT SQLRETURN SQL_API SQLGetInfo(SQLHDBC hdbc, SQLUSMALLINT fInfoType,
                                             SQLPOINTER rgbInfoValue, SQLSMALLINT cbInfoValueMax,
                                             SQLSMALLINT* pcbInfoValue) {
  DBC& dbc = *static_cast<DBC*>(hdbc);
  ClearError(dbc);
  InfoAnswer answer = Answer(dbc, fInfoType);
  switch (answer.kind) {
    case Kind::kText:
      return Post(dbc, CopyOut(static_cast<char*>(rgbInfoValue), cbInfoValueMax, pcbInfoValue,
                               answer.text));
    case Kind::kShort:
      if (rgbInfoValue) *static_cast<SQLUSMALLINT*>(rgbInfoValue) = static_cast<SQLUSMALLINT>(answer.number);
      if (pcbInfoValue) *pcbInfoValue = 2;
      return SQL_SUCCESS;
    case Kind::kLong:
      if (rgbInfoValue) *static_cast<SQLUINTEGER*>(rgbInfoValue) = static_cast<SQLUINTEGER>(answer.number);
      if (pcbInfoValue) *pcbInfoValue = 4;
      return SQL_SUCCESS;
    case Kind::kNone:
      break;
  }
  return Post(dbc, fInfoType >= 1000 ? kErrInfoType : kErrNotSupported);
}

MERIDOLA_EXPORT SQLRETURN SQL_API SQLGetFunctions(SQLHDBC hdbc, SQLUSMALLINT fFunction,
                                                  SQLUSMALLINT* pfExists) {
  DBC& dbc = *static_cast<DBC*>(hdbc);
  ClearError(dbc);
  if (!pfExists) return SQL_SUCCESS;
  if (fFunction == SQL_API_ODBC3_ALL_FUNCTIONS) {
    // ODBC 3 Driver Managers ask for the bitmap of all functions even of a
    // 2.x driver: one bit per function number, in 250 16-bit words.
    for (int word = 0; word < SQL_API_ODBC3_ALL_FUNCTIONS_SIZE; ++word) pfExists[word] = 0;
    for (int n = 1; n < 100; ++n)
      if (FunctionExists(n)) pfExists[n >> 4] |= static_cast<SQLUSMALLINT>(1u << (n & 15));
  } else if (fFunction == SQL_API_ALL_FUNCTIONS) {
    pfExists[0] = SQL_FALSE;
    for (int n = 1; n < 100; ++n) pfExists[n] = FunctionExists(n) ? SQL_TRUE : SQL_FALSE;
  } else {
    *pfExists = FunctionExists(fFunction) ? SQL_TRUE : SQL_FALSE;
  }
  return SQL_SUCCESS;
}

MERIDOLA_EXPORT SQLRETURN SQL_API SQLSetConnectOption(SQLHDBC hdbc, SQLUSMALLINT fOption,
                                                      SQLULEN vParam) {
  DBC& dbc = *static_cast<DBC*>(hdbc);
  ClearError(dbc);
  if (fOption >= 1000) return Post(dbc, kErrOptionType);
  switch (fOption) {
    case 0: case 1: case 2: case 3: case 4: case 12:
    case SQL_LOGIN_TIMEOUT: case SQL_OPT_TRACE: case SQL_TRANSLATE_DLL: case SQL_QUIET_MODE:
      return vParam == 0 ? SQL_SUCCESS : Post(dbc, kErrNotCapable);
    case SQL_ACCESS_MODE:
      return SQL_SUCCESS;
    case SQL_AUTOCOMMIT:
      return vParam == SQL_AUTOCOMMIT_ON ? SQL_SUCCESS : Post(dbc, kErrNotCapable);
    default:
      return Post(dbc, kErrNotCapable);
  }
}

MERIDOLA_EXPORT SQLRETURN SQL_API SQLGetConnectOption(SQLHDBC hdbc, SQLUSMALLINT fOption,
                                                      SQLPOINTER pvParam) {
  DBC& dbc = *static_cast<DBC*>(hdbc);
  ClearError(dbc);
  if (fOption >= 1000) return Post(dbc, kErrOptionType);
  switch (fOption) {
    case SQL_ACCESS_MODE: case SQL_LOGIN_TIMEOUT: case SQL_OPT_TRACE: case SQL_TRANSLATE_OPTION:
    case SQL_QUIET_MODE:
      if (pvParam) *static_cast<SQLUINTEGER*>(pvParam) = 0;
      return SQL_SUCCESS;
    case SQL_AUTOCOMMIT:
      if (pvParam) *static_cast<SQLUINTEGER*>(pvParam) = 1;
      return SQL_SUCCESS;
    case SQL_OPT_TRACEFILE: case SQL_TRANSLATE_DLL: case SQL_CURRENT_QUALIFIER:
      if (pvParam) *static_cast<char*>(pvParam) = '\0';
      return SQL_SUCCESS;
    default:
      return Post(dbc, kErrNotCapable);
  }
}

MERIDOLA_EXPORT SQLRETURN SQL_API SQLSetStmtOption(SQLHSTMT hstmt, SQLUSMALLINT fOption,
                                                   SQLULEN vParam) {
  STMT& stmt = *static_cast<STMT*>(hstmt);
  ClearError(stmt);
  if (fOption >= 1000) return Post(stmt, kErrOptionType);
  switch (fOption) {
    case 0: case 1: case 2: case 3: case 4: case 12:
      return vParam == 0 ? SQL_SUCCESS : Post(stmt, kErrNotCapable);
    default:
      return Post(stmt, kErrNotCapable);
  }
}

MERIDOLA_EXPORT SQLRETURN SQL_API SQLGetStmtOption(SQLHSTMT hstmt, SQLUSMALLINT fOption,
                                                   SQLPOINTER pvParam) {
  STMT& stmt = *static_cast<STMT*>(hstmt);
  ClearError(stmt);
  if (fOption >= 1000) return Post(stmt, kErrOptionType);
  switch (fOption) {
    case 0: case 1: case 2: case 3: case 4: case 12: case 14:
      if (pvParam) *static_cast<SQLUINTEGER*>(pvParam) = 0;
      return SQL_SUCCESS;
    default:
      return Post(stmt, kErrNotCapable);
  }
}

}  // extern "C"
