// Runs the SQL test files (format in sqllogic.h) through the ODBC Driver
// Manager.
//
//   sqllogic_runner [--odbc3] <database directory> <file.test>...
//
// --odbc3 runs them as an ODBC 3 application: unixODBC then sends SQLFetch
// to the driver's SQLExtendedFetch and maps SQLSTATEs to their ODBC 3 forms,
// so only native errors are compared.
//
// The driver under test is registered in a private unixODBC configuration
// (see harness.h) and connected to with DRIVER=...;DBQ=<directory>. Its
// temporary files go to a private folder (TMPDIR), checked after each block.
#include <sql.h>
#include <sqlext.h>

#include <stdlib.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "harness.h"
#include "sqllogic.h"

int main(int argc, char** argv) {
  bool odbc3 = false;
  if (argc > 1 && std::strcmp(argv[1], "--odbc3") == 0) {
    odbc3 = true;
    --argc, ++argv;
  }
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s [--odbc3] <database directory> <file.test>...\n", argv[0]);
    return 2;
  }
  harness::Config();
  std::string tempDir;
  {
    const char* base = getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/sqllogic-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) {
      std::perror("mkdtemp");
      return 2;
    }
    tempDir = pattern;
    setenv("TMPDIR", tempDir.c_str(), 1);
  }
  std::string connection = std::string("DRIVER={") + harness::kDriverName + "};DBQ=" + argv[1];
  SQLHENV env = nullptr;
  SQLHDBC dbc = nullptr;
  if (odbc3) {
    SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env);
    SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, (SQLPOINTER)SQL_OV_ODBC3, 0);
  } else {
    SQLAllocEnv(&env);
  }
  SQLAllocConnect(env, &dbc);
  SQLCHAR out[1024];
  SQLSMALLINT outLength = 0;
  SQLRETURN rc = SQLDriverConnect(dbc, nullptr, (SQLCHAR*)connection.c_str(), SQL_NTS, out, sizeof out,
                                  &outLength, SQL_DRIVER_NOPROMPT);
  if (!SQL_SUCCEEDED(rc)) {
    SQLCHAR state[6] = {}, text[600] = {};
    SQLINTEGER native = 0;
    SQLError(env, dbc, nullptr, state, &native, text, sizeof text, nullptr);
    std::fprintf(stderr, "cannot connect with %s: %s %s\n", argv[1], state, text);
    return 2;
  }
  int failures = 0;
  const sqllogic::OdbcCalls odbc = {SQLAllocStmt, SQLExecDirect,    SQLNumResultCols, SQLFetch,
                                    SQLGetData,   SQLError,         SQLFreeStmt,      SQLDriverConnect,
                                    SQLDisconnect};
  sqllogic::RunOptions options;
  options.build = "linux";
  options.tempDir = tempDir;
  options.connection = connection;
  options.nativeErrorsOnly = odbc3;
  for (int i = 2; i < argc; ++i) failures += sqllogic::RunFile(odbc, dbc, argv[i], options);
  SQLDisconnect(dbc);
  SQLFreeConnect(dbc);
  SQLFreeEnv(env);
  std::error_code ec;
  std::filesystem::remove_all(tempDir, ec);
  return failures == 0 ? 0 : 1;
}
