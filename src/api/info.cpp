// What the driver says about itself: SQLGetInfo, SQLGetFunctions and the four
// option functions (on Linux also SQLSetStmtAttr and SQLGetStmtAttr).
#include <cstdint>
#include <cstring>

#include "api/statement_access.h"
#include "core/handles.h"
#include "resources/messages.h"

namespace {

// Tells SQLGetInfo which member of an InfoAnswer holds the answer and how wide to write it: kText
// goes out as a string, kShort as 2 bytes and kLong as 4. With kNone nothing is written and an
// error is posted instead.
enum class Kind { kText, kShort, kLong, kNone };

// One answer on its way from Answer to SQLGetInfo. The struct does not own text, so the characters
// must stay alive until SQLGetInfo has copied them out; for a number, text is null.
struct InfoAnswer {
  Kind kind;
  const char* text;
  // Wide enough for both numeric kinds; SQLGetInfo narrows it to 16 or 32 unsigned bits when it
  // writes the value.
  long number;
};

InfoAnswer Text(const char* t) { return {Kind::kText, t, 0}; }
InfoAnswer Short(long n) { return {Kind::kShort, nullptr, n}; }
InfoAnswer Long(long n) { return {Kind::kLong, nullptr, n}; }

// Maps an information type to its answer without touching the caller's buffers or posting errors.
// Most answers are constants. The ones that depend on the open database must also work when db is
// null, because dbc.database may be empty.
InfoAnswer Answer(const DBC& dbc, int type) {
  const ISAMDatabase* db = dbc.database.get();
  switch (type) {
    case 0: case 1: return Short(0);
    // A data source name of exactly one space counts as no name and is reported as the empty
    // string.
    case 2: return Text(std::strcmp(dbc.dataSource, " ") == 0 ? "" : dbc.dataSource);
    case 6: return Text("MERIDOLA.DLL");
    case 7: return Text("02.10.0000");
    // Static cursors scroll every way but to a bookmark.
    case 8:
      return Long(SQL_FD_FETCH_NEXT | SQL_FD_FETCH_FIRST | SQL_FD_FETCH_LAST | SQL_FD_FETCH_PRIOR |
                  SQL_FD_FETCH_ABSOLUTE | SQL_FD_FETCH_RELATIVE);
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
      // Without a database the && stops before the call, so the answer is 4, the same as for a
      // database whose names are not case sensitive.
      return Short(db && ISAMNamesCaseSensitive(*db) ? 3 : 4);
    case 29: return Text("\"");
    case 30: return Short(16);
    case 31: return Short(19);
    case 32: case 33: case 34: return Short(0);
    case 35: return Short(12);
    case 36: case 37: case 38: return Text("N");
    case 39: case 40: case 41: case 42: return Text("");
    case 43: return Long(SQL_SCCO_READ_ONLY);
    case 44: return Long(SQL_SO_FORWARD_ONLY | SQL_SO_STATIC);
    case 45: return Text("table");
    case 46: return Short(0);
    case 47: return Text(db ? ISAMUserName(*db) : "");
    case 73: return Text("N");
    case 74: return Short(2);
    case 75: return Short(0);
    case 77: return Text("02.10");
    case 78: return Long(SQL_LCK_NO_CHANGE);
    case 79: return Long(SQL_POS_POSITION);
    case 80: return Long(0);
    case 81: return Long(SQL_GD_ANY_COLUMN | SQL_GD_ANY_ORDER | SQL_GD_BLOCK | SQL_GD_BOUND);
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
      // Types 48 to 72 have no case of their own and share the answer 0 as a 32-bit value. Type
      // 60, for example, gets 0 here, while 76 lies outside the range and becomes kNone.
      if (type >= 48 && type <= 72) return Long(0);
      return {Kind::kNone, nullptr, 0};
  }
}

// The single list of functions the driver reports, used for all three forms of SQLGetFunctions. A
// function added to or dropped from the driver must be changed here too, or applications are told
// the wrong thing. Numbers in the gaps, such as 22 or 60, are answered with false.
bool FunctionExists(int number) {
#ifndef _WIN32
  if (number == SQL_API_SQLGETSTMTATTR || number == SQL_API_SQLSETSTMTATTR) return true;
#endif
  return (number >= 1 && number <= 21) || number == 23 || (number >= 40 && number <= 54) ||
         (number >= 58 && number <= 59) || number == 61 || number == 63 || number == 68 ||
         number == 69 || number == 72;
}

// The statement options this driver keeps no value for, and their one
// value: synchronous, no bookmarks, data retrieved, no escape-clause switch.
bool FixedStatementOption(long option, SQLULEN& value) {
  // Set and get both come through here, so the value reported is also the one value accepted. When
  // the result is false, value is left as it was.
  switch (option) {
    case SQL_NOSCAN: case SQL_ASYNC_ENABLE: case SQL_USE_BOOKMARKS: value = 0; return true;
    case SQL_RETRIEVE_DATA: value = SQL_RD_ON; return true;
    default: return false;
  }
}

// Sets a statement option. Values ODBC lets a driver substitute are
// replaced by the nearest one this driver has, with 1054 (01S02): a keyset-
// driven or dynamic cursor becomes static, a locking concurrency read-only,
// a rowset above the largest the largest, any keyset size or timeout 0.
// Values ODBC does not define give 1058 (S1009); options of 1000 or more
// 1042; options or values the driver cannot take 1010.
SQLRETURN SetStatementOption(STMT& stmt, long option, SQLULEN value) {
  // Checked before the switch, so high numbers get 1042 rather than the 1010 of the default case.
  // Negative numbers pass this test, which lets SQL_ATTR_CURSOR_SCROLLABLE (-1) reach its case.
  if (option >= 1000) return Post(stmt, kErrOptionType);
  switch (option) {
    // Neither value is stored: GetStatementOption always answers 0 for both, which is why any
    // other value counts as changed.
    case SQL_QUERY_TIMEOUT: case SQL_KEYSET_SIZE:
      return value == 0 ? SQL_SUCCESS : Post(stmt, kErrOptionChanged);
    case SQL_MAX_ROWS: stmt.maxRows = value; return SQL_SUCCESS;
    case SQL_MAX_LENGTH: stmt.maxLength = value; return SQL_SUCCESS;
    case SQL_BIND_TYPE:
      // The field has 32 bits but SQLULEN may have 64. Without this test 0x100000000 would be cut
      // to 0, which means column-wise binding.
      if (value > 0xffffffffu) return Post(stmt, kErrArgumentValue);
      stmt.bindType = static_cast<std::uint32_t>(value);
      return SQL_SUCCESS;
    case SQL_CURSOR_TYPE:
      // ODBC numbers the cursor types from 0 (forward-only) to 3 (static), so one upper bound
      // rejects every undefined value. What remains after the next test is 1 or 2, keyset-driven
      // or dynamic, and both are stored as 3.
      if (value > SQL_CURSOR_STATIC) return Post(stmt, kErrArgumentValue);
      if (value == SQL_CURSOR_FORWARD_ONLY || value == SQL_CURSOR_STATIC) {
        stmt.cursorType = static_cast<std::uint32_t>(value);
        return SQL_SUCCESS;
      }
      stmt.cursorType = SQL_CURSOR_STATIC;
      return Post(stmt, kErrOptionChanged);
    case SQL_CONCURRENCY:
      // Nothing is stored for a valid concurrency, since GetStatementOption reports read-only
      // whatever was asked for.
      if (value < SQL_CONCUR_READ_ONLY || value > SQL_CONCUR_VALUES)
        return Post(stmt, kErrArgumentValue);
      return value == SQL_CONCUR_READ_ONLY ? SQL_SUCCESS : Post(stmt, kErrOptionChanged);
    case SQL_ROWSET_SIZE:
      if (value == 0) return Post(stmt, kErrArgumentValue);
      // The comparison uses the full SQLULEN, before the cast to 32 bits; a huge value cast first
      // could wrap to a small one and slip past the limit. The largest size is stored before the
      // message is posted, so the statement is left with a size it can use.
      if (value > kMaxRowsetSize) {
        stmt.rowsetSize = kMaxRowsetSize;
        return Post(stmt, kErrOptionChanged);
      }
      stmt.rowsetSize = static_cast<std::uint32_t>(value);
      return SQL_SUCCESS;
    case SQL_ATTR_CURSOR_SCROLLABLE:
      if (value != SQL_NONSCROLLABLE && value != SQL_SCROLLABLE)
        return Post(stmt, kErrArgumentValue);
      // This attribute has no field of its own but is another view of cursorType. Setting either
      // option therefore changes what the other reports, and the later call wins.
      stmt.cursorType = value == SQL_SCROLLABLE ? SQL_CURSOR_STATIC : SQL_CURSOR_FORWARD_ONLY;
      return SQL_SUCCESS;
    // The row number can be read through GetStatementOption but not set.
    case SQL_ROW_NUMBER:
      return Post(stmt, kErrNotCapable);
    default: {
      SQLULEN fixed = 0;
      if (!FixedStatementOption(option, fixed)) return Post(stmt, kErrNotCapable);
      // An option with one fixed value may be set to that value and nothing else:
      // SQL_RETRIEVE_DATA accepts SQL_RD_ON, and any other value gives 1010.
      return value == fixed ? SQL_SUCCESS : Post(stmt, kErrNotCapable);
    }
  }
}

// The number (from 1) of the row SQLGetData reads, 0 when there is none.
SQLULEN CurrentRowNumber(const STMT& stmt) {
  // With a scrollable result the row index counts from 0, so index 4 is reported as row 5 and a
  // negative index as 0. Otherwise currentRow only decides whether there is a row, and the number
  // comes from the count of rows fetched.
  if (stmt.scroll) return stmt.scroll->row >= 0 ? static_cast<SQLULEN>(stmt.scroll->row + 1) : 0;
  return stmt.currentRow >= 0 ? static_cast<SQLULEN>(stmt.rowsFetched) : 0;
}

// Counterpart of SetStatementOption, with the same error codes. The value is written only on
// success, so callers start it at 0 and check the result before passing it on.
SQLRETURN GetStatementOption(STMT& stmt, long option, SQLULEN& value) {
  if (option >= 1000) return Post(stmt, kErrOptionType);
  switch (option) {
    case SQL_QUERY_TIMEOUT: case SQL_KEYSET_SIZE: value = 0; return SQL_SUCCESS;
    case SQL_MAX_ROWS: value = stmt.maxRows; return SQL_SUCCESS;
    case SQL_MAX_LENGTH: value = stmt.maxLength; return SQL_SUCCESS;
    case SQL_BIND_TYPE: value = stmt.bindType; return SQL_SUCCESS;
    case SQL_CURSOR_TYPE: value = stmt.cursorType; return SQL_SUCCESS;
    case SQL_CONCURRENCY: value = SQL_CONCUR_READ_ONLY; return SQL_SUCCESS;
    case SQL_ROWSET_SIZE: value = stmt.rowsetSize; return SQL_SUCCESS;
    case SQL_ROW_NUMBER: value = CurrentRowNumber(stmt); return SQL_SUCCESS;
    case SQL_ATTR_CURSOR_SCROLLABLE:
      // Derived from cursorType, so it also reflects a cursor type set directly or substituted for
      // a keyset-driven or dynamic one.
      value = stmt.cursorType == SQL_CURSOR_STATIC ? SQL_SCROLLABLE : SQL_NONSCROLLABLE;
      return SQL_SUCCESS;
    default:
      return FixedStatementOption(option, value) ? SQL_SUCCESS : Post(stmt, kErrNotCapable);
  }
}

}  // namespace

extern "C" {

MERIDOLA_EXPORT SQLRETURN SQL_API SQLGetInfo(SQLHDBC hdbc, SQLUSMALLINT fInfoType,
                                             SQLPOINTER rgbInfoValue, SQLSMALLINT cbInfoValueMax,
                                             SQLSMALLINT* pcbInfoValue) {
  // The guard is a named local so that it lasts until the function returns; an unnamed one would
  // be destroyed at the end of this statement. Each entry point here takes its guard first, then
  // clears the handle's old errors before anything can post a new one.
  const CallGuard guard = HoldConnection(hdbc);
  DBC& dbc = *static_cast<DBC*>(hdbc);
  ClearError(dbc);
  InfoAnswer answer = Answer(dbc, fInfoType);
  switch (answer.kind) {
    case Kind::kText:
      return Post(dbc, CopyOut(static_cast<char*>(rgbInfoValue), cbInfoValueMax, pcbInfoValue,
                               answer.text));
    case Kind::kShort:
      // For numbers cbInfoValueMax plays no part, as the width follows from the kind. Either
      // pointer may be null; the other one is still filled.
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
  // Type 76 has no answer and gives kErrNotSupported, while an unknown type from 1000 up gives
  // kErrInfoType. Type 65003 never gets here because Answer has a case for it.
  return Post(dbc, fInfoType >= 1000 ? kErrInfoType : kErrNotSupported);
}

// The size of the caller's array depends on fFunction: 250 words for the ODBC 3 bitmap, 100 for
// SQL_API_ALL_FUNCTIONS, and a single word for one function number.
MERIDOLA_EXPORT SQLRETURN SQL_API SQLGetFunctions(SQLHDBC hdbc, SQLUSMALLINT fFunction,
                                                  SQLUSMALLINT* pfExists) {
  const CallGuard guard = HoldConnection(hdbc);
  DBC& dbc = *static_cast<DBC*>(hdbc);
  ClearError(dbc);
  if (!pfExists) return SQL_SUCCESS;
  if (fFunction == SQL_API_ODBC3_ALL_FUNCTIONS) {
    // ODBC 3 Driver Managers ask for the bitmap of all functions even of a
    // 2.x driver: one bit per function number, in 250 16-bit words.
    for (int word = 0; word < SQL_API_ODBC3_ALL_FUNCTIONS_SIZE; ++word) pfExists[word] = 0;
    // The upper bits of n pick the word and the low four the bit: function 23 sets bit 7 of word
    // 1. The bits are ORed in, so the words must have been zeroed first. The last n is 3999, which
    // falls in word 249, the last one.
    for (int n = 1; n < SQL_API_ODBC3_ALL_FUNCTIONS_SIZE * 16; ++n)
      if (FunctionExists(n)) pfExists[n >> 4] |= static_cast<SQLUSMALLINT>(1u << (n & 15));
  } else if (fFunction == SQL_API_ALL_FUNCTIONS) {
    // Entry 0 stands for no function. The array ends at 99, so the two statement attribute
    // functions of the Linux build, numbered above 1000, show up only in the bitmap or when asked
    // for singly.
    pfExists[0] = SQL_FALSE;
    for (int n = 1; n < 100; ++n) pfExists[n] = FunctionExists(n) ? SQL_TRUE : SQL_FALSE;
  } else {
    *pfExists = FunctionExists(fFunction) ? SQL_TRUE : SQL_FALSE;
  }
  return SQL_SUCCESS;
}

// Stores nothing on the connection. An option is accepted when the value asked for is one the
// driver can live with, and otherwise refused with kErrNotCapable.
MERIDOLA_EXPORT SQLRETURN SQL_API SQLSetConnectOption(SQLHDBC hdbc, SQLUSMALLINT fOption,
                                                      SQLULEN vParam) {
  const CallGuard guard = HoldConnection(hdbc);
  DBC& dbc = *static_cast<DBC*>(hdbc);
  ClearError(dbc);
  if (fOption >= 1000) return Post(dbc, kErrOptionType);
  switch (fOption) {
    case 0: case 1: case 2: case 3: case 4: case 12:
    case SQL_LOGIN_TIMEOUT: case SQL_OPT_TRACE: case SQL_TRANSLATE_DLL: case SQL_QUIET_MODE:
      // Zero is the only value taken for these options; for SQL_TRANSLATE_DLL, whose value is a
      // string pointer, that means a null pointer.
      return vParam == 0 ? SQL_SUCCESS : Post(dbc, kErrNotCapable);
    case SQL_ACCESS_MODE:
      return SQL_SUCCESS;
    case SQL_AUTOCOMMIT:
      // Autocommit can be confirmed but not switched off, in line with SQLGetConnectOption, which
      // always reports 1.
      return vParam == SQL_AUTOCOMMIT_ON ? SQL_SUCCESS : Post(dbc, kErrNotCapable);
    default:
      return Post(dbc, kErrNotCapable);
  }
}

// The answers are constants and do not depend on earlier SQLSetConnectOption calls. A null pvParam
// is allowed and just skips the write.
MERIDOLA_EXPORT SQLRETURN SQL_API SQLGetConnectOption(SQLHDBC hdbc, SQLUSMALLINT fOption,
                                                      SQLPOINTER pvParam) {
  const CallGuard guard = HoldConnection(hdbc);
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
      // String options are answered with an empty string, so just the terminator is written and
      // the buffer needs room for one byte.
      if (pvParam) *static_cast<char*>(pvParam) = '\0';
      return SQL_SUCCESS;
    default:
      return Post(dbc, kErrNotCapable);
  }
}

MERIDOLA_EXPORT SQLRETURN SQL_API SQLSetStmtOption(SQLHSTMT hstmt, SQLUSMALLINT fOption,
                                                   SQLULEN vParam) {
  const CallGuard guard = HoldStatement(hstmt);
  STMT& stmt = *static_cast<STMT*>(hstmt);
  ClearError(stmt);
  // fOption is unsigned and 16 bits wide, so a negative ODBC 3 attribute cannot arrive intact: -1
  // becomes 65535 and is turned away with 1042.
  return SetStatementOption(stmt, fOption, vParam);
}

MERIDOLA_EXPORT SQLRETURN SQL_API SQLGetStmtOption(SQLHSTMT hstmt, SQLUSMALLINT fOption,
                                                   SQLPOINTER pvParam) {
  const CallGuard guard = HoldStatement(hstmt);
  STMT& stmt = *static_cast<STMT*>(hstmt);
  ClearError(stmt);
  SQLULEN value = 0;
  SQLRETURN rc = GetStatementOption(stmt, fOption, value);
  // This call writes 32 bits, whereas SQLGetStmtAttr writes a whole SQLULEN. On an error the
  // caller's buffer stays untouched.
  if (rc == SQL_SUCCESS && pvParam) *static_cast<SQLUINTEGER*>(pvParam) = static_cast<SQLUINTEGER>(value);
  return rc;
}

#ifndef _WIN32
// unixODBC hands an ODBC 3 application's wide SQLSetStmtAttrW only to a
// driver's SQLSetStmtAttr and never maps it onto SQLSetStmtOption, so the
// Linux build answers the ODBC 3 names too, with the statement options'
// codes and errors. Windows' Driver Manager does that mapping itself.
MERIDOLA_EXPORT SQLRETURN SQL_API SQLSetStmtAttr(SQLHSTMT hstmt, SQLINTEGER fAttribute,
                                                 SQLPOINTER rgbValue, SQLINTEGER) {
  const CallGuard guard = HoldStatement(hstmt);
  STMT& stmt = *static_cast<STMT*>(hstmt);
  ClearError(stmt);
  // For a numeric attribute the pointer argument is the number itself, not an address, so it is
  // converted and never dereferenced. The string length argument is ignored.
  return SetStatementOption(stmt, fAttribute,
                            static_cast<SQLULEN>(reinterpret_cast<std::uintptr_t>(rgbValue)));
}

// The numeric statement attributes of ODBC 3 are SQLULEN wide.
MERIDOLA_EXPORT SQLRETURN SQL_API SQLGetStmtAttr(SQLHSTMT hstmt, SQLINTEGER fAttribute,
                                                 SQLPOINTER rgbValue, SQLINTEGER,
                                                 SQLINTEGER* pcbValue) {
  const CallGuard guard = HoldStatement(hstmt);
  STMT& stmt = *static_cast<STMT*>(hstmt);
  ClearError(stmt);
  SQLULEN value = 0;
  SQLRETURN rc = GetStatementOption(stmt, fAttribute, value);
  // An error leaves both outputs untouched. On success each is optional on its own, and the length
  // reported is the size of SQLULEN, 8 bytes in a usual 64-bit build.
  if (rc != SQL_SUCCESS) return rc;
  if (rgbValue) *static_cast<SQLULEN*>(rgbValue) = value;
  if (pcbValue) *pcbValue = static_cast<SQLINTEGER>(sizeof(SQLULEN));
  return SQL_SUCCESS;
}
#endif

}  // extern "C"
