// Opening tables: row counts, byte orders, the variable-length index and its
// name, texts as stored, and the failures of VpfOpenTable.
#include <gtest/gtest.h>

#include <cfloat>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <new>
#include <string>
#include <vector>

#if !defined(_WIN32)
#include <dlfcn.h>
#include <errno.h>
#include <sys/types.h>

#include <atomic>
#endif

#include "isam/isam.h"
#include "isam/vpf_table.h"
#include "isam_test_util.h"

using isamtest::Text;
using vpftest::ByteOrder;
using vpftest::Column;
using vpftest::kVariable;
using vpftest::Null;
using vpftest::TableSpec;
using vpftest::Value;

#if !defined(_WIN32)
// Reads at a position fail on demand: armed with a file offset, the first
// such read whose range holds it fails (EIO). This program's own pread comes
// before the C library's, so the table reader linked into it calls it.
namespace readfault {
std::atomic<long long> offset{-1};
std::atomic<int> failed{0};

template <typename Off>
ssize_t Read(const char* name, int fd, void* buffer, size_t length, Off at) {
  using Real = ssize_t (*)(int, void*, size_t, Off);
  static const auto real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, name));
  long long armed = offset.load();
  if (armed >= at && armed < static_cast<long long>(at) + static_cast<long long>(length) &&
      offset.compare_exchange_strong(armed, -1)) {
    failed.fetch_add(1);
    errno = EIO;
    return -1;
  }
  return real(fd, buffer, length, at);
}
}  // namespace readfault

extern "C" ssize_t pread(int fd, void* buffer, size_t length, off_t at) {
  return readfault::Read<off_t>("pread", fd, buffer, length, at);
}
extern "C" ssize_t pread64(int fd, void* buffer, size_t length, off64_t at) {
  return readfault::Read<off64_t>("pread64", fd, buffer, length, at);
}
#endif

namespace {

double Number(const VpfTable& table, int column, int row) {
  double value = 0;
  int isNull = 0;
  EXPECT_EQ(VpfGetDouble(table, column, row, &value, &isNull), 0);
  return value;
}

TEST(VpfOpenTable, BigAndLittleEndianNumbers) {
  vpftest::TempDir dir;
  for (ByteOrder order : {ByteOrder::kLittle, ByteOrder::kBig}) {
    TableSpec spec;
    spec.byteOrder = order;
    spec.columns = {{"raw", 'I', 1}, {"i", 'I', 1}, {"s", 'S', 1}, {"f", 'F', 1},
                    {"r", 'R', 1},   {"nam", 'T', kVariable}, {"v", 'S', kVariable}};
    spec.rows = {{Value::Raw(std::string("\x00\x00\x01\x02", 4)), -123456, -2, 1.5, -2.25, "Leon River", {7, 8}},
                 {Value::Raw(std::string("\x00\x00\x01\x02", 4)), 70000, 300, 0.25, 1e300, "", Null()}};
    const char* name = order == ByteOrder::kBig ? "big.lft" : "little.lft";
    vpftest::WriteTable(dir.path(), name, spec);
    VpfTable table;
    ASSERT_EQ(VpfOpenTable(dir.File(name), table), 0) << name;
    EXPECT_EQ(table.byteOrder, order == ByteOrder::kBig ? kVpfBigEndian : kVpfLittleEndian);
    ASSERT_EQ(table.rowCount, 2);
    EXPECT_EQ(Number(table, 0, 0), order == ByteOrder::kBig ? 258 : 33619968);
    EXPECT_EQ(Number(table, 1, 0), -123456);
    EXPECT_EQ(Number(table, 2, 0), -2);
    EXPECT_EQ(Number(table, 3, 0), 1.5);
    EXPECT_EQ(Number(table, 4, 0), -2.25);
    EXPECT_EQ(Text(table, 5, 0), "Leon River");
    EXPECT_EQ(Number(table, 6, 0), 7);
    EXPECT_EQ(Number(table, 1, 1), 70000);
    EXPECT_EQ(Number(table, 2, 1), 300);
    EXPECT_EQ(Number(table, 4, 1), 1e300);
    VpfCloseTable(table);
    EXPECT_FALSE(table.isOpen);
    EXPECT_EQ(table.columnCount, 0);
  }
}

TEST(VpfOpenTable, FixedRowCountIgnoresPartialRow) {
  vpftest::TempDir dir;
  TableSpec spec;
  spec.columns = {{"id", 'I', 1, 'P'}, {"a", 'I', 1}, {"b", 'I', 1}};
  spec.description = "";
  spec.description = std::string(100 - vpftest::HeaderText(spec).size(), 'h');
  ASSERT_EQ(vpftest::HeaderText(spec).size(), 100u);
  spec.rows = {{1, 10, 100}, {2, 20, 200}, {3, 30, 300}};
  vpftest::WriteTable(dir.path(), "t140", spec);
  vpftest::WriteOptions oneMore;
  oneMore.extraBytes = "\x01";
  vpftest::WriteTable(dir.path(), "t141", spec, oneMore);
  for (const char* name : {"t140", "t141"}) {
    VpfTable table;
    ASSERT_EQ(VpfOpenTable(dir.File(name), table), 0);
    EXPECT_EQ(table.headerLength, 100);
    EXPECT_EQ(table.recordLength, 12);
    EXPECT_EQ(table.fileSize, std::string(name) == "t140" ? 140 : 141);
    EXPECT_EQ(table.rowCount, 3) << name;
    EXPECT_EQ(Number(table, 2, 2), 300);
    EXPECT_EQ(VpfRowOffset(table, 1), 104);
    EXPECT_EQ(VpfRowOffset(table, 3), 128);
    EXPECT_EQ(VpfRowOffset(table, 0), 104);   // clamped to the first row
    EXPECT_EQ(VpfRowOffset(table, 99), 128);  // ...and to the last
  }
}

TEST(VpfOpenTable, EmptyTablesHaveNoRows) {
  vpftest::TempDir dir;
  TableSpec spec;
  spec.columns = {{"id", 'I', 1, 'P'}, {"nam", 'T', 12}};
  vpftest::WriteTable(dir.path(), "fixed.tbl", spec);
  spec.columns[1].count = kVariable;
  vpftest::WriteTable(dir.path(), "varied.tbl", spec);
  for (const char* name : {"fixed.tbl", "varied.tbl"}) {
    VpfTable table;
    ASSERT_EQ(VpfOpenTable(dir.File(name), table), 0) << name;
    EXPECT_EQ(table.rowCount, 0);
    std::int32_t length = -1;
    EXPECT_EQ(VpfColumnLength(table, 2, &length), 0);
    EXPECT_EQ(length, std::string(name) == "fixed.tbl" ? 12 : 0);
  }
}

TEST(VpfIndexPath, NamingRule) {
  const std::pair<const char*, const char*> cases[] = {
      {"db/lineatt.lft", "db/lineatt.lfx"}, {"db/fcs", "db/fcz"}, {"db/fcs.", "db/fcz."},
      {"db/FCS", "db/FCz"},                 {"db/fca.", "db/fcx."}, {"db/edg.", "db/edx."},
      {"fcs", "fcz"}};
  for (const auto& [table, index] : cases) {
    std::string path = table;
    std::string name = path.substr(path.rfind('/') == std::string::npos ? 0 : path.rfind('/') + 1);
    EXPECT_EQ(VpfIndexPath(path, name), index);
    EXPECT_EQ(vpftest::IndexFileName(name), std::string(index).substr(std::string(index).rfind('/') + 1));
  }
}

TableSpec NamesSpec() {
  TableSpec spec;
  spec.description = "Feature Class Schema Table";
  spec.columns = {{"id", 'I', 1, 'P', "Row Identifier"}, {"feature_class", 'T', kVariable}};
  spec.rows = {{1, "WATRCRSL"}, {2, "LAKERESA"}, {3, Null()}};
  return spec;
}

TEST(VpfOpenTable, IndexFileNamesAndLookups) {
  vpftest::TempDir dir;
  const TableSpec spec = NamesSpec();
  vpftest::WriteTable(dir.path(), "fcs", spec);           // index fcz
  vpftest::WriteTable(dir.path(), "lineatt.lft", spec);   // index lineatt.lfx
  vpftest::WriteTable(dir.path(), "fca.", spec);          // index fcx.
  vpftest::WriteTable(dir.path(), "ROADL.LFT", spec);     // upper case on disc
  vpftest::WriteOptions noIndex;
  noIndex.writeIndex = false;
  vpftest::WriteTable(dir.path(), "pierl.lft", spec, noIndex);
  std::vector<vpftest::IndexEntry> entries;
  std::string bytes = vpftest::TableBytes(spec, &entries);
  vpftest::WriteBytes(dir.File("pierl.lfx."),
                      vpftest::IndexBytes(entries, static_cast<std::int32_t>(4 + vpftest::HeaderText(spec).size()),
                                          ByteOrder::kLittle));
  vpftest::WriteTable(dir.path(), "bridgel.lft", spec, noIndex);  // no index at all

  for (const char* name : {"fcs", "lineatt.lft", "fca.", "fca", "roadl.lft", "pierl.lft"}) {
    VpfTable table;
    ASSERT_EQ(VpfOpenTable(dir.File(name), table), 0) << name;
    EXPECT_EQ(table.rowCount, 3) << name;
    EXPECT_EQ(table.recordLength, -1);
    EXPECT_EQ(Text(table, 1, 1), "LAKERESA") << name;
  }
  VpfTable fcs;
  ASSERT_EQ(VpfOpenTable(dir.File("fcs"), fcs), 0);
  EXPECT_EQ(fcs.name, "fcs");
  EXPECT_EQ(fcs.directory, dir.path() + "/");
  ASSERT_EQ(fcs.rowCount, 3);
  EXPECT_EQ(VpfRowOffset(fcs, 1), 4 + fcs.headerLength);

  // Without its index a variable-length table cannot be opened, and a copy of
  // another table's index under the fcs name does not stand in for it.
  VpfTable missing;
  EXPECT_EQ(VpfOpenTable(dir.File("bridgel.lft"), missing), 2);
  EXPECT_FALSE(missing.isOpen);
  EXPECT_TRUE(missing.columns.empty());
  std::filesystem::rename(dir.File("fcz"), dir.File("fcx"));
  EXPECT_EQ(VpfOpenTable(dir.File("fcs"), missing), 2);
  EXPECT_EQ(VpfOpenTable(dir.File("nowhere.lft"), missing), 1);
}

TEST(VpfOpenTable, CutOrShortRowsGiveFive) {
  vpftest::TempDir dir;
  const TableSpec spec = NamesSpec();
  vpftest::WriteOptions cut;
  cut.truncateBy = 1;  // inside the last row
  vpftest::WriteTable(dir.path(), "cut.lft", spec, cut);
  VpfTable table;
  EXPECT_EQ(VpfOpenTable(dir.File("cut.lft"), table), 5);
  EXPECT_FALSE(table.isOpen);
  EXPECT_TRUE(table.data.empty());

  // An index announcing more rows than the table holds: the next row would
  // start at the end of the file.
  std::vector<vpftest::IndexEntry> entries;
  vpftest::WriteBytes(dir.File("more.lft"), vpftest::TableBytes(spec, &entries));
  entries.push_back({0, 0});
  vpftest::WriteBytes(dir.File("more.lfx"), vpftest::IndexBytes(entries, 0, ByteOrder::kLittle));
  EXPECT_EQ(VpfOpenTable(dir.File("more.lft"), table), 5);

  // An element count that is negative.
  TableSpec bad = spec;
  bad.rows = {{1, Value::Raw("ab")}};
  std::string bytes = vpftest::TableBytes(bad, &entries);
  std::memcpy(&bytes[bytes.size() - 6], "\xfe\xff\xff\xff", 4);
  vpftest::WriteBytes(dir.File("neg.lft"), bytes);
  vpftest::WriteBytes(dir.File("neg.lfx"), vpftest::IndexBytes(entries, 0, ByteOrder::kLittle));
  EXPECT_EQ(VpfOpenTable(dir.File("neg.lft"), table), 5);

  // An index shorter than its own count.
  vpftest::WriteBytes(dir.File("short.lft"), vpftest::TableBytes(spec, &entries));
  std::string index = vpftest::IndexBytes(entries, 0, ByteOrder::kLittle);
  vpftest::WriteBytes(dir.File("short.lfx"), index.substr(0, index.size() - 4));
  EXPECT_EQ(VpfOpenTable(dir.File("short.lft"), table), 2);

  // A fixed-length table cut inside a row simply has one row less.
  TableSpec fixed;
  fixed.columns = {{"id", 'I', 1, 'P'}, {"nam", 'T', 6}};
  fixed.rows = {{1, "one"}, {2, "two"}};
  vpftest::WriteTable(dir.path(), "fixed", fixed, cut);
  ASSERT_EQ(VpfOpenTable(dir.File("fixed"), table), 0);
  EXPECT_EQ(table.rowCount, 1);
}

// Tables of several hundred kilobytes are read in pieces and their rows
// stepped through as the pieces arrive, so rows straddle the pieces' ends:
// every value, the longest count and the failures are those of the whole file.
TEST(VpfOpenTable, RowsAcrossTheReadPiecesOfALargeTable) {
  vpftest::TempDir dir;
  constexpr int kRows = 25000;
  struct Shape {
    const char* name;
    std::vector<Column> columns;
    int text;          // the column holding the variable text
    int countOffset;   // bytes of a row before that text's count
  };
  const Shape shapes[] = {
      {"middle.lft", {{"id", 'I', 1, 'P'}, {"nam", 'T', kVariable}, {"wid", 'F', 1}}, 1, 4},
      {"first.lft", {{"nam", 'T', kVariable}, {"id", 'I', 1, 'P'}}, 0, 0},
      {"last.lft", {{"id", 'I', 1, 'P'}, {"nam", 'T', kVariable}}, 1, 4},
      {"two.lft", {{"id", 'I', 1, 'P'}, {"nam", 'T', kVariable}, {"v", 'S', kVariable}}, 1, 4},
  };
  for (const Shape& shape : shapes) {
    TableSpec spec;
    spec.columns = shape.columns;
    for (int i = 0; i < kRows; ++i) {
      std::vector<Value> row;
      for (const Column& column : shape.columns) {
        if (column.name == "id") row.emplace_back(i);
        else if (column.name == "nam") row.emplace_back(std::string(static_cast<std::size_t>(i % 37), 'a' + i % 26));
        else if (column.name == "wid") row.emplace_back(i * 0.5);
        else row.push_back(i % 4 == 0 ? Value(Null()) : Value(std::vector<double>{double(i % 7), 1}));
      }
      spec.rows.push_back(row);
    }
    std::vector<vpftest::IndexEntry> entries;
    const std::string bytes = vpftest::TableBytes(spec, &entries);
    ASSERT_GT(bytes.size(), std::size_t{2} << 18) << shape.name;  // more than two pieces
    vpftest::WriteTable(dir.path(), shape.name, spec);
    VpfTable table;
    ASSERT_EQ(VpfOpenTable(dir.File(shape.name), table), 0) << shape.name;
    ASSERT_EQ(table.rowCount, kRows);
    std::int32_t longest = 0;
    ASSERT_EQ(table.maxCount.size(), shape.columns.size());
    longest = table.maxCount[static_cast<std::size_t>(shape.text)];
    EXPECT_EQ(longest, 36) << shape.name;
    for (int i = 0; i < kRows; ++i) {
      ASSERT_EQ(Text(table, shape.text, i), std::string(static_cast<std::size_t>(i % 37), 'a' + i % 26))
          << shape.name << " row " << i;
      const int id = shape.text == 0 ? 1 : 0;
      ASSERT_EQ(Number(table, id, i), i) << shape.name << " row " << i;
      if (shape.columns.size() == 3 && shape.columns[2].type == 'F') {
        ASSERT_EQ(Number(table, 2, i), i * 0.5);
      }
      if (shape.columns.size() == 3 && shape.columns[2].type == 'S') {
        double value = 0;
        int isNull = 0;
        ASSERT_EQ(VpfGetDouble(table, 2, i, &value, &isNull), 0);
        ASSERT_EQ(isNull, i % 4 == 0 ? 1 : 0) << shape.name << " row " << i;
        if (i % 4 != 0) {
          ASSERT_EQ(value, i % 7);
        }
      }
    }
    VpfCloseTable(table);

    // A negative count deep in the file, past the first pieces, and a file
    // cut inside its last row.
    std::string damaged = bytes;
    const std::size_t at = static_cast<std::size_t>(entries[kRows - 1000].offset + shape.countOffset);
    std::memcpy(&damaged[at], "\xfe\xff\xff\xff", 4);
    vpftest::WriteBytes(dir.File(shape.name), damaged);
    EXPECT_EQ(VpfOpenTable(dir.File(shape.name), table), 5) << shape.name;
    vpftest::WriteBytes(dir.File(shape.name), bytes.substr(0, bytes.size() - 1));
    EXPECT_EQ(VpfOpenTable(dir.File(shape.name), table), 5) << shape.name;
    EXPECT_FALSE(table.isOpen);
  }
}

// Tables of megabytes are read by two threads, each taking the next part of
// the file (512 KiB, or 2 MiB in large pages), while the rows are stepped
// through behind them: every value and longest count are those of the whole
// file, and a damaged row, a file cut short or a read failing in any part
// (whichever thread reads it) fails the open with 5, the worker joined.
TEST(VpfOpenTable, RowsOfABigTableReadByTwoThreads) {
  vpftest::TempDir dir;
  const std::string pad(160, 'p');
  struct Case {
    const char* name;
    int rows;
    bool twoVariable;  // a second variable-length column: the general stepping
  };
  const Case cases[] = {{"nine.lft", 47000, false}, {"twelve.lft", 66000, false},
                        {"general.lft", 45000, true}};
  for (const Case& c : cases) {
    TableSpec spec;
    spec.columns = {{"id", 'I', 1, 'P'}, {"nam", 'T', kVariable}, {"pad", 'T', 160}, {"wid", 'F', 1}};
    if (c.twoVariable) spec.columns.push_back({"v", 'S', kVariable});
    for (int i = 0; i < c.rows; ++i) {
      std::vector<Value> row{i, std::string(static_cast<std::size_t>(i % 37), 'a' + i % 26), pad, i * 0.5};
      if (c.twoVariable) row.push_back(std::vector<double>(static_cast<std::size_t>(i % 5), 7));
      spec.rows.push_back(std::move(row));
    }
    std::vector<vpftest::IndexEntry> entries;
    const std::string bytes = vpftest::TableBytes(spec, &entries);
    ASSERT_GT(bytes.size(), std::size_t{8} << 20) << c.name;  // read by two threads
    vpftest::WriteTable(dir.path(), c.name, spec);
    const std::string path = dir.File(c.name);
    VpfTable table;
    ASSERT_EQ(VpfOpenTable(path, table), 0) << c.name;
    ASSERT_EQ(table.rowCount, c.rows);
    EXPECT_EQ(table.maxCount[1], 36) << c.name;
    if (c.twoVariable) {
      EXPECT_EQ(table.maxCount[4], 4) << c.name;
    }
    for (int i = 0; i < c.rows; ++i) {
      ASSERT_EQ(Number(table, 0, i), i) << c.name << " row " << i;
      ASSERT_EQ(Text(table, 1, i), std::string(static_cast<std::size_t>(i % 37), 'a' + i % 26))
          << c.name << " row " << i;
      ASSERT_EQ(Number(table, 3, i), i * 0.5) << c.name << " row " << i;
    }
    VpfCloseTable(table);

    // A negative count in the first part, in the middle and in the last part.
    for (int row : {10, c.rows / 2, c.rows - 3}) {
      std::string damaged = bytes;
      std::memcpy(&damaged[static_cast<std::size_t>(entries[static_cast<std::size_t>(row)].offset + 4)],
                  "\xfe\xff\xff\xff", 4);
      vpftest::WriteBytes(path, damaged);
      EXPECT_EQ(VpfOpenTable(path, table), 5) << c.name << " row " << row;
      EXPECT_FALSE(table.isOpen);
    }
    vpftest::WriteBytes(path, bytes.substr(0, bytes.size() - 1));
    EXPECT_EQ(VpfOpenTable(path, table), 5) << c.name;
    vpftest::WriteBytes(path, bytes);
#if !defined(_WIN32)
    // A read failing in each part in turn.
    for (std::size_t at = std::size_t{64} << 10; at < bytes.size(); at += std::size_t{512} << 10) {
      readfault::failed = 0;
      readfault::offset = static_cast<long long>(at);
      EXPECT_EQ(VpfOpenTable(path, table), 5) << c.name << " at " << at;
      readfault::offset = -1;
      EXPECT_EQ(readfault::failed.load(), 1) << c.name << " at " << at;
      EXPECT_FALSE(table.isOpen);
    }
#endif
    ASSERT_EQ(VpfOpenTable(path, table), 0) << c.name;
    EXPECT_EQ(Text(table, 1, c.rows - 1), std::string(static_cast<std::size_t>((c.rows - 1) % 37), 'a' + (c.rows - 1) % 26));
  }
}

// A table of a megabyte or more has its rows stepped through in parts at
// once, each from where its index says the part's first row starts (four
// parts, eight from 8 MiB, read by two threads, and from 32 MiB four to a
// thread, four to seven threads). Those are guesses: wrong
// entries (inside a row, another row's start, starts that fall back or lie
// past the file, a start from which the bytes read as a negative count)
// change no value, longest count or least and most id, and a damaged row
// in any part fails the open with 5, the guesses right or wrong, as does a
// read failing in any part.
TEST(VpfOpenTable, RowsSteppedInPartsWhateverTheIndexGuesses) {
  vpftest::TempDir dir;
  struct Shape {
    const char* name;
    int rows;
    int pad;
    int parts;
  };
  const Shape shapes[] = {{"four.lft", 40000, 8, 4},
                          {"eight.lft", 47000, 160, 8},
                          {"sixteen.lft", 47000, 720, 16},
                          {"twenty.lft", 47000, 720, 20},
                          {"many.lft", 47000, 720, 28}};
  for (const Shape& shape : shapes) {
    VpfReadOptions options;
    options.threads = static_cast<std::size_t>(shape.parts / 4);
    const int odd = shape.rows / 3;  // its name holds bytes that read as a negative count
    auto name = [&](int i) {
      return i == odd ? std::string("xx\xfe\xff\xff\xffyy") : std::string(static_cast<std::size_t>(i % 37), 'a' + i % 26);
    };
    TableSpec spec;
    spec.columns = {{"id", 'I', 1, 'P'}, {"pad", 'T', shape.pad}, {"nam", 'T', kVariable}, {"wid", 'F', 1}};
    for (int i = 0; i < shape.rows; ++i)
      spec.rows.push_back({i + 5, std::string(static_cast<std::size_t>(shape.pad), 'p'), name(i), i * 0.5});
    std::vector<vpftest::IndexEntry> entries;
    const std::string bytes = vpftest::TableBytes(spec, &entries);
    const std::size_t least = shape.parts >= 16 ? std::size_t{32} << 20 : shape.parts == 8 ? std::size_t{8} << 20 : std::size_t{1} << 20;
    ASSERT_GE(bytes.size(), least) << shape.name;
    vpftest::WriteTable(dir.path(), shape.name, spec);
    const std::string path = dir.File(shape.name);
    const std::string indexPath = dir.File(vpftest::IndexFileName(shape.name));
    const std::string index = vpftest::ReadBytes(indexPath);
    auto partRow = [&](int k) { return static_cast<int>(static_cast<long long>(shape.rows) * k / shape.parts); };
    auto withEntry = [&](int row, std::int64_t offset) {
      std::string changed = index;
      const auto value = static_cast<std::int32_t>(offset);
      std::memcpy(&changed[8 + 8 * static_cast<std::size_t>(row)], &value, 4);
      return changed;
    };
    auto opensRight = [&](const std::string& what) {
      VpfTable table;
      ASSERT_EQ(VpfOpenTable(path, table, options), 0) << shape.name << " " << what;
      ASSERT_EQ(table.rowCount, shape.rows);
      EXPECT_EQ(table.maxCount[2], 36) << shape.name << " " << what;
      EXPECT_EQ(table.rangeColumn, 0) << shape.name << " " << what;
      EXPECT_EQ(table.rangeLeast, 5) << shape.name << " " << what;
      EXPECT_EQ(table.rangeMost, shape.rows + 4) << shape.name << " " << what;
      for (int i = 0; i < shape.rows; ++i) {
        ASSERT_EQ(Number(table, 0, i), i + 5) << shape.name << " " << what << " row " << i;
        ASSERT_EQ(Text(table, 2, i), name(i)) << shape.name << " " << what << " row " << i;
        ASSERT_EQ(Number(table, 3, i), i * 0.5) << shape.name << " " << what << " row " << i;
      }
    };
    opensRight("index right");

    const int second = partRow(1), third = partRow(2), last = partRow(shape.parts - 1);
    // The start from which the count read is the odd row's name's third
    // byte on: id, pad and count come before the name, id and pad before a
    // count.
    const std::int64_t ontoNegative = entries[static_cast<std::size_t>(odd)].offset + 4 + 2;
    const struct {
      const char* what;
      int row;
      std::int64_t offset;
    } wrong[] = {
        {"inside a row", second, entries[static_cast<std::size_t>(second)].offset + 3},
        {"the next row's start", third, entries[static_cast<std::size_t>(third) + 1].offset},
        {"the start before", second, entries[static_cast<std::size_t>(second) - 1].offset},
        {"falling back", third, entries[0].offset},
        {"past the file", last, static_cast<std::int64_t>(bytes.size()) + 100},
        {"onto a negative count", partRow(odd * shape.parts / shape.rows), ontoNegative},
    };
    for (const auto& w : wrong) {
      vpftest::WriteBytes(indexPath, withEntry(w.row, w.offset));
      opensRight(w.what);
    }

    // A negative count at a part's first row, inside a part and in the last
    // row, with the index right and with a wrong guess before the damage.
    for (bool guessWrong : {false, true}) {
      vpftest::WriteBytes(indexPath, guessWrong ? withEntry(second, entries[static_cast<std::size_t>(second)].offset + 3) : index);
      for (int row : {0, second, third + 7, last, shape.rows - 1}) {
        std::string damaged = bytes;
        const auto at = static_cast<std::size_t>(entries[static_cast<std::size_t>(row)].offset + 4 + shape.pad);
        std::memcpy(&damaged[at], "\xfe\xff\xff\xff", 4);
        vpftest::WriteBytes(path, damaged);
        VpfTable table;
        EXPECT_EQ(VpfOpenTable(path, table, options), 5) << shape.name << " row " << row << " guess wrong " << guessWrong;
        EXPECT_FALSE(table.isOpen);
      }
      vpftest::WriteBytes(path, bytes.substr(0, bytes.size() - 1));
      VpfTable table;
      EXPECT_EQ(VpfOpenTable(path, table, options), 5) << shape.name;
      vpftest::WriteBytes(path, bytes);
    }
    vpftest::WriteBytes(indexPath, index);
#if !defined(_WIN32)
    // A read failing at the start of each part and inside it.
    for (int k = 0; k < shape.parts; ++k) {
      for (std::int64_t past : {0, 300000}) {
        const std::int64_t at = entries[static_cast<std::size_t>(partRow(k))].offset + past;
        if (at >= static_cast<std::int64_t>(bytes.size())) continue;
        readfault::failed = 0;
        readfault::offset = at;
        VpfTable table;
        EXPECT_EQ(VpfOpenTable(path, table, options), 5) << shape.name << " at " << at;
        readfault::offset = -1;
        EXPECT_EQ(readfault::failed.load(), 1) << shape.name << " at " << at;
        EXPECT_FALSE(table.isOpen);
      }
    }
#endif
    opensRight("again");
  }
}

// A closed table's memory is kept for the next open (kVpfKeptRegions
// regions, kVpfKeptBudget bytes at most), and an open into it reads its own
// file: its bytes, a file cut short or a damaged row are what that file
// holds, never what the memory held before.
TEST(VpfKeptMemory, ANewOpenReadsItsOwnFileIntoMemoryKept) {
  vpftest::TempDir dir;
  VpfReleaseKeptMemory();
  EXPECT_EQ(VpfKeptBytes(), 0u);
  auto spec = [](char letter) {
    TableSpec s;
    s.columns = {{"id", 'I', 1, 'P'}, {"nam", 'T', kVariable}, {"wid", 'F', 1}};
    for (int i = 0; i < 60000; ++i)
      s.rows.push_back({i + 1, std::string(static_cast<std::size_t>(i % 23), letter), i * 0.25});
    return s;
  };
  std::vector<vpftest::IndexEntry> entries;
  const std::string a = vpftest::TableBytes(spec('a'), &entries);
  const std::string b = vpftest::TableBytes(spec('b'));
  ASSERT_EQ(a.size(), b.size());
  ASSERT_GE(a.size(), kVpfKeptFrom);
  const std::string path = vpftest::WriteTable(dir.path(), "kept.lft", spec('a'));
  const unsigned char* memory = nullptr;
  {
    VpfTable table;
    ASSERT_EQ(VpfOpenTable(path, table), 0);
    memory = table.data.data();
    EXPECT_EQ(Text(table, 1, 22), std::string(22, 'a'));
  }
  EXPECT_GE(VpfKeptBytes(), a.size());
  // The same memory, the new file's bytes.
  vpftest::WriteBytes(path, b);
  {
    VpfTable table;
    ASSERT_EQ(VpfOpenTable(path, table), 0);
    EXPECT_EQ(table.data.data(), memory);
    for (int i : {0, 22, 59999}) {
      EXPECT_EQ(Text(table, 1, i), std::string(static_cast<std::size_t>(i % 23), 'b'));
      EXPECT_EQ(Number(table, 2, i), i * 0.25);
    }
  }
  // Cut short, or damaged, into memory that held the whole table: refused.
  vpftest::WriteBytes(path, b.substr(0, b.size() - 1));
  VpfTable table;
  EXPECT_EQ(VpfOpenTable(path, table), 5);
  std::string damaged = b;
  std::memcpy(&damaged[static_cast<std::size_t>(entries[59000].offset + 4)], "\xfe\xff\xff\xff", 4);
  vpftest::WriteBytes(path, damaged);
  EXPECT_EQ(VpfOpenTable(path, table), 5);
  EXPECT_FALSE(table.isOpen);
  EXPECT_GE(VpfKeptBytes(), a.size());
  VpfReleaseKeptMemory();
  EXPECT_EQ(VpfKeptBytes(), 0u);
}

// The kibibytes of the process's memory that the system may take back
// (pages given up with MADV_FREE and not written since).
long LazyFreeKib() {
  std::ifstream in("/proc/self/smaps_rollup");
  std::string field;
  long kib = 0;
  while (in >> field) {
    if (field == "LazyFree:" && in >> kib) return kib;
  }
  return -1;
}

// The memory kept outlives its connection only as pages the system may take
// back: a table closed keeps it, the database closed offers it (or, where
// the platform cannot offer pages, lets it go).
TEST(VpfKeptMemory, OfferedOrGoneWhenTheDatabaseCloses) {
  vpftest::TempDir dir;
  VpfReleaseKeptMemory();
  TableSpec spec;
  spec.columns = {{"id", 'I', 1, 'P'}, {"nam", 'T', kVariable}};
  for (int i = 0; i < 60000; ++i) spec.rows.push_back({i + 1, std::string(static_cast<std::size_t>(i % 29), 'q')});
  vpftest::WriteTable(dir.path(), "kept.lft", spec);
  std::unique_ptr<ISAMDatabase> database;
  char message[512];
  ASSERT_EQ(ISAMOpenDatabase(dir.path().c_str(), "", "", "", database, message), 0);
  std::unique_ptr<ISAMTable> table;
  ASSERT_EQ(ISAMOpenTable(*database, "kept.lft", 1, table), 0);
  ASSERT_EQ(ISAMCloseTable(table), 0);
  const std::size_t kept = VpfKeptBytes();
  EXPECT_GE(kept, kVpfKeptFrom);
  const long before = LazyFreeKib();
  ASSERT_EQ(ISAMCloseDatabase(database), 0);
  platform::MappedBytes probe;
  if (platform::MapPages(1, probe)) {
    ASSERT_GE(before, 0) << "no LazyFree in /proc/self/smaps_rollup";
    EXPECT_EQ(VpfKeptBytes(), kept);
    EXPECT_GE(LazyFreeKib() - before, static_cast<long>(kVpfKeptFrom / 1024));
  } else {
    EXPECT_EQ(VpfKeptBytes(), 0u);
  }
  VpfReleaseKeptMemory();
}

// A region of large pages stays after the database closes, its pages
// offered to the system, and the next open takes it again and writes it.
TEST(VpfKeptMemory, LargePagesOfferedWhenTheDatabaseCloses) {
  vpftest::TempDir dir;
  VpfReleaseKeptMemory();
  std::unique_ptr<ISAMDatabase> database;
  char message[512];
  ASSERT_EQ(ISAMOpenDatabase(dir.path().c_str(), "", "", "", database, message), 0);
  const std::size_t size = std::size_t{16} << 20;
  VpfMemory memory = VpfTakeMemory(size);
  ASSERT_NE(memory.pages.data(), nullptr);
  std::memset(memory.data(), 7, memory.capacity);
  const unsigned char* at = memory.data();
  const std::size_t capacity = memory.capacity;
  const long before = LazyFreeKib();
  ASSERT_GE(before, 0) << "no LazyFree in /proc/self/smaps_rollup";
  VpfKeepMemory(std::move(memory));
  EXPECT_EQ(LazyFreeKib(), before);  // kept while connected: not offered yet
  ASSERT_EQ(ISAMCloseDatabase(database), 0);
  EXPECT_EQ(VpfKeptBytes(), capacity);
  EXPECT_GE(LazyFreeKib() - before, static_cast<long>(capacity / 1024));
  VpfMemory again = VpfTakeMemory(size);
  EXPECT_EQ(again.data(), at);
  std::memset(again.data(), 9, again.capacity);
  EXPECT_EQ(again.data()[capacity - 1], 9);
  EXPECT_LE(LazyFreeKib(), before);  // written again: the process's once more
  VpfReleaseKeptMemory();
}

// Which regions are kept and taken: the smallest that is big enough, none
// for a small size, the most recent kVpfKeptRegions, those too small let go
// when a bigger one is needed, and a memory failure with regions kept lets
// them go too before the open is refused.
TEST(VpfKeptMemory, SmallestFittingTakenOldestLetGo) {
  VpfReleaseKeptMemory();
  const std::size_t mib = std::size_t{1} << 20;
  // Below 8 MiB the heap's: each region exactly its size.
  VpfMemory two = VpfTakeMemory(2 * mib), three = VpfTakeMemory(3 * mib);
  ASSERT_EQ(two.capacity, 2 * mib);
  ASSERT_EQ(three.capacity, 3 * mib);
  const unsigned char* twoAt = two.data();
  VpfKeepMemory(std::move(three));
  VpfKeepMemory(std::move(two));
  EXPECT_EQ(two.capacity, 0u);
  EXPECT_EQ(VpfKeptBytes(), 5 * mib);
  // Small: from the heap, and not kept; the kept left alone.
  VpfMemory small = VpfTakeMemory(kVpfKeptFrom / 2);
  EXPECT_EQ(VpfKeptBytes(), 5 * mib);
  VpfKeepMemory(std::move(small));
  EXPECT_EQ(VpfKeptBytes(), 5 * mib);
  // The smallest that holds the size.
  VpfMemory taken = VpfTakeMemory(mib + 1);
  EXPECT_EQ(taken.data(), twoAt);
  EXPECT_EQ(VpfKeptBytes(), 3 * mib);
  VpfKeepMemory(std::move(taken));
  EXPECT_EQ(VpfKeptBytes(), 5 * mib);
  // None big enough: the kept go before new memory is taken.
  VpfMemory four = VpfTakeMemory(4 * mib);
  EXPECT_EQ(VpfKeptBytes(), 0u);
  VpfMemory a = VpfTakeMemory(2 * mib), b = VpfTakeMemory(3 * mib);
  // Three kept in turn: the oldest (four) goes.
  VpfKeepMemory(std::move(four));
  VpfKeepMemory(std::move(a));
  EXPECT_EQ(VpfKeptBytes(), 6 * mib);
  VpfKeepMemory(std::move(b));
  EXPECT_EQ(VpfKeptBytes(), 5 * mib);
#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define MERIDOLA_NO_HUGE_ALLOCATION 1
#endif
#endif
#if !defined(MERIDOLA_NO_HUGE_ALLOCATION) && !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
  // No memory: the kept let go, then std::bad_alloc (the open gives 5).
  if (sizeof(void*) == 8) {
    EXPECT_EQ(VpfKeptBytes(), 5 * mib);
    EXPECT_THROW(VpfTakeMemory(std::size_t{1} << 50), std::bad_alloc);
    EXPECT_EQ(VpfKeptBytes(), 0u);
  }
#endif
  VpfReleaseKeptMemory();
  EXPECT_EQ(VpfKeptBytes(), 0u);
}

TEST(VpfOpenTable, RefusedHeaderGivesSeven) {
  vpftest::TempDir dir;
  TableSpec spec;
  spec.description = "Edge Primitive Table";
  spec.columns = {{"id", 'I', 1, 'P'}, {"right_face", 'K', 1}, {"coordinates", 'Z', kVariable}};
  spec.rows = {{1, {1, 1, 0}, {0.5, 1.5, 0, 0.75, 1.25, 0}}};
  vpftest::WriteTable(dir.path(), "edg", spec);
  VpfTable table;
  EXPECT_EQ(VpfOpenTable(dir.File("edg"), table), 7);
  EXPECT_FALSE(table.isOpen);
}

TEST(VpfReadRow, TextsAsStored) {
  vpftest::TempDir dir;
  TableSpec spec;
  spec.columns = {{"five", 'T', 5}, {"one", 'T', 1}, {"var", 'T', kVariable}, {"ten", 'T', 10}};
  spec.rows = {{std::string("ab\x7f" "cd"), "\x7f", "x\x7fy", "          "},
               {"abcde", Value::Raw(std::string(1, '\0')), Null(), "trailing  "},
               {std::string("a\0b", 3), "Q", "", "z"}};
  vpftest::WriteTable(dir.path(), "texts", spec);
  VpfTable table;
  ASSERT_EQ(VpfOpenTable(dir.File("texts"), table), 0);
  int isNull = -1;
  EXPECT_EQ(Text(table, 0, 0), "ab");
  EXPECT_EQ(Text(table, 1, 0), "\x7f");  // a single character is kept as it is
  EXPECT_EQ(Text(table, 2, 0), "x");
  EXPECT_EQ(Text(table, 3, 0, &isNull), "          ");
  EXPECT_EQ(isNull, 0);
  EXPECT_EQ(Text(table, 0, 1), "abcde");
  EXPECT_EQ(Text(table, 1, 1, &isNull), "");
  EXPECT_EQ(isNull, 0);
  EXPECT_EQ(Text(table, 2, 1, &isNull), "");
  EXPECT_EQ(isNull, 1);
  EXPECT_EQ(VpfValueAt(table, 2, 1).count, 0);  // nothing stored
  EXPECT_EQ(Text(table, 3, 1), "trailing  ");
  EXPECT_EQ(Text(table, 0, 2), "a");
  EXPECT_EQ(Text(table, 2, 2, &isNull), "");
  EXPECT_EQ(isNull, 1);
}

TEST(VpfReadValues, ReversesNumbersOnlyForBigEndian) {
  const unsigned char in[8] = {0, 0, 1, 2, 3, 4, 5, 6};
  std::int32_t ints[2];
  VpfReadValues(ints, VpfElementKind::kInt, 2, in, kVpfBigEndian);
  EXPECT_EQ(ints[0], 258);
  EXPECT_EQ(ints[1], 0x03040506);
  VpfReadValues(ints, VpfElementKind::kInt, 1, in, kVpfLittleEndian);
  EXPECT_EQ(ints[0], 0x02010000);
  std::int16_t shorts[2];
  VpfReadValues(shorts, VpfElementKind::kShort, 2, in + 2, kVpfBigEndian);
  EXPECT_EQ(shorts[0], 0x0102);
  EXPECT_EQ(shorts[1], 0x0304);
  char chars[8];
  VpfReadValues(chars, VpfElementKind::kChar, 4, "abcd", kVpfBigEndian);
  EXPECT_EQ(std::string(chars, 4), "abcd");
}

}  // namespace

// Rows with several variable-length columns and runs of fixed ones between
// them read the same in either byte order (a little-endian table is stepped
// through by counts alone, a big-endian one turned round value by value),
// and a table cut anywhere inside its last row is refused with 5.
TEST(VpfOpenTable, MixedVariableRowsInBothByteOrders) {
  vpftest::TempDir dir;
  TableSpec spec;
  spec.columns = {{"id", 'I', 1, 'P'}, {"a", 'T', kVariable}, {"s", 'S', 1}, {"f", 'F', 1},
                  {"b", 'T', kVariable}, {"d", 'D', 1},       {"r", 'R', kVariable}, {"t", 'T', 3}};
  for (int i = 1; i <= 40; ++i)
    spec.rows.push_back({i, i % 4 == 0 ? Null() : Value(std::string(i % 7, 'a' + i % 26)), i * 3,
                         i * 0.5, "b" + std::to_string(i * i), "19990101000000.00000",
                         std::vector<double>(i % 3, i * 1.25), "xyz"});
  std::vector<std::vector<std::string>> seen[2];
  for (const ByteOrder order : {ByteOrder::kLittle, ByteOrder::kBig}) {
    TableSpec ordered = spec;
    ordered.byteOrder = order;
    const std::string name = order == ByteOrder::kLittle ? "little.tab" : "big.tab";
    vpftest::WriteTable(dir.path(), name, ordered);
    auto table = isamtest::MustOpen(dir.File(name));
    ASSERT_TRUE(table);
    ASSERT_EQ(table->rowCount, 40);
    auto& rows = seen[order == ByteOrder::kBig];
    for (int r = 0; r < 40; ++r) {
      std::vector<std::string> row;
      for (int c = 0; c < 8; ++c) {
        int isNull = 0;
        std::string value = Text(*table, c, r, &isNull);
        if (isNull) value += "<null>";
        double number = 0;
        if (spec.columns[c].type != 'T' && VpfGetDouble(*table, c, r, &number, &isNull) == 0)
          value += "|" + std::to_string(number) + (isNull ? "<null>" : "");
        row.push_back(value);
      }
      rows.push_back(row);
    }
    EXPECT_EQ(rows[5][1], "gggggg");  // row index 5 is id 6
    EXPECT_EQ(rows[5][4], "b36");
    EXPECT_EQ(rows[5][3], "<none>|3.000000");
    EXPECT_NE(rows[5][6].find("<null>"), std::string::npos);  // 6 % 3 = 0 elements
    EXPECT_EQ(rows[6][6], "<none>|8.750000");
    EXPECT_EQ(rows[3][1], "<null>");
    EXPECT_EQ(rows[39][7], "xyz");
    for (std::size_t cut : {1u, 3u, 20u, 30u}) {
      vpftest::WriteOptions options;
      options.truncateBy = cut;
      vpftest::WriteTable(dir.path(), "cut.tab", ordered, options);
      VpfTable cutTable;
      EXPECT_EQ(VpfOpenTable(dir.File("cut.tab"), cutTable), 5) << cut;
    }
  }
  EXPECT_EQ(seen[0], seen[1]);
}
