// A small installer client for the setup tests: each run is a fresh process,
// so libodbcinst's read cache never carries an answer from one step into the
// next.
//
//   setup_client config <request> <window 0|1> <driver> [key=value ...]
//       SQLConfigDataSource; prints TRUE or FALSE, exit status 0 or 1, and
//       after FALSE the code of each installer error as "installer error N"
//       (or "no installer error").
//   setup_client direct <request> <library> [key=value ...]
//       The same through the library's own ConfigDSN, without a window: the
//       Driver Manager refuses request codes it does not know before any
//       driver sees them.
//   setup_client connect <dsn>
//       SQLDriverConnect "DSN=<dsn>" through the Driver Manager; prints the
//       completed connection string.
#include <odbcinst.h>
#include <sql.h>
#include <sqlext.h>

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// The attribute list of argv[first] onwards: each terminated, then an empty string.
std::string Attributes(int argc, char** argv, int first) {
  std::string attributes;
  for (int i = first; i < argc; ++i) {
    attributes += argv[i];
    attributes.push_back('\0');
  }
  attributes.push_back('\0');
  return attributes;
}

int Result(BOOL ok) {
  std::printf("%s\n", ok ? "TRUE" : "FALSE");
  if (!ok) {
    DWORD code = 0;
    char message[256];
    WORD length = 0;
    WORD record = 1;
    for (; record <= 8; ++record) {
      if (!SQL_SUCCEEDED(SQLInstallerError(record, &code, message, sizeof message, &length))) break;
      std::printf("installer error %u\n", static_cast<unsigned>(code));
    }
    if (record == 1) std::printf("no installer error\n");
  }
  return ok ? 0 : 1;
}

int Config(int argc, char** argv) {
  WORD request = static_cast<WORD>(std::atoi(argv[2]));
  // Any non-null window asks the driver for its dialog; on Linux the driver
  // never uses the value itself.
  static int window;
  HWND parent = std::strcmp(argv[3], "1") == 0 ? reinterpret_cast<HWND>(&window) : nullptr;
  BOOL ok = SQLConfigDataSource(parent, request, argv[4], Attributes(argc, argv, 5).c_str());
  return Result(ok);
}

int Direct(int argc, char** argv) {
  void* library = dlopen(argv[3], RTLD_NOW | RTLD_LOCAL);
  using ConfigFn = BOOL (*)(HWND, WORD, LPCSTR, LPCSTR);
  auto config = library ? reinterpret_cast<ConfigFn>(dlsym(library, "ConfigDSN")) : nullptr;
  if (!config) {
    std::printf("no ConfigDSN in %s\n", argv[3]);
    return 2;
  }
  return Result(config(nullptr, static_cast<WORD>(std::atoi(argv[2])), "Meridola",
                       Attributes(argc, argv, 4).c_str()));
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
  if (argc >= 4 && std::strcmp(argv[1], "direct") == 0) return Direct(argc, argv);
  if (argc == 3 && std::strcmp(argv[1], "connect") == 0) return Connect(argv[2]);
  std::fprintf(stderr, "usage: setup_client config <request> <window> <driver> [key=value ...]\n"
                       "       setup_client direct <request> <library> [key=value ...]\n"
                       "       setup_client connect <dsn>\n");
  return 2;
}
