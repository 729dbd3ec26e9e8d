// What opening a table may cost: every allocation of the open is bounded by
// what the files can really hold, and a header the engine cannot serve is
// refused before anything is built for its columns.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "alloc_meter.h"
#include "isam/vpf_table.h"
#include "isam_test_util.h"

using vpftest::Column;
using vpftest::IndexEntry;
using vpftest::kVariable;
using vpftest::TableSpec;

namespace {

std::string Int32(std::int32_t v) {
  std::string s(4, '\0');
  std::memcpy(s.data(), &v, 4);
  return s;
}

// A variable-length table: one variable text column first, then `zeroWidth`
// columns that store nothing in the file (T of count 0, or X), and `rows`
// rows each holding the text "r". Writes name and its index into dir;
// returns the table file's size.
std::size_t WriteWideTable(const vpftest::TempDir& dir, const std::string& name, int zeroWidth,
                           int rows, char zeroType = 'T', std::int32_t announcedRows = -1) {
  TableSpec spec;
  spec.columns.push_back({"v", 'T', kVariable});
  for (int c = 0; c < zeroWidth; ++c)
    spec.columns.push_back({"z" + std::to_string(c), zeroType, zeroType == 'X' ? 1 : 0});
  std::string bytes = vpftest::TableBytes(spec);
  const std::int32_t headerEnd = static_cast<std::int32_t>(bytes.size());
  std::vector<IndexEntry> index;
  for (int r = 0; r < rows; ++r) {
    index.push_back({static_cast<std::int32_t>(bytes.size()), 5});
    bytes += Int32(1) + "r";
  }
  vpftest::WriteBytes(dir.File(name), bytes);
  std::string indexBytes = vpftest::IndexBytes(index, headerEnd, vpftest::ByteOrder::kLittle);
  if (announcedRows >= 0) {
    indexBytes.replace(0, 4, Int32(announcedRows));
    // Enough entries on disk that the index file itself looks whole.
    while (indexBytes.size() < 8 + 8 * static_cast<std::size_t>(announcedRows))
      indexBytes += Int32(headerEnd) + Int32(5);
  }
  vpftest::WriteBytes(dir.File(vpftest::IndexFileName(name)), indexBytes);
  return bytes.size();
}

struct Opened {
  int code;
  std::size_t peak;
};

Opened MeasureOpen(const std::string& path) {
  VpfTable table;
  allocmeter::Start();
  const int code = VpfOpenTable(path, table);
  Opened result{code, allocmeter::Peak()};
  VpfCloseTable(table);
  return result;
}

TEST(VpfOpenLimits, ZeroWidthColumnsCostNothingPerRow) {
  // 32,000 columns that store nothing and 16,000 rows: kept one value record
  // per column and row, this small file needed 4 GB.
  vpftest::TempDir dir;
  for (char type : {'T', 'X'}) {
    const std::string name = std::string("wide") + type + ".tab";
    const std::size_t size = WriteWideTable(dir, name, 32000, 16000, type);
    const Opened opened = MeasureOpen(dir.File(name));
    ASSERT_EQ(opened.code, kVpfOpened) << type;
    EXPECT_LT(opened.peak, 16 * size) << type << ": file of " << size << " bytes";
    VpfTable table;
    ASSERT_EQ(VpfOpenTable(dir.File(name), table), kVpfOpened);
    EXPECT_EQ(table.rowCount, 16000);
    EXPECT_EQ(table.columnCount, 32001);
    EXPECT_EQ(isamtest::Text(table, 0, 15999), "r");
    int isNull = 0;
    if (type == 'T') {
      EXPECT_EQ(isamtest::Text(table, 31999, 15999, &isNull), "");
      EXPECT_EQ(isNull, 1);
    } else {
      double value = 0;
      EXPECT_EQ(VpfGetDouble(table, 32000, 123, &value, &isNull), 0);
      EXPECT_EQ(isNull, 1);
    }
  }
}

TEST(VpfOpenLimits, FixedRowsWithColumnsThatStoreNothing) {
  // Only the columns that store bytes are visited row by row, also when a
  // big-endian table's numbers are put into host order.
  vpftest::TempDir dir;
  TableSpec spec;
  spec.byteOrder = vpftest::ByteOrder::kBig;
  spec.columns = {{"i", 'I', 1}, {"z", 'T', 0}, {"x", 'X', 1}, {"s", 'S', 1}, {"r", 'R', 1}};
  for (int r = 0; r < 50; ++r) spec.rows.push_back({r * 1000, vpftest::Null(), vpftest::Null(), -r, r + 0.5});
  vpftest::WriteTable(dir.path(), "fixed.tab", spec);
  VpfTable table;
  ASSERT_EQ(VpfOpenTable(dir.File("fixed.tab"), table), kVpfOpened);
  ASSERT_EQ(table.rowCount, 50);
  for (int r : {0, 1, 49}) {
    double value = 0;
    int isNull = 0;
    EXPECT_EQ(VpfGetDouble(table, 0, r, &value, &isNull), 0);
    EXPECT_EQ(value, r * 1000);
    EXPECT_EQ(VpfGetDouble(table, 3, r, &value, &isNull), 0);
    EXPECT_EQ(value, -r);
    EXPECT_EQ(VpfGetDouble(table, 4, r, &value, &isNull), 0);
    EXPECT_EQ(value, r + 0.5);
    EXPECT_EQ(isamtest::Text(table, 1, r, &isNull), "");
    EXPECT_EQ(isNull, 1);
  }
}

TEST(VpfOpenLimits, VariableRowsThatStoreNothing) {
  // A triplet-id column of count 0 makes the rows variable-length although
  // no column stores a byte. The open must not divide by their size; the
  // rows, all at the end of the file, are then refused as unreadable.
  vpftest::TempDir dir;
  TableSpec spec;
  spec.columns = {{"k", 'K', 0}, {"x", 'X', 1}};
  spec.rows = {{vpftest::Null(), vpftest::Null()}, {vpftest::Null(), vpftest::Null()}};
  vpftest::WriteTable(dir.path(), "empty.tab", spec);
  VpfReadOptions geometry;
  geometry.geometry = true;
  VpfTable table;
  EXPECT_EQ(VpfOpenTable(dir.File("empty.tab"), table, geometry), kVpfRowsUnreadable);
  // With one byte of rows behind the header they are read.
  vpftest::WriteOptions extra;
  extra.extraBytes = "?";
  vpftest::WriteTable(dir.path(), "one.tab", spec, extra);
  ASSERT_EQ(VpfOpenTable(dir.File("one.tab"), table, geometry), kVpfOpened);
  EXPECT_EQ(table.rowCount, 2);
  EXPECT_EQ(table.valuesPerRow, 0);
}

TEST(VpfOpenLimits, TooManyColumnsRefusedBeforeAllocating) {
  vpftest::TempDir dir;
  // 70,000 columns, a few rows: refused, having allocated little more than
  // the file's own bytes.
  const std::size_t size = WriteWideTable(dir, "huge.tab", 70000, 20);
  const Opened opened = MeasureOpen(dir.File("huge.tab"));
  EXPECT_EQ(opened.code, kVpfRowsUnreadable);
  EXPECT_LT(opened.peak, 2 * size + 65536);
  // The most the engine can number is served.
  WriteWideTable(dir, "most.tab", kVpfMaxColumns - 1, 3);
  VpfTable table;
  EXPECT_EQ(VpfOpenTable(dir.File("most.tab"), table), kVpfOpened);
  EXPECT_EQ(table.columnCount, kVpfMaxColumns);
}

TEST(VpfOpenLimits, IndexAnnouncingMoreRowsThanTheTableHolds) {
  // Each row takes at least its 4-byte count; an index announcing more rows
  // than the table file has room for is refused before its entries or the
  // rows' value records are allocated.
  vpftest::TempDir dir;
  const std::size_t size = WriteWideTable(dir, "short.tab", 3000, 10, 'T', 200000);
  const Opened opened = MeasureOpen(dir.File("short.tab"));
  EXPECT_EQ(opened.code, kVpfRowsUnreadable);
  EXPECT_LT(opened.peak, 16 * size);
}

}  // namespace
