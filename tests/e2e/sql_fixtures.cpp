// Writes the fixture database of the SQL tests (tests/e2e/sql/*.test) into
// the directory given on the command line, with the project's VPF writer.
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>

#include "sql_fixtures.h"
#include "vpf_tiled_library.h"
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

    // A small coverage with primitives, served with Geometry=1: line
    // features, their edges (triplet ids of faces, coordinates) and nodes.
    const double nan = std::nan("");
    TableSpec lines;
    lines.columns = {{"id", 'I', 1, 'P'}, {"f_code", 'T', 5}, {"edg_id", 'I', 1}};
    lines.rows = {{1, "AP030", 1}, {2, "AP030", 2}, {3, "BH140", 3}, {4, "BH140", 9}};
    vpftest::WriteTable(dir, "line.lft", lines);
    TableSpec roads;
    roads.description = "Edge Primitive Table";
    roads.columns = {{"id", 'I', 1, 'P'},         {"start_node", 'I', 1}, {"right_face", 'K', 1},
                     {"left_face", 'K', 1},       {"coordinates", 'C', kVariable}};
    roads.rows = {{1, 1, {1, 0, 0}, {2, 0, 0}, {0, 0, 1, 1}},
                  {2, 2, {1, 0, 0}, {300, 4, 0}, {1, 1, 2.5, -1.25, 3, 0}},
                  {3, 3, {2, 0, 0}, {1, 0, 0}, {-97.57016, 31.242001}},
                  {4, 1, {2, 0, 0}, {1, 0, 0}, Null()}};
    vpftest::WriteTable(dir, "road.edg", roads);
    TableSpec nodes;
    nodes.byteOrder = vpftest::ByteOrder::kBig;
    nodes.columns = {{"id", 'I', 1, 'P'}, {"coordinate", 'Z', 1}};
    nodes.rows = {{1, {0, 0, nan}}, {2, {1, 1, 5.5}}, {3, {2.5, -1.25, nan}}};
    vpftest::WriteTable(dir, "road.cnd", nodes);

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

    // More rows than a 16-bit ordinal can number, for DISTINCT with ORDER BY
    // read back through row positions: the first "a" comes after 65536 rows,
    // behind a "c" that comes after 1000.
    TableSpec many;
    many.columns = {{"id", 'I', 1, 'P', "Row Identifier"}, {"v", 'T', 1, 'N', "Letter"}};
    for (int i = 1; i <= 67002; ++i) {
      const char* v = i <= 1000 ? "d" : i == 1001 ? "c" : i <= 66001 ? "b" : "a";
      many.rows.push_back({i, v});
    }
    vpftest::WriteTable(dir, "many", many);

    // Doubles that are not numbers beside ordinary ones and a NULL.
    TableSpec readings;
    readings.columns = {{"id", 'I', 1, 'P', "Row Identifier"}, {"v", 'R', 1, 'N', "Reading"}};
    readings.rows = {{1, 1.5}, {2, nan}, {3, Null()}, {4, 2.5}, {5, nan}};
    vpftest::WriteTable(dir, "readings", readings);

    // Numbers at the edges of comparing INTEGER, DOUBLE and NUMERIC values:
    // integers of 32 and 16 bits, floats and doubles, with NULLs, NaNs and
    // doubles beyond 2^53 (9007199254740992) whose neighbours are 2 apart.
    TableSpec bounds;
    bounds.columns = {{"id", 'I', 1, 'P', "Row Identifier"}, {"i", 'I', 1, 'N', "Integer"},
                       {"s", 'S', 1, 'N', "Short"},            {"f", 'F', 1, 'N', "Float"},
                       {"r", 'R', 1, 'N', "Double"}};
    bounds.rows = {{1, 2, 2, 2.5, 2.5},
                    {2, 3, -1, -0.5, -0.5},
                    {3, 0, 0, 0.0, 0.1},
                    {4, -1, 3, 8.5, 9007199254740992.0},
                    {5, 2147483647, 32767, nan, 9007199254740994.0},
                    {6, Null(), Null(), Null(), Null()},
                    {7, -2147483647, -32767, 8.25, nan},
                    {8, -3, -2, 1e30, -9007199254740994.0}};
    vpftest::WriteTable(dir, "bounds", bounds);

    // A text wider than a sort field can be.
    TableSpec wide;
    wide.columns = {{"id", 'I', 1, 'P', "Row Identifier"}, {"txt", 'T', 300, 'N', "Long text"}};
    wide.rows = {{1, "long"}};
    vpftest::WriteTable(dir, "wide", wide);

    vpftest::WriteBytes(dir + "/readme.txt", "not a table\n");
    // The table list names the ".DBF" files (without the extension) and
    // SQLColumns opens the table of that name: people and depts are listed,
    // ghost is listed but has no table.
    for (const char* entry : {"people.DBF", "depts.dbf", "ghost.DBF"})
      vpftest::WriteBytes(dir + "/" + entry, "");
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
    // The tiled library of tests/e2e/sql/tiled, in both byte orders.
    vpftest::WriteTiledLibrary(std::string(argv[1]) + "/tiled_little", vpftest::ByteOrder::kLittle);
    vpftest::WriteTiledLibrary(std::string(argv[1]) + "/tiled_big", vpftest::ByteOrder::kBig);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "sql_fixtures: %s\n", e.what());
    return 1;
  }
  return 0;
}
#endif
