/*
 * Reads a test file into blocks and runs them in file order on one open connection, comparing each
 * outcome with what the block expects. ReadBlocks does the parsing. RunFile gives each executed
 * block its own statement handle, and LastError and FetchAll turn the driver's answers into text
 * that can be compared. The connection outlives the blocks, so a "connect" block changes it for
 * the ones after it. A block's statement is dropped before the temporary folder is checked,
 * because an open result may still own a file there.
 */
#include "sqllogic.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace sqllogic {

namespace {

// What a field holds depends on kind: sql is the keyword list for "connect", and expectedNative
// serves both "statement error" and a query's "error" line.
struct Block {
  int line = 0;
  std::string kind;  // "statement ok", "statement error", "query", "connect"
  bool rowsort = false;
  long expectedNative = 0;
  // Empty means that the SQLSTATE is not compared.
  std::string expectedState;
  std::string sql;
  std::vector<std::string> rows;
  bool expectFetchError = false;
  std::string onlyIf, skipIf;  // build names of onlyif/skipif lines
};

std::string Trim(const std::string& s) {
  // With nothing but blanks both searches give npos, and substr(npos) would throw, hence the test
  // before it.
  size_t b = s.find_first_not_of(" \t\r");
  size_t e = s.find_last_not_of(" \t\r");
  return b == std::string::npos ? "" : s.substr(b, e - b + 1);
}

// Names of the files left in the private folder; removes them.
std::string LeftoverFiles(const std::string& tempDir) {
  std::string names;
  std::error_code ec;
  // The error_code form makes a folder that cannot be opened look empty instead of throwing.
  // Removing what is found charges a stray file to one block only.
  for (const auto& entry : std::filesystem::directory_iterator(tempDir, ec)) {
    names += " " + entry.path().filename().string();
    std::filesystem::remove(entry.path(), ec);
  }
  return names;
}

// A state machine over lines: kNone looks for a directive, kSql collects text up to "----" or an
// empty line, kRows collects expected rows up to an empty line.
std::vector<Block> ReadBlocks(const char* path, bool& ok) {
  std::ifstream in(path);
  ok = static_cast<bool>(in);
  std::vector<Block> blocks;
  std::string line;
  int number = 0;
  // Points into blocks, whose elements move when the vector grows, so it must be set again after
  // every emplace_back.
  Block* current = nullptr;
  std::string onlyIf, skipIf;
  enum { kNone, kSql, kRows } state = kNone;
  while (std::getline(in, line)) {
    ++number;
    // Files with CRLF ends would otherwise have no empty lines to end a block, and each expected
    // row would carry a '\r'.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (state == kNone) {
      std::string t = Trim(line);
      if (t.empty() || t[0] == '#') continue;
      std::istringstream words(t);
      std::string w1, w2;
      words >> w1 >> w2;
      if (w1 == "onlyif" || w1 == "skipif") {
        (w1 == "onlyif" ? onlyIf : skipIf) = w2;
        continue;
      }
      blocks.emplace_back();
      current = &blocks.back();
      current->line = number;
      // The pending build names go to this block alone; clearing them keeps the next block
      // unmarked.
      current->onlyIf = onlyIf;
      current->skipIf = skipIf;
      onlyIf.clear();
      skipIf.clear();
      if (w1 == "statement" && w2 == "ok") {
        current->kind = "statement ok";
      } else if (w1 == "statement" && w2 == "error") {
        current->kind = "statement error";
        // "statement error 301" gives 301 and leaves the state empty.
        words >> current->expectedNative >> current->expectedState;
      } else if (w1 == "connect") {
        current->kind = "connect";
        // Only one word is taken, so the keywords cannot contain blanks.
        current->sql = w2;
      } else if (w1 == "query") {
        current->kind = "query";
        current->rowsort = w2 == "rowsort";
      } else {
        // Kept as a block so that RunFile can report it with its line number, while the lines
        // below it are consumed as its text.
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
      // Only the first line after "----" can be this marker: "error 1011" gives 1011, read from
      // offset 6. Once a row has been stored, such a line is an ordinary row.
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

// Must run before the next call on stmt, which would discard the diagnostics. When there is none,
// the Error stays empty with native 0.
Error LastError(const OdbcCalls& odbc, SQLHSTMT stmt) {
  Error e;
  SQLCHAR state[6] = {};
  SQLINTEGER native = 0;
  SQLCHAR text[600] = {};
  SQLSMALLINT length = 0;
  if (SQL_SUCCEEDED(odbc.error(nullptr, nullptr, stmt, state, &native, text, sizeof text, &length))) {
    e.state = reinterpret_cast<char*>(state);
    e.native = native;
    e.text = reinterpret_cast<char*>(text);
  }
  return e;
}

// Fetches every row as tab-separated text; false on a failure (in error).
bool FetchAll(const OdbcCalls& odbc, SQLHSTMT stmt, std::vector<std::string>& rows, Error& error) {
  SQLSMALLINT columns = 0;
  if (!SQL_SUCCEEDED(odbc.numResultCols(stmt, &columns))) {
    error = LastError(odbc, stmt);
    return false;
  }
  for (;;) {
    SQLRETURN rc = odbc.fetch(stmt);
    if (rc == SQL_NO_DATA) return true;
    if (!SQL_SUCCEEDED(rc)) {
      error = LastError(odbc, stmt);
      return false;
    }
    std::string row;
    for (SQLUSMALLINT c = 1; c <= columns; ++c) {
      std::string value;
      bool isNull = false;
      // A long value comes in pieces: SQL_SUCCESS_WITH_INFO means more is waiting, SQL_SUCCESS
      // ends it. 300 characters arrive as 255 and then 45, as each piece gives a byte to the
      // terminator.
      for (;;) {
        char buffer[256];
        SQLLEN length = 0;
        rc = odbc.getData(stmt, c, SQL_C_CHAR, buffer, sizeof buffer, &length);
        if (rc == SQL_NO_DATA) break;
        if (!SQL_SUCCEEDED(rc)) {
          error = LastError(odbc, stmt);
          return false;
        }
        // Tested before buffer is used, since a NULL puts no text there.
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

}  // namespace

// Connects dbc with the base string and, when given, more keywords.
bool Connect(const OdbcCalls& odbc, SQLHDBC dbc, const std::string& base, const std::string& more) {
  const std::string connection = more.empty() ? base : base + ";" + more;
  SQLCHAR out[1024];
  SQLSMALLINT outLength = 0;
  return SQL_SUCCEEDED(odbc.driverConnect(dbc, nullptr, (SQLCHAR*)connection.c_str(), SQL_NTS, out,
                                          sizeof out, &outLength, SQL_DRIVER_NOPROMPT));
}

int RunFile(const OdbcCalls& odbc, SQLHDBC dbc, const char* path, const RunOptions& options) {
  const char* build = options.build;
  const std::string& tempDir = options.tempDir;
  bool ok = false;
  std::vector<Block> blocks = ReadBlocks(path, ok);
  if (!ok) {
    std::printf("%s: cannot read\n", path);
    return 1;
  }
  int failures = 0;
  int skipped = 0;
  bool reconnected = false;
  for (const Block& b : blocks) {
    if ((!b.onlyIf.empty() && b.onlyIf != build) || b.skipIf == build) {
      ++skipped;
      continue;
    }
    // Counts reports, not blocks: a block with wrong rows that also leaves a file behind adds two.
    auto fail = [&](const std::string& why) {
      ++failures;
      std::printf("%s:%d: FAILED: %s\n  %s\n", path, b.line, b.sql.c_str(), why.c_str());
    };
    if (b.kind.rfind("bad: ", 0) == 0) {
      fail("unknown directive " + b.kind.substr(5));
      continue;
    }
    if (b.kind == "connect") {
      odbc.disconnect(dbc);
      // Set even if the new connection fails, so the plain one is restored at the end.
      reconnected = true;
      if (!Connect(odbc, dbc, options.connection, b.sql)) fail("cannot connect with " + b.sql);
      continue;
    }
    SQLHSTMT stmt = nullptr;
    odbc.allocStmt(dbc, &stmt);
    SQLRETURN rc = odbc.execDirect(stmt, (SQLCHAR*)b.sql.c_str(), SQL_NTS);
    // SQL_NO_DATA is how ODBC 3 reports a statement that ran but affected no rows.
    bool executed = SQL_SUCCEEDED(rc) || rc == SQL_NO_DATA;
    Error error;
    if (!executed) error = LastError(odbc, stmt);
    if (b.kind == "statement ok") {
      if (!executed) fail("error " + std::to_string(error.native) + " " + error.state + " " + error.text);
    } else if (b.kind == "statement error") {
      if (executed) {
        fail("succeeded, expected error " + std::to_string(b.expectedNative));
      } else if (error.native != b.expectedNative ||
                 (!options.nativeErrorsOnly && !b.expectedState.empty() &&
                  error.state != b.expectedState)) {
        fail("error " + std::to_string(error.native) + " " + error.state + " " + error.text +
             ", expected " + std::to_string(b.expectedNative) + " " + b.expectedState);
      }
    } else {
      std::vector<std::string> rows;
      // An "error" line covers fetch failures only; a query that fails here fails the block
      // regardless.
      if (!executed) {
        fail("error " + std::to_string(error.native) + " " + error.state + " " + error.text);
      } else if (!FetchAll(odbc, stmt, rows, error)) {
        if (!b.expectFetchError || error.native != b.expectedNative)
          fail("fetch error " + std::to_string(error.native) + " " + error.state + " " + error.text);
      } else if (b.expectFetchError) {
        fail("fetched, expected error " + std::to_string(b.expectedNative));
      } else {
        std::vector<std::string> expected = b.rows;
        if (b.rowsort) {
          // Whole rows are sorted as text on both sides, so duplicates still have to match in
          // number.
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
    odbc.freeStmt(stmt, SQL_DROP);
    const std::string left = LeftoverFiles(tempDir);
    if (!left.empty()) fail("temporary files left behind:" + left);
  }
  if (reconnected) {
    odbc.disconnect(dbc);
    if (!Connect(odbc, dbc, options.connection, "")) ++failures;
  }
  std::printf("%s: %zu blocks, %d not for this build, %d failed\n", path, blocks.size(), skipped,
              failures);
  return failures;
}

}  // namespace sqllogic
