// Primitive tables read with the geometry option: coordinates as Well-Known
// Text, triplet ids as "id,tile,ext", in both byte orders, and the failures
// of values that run past the end of the table.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>

#include "isam/isam.h"
#include "isam/vpf_access.h"
#include "isam_test_util.h"
#include "resources/messages.h"

using isamtest::Text;
using vpftest::ByteOrder;
using vpftest::kVariable;
using vpftest::Null;
using vpftest::TableSpec;
using vpftest::Value;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

VpfReadOptions Geometry() {
  VpfReadOptions options;
  options.geometry = true;
  return options;
}

// Every coordinate form and triplet encoding, one row each way.
TableSpec Edges(ByteOrder order) {
  TableSpec spec;
  spec.byteOrder = order;
  spec.description = "Edge Primitive Table";
  spec.columns = {{"id", 'I', 1, 'P'},         {"node", 'C', 1},      {"flat", 'Z', 1},
                  {"high", 'Z', 1},             {"face", 'K', 1},      {"edges", 'K', kVariable},
                  {"line", 'Z', kVariable},     {"exact", 'B', kVariable}, {"pair", 'Y', 2},
                  {"name", 'T', kVariable}};
  spec.rows = {
      {1, {0.1, -97.57016}, {1.5, 2.5, kNaN}, {1, 2, 3}, {1, 0, 0}, {300, 2, 70000, 5, 0, 0},
       {0.5, 1.25, kNaN, -3, 4, 7.75}, {0.1, 1e300, -2.5, 0}, {1, 2, kNaN, 3, 4, kNaN},
       "first"},
      {2, {kNaN, 2}, {-0.0, 1e-7, kNaN}, {1, 2, kNaN}, {65535, 255, -5}, Null(), Null(), Null(),
       {1, 2, 3, 4, 5, 6}, Null()},
  };
  return spec;
}

TEST(VpfGeometry, CoordinatesAndTripletIdsAsTextInBothByteOrders) {
  vpftest::TempDir dir;
  for (ByteOrder order : {ByteOrder::kLittle, ByteOrder::kBig}) {
    vpftest::WriteTable(dir.path(), "edg", Edges(order));
    std::unique_ptr<VpfTable> table;
    ASSERT_EQ(VpfOpen(dir.File("edg"), 1, table), kVpfHeaderRefused);  // not without the option
    ASSERT_EQ(VpfOpen(dir.File("edg"), 1, table, Geometry()), 0);
    ASSERT_EQ(table->rowCount, 2);
    const char* expected[2][9] = {
        {"POINT (0.1 -97.57016)", "POINT (1.5 2.5)", "POINT Z (1 2 3)", "1,0,0", "300,2,70000",
         "LINESTRING Z (0.5 1.25 NaN, -3 4 7.75)", "LINESTRING (0.1 1e+300, -2.5 0)",
         "LINESTRING (1 2, 3 4)", "first"},
        {"POINT (NaN 2)", "POINT (-0 1e-07)", "POINT (1 2)", "65535,255,-5", nullptr,
         nullptr, nullptr, "LINESTRING Z (1 2 3, 4 5 6)", nullptr},
    };
    for (int row = 0; row < 2; ++row) {
      for (int c = 1; c <= 9; ++c) {
        int isNull = -1;
        const std::string text = Text(*table, c, row, &isNull);
        const char* want = expected[row][c - 1];
        if (want) {
          EXPECT_EQ(isNull, 0) << "row " << row << " column " << c;
          EXPECT_EQ(text, want) << "row " << row << " column " << c;
        } else {
          EXPECT_EQ(isNull, 1) << "row " << row << " column " << c << ": " << text;
        }
      }
      // Numbers are not read from these columns.
      double value = 0;
      int isNull = 0;
      EXPECT_EQ(VpfGetDouble(*table, 1, row, &value, &isNull), 0);
      EXPECT_EQ(isNull, 1);
    }
    // The described length is that of the longest text of the column.
    std::int32_t length = 0;
    ASSERT_EQ(VpfColumnLength(*table, 6, &length), 0);
    EXPECT_EQ(length, static_cast<std::int32_t>(std::strlen(expected[0][4])));
    ASSERT_EQ(VpfColumnLength(*table, 5, &length), 0);
    EXPECT_EQ(length, static_cast<std::int32_t>(std::strlen("65535,255,-5")));
    ASSERT_EQ(VpfColumnLength(*table, 9, &length), 0);
    EXPECT_EQ(length, static_cast<std::int32_t>(std::strlen(expected[1][7])));
  }
}

TEST(VpfGeometry, NumbersAreTheShortestThatReadBack) {
  // Floats for C and Z, doubles for B and Y: each text parses to the stored value.
  const float floats[] = {0.1f, -97.5701599f, 31.25017166f, 3.4028235e38f, 1e-45f, 123456789.f};
  const double doubles[] = {0.1, -97.57015991210938, 1.0 / 3.0, 5e-324, 1.7976931348623157e308};
  for (float f : floats) {
    unsigned char bytes[8];
    std::memcpy(bytes, &f, 4);
    std::memcpy(bytes + 4, &f, 4);
    std::string text;
    VpfAppendWkt(text, 'C', 1, bytes, true);
    ASSERT_EQ(text.rfind("POINT (", 0), 0u) << text;
    const std::string first = text.substr(7, text.find(' ', 7) - 7);
    EXPECT_EQ(std::strtof(first.c_str(), nullptr), f) << text;
    EXPECT_LE(first.size(), 15u) << text;
  }
  for (double d : doubles) {
    unsigned char bytes[16];
    std::memcpy(bytes, &d, 8);
    std::memcpy(bytes + 8, &d, 8);
    std::string text;
    VpfAppendWkt(text, 'B', 1, bytes, false);
    ASSERT_EQ(text.rfind("LINESTRING (", 0), 0u) << text;
    const std::string first = text.substr(12, text.find(' ', 12) - 12);
    EXPECT_EQ(std::strtod(first.c_str(), nullptr), d) << text;
  }
}

TEST(VpfGeometry, FixedRowsOfCoordinatesAndEmptyCounts) {
  // A node table has fixed-length rows; a column of count 0 stores nothing.
  vpftest::TempDir dir;
  TableSpec spec;
  spec.byteOrder = ByteOrder::kBig;
  spec.columns = {{"id", 'I', 1, 'P'}, {"coordinate", 'Z', 1}, {"none", 'C', 0}, {"first_edge", 'I', 1}};
  spec.rows = {{1, {-97.5, 31.25, kNaN}, Null(), 7}, {2, {1, 2, 3}, Null(), 8}};
  vpftest::WriteTable(dir.path(), "cnd", spec);
  VpfTable table;
  ASSERT_EQ(VpfOpenTable(dir.File("cnd"), table, Geometry()), 0);
  EXPECT_EQ(table.recordLength, 4 + 12 + 4);
  EXPECT_EQ(table.firstRow, 0);  // no index was read
  ASSERT_EQ(table.rowCount, 2);
  EXPECT_EQ(Text(table, 1, 0), "POINT (-97.5 31.25)");
  EXPECT_EQ(Text(table, 1, 1), "POINT Z (1 2 3)");
  int isNull = 0;
  Text(table, 2, 1, &isNull);
  EXPECT_EQ(isNull, 1);
  double edge = 0;
  ASSERT_EQ(VpfGetDouble(table, 3, 1, &edge, &isNull), 0);
  EXPECT_EQ(edge, 8);
}

// Writes a variable-length table, overwrites bytes of it at fromEnd bytes
// before the end of the file, then cuts cut bytes off the end.
std::string Patched(const vpftest::TempDir& dir, const char* name, const TableSpec& spec,
                    std::size_t fromEnd, const std::string& bytes, std::size_t cut) {
  const std::string path = vpftest::WriteTable(dir.path(), name, spec);
  std::string file = vpftest::ReadBytes(path);
  file.replace(file.size() - fromEnd, bytes.size(), bytes);
  file.resize(file.size() - cut);
  vpftest::WriteBytes(path, file);
  return path;
}

TEST(VpfGeometry, ValuesRunningPastTheTableFailTheOpen) {
  vpftest::TempDir dir;
  TableSpec coordinates;
  coordinates.columns = {{"id", 'I', 1, 'P'}, {"line", 'C', kVariable}};
  coordinates.rows = {{1, {1, 2, 3, 4}}, {2, {5, 6}}};
  TableSpec triplets;
  triplets.columns = {{"id", 'I', 1, 'P'}, {"face", 'K', 1}};
  triplets.rows = {{1, {1, 0, 0}}, {2, {7, 0, 0}}};  // the last row: type byte 0x40, one byte
  const struct {
    const char* name;
    const TableSpec* spec;
    std::size_t fromEnd;
    std::string bytes;
    std::size_t cut;
  } cases[] = {
      // The last row's count: one coordinate more than the file holds.
      {"more", &coordinates, 12, std::string("\x02\x00\x00\x00", 4), 0},
      // A count as large as 32 bits allow.
      {"huge", &coordinates, 12, std::string("\xff\xff\xff\x7f", 4), 0},
      // A coordinate cut in half.
      {"half", &coordinates, 0, "", 2},
      // A type byte announcing three 4-byte parts where one byte is left.
      {"triplet", &triplets, 2, std::string("\xfc", 1), 0},
      // A type byte whose one part is cut off.
      {"part", &triplets, 0, "", 1},
  };
  for (const auto& c : cases) {
    const std::string path = Patched(dir, c.name, *c.spec, c.fromEnd, c.bytes, c.cut);
    std::unique_ptr<VpfTable> table;
    EXPECT_EQ(VpfOpen(path, 1, table, Geometry()), kVpfRowsUnreadable) << c.name;
    EXPECT_FALSE(table) << c.name;
  }
  // Unpatched, both open.
  for (const TableSpec* spec : {&coordinates, &triplets}) {
    vpftest::WriteTable(dir.path(), "plain", *spec);
    std::unique_ptr<VpfTable> table;
    EXPECT_EQ(VpfOpen(dir.File("plain"), 1, table, Geometry()), 0);
  }
}

TEST(VpfGeometry, TripletTablesNeedTheirIndex) {
  vpftest::TempDir dir;
  TableSpec spec;
  spec.columns = {{"id", 'I', 1, 'P'}, {"face", 'K', 1}};
  spec.rows = {{1, {4, 0, 0}}};
  vpftest::WriteOptions noIndex;
  noIndex.writeIndex = false;
  vpftest::WriteTable(dir.path(), "edg", spec, noIndex);
  std::unique_ptr<VpfTable> table;
  EXPECT_EQ(VpfOpen(dir.File("edg"), 1, table, Geometry()), kVpfNoIndexFile);
}

// Through the table layer: the database's option decides, and the columns
// are described as text.
TEST(IsamGeometry, OptionOfTheDatabaseServesPrimitiveTables) {
  vpftest::TempDir dir;
  vpftest::WriteTable(dir.path(), "edg", Edges(ByteOrder::kLittle));
  TableSpec withX;
  withX.columns = {{"id", 'I', 1, 'P'}, {"containing_face", 'X', 1}, {"coordinate", 'C', 1}};
  withX.rows = {{1, Null(), {1, 2}}};
  vpftest::WriteTable(dir.path(), "cnd", withX);
  std::unique_ptr<ISAMDatabase> database;
  char message[512];
  ASSERT_EQ(ISAMOpenDatabase(dir.path().c_str(), "", "", "", database, message), 0);
  std::unique_ptr<ISAMTable> table;
  EXPECT_EQ(ISAMOpenTable(*database, "edg", 1, table), kIsamError);
  EXPECT_EQ(database->lastError, kIsamPrimitiveTable);

  database->options.geometry = true;
  ASSERT_EQ(ISAMOpenTable(*database, "edg", 1, table), 0);
  ASSERT_EQ(table->columnCount, 10);
  for (int c = 1; c <= 8; ++c) {
    EXPECT_EQ(table->columns[c].sqlType, 1) << c;  // SQL_CHAR
    EXPECT_EQ(table->columns[c].nullable, 1) << c;
  }
  EXPECT_EQ(table->columns[5].precision, 11);  // "300,2,70000"
  ASSERT_EQ(ISAMNextRow(*table), 0);
  char buffer[16];
  std::int32_t length = 0;
  EXPECT_EQ(ISAMGetData(*table, 6, 0, 1, buffer, sizeof buffer, &length), kIsamTruncated);
  EXPECT_EQ(length, 38);
  EXPECT_STREQ(buffer, "LINESTRING Z (0");
  EXPECT_EQ(ISAMGetData(*table, 6, 15, 1, buffer, sizeof buffer, &length), kIsamTruncated);
  EXPECT_STREQ(buffer, ".5 1.25 NaN, -3");
  ASSERT_EQ(ISAMNextRow(*table), 0);
  EXPECT_EQ(ISAMGetData(*table, 6, 0, 1, buffer, sizeof buffer, &length), 0);
  EXPECT_EQ(length, -1);
  ISAMCloseTable(table);

  // A coordinate text longer than the engine's widest text refuses its
  // table, as a stored text that wide does, rather than being cut short.
  TableSpec longLine;
  longLine.columns = {{"id", 'I', 1, 'P'}, {"coordinates", 'B', kVariable}};
  std::vector<double> numbers;
  for (int i = 0; i < 6000; ++i) numbers.push_back(i / 3.0);
  longLine.rows = {{1, numbers}};
  vpftest::WriteTable(dir.path(), "long.edg", longLine);
  EXPECT_EQ(ISAMOpenTable(*database, "long.edg", 1, table), kIsamNotSupported);

  // A column that stores nothing stays unserved.
  EXPECT_EQ(ISAMOpenTable(*database, "cnd", 1, table), kIsamError);
  EXPECT_EQ(database->lastError, kIsamError);
}

}  // namespace
