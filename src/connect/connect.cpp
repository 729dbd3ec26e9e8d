// SQLConnect, SQLDriverConnect and SQLDisconnect, and the directory prompt.
#include "connect/connect.h"

#include <cstdint>
#include <cstring>

#include "connect/installer.h"
#include "core/handles.h"
#include "platform/env.h"
#include "resources/messages.h"

namespace {

constexpr int kDsnCapacity = 32;
constexpr int kDriverCapacity = 255;
constexpr int kDirectoryCapacity = 127;
constexpr int kUserCapacity = 63;
constexpr const char* kProfile = "ODBC.INI";

// Reads one key of a data source entry. When the installer cannot be had the
// read leaves the buffer alone, so it starts out holding the default.
std::string ReadEntry(const char* dsn, const char* key, const char* defaultValue) {
  char buffer[1024];
  std::snprintf(buffer, sizeof buffer, "%s", defaultValue);
  Installer().GetPrivateProfileString(dsn, key, defaultValue, buffer, sizeof buffer, kProfile);
  buffer[sizeof buffer - 1] = '\0';
  return buffer;
}

// Opens the database record for a directory, replacing one left from an
// earlier connection.
SQLRETURN OpenDatabase(DBC& dbc, const std::string& directory, const char* uid, const char* pwd,
                       const ISAMOptions& options) {
  if (dbc.database) ISAMCloseDatabase(dbc.database);
  int rc = ISAMOpenDatabase(directory.c_str(), dbc.dataSource, uid, pwd, dbc.database, dbc.errorText);
  if (rc != 0) {
    dbc.database.reset();
    return Post(dbc, rc);
  }
  dbc.database->options = options;
  return SQL_SUCCESS;
}

}  // namespace

int ParseConnectionString(const char* text, ConnectAttributes& out) {
  std::string* targets[] = {&out.dsn, &out.driver, &out.dbq, &out.uid, &out.pwd};
  const char* keywords[] = {"DSN", "DRIVER", "DBQ", "UID", "PWD"};
  const char* p = text ? text : "";
  while (*p) {
    // The key runs to the first "=", whatever it holds ("a;b=1" has the key
    // "a;b", which matches nothing); a text that ends first has no value.
    const char* equals = std::strchr(p, '=');
    if (!equals || equals == p) return kErrConnectString;
    std::string key(p, equals);
    const char* valueEnd = std::strchr(equals + 1, ';');
    if (!valueEnd) valueEnd = equals + 1 + std::strlen(equals + 1);
    for (int i = 0; i < 5; ++i)
      if (platform::EqualNoCase(key.c_str(), keywords[i])) targets[i]->assign(equals + 1, valueEnd);
    for (int i = 0; i < kOptionCount; ++i)
      if (platform::EqualNoCase(key.c_str(), kOptionKeywords[i]))
        out.options[i] = std::string(equals + 1, valueEnd);
    p = *valueEnd ? valueEnd + 1 : valueEnd;
  }
  return 0;
}

void ReadOptionEntries(const char* dataSource, ConnectAttributes& a) {
  for (int i = 0; i < kOptionCount; ++i)
    if (!a.options[i]) a.options[i] = ReadEntry(dataSource, kOptionKeywords[i], "");
}

bool OptionOn(const ConnectAttributes& a, ConnectOption option) {
  return a.options[option] && *a.options[option] == "1";
}

ISAMOptions TableOptions(const ConnectAttributes& a) {
  ISAMOptions options;
  options.geometry = OptionOn(a, kOptionGeometry);
  options.rowPositions = OptionOn(a, kOptionRowPositions);
  options.catalog = OptionOn(a, kOptionCatalog);
  return options;
}

std::string CompletedConnectionString(const ConnectAttributes& a) {
  std::string s = a.dsn.empty() ? "DRIVER=" + a.driver : "DSN=" + a.dsn;
  s += ";DBQ=" + a.dbq;
  if (!a.uid.empty()) s += ";UID=" + a.uid;
  if (!a.pwd.empty()) s += ";PWD=" + a.pwd;
  for (int i = 0; i < kOptionCount; ++i)
    if (OptionOn(a, static_cast<ConnectOption>(i))) s += std::string(";") + kOptionKeywords[i] + "=1";
  s += ";SERVER=NotTheServer";
  return s;
}

void TidyDirectory(char* directory) { platform::TidyDirectory(directory); }

bool PromptDirectory(void* window, char* directory) {
  return platform::RunDirectoryDialog(window, directory);
}

extern "C" {

MERIDOLA_EXPORT SQLRETURN SQL_API SQLConnect(SQLHDBC hdbc, SQLCHAR* szDSN, SQLSMALLINT cbDSN,
                                             SQLCHAR* szUID, SQLSMALLINT cbUID, SQLCHAR* szAuthStr,
                                             SQLSMALLINT cbAuthStr) {
  const CallGuard guard = HoldConnection(hdbc);
  DBC& dbc = *static_cast<DBC*>(hdbc);
  ClearError(dbc);
  if (dbc.dataSource[0]) return Post(dbc, kErrConnectionInUse);
  CopyIn(dbc.dataSource, reinterpret_cast<char*>(szDSN), cbDSN, kDsnCapacity);

  char uid[kUserCapacity + 1];
  char pwd[kUserCapacity + 1];
  CopyIn(uid, reinterpret_cast<char*>(szUID), cbUID, kUserCapacity);
  CopyIn(pwd, reinterpret_cast<char*>(szAuthStr), cbAuthStr, kUserCapacity);
  std::string user = uid[0] ? std::string(uid) : ReadEntry(dbc.dataSource, "UID", "");
  std::string password = pwd[0] ? std::string(pwd) : ReadEntry(dbc.dataSource, "PWD", "");
  std::string directory = ReadEntry(dbc.dataSource, "DBQ", ".");
  user.resize(std::min<std::size_t>(user.size(), kUserCapacity));
  password.resize(std::min<std::size_t>(password.size(), kUserCapacity));

  // A directory that does not fit the database record cannot be connected to;
  // cutting it would silently name another folder.
  if (directory.size() > kDirectoryCapacity) {
    if (dbc.database) ISAMCloseDatabase(dbc.database);
    dbc.dataSource[0] = '\0';
    return Post(dbc, kErrUnableToConnect);
  }
  ConnectAttributes options;
  ReadOptionEntries(dbc.dataSource, options);
  SQLRETURN rc = OpenDatabase(dbc, directory, user.c_str(), password.c_str(), TableOptions(options));
  if (rc != SQL_SUCCESS) dbc.dataSource[0] = '\0';
  return rc;
}

MERIDOLA_EXPORT SQLRETURN SQL_API SQLDriverConnect(SQLHDBC hdbc, SQLHWND hwnd, SQLCHAR* szConnStrIn,
                                                   SQLSMALLINT, SQLCHAR* szConnStrOut,
                                                   SQLSMALLINT cbConnStrOutMax,
                                                   SQLSMALLINT* pcbConnStrOut,
                                                   SQLUSMALLINT fDriverCompletion) {
  const CallGuard guard = HoldConnection(hdbc);
  DBC& dbc = *static_cast<DBC*>(hdbc);
  ClearError(dbc);
  if (dbc.dataSource[0]) return Post(dbc, kErrConnectionInUse);

  ConnectAttributes a;
  if (int rc = ParseConnectionString(reinterpret_cast<char*>(szConnStrIn), a)) return Post(dbc, rc);
  // Values that do not fit are refused rather than cut: a cut name or
  // directory would quietly connect somewhere else.
  if (a.dsn.size() > kDsnCapacity || a.driver.size() > kDriverCapacity ||
      a.uid.size() > kUserCapacity || a.pwd.size() > kUserCapacity)
    return Post(dbc, kErrConnectString);

  if (!a.dsn.empty()) {
    if (a.dbq.empty()) a.dbq = ReadEntry(a.dsn.c_str(), "DBQ", ".");
    if (a.uid.empty()) a.uid = ReadEntry(a.dsn.c_str(), "UID", "");
    if (a.pwd.empty()) a.pwd = ReadEntry(a.dsn.c_str(), "PWD", "");
    ReadOptionEntries(a.dsn.c_str(), a);
    a.uid.resize(std::min<std::size_t>(a.uid.size(), kUserCapacity));
    a.pwd.resize(std::min<std::size_t>(a.pwd.size(), kUserCapacity));
  }

  bool ask = fDriverCompletion == SQL_DRIVER_PROMPT ||
             (fDriverCompletion != SQL_DRIVER_NOPROMPT && a.dbq.empty());
  if (ask) {
    char directory[kDirectoryCapacity + 1];
    std::snprintf(directory, sizeof directory, "%s", a.dbq.c_str());
    if (!PromptDirectory(hwnd, directory)) return SQL_NO_DATA_FOUND;
    a.dbq = directory;
  }
  if (a.dbq.empty() || a.dbq.size() > kDirectoryCapacity) {
    if (dbc.database) ISAMCloseDatabase(dbc.database);
    return Post(dbc, kErrUnableToConnect);
  }

  std::snprintf(dbc.dataSource, sizeof dbc.dataSource, "%s", a.dsn.empty() ? " " : a.dsn.c_str());
  SQLRETURN rc = OpenDatabase(dbc, a.dbq, a.uid.c_str(), a.pwd.c_str(), TableOptions(a));
  if (rc != SQL_SUCCESS) {
    dbc.dataSource[0] = '\0';
    return rc;
  }
  std::string out = CompletedConnectionString(a);
  return Post(dbc, CopyOut(reinterpret_cast<char*>(szConnStrOut), cbConnStrOutMax, pcbConnStrOut,
                           out.c_str()));
}

MERIDOLA_EXPORT SQLRETURN SQL_API SQLDisconnect(SQLHDBC hdbc) {
  const CallGuard guard = HoldConnection(hdbc);
  DBC& dbc = *static_cast<DBC*>(hdbc);
  ClearError(dbc);
  for (STMT* stmt = dbc.stmtList; stmt; stmt = stmt->next) {
    SQLRETURN rc = CloseStatement(*stmt);
    if (rc != SQL_SUCCESS) {
      dbc.errorCode = stmt->errorCode;
      return rc;
    }
  }
  dbc.dataSource[0] = '\0';
  return SQL_SUCCESS;
}

#if !defined(_WIN32)
// The directory dialog's procedure (Windows has its own, with the dialog
// template, in the platform layer). The prompt has no window here: the
// initialising message (0x0110) carries the caller's 128-byte directory
// buffer, which is edited in place; the result is 1 for OK and 0 for Cancel.
MERIDOLA_EXPORT std::intptr_t dlgDirectory(void*, unsigned message, std::uintptr_t,
                                           std::intptr_t lParam) {
  constexpr unsigned kInitDialog = 0x0110;
  if (message != kInitDialog || !lParam) return 0;
  return PromptDirectory(nullptr, reinterpret_cast<char*>(lParam)) ? 1 : 0;
}
#endif

}  // extern "C"
