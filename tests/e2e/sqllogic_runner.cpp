// Runs sqllogictest-style files through the ODBC Driver Manager.
//
//   sqllogic_runner <database directory> <file.test>...
//
// The driver under test is registered in a private unixODBC configuration
// (see harness.h) and connected to with DRIVER=...;DBQ=<directory>.
//
// File format (blocks are separated by blank lines; "#" starts a comment):
//
//   statement ok
//   <SQL text, one or more lines>
//
//   statement error <native error> [<SQLSTATE>]
//   <SQL text>
//
//   query
//   <SQL text>
//   ----
//   <expected rows: values separated by a tab, NULL for NULL, (empty) for
//    the empty text; each value as SQLGetData delivers it as SQL_C_CHAR>
//
//   connect <keyword=value;...>
//
// reconnects with those keywords added to the connection string, for the
// rest of the file (a blank "connect" goes back to the plain string).
//
// "query rowsort" compares the rows after sorting both sides, for results
// whose order is not defined.
//
// The driver's temporary files go to a private folder (TMPDIR), which must be
// empty again after every block: a block whose statement leaves a file
// behind once it is freed fails. "error <native>" may follow a query's "----"
// line instead of rows, for a failure that shows only at SQLFetch/SQLGetData.
#include <sql.h>
#include <sqlext.h>

#include <stdlib.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "harness.h"

namespace {

struct Block {
  int line = 0;
  std::string kind;  // "statement ok", "statement error", "query", "connect"
  bool rowsort = false;
  long expectedNative = 0;
  std::string expectedState;
  std::string sql;
  std::vector<std::string> rows;
  bool expectFetchError = false;
};

std::string Trim(const std::string& s) {
  size_t b = s.find_first_not_of(" \t\r");
  size_t e = s.find_last_not_of(" \t\r");
  return b == std::string::npos ? "" : s.substr(b, e - b + 1);
}

// The private folder of the driver's temporary files.
std::string g_tempDir;

// Names of the files left in the private folder; removes them.
std::string LeftoverFiles() {
  std::string names;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(g_tempDir, ec)) {
    names += " " + entry.path().filename().string();
    std::filesystem::remove(entry.path(), ec);
  }
  return names;
}

std::vector<Block> ReadBlocks(const char* path, bool& ok) {
  std::ifstream in(path);
  ok = static_cast<bool>(in);
  std::vector<Block> blocks;
  std::string line;
  int number = 0;
  Block* current = nullptr;
  enum { kNone, kSql, kRows } state = kNone;
  while (std::getline(in, line)) {
    ++number;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (state == kNone) {
      std::string t = Trim(line);
      if (t.empty() || t[0] == '#') continue;
      blocks.emplace_back();
      current = &blocks.back();
      current->line = number;
      std::istringstream words(t);
      std::string w1, w2;
      words >> w1 >> w2;
      if (w1 == "statement" && w2 == "ok") {
        current->kind = "statement ok";
      } else if (w1 == "statement" && w2 == "error") {
        current->kind = "statement error";
        words >> current->expectedNative >> current->expectedState;
      } else if (w1 == "connect") {
        current->kind = "connect";
        current->sql = w2;
      } else if (w1 == "query") {
        current->kind = "query";
        current->rowsort = w2 == "rowsort";
      } else {
        current->kind = "bad: " + t;
      }
      state = kSql;
      continue;
    }
    if (state == kSql) {
      if (line.empty()) {
        state = kNone;
      } else if (line == "----") {
        state = kRows;
      } else {
        if (!current->sql.empty()) current->sql += "\n";
        current->sql += line;
      }
      continue;
    }
    // kRows
    if (line.empty()) {
      state = kNone;
    } else if (current->rows.empty() && line.rfind("error ", 0) == 0 && !current->expectFetchError) {
      current->expectFetchError = true;
      current->expectedNative = std::strtol(line.c_str() + 6, nullptr, 10);
    } else {
      current->rows.push_back(line);
    }
  }
  return blocks;
}

struct Error {
  std::string state;
  long native = 0;
  std::string text;
};

Error LastError(SQLHSTMT stmt) {
  Error e;
  SQLCHAR state[6] = {};
  SQLINTEGER native = 0;
  SQLCHAR text[600] = {};
  SQLSMALLINT length = 0;
  if (SQL_SUCCEEDED(SQLError(nullptr, nullptr, stmt, state, &native, text, sizeof text, &length))) {
    e.state = reinterpret_cast<char*>(state);
    e.native = native;
    e.text = reinterpret_cast<char*>(text);
  }
  return e;
}

// Fetches every row as tab-separated text; false on a failure (in error).
bool FetchAll(SQLHSTMT stmt, std::vector<std::string>& rows, Error& error) {
  SQLSMALLINT columns = 0;
  if (!SQL_SUCCEEDED(SQLNumResultCols(stmt, &columns))) {
    error = LastError(stmt);
    return false;
  }
  for (;;) {
    SQLRETURN rc = SQLFetch(stmt);
    if (rc == SQL_NO_DATA) return true;
    if (!SQL_SUCCEEDED(rc)) {
      error = LastError(stmt);
      return false;
    }
    std::string row;
    for (SQLUSMALLINT c = 1; c <= columns; ++c) {
      std::string value;
      bool isNull = false;
      for (;;) {
        char buffer[256];
        SQLLEN length = 0;
        rc = SQLGetData(stmt, c, SQL_C_CHAR, buffer, sizeof buffer, &length);
        if (rc == SQL_NO_DATA) break;
        if (!SQL_SUCCEEDED(rc)) {
          error = LastError(stmt);
          return false;
        }
        if (length == SQL_NULL_DATA) {
          isNull = true;
          break;
        }
        value += buffer;
        if (rc == SQL_SUCCESS) break;
      }
      if (c > 1) row += '\t';
      row += isNull ? "NULL" : (value.empty() ? "(empty)" : value);
    }
    rows.push_back(row);
  }
}

// With an ODBC 3 environment unixODBC sends SQLFetch to the driver's
// SQLExtendedFetch and maps SQLSTATEs to their ODBC 3 forms, so only native
// errors are compared.
bool odbc3 = false;

// Connects dbc with the base string and, when given, more keywords.
bool Connect(SQLHDBC dbc, const std::string& base, const std::string& more) {
  const std::string connection = more.empty() ? base : base + ";" + more;
  SQLCHAR out[1024];
  SQLSMALLINT outLength = 0;
  return SQL_SUCCEEDED(SQLDriverConnect(dbc, nullptr, (SQLCHAR*)connection.c_str(), SQL_NTS, out,
                                        sizeof out, &outLength, SQL_DRIVER_NOPROMPT));
}

int RunFile(SQLHDBC dbc, const std::string& base, const char* path) {
  bool ok = false;
  std::vector<Block> blocks = ReadBlocks(path, ok);
  if (!ok) {
    std::printf("%s: cannot read\n", path);
    return 1;
  }
  int failures = 0;
  bool reconnected = false;
  for (const Block& b : blocks) {
    auto fail = [&](const std::string& why) {
      ++failures;
      std::printf("%s:%d: FAILED: %s\n  %s\n", path, b.line, b.sql.c_str(), why.c_str());
    };
    if (b.kind.rfind("bad: ", 0) == 0) {
      fail("unknown directive " + b.kind.substr(5));
      continue;
    }
    if (b.kind == "connect") {
      SQLDisconnect(dbc);
      reconnected = true;
      if (!Connect(dbc, base, b.sql)) fail("cannot connect with " + b.sql);
      continue;
    }
    SQLHSTMT stmt = nullptr;
    SQLAllocStmt(dbc, &stmt);
    SQLRETURN rc = SQLExecDirect(stmt, (SQLCHAR*)b.sql.c_str(), SQL_NTS);
    bool executed = SQL_SUCCEEDED(rc) || rc == SQL_NO_DATA;
    Error error;
    if (!executed) error = LastError(stmt);
    if (b.kind == "statement ok") {
      if (!executed) fail("error " + std::to_string(error.native) + " " + error.state + " " + error.text);
    } else if (b.kind == "statement error") {
      if (executed) {
        fail("succeeded, expected error " + std::to_string(b.expectedNative));
      } else if (error.native != b.expectedNative ||
                 (!odbc3 && !b.expectedState.empty() && error.state != b.expectedState)) {
        fail("error " + std::to_string(error.native) + " " + error.state + " " + error.text +
             ", expected " + std::to_string(b.expectedNative) + " " + b.expectedState);
      }
    } else {
      std::vector<std::string> rows;
      if (!executed) {
        fail("error " + std::to_string(error.native) + " " + error.state + " " + error.text);
      } else if (!FetchAll(stmt, rows, error)) {
        if (!b.expectFetchError || error.native != b.expectedNative)
          fail("fetch error " + std::to_string(error.native) + " " + error.state + " " + error.text);
      } else if (b.expectFetchError) {
        fail("fetched, expected error " + std::to_string(b.expectedNative));
      } else {
        std::vector<std::string> expected = b.rows;
        if (b.rowsort) {
          std::sort(rows.begin(), rows.end());
          std::sort(expected.begin(), expected.end());
        }
        if (rows != expected) {
          std::string got;
          for (const auto& r : rows) got += "\n    " + r;
          std::string want;
          for (const auto& r : expected) want += "\n    " + r;
          fail("rows differ; got:" + got + "\n  expected:" + want);
        }
      }
    }
    SQLFreeStmt(stmt, SQL_DROP);
    const std::string left = LeftoverFiles();
    if (!left.empty()) fail("temporary files left behind:" + left);
  }
  if (reconnected) {
    SQLDisconnect(dbc);
    if (!Connect(dbc, base, "")) ++failures;
  }
  std::printf("%s: %zu blocks, %d failed\n", path, blocks.size(), failures);
  return failures;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], "--odbc3") == 0) {
    odbc3 = true;
    --argc, ++argv;
  }
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s [--odbc3] <database directory> <file.test>...\n", argv[0]);
    return 2;
  }
  harness::Config();
  {
    const char* base = getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/sqllogic-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) {
      std::perror("mkdtemp");
      return 2;
    }
    g_tempDir = pattern;
    setenv("TMPDIR", g_tempDir.c_str(), 1);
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
  for (int i = 2; i < argc; ++i) failures += RunFile(dbc, connection, argv[i]);
  SQLDisconnect(dbc);
  SQLFreeConnect(dbc);
  SQLFreeEnv(env);
  std::error_code ec;
  std::filesystem::remove_all(g_tempDir, ec);
  return failures == 0 ? 0 : 1;
}
