// ISAM tables: the VPF tables of the database directory and the pseudo-table
// SQL. Read-only; every creating, changing and ordering operation answers 3,
// and so do the bookmark operations unless the connection asks for row
// positions. Equality restrictions are answered by one pass over the column
// the first time the column is restricted, and from an in-memory index of
// the column, made the second time. Either gives every row that could
// match, in table order; the engine tests every row it is given, save for
// the one restriction the table reports answered exactly (an equality of a
// number column with a double). Over a big table the passes, and the
// gathering and sorting of an index's keys, are made in parts on threads
// (row_parts.h), giving the same rows in the same order.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <new>
#include <string>
#include <string_view>
#include <algorithm>
#include <utility>
#include <vector>

#include "convert/text_forms.h"
#include "isam/isam.h"
#include "isam/isam_extend.h"
#include "isam/row_parts.h"
#include "isam/table_probe.h"
#include "isam/vpf_access.h"
#include "platform/env.h"
#include "resources/messages.h"

namespace {

constexpr std::int16_t kSqlChar = 1;
constexpr std::int16_t kSqlInteger = 4;
constexpr std::int16_t kSqlFloat = 6;
constexpr std::int16_t kCChar = 1;
constexpr std::int16_t kCDouble = 8;
constexpr std::int32_t kLongestText = 65535;

int Fail(ISAMDatabase& database, int code) {
  database.lastError = static_cast<std::int16_t>(code);
  return code;
}

void CopyName(char* destination, const char* source) {
  std::size_t n = std::strlen(source);
  if (n > 63) n = 63;
  std::memcpy(destination, source, n);
  destination[n] = '\0';
}

// A name that could reach outside the database directory.
bool UnsafeName(const char* name) {
  if (name[0] == '\0' || std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) return true;
  for (const char* p = name; *p; ++p) {
    if (*p == '/' || *p == '\\') return true;
#ifdef _WIN32
    if (*p == ':') return true;
#endif
  }
  return false;
}

void CloseVpf(VpfTable* table) {
  std::unique_ptr<VpfTable> owned(table);
  VpfClose(owned);
}

// The type letters a column description exists for (Describe below); X,
// which stores nothing, and unknown letters have none.
bool HasDescription(char type) {
  return std::strchr("TDCZBYKISFR", type) != nullptr && type != '\0';
}

// Column description of a VPF column; false for a type without one.
bool Describe(const VpfTable& vpf, int number, ISAMColumn& column) {
  char type = 0;
  if (VpfColumnName(vpf, number, column.name) != 0) return false;
  if (VpfColumnType(vpf, number, &type) != 0) return false;
  if (!HasDescription(type)) return false;
  column.nullable = 1;
  // Every served column can be restricted (ISAMRestrict); nothing else reads
  // the rank.
  column.keyRank = 1;
  column.indexed = 0;
  column.scale = 0;
  switch (type) {
    case 'T': {
      std::int32_t length = 0;
      if (VpfColumnLength(vpf, number, &length) != 0) return false;
      column.sqlType = kSqlChar;
      column.precision = length;
      return true;
    }
    case 'D':
      column.sqlType = kSqlChar;
      column.precision = 20;
      return true;
    case 'C':
    case 'Z':
    case 'B':
    case 'Y':
    case 'K': {
      // Coordinates and triplet ids are read as text: as long as the
      // table's longest, within the 16 bits the engine keeps of a length.
      std::int32_t length = 0;
      if (VpfColumnLength(vpf, number, &length) != 0) return false;
      column.sqlType = kSqlChar;
      column.precision = length < kLongestText ? length : kLongestText;
      return true;
    }
    case 'I':
    case 'S':
      column.sqlType = kSqlInteger;
      column.precision = 10;
      return true;
    case 'F':
    case 'R':
      column.sqlType = kSqlFloat;
      column.precision = 15;
      column.scale = 4;
      return true;
    default:
      return false;
  }
}

}  // namespace

bool IsamDescribeColumn(const VpfTable& vpf, int number, ISAMColumn& column) {
  return Describe(vpf, number, column);
}

int IsamPutText(std::string_view text, bool isNull, std::int32_t offset, void* buffer,
                std::int32_t bufferLength, std::int32_t* outLength) {
  if (isNull) {
    if (outLength) *outLength = -1;
    return 0;
  }
  const std::size_t from = offset > 0 ? static_cast<std::size_t>(offset) : 0;
  const std::string_view part = from >= text.size() ? std::string_view() : text.substr(from);
  if (outLength) *outLength = static_cast<std::int32_t>(part.size());
  char* out = static_cast<char*>(buffer);
  if (static_cast<std::int64_t>(part.size()) < bufferLength) {
    if (out) {
      if (!part.empty()) std::memcpy(out, part.data(), part.size());
      out[part.size()] = '\0';
    }
    return 0;
  }
  if (bufferLength > 0 && out) {
    std::memcpy(out, part.data(), static_cast<std::size_t>(bufferLength - 1));
    out[bufferLength - 1] = '\0';
  }
  return kIsamTruncated;
}

int ISAMOpenTable(ISAMDatabase& database, const char* name, int readOnly,
                  std::unique_ptr<ISAMTable>& table) {
  database.lastError = 0;
  table.reset();
  if (!name) return Fail(database, kIsamError);
  std::unique_ptr<ISAMTable> opened;
  try {
    opened = std::make_unique<ISAMTable>();
  } catch (const std::bad_alloc&) {
    return Fail(database, kIsamError);
  }
  CopyName(opened->name, name);
  opened->database = &database;
  opened->currentRow = -1;

  if (platform::EqualNoCase(name, "SQL")) {
    opened->columnCount = 1;
    opened->columns = std::make_unique<ISAMColumn[]>(1);
    ISAMColumn& column = opened->columns[0];
    std::strcpy(column.name, "NAME");
    column.sqlType = kSqlChar;
    column.precision = 6;
    column.nullable = 1;
    table = std::move(opened);
    return 0;
  }

  // Nothing is looked up for a name that is not a plain file name.
  if (UnsafeName(name)) {
    database.lastError = kIsamNotVpfTable;
    return kIsamError;
  }
  std::unique_ptr<VpfTable> vpf;
  int code;
  try {
    std::string path = std::string(database.directory) + platform::kPathSeparator + name;
    VpfReadOptions options;
    options.geometry = database.options.geometry;
    code = VpfOpen(path, readOnly, vpf, options);
  } catch (const std::bad_alloc&) {
    code = kVpfNoTableFile;
  }
  // A primitive table of the tile folders, served from the coverage folder.
  if (code == kVpfNotTable && database.options.geometry) {
    const int unionCode = OpenTileUnion(database, name, *opened);
    if (unionCode == 0) {
      table = std::move(opened);
      return 0;
    }
    if (unionCode != kIsamNotVpfTable) return Fail(database, unionCode);
  }
  if (code != 0) {
    switch (code) {
      case kVpfNotForChange: database.lastError = kIsamReadOnly; break;
      case kVpfHeaderRefused: database.lastError = kIsamPrimitiveTable; break;
      case kVpfNotTable: database.lastError = kIsamNotVpfTable; break;
      default: database.lastError = kIsamError; break;
    }
    return kIsamError;
  }

  // The engine counts columns in 16 bits; a header announcing more cannot be served.
  if (vpf->columnCount > INT16_MAX) {
    VpfClose(vpf);
    return Fail(database, kIsamError);
  }
  std::int16_t count = 0;
  VpfColumnCount(*vpf, &count);
  try {
    opened->columns = std::make_unique<ISAMColumn[]>(count > 0 ? count : 1);
  } catch (const std::bad_alloc&) {
    VpfClose(vpf);
    return Fail(database, kIsamError);
  }
  opened->columnCount = count;
  for (int c = 0; c < count; ++c) {
    if (!Describe(*vpf, c + 1, opened->columns[c])) {
      VpfClose(vpf);
      return Fail(database, kIsamError);
    }
    // The engine holds a text and its string end in at most 65,535 bytes;
    // a wider text column (stored text, or the text made of coordinates) is
    // refused whole rather than compared cut short.
    if (opened->columns[c].sqlType == kSqlChar && opened->columns[c].precision > kIsamMaxTextWidth) {
      VpfClose(vpf);
      return Fail(database, kIsamNotSupported);
    }
  }
  try {
    // Should the count's block not be had, the deleter closes the table.
    opened->vpfTable = std::shared_ptr<VpfTable>(vpf.release(), CloseVpf);
  } catch (const std::bad_alloc&) {
    return Fail(database, kIsamError);
  }
  if (database.options.geometry) {
    if (const int rc = AttachFeatureGeometry(database, *opened)) return Fail(database, rc);
  }
  table = std::move(opened);
  return 0;
}

int ISAMOpenTableAgain(const ISAMTable& open, std::unique_ptr<ISAMTable>& table) {
  ISAMDatabase& database = *open.database;
  database.lastError = 0;
  table.reset();
  if (!open.vpfTable || open.tileUnion || open.shapes || open.geometryColumn >= 0)
    return Fail(database, kIsamNotSupported);
  try {
    auto again = std::make_unique<ISAMTable>();
    std::memcpy(again->name, open.name, sizeof again->name);
    again->database = open.database;
    again->columnCount = open.columnCount;
    again->columns = std::make_unique<ISAMColumn[]>(open.columnCount > 0 ? open.columnCount : 1);
    std::copy(open.columns.get(), open.columns.get() + open.columnCount, again->columns.get());
    again->vpfTable = open.vpfTable;
    again->currentRow = -1;
    table = std::move(again);
  } catch (const std::bad_alloc&) {
    return Fail(database, kIsamError);
  }
  return 0;
}

std::int32_t ISAMRowParts(const ISAMTable& open) {
  if (!open.vpfTable || open.tileUnion || open.shapes || open.geometryColumn >= 0 || open.rowEnd >= 0) return 1;
  return static_cast<std::int32_t>(VpfPassParts(*open.vpfTable));
}

int ISAMOpenTablePart(const ISAMTable& open, std::int32_t part, std::int32_t parts,
                      std::unique_ptr<ISAMTable>& table) {
  table.reset();
  if (open.rowEnd >= 0 || parts < 1 || parts > static_cast<std::int32_t>(vpfparts::kMostParts) || part < 0 ||
      part >= parts)
    return Fail(*open.database, kIsamNotSupported);
  if (int rc = ISAMOpenTableAgain(open, table)) return rc;
  try {
    table->partDatabase = std::make_unique<ISAMDatabase>(*open.database);
  } catch (const std::bad_alloc&) {
    table.reset();
    return Fail(*open.database, kIsamError);
  }
  table->database = table->partDatabase.get();
  const std::int64_t rows = open.vpfTable->rowCount;
  table->rowFirst = static_cast<std::int32_t>(rows * part / parts);
  table->rowEnd = static_cast<std::int32_t>(rows * (part + 1) / parts);
  table->currentRow = table->rowFirst - 1;
  return 0;
}

bool ServesTableFile(const ISAMDatabase& database, const std::string& name) {
  // The names ISAMOpenTable would not look up as files, or the engine would
  // refuse before it asks: the pseudo-table's, and longer than it takes.
  if (UnsafeName(name.c_str()) || platform::EqualNoCase(name.c_str(), "SQL") ||
      name.size() > static_cast<std::size_t>(ISAMMaxTableNameLength(database)))
    return false;
  try {
    const std::string path = std::string(database.directory) + platform::kPathSeparator + name;
    if (!VpfIsTable(path)) return false;
    VpfReadOptions options;
    options.geometry = database.options.geometry;
    VpfTable header;
    if (VpfReadHeader(path, header, options) != 0) return false;
    if (header.columnCount > INT16_MAX) return false;
    // A fixed text wider than the engine holds is refused at open; the
    // width of a variable-length text or of a coordinate text is known only
    // from the rows, so such a table is listed and refused when opened.
    for (const VpfColumnDef& column : header.columns) {
      if (!HasDescription(column.type)) return false;
      if (column.type == 'T' && column.count > kIsamMaxTextWidth) return false;
    }
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

int ISAMRewind(ISAMTable& table) {
  table.database->lastError = 0;
  table.currentRow = table.rowFirst - 1;
  table.restrictedNext = 0;
  return 0;
}

int ISAMNextRow(ISAMTable& table) {
  table.database->lastError = 0;
  if (table.restricted) {
    if (table.restrictedNext < table.restrictedCount) {
      // The rows given lie apart in memory: the one a few steps on is asked
      // for now, so that it is in the cache when its turn comes.
      constexpr std::size_t kAhead = 8;
      if (table.vpfTable && table.restrictedNext + kAhead < table.restrictedCount)
        VpfPrefetchRow(*table.vpfTable, table.restrictedRows[table.restrictedNext + kAhead]);
      table.currentRow = table.restrictedRows[table.restrictedNext++];
      return 0;
    }
    return Fail(*table.database, kIsamNoData);
  }
  if (table.vpfTable || table.tileUnion) {
    const std::int32_t rows = table.rowEnd >= 0 ? table.rowEnd
                              : table.vpfTable ? table.vpfTable->rowCount
                                               : TileUnionRowCount(table);
    if (table.currentRow <= rows - 2) {
      ++table.currentRow;
      return 0;
    }
    return Fail(*table.database, kIsamNoData);
  }
  if (table.currentRow == 1) return Fail(*table.database, kIsamNoData);
  ++table.currentRow;
  return 0;
}

int ISAMGetData(ISAMTable& table, std::int16_t column, std::int32_t offset, std::int16_t cType,
                void* buffer, std::int32_t bufferLength, std::int32_t* outLength) {
  ISAMDatabase& database = *table.database;
  database.lastError = 0;
  if (table.tileUnion)
    return TileUnionGetData(table, column, offset, cType, buffer, bufferLength, outLength);
  if (column == table.geometryColumn && table.geometryColumn >= 0) {
    if (cType != kCChar) return Fail(database, kIsamError);
    std::string_view text;
    bool isNull = false;
    if (const int rc = FeatureGeometryText(table, text, isNull)) return Fail(database, rc);
    return IsamPutText(text, isNull, offset, buffer, bufferLength, outLength);
  }
  if (cType == kCChar) {
    // The pseudo-table's rows have no values to give.
    if (!table.vpfTable) return kIsamNoData;
    std::string_view text;
    int isNull = 0;
    if (!VpfGetText(*table.vpfTable, column, table.currentRow, text, &isNull))
      return Fail(database, kIsamError);
    return IsamPutText(text, isNull != 0, offset, buffer, bufferLength, outLength);
  }
  if (cType == kCDouble) {
    if (!table.vpfTable) return Fail(database, kIsamError);
    double value = 0.0;
    int isNull = 0;
    if (VpfGetDouble(*table.vpfTable, column, table.currentRow, &value, &isNull) != 0)
      return Fail(database, kIsamError);
    if (buffer) std::memcpy(buffer, &value, sizeof value);
    if (outLength) *outLength = isNull ? -1 : 8;
    return 0;
  }
  return Fail(database, kIsamError);
}

int ISAMPeekText(ISAMTable& table, std::int16_t column, std::string_view& text, bool& isNull) {
  ISAMDatabase& database = *table.database;
  database.lastError = 0;
  if (!table.vpfTable || table.tileUnion || column == table.geometryColumn)
    return Fail(database, kIsamNotSupported);
  int null = 0;
  if (!VpfGetText(*table.vpfTable, column, table.currentRow, text, &null))
    return Fail(database, kIsamError);
  isNull = null != 0;
  return 0;
}

int ISAMNextRows(ISAMTable& table, std::int32_t most, const ISAMColumnRead* reads,
                 std::int16_t readCount, std::uint32_t* positions, std::int32_t* count) {
  ISAMDatabase& database = *table.database;
  database.lastError = 0;
  if (count) *count = 0;
  if (!table.vpfTable || table.tileUnion || most <= 0 || readCount < 0 || !count ||
      (readCount > 0 && !reads))
    return Fail(database, kIsamNotSupported);
  for (std::int16_t r = 0; r < readCount; ++r)
    if (reads[r].column < 0 || reads[r].column >= table.columnCount ||
        (reads[r].column == table.geometryColumn && table.geometryColumn >= 0) || !reads[r].isNull ||
        (reads[r].text ? !reads[r].texts : !reads[r].numbers))
      return Fail(database, kIsamNotSupported);
  const VpfTable& vpf = *table.vpfTable;
  // The rows the scan gives next: restricted ones from their list, else the
  // ones after the current row.
  const std::int32_t* given = nullptr;
  std::int32_t first = 0, n = 0;
  if (table.restricted) {
    if (table.restrictedNext >= table.restrictedCount) return Fail(database, kIsamNoData);
    given = table.restrictedRows + table.restrictedNext;
    n = static_cast<std::int32_t>(
        std::min<std::size_t>(static_cast<std::size_t>(most), table.restrictedCount - table.restrictedNext));
  } else {
    const std::int32_t end = table.rowEnd >= 0 ? table.rowEnd : vpf.rowCount;
    first = table.currentRow + 1;
    if (first >= end) return Fail(database, kIsamNoData);
    n = std::min(most, end - first);
  }
  constexpr std::int32_t kPart = 256;
  std::int32_t numbered[kPart];
  for (std::int32_t done = 0; done < n; done += kPart) {
    const std::int32_t part = std::min(kPart, n - done);
    const std::int32_t* rows = given ? given + done : numbered;
    if (!given)
      for (std::int32_t i = 0; i < part; ++i) numbered[i] = first + done + i;
    if (positions)
      for (std::int32_t i = 0; i < part; ++i) positions[done + i] = static_cast<std::uint32_t>(rows[i]);
    for (std::int16_t r = 0; r < readCount; ++r) {
      const ISAMColumnRead& read = reads[r];
      if (read.text) {
        if (!VpfGetTexts(vpf, read.column, rows, part, read.texts + done, read.isNull + done))
          return Fail(database, kIsamNotSupported);
        continue;
      }
      if (!given && VpfGetDoubles(vpf, read.column, first + done, part, read.numbers + done,
                                  read.isNull + done))
        continue;
      for (std::int32_t i = 0; i < part; ++i) {
        int isNull = 0;
        if (VpfGetDouble(vpf, read.column, rows[i], &read.numbers[done + i], &isNull) != 0)
          return Fail(database, kIsamNotSupported);
        read.isNull[done + i] = static_cast<unsigned char>(isNull);
      }
    }
  }
  if (given) {
    table.restrictedNext += static_cast<std::size_t>(n);
    table.currentRow = given[n - 1];
  } else {
    table.currentRow = first + n - 1;
  }
  *count = n;
  return 0;
}

bool ISAMHasValues(const ISAMTable& table) { return table.vpfTable || table.tileUnion; }

int ISAMCloseTable(std::unique_ptr<ISAMTable>& table) {
  if (table) table->database->lastError = 0;
  table.reset();  // the VPF table closes through its deleter
  return 0;
}

// ---- Operations a read-only table layer does not offer ---------------------

int ISAMCreateTable(ISAMDatabase& database, const char*, std::unique_ptr<ISAMTable>& table) {
  table.reset();
  return Fail(database, kIsamNotSupported);
}
int ISAMDropTable(ISAMDatabase& database, const char*) { return Fail(database, kIsamNotSupported); }
int ISAMAddColumn(ISAMTable& table, const char*, std::int16_t, std::int32_t, std::int16_t) {
  return Fail(*table.database, kIsamNotSupported);
}
int ISAMPutData(ISAMTable& table, std::int16_t, std::int16_t, const void*, std::int32_t) {
  return Fail(*table.database, kIsamNotSupported);
}
int ISAMInsertRow(ISAMTable& table) { return Fail(*table.database, kIsamNotSupported); }
int ISAMUpdateRow(ISAMTable& table) { return Fail(*table.database, kIsamNotSupported); }
int ISAMDeleteRow(ISAMTable& table) { return Fail(*table.database, kIsamNotSupported); }

// ---- Row positions (only when the connection asks for them) ---------------
//
// The rows are in memory, so a row's position is simply its row index; going
// back to one is an assignment.

namespace {

std::int32_t RowCount(const ISAMTable& table) {
  if (table.tileUnion) return TileUnionRowCount(table);
  return table.vpfTable ? table.vpfTable->rowCount : 2;  // the pseudo-table has two rows
}

}  // namespace

int ISAMGetBookmark(ISAMTable& table, std::uint32_t* bookmark) {
  ISAMDatabase& database = *table.database;
  database.lastError = 0;
  if (!database.options.rowPositions || table.rowEnd >= 0) return Fail(database, kIsamNotSupported);
  // Before the first row there is no row to name.
  if (table.currentRow < 0 || table.currentRow >= RowCount(table) || !bookmark)
    return Fail(database, kIsamError);
  *bookmark = static_cast<std::uint32_t>(table.currentRow);
  return 0;
}

int ISAMGotoBookmark(ISAMTable& table, std::uint32_t bookmark) {
  ISAMDatabase& database = *table.database;
  database.lastError = 0;
  if (!database.options.rowPositions || table.rowEnd >= 0) return Fail(database, kIsamNotSupported);
  // A position this table never gave leaves the current row as it was.
  if (bookmark >= static_cast<std::uint32_t>(RowCount(table))) return Fail(database, kIsamError);
  table.currentRow = static_cast<std::int32_t>(bookmark);
  return 0;
}

int ISAMSetOrder(ISAMTable& table, std::int16_t count, const std::int16_t*, const std::int32_t*) {
  ISAMDatabase& database = *table.database;
  database.lastError = 0;
  // The engine takes back an ordering the layer refused by asking for none;
  // where it can re-read rows by position and so sort them itself, that is
  // simply granted.
  if (count == 0 && database.options.rowPositions) return 0;
  return Fail(database, kIsamNotSupported);
}
// ---- Equality restrictions --------------------------------------------------

struct ISAMEqualIndexes {
  // Per column (null until first restricted): the rows ordered by value and,
  // for equal values, by row; keys[i] is the value of rows[i]. A text is
  // keyed as the engine compares it: cut at a NUL and at the column's width,
  // with trailing blanks dropped (a view into the table's own bytes); a
  // number by its double (-0 as 0). NULLs and NaNs are left out: they equal
  // nothing.
  // The first restriction of a column is answered by one pass over the
  // column into matches (a single probe does not pay for sorting every
  // row); the index is made at the second, for the inner table of a join or
  // a statement executed again.
  // With the index, each distinct key's run of entries is found by a hash
  // of the key (open addressing, at most half full); empty when it could not
  // be had, and the runs are then found by binary search.
  struct Run {
    std::uint32_t start = 0;
    std::uint32_t end = 0;  // 0: an empty place
  };
  struct Column {
    bool made = false;
    bool probed = false;  // the one pass was made
    std::vector<std::string_view> texts;
    std::vector<double> numbers;
    std::vector<std::int32_t> rows;
    std::vector<std::int32_t> matches;
    std::vector<Run> runs;
    // The ranges and text prefixes whose rows matches holds (RestrictToRange:
    // rangeColumn the number column, -1 for prefixes alone), so that the
    // same asked again (a statement executed again, the inner table of a
    // join started again) is answered without a pass: the rows never change
    // while the table is open.
    bool rangeKept = false;
    int rangeColumn = -1;
    double rangeLow = 0.0, rangeHigh = 0.0;
    std::vector<std::pair<int, std::string>> rangePrefixes;
  };
  std::vector<std::unique_ptr<Column>> columns;
};

namespace {

// Sorts (key, row) pairs and splits them into the column's two arrays.
template <class Key>
void Arrange(std::vector<std::pair<Key, std::int32_t>>& pairs, std::vector<Key>& keys,
             std::vector<std::int32_t>& rows) {
  std::sort(pairs.begin(), pairs.end());
  keys.reserve(pairs.size());
  rows.reserve(pairs.size());
  for (const auto& [key, row] : pairs) {
    keys.push_back(key);
    rows.push_back(row);
  }
}

std::uint64_t KeyHash(double key) {
  std::uint64_t bits;
  std::memcpy(&bits, &key, sizeof bits);
  bits ^= bits >> 31;
  bits *= 0x9E3779B97F4A7C15ull;
  return bits ^ (bits >> 29);
}
std::uint64_t KeyHash(std::string_view key) { return std::hash<std::string_view>()(key); }

// The runs of a column's sorted keys placed by their hash; left empty when
// memory is short (or the index too long for 32-bit positions).
template <class Key>
void PlaceRuns(const std::vector<Key>& keys, std::vector<ISAMEqualIndexes::Run>& runs) {
  runs.clear();
  if (keys.empty() || keys.size() >= UINT32_MAX) return;
  std::size_t distinct = 1;
  for (std::size_t i = 1; i < keys.size(); ++i)
    if (keys[i] != keys[i - 1]) ++distinct;
  std::size_t places = 8;
  while (places < 2 * distinct) places *= 2;
  try {
    runs.assign(places, ISAMEqualIndexes::Run{});
  } catch (const std::bad_alloc&) {
    runs.clear();
    return;
  }
  const std::size_t mask = places - 1;
  for (std::size_t start = 0; start < keys.size();) {
    std::size_t end = start + 1;
    while (end < keys.size() && keys[end] == keys[start]) ++end;
    std::size_t at = static_cast<std::size_t>(KeyHash(keys[start])) & mask;
    while (runs[at].end != 0) at = (at + 1) & mask;
    runs[at] = {static_cast<std::uint32_t>(start), static_cast<std::uint32_t>(end)};
    start = end;
  }
}

// Restricts the table to the rows whose key equals the value.
template <class Key>
void RestrictTo(ISAMTable& table, const ISAMEqualIndexes::Column& index, const std::vector<Key>& keys,
                const Key& value) {
  table.restricted = true;
  if (!index.runs.empty()) {
    const std::size_t mask = index.runs.size() - 1;
    for (std::size_t at = static_cast<std::size_t>(KeyHash(value)) & mask;; at = (at + 1) & mask) {
      const ISAMEqualIndexes::Run& run = index.runs[at];
      if (run.end == 0) break;
      if (keys[run.start] == value) {
        table.restrictedRows = index.rows.data() + run.start;
        table.restrictedCount = run.end - run.start;
        return;
      }
    }
    table.restrictedCount = 0;
    return;
  }
  const auto [low, high] = std::equal_range(keys.begin(), keys.end(), value);
  table.restrictedRows = index.rows.data() + (low - keys.begin());
  table.restrictedCount = static_cast<std::size_t>(high - low);
}

void FreeIndexes(ISAMEqualIndexes* indexes) { std::unique_ptr<ISAMEqualIndexes> owned(indexes); }

// limit: the characters the engine reads of a value (its width, 16 bits).
std::string_view TextKey(std::string_view text, std::size_t limit) {
  if (const std::size_t nul = text.find('\0'); nul != std::string_view::npos) text = text.substr(0, nul);
  if (text.size() > limit) text = text.substr(0, limit);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return text;
}

bool IsTextColumn(const ISAMColumn& c) { return c.sqlType == kSqlChar; }
bool IsNumberColumn(const ISAMColumn& c) { return c.sqlType == kSqlInteger || c.sqlType == kSqlFloat; }

// The column's entry, made empty the first time; throws std::bad_alloc.
ISAMEqualIndexes::Column& ColumnEntry(ISAMTable& table, int column) {
  if (!table.indexes) {
    table.indexes = {std::make_unique<ISAMEqualIndexes>().release(), FreeIndexes};
    table.indexes->columns.resize(static_cast<std::size_t>(table.columnCount));
  }
  auto& slot = table.indexes->columns[static_cast<std::size_t>(column)];
  if (!slot) slot = std::make_unique<ISAMEqualIndexes::Column>();
  return *slot;
}

// Calls visit(row, value, isNull) for the rows [first, end) of a number
// column in order, with the values VpfGetDouble gives, read a block of rows
// at a time; false when a value cannot be read.
template <class Visit>
bool ForEachNumber(const VpfTable& vpf, int column, std::int32_t first, std::int32_t end, Visit visit) {
  constexpr std::int32_t kBlock = 512;
  double values[kBlock];
  unsigned char nulls[kBlock];
  for (std::int32_t block = first; block < end; block += kBlock) {
    const std::int32_t n = std::min(kBlock, end - block);
    if (VpfGetDoubles(vpf, column, block, n, values, nulls)) {
      for (std::int32_t i = 0; i < n; ++i) visit(block + i, values[i], nulls[i] != 0);
      continue;
    }
    for (std::int32_t row = block; row < block + n; ++row) {
      int isNull = 0;
      double value = 0.0;
      if (VpfGetDouble(vpf, column, row, &value, &isNull) != 0) return false;
      visit(row, value, isNull != 0);
    }
  }
  return true;
}

// Appends to out what keep(row, value, isNull, into) appends to into for
// every row of a number column, in row order: one pass, in parts at once
// for a big table (VpfCollectInParts). Each part works with its own copy
// of keep (what it holds, by value, then stays in registers across the
// calls of the loop). False when a value cannot be read; throws
// std::bad_alloc.
template <class T, class Keep>
bool CollectNumbers(const VpfTable& vpf, int column, std::vector<T>& out, const Keep& keep) {
  return VpfCollectInParts(vpf.rowCount, VpfPassParts(vpf), out,
                           [&](std::int32_t first, std::int32_t end, std::vector<T>& into) {
                             const Keep mine = keep;
                             return ForEachNumber(vpf, column, first, end,
                                                  [&](std::int32_t row, double value, bool isNull) {
                                                    mine(row, value, isNull, into);
                                                  });
                           });
}

// Calls visit(row, text, isNull) for the rows [first, end) of a text column
// in order, with the texts VpfGetText gives; false when one cannot be read.
template <class Visit>
bool ForEachText(const VpfTable& vpf, int column, std::int32_t first, std::int32_t end, Visit visit) {
  for (std::int32_t row = first; row < end; ++row) {
    int isNull = 0;
    std::string_view text;
    if (!VpfGetText(vpf, column, row, text, &isNull)) return false;
    visit(row, text, isNull != 0);
  }
  return true;
}

// CollectNumbers for a text column, with the texts VpfGetText gives.
template <class T, class Keep>
bool CollectTexts(const VpfTable& vpf, int column, std::vector<T>& out, const Keep& keep) {
  return VpfCollectInParts(vpf.rowCount, VpfPassParts(vpf), out,
                           [&](std::int32_t first, std::int32_t end, std::vector<T>& into) {
                             const Keep mine = keep;
                             return ForEachText(vpf, column, first, end,
                                                [&](std::int32_t row, std::string_view text, bool isNull) {
                                                  mine(row, text, isNull, into);
                                                });
                           });
}

// True when no row's value in the column can lie within [low, high]: the
// open found the least and most value of the column (an integer column, so
// never NaN), and they lie outside.
bool OutsideRange(const VpfTable& vpf, int column, double low, double high) {
  return column == vpf.rangeColumn && (high < vpf.rangeLeast || low > vpf.rangeMost);
}

// Restricts the table to the rows of the column whose key equals the text
// (text set) or the number, found by one pass over the column into the
// entry's matches; false when a value cannot be read.
bool RestrictByPass(ISAMTable& table, int column, ISAMEqualIndexes::Column& entry, bool text,
                    std::string_view textKey, double number) {
  const VpfTable& vpf = *table.vpfTable;
  const ISAMColumn& description = table.columns[column];
  entry.rangeKept = false;
  entry.matches.clear();
  if (!text && OutsideRange(vpf, column, number, number)) {
    // No row can match: no pass.
  } else if (text) {
    const std::size_t limit = static_cast<std::size_t>(description.precision & 0xFFFF);
    if (!CollectTexts(vpf, column, entry.matches,
                      [limit, textKey](std::int32_t row, std::string_view value, bool isNull,
                                       std::vector<std::int32_t>& into) {
                        if (!isNull && TextKey(value, limit) == textKey) into.push_back(row);
                      }))
      return false;
  } else if (!VpfIntRowsWithin(vpf, column, number, number, entry.matches) &&
             !CollectNumbers(vpf, column, entry.matches,
                             [number](std::int32_t row, double value, bool isNull, std::vector<std::int32_t>& into) {
                               if (!isNull && value + 0.0 == number) into.push_back(row);
                             })) {
    return false;
  }
  table.restricted = true;
  table.restrictedRows = entry.matches.data();
  table.restrictedCount = entry.matches.size();
  return true;
}

// A text a character column's values must start with (kIsamStartsWith).
struct TextPrefix {
  int column;
  std::string_view text;
};

bool StartsWith(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && std::memcmp(text.data(), prefix.data(), prefix.size()) == 0;
}

// True when the row's texts start with prefixes[from ..] (a NULL starts
// with none): the texts a LIKE of such a pattern can match, whatever the
// blanks after them, since VpfGetText gives the text that the engine
// matches before it drops them or cuts it to the column's width. A text
// that cannot be read passes, for the engine to meet the failure.
bool StartAll(const VpfTable& vpf, const std::vector<TextPrefix>& prefixes, std::size_t from, std::int32_t row) {
  for (std::size_t p = from; p < prefixes.size(); ++p) {
    std::string_view text;
    int isNull = 0;
    if (!VpfGetText(vpf, prefixes[p].column, row, text, &isNull)) return true;
    if (isNull != 0 || !StartsWith(text, prefixes[p].text)) return false;
  }
  return true;
}

// True when the entry's matches hold the rows of these ranges and prefixes.
bool SameRange(const ISAMEqualIndexes::Column& entry, int column, double low, double high,
               const std::vector<TextPrefix>& prefixes) {
  if (entry.rangeColumn != column || entry.rangeLow != low || entry.rangeHigh != high ||
      entry.rangePrefixes.size() != prefixes.size())
    return false;
  for (std::size_t i = 0; i < prefixes.size(); ++i)
    if (entry.rangePrefixes[i].first != prefixes[i].column || entry.rangePrefixes[i].second != prefixes[i].text)
      return false;
  return true;
}

// Restricts the table to the rows whose value in one number column lies
// within every range restriction given on that column (the first column
// with one; a bound is a double or a decimal number's text): a pass over the
// column. On an integer column the bounds are widened by a relative 1e-9,
// since the engine compares such a value exactly with a decimal text, which
// a double only comes near; on a float or double column they are the
// doubles the engine compares with. It tests every row it is given anyway.
// NULLs are left out (a comparison with NULL is never true); a value that is NaN
// is given, the engine decides. Of those rows, or of every row where no
// range is given, only the rows whose texts start as the kIsamStartsWith
// restrictions ask are given. False when no such restriction is given, a
// bound is NaN or a value cannot be read; throws std::bad_alloc.
bool RestrictToRange(ISAMTable& table, std::int16_t count, const std::int16_t* columns,
                     const std::int16_t* operators, const std::int16_t* cTypes,
                     const void* const* values, const std::int32_t* lengths) {
  constexpr std::int16_t kLessEqual = 3, kLess = 4, kGreater = 6;  // 5: >=
  int column = -1;
  double low = -HUGE_VAL, high = HUGE_VAL;
  for (int i = 0; i < count; ++i) {
    const std::int16_t op = operators[i];
    if (op < kLessEqual || op > kGreater || lengths[i] < 0) continue;
    if (cTypes[i] != kCDouble && cTypes[i] != kCChar) continue;
    if (columns[i] < 0 || columns[i] >= table.columnCount) continue;
    if (!IsNumberColumn(table.columns[columns[i]])) continue;
    if (column >= 0 && columns[i] != column) continue;
    // A float or double column the engine compares as a double with the
    // bound's double (a decimal text's nearest, read as the engine reads
    // it): the bounds hold exactly, a strict one moved to the next double.
    // An integer column it compares with every digit of a decimal text, so
    // its bounds are widened instead.
    const char type = table.vpfTable->columns[static_cast<std::size_t>(columns[i])].type;
    const bool exact = type == 'F' || type == 'R';
    double bound;
    if (cTypes[i] == kCDouble) {
      std::memcpy(&bound, values[i], sizeof bound);
    } else {
      // A decimal number's text (digits, a sign, a point); anything else
      // is left to the engine.
      const std::string text(static_cast<const char*>(values[i]), static_cast<std::size_t>(lengths[i]));
      if (text.empty() || text.find_first_not_of("0123456789-.") != std::string::npos ||
          text.find_first_of("0123456789") == std::string::npos)
        continue;
      bound = exact ? DecimalTextToDouble(text.data(), text.size()) : platform::TextToDouble(text.c_str());
    }
    if (bound != bound) return false;
    column = columns[i];
    const bool upper = op == kLess || op == kLessEqual;
    if (exact) {
      if (op == kLess) bound = bound == -HUGE_VAL ? bound : std::nextafter(bound, -HUGE_VAL);
      if (op == kGreater) bound = bound == HUGE_VAL ? bound : std::nextafter(bound, HUGE_VAL);
      // Nothing is below -infinity or above +infinity.
      if ((op == kLess && bound == -HUGE_VAL) || (op == kGreater && bound == HUGE_VAL)) {
        low = HUGE_VAL;
        high = -HUGE_VAL;
      }
    } else {
      const double slack = std::fabs(bound) * 1e-9;
      bound = upper ? bound + slack : bound - slack;
    }
    if (upper) high = std::min(high, bound);
    else low = std::max(low, bound);
  }
  // The texts the rows must start with: of the prefixes asked for, those
  // of character columns (an empty one lets every text through).
  std::vector<TextPrefix> prefixes;
  for (int i = 0; i < count; ++i) {
    if (operators[i] != kIsamStartsWith || cTypes[i] != kCChar || lengths[i] <= 0) continue;
    if (columns[i] < 0 || columns[i] >= table.columnCount || columns[i] == table.geometryColumn) continue;
    if (!IsTextColumn(table.columns[columns[i]])) continue;
    prefixes.push_back({columns[i], std::string_view(static_cast<const char*>(values[i]),
                                                     static_cast<std::size_t>(lengths[i]))});
  }
  if (column < 0 && prefixes.empty()) return false;
  const VpfTable& vpf = *table.vpfTable;
  ISAMEqualIndexes::Column& entry = ColumnEntry(table, column >= 0 ? column : prefixes.front().column);
  if (entry.rangeKept && SameRange(entry, column, low, high, prefixes)) {
    table.restricted = true;
    table.restrictedRows = entry.matches.data();
    table.restrictedCount = entry.matches.size();
    return true;
  }
  entry.rangeKept = false;
  entry.matches.clear();
  bool passed;
  if (column < 0) {
    // The prefixes alone: one pass over the first one's column.
    passed = CollectTexts(vpf, prefixes.front().column, entry.matches,
                          [&](std::int32_t row, std::string_view text, bool isNull, std::vector<std::int32_t>& into) {
                            if (!isNull && StartsWith(text, prefixes.front().text) &&
                                StartAll(vpf, prefixes, 1, row))
                              into.push_back(row);
                          });
  } else if (prefixes.empty()) {
    passed = OutsideRange(vpf, column, low, high) || VpfIntRowsWithin(vpf, column, low, high, entry.matches) ||
             CollectNumbers(vpf, column, entry.matches,
                            [low, high](std::int32_t row, double value, bool isNull, std::vector<std::int32_t>& into) {
                              if (!isNull && (value != value || (value >= low && value <= high))) into.push_back(row);
                            });
  } else {
    // A row in range has its texts tested while its bytes are at hand.
    passed = OutsideRange(vpf, column, low, high) ||
             CollectNumbers(vpf, column, entry.matches,
                            [&](std::int32_t row, double value, bool isNull, std::vector<std::int32_t>& into) {
                              if (!isNull && (value != value || (value >= low && value <= high)) &&
                                  StartAll(vpf, prefixes, 0, row))
                                into.push_back(row);
                            });
  }
  if (!passed) return false;
  try {
    entry.rangePrefixes.clear();
    for (const TextPrefix& prefix : prefixes) entry.rangePrefixes.emplace_back(prefix.column, prefix.text);
    entry.rangeColumn = column;
    entry.rangeLow = low;
    entry.rangeHigh = high;
    entry.rangeKept = true;
  } catch (const std::bad_alloc&) {
    // The rows stand; only the next such restriction makes its pass again.
  }
  table.restricted = true;
  table.restrictedRows = entry.matches.data();
  table.restrictedCount = entry.matches.size();
  return true;
}

template <class Key>
using KeyPairs = std::vector<std::pair<Key, std::int32_t>>;

// The (key, row) pairs of a column's index sorted into its two arrays. A big
// table's rows are gone through in parts at once (VpfInParts), each part's
// pairs collected by pairs(first, end, into) and sorted on its thread, and
// the sorted parts merged, on threads too: what sorting all the pairs gives,
// since no two are equal (their rows differ). False when a value cannot be
// read; throws std::bad_alloc.
template <class Key, class Pairs>
bool SortedIndex(const VpfTable& vpf, const Pairs& pairs, std::vector<Key>& keys, std::vector<std::int32_t>& rows) {
  using Pair = std::pair<Key, std::int32_t>;
  constexpr std::size_t kMost = vpfparts::kMostParts;
  keys.clear();
  rows.clear();
  const std::size_t parts = VpfPassParts(vpf);
  KeyPairs<Key> lists[kMost];
  if (parts <= 1) {
    lists[0].reserve(static_cast<std::size_t>(vpf.rowCount));
    if (!pairs(0, vpf.rowCount, lists[0])) return false;
    Arrange(lists[0], keys, rows);
    return true;
  }
  const bool passed = VpfInParts(vpf.rowCount, parts, [&](std::size_t k, std::int32_t first, std::int32_t end) {
    lists[k].reserve(static_cast<std::size_t>(end - first));
    if (!pairs(first, end, lists[k])) return false;
    std::sort(lists[k].begin(), lists[k].end());
    return true;
  });
  if (!passed) return false;
  std::size_t total = 0;
  for (std::size_t j = 0; j < parts; ++j) total += lists[j].size();
  if (total == 0) return true;
  keys.resize(total);
  rows.resize(total);
  // Each sorted list is cut into `parts` runs at the same splitters (pairs
  // taken at the lists' quantiles, in order): merge k takes run k of every
  // list, and its place in the arrays follows the runs before it.
  Pair candidates[kMost * (kMost - 1)];
  std::size_t candidateCount = 0;
  for (std::size_t j = 0; j < parts; ++j)
    if (!lists[j].empty())
      for (std::size_t q = 1; q < parts; ++q) candidates[candidateCount++] = lists[j][q * lists[j].size() / parts];
  for (std::size_t i = 1; i < candidateCount; ++i)  // a dozen at most
    for (std::size_t j = i; j > 0 && candidates[j] < candidates[j - 1]; --j) std::swap(candidates[j], candidates[j - 1]);
  std::size_t cut[kMost + 1][kMost] = {};
  for (std::size_t j = 0; j < parts; ++j) cut[parts][j] = lists[j].size();
  for (std::size_t k = 1; k < parts; ++k) {
    const Pair& splitter = candidates[k * candidateCount / parts];
    for (std::size_t j = 0; j < parts; ++j)
      cut[k][j] = static_cast<std::size_t>(std::lower_bound(lists[j].begin(), lists[j].end(), splitter) -
                                           lists[j].begin());
  }
  VpfOnThreads(parts, [&](std::size_t k) {
    std::size_t out = 0, at[kMost] = {};
    for (std::size_t j = 0; j < parts; ++j) {
      out += cut[k][j];
      at[j] = cut[k][j];
    }
    for (;;) {
      std::size_t least = parts;
      for (std::size_t j = 0; j < parts; ++j)
        if (at[j] < cut[k + 1][j] && (least == parts || lists[j][at[j]] < lists[least][at[least]])) least = j;
      if (least == parts) return true;
      const Pair& pair = lists[least][at[least]++];
      keys[out] = pair.first;
      rows[out] = pair.second;
      ++out;
    }
  });
  return true;
}

// The index of a column, made now if it is not there yet; null when a value
// cannot be read.
ISAMEqualIndexes::Column* ColumnIndex(ISAMTable& table, int column) {
  ISAMEqualIndexes::Column& slot = ColumnEntry(table, column);
  if (slot.made) return &slot;
  ISAMEqualIndexes::Column* made = &slot;
  const VpfTable& vpf = *table.vpfTable;
  const ISAMColumn& description = table.columns[column];
  if (IsTextColumn(description)) {
    const std::size_t limit = static_cast<std::size_t>(description.precision & 0xFFFF);
    const auto pairs = [&](std::int32_t first, std::int32_t end, KeyPairs<std::string_view>& into) {
      return ForEachText(vpf, column, first, end, [&](std::int32_t row, std::string_view text, bool isNull) {
        if (!isNull) into.emplace_back(TextKey(text, limit), row);
      });
    };
    if (!SortedIndex(vpf, pairs, made->texts, made->rows)) return nullptr;
    PlaceRuns(made->texts, made->runs);
  } else {
    const auto pairs = [&](std::int32_t first, std::int32_t end, KeyPairs<double>& into) {
      return ForEachNumber(vpf, column, first, end, [&](std::int32_t row, double value, bool isNull) {
        if (!isNull && value == value) into.emplace_back(value + 0.0, row);
      });
    };
    if (!SortedIndex(vpf, pairs, made->numbers, made->rows)) return nullptr;
    PlaceRuns(made->numbers, made->runs);
  }
  made->made = true;
  return made;
}

}  // namespace

int ISAMRestartEqual(ISAMTable& table, std::int16_t column, double value) {
  ISAMDatabase& database = *table.database;
  if (!table.vpfTable || table.tileUnion || table.rowEnd >= 0 || !table.indexes || column < 0 ||
      column >= table.columnCount || column == table.geometryColumn ||
      !IsNumberColumn(table.columns[column]))
    return Fail(database, kIsamNotSupported);
  const auto& entry = table.indexes->columns[static_cast<std::size_t>(column)];
  const bool numbered = column == table.vpfTable->rangeColumn && table.vpfTable->rangeNumbered;
  if (!entry || (!entry->made && !numbered)) return Fail(database, kIsamNotSupported);
  if (value != value) {  // NaN equals nothing
    table.restricted = true;
    table.restrictedCount = 0;
  } else if (numbered) {
    // The row of that number, if the value is one: no index is made.
    bool found = false;
    try {
      found = RestrictByPass(table, column, *entry, false, std::string_view(), value + 0.0);
    } catch (const std::bad_alloc&) {
      found = false;
    }
    if (!found) {
      table.restricted = false;
      return Fail(database, kIsamNotSupported);
    }
  } else {
    RestrictTo(table, *entry, entry->numbers, value + 0.0);
  }
  table.exactRestriction = 0;
  table.restrictedNext = 0;
  table.currentRow = table.rowFirst - 1;
  database.lastError = 0;
  return 0;
}

int ISAMRestrict(ISAMTable& table, std::int16_t count, const std::int16_t* columns,
                 const std::int16_t* operators, const std::int16_t* cTypes,
                 const void* const* values, const std::int32_t* lengths) {
  table.restricted = false;
  table.restrictedNext = 0;
  table.exactRestriction = -1;
  if (table.tileUnion)
    return TileUnionRestrict(table, count, columns, operators, cTypes, values, lengths);
  if (!table.vpfTable || table.rowEnd >= 0) return Fail(*table.database, kIsamNotSupported);
  // The first equality with a value the index can look up decides; the
  // others are left to the engine's test of every row.
  for (int i = 0; i < count; ++i) {
    const int column = columns[i];
    if (operators[i] != 1 || lengths[i] < 0 || column < 0 || column >= table.columnCount) continue;
    if (column == table.geometryColumn) continue;  // made row by row, never indexed
    const ISAMColumn& description = table.columns[column];
    const bool text = IsTextColumn(description) && cTypes[i] == kCChar;
    const bool number = IsNumberColumn(description) && cTypes[i] == kCDouble;
    if (!text && !number) continue;
    ISAMEqualIndexes::Column* index = nullptr;
    bool passed = false;
    try {
      ISAMEqualIndexes::Column& entry = ColumnEntry(table, column);
      // A column whose values are the row numbers needs neither: its pass
      // finds the one row by its number.
      const bool numbered = number && column == table.vpfTable->rangeColumn && table.vpfTable->rangeNumbered;
      if ((!entry.made && !entry.probed) || numbered) {
        // The first probe of the column: one pass, no index.
        entry.probed = true;
        double number = 0.0;
        std::string_view key;
        if (text)
          key = TextKey(std::string_view(static_cast<const char*>(values[i]),
                                         static_cast<std::size_t>(lengths[i])),
                        static_cast<std::size_t>(lengths[i]));
        else
          std::memcpy(&number, values[i], sizeof number);
        if (!text && number != number) {  // NaN equals nothing
          table.restricted = true;
          table.restrictedCount = 0;
          passed = true;
        } else {
          passed = RestrictByPass(table, column, entry, text, key, number + 0.0);
          if (!passed) break;
        }
      } else {
        index = entry.made ? &entry : ColumnIndex(table, column);
      }
    } catch (const std::bad_alloc&) {
      table.restricted = false;
      index = nullptr;
    }
    if (passed) {
      if (number) table.exactRestriction = static_cast<std::int16_t>(i);
      table.database->lastError = 0;
      return 0;
    }
    if (index == nullptr) break;
    if (text) {
      const std::string_view value(static_cast<const char*>(values[i]),
                                   static_cast<std::size_t>(lengths[i]));
      RestrictTo(table, *index, index->texts, TextKey(value, value.size()));
    } else {
      double value;
      std::memcpy(&value, values[i], sizeof value);
      if (value != value) {  // NaN equals nothing
        table.restricted = true;
        table.restrictedCount = 0;
      } else {
        RestrictTo(table, *index, index->numbers, value + 0.0);
      }
      table.exactRestriction = static_cast<std::int16_t>(i);
    }
    table.database->lastError = 0;
    return 0;
  }
  // Without an equality, the ranges (<, <=, >, >=) on the first number
  // column that has any are answered together by one pass over it, and the
  // text prefixes with them.
  try {
    if (RestrictToRange(table, count, columns, operators, cTypes, values, lengths)) {
      table.database->lastError = 0;
      return 0;
    }
  } catch (const std::bad_alloc&) {
    table.restricted = false;
  }
  return Fail(*table.database, kIsamNotSupported);
}
