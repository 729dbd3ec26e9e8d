// bench_client: times one workload through the ODBC Driver Manager.
//
//   bench_client cold    <connection string> <sql> <runs> [char|natural]
//   bench_client warm    <connection string> <sql> <runs> [char|natural]
//   bench_client read    <file> <runs>
//   bench_client read-piece <file> <runs>
//
// cold: every run prepares, executes and fetches on a new connection (the
//   tables are opened inside the timed part);
// warm: one connection and one prepared statement; after an untimed first
//   execution every run executes it again and fetches;
// read: reads the file's bytes into memory of its size, 1 MiB at a time;
// read-piece: reads them 1 MiB at a time into the same 1 MiB.
// <runs> is the least number of runs: a workload whose runs are short runs
// again until its timed runs add up to BENCH_MIN_SECONDS (default 0.25), at
// most BENCH_MAX_RUNS (default 2000) times, so that the median of a workload
// of microseconds is not left to the noise of five runs.
// An <sql> of the form @file is read from that file (for texts too long to
// pass as an argument).
// Every row is fetched with SQLFetch and every column read with SQLGetData,
// as SQL_C_CHAR or (natural: each column described with SQLDescribeCol and
// SQLColAttributes first) as SQL_C_LONG / SQL_C_DOUBLE for number columns.
//
// Prints one line (seconds to the nanosecond): "ok <median seconds> <rows> <peak RSS KiB> <open RSS KiB>
// <median prepare seconds>" (open RSS: memory the first prepare added; the
// prepare opens the tables), or "error <SQLSTATE> <text>".
#include <sql.h>
#include <sqlext.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

struct Failure {
  std::string text;
};

long CurrentRssKib() {
  std::ifstream statm("/proc/self/statm");
  long size = 0, resident = 0;
  statm >> size >> resident;
  return resident * 4;
}

long PeakRssKib() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

void Check(SQLRETURN rc, SQLHENV env, SQLHDBC dbc, SQLHSTMT stmt) {
  if (SQL_SUCCEEDED(rc)) return;
  SQLCHAR state[6] = "?????", message[512] = "";
  SQLINTEGER native = 0;
  SQLSMALLINT length = 0;
  SQLError(env, dbc, stmt, state, &native, message, sizeof message, &length);
  throw Failure{std::string(reinterpret_cast<char*>(state)) + " " +
                reinterpret_cast<char*>(message)};
}

struct Session {
  SQLHENV env = SQL_NULL_HENV;
  SQLHDBC dbc = SQL_NULL_HDBC;
  SQLHSTMT stmt = SQL_NULL_HSTMT;

  explicit Session(const std::string& connection) {
    SQLAllocEnv(&env);
    SQLAllocConnect(env, &dbc);
    SQLCHAR out[1024];
    SQLSMALLINT outLength = 0;
    Check(SQLDriverConnect(dbc, nullptr, (SQLCHAR*)connection.c_str(), SQL_NTS, out, sizeof out,
                           &outLength, SQL_DRIVER_NOPROMPT),
          env, dbc, SQL_NULL_HSTMT);
    Check(SQLAllocStmt(dbc, &stmt), env, dbc, SQL_NULL_HSTMT);
  }
  ~Session() {
    if (stmt) SQLFreeStmt(stmt, SQL_DROP);
    SQLDisconnect(dbc);
    SQLFreeConnect(dbc);
    SQLFreeEnv(env);
  }
  void Ok(SQLRETURN rc) const { Check(rc, env, dbc, stmt); }
};

// Executes the prepared statement and reads every value; returns the rows.
long ExecuteAndFetch(Session& s, bool natural) {
  s.Ok(SQLExecute(s.stmt));
  SQLSMALLINT columns = 0;
  s.Ok(SQLNumResultCols(s.stmt, &columns));
  std::vector<SQLSMALLINT> ctypes(columns, SQL_C_CHAR);
  if (natural) {
    for (SQLUSMALLINT c = 1; c <= columns; ++c) {
      SQLCHAR name[256];
      SQLSMALLINT nameLength, type, scale, nullable;
      SQLULEN precision;
      s.Ok(SQLDescribeCol(s.stmt, c, name, sizeof name, &nameLength, &type, &precision, &scale,
                          &nullable));
      if (type == SQL_INTEGER || type == SQL_SMALLINT) ctypes[c - 1] = SQL_C_LONG;
      if (type == SQL_DOUBLE || type == SQL_FLOAT || type == SQL_REAL) ctypes[c - 1] = SQL_C_DOUBLE;
      SQLLEN display = 0;
      s.Ok(SQLColAttributes(s.stmt, c, SQL_COLUMN_DISPLAY_SIZE, nullptr, 0, nullptr, &display));
    }
  }
  char buffer[512];
  long rows = 0;
  SQLRETURN rc;
  while ((rc = SQLFetch(s.stmt)) != SQL_NO_DATA_FOUND) {
    s.Ok(rc);
    for (SQLUSMALLINT c = 1; c <= columns; ++c) {
      SQLLEN length = 0;
      s.Ok(SQLGetData(s.stmt, c, ctypes[c - 1], buffer, sizeof buffer, &length));
    }
    ++rows;
  }
  s.Ok(SQLFreeStmt(s.stmt, SQL_CLOSE));
  return rows;
}

double Median(std::vector<double> times) {
  std::sort(times.begin(), times.end());
  const std::size_t n = times.size();
  return n % 2 ? times[n / 2] : (times[n / 2 - 1] + times[n / 2]) / 2;
}

double Seconds(Clock::time_point since) {
  return std::chrono::duration<double>(Clock::now() - since).count();
}

double EnvironmentNumber(const char* name, double otherwise) {
  const char* text = std::getenv(name);
  if (!text || !*text) return otherwise;
  char* end = nullptr;
  const double value = std::strtod(text, &end);
  return end && *end == '\0' && value >= 0 ? value : otherwise;
}

// Whether another run is due: fewer than the least number of runs so far, or
// runs that add up to less than the least time and not yet the most runs.
class RunCount {
 public:
  explicit RunCount(int least)
      : least_(least),
        most_(std::max(least, static_cast<int>(EnvironmentNumber("BENCH_MAX_RUNS", 2000)))),
        seconds_(EnvironmentNumber("BENCH_MIN_SECONDS", 0.25)) {}
  bool Another(const std::vector<double>& times) const {
    const int done = static_cast<int>(times.size());
    if (done < least_) return true;
    if (done >= most_) return false;
    double total = 0;
    for (double t : times) total += t;
    return total < seconds_;
  }

 private:
  int least_, most_;
  double seconds_;
};

// Reads the file's bytes into memory (of the file's size: the least an open
// that holds a table's bytes has to do), 1 MiB at a time; returns the bytes.
// With one piece of memory (reused), reads every piece into it instead.
long ReadFile(const char* path, std::vector<char>& memory, bool onePiece = false) {
  std::FILE* f = std::fopen(path, "rb");
  if (!f) throw Failure{std::string("cannot open ") + path};
  long total = 0;
  std::size_t n;
  for (;;) {
    const std::size_t piece = std::size_t{1} << 20;
    const std::size_t at = onePiece ? 0 : static_cast<std::size_t>(total);
    if (memory.size() < at + piece) memory.resize(at + piece, 1);
    n = std::fread(memory.data() + at, 1, piece, f);
    if (n == 0) break;
    total += static_cast<long>(n);
  }
  std::fclose(f);
  return total;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: bench_client cold|warm <connection> <sql> <runs> [char|natural]\n"
                         "       bench_client read|read-piece <file> <runs>\n");
    return 2;
  }
  const std::string mode = argv[1];
  try {
    std::vector<double> times, prepares;
    long rows = 0, openRss = 0;
    if (mode == "read" || mode == "read-piece") {
      const bool onePiece = mode == "read-piece";
      const RunCount runs(std::atoi(argv[3]));
      // The memory is taken and written once before the runs, as an open
      // into memory kept from the last one reads into memory already there.
      std::vector<char> memory;
      ReadFile(argv[2], memory, onePiece);
      while (runs.Another(times)) {
        const auto start = Clock::now();
        rows = ReadFile(argv[2], memory, onePiece);
        times.push_back(Seconds(start));
      }
    } else {
      if (argc < 5) throw Failure{"missing runs"};
      const std::string connection = argv[2];
      std::string sql = argv[3];
      if (!sql.empty() && sql[0] == '@') {
        std::ifstream in(sql.substr(1));
        if (!in) throw Failure{"cannot read " + sql.substr(1)};
        sql.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
      }
      const RunCount runs(std::atoi(argv[4]));
      const bool natural = argc > 5 && std::strcmp(argv[5], "natural") == 0;
      if (mode == "cold") {
        while (runs.Another(times)) {
          Session s(connection);
          const long before = CurrentRssKib();
          const auto start = Clock::now();
          s.Ok(SQLPrepare(s.stmt, (SQLCHAR*)sql.c_str(), SQL_NTS));
          prepares.push_back(Seconds(start));
          if (times.empty()) openRss = CurrentRssKib() - before;
          rows = ExecuteAndFetch(s, natural);
          times.push_back(Seconds(start));
        }
      } else if (mode == "warm") {
        Session s(connection);
        const long before = CurrentRssKib();
        s.Ok(SQLPrepare(s.stmt, (SQLCHAR*)sql.c_str(), SQL_NTS));
        openRss = CurrentRssKib() - before;
        rows = ExecuteAndFetch(s, natural);
        while (runs.Another(times)) {
          const auto start = Clock::now();
          rows = ExecuteAndFetch(s, natural);
          times.push_back(Seconds(start));
        }
      } else {
        throw Failure{"unknown mode " + mode};
      }
    }
    std::printf("ok %.9f %ld %ld %ld %.9f\n", Median(times), rows, PeakRssKib(), openRss,
                prepares.empty() ? 0.0 : Median(prepares));
  } catch (const Failure& f) {
    std::printf("error %s\n", f.text.c_str());
    return 1;
  }
  return 0;
}
