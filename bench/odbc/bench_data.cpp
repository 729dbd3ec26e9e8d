// bench_data <folder> [rows] [sqlite database]: writes the benchmark's VPF
// tables into folder (roadl.lft with its index roadl.lfx, and the value
// description table int.vdt), and, when a database path is given, the same
// rows into SQLite tables of the same names.
//
// roadl.lft: id I, f_code T(5), exs S, nam T(*), wid F, len R, upd D, code I.
// int.vdt:   id I, table T(12), attribute T(16), value I, description T(50);
//            one row for every value of roadl.lft's code column.
// small.tab: id I, nam T(10); 23 rows, for joins of many tables.
// wide1.tab, wide8.tab: 4,000 and 32,000 integer columns c1, c2, ...; one
//            row (VPF only), for costs that grow with the number of columns.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "vpf_writer.h"
#ifdef BENCH_WITH_SQLITE
#include <sqlite3.h>
#endif

namespace {

// MakeRow keeps code within 1 to kValues and main writes int.vdt rows for the same range, so every
// code in a road row has exactly one description to join to.
constexpr int kValues = 300;  // rows of int.vdt, distinct values of code

// MakeRow indexes this array with a literal % 10, and kNames with % 8, so an array and its modulus
// have to change together.
const char* const kCodes[] = {"AP030", "AP050", "AN010", "BH140", "AQ040",
                              "AL020", "BH020", "AP010", "AK160", "BA010"};
const char* const kNames[] = {"US Highway 190", "Farm Road 2410", "Stan Schlueter Loop",
                              "W Veterans Memorial Blvd", "UNK", "Fort Hood Main Gate Road",
                              "Elms Rd", "Trimmier"};

// One big-table row; the same values go to both stores.
struct Row {
  int id;
  // Points at a string literal in kCodes and so outlives the Row, while nam and upd are owned by
  // the Row and die with it; LoadSqlite binds them differently for that reason.
  const char* fCode;
  int exs;
  std::string nam;
  double wid;
  double len;
  std::string upd;
  int code;
};

// The result depends on i alone, so main and LoadSqlite can generate the rows separately and still
// store equal values. The products are int arithmetic: i * 31 fits up to i = 69,273,666.
Row MakeRow(int i) {
  Row r;
  r.id = i;
  // 7 and 10 share no factor, so ten consecutive rows take ten different codes: i = 1, 2, 3 pick
  // indexes 7, 4, 1.
  r.fCode = kCodes[(i * 7) % 10];
  r.exs = (i % 3 == 0) ? 5 : 28;
  r.nam = kNames[i % 8];
  // Every fifth name gets a number, which adds distinct values and lengths: i = 1005 gives "Fort
  // Hood Main Gate Road 5".
  if (i % 5 == 0) r.nam += " " + std::to_string(i % 1000);
  r.wid = 7.5 + (i % 10) * 0.25;  // exact in a float
  // i = 8 gives 1.0 + 0.5 = 1.5, but i = 2 gives 0.25 + 1/3, which has no exact binary form.
  r.len = (i % 100000) * 0.125 + 1.0 / ((i % 7) + 1);
  char date[32];
  // The day stays within 1 to 28, so it exists in every month. i = 1 gives "20190202000000.00000",
  // 20 characters plus the terminator.
  std::snprintf(date, sizeof date, "2019%02d%02d000000.00000", 1 + i % 12, 1 + i % 28);
  r.upd = date;
  // 31 and 300 share no factor, so 300 consecutive rows use each code once: i = 1 gives 32, i = 10
  // gives 11, i = 300 gives 1.
  r.code = 1 + (i * 31) % kValues;
  return r;
}

std::string Description(int value) { return "Value description number " + std::to_string(value); }

#ifdef BENCH_WITH_SQLITE
// Returns 0 on success and 1 on failure, so calls can be chained with || and stop at the first one
// that fails.
int Exec(sqlite3* db, const char* sql) {
  char* message = nullptr;
  if (sqlite3_exec(db, sql, nullptr, nullptr, &message) != SQLITE_OK) {
    std::fprintf(stderr, "sqlite: %s: %s\n", sql, message ? message : "?");
    sqlite3_free(message);
    return 1;
  }
  return 0;
}

int LoadSqlite(const char* path, int rows) {
  // An existing database is deleted first, since the CREATE TABLE statements would fail on tables
  // left by an earlier run.
  std::remove(path);
  sqlite3* db = nullptr;
  if (sqlite3_open(path, &db) != SQLITE_OK) return 1;
  int failed = Exec(db, "PRAGMA journal_mode=OFF") || Exec(db, "PRAGMA synchronous=OFF") ||
               Exec(db, "CREATE TABLE \"small.tab\"(id INTEGER, nam TEXT)") ||
               Exec(db, "CREATE TABLE \"roadl.lft\"(id INTEGER, f_code TEXT, exs INTEGER, nam TEXT,"
                        " wid REAL, len REAL, upd TEXT, code INTEGER)") ||
               Exec(db, "CREATE TABLE \"int.vdt\"(id INTEGER, \"table\" TEXT, attribute TEXT,"
                        " value INTEGER, description TEXT)") ||
               Exec(db, "BEGIN");
  sqlite3_stmt* insert = nullptr;
  // Preparing needs the table to exist already, hence its place after the CREATE statements.
  if (!failed && sqlite3_prepare_v2(db, "INSERT INTO \"roadl.lft\" VALUES(?,?,?,?,?,?,?,?)", -1,
                                    &insert, nullptr) != SQLITE_OK)
    failed = 1;
  for (int i = 1; !failed && i <= rows; ++i) {
    const Row r = MakeRow(i);
    sqlite3_bind_int(insert, 1, r.id);
    sqlite3_bind_text(insert, 2, r.fCode, -1, SQLITE_STATIC);
    sqlite3_bind_int(insert, 3, r.exs);
    // SQLite copies the text here, because r is destroyed at the end of the iteration; the code
    // literal above can be bound without a copy.
    sqlite3_bind_text(insert, 4, r.nam.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_double(insert, 5, r.wid);
    sqlite3_bind_double(insert, 6, r.len);
    sqlite3_bind_text(insert, 7, r.upd.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_int(insert, 8, r.code);
    if (sqlite3_step(insert) != SQLITE_DONE) failed = 1;
    // A stepped statement must be reset before new values can be bound to it.
    sqlite3_reset(insert);
  }
  sqlite3_finalize(insert);
  // If failed is set, the second prepare is skipped and the later finalize would get the old
  // handle again; finalizing a null pointer does nothing.
  insert = nullptr;
  if (!failed && sqlite3_prepare_v2(db, "INSERT INTO \"int.vdt\" VALUES(?,?,?,?,?)", -1, &insert,
                                    nullptr) != SQLITE_OK)
    failed = 1;
  for (int v = 1; !failed && v <= kValues; ++v) {
    const std::string text = Description(v);
    sqlite3_bind_int(insert, 1, v);
    sqlite3_bind_text(insert, 2, "roadl.lft", -1, SQLITE_STATIC);
    sqlite3_bind_text(insert, 3, "code", -1, SQLITE_STATIC);
    sqlite3_bind_int(insert, 4, v);
    sqlite3_bind_text(insert, 5, text.c_str(), -1, SQLITE_TRANSIENT);
    if (sqlite3_step(insert) != SQLITE_DONE) failed = 1;
    sqlite3_reset(insert);
  }
  sqlite3_finalize(insert);
  for (int i = 1; !failed && i <= 23; ++i) {
    const std::string sql = "INSERT INTO \"small.tab\" VALUES(" + std::to_string(i) + ", 'row " +
                            std::to_string(i) + "')";
    failed = Exec(db, sql.c_str());
  }
  if (!failed) failed = Exec(db, "COMMIT");
  sqlite3_close(db);
  return failed;
}
#endif

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: bench_data <folder> [rows] [sqlite database]\n");
    return 2;
  }
  const std::string folder = argv[1];
  // Text that is not a number becomes 0, which gives a road table without rows; the other tables
  // keep their fixed sizes.
  const int rows = argc > 2 ? std::atoi(argv[2]) : 1000000;
  try {
    vpftest::TableSpec spec;
    spec.description = "Road Line Feature Table";
    // The column order must match the values passed to writer.Add below and the columns LoadSqlite
    // creates.
    spec.columns = {{"id", 'I', 1, 'P', "Row Identifier"},
                    {"f_code", 'T', 5, 'N', "FACC Feature Code"},
                    {"exs", 'S', 1, 'N', "Existence Category"},
                    {"nam", 'T', vpftest::kVariable, 'N', "Name"},
                    {"wid", 'F', 1, 'N', "Width"},
                    {"len", 'R', 1, 'N', "Length"},
                    {"upd", 'D', 1, 'N', "Update Date"},
                    {"code", 'I', 1, 'N', "Road Code", "int.vdt"}};
    vpftest::TableWriter writer(folder, "roadl.lft", spec);
    for (int i = 1; i <= rows; ++i) {
      const Row r = MakeRow(i);
      writer.Add({r.id, r.fCode, r.exs, r.nam, r.wid, r.len, r.upd, r.code});
    }
    std::printf("%s\n", writer.Finish().c_str());

    vpftest::TableSpec values;
    values.description = "Integer Value Description Table";
    values.columns = {{"id", 'I', 1, 'P', "Row Identifier"},
                      {"table", 'T', 12, 'N', "Name of Feature Table"},
                      {"attribute", 'T', 16, 'N', "Attribute Name"},
                      {"value", 'I', 1, 'N', "Attribute Value"},
                      {"description", 'T', 50, 'N', "Attribute Value Description"}};
    for (int v = 1; v <= kValues; ++v)
      values.rows.push_back({v, "roadl.lft", "code", v, Description(v)});
    // Unlike the road table, the smaller tables collect their rows in the spec and are written in
    // one call.
    std::printf("%s\n", vpftest::WriteTable(folder, "int.vdt", values).c_str());

    vpftest::TableSpec small;
    small.columns = {{"id", 'I', 1, 'P', "Row Identifier"}, {"nam", 'T', 10, 'N', "Name"}};
    for (int i = 1; i <= 23; ++i) small.rows.push_back({i, "row " + std::to_string(i)});
    std::printf("%s\n", vpftest::WriteTable(folder, "small.tab", small).c_str());

    // Column cN holds the value N. The spec and row are new for each table, so the columns of
    // wide1.tab do not carry over into wide8.tab.
    for (const auto& [name, count] : {std::pair{"wide1.tab", 4000}, std::pair{"wide8.tab", 32000}}) {
      vpftest::TableSpec wide;
      std::vector<vpftest::Value> row;
      for (int c = 1; c <= count; ++c) {
        wide.columns.push_back({"c" + std::to_string(c), 'I', 1, 'N', "-"});
        row.push_back(c);
      }
      wide.rows.push_back(row);
      std::printf("%s\n", vpftest::WriteTable(folder, name, wide).c_str());
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "bench_data: %s\n", e.what());
    return 1;
  }
#ifdef BENCH_WITH_SQLITE
  // This runs only after the VPF tables are written, outside the try block, and reports failure
  // through its return value.
  if (argc > 3 && LoadSqlite(argv[3], rows) != 0) return 1;
#else
  if (argc > 3) {
    std::fprintf(stderr, "bench_data: built without SQLite (install libsqlite3-dev)\n");
    return 1;
  }
#endif
  return 0;
}
