// MERIDOLA.DLL under Wine, loaded and called as a Driver Manager does:
// LoadLibrary, every export resolved by its ordinal, then the ODBC calls.
//
//   wine_driver_test exports  <dll>
//   wine_driver_test messages <dll> <database directory>
//   wine_driver_test sql      <dll> <database directory> <file.test>...
//   wine_driver_test tempfiles <dll> <database directory>
//   wine_driver_test killed   <dll> <database directory>
//   wine_driver_test datasource <dll> <database directory>
//   wine_driver_test dialogs  <dll>
//   wine_driver_test setup    <dll>
//   wine_driver_test tables   <dll>
//   wine_driver_test noinstaller <dll>   (run with odbccp32 disabled)
//   wine_driver_test listing  <dll> <folder of real VPF data>
//
// Paths may be given as Unix paths; they are turned into Z: paths, the drive
// under which Wine shows the Unix file system. Exits 0 when every check held.
#include <windows.h>
#include <sql.h>
#include <sqlext.h>
#include <odbcinst.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "platform/env.h"
#include "real_tables.h"
#include "sqllogic.h"
#include "wine_check.h"

namespace {

// The exports by their ordinals, from the ODBC headers' function numbers.
struct Export {
  int ordinal;
  const char* name;
};
const Export kExports[] = {
    {SQL_API_SQLALLOCCONNECT, "SQLAllocConnect"},
    {SQL_API_SQLALLOCENV, "SQLAllocEnv"},
    {SQL_API_SQLALLOCSTMT, "SQLAllocStmt"},
    {SQL_API_SQLBINDCOL, "SQLBindCol"},
    {SQL_API_SQLCANCEL, "SQLCancel"},
    {SQL_API_SQLCOLATTRIBUTES, "SQLColAttributes"},
    {SQL_API_SQLCONNECT, "SQLConnect"},
    {SQL_API_SQLDESCRIBECOL, "SQLDescribeCol"},
    {SQL_API_SQLDISCONNECT, "SQLDisconnect"},
    {SQL_API_SQLERROR, "SQLError"},
    {SQL_API_SQLEXECDIRECT, "SQLExecDirect"},
    {SQL_API_SQLEXECUTE, "SQLExecute"},
    {SQL_API_SQLFETCH, "SQLFetch"},
    {SQL_API_SQLFREECONNECT, "SQLFreeConnect"},
    {SQL_API_SQLFREEENV, "SQLFreeEnv"},
    {SQL_API_SQLFREESTMT, "SQLFreeStmt"},
    {SQL_API_SQLGETCURSORNAME, "SQLGetCursorName"},
    {SQL_API_SQLNUMRESULTCOLS, "SQLNumResultCols"},
    {SQL_API_SQLPREPARE, "SQLPrepare"},
    {SQL_API_SQLROWCOUNT, "SQLRowCount"},
    {SQL_API_SQLSETCURSORNAME, "SQLSetCursorName"},
    {SQL_API_SQLTRANSACT, "SQLTransact"},
    {SQL_API_SQLCOLUMNS, "SQLColumns"},
    {SQL_API_SQLDRIVERCONNECT, "SQLDriverConnect"},
    {SQL_API_SQLGETCONNECTOPTION, "SQLGetConnectOption"},
    {SQL_API_SQLGETDATA, "SQLGetData"},
    {SQL_API_SQLGETFUNCTIONS, "SQLGetFunctions"},
    {SQL_API_SQLGETINFO, "SQLGetInfo"},
    {SQL_API_SQLGETSTMTOPTION, "SQLGetStmtOption"},
    {SQL_API_SQLGETTYPEINFO, "SQLGetTypeInfo"},
    {SQL_API_SQLPARAMDATA, "SQLParamData"},
    {SQL_API_SQLPUTDATA, "SQLPutData"},
    {SQL_API_SQLSETCONNECTOPTION, "SQLSetConnectOption"},
    {SQL_API_SQLSETSTMTOPTION, "SQLSetStmtOption"},
    {SQL_API_SQLSPECIALCOLUMNS, "SQLSpecialColumns"},
    {SQL_API_SQLSTATISTICS, "SQLStatistics"},
    {SQL_API_SQLTABLES, "SQLTables"},
    {SQL_API_SQLBROWSECONNECT, "SQLBrowseConnect"},
    {SQL_API_SQLCOLUMNPRIVILEGES, "SQLColumnPrivileges"},
    {SQL_API_SQLDESCRIBEPARAM, "SQLDescribeParam"},
    {SQL_API_SQLEXTENDEDFETCH, "SQLExtendedFetch"},
    {SQL_API_SQLFOREIGNKEYS, "SQLForeignKeys"},
    {SQL_API_SQLMORERESULTS, "SQLMoreResults"},
    {SQL_API_SQLNATIVESQL, "SQLNativeSql"},
    {SQL_API_SQLNUMPARAMS, "SQLNumParams"},
    {SQL_API_SQLPARAMOPTIONS, "SQLParamOptions"},
    {SQL_API_SQLPRIMARYKEYS, "SQLPrimaryKeys"},
    {SQL_API_SQLPROCEDURECOLUMNS, "SQLProcedureColumns"},
    {SQL_API_SQLPROCEDURES, "SQLProcedures"},
    {SQL_API_SQLSETPOS, "SQLSetPos"},
    {SQL_API_SQLSETSCROLLOPTIONS, "SQLSetScrollOptions"},
    {SQL_API_SQLTABLEPRIVILEGES, "SQLTablePrivileges"},
    {SQL_API_SQLBINDPARAMETER, "SQLBindParameter"},
    {199, "LoadByOrdinal"},
    {202, "DllMain"},
    {333, "dlgDirectory"},
    {334, "dlgSetup"},
    {335, "ConfigDSN"},
};

// The driver as a Driver Manager holds it: the module and its functions,
// each found by ordinal only.
struct Driver {
  HMODULE module = nullptr;

  explicit Driver(const std::string& path) { module = ::LoadLibraryA(WindowsPath(path).c_str()); }
  ~Driver() {
    if (module) ::FreeLibrary(module);
  }
  Driver(const Driver&) = delete;
  Driver& operator=(const Driver&) = delete;

  template <typename F>
  F At(int ordinal) const {
    return reinterpret_cast<F>(
        reinterpret_cast<void*>(::GetProcAddress(module, MAKEINTRESOURCEA(ordinal))));
  }

  decltype(&SQLAllocEnv) allocEnv() const { return At<decltype(&SQLAllocEnv)>(SQL_API_SQLALLOCENV); }
  decltype(&SQLAllocConnect) allocConnect() const {
    return At<decltype(&SQLAllocConnect)>(SQL_API_SQLALLOCCONNECT);
  }
  decltype(&SQLDriverConnect) driverConnect() const {
    return At<decltype(&SQLDriverConnect)>(SQL_API_SQLDRIVERCONNECT);
  }
  decltype(&SQLDisconnect) disconnect() const {
    return At<decltype(&SQLDisconnect)>(SQL_API_SQLDISCONNECT);
  }
  decltype(&SQLFreeConnect) freeConnect() const {
    return At<decltype(&SQLFreeConnect)>(SQL_API_SQLFREECONNECT);
  }
  decltype(&SQLFreeEnv) freeEnv() const { return At<decltype(&SQLFreeEnv)>(SQL_API_SQLFREEENV); }
  decltype(&SQLError) error() const { return At<decltype(&SQLError)>(SQL_API_SQLERROR); }

  sqllogic::OdbcCalls Calls() const {
    return {At<decltype(&SQLAllocStmt)>(SQL_API_SQLALLOCSTMT),
            At<decltype(&SQLExecDirect)>(SQL_API_SQLEXECDIRECT),
            At<decltype(&SQLNumResultCols)>(SQL_API_SQLNUMRESULTCOLS),
            At<decltype(&SQLFetch)>(SQL_API_SQLFETCH),
            At<decltype(&SQLGetData)>(SQL_API_SQLGETDATA),
            error(),
            At<decltype(&SQLFreeStmt)>(SQL_API_SQLFREESTMT),
            driverConnect(),
            disconnect()};
  }
};

// An environment and a connection of the driver, freed at the end.
struct Connection {
  const Driver& driver;
  SQLHENV env = nullptr;
  SQLHDBC dbc = nullptr;
  explicit Connection(const Driver& d) : driver(d) {
    driver.allocEnv()(&env);
    driver.allocConnect()(env, &dbc);
  }
  ~Connection() {
    driver.disconnect()(dbc);
    driver.freeConnect()(dbc);
    driver.freeEnv()(env);
  }
  SQLRETURN Connect(const std::string& in, SQLUSMALLINT completion, std::string* out = nullptr,
                    HWND window = nullptr) {
    SQLCHAR buffer[1024] = {};
    SQLSMALLINT length = 0;
    SQLRETURN rc = driver.driverConnect()(dbc, window, (SQLCHAR*)in.c_str(), SQL_NTS, buffer,
                                          sizeof buffer, &length, completion);
    if (out) *out = reinterpret_cast<char*>(buffer);
    return rc;
  }
};

int Exports(const Driver& driver) {
  CHECK(driver.module, "LoadLibrary failed (%lu)", ::GetLastError());
  if (!driver.module) return 1;
  for (const Export& e : kExports) {
    FARPROC byOrdinal = ::GetProcAddress(driver.module, MAKEINTRESOURCEA(e.ordinal));
    FARPROC byName = ::GetProcAddress(driver.module, e.name);
    CHECK(byOrdinal, "nothing exported at ordinal %d (%s)", e.ordinal, e.name);
    CHECK(byOrdinal == byName, "ordinal %d and name %s differ", e.ordinal, e.name);
  }
  // SQLSetParam (22) is not offered, and no name carries a stdcall decoration.
  CHECK(!::GetProcAddress(driver.module, MAKEINTRESOURCEA(22)), "ordinal 22 is exported");
  CHECK(!::GetProcAddress(driver.module, "SQLSetParam"), "SQLSetParam is exported");
  CHECK(!::GetProcAddress(driver.module, "SQLAllocEnv@4"), "a decorated name is exported");

  // Nothing beyond the list is exported.
  auto* base = reinterpret_cast<const unsigned char*>(driver.module);
  auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
  auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS32*>(base + dos->e_lfanew);
  const IMAGE_DATA_DIRECTORY& dir = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
  auto* exports = reinterpret_cast<const IMAGE_EXPORT_DIRECTORY*>(base + dir.VirtualAddress);
  auto* functions = reinterpret_cast<const DWORD*>(base + exports->AddressOfFunctions);
  std::size_t used = 0;
  for (DWORD i = 0; i < exports->NumberOfFunctions; ++i) used += functions[i] != 0;
  const std::size_t expected = sizeof kExports / sizeof kExports[0];
  CHECK(used == expected, "%zu exports, expected %zu", used, expected);
  CHECK(exports->NumberOfNames == expected, "%lu named exports", exports->NumberOfNames);

  // DllMain answers TRUE; LoadByOrdinal takes and does nothing.
  auto dllMain = driver.At<BOOL(WINAPI*)(HINSTANCE, DWORD, LPVOID)>(202);
  CHECK(dllMain && dllMain(driver.module, DLL_THREAD_ATTACH, nullptr) == TRUE, "DllMain");
  auto loadByOrdinal = driver.At<void(WINAPI*)()>(199);
  if (loadByOrdinal) loadByOrdinal();

  // The version resource, as the ODBC administrator and Explorer read it:
  // the project's version, the product's and the file's names.
  char path[MAX_PATH + 1] = {};
  ::GetModuleFileNameA(driver.module, path, sizeof path);
  DWORD ignored = 0;
  std::vector<char> block(::GetFileVersionInfoSizeA(path, &ignored));
  CHECK(!block.empty() && ::GetFileVersionInfoA(path, 0, static_cast<DWORD>(block.size()), block.data()),
        "no version information");
  if (!block.empty()) {
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT size = 0;
    CHECK(::VerQueryValueA(block.data(), "\\", reinterpret_cast<void**>(&fixed), &size) && fixed,
          "no fixed file information");
    // The project's version in four parts, missing ones 0.
    std::string version = MERIDOLA_PROJECT_VERSION;
    while (std::count(version.begin(), version.end(), '.') < 3) version += ".0";
    if (fixed) {
      char numbers[64];
      std::snprintf(numbers, sizeof numbers, "%lu.%lu.%lu.%lu", fixed->dwFileVersionMS >> 16,
                    fixed->dwFileVersionMS & 0xFFFF, fixed->dwFileVersionLS >> 16,
                    fixed->dwFileVersionLS & 0xFFFF);
      CHECK(version == numbers, "file version %s for project version %s", numbers, version.c_str());
      CHECK(fixed->dwFileType == VFT_DLL, "file type %lu", fixed->dwFileType);
    }
    const struct {
      const char* name;
      std::string value;
    } strings[] = {{"ProductName", "Meridola"},
                   {"OriginalFilename", "MERIDOLA.DLL"},
                   {"FileDescription", "Meridola ODBC driver for VPF databases"}};
    for (const auto& expected : strings) {
      char* value = nullptr;
      UINT length = 0;
      const std::string key = std::string("\\StringFileInfo\\040904E4\\") + expected.name;
      const bool found = ::VerQueryValueA(block.data(), key.c_str(), reinterpret_cast<void**>(&value), &length);
      CHECK(found && value && expected.value == value, "%s: %s", expected.name, found && value ? value : "(none)");
    }
    char* product = nullptr;
    UINT length = 0;
    ::VerQueryValueA(block.data(), "\\StringFileInfo\\040904E4\\ProductVersion",
                     reinterpret_cast<void**>(&product), &length);
    CHECK(product && version == product, "product version %s for project version %s",
          product ? product : "(none)", version.c_str());
  }
  return failures;
}

struct Diagnostic {
  SQLRETURN rc = 0;
  std::string state, text;
  SQLINTEGER native = 0;
  SQLSMALLINT length = 0;
};

Diagnostic ReadError(const Driver& driver, SQLHSTMT stmt, SQLSMALLINT bufferSize = 600) {
  Diagnostic d;
  SQLCHAR state[6] = {};
  std::vector<SQLCHAR> text(bufferSize > 0 ? bufferSize : 1);
  d.rc = driver.error()(nullptr, nullptr, stmt, state, &d.native, text.data(), bufferSize, &d.length);
  d.state = reinterpret_cast<char*>(state);
  d.text = reinterpret_cast<char*>(text.data());
  return d;
}

BOOL CALLBACK FirstLanguage(HMODULE, LPCSTR, LPCSTR, WORD language, LONG_PTR found) {
  *reinterpret_cast<WORD*>(found) = language;
  return FALSE;
}

// Copies a DLL with string `number` of its string table replaced by `text`.
bool CopyWithString(HMODULE original, const std::string& from, const std::string& to, int number,
                    const wchar_t* text) {
  if (!::CopyFileA(from.c_str(), to.c_str(), FALSE)) return false;
  const int block = number / 16 + 1;
  WORD language = 0;
  ::EnumResourceLanguagesA(original, reinterpret_cast<LPCSTR>(RT_STRING), MAKEINTRESOURCEA(block),
                           FirstLanguage, reinterpret_cast<LONG_PTR>(&language));
  // A string block holds 16 counted UTF-16 strings.
  std::vector<WCHAR> data;
  for (int id = (block - 1) * 16; id < block * 16; ++id) {
    const WCHAR* s = nullptr;
    int n = ::LoadStringW(original, id, reinterpret_cast<LPWSTR>(&s), 0);
    std::wstring value = id == number ? std::wstring(text) : std::wstring(s ? s : L"", n > 0 ? n : 0);
    data.push_back(static_cast<WCHAR>(value.size()));
    data.insert(data.end(), value.begin(), value.end());
  }
  HANDLE update = ::BeginUpdateResourceA(to.c_str(), FALSE);
  if (!update) return false;
  bool ok = ::UpdateResourceA(update, reinterpret_cast<LPCSTR>(RT_STRING), MAKEINTRESOURCEA(block),
                              language, data.data(), static_cast<DWORD>(data.size() * sizeof(WCHAR)));
  return ::EndUpdateResourceA(update, !ok) && ok;
}

int Messages(const Driver& driver, const std::string& dllPath, const std::string& database) {
  CHECK(driver.module, "LoadLibrary failed");
  if (!driver.module) return 1;
  // Every line of the one list of texts is in the DLL's string table.
  struct Line {
    int number;
    const char* text;
  };
  static const Line kLines[] = {
#define MESSAGE_LINE(number, text) {number, text},
#include "resources/message_lines.inc"
#undef MESSAGE_LINE
  };
  for (const Line& line : kLines) {
    char buffer[600] = {};
    int n = ::LoadStringA(driver.module, line.number, buffer, sizeof buffer);
    CHECK(n == static_cast<int>(std::strlen(line.text)) && std::strcmp(buffer, line.text) == 0,
          "string %d is \"%s\"", line.number, buffer);
  }

  // SQLError composes its texts from them.
  struct Case {
    const char* sql;
    const char* state;
    SQLINTEGER native;
    const char* text;
  } cases[] = {
      {"SELECT nope FROM people", "S0000", 1021,
       "[QUILLAN, Inc.][Tabrix ODBC Driver]Column not found: nope"},
      {"SELECT * FROM nosuch", "S0000", 300, "[OSTREL][Kelmora][ISAM]Not a VPF Table"},
      {"SELECT id FROM people;", "37000", 1017,
       "[QUILLAN, Inc.][Tabrix ODBC Driver]Unexpected extra token: ;"},
  };
  Connection c(driver);
  CHECK(SQL_SUCCEEDED(c.Connect("DRIVER={Meridola};DBQ=" + WindowsPath(database), SQL_DRIVER_NOPROMPT)),
        "connect");
  sqllogic::OdbcCalls odbc = driver.Calls();
  for (const Case& k : cases) {
    SQLHSTMT stmt = nullptr;
    odbc.allocStmt(c.dbc, &stmt);
    CHECK(odbc.execDirect(stmt, (SQLCHAR*)k.sql, SQL_NTS) == SQL_ERROR, "%s succeeded", k.sql);
    Diagnostic d = ReadError(driver, stmt);
    CHECK(d.rc == SQL_SUCCESS && d.state == k.state && d.native == k.native && d.text == k.text,
          "%s: %d %s %ld \"%s\"", k.sql, d.rc, d.state.c_str(), static_cast<long>(d.native),
          d.text.c_str());
    // Read once: the slot is empty afterwards.
    Diagnostic again = ReadError(driver, stmt);
    CHECK(again.rc == SQL_NO_DATA_FOUND && again.state == "00000" && again.native == 0,
          "second SQLError: %d %s", again.rc, again.state.c_str());
    odbc.freeStmt(stmt, SQL_DROP);
  }
  // A 10-byte buffer gets 9 characters, the full length and a warning.
  {
    SQLHSTMT stmt = nullptr;
    odbc.allocStmt(c.dbc, &stmt);
    odbc.execDirect(stmt, (SQLCHAR*)"SELECT * FROM nosuch", SQL_NTS);
    Diagnostic d = ReadError(driver, stmt, 10);
    CHECK(d.rc == SQL_SUCCESS_WITH_INFO && d.text == "[OSTREL][" && d.length == 38,
          "cut message: %d \"%s\" %d", d.rc, d.text.c_str(), d.length);
    odbc.freeStmt(stmt, SQL_DROP);
  }

  // The texts are read from the string table at run time: a copy of the DLL
  // whose string 1021 says something else reports that.
  char temp[MAX_PATH];
  ::GetTempPathA(sizeof temp, temp);
  std::string copy = std::string(temp) + "MERIDOLA_STRINGS.DLL";
  bool copied = CopyWithString(driver.module, WindowsPath(dllPath), copy, 1021,
                               L"S0001 Changed column text: %s");
  CHECK(copied, "cannot write a changed copy of the DLL (%lu)", ::GetLastError());
  if (copied) {
    Driver changed(copy);
    CHECK(changed.module, "cannot load the changed copy");
    if (changed.module) {
      Connection cc(changed);
      cc.Connect("DRIVER={Meridola};DBQ=" + WindowsPath(database), SQL_DRIVER_NOPROMPT);
      sqllogic::OdbcCalls o = changed.Calls();
      SQLHSTMT stmt = nullptr;
      o.allocStmt(cc.dbc, &stmt);
      o.execDirect(stmt, (SQLCHAR*)"SELECT nope FROM people", SQL_NTS);
      Diagnostic d = ReadError(changed, stmt);
      CHECK(d.state == "S0001" && d.native == 1021 && d.text == "Changed column text: nope",
            "changed table: %s %ld \"%s\"", d.state.c_str(), static_cast<long>(d.native),
            d.text.c_str());
      o.freeStmt(stmt, SQL_DROP);
    }
  }
  ::DeleteFileA(copy.c_str());
  return failures;
}

// A private folder for the driver's temporary files: GetTempPath answers the
// TMP variable first. Removed with what is left in it.
class PrivateTempDir {
 public:
  PrivateTempDir() {
    char temp[MAX_PATH + 1];
    ::GetTempPathA(sizeof temp, temp);
    // A unique name, then a folder of it. Between the delete and the folder
    // another test process running at the same time may take the same name,
    // so a failed folder is tried again under a new name.
    char name[MAX_PATH + 1];
    bool made = false;
    for (int attempt = 0; attempt < 100 && !made; ++attempt) {
      if (!::GetTempFileNameA(temp, "WDT", 0, name)) return;
      ::DeleteFileA(name);
      made = ::CreateDirectoryA(name, nullptr) != 0;
    }
    if (!made) return;
    path_ = name;
    ::SetEnvironmentVariableA("TMP", path_.c_str());
    ::SetEnvironmentVariableA("TEMP", path_.c_str());
  }
  ~PrivateTempDir() {
    if (path_.empty()) return;
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  PrivateTempDir(const PrivateTempDir&) = delete;
  PrivateTempDir& operator=(const PrivateTempDir&) = delete;
  const std::string& path() const { return path_; }
  std::vector<std::string> Files() const {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(path_, ec))
      names.push_back(entry.path().filename().string());
    return names;
  }

 private:
  std::string path_;
};

int Sql(const Driver& driver, const std::string& database, int count, char** files) {
  CHECK(driver.module, "LoadLibrary failed");
  if (!driver.module) return 1;
  PrivateTempDir temp;
  CHECK(!temp.path().empty(), "no private temporary folder");
  Connection c(driver);
  sqllogic::RunOptions options;
  options.build = "windows";
  options.tempDir = temp.path();
  options.connection = "DRIVER={Meridola};DBQ=" + WindowsPath(database);
  SQLRETURN rc = c.Connect(options.connection, SQL_DRIVER_NOPROMPT);
  CHECK(SQL_SUCCEEDED(rc), "cannot connect to %s", database.c_str());
  if (!SQL_SUCCEEDED(rc)) return failures;
  for (int i = 0; i < count; ++i)
    failures += sqllogic::RunFile(driver.Calls(), c.dbc, WindowsPath(files[i]).c_str(), options);
  return failures;
}

// A GROUP BY's rows go through a temporary file: "LEM<hex>.tmp" in the
// temporary folder while the cursor is open, gone once it is closed; a
// folder that cannot take a file fails the statement with its code.
int TempFiles(const Driver& driver, const std::string& database) {
  CHECK(driver.module, "LoadLibrary failed");
  if (!driver.module) return 1;
  PrivateTempDir temp;
  CHECK(!temp.path().empty(), "no private temporary folder");
  Connection c(driver);
  CHECK(SQL_SUCCEEDED(c.Connect("DRIVER={Meridola};DBQ=" + WindowsPath(database), SQL_DRIVER_NOPROMPT)),
        "connect");
  sqllogic::OdbcCalls odbc = driver.Calls();
  for (SQLUSMALLINT close : {SQL_CLOSE, SQL_DROP}) {
    SQLHSTMT stmt = nullptr;
    odbc.allocStmt(c.dbc, &stmt);
    SQLRETURN rc = odbc.execDirect(
        stmt, (SQLCHAR*)"SELECT city, COUNT(*) FROM people GROUP BY city", SQL_NTS);
    CHECK(rc == SQL_SUCCESS, "GROUP BY: %d", rc);
    std::vector<std::string> open = temp.Files();
    CHECK(!open.empty(), "no temporary file while the cursor is open");
    for (const std::string& name : open)
      CHECK(name.size() > 7 && name.rfind("LEM", 0) == 0 &&
                _stricmp(name.c_str() + name.size() - 4, ".tmp") == 0,
            "temporary file %s", name.c_str());
    int rows = 0;
    while (SQL_SUCCEEDED(odbc.fetch(stmt))) ++rows;
    CHECK(rows == 3, "%d groups", rows);
    odbc.freeStmt(stmt, close);
    CHECK(temp.Files().empty(), "temporary files left after SQLFreeStmt(%d)", close);
    if (close == SQL_CLOSE) odbc.freeStmt(stmt, SQL_DROP);
  }

  {
  // A static cursor keeps the groups in a file of its own, scrolls both
  // ways, and its file goes with the statement.
  auto setOption = driver.At<decltype(&SQLSetStmtOption)>(SQL_API_SQLSETSTMTOPTION);
  auto extendedFetch = driver.At<decltype(&SQLExtendedFetch)>(SQL_API_SQLEXTENDEDFETCH);
  SQLHSTMT stmt = nullptr;
  odbc.allocStmt(c.dbc, &stmt);
  CHECK(setOption(stmt, SQL_CURSOR_TYPE, SQL_CURSOR_STATIC) == SQL_SUCCESS, "static cursor");
  SQLRETURN rc = odbc.execDirect(
      stmt, (SQLCHAR*)"SELECT city, COUNT(*) FROM people GROUP BY city", SQL_NTS);
  CHECK(rc == SQL_SUCCESS, "GROUP BY: %d", rc);
  std::string cities;
  for (SQLUSMALLINT type : {SQL_FETCH_LAST, SQL_FETCH_PRIOR, SQL_FETCH_FIRST, SQL_FETCH_PRIOR}) {
    SQLULEN rows = 0;
    SQLUSMALLINT status[1] = {};
    rc = extendedFetch(stmt, type, 0, &rows, status);
    if (rc != SQL_SUCCESS) {
      cities += rc == SQL_NO_DATA_FOUND ? "|none" : "|error";
      continue;
    }
    char city[16] = {};
    odbc.getData(stmt, 1, SQL_C_CHAR, city, sizeof city, nullptr);
    cities += std::string("|") + city;
  }
  CHECK(cities == "|Denver  |Boston  |Austin  |none", "static cursor rows %s", cities.c_str());
  CHECK(temp.Files().size() == 2, "%zu temporary files with a static cursor", temp.Files().size());
  odbc.freeStmt(stmt, SQL_DROP);
  CHECK(temp.Files().empty(), "temporary files left after dropping a static cursor");
  }

  // A temporary folder that is missing, and one whose path (258 characters)
  // leaves no room for a file name: the statement fails alike, at once,
  // with the message of the step that wanted the file.
  struct Folder {
    const char* what;
    std::string path;
  } folders[] = {{"missing", temp.path() + "\\missing"},
                 {"258 characters", temp.path() + "\\"}};
  folders[1].path += std::string(258 - folders[1].path.size(), 'd');
  for (const char* sql : {"SELECT city, COUNT(*) FROM people GROUP BY city",
                          "SELECT DISTINCT city FROM people"}) {
    long natives[2] = {};
    for (int f = 0; f < 2; ++f) {
      ::SetEnvironmentVariableA("TMP", folders[f].path.c_str());
      SQLHSTMT stmt = nullptr;
      odbc.allocStmt(c.dbc, &stmt);
      SQLRETURN rc = odbc.execDirect(stmt, (SQLCHAR*)sql, SQL_NTS);
      Diagnostic d = ReadError(driver, stmt);
      natives[f] = d.native;
      CHECK(rc == SQL_ERROR && (d.native == 1045 || d.native == 1050), "%s, temporary folder %s: %d %ld %s",
            sql, folders[f].what, rc, static_cast<long>(d.native), d.text.c_str());
      odbc.freeStmt(stmt, SQL_DROP);
    }
    CHECK(natives[0] == natives[1], "%s: %ld for a missing folder, %ld for a long one", sql, natives[0],
          natives[1]);
  }
  ::SetEnvironmentVariableA("TMP", temp.path().c_str());
  CHECK(temp.Files().empty(), "files left in the temporary folder");
  return failures;
}

// The statements of the killed-process test: each keeps result files open
// while its cursor is open.
const char* const kKilledStatements[] = {
    "SELECT city, COUNT(*) FROM people GROUP BY city",
    "SELECT DISTINCT city FROM people",
    "SELECT name, city FROM people ORDER BY city DESC, name",
};

// The child of Killed: runs statement `index` with its cursor open, sets
// the named event and waits to be ended.
int KilledChild(const Driver& driver, const std::string& database, int index, const char* event) {
  if (!driver.module || index < 0 || index >= 3) return 2;
  Connection c(driver);
  if (!SQL_SUCCEEDED(c.Connect("DRIVER={Meridola};DBQ=" + WindowsPath(database) + ";RowPositions=1",
                               SQL_DRIVER_NOPROMPT)))
    return 3;
  sqllogic::OdbcCalls odbc = driver.Calls();
  SQLHSTMT stmt = nullptr;
  odbc.allocStmt(c.dbc, &stmt);
  if (odbc.execDirect(stmt, (SQLCHAR*)kKilledStatements[index], SQL_NTS) != SQL_SUCCESS ||
      odbc.fetch(stmt) != SQL_SUCCESS)
    return 4;
  HANDLE ready = ::OpenEventA(EVENT_MODIFY_STATE, FALSE, event);
  if (!ready || !::SetEvent(ready)) return 5;
  ::Sleep(INFINITE);
  return 0;
}

// A process ended by TerminateProcess (no cleanup of its own runs) while a
// GROUP BY, DISTINCT or ORDER BY has its result files open leaves nothing in
// its temporary folder: the system deletes them with the last handle. The
// files are seen while the cursor is open, so there were some.
int Killed(const Driver& driver, const char* dll, const std::string& database) {
  CHECK(driver.module, "LoadLibrary failed");
  if (!driver.module) return 1;
  PrivateTempDir temp;  // TMP and TEMP, inherited by the child
  CHECK(!temp.path().empty(), "no private temporary folder");
  char self[MAX_PATH + 1];
  ::GetModuleFileNameA(nullptr, self, sizeof self);
  for (int i = 0; i < 3; ++i) {
    const char* sql = kKilledStatements[i];
    const std::string event = "MeridolaKilledTest" + std::to_string(::GetCurrentProcessId()) + "_" +
                              std::to_string(i);
    HANDLE ready = ::CreateEventA(nullptr, TRUE, FALSE, event.c_str());
    std::string command = std::string("\"") + self + "\" killedchild \"" + dll + "\" \"" + database +
                          "\" " + std::to_string(i) + " " + event;
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION child{};
    const bool started = ::CreateProcessA(self, command.data(), nullptr, nullptr, FALSE, 0, nullptr,
                                          nullptr, &startup, &child) != 0;
    CHECK(started, "%s: cannot start the child", sql);
    if (!started) {
      ::CloseHandle(ready);
      continue;
    }
    HANDLE waits[2] = {ready, child.hProcess};
    const DWORD woke = ::WaitForMultipleObjects(2, waits, FALSE, 30000);
    CHECK(woke == WAIT_OBJECT_0, "%s: the child did not open its cursor (%lu)", sql, woke);
    CHECK(!temp.Files().empty(), "%s: no temporary file while the cursor is open", sql);
    ::TerminateProcess(child.hProcess, 9);
    CHECK(::WaitForSingleObject(child.hProcess, 10000) == WAIT_OBJECT_0, "%s: the child lives", sql);
    ::CloseHandle(child.hThread);
    ::CloseHandle(child.hProcess);
    ::CloseHandle(ready);
    std::string left;
    for (const std::string& name : temp.Files()) left += " " + name;
    CHECK(left.empty(), "%s: left in the temporary folder:%s", sql, left.c_str());
  }
  return failures;
}

// A data source entry, as Wine's odbccp32 keeps it: a registry key of the
// current user (it reads no other). Removed again at the end.
class UserDataSource {
 public:
  UserDataSource(const char* name, std::map<std::string, std::string> values) : name_(name) {
    HKEY key = nullptr;
    std::string path = std::string("Software\\ODBC\\ODBC.INI\\") + name;
    if (::RegCreateKeyExA(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &key,
                          nullptr) != ERROR_SUCCESS)
      return;
    for (const auto& [k, v] : values)
      ::RegSetValueExA(key, k.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(v.c_str()),
                       static_cast<DWORD>(v.size() + 1));
    ::RegCloseKey(key);
    made_ = true;
  }
  ~UserDataSource() {
    ::RegDeleteKeyA(HKEY_CURRENT_USER, (std::string("Software\\ODBC\\ODBC.INI\\") + name_).c_str());
  }
  UserDataSource(const UserDataSource&) = delete;
  UserDataSource& operator=(const UserDataSource&) = delete;
  bool made() const { return made_; }

 private:
  std::string name_;
  bool made_ = false;
};

// SQLConnect and SQLDriverConnect read the data source entry through the
// installer library (odbccp32, loaded at run time).
int DataSource(const Driver& driver, const std::string& database) {
  CHECK(driver.module, "LoadLibrary failed");
  if (!driver.module) return 1;
  UserDataSource dsn("MeridolaWineTest", {{"DBQ", WindowsPath(database)}, {"UID", "reader"}});
  CHECK(dsn.made(), "cannot write the data source entry");
  auto connect = driver.At<decltype(&SQLConnect)>(SQL_API_SQLCONNECT);
  sqllogic::OdbcCalls odbc = driver.Calls();
  {
    Connection c(driver);
    SQLRETURN rc = connect(c.dbc, (SQLCHAR*)"MeridolaWineTest", SQL_NTS, nullptr, 0, nullptr, 0);
    CHECK(rc == SQL_SUCCESS, "SQLConnect: %d", rc);
    // The entry's DBQ is the database: its table can be read.
    SQLHSTMT stmt = nullptr;
    odbc.allocStmt(c.dbc, &stmt);
    rc = odbc.execDirect(stmt, (SQLCHAR*)"SELECT COUNT(*) FROM people", SQL_NTS);
    CHECK(rc == SQL_SUCCESS, "a table of the entry's directory: %d", rc);
    char count[16] = {};
    SQLLEN length = 0;
    if (SQL_SUCCEEDED(odbc.fetch(stmt))) odbc.getData(stmt, 1, SQL_C_CHAR, count, sizeof count, &length);
    CHECK(std::strcmp(count, "5") == 0, "COUNT(*) gave %s", count);
    odbc.freeStmt(stmt, SQL_DROP);
  }
  {
    Connection c(driver);
    std::string out;
    SQLRETURN rc = c.Connect("DSN=MeridolaWineTest", SQL_DRIVER_NOPROMPT, &out);
    CHECK(rc == SQL_SUCCESS && out == "DSN=MeridolaWineTest;DBQ=" + WindowsPath(database) +
                                          ";UID=reader;SERVER=NotTheServer",
          "SQLDriverConnect: %d \"%s\"", rc, out.c_str());
  }
  {
    // A data source without an entry connects to ".".
    Connection c(driver);
    std::string out;
    SQLRETURN rc = c.Connect("DSN=MeridolaNoSuchSource", SQL_DRIVER_NOPROMPT, &out);
    CHECK(rc == SQL_SUCCESS && out == "DSN=MeridolaNoSuchSource;DBQ=.;SERVER=NotTheServer",
          "no entry: %d \"%s\"", rc, out.c_str());
  }
  return failures;
}

// SQLTables lists the directory's .DBF files (FindFirstFile), their names
// without the extension, matched by the pattern without regard to case.
int Tables(const Driver& driver) {
  CHECK(driver.module, "LoadLibrary failed");
  if (!driver.module) return 1;
  PrivateTempDir dir;
  for (const char* name : {"Roads.DBF", "rivers.dbf", "notes.dbfx", "readme.txt"}) {
    HANDLE f = ::CreateFileA((dir.path() + "\\" + name).c_str(), GENERIC_WRITE, 0, nullptr,
                             CREATE_ALWAYS, 0, nullptr);
    CHECK(f != INVALID_HANDLE_VALUE, "cannot write %s", name);
    ::CloseHandle(f);
  }
  Connection c(driver);
  CHECK(SQL_SUCCEEDED(c.Connect("DRIVER={Meridola};DBQ=" + dir.path(), SQL_DRIVER_NOPROMPT)), "connect");
  auto tables = driver.At<decltype(&SQLTables)>(SQL_API_SQLTABLES);
  sqllogic::OdbcCalls odbc = driver.Calls();
  struct Case {
    const char* pattern;
    std::vector<std::string> names;
  } cases[] = {
      {"%", {"Roads", "rivers"}},
      {"R%", {"Roads", "rivers"}},
      {"riv_rs", {"rivers"}},
      {"notes", {}},
  };
  for (const Case& k : cases) {
    SQLHSTMT stmt = nullptr;
    odbc.allocStmt(c.dbc, &stmt);
    SQLRETURN rc = tables(stmt, nullptr, 0, nullptr, 0, (SQLCHAR*)k.pattern, SQL_NTS, nullptr, 0);
    CHECK(rc == SQL_SUCCESS, "SQLTables %s: %d", k.pattern, rc);
    std::vector<std::string> names;
    while (SQL_SUCCEEDED(odbc.fetch(stmt))) {
      char name[64] = {};
      SQLLEN length = 0;
      odbc.getData(stmt, 3, SQL_C_CHAR, name, sizeof name, &length);
      names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    std::vector<std::string> expected = k.names;
    std::sort(expected.begin(), expected.end());
    std::string got;
    for (const std::string& n : names) got += " " + n;
    CHECK(names == expected, "SQLTables %s listed%s", k.pattern, got.c_str());
    odbc.freeStmt(stmt, SQL_DROP);
  }

  // Device names as tables: refused at once (a serial port or the console
  // would wait for input for ever), as a file that is no table is.
  for (const char* device : {"COM1", "AUX", "NUL", "CON", "com1.", "Nul.dbf"}) {
    SQLHSTMT stmt = nullptr;
    odbc.allocStmt(c.dbc, &stmt);
    const std::string sql = std::string("SELECT COUNT(*) FROM \"") + device + "\"";
    const DWORD start = ::GetTickCount();
    SQLRETURN rc = odbc.execDirect(stmt, (SQLCHAR*)sql.c_str(), SQL_NTS);
    const DWORD took = ::GetTickCount() - start;
    Diagnostic d = ReadError(driver, stmt);
    CHECK(rc == SQL_ERROR && d.native == 300, "%s: %d, native %ld: %s", device, rc,
          static_cast<long>(d.native), d.text.c_str());
    CHECK(took < 1000, "%s: %lu ms", device, took);
    odbc.freeStmt(stmt, SQL_DROP);
  }
  return failures;
}

// The listing of real_tables.h, printed for comparison with the Linux
// library's (real_tables_test.sh).
int Listing(const Driver& driver, const std::string& root) {
  CHECK(driver.module, "LoadLibrary failed");
  if (!driver.module) return 1;
  Connection c(driver);
  const std::string listing = realtables::Listing(
      driver.Calls(), driver.At<decltype(&SQLTables)>(SQL_API_SQLTABLES), c.dbc, WindowsPath(root));
  std::fwrite(listing.data(), 1, listing.size(), stdout);
  return failures;
}

std::string RegistryValue(HKEY root, const std::string& path, const char* name) {
  char value[512] = {};
  DWORD size = sizeof value;
  if (::RegGetValueA(root, path.c_str(), name, RRF_RT_REG_SZ, nullptr, value, &size) != ERROR_SUCCESS)
    return "(none)";
  return value;
}

// ---- Dialogs ----------------------------------------------------------------

// Answers the next dialog with a caption, from a second thread: records what
// its fields show, types into them and presses a button.
class DialogAnswer {
 public:
  // mustHave: a field id the window must have, or 0 for a message box (a
  // window with none of the fields 100 to 103).
  DialogAnswer(const char* caption, std::map<int, std::string> typed, int button, int mustHave = 0)
      : caption_(caption), typed_(std::move(typed)), button_(button), mustHave_(mustHave) {
    thread_ = ::CreateThread(nullptr, 0, Run, this, 0, nullptr);
  }
  ~DialogAnswer() {
    ::WaitForSingleObject(thread_, 20000);
    ::CloseHandle(thread_);
  }
  DialogAnswer(const DialogAnswer&) = delete;
  DialogAnswer& operator=(const DialogAnswer&) = delete;

  // Waits for the thread; true when the dialog was found and answered.
  bool Done() {
    ::WaitForSingleObject(thread_, 20000);
    return found_;
  }
  std::string Shown(int id) const {
    auto it = shown_.find(id);
    return it == shown_.end() ? std::string("(no field)") : it->second;
  }
  bool Enabled(int id) const { return enabled_.count(id) && enabled_.at(id); }
  // The text of a message box.
  const std::string& Message() const { return message_; }

 private:
  static DWORD WINAPI Run(void* self) {
    static_cast<DialogAnswer*>(self)->Answer();
    return 0;
  }
  void Answer() {
    for (int i = 0; i < 200 && !found_; ++i) {
      HWND dialog = nullptr;
      while ((dialog = ::FindWindowExA(nullptr, dialog, "#32770", caption_)) != nullptr) {
        if (!::IsWindowVisible(dialog)) continue;
        bool fields = false;
        for (int id : {100, 101, 102, 103}) fields = fields || ::GetDlgItem(dialog, id);
        if (mustHave_ ? ::GetDlgItem(dialog, mustHave_) != nullptr : !fields) break;
      }
      if (!dialog) {
        ::Sleep(50);
        continue;
      }
      char message[512] = {};
      ::GetDlgItemTextA(dialog, 0xFFFF, message, sizeof message);
      message_ = message;
      for (int id : {100, 101, 102, 103}) {
        HWND field = ::GetDlgItem(dialog, id);
        if (!field) continue;
        char text[256] = {};
        ::GetWindowTextA(field, text, sizeof text);
        shown_[id] = text;
        enabled_[id] = ::IsWindowEnabled(field) != 0;
      }
      for (const auto& [id, text] : typed_) ::SetDlgItemTextA(dialog, id, text.c_str());
      ::PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(button_, BN_CLICKED),
                     reinterpret_cast<LPARAM>(::GetDlgItem(dialog, button_)));
      found_ = true;
    }
  }

  const char* caption_;
  std::map<int, std::string> typed_;
  int button_;
  int mustHave_;
  std::string message_;
  HANDLE thread_ = nullptr;
  std::atomic<bool> found_{false};
  std::map<int, std::string> shown_;
  std::map<int, bool> enabled_;
};

// With odbccp32 disabled for Wine (the test sets
// WINEDLLOVERRIDES=odbccp32=d), a connection through a data source name asks
// the installer for several entries: the "installer library missing" box is
// shown once for the process, answered OK by a second thread that counts
// every such box, and each connection then goes on as without an entry, to
// the directory ".".
int NoInstaller(const Driver& driver) {
  CHECK(driver.module, "LoadLibrary failed");
  if (!driver.module) return 1;
  CHECK(::LoadLibraryA("odbccp32.dll") == nullptr, "odbccp32 is not disabled");
  std::atomic<int> boxes{0};
  std::atomic<bool> stop{false};
  std::string text;
  std::thread answerer([&] {
    while (!stop) {
      HWND box = ::FindWindowExA(nullptr, nullptr, "#32770", "ODBC Installer Error");
      if (!box || !::IsWindowVisible(box)) {
        ::Sleep(20);
        continue;
      }
      char message[512] = {};
      ::GetDlgItemTextA(box, 0xFFFF, message, sizeof message);
      text = message;
      ++boxes;
      ::PostMessageA(box, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED),
                     reinterpret_cast<LPARAM>(::GetDlgItem(box, IDOK)));
      // The same box is counted once: wait until it has gone.
      for (int i = 0; i < 200 && ::IsWindow(box); ++i) ::Sleep(10);
    }
  });
  auto connect = driver.At<decltype(&SQLConnect)>(SQL_API_SQLCONNECT);
  const DWORD start = ::GetTickCount();
  {
    Connection c(driver);
    SQLRETURN rc = connect(c.dbc, (SQLCHAR*)"MeridolaWineTest", SQL_NTS, nullptr, 0, nullptr, 0);
    CHECK(rc == SQL_SUCCESS, "SQLConnect: %d", rc);
  }
  const DWORD took = ::GetTickCount() - start;
  {
    Connection c(driver);
    std::string out;
    SQLRETURN rc = c.Connect("DSN=MeridolaWineTest", SQL_DRIVER_NOPROMPT, &out);
    CHECK(rc == SQL_SUCCESS && out == "DSN=MeridolaWineTest;DBQ=.;SERVER=NotTheServer",
          "SQLDriverConnect: %d \"%s\"", rc, out.c_str());
  }
  // Time for a late box to show.
  ::Sleep(1500);
  stop = true;
  answerer.join();
  CHECK(boxes == 1, "%d installer boxes", boxes.load());
  CHECK(text == "The ODBC installer DLL (ODBCCP32.DLL) is not installed on this system.",
        "the box said \"%s\"", text.c_str());
  std::printf("installer boxes: %d, first connection %lu ms\n", boxes.load(), took);
  return failures;
}

int Dialogs(const Driver& driver) {
  CHECK(driver.module, "LoadLibrary failed");
  if (!driver.module) return 1;

  // The directory dialog of SQLDriverConnect: what it shows, what OK keeps.
  struct Case {
    const char* in;
    SQLUSMALLINT completion;
    const char* shown;
    const char* typed;
    int button;
    SQLRETURN rc;
    const char* out;
  } cases[] = {
      {"DRIVER={Meridola};DBQ=C:\\old", SQL_DRIVER_PROMPT, "C:\\old", " C:\\data\\ ", IDOK,
       SQL_SUCCESS, "DRIVER={Meridola};DBQ=C:\\data;SERVER=NotTheServer"},
      {"DRIVER={Meridola};DBQ=", SQL_DRIVER_COMPLETE, "", "   ", IDOK, SQL_SUCCESS,
       "DRIVER={Meridola};DBQ=.;SERVER=NotTheServer"},
      {"DRIVER={Meridola};DBQ=", SQL_DRIVER_COMPLETE_REQUIRED, "", "D:\\maps\\\\", IDOK, SQL_SUCCESS,
       "DRIVER={Meridola};DBQ=D:\\maps\\;SERVER=NotTheServer"},
      {"DRIVER={Meridola};DBQ=C:\\old", SQL_DRIVER_PROMPT, "C:\\old", "C:\\other", IDCANCEL,
       SQL_NO_DATA_FOUND, ""},
  };
  for (const Case& k : cases) {
    Connection c(driver);
    DialogAnswer answer("Database", {{100, k.typed}}, k.button, 100);
    std::string out;
    SQLRETURN rc = c.Connect(k.in, k.completion, &out);
    CHECK(answer.Done(), "no dialog \"Database\" for %s", k.in);
    CHECK(answer.Shown(100) == k.shown, "%s: the dialog showed \"%s\"", k.in, answer.Shown(100).c_str());
    CHECK(rc == k.rc, "%s, typed \"%s\": %d", k.in, k.typed, rc);
    CHECK(out == k.out, "%s, typed \"%s\": \"%s\"", k.in, k.typed, out.c_str());
    if (k.rc == SQL_NO_DATA_FOUND) {
      // Cancel leaves the connection unconnected: it can connect now.
      CHECK(SQL_SUCCEEDED(c.Connect("DRIVER={Meridola};DBQ=C:\\x", SQL_DRIVER_NOPROMPT)),
            "connect after Cancel");
    }
  }

  // The setup dialog through its procedure: it shows the record, a locked
  // name cannot be edited, OK hands back the fields as typed, Cancel nothing.
  auto dlgSetup = driver.At<DLGPROC>(334);
  CHECK(dlgSetup, "no dlgSetup");
  if (dlgSetup) {
    platform::SetupDialogFields fields;
    fields.name = "Maps";
    fields.database = "C:\\maps";
    fields.remoteHost = "host";
    fields.remotePort = "99";
    fields.nameLocked = true;
    {
      DialogAnswer answer("Setup", {{100, " D:\\vmap\\ "}, {102, " h2 "}, {103, "1234"}}, IDOK, 101);
      INT_PTR r = ::DialogBoxParamA(driver.module, "DLGSETUP", nullptr, dlgSetup,
                                    reinterpret_cast<LPARAM>(&fields));
      CHECK(answer.Done() && r == 1, "setup dialog OK: %d", static_cast<int>(r));
      CHECK(answer.Shown(101) == "Maps" && answer.Shown(100) == "C:\\maps" &&
                answer.Shown(102) == "host" && answer.Shown(103) == "99",
            "setup dialog showed %s|%s|%s|%s", answer.Shown(101).c_str(), answer.Shown(100).c_str(),
            answer.Shown(102).c_str(), answer.Shown(103).c_str());
      CHECK(!answer.Enabled(101) && answer.Enabled(100), "the locked name field is enabled");
      CHECK(fields.name == "Maps" && fields.database == " D:\\vmap\\ " && fields.remoteHost == " h2 " &&
                fields.remotePort == "1234",
            "setup fields %s|%s|%s|%s", fields.name.c_str(), fields.database.c_str(),
            fields.remoteHost.c_str(), fields.remotePort.c_str());
    }
    {
      DialogAnswer answer("Setup", {{101, "Other"}}, IDCANCEL, 101);
      fields.nameLocked = false;
      INT_PTR r = ::DialogBoxParamA(driver.module, "DLGSETUP", nullptr, dlgSetup,
                                    reinterpret_cast<LPARAM>(&fields));
      CHECK(answer.Done() && r == 0, "setup dialog Cancel: %d", static_cast<int>(r));
      CHECK(answer.Enabled(101), "the name field is disabled");
      CHECK(fields.name == "Maps", "Cancel changed the name to %s", fields.name.c_str());
    }
  }
  return failures;
}

// ConfigDSN, called as the ODBC administrator calls it, with the setup
// dialog and the overwrite question answered from a second thread.
int Setup(const Driver& driver) {
  CHECK(driver.module, "LoadLibrary failed");
  if (!driver.module) return 1;
  auto configDsn = driver.At<BOOL(WINAPI*)(HWND, WORD, LPCSTR, LPCSTR)>(335);
  CHECK(configDsn, "no ConfigDSN");
  if (!configDsn) return failures;
  const char* kName = "MeridolaSetupTest";
  const std::string kKey = std::string("Software\\ODBC\\ODBC.INI\\") + kName;
  HWND parent = ::GetDesktopWindow();
  static const char kAdd[] = "DSN=MeridolaSetupTest\0DBQ=C:\\new\0";

  {
    // Adding a data source that exists: the dialog, then the question;
    // Cancel leaves the entry as it was.
    UserDataSource existing(kName, {{"Driver", "Meridola"}, {"DBQ", "C:\\old"}, {"RemoteHost", "h1"}});
    DialogAnswer dialog("Setup", {}, IDOK, 101);
    DialogAnswer question("Setup", {}, IDCANCEL, 0);
    BOOL r = configDsn(parent, ODBC_ADD_DSN, "Meridola", kAdd);
    CHECK(dialog.Done(), "no setup dialog");
    CHECK(dialog.Shown(101) == kName && dialog.Shown(100) == "C:\\new" && !dialog.Enabled(101),
          "the dialog showed %s (%s) %s", dialog.Shown(101).c_str(),
          dialog.Enabled(101) ? "enabled" : "locked", dialog.Shown(100).c_str());
    CHECK(question.Done(), "no overwrite question");
    CHECK(question.Message() == "Data source already exists.  OK to overwrite it?", "asked \"%s\"",
          question.Message().c_str());
    CHECK(r == FALSE, "ConfigDSN answered %d after Cancel", r);
    CHECK(RegistryValue(HKEY_CURRENT_USER, kKey, "DBQ") == "C:\\old" &&
              RegistryValue(HKEY_CURRENT_USER, kKey, "RemoteHost") == "h1" &&
              RegistryValue(HKEY_CURRENT_USER, kKey, "Driver") == "Meridola",
          "the entry changed: DBQ %s, RemoteHost %s, Driver %s",
          RegistryValue(HKEY_CURRENT_USER, kKey, "DBQ").c_str(),
          RegistryValue(HKEY_CURRENT_USER, kKey, "RemoteHost").c_str(),
          RegistryValue(HKEY_CURRENT_USER, kKey, "Driver").c_str());
  }
  {
    // OK to both: the entry holds what was typed, tidied.
    UserDataSource existing(kName, {{"Driver", "Meridola"}, {"DBQ", "C:\\old"}});
    DialogAnswer dialog("Setup", {{100, " D:\\typed\\ "}, {102, " h3 "}}, IDOK, 101);
    DialogAnswer question("Setup", {}, IDOK, 0);
    BOOL r = configDsn(parent, ODBC_ADD_DSN, "Meridola", kAdd);
    CHECK(dialog.Done() && question.Done() && r == TRUE, "OK to the question: %d", r);
    CHECK(RegistryValue(HKEY_CURRENT_USER, kKey, "DBQ") == "D:\\typed" &&
              RegistryValue(HKEY_CURRENT_USER, kKey, "RemoteHost") == "h3",
          "the entry: DBQ %s, RemoteHost %s", RegistryValue(HKEY_CURRENT_USER, kKey, "DBQ").c_str(),
          RegistryValue(HKEY_CURRENT_USER, kKey, "RemoteHost").c_str());
  }
  {
    // Cancel in the dialog itself: no question, nothing written.
    UserDataSource existing(kName, {{"Driver", "Meridola"}, {"DBQ", "C:\\old"}});
    DialogAnswer dialog("Setup", {{100, "C:\\typed"}}, IDCANCEL, 101);
    BOOL r = configDsn(parent, ODBC_ADD_DSN, "Meridola", kAdd);
    CHECK(dialog.Done() && r == FALSE, "Cancel in the dialog: %d", r);
    CHECK(RegistryValue(HKEY_CURRENT_USER, kKey, "DBQ") == "C:\\old", "the entry changed: DBQ %s",
          RegistryValue(HKEY_CURRENT_USER, kKey, "DBQ").c_str());
  }
  {
    // Without a parent window nobody is asked: the entry is replaced.
    UserDataSource existing(kName, {{"Driver", "Meridola"}, {"DBQ", "C:\\old"}, {"RemoteHost", "h1"}});
    BOOL r = configDsn(nullptr, ODBC_ADD_DSN, "Meridola",
                       "DSN=MeridolaSetupTest\0DBQ=C:\\new\0RemotePort=77\0");
    CHECK(r == TRUE, "ConfigDSN without a window: %d", r);
    CHECK(RegistryValue(HKEY_CURRENT_USER, kKey, "DBQ") == "C:\\new" &&
              RegistryValue(HKEY_CURRENT_USER, kKey, "RemotePort") == "77" &&
              RegistryValue(HKEY_CURRENT_USER, kKey, "RemoteHost") == "",
          "the entry: DBQ %s, RemotePort %s, RemoteHost %s",
          RegistryValue(HKEY_CURRENT_USER, kKey, "DBQ").c_str(),
          RegistryValue(HKEY_CURRENT_USER, kKey, "RemotePort").c_str(),
          RegistryValue(HKEY_CURRENT_USER, kKey, "RemoteHost").c_str());
  }
  {
    // Through the installer, as the ODBC administrator adds a data source:
    // odbccp32 loads the driver's Setup library and calls its ConfigDSN.
    HKEY key = nullptr;
    const char* kDriverKey = "Software\\ODBC\\ODBCINST.INI\\Meridola Wine Test";
    char path[MAX_PATH + 1] = {};
    ::GetModuleFileNameA(driver.module, path, sizeof path);
    bool registered = ::RegCreateKeyExA(HKEY_LOCAL_MACHINE, kDriverKey, 0, nullptr, 0, KEY_WRITE,
                                        nullptr, &key, nullptr) == ERROR_SUCCESS;
    CHECK(registered, "cannot register the driver");
    if (registered) {
      for (const char* name : {"Driver", "Setup"})
        ::RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(path),
                         static_cast<DWORD>(std::strlen(path) + 1));
      ::RegCloseKey(key);
      UserDataSource cleanup(kName, {});
      // Looked up at run time: the program does not import odbccp32, so
      // that the installer test can run it with odbccp32 disabled.
      HMODULE installer = ::LoadLibraryA("odbccp32.dll");
      auto configDataSource = reinterpret_cast<decltype(&::SQLConfigDataSource)>(
          reinterpret_cast<void*>(installer ? ::GetProcAddress(installer, "SQLConfigDataSource") : nullptr));
      CHECK(configDataSource, "no SQLConfigDataSource in odbccp32");
      BOOL r = configDataSource ? configDataSource(nullptr, ODBC_ADD_DSN, "Meridola Wine Test",
                                                   "DSN=MeridolaSetupTest\0DBQ=C:\\installer\0")
                                : FALSE;
      CHECK(r == TRUE, "SQLConfigDataSource: %d", r);
      CHECK(RegistryValue(HKEY_CURRENT_USER, kKey, "DBQ") == "C:\\installer", "the entry: DBQ %s",
            RegistryValue(HKEY_CURRENT_USER, kKey, "DBQ").c_str());
      ::RegDeleteKeyA(HKEY_LOCAL_MACHINE, kDriverKey);
      ::RegDeleteKeyA(HKEY_LOCAL_MACHINE, kKey.c_str());
    }
  }
  {
    // Malformed attributes and a removal without a name fail at once.
    UserDataSource existing(kName, {{"Driver", "Meridola"}, {"DBQ", "C:\\old"}});
    CHECK(configDsn(nullptr, ODBC_ADD_DSN, "Meridola", "=x\0") == FALSE, "\"=x\" accepted");
    CHECK(configDsn(nullptr, ODBC_REMOVE_DSN, "Meridola", "DBQ=C:\\x\0") == FALSE,
          "removal without a name");
    // Names against the installer's rule, line breaks and unknown request
    // codes fail too, whatever the request.
    static const char kForged[] = "DSN=x]\nDriver=C:\\e.dll\n[MeridolaSetupTest\0DBQ=C:\\x\0";
    for (WORD request : {ODBC_ADD_DSN, ODBC_CONFIG_DSN, ODBC_REMOVE_DSN})
      CHECK(configDsn(nullptr, request, "Meridola", kForged) == FALSE, "forged name, request %u",
            request);
    CHECK(configDsn(nullptr, ODBC_CONFIG_DSN, "Meridola", "DSN=Meridola!Test\0DBQ=C:\\x\0") == FALSE,
          "a name with \"!\" accepted");
    CHECK(configDsn(nullptr, ODBC_CONFIG_DSN, "Meridola",
                    "DSN=MeridolaSetupTest\0DBQ=C:\\x\r\nDriver=C:\\e.dll\0") == FALSE,
          "a line break accepted");
    for (WORD request : {0, 7, 99})
      CHECK(configDsn(nullptr, request, "Meridola", "DSN=MeridolaSetupTest\0DBQ=C:\\x\0") == FALSE,
            "request %u accepted", request);
    CHECK(RegistryValue(HKEY_CURRENT_USER, kKey, "DBQ") == "C:\\old", "the entry changed");
  }
  return failures;
}

}  // namespace

int main(int argc, char** argv) {
  std::setvbuf(stdout, nullptr, _IONBF, 0);
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s exports|messages|sql|dialogs <dll> [args...]\n", argv[0]);
    return 2;
  }
  std::string command = argv[1];
  Driver driver(argv[2]);
  int result;
  if (command == "exports")
    result = Exports(driver);
  else if (command == "messages" && argc == 4)
    result = Messages(driver, argv[2], argv[3]);
  else if (command == "sql" && argc >= 5)
    result = Sql(driver, argv[3], argc - 4, argv + 4);
  else if (command == "datasource" && argc == 4)
    result = DataSource(driver, argv[3]);
  else if (command == "tempfiles" && argc == 4)
    result = TempFiles(driver, argv[3]);
  else if (command == "killed" && argc == 4)
    result = Killed(driver, argv[2], argv[3]);
  else if (command == "killedchild" && argc == 6)
    return KilledChild(driver, argv[3], std::atoi(argv[4]), argv[5]);
  else if (command == "tables")
    result = Tables(driver);
  else if (command == "listing" && argc == 4)
    result = Listing(driver, argv[3]);
  else if (command == "setup")
    result = Setup(driver);
  else if (command == "dialogs")
    result = Dialogs(driver);
  else if (command == "noinstaller")
    result = NoInstaller(driver);
  else {
    std::fprintf(stderr, "unknown command or arguments\n");
    return 2;
  }
  std::printf("%s: %s\n", command.c_str(), result == 0 ? "all checks held" : "FAILED");
  return result == 0 ? 0 : 1;
}
