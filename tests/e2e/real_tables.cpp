/*
 * Walks a folder tree, connects to each folder that holds files and turns what the driver returns
 * into sorted text lines. Listing reuses one connection for the folders in turn, while each table
 * and each table list gets its own statement, dropped before returning. Driver errors become part
 * of the text instead of stopping the walk, so refusals can be compared as well as data.
 */
#include "real_tables.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <vector>

namespace realtables {

namespace {

namespace fs = std::filesystem;

// Bytes are mixed in one at a time, so only their order counts, not how they are split: adding
// "ab" then "c" gives the same value as adding "abc".
struct Hash {
  std::uint64_t value = 1469598103934665603ull;
  void Add(const char* bytes, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
      value ^= static_cast<unsigned char>(bytes[i]);
      value *= 1099511628211ull;
    }
  }
};

// Only the native number goes into the result, so differences in message wording don't show up in
// a listing.
std::string NativeError(const sqllogic::OdbcCalls& odbc, SQLHSTMT stmt) {
  SQLCHAR state[6] = {};
  SQLINTEGER native = 0;
  SQLCHAR text[600];
  SQLSMALLINT length = 0;
  odbc.error(nullptr, nullptr, stmt, state, &native, text, sizeof text, &length);
  return "E" + std::to_string(native);
}

// Every row and value of one table, or its error.
std::string Table(const sqllogic::OdbcCalls& odbc, SQLHDBC dbc, const std::string& name) {
  SQLHSTMT stmt = nullptr;
  if (odbc.allocStmt(dbc, &stmt) != SQL_SUCCESS) return "no statement";
  const std::string sql = "SELECT * FROM \"" + name + "\"";
  std::string result;
  if (!SQL_SUCCEEDED(odbc.execDirect(stmt, (SQLCHAR*)sql.c_str(), SQL_NTS))) {
    result = NativeError(odbc, stmt);
  } else {
    SQLSMALLINT columns = 0;
    odbc.numResultCols(stmt, &columns);
    Hash hash;
    long rows = 0;
    SQLRETURN rc;
    // The inner loop reuses rc, but this condition sets it again, so after a normal end it holds
    // the last fetch's result, which is checked below.
    while ((rc = odbc.fetch(stmt)) == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO) {
      ++rows;
      for (SQLUSMALLINT c = 1; c <= columns; ++c) {
        // Long values (geometry texts) come in pieces.
        char piece[4096];
        SQLLEN length = 0;
        // Repeated calls on one column continue its value. With this buffer a 10000-character text
        // arrives as 4095, 4095 and 1810 characters, the last with SQL_SUCCESS.
        while ((rc = odbc.getData(stmt, c, SQL_C_CHAR, piece, sizeof piece, &length)) ==
                   SQL_SUCCESS ||
               rc == SQL_SUCCESS_WITH_INFO) {
          if (length == SQL_NULL_DATA) {
            // The leading \1 keeps a NULL distinct from the text "NULL".
            hash.Add("\1NULL", 5);
            break;
          }
          // length reports what remained before this call, which can exceed the piece, so the
          // piece is measured by its terminator.
          const std::size_t got = std::strlen(piece);
          hash.Add(piece, got);
          if (rc == SQL_SUCCESS) break;
        }
        if (rc != SQL_SUCCESS && rc != SQL_SUCCESS_WITH_INFO && rc != SQL_NO_DATA_FOUND) {
          result = "row " + std::to_string(rows) + " column " + std::to_string(c) + ": " +
                   NativeError(odbc, stmt);
          break;
        }
        // Ends each column, so that "ab", "c" and "a", "bc" hash differently.
        hash.Add("\2", 1);
      }
      if (!result.empty()) break;
    }
    if (result.empty()) {
      char text[64];
      std::snprintf(text, sizeof text, "%ld\t%016" PRIx64, rows, hash.value);
      // Any ending other than SQL_NO_DATA_FOUND is a failed fetch, and the partial count and hash
      // are discarded.
      result = rc == SQL_NO_DATA_FOUND ? text : "fetch: " + NativeError(odbc, stmt);
    }
  }
  odbc.freeStmt(stmt, SQL_DROP);
  return result;
}

std::string TableList(const sqllogic::OdbcCalls& odbc, TablesFn tables, SQLHDBC dbc) {
  SQLHSTMT stmt = nullptr;
  if (odbc.allocStmt(dbc, &stmt) != SQL_SUCCESS) return " (no statement)";
  std::vector<std::string> names;
  if (tables(stmt, nullptr, 0, nullptr, 0, (SQLCHAR*)"%", SQL_NTS, nullptr, 0) != SQL_SUCCESS) {
    names.push_back("(SQLTables " + NativeError(odbc, stmt) + ")");
  } else {
    while (SQL_SUCCEEDED(odbc.fetch(stmt))) {
      char name[130] = {};
      SQLLEN length = 0;
      // Column 3 of a SQLTables result is the table name.
      odbc.getData(stmt, 3, SQL_C_CHAR, name, sizeof name, &length);
      names.push_back(name);
    }
  }
  odbc.freeStmt(stmt, SQL_DROP);
  std::sort(names.begin(), names.end());
  std::string line;
  for (const std::string& n : names) line += " " + n;
  return line;
}

}  // namespace

std::string Listing(const sqllogic::OdbcCalls& odbc, TablesFn tables, SQLHDBC dbc,
                    const std::string& root) {
  // The iterator below doesn't yield root itself, so it is put in first.
  std::vector<fs::path> folders{fs::path(root)};
  std::error_code ec;
  for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec))
    if (it->is_directory(ec)) folders.push_back(it->path());
  std::sort(folders.begin(), folders.end());
  std::string out;
  for (const fs::path& folder : folders) {
    std::string relative = fs::relative(folder, root, ec).generic_string();
    std::vector<std::string> files;
    for (const auto& entry : fs::directory_iterator(folder, ec))
      // Not is_regular_file: Windows' own status of "dht." looks for "dht".
      if (!entry.is_directory(ec)) files.push_back(entry.path().filename().string());
    if (files.empty()) continue;
    std::sort(files.begin(), files.end());
    const std::string in = "DBQ=" + folder.string() + ";Geometry=1;Catalog=1";
    SQLCHAR connected[1024];
    SQLSMALLINT length = 0;
    if (!SQL_SUCCEEDED(odbc.driverConnect(dbc, nullptr, (SQLCHAR*)in.c_str(), SQL_NTS, connected,
                                          sizeof connected, &length, SQL_DRIVER_NOPROMPT))) {
      out += relative + "/\tcannot connect\n";
      continue;
    }
    out += relative + "/\ttables" + TableList(odbc, tables, dbc) + "\n";
    for (const std::string& file : files) {
      out += relative + "/" + file + "\t" + Table(odbc, dbc, file) + "\n";
      // "dht." is also asked for as "dht"; the size check keeps a lone dot from becoming an empty
      // name.
      if (file.size() > 1 && file.back() == '.') {
        const std::string bare = file.substr(0, file.size() - 1);
        out += relative + "/" + bare + " (without its dot)\t" + Table(odbc, dbc, bare) + "\n";
      }
    }
    // The next folder connects on the same handle, which must be disconnected first.
    odbc.disconnect(dbc);
  }
  return out;
}

}  // namespace realtables
