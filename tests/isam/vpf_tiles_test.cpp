// Tile unions and feature geometry over the tiled fixture library (written
// in both byte orders): the union tables with their tile_id, the equality
// restrictions on (tile_id, id), the table list, every feature's shape or
// NULL, and the same tables without the geometry option.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <cstring>
#include <string>
#include <vector>

#include "isam/isam.h"
#include "resources/messages.h"
#include "vpf_tiled_library.h"
#include "vpf_writer.h"

using vpftest::ByteOrder;

namespace {

// Runs each test against a freshly written library in the byte order given by the test parameter,
// so no test sees files that another one changed. SetUp opens it with geometry on and the catalog
// option off.
class TilesTest : public ::testing::TestWithParam<ByteOrder> {
 protected:
  void SetUp() override {
    vpftest::WriteTiledLibrary(dir_.path(), GetParam());
    ASSERT_EQ(Connect(true, false), 0);
  }

  // Closes the old database before opening the coverage folder again. The options are set only
  // after a successful open, and so before the test opens its first table on the new database.
  // Tests call this again to switch options or to pick up files they have changed on disc.
  int Connect(bool geometry, bool catalog) {
    database_.reset();
    char message[512] = {};
    const std::string cov = dir_.File("cov");
    int rc = ISAMOpenDatabase(cov.c_str(), "", "", "", database_, message);
    if (rc == 0) {
      database_->options.geometry = geometry;
      database_->options.catalog = catalog;
    }
    return rc;
  }

  // The current row's value of a column as text ("NULL" for NULL).
  std::string Value(ISAMTable& table, int column) {
    const ISAMColumn& c = table.columns[column];
    // Text columns are fetched as C type 1, everything else as a double (C type 8). A negative
    // length marks NULL in both cases, so it is checked before the buffer is used.
    if (c.sqlType == 1) {
      std::vector<char> buffer(70000);
      std::int32_t length = 0;
      EXPECT_EQ(ISAMGetData(table, static_cast<std::int16_t>(column), 0, 1, buffer.data(),
                            static_cast<std::int32_t>(buffer.size()), &length), 0);
      return length < 0 ? "NULL" : std::string(buffer.data());
    }
    double value = 0;
    std::int32_t length = 0;
    EXPECT_EQ(ISAMGetData(table, static_cast<std::int16_t>(column), 0, 8, &value, 8, &length), 0);
    char text[32];
    // %g drops trailing zeros: an id of 7 comes out as "7", which lets the tests compare ids and
    // numbers as plain text.
    std::snprintf(text, sizeof text, "%g", value);
    return length < 0 ? "NULL" : text;
  }

  // Compares names exactly, letter case included, and gives -1 when the table has no such column.
  int Column(const ISAMTable& table, const char* name) {
    for (int c = 0; c < table.columnCount; ++c)
      if (std::strcmp(table.columns[c].name, name) == 0) return c;
    return -1;
  }

  // Every row of a table as "v1|v2|...", columns in table order.
  std::vector<std::string> Rows(ISAMTable& table) {
    std::vector<std::string> rows;
    // Rewinding first makes the result independent of rows already read. The loop below ends on
    // any non-zero code, an error included, so callers compare the row count or contents to notice
    // a scan that stopped early.
    EXPECT_EQ(ISAMRewind(table), 0);
    while (ISAMNextRow(table) == 0) {
      std::string row;
      for (int c = 0; c < table.columnCount; ++c) row += (c ? "|" : "") + Value(table, c);
      rows.push_back(row);
    }
    return rows;
  }

  // A failed open is recorded but does not end the test; the pointer may then be null, so callers
  // assert it before use.
  std::unique_ptr<ISAMTable> Open(const char* name) {
    std::unique_ptr<ISAMTable> table;
    EXPECT_EQ(ISAMOpenTable(*database_, name, 1, table), 0) << name;
    return table;
  }

  // The folder is declared before the database because members are destroyed in reverse order: the
  // database is closed first, then the folder object goes.
  vpftest::TempDir dir_;
  std::unique_ptr<ISAMDatabase> database_;
};

TEST_P(TilesTest, PrimitiveTablesOfTheTilesAreOneTableWithTileId) {
  auto edges = Open("edg.");
  ASSERT_TRUE(edges);
  EXPECT_STREQ(edges->columns[0].name, "tile_id");
  EXPECT_STREQ(edges->columns[1].name, "id");
  const std::vector<std::string> rows = Rows(*edges);
  // Seven edges come from tile 1 and one from tile 2. Ids start again at 1 in the second tile, so
  // rows 0 and 7 both have id 1 and only tile_id tells them apart.
  ASSERT_EQ(rows.size(), 8u);
  EXPECT_EQ(rows[0], "1|1|1|2|1,0,0|2,0,0|2,5,0|2,0,0|LINESTRING (0 0, 10 0, 10 10)");
  EXPECT_EQ(rows[6].substr(0, 4), "1|7|");
  EXPECT_EQ(rows[7], "2|1|1|2|1,0,0|1,0,0|1,0,0|1,0,0|LINESTRING (21 21, 22 23)");
  // Also under the name without its dot, in any case; a tile without the
  // table adds no rows.
  auto nodes = Open("END");
  ASSERT_TRUE(nodes);
  EXPECT_EQ(Rows(*nodes), (std::vector<std::string>{"1|1|POINT (0 0)", "1|2|POINT (1 1)",
                                                    "2|1|POINT (30 30.5)"}));
  auto faces = Open("fac");
  ASSERT_TRUE(faces);
  EXPECT_EQ(Rows(*faces).size(), 5u);
}

TEST_P(TilesTest, EqualityOnTileIdAndIdReachesTheTable) {
  auto edges = Open("edg.");
  ASSERT_TRUE(edges);
  struct Case {
    std::vector<std::pair<int, double>> terms;  // (column, value)
    std::vector<std::string> ids;               // tile_id/id of the rows let through
  };
  // Both orders of the two terms, each term alone, and two misses: there is no tile 3, and tile 1
  // ends at edge 7, so id 8 finds nothing. The id alone must still reach both tiles.
  const Case cases[] = {
      {{{0, 2}, {1, 1}}, {"2/1"}},
      {{{1, 1}, {0, 1}}, {"1/1"}},
      {{{1, 1}}, {"1/1", "2/1"}},
      {{{0, 2}}, {"2/1"}},
      {{{0, 3}, {1, 1}}, {}},
      {{{0, 1}, {1, 8}}, {}},
  };
  for (const Case& c : cases) {
    // Parallel arrays with one element per term, as ISAMRestrict takes them.
    std::vector<std::int16_t> columns, operators, types;
    std::vector<const void*> values;
    std::vector<std::int32_t> lengths;
    for (const auto& term : c.terms) {
      columns.push_back(static_cast<std::int16_t>(term.first));
      operators.push_back(1);
      types.push_back(8);
      // The address points into the stored case, not into a copy, because the loop variable is a
      // reference. It stays valid while the rows are read below.
      values.push_back(&term.second);
      lengths.push_back(8);
    }
    // The same table is restricted again for each case, and a new call has to replace the earlier
    // terms: if tile 2 from the first case still applied, the second case (tile 1, id 1) would
    // return no row.
    ASSERT_EQ(ISAMRestrict(*edges, static_cast<std::int16_t>(columns.size()), columns.data(),
                           operators.data(), types.data(), values.data(), lengths.data()),
              0);
    std::vector<std::string> got;
    ISAMRewind(*edges);
    while (ISAMNextRow(*edges) == 0) got.push_back(Value(*edges, 0) + "/" + Value(*edges, 1));
    EXPECT_EQ(got, c.ids) << c.terms.size();
  }
  // An equality on a text column with tile_id: the triplet text.
  const double tile = 1;
  const char* face = "1,0,0";
  // Column 4 is the first triplet column, after tile_id, id and the two node numbers. Its length
  // of 5 is the character count of "1,0,0".
  const std::int16_t columns[] = {0, 4};
  const std::int16_t operators[] = {1, 1};
  const std::int16_t types[] = {8, 1};
  const void* values[] = {&tile, face};
  const std::int32_t lengths[] = {8, 5};
  ASSERT_EQ(ISAMRestrict(*edges, 2, columns, operators, types, values, lengths), 0);
  int count = 0;
  ISAMRewind(*edges);
  while (ISAMNextRow(*edges) == 0) ++count;
  EXPECT_EQ(count, 3);  // edges 1, 2 and 7 of tile 1
}

TEST_P(TilesTest, EveryFeatureHasItsShapeOrNull) {
  // The table is opened anew for each expected shape, so the scan starts at the first row without
  // a rewind.
  for (const auto& expected : vpftest::kTiledShapes) {
    auto table = Open(expected.table);
    ASSERT_TRUE(table);
    const int geometry = Column(*table, "geometry");
    // The added column must come last, so that the table's own columns keep their positions.
    ASSERT_EQ(geometry, table->columnCount - 1) << expected.table;
    EXPECT_EQ(table->columns[geometry].sqlType, 1);
    bool found = false;
    while (ISAMNextRow(*table) == 0) {
      if (Value(*table, 0) != std::to_string(expected.id)) continue;
      found = true;
      // Read twice, and in pieces: the same text.
      const std::string text = Value(*table, geometry);
      EXPECT_EQ(text, expected.wkt ? expected.wkt : "NULL") << expected.table << " " << expected.id;
      EXPECT_EQ(Value(*table, geometry), text);
      if (expected.wkt) {
        char part[8];
        std::int32_t length = 0;
        // Reading from offset 3 into 8 bytes yields seven characters and the terminator:
        // "LINESTRING (0 0, ..." gives "ESTRING". Even "POINT (0 0)", with 11 characters, has one
        // left after these ten, so the call reports truncation.
        EXPECT_EQ(ISAMGetData(*table, static_cast<std::int16_t>(geometry), 3, 1, part, sizeof part,
                              &length),
                  kIsamTruncated);
        EXPECT_EQ(std::string(part), text.substr(3, 7));
      }
    }
    EXPECT_TRUE(found) << expected.table << " " << expected.id;
  }
  // A table with a column of that name keeps its own.
  auto own = Open("own.pft");
  ASSERT_TRUE(own);
  // No fifth column is added even though the geometry option is on; the value "mine" is the
  // table's own text.
  EXPECT_EQ(own->columnCount, 4);
  EXPECT_EQ(Rows(*own), (std::vector<std::string>{"1|mine|1|1"}));
  // A join table and the schema are no feature tables.
  auto join = Open("multi.ljt");
  ASSERT_TRUE(join);
  EXPECT_EQ(Column(*join, "geometry"), -1);
}

TEST_P(TilesTest, CatalogListsTheUnionTablesOnlyWithGeometry) {
  for (bool geometry : {true, false}) {
    // The catalog option stays on in both rounds, so the presence of the union names depends on
    // the geometry option alone.
    ASSERT_EQ(Connect(geometry, true), 0);
    std::unique_ptr<ISAMTableList> list;
    ASSERT_EQ(ISAMOpenTableList(*database_, "%", 1, list), 0);
    std::vector<std::string> names;
    char name[64];
    while (ISAMNextTableName(*list, name) == 0) names.push_back(name);
    auto has = [&](const char* n) { return std::find(names.begin(), names.end(), n) != names.end(); };
    for (const char* n : {"edg.", "end.", "fac.", "rng.", "txt."}) EXPECT_EQ(has(n), geometry) << n;
    EXPECT_TRUE(has("lakes.aft"));
    // A pattern narrows them like any name.
    ASSERT_EQ(ISAMOpenTableList(*database_, "e%", 2, list), 0);
    // The vector still holds the names from the "%" list and must be emptied before the narrowed
    // list is collected.
    names.clear();
    while (ISAMNextTableName(*list, name) == 0) names.push_back(name);
    const std::vector<std::string> unions = {"edg.", "end."};
    // The comparison is exact, so it also shows that no other listed table begins with "e" and
    // that the order is edg. before end.
    EXPECT_EQ(names, geometry ? unions : std::vector<std::string>());
  }
}

TEST_P(TilesTest, WithoutGeometryNothingChanges) {
  ASSERT_EQ(Connect(false, false), 0);
  std::unique_ptr<ISAMTable> table;
  EXPECT_NE(ISAMOpenTable(*database_, "edg.", 1, table), 0);
  // With the option off, the union name is refused like any file that is not a VPF table.
  EXPECT_EQ(database_->lastError, kIsamNotVpfTable);
  auto lakes = Open("lakes.aft");
  ASSERT_TRUE(lakes);
  EXPECT_EQ(lakes->columnCount, 3);
  EXPECT_EQ(Column(*lakes, "geometry"), -1);
}

TEST_P(TilesTest, AnUntiledCoverageServesItsOwnPrimitives) {
  // The tile folders named in tileref.aft are absent: the coverage is
  // untiled, its features find their primitives beside them.
  std::filesystem::remove_all(dir_.File("cov/a"));
  std::filesystem::remove_all(dir_.File("cov/b"));
  vpftest::TableSpec edges;
  edges.byteOrder = GetParam();
  edges.columns = {{"id", 'I', 1, 'P'}, {"coordinates", 'C', vpftest::kVariable}};
  // Edge i runs from (i, 0) to (i, 1), so each shape tells which edge was used: "LINESTRING (7 0,
  // 7 1)" can only be edge 7.
  for (int i = 1; i <= 7; ++i) edges.rows.push_back({i, {double(i), 0.0, double(i), 1.0}});
  vpftest::WriteTable(dir_.File("cov"), "edg", edges);
  // SetUp opened the library while the tile folders still existed, so it is opened again to take
  // in the changed files.
  ASSERT_EQ(Connect(true, false), 0);
  auto lines = Open("lines.lft");
  ASSERT_TRUE(lines);
  std::vector<std::string> shapes;
  while (ISAMNextRow(*lines) == 0) shapes.push_back(Value(*lines, 3));
  EXPECT_EQ(shapes, (std::vector<std::string>{"LINESTRING (7 0, 7 1)", "LINESTRING (1 0, 1 1)",
                                              "NULL", "NULL", "LINESTRING (1 0, 1 1)"}));
  std::unique_ptr<ISAMTable> table;
  // Only an edge table was written beside the features, and without tiles there is no union to
  // stand in for the faces.
  EXPECT_NE(ISAMOpenTable(*database_, "fac", 1, table), 0);
}

INSTANTIATE_TEST_SUITE_P(ByteOrders, TilesTest, ::testing::Values(ByteOrder::kLittle, ByteOrder::kBig));

}  // namespace
