// A small installer client for the setup tests: each run is a fresh process,
// so libodbcinst's read cache never carries an answer from one step into the
// next.
//
//   setup_client config <request> <window 0|1> <driver> [key=value ...]
//       SQLConfigDataSource; prints TRUE or FALSE, exit status 0 or 1.
//   setup_client connect <dsn>
//       SQLDriverConnect "DSN=<dsn>" through the Driver Manager; prints the
//       completed connection string.
#include <odbcinst.h>
#include <sql.h>
#include <sqlext.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

int Config(int argc, char** argv) {
  WORD request = static_cast<WORD>(std::atoi(argv[2]));
  // Any non-null window asks the driver for its dialog; on Linux the driver
  // never uses the value itself.
  static int window;
  HWND parent = std::strcmp(argv[3], "1") == 0 ? reinterpret_cast<HWND>(&window) : nullptr;
  std::string attributes;
  for (int i = 5; i < argc; ++i) {
    attributes += argv[i];
    attributes.push_back('\0');
  }
  attributes.push_back('\0');
  BOOL ok = SQLConfigDataSource(parent, request, argv[4], attributes.c_str());
  std::printf("%s\n", ok ? "TRUE" : "FALSE");
  return ok ? 0 : 1;
}

int Connect(const char* dsn) {
  SQLHENV env;
  SQLHDBC dbc;
  SQLAllocEnv(&env);
  SQLAllocConnect(env, &dbc);
  std::string in = std::string("DSN=") + dsn;
  SQLCHAR out[1024];
  SQLSMALLINT length = 0;
  SQLRETURN rc = SQLDriverConnect(dbc, nullptr, reinterpret_cast<SQLCHAR*>(in.data()), SQL_NTS,
                                  out, sizeof out, &length, SQL_DRIVER_NOPROMPT);
  if (!SQL_SUCCEEDED(rc)) {
    std::printf("connect failed: %d\n", rc);
    return 1;
  }
  std::printf("%s\n", reinterpret_cast<char*>(out));
  SQLDisconnect(dbc);
  SQLFreeConnect(dbc);
  SQLFreeEnv(env);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 5 && std::strcmp(argv[1], "config") == 0) return Config(argc, argv);
  if (argc == 3 && std::strcmp(argv[1], "connect") == 0) return Connect(argv[2]);
  std::fprintf(stderr, "usage: setup_client config <request> <window> <driver> [key=value ...]\n"
                       "       setup_client connect <dsn>\n");
  return 2;
}
