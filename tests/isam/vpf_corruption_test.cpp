// Damaged table files, in the manner of LevelDB's corruption tests: tables
// (generated ones and, with MERIDOLA_REAL_VPF, small real ones) are cut at
// many offsets and have bytes of their header, rows and index overwritten.
// Every open must either succeed, with every value then readable, or fail
// with one of the open's codes; it must never crash or read outside what it
// loaded (the sanitizer build checks that), and never allocate more than a
// small multiple of what the files hold.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "alloc_meter.h"
#include "isam/isam.h"
#include "isam/vpf_table.h"
#include "isam_test_util.h"
#include "vpf_tiled_library.h"
#include "resources/messages.h"

using vpftest::ByteOrder;
using vpftest::Column;
using vpftest::kVariable;
using vpftest::Null;
using vpftest::TableSpec;
using vpftest::Value;

namespace {

// A table as files: its own bytes and, for variable-length rows, its index.
struct TableFiles {
  std::string name;
  std::string table;
  std::string indexName;  // empty: no index file
  std::string index;
};

// Allocation allowed for an open: this many times the bytes of its files,
// plus a fixed allowance for the records every open makes.
constexpr std::size_t kMultiple = 16;
constexpr std::size_t kAllowance = 64 * 1024;

struct Tally {
  int tried = 0;
  int opened = 0;
  double worstRatio = 0;
};

// Opens the damaged table through the table layer and reads every value of
// every row.
void Check(const vpftest::TempDir& dir, const TableFiles& files, const std::string& what,
           Tally& tally) {
  vpftest::WriteBytes(dir.File(files.name), files.table);
  if (!files.indexName.empty()) vpftest::WriteBytes(dir.File(files.indexName), files.index);
  std::unique_ptr<ISAMDatabase> database;
  char message[512] = {};
  ASSERT_EQ(ISAMOpenDatabase(dir.path().c_str(), "", "", "", database, message), 0);
  ++tally.tried;

  std::unique_ptr<ISAMTable> table;
  allocmeter::Start();
  const int rc = ISAMOpenTable(*database, files.name.c_str(), 1, table);
  const std::size_t peak = allocmeter::Peak();
  const std::size_t held = files.table.size() + files.index.size();
  if (held >= 1024)
    tally.worstRatio = std::max(tally.worstRatio, static_cast<double>(peak) / static_cast<double>(held));
  EXPECT_LE(peak, kMultiple * held + kAllowance) << files.name << " " << what;
  if (rc != 0) {
    EXPECT_EQ(rc, kIsamError) << files.name << " " << what;
    const int code = database->lastError;
    EXPECT_TRUE(code == kIsamError || code == kIsamNotVpfTable || code == kIsamPrimitiveTable ||
                code == kIsamNotSupported)
        << files.name << " " << what << ": code " << code;
    EXPECT_FALSE(table);
    return;
  }
  ++tally.opened;
  ASSERT_TRUE(table);
  char buffer[300];
  while (ISAMNextRow(*table) == 0) {
    for (std::int16_t c = 0; c < table->columnCount; ++c) {
      std::int32_t length = 0;
      double number = 0;
      const int text = ISAMGetData(*table, c, 0, 1, buffer, sizeof buffer, &length);
      if (text == 0 || text == kIsamTruncated) {
        EXPECT_TRUE(length >= -1) << files.name;
      }
      ISAMGetData(*table, c, 0, 8, &number, sizeof number, &length);
    }
  }
  ISAMCloseTable(table);
}

// Every damage of one table: cuts of the table and of its index, then
// overwritten bytes over its header, its rows and its index.
void Damage(const TableFiles& original, Tally& tally) {
  vpftest::TempDir dir;
  std::mt19937 random(12345);
  const std::size_t size = original.table.size();
  // Cuts: every offset of a small file, about 200 spread over a larger one.
  const std::size_t cutStep = std::max<std::size_t>(1, size / 200);
  for (std::size_t at = 0; at < size; at += cutStep) {
    TableFiles cut = original;
    cut.table.resize(at);
    Check(dir, cut, "cut at " + std::to_string(at), tally);
  }
  if (!original.indexName.empty()) {
    for (std::size_t at = 0; at < original.index.size(); at += std::max<std::size_t>(1, original.index.size() / 100)) {
      TableFiles cut = original;
      cut.index.resize(at);
      Check(dir, cut, "index cut at " + std::to_string(at), tally);
    }
  }
  // Overwrites: bytes that mean something to the reader, and random ones.
  const unsigned char special[] = {0x00, 0xFF, 0x7F, 0x80, ';', ':', '=', ',', '*', '\\', '"', 'M', '9'};
  std::int32_t headerLength = 0;
  std::memcpy(&headerLength, original.table.data(), 4);
  const std::size_t headerEnd =
      headerLength > 0 && static_cast<std::size_t>(headerLength) + 4 <= size ? 4 + headerLength : size;
  auto flips = [&](std::string TableFiles::*part, std::size_t from, std::size_t to, int count,
                   const char* where) {
    for (int i = 0; i < count && from < to; ++i) {
      TableFiles damaged = original;
      std::string& bytes = damaged.*part;
      const std::size_t at = from + random() % (to - from);
      const unsigned char value = (i % 2 == 0) ? special[random() % sizeof special]
                                               : static_cast<unsigned char>(random());
      bytes[at] = static_cast<char>(value);
      if (i % 5 == 4 && at + 1 < to) bytes[at + 1] = static_cast<char>(random());
      Check(dir, damaged, std::string(where) + " byte " + std::to_string(at), tally);
    }
  };
  flips(&TableFiles::table, 0, 5, 60, "length word");
  flips(&TableFiles::table, 0, headerEnd, 600, "header");
  flips(&TableFiles::table, headerEnd, size, 400, "rows");
  if (!original.indexName.empty()) flips(&TableFiles::index, 0, original.index.size(), 300, "index");
}

TableFiles Generated(const std::string& name, const TableSpec& spec) {
  vpftest::TempDir dir;
  vpftest::WriteTable(dir.path(), name, spec);
  TableFiles files{name, vpftest::ReadBytes(dir.File(name)), "", ""};
  if (vpftest::IsVariable(spec)) {
    files.indexName = vpftest::IndexFileName(name);
    files.index = vpftest::ReadBytes(dir.File(files.indexName));
  }
  return files;
}

std::vector<TableFiles> GeneratedTables() {
  std::vector<TableFiles> tables;
  TableSpec fixed;
  fixed.columns = {{"id", 'I', 1, 'P', "Row Identifier"}, {"nam", 'T', 12, 'N', "Name"},
                   {"s", 'S', 1}, {"f", 'F', 1}, {"r", 'R', 1}, {"d", 'D', 1}, {"one", 'T', 1}};
  for (int r = 0; r < 40; ++r)
    fixed.rows.push_back({r + 1, "name " + std::to_string(r), r * 3, r * 0.5, r * 1e10,
                          "20240131123000.00000", "x"});
  tables.push_back(Generated("fixed.tab", fixed));
  fixed.byteOrder = ByteOrder::kBig;
  tables.push_back(Generated("big.tab", fixed));

  TableSpec variable;
  variable.columns = {{"id", 'I', 1, 'P', "Row Identifier"}, {"txt", 'T', kVariable, 'N', "Text"},
                      {"v", 'I', kVariable}, {"w", 'R', kVariable}, {"z", 'T', 0}, {"x", 'X', 1}};
  for (int r = 0; r < 30; ++r)
    variable.rows.push_back({r + 1, r % 4 == 3 ? Null() : Value(std::string(r * 3, 'a' + r)),
                             std::vector<double>(r % 5, 7.0), {r * 1.5}, Null(), Null()});
  tables.push_back(Generated("var.lft", variable));
  variable.byteOrder = ByteOrder::kBig;
  tables.push_back(Generated("fcs", variable));  // its index is fcz
  return tables;
}

// Up to `most` of the smallest real tables that the reader serves.
std::vector<TableFiles> RealTables(std::size_t most) {
  std::vector<TableFiles> tables;
  const char* root = std::getenv("MERIDOLA_REAL_VPF");
  if (!root || !*root) return tables;
  std::vector<std::filesystem::path> candidates;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root))
    if (entry.is_regular_file() && entry.file_size() >= 64 && entry.file_size() <= 8192)
      candidates.push_back(entry.path());
  std::sort(candidates.begin(), candidates.end());
  for (const auto& path : candidates) {
    if (tables.size() >= most) break;
    std::unique_ptr<VpfTable> table;
    if (VpfOpen(path.string(), 1, table) != 0) continue;
    const bool variable = table->recordLength < 0;
    VpfClose(table);
    TableFiles files{path.filename().string(), vpftest::ReadBytes(path.string()), "", ""};
    if (variable) {
      const std::string indexPath = VpfIndexPath(path.string(), files.name);
      if (!std::filesystem::exists(indexPath)) continue;
      files.indexName = std::filesystem::path(indexPath).filename().string();
      files.index = vpftest::ReadBytes(indexPath);
    }
    tables.push_back(std::move(files));
  }
  return tables;
}

TEST(VpfCorruption, GeneratedTables) {
  Tally tally;
  for (const TableFiles& files : GeneratedTables()) {
    Damage(files, tally);
    if (HasFatalFailure()) return;
  }
  std::printf("corruption: %d damaged generated tables tried, %d opened, most allocated %.1f x the files (of 1 KB or more)\n",
              tally.tried, tally.opened, tally.worstRatio);
  RecordProperty("tried", tally.tried);
  EXPECT_GT(tally.opened, 0);
  EXPECT_LT(tally.opened, tally.tried);
}

TEST(VpfCorruption, RealTables) {
  const std::vector<TableFiles> tables = RealTables(12);
  if (tables.empty()) GTEST_SKIP() << "MERIDOLA_REAL_VPF not set";
  Tally tally;
  for (const TableFiles& files : tables) {
    Damage(files, tally);
    if (HasFatalFailure()) return;
  }
  std::printf("corruption: %d damaged real tables (%zu originals) tried, %d opened, most allocated %.1f x the files\n",
              tally.tried, tables.size(), tally.opened, tally.worstRatio);
  RecordProperty("tried", tally.tried);
}

// The tiled library with one of its files damaged at a time: the tile
// list (tileref.aft), the feature class schema, the join table and the
// feature, face, ring and edge tables whose pointers the geometry walk
// follows. With the geometry option every feature and union table either
// opens, with every value (each feature's shape among them) then readable,
// or fails with one of the open's codes.
TEST(VpfCorruption, TiledLibraryAndItsGeometry) {
  vpftest::TempDir dir;
  vpftest::WriteTiledLibrary(dir.path(), ByteOrder::kLittle);
  const std::string cov = dir.File("cov");
  const char* damagedFiles[] = {"tileref/tileref.aft", "cov/fcs",       "cov/multi.ljt",
                                "cov/lakes.aft",       "cov/lines.lft", "cov/a/t1/fac.",
                                "cov/a/t1/rng.",       "cov/a/t1/edg.", "cov/a/t1/edx.",
                                "cov/b/t2/edg."};
  const char* tables[] = {"pts.pft", "lines.lft", "multi.lft", "lakes.aft", "names.tft",
                          "edg.",    "fac.",      "rng.",      "end."};
  std::mt19937 random(4321);
  const std::int32_t specials[] = {0, -1, 1, 2, 3, 7, 99, INT32_MAX, INT32_MIN, -2147483647, 65536};
  int tried = 0, opened = 0, shapes = 0;
  for (const char* file : damagedFiles) {
    const std::string path = dir.File(file);
    const std::string original = vpftest::ReadBytes(path);
    ASSERT_FALSE(original.empty()) << file;
    std::int32_t headerLength = 0;
    std::memcpy(&headerLength, original.data(), 4);
    const std::size_t rows = std::min<std::size_t>(original.size(), 4 + static_cast<std::size_t>(std::max(headerLength, 0)));
    for (int i = 0; i < 80; ++i) {
      std::string damaged = original;
      if (i < 16) {
        damaged.resize(original.size() * static_cast<std::size_t>(i) / 16);  // cut
      } else if (i < 56 && rows + 4 <= original.size()) {
        // A number of the rows (pointers among them) set to a telling value.
        const std::size_t at = rows + random() % (original.size() - rows - 3);
        const std::int32_t value = specials[random() % (sizeof specials / sizeof specials[0])];
        std::memcpy(&damaged[at], &value, 4);
      } else {
        damaged[random() % damaged.size()] = static_cast<char>(random());
      }
      vpftest::WriteBytes(path, damaged);
      std::unique_ptr<ISAMDatabase> database;
      char message[512] = {};
      ASSERT_EQ(ISAMOpenDatabase(cov.c_str(), "", "", "", database, message), 0);
      database->options.geometry = true;
      for (const char* name : tables) {
        ++tried;
        std::unique_ptr<ISAMTable> table;
        if (ISAMOpenTable(*database, name, 1, table) != 0) {
          const int code = database->lastError;
          EXPECT_TRUE(code == kIsamError || code == kIsamNotVpfTable || code == kIsamNotSupported ||
                      code == kIsamPrimitiveTable)
              << file << " " << i << " " << name << ": code " << code;
          continue;
        }
        ++opened;
        std::vector<char> buffer(70000);
        while (ISAMNextRow(*table) == 0) {
          for (std::int16_t c = 0; c < table->columnCount; ++c) {
            std::int32_t length = 0;
            const int text = ISAMGetData(*table, c, 0, 1, buffer.data(), 70000, &length);
            if (text == 0 && c == table->geometryColumn && length > 0) ++shapes;
            double number = 0;
            ISAMGetData(*table, c, 0, 8, &number, sizeof number, &length);
          }
        }
      }
    }
    vpftest::WriteBytes(path, original);
  }
  std::printf("corruption: %d opens over the damaged tiled library, %d opened, %d shapes read\n",
              tried, opened, shapes);
  EXPECT_GT(opened, tried / 2);
  EXPECT_GT(shapes, 0);
}

}  // namespace
