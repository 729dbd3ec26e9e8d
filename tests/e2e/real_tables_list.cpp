// Prints the listing of real_tables.h for a folder of VPF data, through the
// Linux driver loaded directly: the Windows suite compares the DLL's listing
// under Wine with this one.
//   real_tables_list <folder>
#include <dlfcn.h>
#include <sql.h>
#include <sqlext.h>

#include <cstdio>

#include "harness.h"
#include "real_tables.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <folder>\n", argv[0]);
    return 2;
  }
  void* driver = ::dlopen(harness::DriverPath(), RTLD_NOW | RTLD_LOCAL);
  if (!driver) {
    std::fprintf(stderr, "cannot load %s: %s\n", harness::DriverPath(), ::dlerror());
    return 1;
  }
  auto find = [driver](const char* name) { return ::dlsym(driver, name); };
#define SYMBOL(name) reinterpret_cast<decltype(&::name)>(find(#name))
  const sqllogic::OdbcCalls odbc{SYMBOL(SQLAllocStmt),  SYMBOL(SQLExecDirect), SYMBOL(SQLNumResultCols),
                                 SYMBOL(SQLFetch),      SYMBOL(SQLGetData),    SYMBOL(SQLError),
                                 SYMBOL(SQLFreeStmt),   SYMBOL(SQLDriverConnect),
                                 SYMBOL(SQLDisconnect)};
  SQLHENV env = nullptr;
  SQLHDBC dbc = nullptr;
  if (SYMBOL(SQLAllocEnv)(&env) != SQL_SUCCESS || SYMBOL(SQLAllocConnect)(env, &dbc) != SQL_SUCCESS)
    return 1;
  std::fputs(realtables::Listing(odbc, SYMBOL(SQLTables), dbc, argv[1]).c_str(), stdout);
  SYMBOL(SQLFreeConnect)(dbc);
  SYMBOL(SQLFreeEnv)(env);
  return 0;
}
