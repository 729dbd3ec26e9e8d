// bench_order_by [rows] [folder]: writes a road table of `rows` rows (default
// 1,000,000) as a VPF table and, when SQLite's ODBC driver is installed, the
// same rows into an SQLite database; then times ORDER BY queries through the
// Driver Manager on both: execute, fetch every row into bound columns,
// close. Meridola runs with RowPositions=1. Reports the best of three runs
// per query, in seconds and rows per second.
//
// The drivers are named by their library paths in the connection strings,
// so no odbcinst.ini is needed; MERIDOLA_SQLITE_ODBC overrides the SQLite
// driver's path.
#include <sql.h>
#include <sqlext.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "vpf_writer.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* kSqliteDriver = "/usr/lib/x86_64-linux-gnu/odbc/libsqlite3odbc.so";

struct Row {
  int id;
  std::string nam;
  double len;
  std::string fcode;
};

// Rows numbered in file order, as VPF tables' ids are (so ORDER BY id sorts
// rows that are in order already); names of 8 random letters; lengths
// spread over six decades; 12 feature codes.
std::vector<Row> MakeRows(int count) {
  std::mt19937 rng(2407);
  std::vector<Row> rows;
  rows.reserve(static_cast<std::size_t>(count));
  for (int id = 1; id <= count; ++id) {
    Row r{id, std::string(8, ' '), 0.0, "AP0"};
    for (char& c : r.nam) c = static_cast<char>('a' + rng() % 26);
    r.len = std::ldexp(static_cast<double>(rng() % 1000000), -static_cast<int>(rng() % 20));
    r.fcode += static_cast<char>('0' + rng() % 12 / 10);
    r.fcode += static_cast<char>('0' + rng() % 10);
    rows.push_back(std::move(r));
  }
  return rows;
}

void Check(SQLRETURN rc, SQLSMALLINT type, SQLHANDLE handle, const char* what) {
  if (SQL_SUCCEEDED(rc) || rc == SQL_NO_DATA) return;
  SQLCHAR state[6] = {}, text[512] = {};
  SQLINTEGER native = 0;
  SQLSMALLINT length = 0;
  SQLGetDiagRec(type, handle, 1, state, &native, text, sizeof text, &length);
  std::fprintf(stderr, "%s failed: %s %d %s\n", what, state, static_cast<int>(native), text);
  std::exit(1);
}

struct Connection {
  SQLHENV env = nullptr;
  SQLHDBC dbc = nullptr;
  explicit Connection(const std::string& in) {
    SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env);
    SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc);
    Check(SQLDriverConnect(dbc, nullptr, (SQLCHAR*)in.c_str(), SQL_NTS, nullptr, 0, nullptr,
                           SQL_DRIVER_NOPROMPT),
          SQL_HANDLE_DBC, dbc, in.c_str());
  }
  ~Connection() {
    SQLDisconnect(dbc);
    SQLFreeHandle(SQL_HANDLE_DBC, dbc);
    SQLFreeHandle(SQL_HANDLE_ENV, env);
  }
  void Run(const char* sql) {
    SQLHSTMT stmt = nullptr;
    SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt);
    Check(SQLExecDirect(stmt, (SQLCHAR*)sql, SQL_NTS), SQL_HANDLE_STMT, stmt, sql);
    SQLFreeHandle(SQL_HANDLE_STMT, stmt);
  }
};

// The rows into an SQLite table through its driver: one prepared INSERT,
// one transaction.
void LoadSqlite(Connection& c, const std::vector<Row>& rows) {
  c.Run("DROP TABLE IF EXISTS roads");
  c.Run("CREATE TABLE roads (id INTEGER, nam CHAR(8), len DOUBLE, f_code CHAR(5))");
  SQLSetConnectAttr(c.dbc, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_OFF), 0);
  SQLHSTMT stmt = nullptr;
  SQLAllocHandle(SQL_HANDLE_STMT, c.dbc, &stmt);
  Check(SQLPrepare(stmt, (SQLCHAR*)"INSERT INTO roads VALUES (?, ?, ?, ?)", SQL_NTS),
        SQL_HANDLE_STMT, stmt, "prepare");
  SQLINTEGER id = 0;
  char nam[9] = {}, fcode[6] = {};
  double len = 0;
  SQLLEN nts = SQL_NTS, zero = 0;
  SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 10, 0, &id, 0, &zero);
  SQLBindParameter(stmt, 2, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_CHAR, 8, 0, nam, sizeof nam, &nts);
  SQLBindParameter(stmt, 3, SQL_PARAM_INPUT, SQL_C_DOUBLE, SQL_DOUBLE, 15, 0, &len, 0, &zero);
  SQLBindParameter(stmt, 4, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_CHAR, 5, 0, fcode, sizeof fcode, &nts);
  for (const Row& r : rows) {
    id = r.id;
    std::snprintf(nam, sizeof nam, "%s", r.nam.c_str());
    std::snprintf(fcode, sizeof fcode, "%s", r.fcode.c_str());
    len = r.len;
    Check(SQLExecute(stmt), SQL_HANDLE_STMT, stmt, "insert");
  }
  SQLFreeHandle(SQL_HANDLE_STMT, stmt);
  SQLEndTran(SQL_HANDLE_DBC, c.dbc, SQL_COMMIT);
  SQLSetConnectAttr(c.dbc, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_ON), 0);
}

// Seconds for one execution with every row fetched into two bound columns;
// rows receives the count.
double TimeQuery(Connection& c, const char* sql, long& rows) {
  SQLHSTMT stmt = nullptr;
  SQLAllocHandle(SQL_HANDLE_STMT, c.dbc, &stmt);
  char first[64];
  double second = 0;
  SQLLEN firstLength = 0, secondLength = 0;
  const auto start = Clock::now();
  Check(SQLExecDirect(stmt, (SQLCHAR*)sql, SQL_NTS), SQL_HANDLE_STMT, stmt, sql);
  SQLBindCol(stmt, 1, SQL_C_CHAR, first, sizeof first, &firstLength);
  SQLBindCol(stmt, 2, SQL_C_DOUBLE, &second, 0, &secondLength);
  rows = 0;
  SQLRETURN rc;
  while ((rc = SQLFetch(stmt)) == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO) ++rows;
  Check(rc, SQL_HANDLE_STMT, stmt, "fetch");
  SQLFreeHandle(SQL_HANDLE_STMT, stmt);
  return std::chrono::duration<double>(Clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  const int count = argc > 1 ? std::atoi(argv[1]) : 1000000;
  const std::string folder = argc > 2 ? argv[2] : (std::filesystem::temp_directory_path() /
                                                   ("bench-order-by-" + std::to_string(getpid())))
                                                      .string();
  const bool keep = argc > 2;
  std::filesystem::create_directories(folder);

  std::printf("generating %d rows in %s\n", count, folder.c_str());
  const std::vector<Row> rows = MakeRows(count);
  {
    vpftest::TableSpec spec;
    spec.columns = {{"id", 'I', 1, 'P'}, {"nam", 'T', 8}, {"len", 'R', 1}, {"f_code", 'T', 5}};
    vpftest::TableWriter writer(folder, "roads", spec);
    for (const Row& r : rows) writer.Add({r.id, r.nam, r.len, r.fcode});
    writer.Finish();
  }
  Connection meridola(std::string("DRIVER=") + MERIDOLA_DRIVER_PATH + ";DBQ=" + folder +
                      ";RowPositions=1");

  const char* sqlitePath = getenv("MERIDOLA_SQLITE_ODBC");
  if (!sqlitePath) sqlitePath = kSqliteDriver;
  std::unique_ptr<Connection> sqlite;
  if (std::filesystem::exists(sqlitePath)) {
    sqlite = std::make_unique<Connection>(std::string("DRIVER=") + sqlitePath +
                                          ";Database=" + folder + "/roads.sqlite");
    const auto start = Clock::now();
    LoadSqlite(*sqlite, rows);
    std::printf("SQLite loaded in %.1f s\n",
                std::chrono::duration<double>(Clock::now() - start).count());
  } else {
    std::printf("no SQLite ODBC driver at %s: Meridola only\n", sqlitePath);
  }

  const char* queries[] = {
      "SELECT nam, len FROM roads ORDER BY nam",
      "SELECT nam, len FROM roads ORDER BY len DESC",
      "SELECT f_code, len FROM roads ORDER BY f_code, len",
      "SELECT nam, id FROM roads WHERE len > 1000 ORDER BY id",
      "SELECT nam, id FROM roads ORDER BY id DESC",
  };
  std::printf("%-52s %10s %12s %10s %12s\n", "query (best of 3)", "Meridola s", "rows/s",
              "SQLite s", "rows/s");
  for (const char* sql : queries) {
    long got = 0, peerRows = 0;
    double best = 1e30, peer = 1e30;
    for (int run = 0; run < 3; ++run) best = std::min(best, TimeQuery(meridola, sql, got));
    if (sqlite)
      for (int run = 0; run < 3; ++run) peer = std::min(peer, TimeQuery(*sqlite, sql, peerRows));
    if (sqlite && peerRows != got) {
      std::fprintf(stderr, "%s: %ld rows, SQLite %ld\n", sql, got, peerRows);
      return 1;
    }
    if (sqlite)
      std::printf("%-52s %10.3f %12.0f %10.3f %12.0f\n", sql, best, got / best, peer,
                  peerRows / peer);
    else
      std::printf("%-52s %10.3f %12.0f\n", sql, best, got / best);
  }
  if (!keep) std::filesystem::remove_all(folder);
  return 0;
}
