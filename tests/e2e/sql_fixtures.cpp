// Writes the fixture database of the SQL tests (tests/e2e/sql/*.test) into
// the directory given on the command line, with the project's VPF writer.
#include <cstdio>
#include <filesystem>
#include <string>

#include "sql_fixtures.h"
#include "vpf_writer.h"

using vpftest::Column;
using vpftest::Null;
using vpftest::TableSpec;
using vpftest::kVariable;

void WriteSqlFixtures(const std::string& dir) {
  std::filesystem::create_directories(dir);
  {
    // One row, for expressions that need no table data.
    TableSpec one;
    one.columns = {{"id", 'I', 1, 'P', "Row Identifier"}};
    one.rows = {{1}};
    vpftest::WriteTable(dir, "one", one);

    TableSpec empty;
    empty.columns = {{"id", 'I', 1, 'P', "Row Identifier"}, {"nam", 'T', 8, 'N', "Name"}};
    vpftest::WriteTable(dir, "empty", empty);

    // Fixed-length rows: short texts padded with blanks, integer and float
    // NULLs written as the reader's markers.
    TableSpec people;
    people.columns = {{"id", 'I', 1, 'P', "Row Identifier"},
                      {"name", 'T', 10, 'N', "Name"},
                      {"city", 'T', 8, 'N', "City"},
                      {"age", 'I', 1, 'N', "Age"},
                      {"score", 'R', 1, 'N', "Score"},
                      {"dept", 'I', 1, 'N', "Department"}};
    people.rows = {{1, "Ann", "Austin", 34, 7.5, 10},
                   {2, "bob", "Boston", 41, 0.3, 20},
                   {3, "Cleo", "Austin", Null(), 9.25, 10},
                   {4, "Dan", "Denver", 29, Null(), 30},
                   {5, "Eve  x", "Boston", 41, 6.0, Null()}};
    vpftest::WriteTable(dir, "people", people);

    TableSpec depts;
    depts.columns = {{"id", 'I', 1, 'P', "Department"}, {"title", 'T', 12, 'N', "Title"}};
    depts.rows = {{10, "Sales"}, {20, "Research"}, {30, "Support"}};
    vpftest::WriteTable(dir, "depts", depts);

    TableSpec floors;
    floors.columns = {{"dept", 'I', 1, 'N', "Department"}, {"floor", 'S', 1, 'N', "Floor"}};
    floors.rows = {{10, 1}, {20, 2}, {20, 3}};
    vpftest::WriteTable(dir, "floors", floors);

    // Variable-length text with its index file; a NULL is an element count
    // of 0.
    TableSpec notes;
    notes.columns = {{"id", 'I', 1, 'P', "Row Identifier"},
                     {"txt", 'T', kVariable, 'N', "Note text"}};
    notes.rows = {{1, "short"},
                  {2, "a note that is longer than thirty characters in all"},
                  {3, Null()},
                  {4, "100% sure_thing"}};
    vpftest::WriteTable(dir, "notes.tab", notes);

    // A table with a coordinate column, refused by the table layer.
    TableSpec edges;
    edges.columns = {{"id", 'I', 1, 'P', "Row Identifier"},
                     {"coord", 'C', kVariable, 'N', "Coordinates"}};
    edges.rows = {{1, std::vector<double>{1, 2, 3, 4}}};
    vpftest::WriteTable(dir, "edg", edges);

    vpftest::WriteBytes(dir + "/readme.txt", "not a table\n");
  }
  {
    // Tables that probe the engine's limits (tests/e2e/sql/limits.test).
    // Three columns that share a name without regard to case.
    TableSpec dupes;
    dupes.columns = {{"a", 'I', 1, 'P', "First"}, {"a", 'T', 4, 'N', "Second"},
                     {"A", 'R', 1, 'N', "Third"}};
    dupes.rows = {{1, "x", 2.5}, {2, "y", 3.5}};
    vpftest::WriteTable(dir, "dupes", dupes);

    // Text columns around the widest the engine holds (65,534 characters).
    const std::string widest = std::string(65533, 'a') + "z";
    for (const auto& [name, width] : {std::pair<const char*, int>{"wide65534", 65534},
                                      {"wide65535", 65535}, {"wide65536", 65536},
                                      {"wide70000", 70000}}) {
      TableSpec wide;
      wide.columns = {{"id", 'I', 1, 'P', "Row Identifier"}, {"t", 'T', width, 'N', "Text"}};
      wide.rows = {{1, widest}, {2, "b"}};
      vpftest::WriteTable(dir, name, wide);
    }
    // A variable-length text whose longest value is wider than that.
    TableSpec wideVar;
    wideVar.columns = {{"id", 'I', 1, 'P', "Row Identifier"}, {"t", 'T', kVariable, 'N', "Text"}};
    wideVar.rows = {{1, "short"}, {2, std::string(65536, 'a') + "z"}};
    vpftest::WriteTable(dir, "widevar.tab", wideVar);
  }
}

#ifdef SQL_FIXTURES_MAIN
int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <directory>\n", argv[0]);
    return 2;
  }
  try {
    WriteSqlFixtures(argv[1]);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "sql_fixtures: %s\n", e.what());
    return 1;
  }
  return 0;
}
#endif
