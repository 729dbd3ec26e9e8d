// bench_scroll [rows] [baseline driver] [folder]: writes a table of `rows`
// rows (default 1,000,000: an id, an 8-letter name and a length) as a VPF
// table, then through the Driver Manager, best of three runs each:
//   - a forward-only scan (execute, SQLFetch of every row into bound
//     columns, close) with this build's driver and, when a baseline driver
//     library is given (a build of the driver before a change), with that
//     one, run alternately in this one process: their ratio;
//   - a static cursor read forwards (SQLExtendedFetch NEXT) and backwards
//     (LAST, then PRIOR to the start), each on a fresh execution, so both
//     include keeping the rows: their ratio.
// The drivers are named by their library paths in the connection strings,
// so no odbcinst.ini is needed.
#include <sql.h>
#include <sqlext.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

#include "bench_folder.h"
#include "vpf_writer.h"

namespace {

using Clock = std::chrono::steady_clock;

void Check(SQLRETURN rc, SQLHENV env, SQLHDBC dbc, SQLHSTMT stmt, const char* what) {
  if (SQL_SUCCEEDED(rc) || rc == SQL_NO_DATA_FOUND) return;
  SQLCHAR state[6] = {}, text[512] = {};
  SQLINTEGER native = 0;
  SQLError(env, dbc, stmt, state, &native, text, sizeof text, nullptr);
  std::fprintf(stderr, "%s failed: %s %d %s\n", what, state, static_cast<int>(native), text);
  std::exit(1);
}

struct Session {
  SQLHENV env = nullptr;
  SQLHDBC dbc = nullptr;
  SQLHSTMT stmt = nullptr;
  SQLINTEGER id = 0;
  char name[16] = {};
  double length = 0;
  SQLLEN lengths[3] = {};

  Session(const std::string& driver, const std::string& folder) {
    SQLAllocEnv(&env);
    SQLAllocConnect(env, &dbc);
    const std::string in = "DRIVER=" + driver + ";DBQ=" + folder;
    Check(SQLDriverConnect(dbc, nullptr, (SQLCHAR*)in.c_str(), SQL_NTS, nullptr, 0, nullptr,
                           SQL_DRIVER_NOPROMPT),
          env, dbc, nullptr, in.c_str());
    SQLAllocStmt(dbc, &stmt);
  }
  ~Session() {
    SQLFreeStmt(stmt, SQL_DROP);
    SQLDisconnect(dbc);
    SQLFreeConnect(dbc);
    SQLFreeEnv(env);
  }
  void Execute(bool scrollable) {
    SQLFreeStmt(stmt, SQL_CLOSE);
    SQLFreeStmt(stmt, SQL_UNBIND);
    Check(SQLSetStmtOption(stmt, SQL_CURSOR_TYPE,
                           scrollable ? SQL_CURSOR_STATIC : SQL_CURSOR_FORWARD_ONLY),
          env, dbc, stmt, "SQL_CURSOR_TYPE");
    Check(SQLExecDirect(stmt, (SQLCHAR*)"SELECT id, nam, len FROM roads", SQL_NTS), env, dbc, stmt,
          "execute");
    SQLBindCol(stmt, 1, SQL_C_SLONG, &id, 0, &lengths[0]);
    SQLBindCol(stmt, 2, SQL_C_CHAR, name, sizeof name, &lengths[1]);
    SQLBindCol(stmt, 3, SQL_C_DOUBLE, &length, 0, &lengths[2]);
  }
};

// Rows fetched and the sum of their ids, so no fetch can be skipped.
struct Outcome {
  long rows = 0;
  long long idSum = 0;
};

Outcome ForwardOnly(Session& s) {
  Outcome o;
  s.Execute(false);
  SQLRETURN rc;
  while ((rc = SQLFetch(s.stmt)) == SQL_SUCCESS) ++o.rows, o.idSum += s.id;
  Check(rc, s.env, s.dbc, s.stmt, "fetch");
  return o;
}

Outcome StaticForwards(Session& s) {
  Outcome o;
  s.Execute(true);
  SQLULEN count = 0;
  SQLUSMALLINT status[1];
  SQLRETURN rc;
  while ((rc = SQLExtendedFetch(s.stmt, SQL_FETCH_NEXT, 0, &count, status)) == SQL_SUCCESS)
    ++o.rows, o.idSum += s.id;
  Check(rc, s.env, s.dbc, s.stmt, "fetch next");
  return o;
}

Outcome StaticBackwards(Session& s) {
  Outcome o;
  s.Execute(true);
  SQLULEN count = 0;
  SQLUSMALLINT status[1];
  SQLUSMALLINT type = SQL_FETCH_LAST;
  SQLRETURN rc;
  while ((rc = SQLExtendedFetch(s.stmt, type, 0, &count, status)) == SQL_SUCCESS)
    ++o.rows, o.idSum += s.id, type = SQL_FETCH_PRIOR;
  Check(rc, s.env, s.dbc, s.stmt, "fetch prior");
  return o;
}

template <typename F>
double Best(Session& s, F run, long rows, long long idSum, const char* what) {
  double best = 1e300;
  for (int i = 0; i < 3; ++i) {
    const auto start = Clock::now();
    const Outcome o = run(s);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    if (o.rows != rows || o.idSum != idSum) {
      std::fprintf(stderr, "%s: %ld rows (id sum %lld), expected %ld (%lld)\n", what, o.rows,
                   o.idSum, rows, idSum);
      std::exit(1);
    }
    best = std::min(best, seconds);
  }
  std::printf("%-40s %8.3f s  %10.0f rows/s\n", what, best, rows / best);
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  const long rows = argc > 1 ? std::atol(argv[1]) : 1000000;
  const std::string baseline = argc > 2 ? argv[2] : "";
  BenchFolder folder(argc, argv, 3);

  vpftest::TableSpec roads;
  roads.columns = {{"id", 'I', 1, 'P', "Row Identifier"},
                   {"nam", 'T', 8, 'N', "Name"},
                   {"len", 'R', 1, 'N', "Length"}};
  std::mt19937 rng(2407);
  roads.rows.reserve(static_cast<std::size_t>(rows));
  for (long id = 1; id <= rows; ++id) {
    std::string nam(8, ' ');
    for (char& c : nam) c = static_cast<char>('a' + rng() % 26);
    roads.rows.push_back({static_cast<int>(id), nam, static_cast<double>(rng() % 100000) / 8});
  }
  vpftest::WriteTable(folder.path, "roads", roads);
  roads.rows.clear();
  const long long idSum = static_cast<long long>(rows) * (rows + 1) / 2;
  std::printf("%ld rows\n", rows);

  Session current(MERIDOLA_DRIVER_PATH, folder.path);
  if (!baseline.empty()) {
    Session before(baseline, folder.path);
    // Alternated, so both see the same machine state.
    double now = 1e300, then = 1e300;
    for (int round = 0; round < 2; ++round) {
      now = std::min(now, Best(current, ForwardOnly, rows, idSum, "forward-only, this build"));
      then = std::min(then, Best(before, ForwardOnly, rows, idSum, "forward-only, baseline"));
    }
    std::printf("forward-only scan, this build / baseline: %.3f\n", now / then);
  } else {
    Best(current, ForwardOnly, rows, idSum, "forward-only, this build");
  }
  const double forwards = Best(current, StaticForwards, rows, idSum, "static cursor, NEXT");
  const double backwards = Best(current, StaticBackwards, rows, idSum, "static cursor, LAST + PRIOR");
  std::printf("static cursor, backwards / forwards: %.3f\n", backwards / forwards);
  return 0;
}
