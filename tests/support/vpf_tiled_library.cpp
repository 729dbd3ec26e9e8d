// The tiled fixture library (vpf_tiled_library.h).
#include "vpf_tiled_library.h"

#include <filesystem>

namespace vpftest {

namespace {

constexpr int kNone = -2147483647;  // a long integer's "no value" marker

// Sets only what varies between these tables; the description, narrative and header options keep
// the TableSpec defaults.
TableSpec Spec(ByteOrder order, std::vector<Column> columns, std::vector<std::vector<Value>> rows) {
  TableSpec spec;
  spec.byteOrder = order;
  spec.columns = std::move(columns);
  spec.rows = std::move(rows);
  return spec;
}

// Gives the id, tile and ext numbers of one K element, with ext left at 0. K(2) becomes the two
// bytes 40 02 (hex), and K(2, 5) the three bytes 50 02 05, because zero parts take no space.
Value K(int id, int tile = 0) { return Value({double(id), double(tile), 0.0}); }

// The order here fixes the order of values in the edge rows below. The K columns and the variable
// coordinates each make the table variable-length, so an index file is written beside it.
std::vector<Column> EdgeColumns() {
  return {{"id", 'I', 1, 'P'},         {"start_node", 'I', 1}, {"end_node", 'I', 1},
          {"right_face", 'K', 1},      {"left_face", 'K', 1},  {"right_edge", 'K', 1},
          {"left_edge", 'K', 1},       {"coordinates", 'C', kVariable}};
}

}  // namespace

// In the polygons, outer rings run clockwise and holes counterclockwise, whichever way the edges
// are stored. Edge 3 shows both: it is read backwards as the hole of lakes feature 1 and forwards
// as the outer ring of feature 2.
const std::vector<ExpectedShape> kTiledShapes = {
    {"pts.pft", 1, "POINT (1 1)"},
    {"pts.pft", 2, "POINT (30 30.5)"},
    {"pts.pft", 3, nullptr},  // end 9 is not there
    {"lines.lft", 1, "LINESTRING (20 20, 21 21)"},
    {"lines.lft", 2, "LINESTRING (21 21, 22 23)"},
    {"lines.lft", 3, nullptr},  // edge 99 is not there
    {"lines.lft", 4, nullptr},  // no edge
    {"lines.lft", 5, nullptr},  // tile 7 is not there
    {"multi.lft", 1, "MULTILINESTRING ((20 20, 21 21), (21 21, 22 23))"},
    {"multi.lft", 2, "LINESTRING (21 21, 22 23)"},
    {"multi.lft", 3, nullptr},  // no join rows
    {"lakes.aft", 1, "POLYGON ((10 10, 10 0, 0 0, 0 10, 10 10), (4 4, 6 4, 6 6, 4 6, 4 4))"},
    {"lakes.aft", 2, "POLYGON ((4 4, 4 6, 6 6, 6 4, 4 4))"},
    {"lakes.aft", 3, nullptr},  // its ring never closes
    {"lakes.aft", 4, nullptr},  // its ring starts at a missing edge
    {"lakes.aft", 5, nullptr},  // the universe face
    {"names.tft", 1, "POINT (5 5)"},
};

void WriteTiledLibrary(const std::string& root, ByteOrder order) {
  namespace fs = std::filesystem;
  const std::string tileref = root + "/tileref";
  const std::string cov = root + "/cov";
  const std::string t1 = cov + "/a/t1";
  const std::string t2 = cov + "/b/t2";
  // The folders must exist before the first WriteTable call, which opens files but makes no
  // directories.
  for (const std::string& d : {tileref, t1, t2}) fs::create_directories(d);

  // The names differ from the folders a/t1 and b/t2 in case, separator and trailing blank, so a
  // reader has to normalize them to find the tiles.
  WriteTable(tileref, "tileref.aft",
             Spec(order, {{"id", 'I', 1, 'P'}, {"tile_name", 'T', 8}, {"fac_id", 'I', 1}},
                  {{1, "A/T1", 2}, {2, "b\\T2 ", 3}}));

  std::vector<std::vector<Value>> links;
  int n = 0;
  // Numbers the rows from 1 in call order, so inserting a link shifts the ids of those after it.
  auto link = [&](const char* t1name, const char* k1, const char* t2name, const char* k2) {
    links.push_back({++n, "f", t1name, k1, t2name, k2});
  };
  link("pts.pft", "end_id", "end", "id");
  link("lines.lft", "edg_id", "edg", "id");
  // The opposite direction of the link before it, naming a key column that EdgeColumns does not
  // contain.
  link("edg", "lines.lft_id", "lines.lft", "id");
  // This link and the next form a chain: a multi.lft feature reaches its edges through the rows of
  // multi.ljt.
  link("multi.lft", "id", "multi.ljt", "lft_id");
  link("multi.ljt", "edg_id", "edg", "id");
  link("lakes.aft", "fac_id", "fac", "id");
  link("names.tft", "txt_id", "txt", "id");
  link("names.tft", "symbol_id", "symbol.rat", "symbol_id");
  link("own.pft", "end_id", "end", "id");
  // Fixed text columns cut longer values without an error, so each width must hold its longest
  // name; "lines.lft_id" needs 12 of the 16 characters.
  WriteTable(cov, "fcs",
             Spec(order,
                  {{"id", 'I', 1, 'P'}, {"feature_class", 'T', 8}, {"table1", 'T', 12},
                   {"table1_key", 'T', 16}, {"table2", 'T', 12}, {"table2_key", 'T', 16}},
                  links));

  WriteTable(cov, "pts.pft",
             Spec(order, {{"id", 'I', 1, 'P'}, {"tile_id", 'S', 1}, {"end_id", 'I', 1}},
                  {{1, 1, 2}, {2, 2, 1}, {3, 1, 9}}));
  // This table already has a column called geometry, with text in it, besides the link to an end
  // node.
  WriteTable(cov, "own.pft",
             Spec(order, {{"id", 'I', 1, 'P'}, {"geometry", 'T', 4}, {"tile_id", 'S', 1}, {"end_id", 'I', 1}},
                  {{1, "mine", 1, 1}}));
  // Feature 4 stores the integer NULL marker as its edge, while 3 and 5 name an edge and a tile
  // that do not exist, so each missing shape has a different cause.
  WriteTable(cov, "lines.lft",
             Spec(order, {{"id", 'I', 1, 'P'}, {"tile_id", 'S', 1}, {"edg_id", 'I', 1}},
                  {{1, 1, 7}, {2, 2, 1}, {3, 1, 99}, {4, 1, Null()}, {5, 7, 1}}));
  WriteTable(cov, "multi.lft",
             Spec(order, {{"id", 'I', 1, 'P'}, {"f_code", 'T', 5}}, {{1, "AP030"}, {2, "AP030"}, {3, "AP030"}}));
  // Feature 1 has two join rows in different tiles and becomes a MULTILINESTRING, feature 2 has
  // one and stays a LINESTRING, and feature 3 has none.
  WriteTable(cov, "multi.ljt",
             Spec(order, {{"id", 'I', 1, 'P'}, {"lft_id", 'I', 1}, {"tile_id", 'S', 1}, {"edg_id", 'I', 1}},
                  {{1, 1, 1, 7}, {2, 1, 2, 1}, {3, 2, 2, 1}}));
  // Features 1 to 4 point at faces 2 to 5, one higher than their own id, and feature 5 at face 1,
  // the universe face.
  WriteTable(cov, "lakes.aft",
             Spec(order, {{"id", 'I', 1, 'P'}, {"tile_id", 'S', 1}, {"fac_id", 'I', 1}},
                  {{1, 1, 2}, {2, 1, 3}, {3, 1, 4}, {4, 1, 5}, {5, 1, 1}}));
  WriteTable(cov, "names.tft",
             Spec(order,
                  {{"id", 'I', 1, 'P'}, {"string", 'T', kVariable}, {"symbol_id", 'I', 1},
                   {"tile_id", 'S', 1}, {"txt_id", 'I', 1}},
                  {{1, "Flint", 3, 1, 1}}));

  // Tile 1. Face 2: an outer ring of edges 1 and 2 (the face on their left)
  // and a hole, edge 3, a loop with face 3 on its right. Faces 4 and 5 have
  // rings that cannot be walked: 4 -> 5 -> 6 -> 5 ... and a missing edge.
  WriteTable(t1, "end.", Spec(order, {{"id", 'I', 1, 'P'}, {"coordinate", 'C', 1}},
                              {{1, {0.0, 0.0}}, {2, {1.0, 1.0}}}));
  // Values after the nodes are right face, left face, right edge, left edge. Face 2 lies left of
  // edges 1 and 2, so its ring follows the left edges 1 -> 2 -> 1 and closes. Face 4 lies right of
  // edges 4 to 6, and its right edges go 4 -> 5 -> 6 -> 5 without coming back to 4. Edge 1's right
  // edge alone carries a tile number, 5.
  WriteTable(t1, "edg.",
             Spec(order, EdgeColumns(),
                  {{1, 1, 2, K(1), K(2), K(2, 5), K(2), {0, 0, 10, 0, 10, 10}},
                   {2, 2, 1, K(1), K(2), K(1), K(1), {10, 10, 0, 10, 0, 0}},
                   {3, 3, 3, K(3), K(2), K(3), K(3), {4, 4, 4, 6, 6, 6, 6, 4, 4, 4}},
                   {4, 4, 5, K(4), K(1), K(5), K(4), {20, 0, 21, 0}},
                   {5, 5, 6, K(4), K(1), K(6), K(5), {21, 0, 22, 0}},
                   {6, 6, 5, K(4), K(1), K(5), K(6), {22, 0, 21, 0}},
                   {7, 7, 8, K(1), K(1), K(7), K(7), {20, 20, 21, 21}}}));
  // ring_ptr is the id of the face's first row in rng. Face 2 points at row 2, and row 3, with the
  // same face_id, adds its hole.
  WriteTable(t1, "fac.", Spec(order, {{"id", 'I', 1, 'P'}, {"ring_ptr", 'I', 1}},
                              {{1, 1}, {2, 2}, {3, 4}, {4, 5}, {5, 6}}));
  TableSpec rings = Spec(order, {{"id", 'I', 1, 'P'}, {"face_id", 'I', 1}, {"start_edge", 'I', 1}},
                         {{1, 1, kNone}, {2, 2, 1}, {3, 2, 3}, {4, 3, 3}, {5, 4, 4}, {6, 5, 99}});
  // Gives this one table the shorter column definitions with six components, so both header forms
  // occur in the library. It must happen before WriteTable builds the header.
  for (Column& c : rings.columns) c.withNarrative = false;
  WriteTable(t1, "rng.", rings);
  // The shape line has two points, and the expected geometry of names.tft feature 1 is the first
  // of them, POINT (5 5).
  WriteTable(t1, "txt.",
             Spec(order, {{"id", 'I', 1, 'P'}, {"string", 'T', kVariable}, {"shape_line", 'C', kVariable}},
                  {{1, "Flint", {5, 5, 6, 5}}}));

  // Tile 2.
  WriteTable(t2, "end.", Spec(order, {{"id", 'I', 1, 'P'}, {"coordinate", 'C', 1}}, {{1, {30.0, 30.5}}}));
  WriteTable(t2, "edg.", Spec(order, EdgeColumns(),
                              {{1, 1, 2, K(1), K(1), K(1), K(1), {21, 21, 22, 23}}}));
}

}  // namespace vpftest
