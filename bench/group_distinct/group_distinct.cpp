// bench_group_distinct [rows] [folder]: writes a road feature table of `rows`
// rows (default 1,000,000), then runs GROUP BY and DISTINCT queries over it
// through the engine (parse, analyse, plan, execute, fetch every row and
// value), as SQLExecute and SQLFetch do. Reports for each query the rows read
// per second (best of three runs), the result rows, and the peak resident
// memory so far above what loading the table once took (each run loads the
// table again, as a prepared statement does); at the end the process's peak.
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "bench_folder.h"
#include "exec/execute.h"
#include "exec/sort_files.h"
#include "exec_stmt.h"
#include "isam/isam.h"
#include "resources/messages.h"
#include "sql/analysis.h"
#include "sql/parser.h"
#include "sql/plan.h"
#include "vpf_writer.h"

namespace {

using Clock = std::chrono::steady_clock;

// The statement fields the engine works on (see MakeExecContext).
using exectest::Connection;
using exectest::Stmt;

long PeakKb() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

void Fail(const char* what, int code, const Stmt& s) {
  std::fprintf(stderr, "%s failed: %d %s %s\n", what, code, s.errorArg, s.errorText);
  std::exit(1);
}

// Runs the query once; returns the result rows.
long Run(Connection& connection, const std::string& sql) {
  Stmt s;
  s.dbc = &connection;
  int rc = ParseStatement(s.errorArg, connection.database.get(), sql.c_str(),
                          static_cast<std::int32_t>(sql.size()), s.tree);
  if (rc == 0) rc = AnalyseStatement(s.errorArg, s.errorText, *s.tree, 0);
  if (rc == 0) rc = PreparePlan(*s.tree, 0);
  if (rc != 0) Fail("prepare", rc, s);
  ExecContext cx = MakeExecContext(s);
  if ((rc = ExecuteStatement(cx)) != 0) Fail("execute", rc, s);
  long rows = 0;
  ParseTree& tree = *s.tree;
  const SelectFields select = tree[tree.root].select;
  while (s.currentRow != -2) {
    rc = exectest::NextRow(cx, s, select);
    if (rc == kErrNoDataFound) break;
    if (rc != 0) Fail("fetch", rc, s);
    ++rows;
    for (NodeIndex i = select.selectList; i != kNoNode; i = tree[i].valueListItem.next)
      if ((rc = Evaluate(cx, tree[i].valueListItem.item)) != 0) Fail("value", rc, s);
  }
  DiscardResultFile(cx);
  return rows;
}

}  // namespace

int main(int argc, char** argv) {
  const int rows = argc > 1 ? std::atoi(argv[1]) : 1000000;
  const BenchFolder benchFolder(argc, argv, 2);
  const std::string& folder = benchFolder.path;
  {
    vpftest::TableSpec spec;
    spec.description = "Road Line Feature Table";
    spec.columns = {{"id", 'I', 1, 'P', "Row Identifier"},
                    {"f_code", 'T', 5, 'N', "FACC Feature Code"},
                    {"exs", 'S', 1, 'N', "Existence Category"},
                    {"nam", 'T', 24, 'N', "Name"},
                    {"wid", 'F', 1, 'N', "Width"},
                    {"edg_id", 'I', 1, 'N', "Edge Primitive ID"}};
    static const char* codes[] = {"AP030", "AP050", "AN010", "AQ040", "AL020", "AP010", "BH140"};
    static const char* names[] = {"US Highway 190", "Farm Road 2410", "Stan Schlueter Loop",
                                  "W Veterans Memorial Blvd", "UNK", ""};
    vpftest::TableWriter writer(folder, "roadl.lft", spec);
    for (int i = 1; i <= rows; ++i)
      writer.Add({i, codes[(i * 7919) % 7], 28 + i % 3, names[(i * 31) % 6], 7.5 + (i % 10),
                  static_cast<int>((i * 2654435761u) % 1000003)});
    writer.Finish();
  }
  Connection connection;
  char message[512];
  if (ISAMOpenDatabase(folder.c_str(), "", "", "", connection.database, message) != 0) {
    std::fprintf(stderr, "cannot open %s: %s\n", folder.c_str(), message);
    return 1;
  }
  // The table is loaded once before measuring, so that the peak below is
  // what the query itself needs.
  Run(connection, "SELECT id FROM \"roadl.lft\" WHERE id = 0");
  const long base = PeakKb();
  std::printf("%d rows; resident after loading the table once: %ld KB\n", rows, base);

  const char* queries[] = {
      ("SELECT f_code, COUNT(*), SUM(wid), AVG(wid), MIN(nam), MAX(edg_id) FROM \"roadl.lft\" "
       "GROUP BY f_code"),
      "SELECT f_code, exs, COUNT(*) FROM \"roadl.lft\" GROUP BY f_code, exs ORDER BY f_code DESC",
      "SELECT COUNT(*), SUM(edg_id) FROM \"roadl.lft\"",
      "SELECT DISTINCT f_code FROM \"roadl.lft\"",
      "SELECT DISTINCT nam, exs FROM \"roadl.lft\"",
      "SELECT DISTINCT edg_id FROM \"roadl.lft\"",
  };
  for (const char* sql : queries) {
    double best = 1e30;
    long result = 0;
    for (int run = 0; run < 3; ++run) {
      const auto start = Clock::now();
      result = Run(connection, sql);
      best = std::min(best, std::chrono::duration<double>(Clock::now() - start).count());
    }
    std::printf("%10.0f rows/s %8ld result rows  peak so far +%6ld KB  %s\n", rows / best, result,
                PeakKb() - base, sql);
  }
  std::printf("peak resident: %ld KB\n", PeakKb());
  return 0;
}
