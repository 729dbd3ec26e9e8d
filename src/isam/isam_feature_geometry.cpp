// Feature geometry: with the geometry option, every point, line, area and
// text feature table (.pft, .lft, .aft, .tft) that has no column of that
// name gains a last text column "geometry", the feature's shape as
// Well-Known Text. The coverage's feature class schema says which column of
// the feature table (or which join table) names which primitive; where the
// coverage is tiled, the feature's tile_id (or its join row's) chooses the
// tile. The schema is read when the column is first read, and the text made
// only when the column is read, once per row: a query that does not name the
// column costs what it did without it.
//
// Areas are walked from their faces: the face's first ring (ring_ptr) and
// the rings after it of the same face, each from its start edge, following
// an edge's right edge when the face lies on its right and its left edge,
// walked backwards, when it lies on its left, until the walk is back at the
// start edge. An edge with the face on both sides (a dangle) is walked
// forwards when the walk is at its start node, else backwards, so that it
// is walked along both sides; a start edge whose two nodes are one is the
// whole ring. A walk of more steps than twice its edge table's rows never
// closes, and makes the feature's shape NULL, as does any primitive that is
// not there.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <map>
#include <new>
#include <string>
#include <vector>

#include "isam/isam_extend.h"
#include "isam/vpf_access.h"
#include "isam/vpf_coverage.h"
#include "resources/messages.h"

namespace {

enum class Kind { kPoint, kLine, kArea, kText };

struct Point {
  double x, y, z;
};

// One part of a shape: a point, a line or a ring.
struct Part {
  std::vector<Point> points;
};

// Where the columns of a primitive table are (-1: absent).
struct PrimitiveColumns {
  int id = -1, coordinates = -1;
  int rightFace = -1, leftFace = -1, rightEdge = -1, leftEdge = -1;  // edg
  int startNode = -1, endNode = -1;
  int ringPtr = -1;                                                   // fac
  int faceId = -1, startEdge = -1;                                    // rng
};

}  // namespace

struct VpfFeatureShapes {
  std::shared_ptr<VpfCoverage> coverage;
  Kind kind = Kind::kPoint;
  bool looked = false;           // the schema has been read for this table
  bool linked = false;           // the schema names the feature's primitive
  std::string primitive;         // the primitive table's name
  int tileColumn = -1;           // the feature table's tile_id
  int keyColumn = -1;            // its primitive id, or (with a join table) its own key
  // A join table: its rows of one feature give the primitives.
  std::string joinName;
  std::string joinFeatureKey, joinPrimitiveKey;
  bool joinLoaded = false;
  const VpfTable* join = nullptr;
  int joinFeatureColumn = -1, joinPrimitiveColumn = -1, joinTileColumn = -1;
  std::vector<std::pair<double, std::int32_t>> joinRows;  // (feature key, join row) in order
  std::map<const VpfTable*, PrimitiveColumns> columns;
  // The shape of row cachedRow.
  std::int32_t cachedRow = -1;
  bool cachedNull = true;
  std::string text;
};

namespace {

constexpr std::int16_t kSqlChar = 1;

void FreeShapes(VpfFeatureShapes* shapes) { std::unique_ptr<VpfFeatureShapes> owned(shapes); }

bool EndsWithNoCase(const std::string& name, const char* suffix) {
  const std::size_t n = std::strlen(suffix);
  return name.size() >= n && platform::EqualNoCase(name.c_str() + name.size() - n, suffix);
}

bool KindOf(std::string name, Kind& kind) {
  if (!name.empty() && name.back() == '.') name.pop_back();
  if (EndsWithNoCase(name, ".pft")) kind = Kind::kPoint;
  else if (EndsWithNoCase(name, ".lft")) kind = Kind::kLine;
  else if (EndsWithNoCase(name, ".aft")) kind = Kind::kArea;
  else if (EndsWithNoCase(name, ".tft")) kind = Kind::kText;
  else return false;
  return true;
}

bool IsPrimitiveOf(Kind kind, const std::string& name) {
  switch (kind) {
    case Kind::kPoint: return VpfSameTableName(name, "end") || VpfSameTableName(name, "cnd");
    case Kind::kLine: return VpfSameTableName(name, "edg");
    case Kind::kArea: return VpfSameTableName(name, "fac");
    case Kind::kText: return VpfSameTableName(name, "txt");
  }
  return false;
}

// An id (and the tile part of a triplet id) of a row's integer or
// triplet-id column; false when the value is NULL or absent.
bool IdAt(const VpfTable& table, int column, std::int32_t row, std::int32_t& id,
          std::int32_t* tile = nullptr) {
  if (column < 0 || row < 0 || row >= table.rowCount) return false;
  const char type = table.columns[static_cast<std::size_t>(column)].type;
  if (type == 'K') {
    const VpfValue v = VpfValueAt(table, column, row);
    if (v.count <= 0) return false;
    const unsigned char* p = table.data.data() + v.offset;
    const unsigned char typeByte = *p++;
    std::int32_t parts[2] = {0, 0};
    for (int i = 0; i < 2; ++i) {
      switch ((typeByte >> (6 - 2 * i)) & 3) {
        case 1: parts[i] = *p; p += 1; break;
        case 2: { std::uint16_t s; std::memcpy(&s, p, 2); parts[i] = s; p += 2; break; }
        case 3: std::memcpy(&parts[i], p, 4); p += 4; break;
        default: break;
      }
    }
    id = parts[0];
    if (tile) *tile = parts[1];
    return true;
  }
  double value = 0.0;
  int isNull = 0;
  if (VpfGetDouble(table, column, row, &value, &isNull) != 0 || isNull) return false;
  if (!(value >= INT32_MIN && value <= INT32_MAX)) return false;
  id = static_cast<std::int32_t>(value);
  return true;
}

const PrimitiveColumns& ColumnsOf(VpfFeatureShapes& s, const VpfTable& table) {
  auto found = s.columns.find(&table);
  if (found != s.columns.end()) return found->second;
  PrimitiveColumns c;
  c.id = VpfColumnNamed(table, "id");
  for (std::size_t i = 0; i < table.columns.size() && c.coordinates < 0; ++i) {
    const char type = table.columns[i].type;
    if (type == 'C' || type == 'Z' || type == 'B' || type == 'Y') c.coordinates = static_cast<int>(i);
  }
  c.rightFace = VpfColumnNamed(table, "right_face");
  c.leftFace = VpfColumnNamed(table, "left_face");
  c.rightEdge = VpfColumnNamed(table, "right_edge");
  c.leftEdge = VpfColumnNamed(table, "left_edge");
  c.startNode = VpfColumnNamed(table, "start_node");
  c.endNode = VpfColumnNamed(table, "end_node");
  c.ringPtr = VpfColumnNamed(table, "ring_ptr");
  c.faceId = VpfColumnNamed(table, "face_id");
  c.startEdge = VpfColumnNamed(table, "start_edge");
  return s.columns.emplace(&table, c).first->second;
}

// The row of primitive id in its table: rows are numbered by their ids.
bool RowOfId(const VpfTable& table, const PrimitiveColumns& c, std::int32_t id, std::int32_t& row) {
  if (id < 1 || id > table.rowCount) return false;
  row = id - 1;
  std::int32_t stored = 0;
  return c.id < 0 || (IdAt(table, c.id, row, stored) && stored == id);
}

// Appends the coordinates of one value, forwards or backwards, leaving out
// its first point when it equals the last one already there (where two
// edges of a ring meet).
bool AppendCoordinates(const VpfTable& table, int column, std::int32_t row, bool backwards,
                       std::vector<Point>& out, bool& threeD, bool& narrow, std::size_t most) {
  if (column < 0) return false;
  const VpfValue v = VpfValueAt(table, column, row);
  if (v.count <= 0) return false;
  const char type = table.columns[static_cast<std::size_t>(column)].type;
  const bool isFloat = type == 'C' || type == 'Z';
  const int dimensions = (type == 'Z' || type == 'Y') ? 3 : 2;
  const std::size_t size = isFloat ? 4 : 8;
  const unsigned char* base = table.data.data() + v.offset;
  narrow = isFloat;
  const std::size_t count = std::min(static_cast<std::size_t>(v.count), most);
  for (std::size_t k = 0; k < count; ++k) {
    const std::size_t i = backwards ? count - 1 - k : k;
    const unsigned char* p = base + i * size * static_cast<std::size_t>(dimensions);
    double xyz[3] = {0, 0, std::nan("")};
    for (int d = 0; d < dimensions; ++d) {
      if (isFloat) {
        float f;
        std::memcpy(&f, p + d * size, 4);
        xyz[d] = f;
      } else {
        std::memcpy(&xyz[d], p + d * size, 8);
      }
    }
    if (!std::isnan(xyz[2])) threeD = true;
    const Point point{xyz[0], xyz[1], xyz[2]};
    if (k == 0 && !out.empty() && out.back().x == point.x && out.back().y == point.y &&
        (out.back().z == point.z || (std::isnan(out.back().z) && std::isnan(point.z))))
      continue;
    out.push_back(point);
  }
  return true;
}

struct Builder {
  VpfFeatureShapes& s;
  bool threeD = false;
  bool narrow = true;
};

// One ring of face in edge table edges, from its start edge.
bool WalkRing(Builder& b, const VpfTable& edges, std::int32_t face, std::int32_t start, Part& ring) {
  const PrimitiveColumns& c = ColumnsOf(b.s, edges);
  if (c.rightFace < 0 || c.leftFace < 0 || c.rightEdge < 0 || c.leftEdge < 0) return false;
  std::int32_t edge = start;
  std::int32_t node = 0;  // the node the walk is at
  bool first = true, startDangle = false, startForwards = true;
  for (std::int64_t steps = 1;; ++steps) {
    // Each edge at most twice (a dangle is walked along both of its sides).
    if (steps > 2 * static_cast<std::int64_t>(edges.rowCount)) return false;  // never closes
    std::int32_t row = 0, right = 0, left = 0, from = 0, to = 0, next = 0;
    if (!RowOfId(edges, c, edge, row)) return false;
    if (!IdAt(edges, c.rightFace, row, right) || !IdAt(edges, c.leftFace, row, left)) return false;
    const bool nodes = IdAt(edges, c.startNode, row, from) && IdAt(edges, c.endNode, row, to);
    if (first) node = from;
    bool forwards;
    if ((right == face) != (left == face)) {
      forwards = right == face;
    } else {
      // A dangle (the face on both sides), or faces that do not name this
      // one: the node the walk is at says which way the edge goes on.
      if (!nodes) return false;
      if (node == from) forwards = true;
      else if (node == to) forwards = false;
      else break;  // the edge does not go on from here: the ring ends
    }
    if (!first && edge == start && (!startDangle || forwards == startForwards)) break;
    if (!AppendCoordinates(edges, c.coordinates, row, !forwards, ring.points, b.threeD, b.narrow,
                           SIZE_MAX))
      return false;
    if (!IdAt(edges, forwards ? c.rightEdge : c.leftEdge, row, next)) return false;
    node = forwards ? to : from;
    if (first) {
      first = false;
      startDangle = right == face && left == face;
      startForwards = forwards;
      if (nodes && from == to) break;  // one edge that closes on itself
    }
    if (next <= 0) break;
    edge = next;
  }
  if (ring.points.empty()) return false;
  const Point begin = ring.points.front();
  const Point end = ring.points.back();
  if (begin.x != end.x || begin.y != end.y) ring.points.push_back(begin);
  return true;
}

// The rings of one face in the primitives of one tile (slot).
bool FaceRings(Builder& b, int slot, std::int32_t face, std::vector<Part>& rings) {
  if (face <= 1) return false;  // the universe face is no feature's
  const VpfTable* faces = b.s.coverage->Table(slot, "fac");
  const VpfTable* ringTable = b.s.coverage->Table(slot, "rng");
  const VpfTable* edges = b.s.coverage->Table(slot, "edg");
  if (!faces || !ringTable || !edges) return false;
  const PrimitiveColumns& fc = ColumnsOf(b.s, *faces);
  const PrimitiveColumns& rc = ColumnsOf(b.s, *ringTable);
  if (rc.faceId < 0 || rc.startEdge < 0) return false;
  std::int32_t faceRow = 0, ringId = 0, ringRow = 0;
  if (!RowOfId(*faces, fc, face, faceRow) || !IdAt(*faces, fc.ringPtr, faceRow, ringId) ||
      !RowOfId(*ringTable, rc, ringId, ringRow))
    return false;
  for (std::int32_t r = ringRow; r < ringTable->rowCount; ++r) {
    std::int32_t owner = 0, start = 0;
    if (!IdAt(*ringTable, rc.faceId, r, owner) || owner != face) break;
    if (!IdAt(*ringTable, rc.startEdge, r, start)) return false;
    Part ring;
    if (!WalkRing(b, *edges, face, start, ring)) return false;
    rings.push_back(std::move(ring));
  }
  return !rings.empty();
}

void AppendPoints(std::string& out, const std::vector<Point>& points, const Builder& b) {
  out += '(';
  for (std::size_t i = 0; i < points.size(); ++i) {
    if (i > 0) out += ", ";
    const double xyz[3] = {points[i].x, points[i].y, points[i].z};
    for (int d = 0; d < (b.threeD ? 3 : 2); ++d) {
      if (d > 0) out += ' ';
      if (b.narrow)
        VpfAppendNumber(out, static_cast<float>(xyz[d]));
      else
        VpfAppendNumber(out, xyz[d]);
    }
  }
  out += ')';
}

// The (tile slot, primitive id) pairs of the current row; false for none.
bool Primitives(VpfFeatureShapes& s, const VpfTable& feature, std::int32_t row,
                std::vector<std::pair<int, std::int32_t>>& out) {
  const bool tiled = !s.coverage->Tiles().empty();
  auto slotOf = [&](const VpfTable& table, int tileColumn, std::int32_t at, int& slot) {
    slot = -1;
    if (!tiled || tileColumn < 0) return true;
    std::int32_t tile = 0;
    if (!IdAt(table, tileColumn, at, tile)) return false;
    slot = s.coverage->TileSlot(tile);
    return slot >= 0;
  };
  if (s.joinName.empty()) {
    std::int32_t id = 0;
    int slot = -1;
    if (!IdAt(feature, s.keyColumn, row, id) || !slotOf(feature, s.tileColumn, row, slot)) return false;
    out.emplace_back(slot, id);
    return true;
  }
  if (!s.joinLoaded) {
    s.joinLoaded = true;
    s.join = s.coverage->Table(-1, s.joinName);
    if (s.join) {
      s.joinFeatureColumn = VpfColumnNamed(*s.join, s.joinFeatureKey.c_str());
      s.joinPrimitiveColumn = VpfColumnNamed(*s.join, s.joinPrimitiveKey.c_str());
      s.joinTileColumn = VpfColumnNamed(*s.join, "tile_id");
      for (std::int32_t r = 0; s.joinFeatureColumn >= 0 && r < s.join->rowCount; ++r) {
        std::int32_t key = 0;
        if (IdAt(*s.join, s.joinFeatureColumn, r, key)) s.joinRows.emplace_back(key, r);
      }
      std::sort(s.joinRows.begin(), s.joinRows.end());
    }
  }
  if (!s.join || s.joinPrimitiveColumn < 0) return false;
  std::int32_t key = 0;
  if (!IdAt(feature, s.keyColumn, row, key)) return false;
  auto at = std::lower_bound(s.joinRows.begin(), s.joinRows.end(), std::make_pair(double(key), INT32_MIN));
  for (; at != s.joinRows.end() && at->first == key; ++at) {
    std::int32_t id = 0;
    int slot = -1;
    if (!IdAt(*s.join, s.joinPrimitiveColumn, at->second, id) ||
        !slotOf(*s.join, s.joinTileColumn >= 0 ? s.joinTileColumn : -1, at->second, slot))
      return false;
    // A join row without its own tile_id takes the feature's.
    if (s.joinTileColumn < 0 && !slotOf(feature, s.tileColumn, row, slot)) return false;
    out.emplace_back(slot, id);
  }
  return !out.empty();
}

// The WKT of the current row into s.text; false for NULL.
bool MakeShape(VpfFeatureShapes& s, const VpfTable& feature, std::int32_t row) {
  s.text.clear();
  if (!s.linked) return false;
  std::vector<std::pair<int, std::int32_t>> primitives;
  if (!Primitives(s, feature, row, primitives)) return false;
  Builder b{s};
  std::vector<std::vector<Part>> shapes;  // per primitive: its parts (rings of a face)
  for (const auto& [slot, id] : primitives) {
    std::vector<Part> parts;
    if (s.kind == Kind::kArea) {
      if (!FaceRings(b, slot, id, parts)) return false;
    } else {
      const VpfTable* table = s.coverage->Table(slot, s.primitive);
      if (!table) return false;
      const PrimitiveColumns& c = ColumnsOf(s, *table);
      std::int32_t at = 0;
      if (!RowOfId(*table, c, id, at)) return false;
      Part part;
      const std::size_t most = s.kind == Kind::kLine ? SIZE_MAX : 1;
      if (!AppendCoordinates(*table, c.coordinates, at, false, part.points, b.threeD, b.narrow, most))
        return false;
      parts.push_back(std::move(part));
    }
    shapes.push_back(std::move(parts));
  }
  std::string& out = s.text;
  const bool many = shapes.size() > 1;
  const char* const names[4][2] = {{"POINT", "MULTIPOINT"},
                                   {"LINESTRING", "MULTILINESTRING"},
                                   {"POLYGON", "MULTIPOLYGON"},
                                   {"POINT", "MULTIPOINT"}};
  out += names[static_cast<int>(s.kind)][many ? 1 : 0];
  out += b.threeD ? " Z " : " ";
  if (many) out += '(';
  for (std::size_t i = 0; i < shapes.size(); ++i) {
    if (i > 0) out += ", ";
    if (s.kind == Kind::kArea) {
      out += '(';
      for (std::size_t r = 0; r < shapes[i].size(); ++r) {
        if (r > 0) out += ", ";
        AppendPoints(out, shapes[i][r].points, b);
      }
      out += ')';
    } else if (many && s.kind != Kind::kLine) {
      // MULTIPOINT (x y, x y)
      std::string one;
      AppendPoints(one, shapes[i][0].points, b);
      out.append(one, 1, one.size() - 2);
    } else {
      AppendPoints(out, shapes[i][0].points, b);
    }
  }
  if (many) out += ')';
  return true;
}

// Finds in the schema what the feature table's shapes are made from: a
// column of it naming the primitive, else a join table.
void Link(VpfFeatureShapes& s, const VpfTable& feature) {
  s.looked = true;
  s.tileColumn = VpfColumnNamed(feature, "tile_id");
  const std::vector<VpfSchemaLink>& schema = s.coverage->Schema();
  for (const VpfSchemaLink& link : schema) {
    if (!VpfSameTableName(link.table1, feature.name) || !IsPrimitiveOf(s.kind, link.table2)) continue;
    s.keyColumn = VpfColumnNamed(feature, link.key1.c_str());
    s.primitive = link.table2;
    s.linked = s.keyColumn >= 0;
    break;
  }
  for (const VpfSchemaLink& link : schema) {
    if (s.linked || !VpfSameTableName(link.table1, feature.name) ||
        VpfSameTableName(link.table2, feature.name))
      continue;
    for (const VpfSchemaLink& second : schema) {
      if (!VpfSameTableName(second.table1, link.table2) || !IsPrimitiveOf(s.kind, second.table2))
        continue;
      s.keyColumn = VpfColumnNamed(feature, link.key1.c_str());
      s.joinName = link.table2;
      s.joinFeatureKey = link.key2;
      s.joinPrimitiveKey = second.key1;
      s.primitive = second.table2;
      s.linked = s.keyColumn >= 0;
      break;
    }
  }
}

}  // namespace

int AttachFeatureGeometry(ISAMDatabase& database, ISAMTable& table) {
  if (!table.vpfTable) return 0;
  const VpfTable& vpf = *table.vpfTable;
  Kind kind;
  if (!KindOf(vpf.name, kind)) return 0;
  // A table with a column of that name keeps its own.
  if (VpfColumnNamed(vpf, "geometry") >= 0 || table.columnCount >= INT16_MAX) return 0;
  try {
    auto shapes = std::make_unique<VpfFeatureShapes>();
    shapes->coverage = IsamCoverage(database);
    if (!shapes->coverage) return kIsamError;
    shapes->kind = kind;
    const auto count = static_cast<std::int16_t>(table.columnCount + 1);
    auto columns = std::make_unique<ISAMColumn[]>(static_cast<std::size_t>(count));
    for (int c = 0; c < table.columnCount; ++c) columns[c] = table.columns[c];
    ISAMColumn& geometry = columns[count - 1];
    std::strcpy(geometry.name, "geometry");
    geometry.sqlType = kSqlChar;
    geometry.precision = kIsamMaxTextWidth;
    geometry.nullable = 1;
    table.columns = std::move(columns);
    table.columnCount = count;
    table.geometryColumn = static_cast<std::int16_t>(count - 1);
    table.shapes = {shapes.release(), FreeShapes};
    return 0;
  } catch (const std::bad_alloc&) {
    return kIsamError;
  }
}

int FeatureGeometryText(ISAMTable& table, std::string_view& text, bool& isNull) {
  VpfFeatureShapes& s = *table.shapes;
  const VpfTable& feature = *table.vpfTable;
  const std::int32_t row = table.currentRow;
  if (row < 0 || row >= feature.rowCount) return kIsamError;
  if (row != s.cachedRow) {
    s.cachedRow = -1;
    try {
      if (!s.looked) Link(s, feature);
      s.cachedNull = !MakeShape(s, feature, row);
    } catch (const std::bad_alloc&) {
      s.text.clear();
      return kIsamError;
    }
    s.cachedRow = row;
  }
  isNull = s.cachedNull;
  text = s.cachedNull ? std::string_view() : std::string_view(s.text);
  return 0;
}
