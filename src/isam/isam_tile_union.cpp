// Tile unions: where a coverage keeps its primitives in tile folders, each
// primitive table found there and not in the coverage folder is one table of
// the coverage folder, the tiles' tables one after another in tileref.aft
// order, with a first column tile_id (the tile's tileref.aft id). Every
// tile's table is opened (through the coverage, which keeps it for the
// connection) when the union is first opened. Equality restrictions on
// tile_id and on one other column are answered together from an index of
// that column over all tiles, made the first time it is restricted.
#include <algorithm>
#include <cstring>
#include <new>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "isam/isam_extend.h"
#include "isam/vpf_access.h"
#include "isam/vpf_coverage.h"
#include "resources/messages.h"

// Column numbers start at 1 here, matching the union's own numbering, where 0 is tile_id.
bool IsamDescribeColumn(const VpfTable& vpf, int number, ISAMColumn& column);

struct VpfTileUnion {
  // Held so that the coverage, which owns the tables pointed to below, lives at least as long as
  // the union.
  std::shared_ptr<VpfCoverage> coverage;
  // This vector and tileIds run in parallel. Tiles without the table are left out, so a position
  // here is not a position in the coverage's tile list.
  std::vector<const VpfTable*> tables;  // per tile with rows: its table
  std::vector<std::int32_t> tileIds;    // per such tile
  // Ascending, with one entry more than tables. Tables of 3 and 4 rows give 0, 3, 7, so tile t
  // covers starts[t] up to but not including starts[t + 1], for the last tile too.
  std::vector<std::int32_t> starts;     // per such tile: its first row; then the row count
  // Per column (null until first restricted): (key, row) in key order.
  struct Index {
    // Keys are views, not copies, so the text they point to must outlive the index. One index
    // fills either texts or numbers, depending on the column's SQL type.
    std::vector<std::pair<std::string_view, std::int32_t>> texts;
    std::vector<std::pair<double, std::int32_t>> numbers;
  };
  // Entry 0 stays null, because tile_id is answered from starts.
  std::vector<std::unique_ptr<Index>> indexes;
  std::vector<std::int32_t> restricted;  // the rows of the last restriction
};

namespace {

constexpr std::int16_t kSqlChar = 1;
constexpr std::int16_t kSqlInteger = 4;
constexpr std::int16_t kCChar = 1;
constexpr std::int16_t kCDouble = 8;

// Records the code in lastError and returns it, so a caller can do both in one return statement.
int Fail(ISAMDatabase& database, int code) {
  database.lastError = static_cast<std::int16_t>(code);
  return code;
}

void FreeUnion(VpfTileUnion* u) { std::unique_ptr<VpfTileUnion> owned(u); }

// The tile (index into tables) of a union row.
std::size_t TileOf(const VpfTileUnion& u, std::int32_t row) {
  // The closing row count is left out of the search. Taking the last start not above the row also
  // passes over empty tables: with starts 0, 3, 3, 7, row 3 belongs to position 2, not 1.
  const auto next = std::upper_bound(u.starts.begin(), u.starts.end() - 1, row);
  return static_cast<std::size_t>(next - u.starts.begin()) - 1;
}

// Brings stored and searched text to one form, so that padding does not affect equality. Blanks
// are trimmed last, since a cut can expose new ones: "AB CD" with limit 3 becomes "AB ", then
// "AB".
std::string_view TextKey(std::string_view text, std::size_t limit) {
  if (const std::size_t nul = text.find('\0'); nul != std::string_view::npos) text = text.substr(0, nul);
  if (text.size() > limit) text = text.substr(0, limit);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return text;
}

// Compares the number, order, names (case-blind) and types of the columns. Text widths may differ;
// OpenTileUnion evens them out.
bool SameLayout(const VpfTable& a, const VpfTable& b) {
  if (a.columns.size() != b.columns.size()) return false;
  for (std::size_t c = 0; c < a.columns.size(); ++c)
    if (!platform::EqualNoCase(a.columns[c].name.c_str(), b.columns[c].name.c_str()) ||
        a.columns[c].type != b.columns[c].type)
      return false;
  return true;
}

// Returns the column's index, building it over all tiles on first use. The column must be 1 or
// higher, as column - 1 addresses the tile's own table. Null means a value could not be read.
VpfTileUnion::Index* UnionIndex(ISAMTable& table, int column) {
  VpfTileUnion& u = *table.tileUnion;
  auto& slot = u.indexes[static_cast<std::size_t>(column)];
  if (slot) return slot.get();
  // Built aside and stored only when complete, so a failed read or lack of memory leaves the slot
  // null and the next restriction starts afresh.
  auto made = std::make_unique<VpfTileUnion::Index>();
  const ISAMColumn& description = table.columns[column];
  for (std::size_t t = 0; t < u.tables.size(); ++t) {
    const VpfTable& vpf = *u.tables[t];
    for (std::int32_t row = 0; row < vpf.rowCount; ++row) {
      int isNull = 0;
      const std::int32_t at = u.starts[t] + row;
      if (description.sqlType == kSqlChar) {
        std::string_view text;
        if (!VpfGetText(vpf, column - 1, row, text, &isNull)) return nullptr;
        if (!isNull) made->texts.emplace_back(TextKey(text, description.precision & 0xFFFF), at);
      } else {
        double value = 0.0;
        if (VpfGetDouble(vpf, column - 1, row, &value, &isNull) != 0) return nullptr;
        // Nulls are left out, so no equality finds them. NaN fails value == value and is left out
        // too, as it would break the ordering that sorting needs. Adding 0.0 turns -0.0 into 0.0.
        if (!isNull && value == value) made->numbers.emplace_back(value + 0.0, at);
      }
    }
  }
  // Pairs sort by key, then by row, and Collect relies on both.
  std::sort(made->texts.begin(), made->texts.end());
  std::sort(made->numbers.begin(), made->numbers.end());
  slot = std::move(made);
  return slot.get();
}

// The rows of pairs whose key is value and whose row lies in [low, high).
template <class Key>
void Collect(const std::vector<std::pair<Key, std::int32_t>>& pairs, const Key& value,
             std::int32_t low, std::int32_t high, std::vector<std::int32_t>& out) {
  // Searching for (value, low) skips earlier tiles at once. With (A,1), (A,4), (B,2) and A wanted
  // in rows 3 to 5, the search lands on (A,4) and stops at B.
  auto first = std::lower_bound(pairs.begin(), pairs.end(), std::make_pair(value, low));
  for (; first != pairs.end() && first->first == value && first->second < high; ++first)
    out.push_back(first->second);
}

}  // namespace

std::vector<std::string> TileUnionNames(ISAMDatabase& database) {
  if (!database.options.geometry) return {};
  std::shared_ptr<VpfCoverage> coverage = IsamCoverage(database);
  return coverage ? coverage->UnionNames() : std::vector<std::string>();
}

// Fills the table only after every check has passed, so a failure leaves it as it was. Errors are
// returned without setting lastError.
int OpenTileUnion(ISAMDatabase& database, const char* name, ISAMTable& table) {
  if (!database.options.geometry) return kIsamNotVpfTable;
  try {
    std::shared_ptr<VpfCoverage> coverage = IsamCoverage(database);
    if (!coverage) return kIsamNotVpfTable;
    const std::string served = coverage->UnionName(name);
    if (served.empty()) return kIsamNotVpfTable;
    auto u = std::make_unique<VpfTileUnion>();
    u->coverage = coverage;
    const std::vector<VpfTile>& tiles = coverage->Tiles();
    std::int32_t rows = 0;
    for (std::size_t t = 0; t < tiles.size(); ++t) {
      const VpfTable* vpf = coverage->Table(static_cast<int>(t), served);
      if (!vpf) continue;
      // Every tile's table must have the first one's columns.
      if (!u->tables.empty() && !SameLayout(*u->tables.front(), *vpf)) return kIsamError;
      // Subtracting keeps the test itself from overflowing; row numbers across the union must fit
      // 32 bits.
      if (vpf->rowCount > INT32_MAX - rows) return kIsamError;
      u->tables.push_back(vpf);
      u->tileIds.push_back(tiles[t].id);
      u->starts.push_back(rows);
      rows += vpf->rowCount;
    }
    if (u->tables.empty()) return kIsamError;
    u->starts.push_back(rows);
    const VpfTable& first = *u->tables.front();
    // Leaves room for tile_id in the 16-bit column count.
    if (first.columnCount >= INT16_MAX) return kIsamError;
    const auto count = static_cast<std::int16_t>(first.columnCount + 1);
    auto columns = std::make_unique<ISAMColumn[]>(static_cast<std::size_t>(count));
    std::strcpy(columns[0].name, "tile_id");
    columns[0].sqlType = kSqlInteger;
    columns[0].precision = 10;
    columns[0].nullable = 0;
    columns[0].keyRank = 1;
    for (int c = 1; c < count; ++c) {
      // A text column as wide as the widest tile's.
      for (const VpfTable* vpf : u->tables) {
        ISAMColumn described;
        if (!IsamDescribeColumn(*vpf, c, described)) return kIsamError;
        // The first tile's description replaces the blank one, then only a wider one does: widths
        // 10, 14, 12 give 14.
        if (vpf == u->tables.front() || described.precision > columns[c].precision)
          columns[c] = described;
      }
      if (columns[c].sqlType == kSqlChar && columns[c].precision > kIsamMaxTextWidth)
        return kIsamNotSupported;
    }
    u->indexes.resize(static_cast<std::size_t>(count));
    table.columns = std::move(columns);
    table.columnCount = count;
    // Ownership passes to the table along with FreeUnion, which deletes the union here, where its
    // type is fully defined.
    table.tileUnion = {u.release(), FreeUnion};
    return 0;
  } catch (const std::bad_alloc&) {
    return kIsamError;
  }
}

std::int32_t TileUnionRowCount(const ISAMTable& table) { return table.tileUnion->starts.back(); }

int TileUnionGetData(ISAMTable& table, std::int16_t column, std::int32_t offset, std::int16_t cType,
                     void* buffer, std::int32_t bufferLength, std::int32_t* outLength) {
  ISAMDatabase& database = *table.database;
  const VpfTileUnion& u = *table.tileUnion;
  const std::int32_t row = table.currentRow;
  // Checked first because TileOf expects a row inside the union.
  if (column < 0 || column >= table.columnCount || row < 0 || row >= u.starts.back())
    return Fail(database, kIsamError);
  const std::size_t t = TileOf(u, row);
  const VpfTable& vpf = *u.tables[t];
  const std::int32_t local = row - u.starts[t];
  if (cType == kCDouble) {
    double value = 0.0;
    int isNull = 0;
    if (column == 0) {
      value = u.tileIds[t];
    } else if (VpfGetDouble(vpf, column - 1, local, &value, &isNull) != 0) {
      return Fail(database, kIsamError);
    }
    if (buffer) std::memcpy(buffer, &value, sizeof value);
    // A null is reported through the length, -1; otherwise it is the size of a double.
    if (outLength) *outLength = isNull ? -1 : 8;
    return 0;
  }
  if (cType == kCChar && column > 0) {
    std::string_view text;
    int isNull = 0;
    if (!VpfGetText(vpf, column - 1, local, text, &isNull)) return Fail(database, kIsamError);
    const int rc = IsamPutText(text, isNull != 0, offset, buffer, bufferLength, outLength);
    return rc ? Fail(database, rc) : 0;
  }
  // Other C types end here, as does tile_id asked for as text.
  return Fail(database, kIsamError);
}

// Uses the first usable condition on tile_id and the first on another column. Other conditions are
// passed over, so the resulting rows may include some that those would rule out.
int TileUnionRestrict(ISAMTable& table, std::int16_t count, const std::int16_t* columns,
                      const std::int16_t* operators, const std::int16_t* cTypes,
                      const void* const* values, const std::int32_t* lengths) {
  VpfTileUnion& u = *table.tileUnion;
  ISAMDatabase& database = *table.database;
  std::int32_t low = 0, high = u.starts.back();
  bool tileGiven = false;
  int other = -1;
  for (int i = 0; i < count; ++i) {
    const int column = columns[i];
    if (operators[i] != 1 || lengths[i] < 0 || column < 0 || column >= table.columnCount) continue;
    const ISAMColumn& description = table.columns[column];
    const bool text = description.sqlType == kSqlChar && cTypes[i] == kCChar;
    const bool number = description.sqlType != kSqlChar && cTypes[i] == kCDouble;
    if (!text && !number) continue;
    if (column == 0 && !tileGiven) {
      double value;
      std::memcpy(&value, values[i], sizeof value);
      tileGiven = true;
      // An id that no tile has leaves the range empty, which gives a successful restriction with
      // no rows.
      low = high = 0;
      for (std::size_t t = 0; t < u.tileIds.size(); ++t)
        if (u.tileIds[t] == value) {
          low = u.starts[t];
          high = u.starts[t + 1];
        }
    } else if (column > 0 && other < 0) {
      other = i;
    }
  }
  // With no usable condition the restriction is declined, and the previous row list stays
  // untouched.
  if (!tileGiven && other < 0) return Fail(database, kIsamNotSupported);
  try {
    u.restricted.clear();
    if (other < 0) {
      for (std::int32_t r = low; r < high; ++r) u.restricted.push_back(r);
    } else {
      // The index spans all tiles even when one was named; low and high then narrow the result.
      VpfTileUnion::Index* index = UnionIndex(table, columns[other]);
      if (!index) return Fail(database, kIsamNotSupported);
      if (cTypes[other] == kCChar) {
        const std::string_view value(static_cast<const char*>(values[other]),
                                     static_cast<std::size_t>(lengths[other]));
        // The value is limited only by its own length, so one longer than the column is not cut
        // down to a false match.
        Collect(index->texts, TextKey(value, value.size()), low, high, u.restricted);
      } else {
        double value;
        std::memcpy(&value, values[other], sizeof value);
        if (value == value) Collect(index->numbers, value + 0.0, low, high, u.restricted);
      }
    }
  } catch (const std::bad_alloc&) {
    u.restricted.clear();
    return Fail(database, kIsamNotSupported);
  }
  table.restricted = true;
  // Points into the union's own vector, so the next restriction, which clears and refills it,
  // invalidates these rows.
  table.restrictedRows = u.restricted.data();
  table.restrictedCount = u.restricted.size();
  table.restrictedNext = 0;
  database.lastError = 0;
  return 0;
}
