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

    // Grouping: a text key with a NULL, integers and floats with NULLs, texts
    // that differ only in case.
    TableSpec sales;
    sales.columns = {{"id", 'I', 1, 'P', "Row Identifier"},
                     {"region", 'T', 5, 'N', "Region"},
                     {"qty", 'I', 1, 'N', "Quantity"},
                     {"price", 'R', 1, 'N', "Price"},
                     {"tag", 'T', 3, 'N', "Tag"},
                     {"made", 'D', 1, 'N', "Date made"}};
    sales.rows = {{1, "north", 1, 2.5, "b", "20240105000000"},
                  {2, "north", 2, 0.5, "B", "20230301000000"},
                  {3, "south", Null(), Null(), "a", Null()},
                  {4, "south", Null(), Null(), Null(), Null()},
                  {5, "east", 10, 1.25, "c", "20240229000000"},
                  {6, Null(), 4, Null(), "d", "20220707000000"},
                  {7, Null(), 6, 3.0, Null(), Null()},
                  {8, "east", 0, 0.25, "c", "20240101000000"}};
    vpftest::WriteTable(dir, "sales", sales);

    // An integer key whose zeros and NULLs alternate: they must form two
    // groups however the sort arranges equal keys.
    TableSpec zeros;
    zeros.columns = {{"id", 'I', 1, 'P', "Row Identifier"}, {"g", 'I', 1, 'N', "Group"}};
    for (int i = 1; i <= 40; ++i)
      zeros.rows.push_back({i, i % 2 ? vpftest::Value(0) : Null()});
    vpftest::WriteTable(dir, "zeros", zeros);

    TableSpec letters;
    letters.columns = {{"id", 'I', 1, 'P', "Row Identifier"}, {"v", 'T', 1, 'N', "Letter"}};
    letters.rows = {{1, "b"}, {2, "a"}, {3, "b"}, {4, "c"}};
    vpftest::WriteTable(dir, "letters", letters);

    vpftest::WriteBytes(dir + "/readme.txt", "not a table\n");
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
