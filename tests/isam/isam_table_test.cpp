// ISAM tables over a directory of VPF tables: opening and its refusals, the
// column mapping, scanning and reading values, the pseudo-table SQL and the
// operations a read-only layer answers with 3.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <future>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "isam/isam.h"
#include "isam/row_parts.h"
#include "isam_test_util.h"
#include "platform/env.h"
#include "resources/messages.h"

using vpftest::kVariable;
using vpftest::Null;
using vpftest::TableSpec;

namespace {

class IsamTableTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directory(db_);
    TableSpec spec;
    spec.description = "Water Course Line Feature Table";
    spec.columns = {{"id", 'I', 1, 'P', "Row Identifier"},
                    {"f_code", 'T', 5, 'N', "FACC Feature Code", "char.vdt"},
                    {"nam", 'T', kVariable, 'N', "Name", "char.vdt"},
                    {"hyc", 'S', 1, 'N', "Hydrological Category", "int.vdt"},
                    {"length", 'R', 1},
                    {"width", 'F', 1},
                    {"upd_date", 'D', 1}};
    spec.rows = {{1, "BH140", "abcdefghijkl", 6, 1200.5, 3.5f, "19990101000000.00000"},
                 {2, "BH140", Null(), 8, 85.25, Null(), Null()},
                 {Null(), "BH020", "Salado Creek", 6, Null(), 1.0, "20000315000000.00000"}};
    vpftest::WriteTable(db_, "watrcrsl.lft", spec);

    TableSpec withX;
    withX.columns = {{"id", 'I', 1, 'P'}, {"gap", 'X', 1}};
    withX.rows = {{1, Null()}};
    vpftest::WriteTable(db_, "gap.tbl", withX);

    TableSpec primitive;
    primitive.description = "Edge Primitive Table";
    primitive.columns = {{"id", 'I', 1, 'P'}, {"coordinates", 'C', kVariable}};
    primitive.rows = {{1, {0.0, 0.0, 1.0, 1.0}}};
    vpftest::WriteTable(db_, "edg", primitive);

    TableSpec noIndex = spec;
    vpftest::WriteOptions options;
    options.writeIndex = false;
    vpftest::WriteTable(db_, "roadl.lft", noIndex, options);

    vpftest::WriteBytes(dir_.File("db/readme.txt"), "Sample coverage; see the data dictionary\n");
    vpftest::WriteBytes(dir_.File("db/sqlx"), "not a table");

    // A valid table just outside the database directory.
    vpftest::WriteTable(dir_.path(), "outside.lft", spec);
    ASSERT_EQ(ISAMOpenDatabase(db_.c_str(), "", "", "", database_, message_), 0);
  }

  int Open(const char* name, std::unique_ptr<ISAMTable>& table, int readOnly = 1) {
    return ISAMOpenTable(*database_, name, readOnly, table);
  }

  vpftest::TempDir dir_;
  std::string db_ = dir_.File("db");
  std::unique_ptr<ISAMDatabase> database_;
  char message_[512] = {};
};

TEST_F(IsamTableTest, ColumnMapping) {
  std::unique_ptr<ISAMTable> table;
  ASSERT_EQ(Open("watrcrsl.lft", table), 0);
  EXPECT_EQ(database_->lastError, 0);
  EXPECT_STREQ(table->name, "watrcrsl.lft");
  ASSERT_EQ(table->columnCount, 7);
  EXPECT_EQ(table->currentRow, -1);
  struct Expected {
    const char* name;
    int sqlType, precision, scale;
  };
  const Expected expected[] = {{"id", 4, 10, 0},     {"f_code", 1, 5, 0}, {"nam", 1, 12, 0},
                               {"hyc", 4, 10, 0},    {"length", 6, 15, 4}, {"width", 6, 15, 4},
                               {"upd_date", 1, 20, 0}};
  for (int c = 0; c < 7; ++c) {
    const ISAMColumn& column = table->columns[c];
    EXPECT_STREQ(column.name, expected[c].name);
    EXPECT_EQ(column.sqlType, expected[c].sqlType) << column.name;
    EXPECT_EQ(column.precision, expected[c].precision) << column.name;
    EXPECT_EQ(column.scale, expected[c].scale) << column.name;
    EXPECT_EQ(column.nullable, 1);
    EXPECT_EQ(column.keyRank, 1);  // every served column takes equality restrictions
    EXPECT_EQ(column.indexed, 0);
  }
  EXPECT_EQ(ISAMCloseTable(table), 0);
  EXPECT_FALSE(table);
}

TEST_F(IsamTableTest, OpenFailuresAndTheirCodes) {
  const std::string before = vpftest::ReadBytes(db_ + "/watrcrsl.lft");
  const std::pair<const char*, int> cases[] = {
      {"gap.tbl", kIsamError},            // X column has no mapping
      {"edg", kIsamPrimitiveTable},       // coordinates
      {"readme.txt", kIsamNotVpfTable},
      {"missing.lft", kIsamNotVpfTable},
      {"sqlx", kIsamNotVpfTable},         // only "SQL" itself is the pseudo-table
      {"roadl.lft", kIsamError},          // its index is missing
  };
  for (const auto& [name, lastError] : cases) {
    std::unique_ptr<ISAMTable> table;
    EXPECT_EQ(Open(name, table), kIsamError) << name;
    EXPECT_EQ(database_->lastError, lastError) << name;
    EXPECT_FALSE(table);
  }
  std::unique_ptr<ISAMTable> table;
  EXPECT_EQ(Open("watrcrsl.lft", table, 0), kIsamError);
  EXPECT_EQ(database_->lastError, kIsamReadOnly);
  EXPECT_FALSE(table);
  EXPECT_EQ(vpftest::ReadBytes(db_ + "/watrcrsl.lft"), before);
  // Found without regard to case, and the next success clears lastError.
  EXPECT_EQ(Open("WATRCRSL.LFT", table), 0);
  EXPECT_EQ(database_->lastError, 0);
}

#ifndef _WIN32
// A FIFO, a directory or a device named as the table or as its index gives
// the open's usual refusal at once; a FIFO without a writer once made the
// open wait for ever.
TEST_F(IsamTableTest, OnlyRegularFilesAreOpenedAndNothingWaits) {
  ASSERT_EQ(::mkfifo((db_ + "/fifo.lft").c_str(), 0600), 0);
  std::filesystem::create_directory(db_ + "/dir.lft");
  std::filesystem::create_symlink("/dev/zero", db_ + "/dev.lft");
  std::filesystem::copy_file(db_ + "/watrcrsl.lft", db_ + "/piped.lft");
  ASSERT_EQ(::mkfifo((db_ + "/piped.lfx").c_str(), 0600), 0);
  std::filesystem::copy_file(db_ + "/watrcrsl.lft", db_ + "/dirx.lft");
  std::filesystem::create_directory(db_ + "/dirx.lfx");
  const std::pair<const char*, int> cases[] = {
      {"fifo.lft", kIsamNotVpfTable}, {"dir.lft", kIsamNotVpfTable}, {"dev.lft", kIsamNotVpfTable},
      {"piped.lft", kIsamError},      {"dirx.lft", kIsamError},
  };
  for (const auto& [name, lastError] : cases) {
    std::unique_ptr<ISAMTable> table;
    const char* const opened = name;
    auto open = std::async(std::launch::async, [&] { return Open(opened, table); });
    if (open.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
      ADD_FAILURE() << name << ": the open is waiting";
      // Give the waiting reader a writer that goes away, so the test ends.
      for (const char* fifo : {"/fifo.lft", "/piped.lfx"}) {
        int w = ::open((db_ + fifo).c_str(), O_WRONLY | O_NONBLOCK);
        if (w >= 0) ::close(w);
      }
    }
    EXPECT_EQ(open.get(), kIsamError) << name;
    EXPECT_EQ(database_->lastError, lastError) << name;
    EXPECT_FALSE(table) << name;
  }
}
#endif

TEST_F(IsamTableTest, NamesThatLeaveTheDirectoryOpenNothing) {
  ASSERT_TRUE(VpfIsTable(db_ + "/../outside.lft"));  // it would open if asked
  for (const char* name : {"../outside.lft", "..", ".", "/etc/passwd", "sub/watrcrsl.lft",
                           "..\\outside.lft", "a\\b", ""}) {
    for (int readOnly : {1, 0}) {
      std::unique_ptr<ISAMTable> table;
      EXPECT_EQ(Open(name, table, readOnly), kIsamError) << name;
      EXPECT_EQ(database_->lastError, kIsamNotVpfTable) << name;
      EXPECT_FALSE(table);
    }
  }
}

TEST_F(IsamTableTest, ScanAndReadValues) {
  std::unique_ptr<ISAMTable> table;
  ASSERT_EQ(Open("watrcrsl.lft", table), 0);
  char text[64];
  std::int32_t length = 0;
  double number = 0;
  // Before the first row nothing can be read.
  EXPECT_EQ(ISAMGetData(*table, 0, 0, 8, &number, 8, &length), kIsamError);
  EXPECT_EQ(database_->lastError, kIsamError);
  EXPECT_EQ(ISAMGetData(*table, 1, 0, 1, text, sizeof text, &length), kIsamError);

  for (int pass = 0; pass < 2; ++pass) {
    EXPECT_EQ(ISAMRewind(*table), 0);
    EXPECT_EQ(table->currentRow, -1);
    for (int row = 0; row < 3; ++row) {
      ASSERT_EQ(ISAMNextRow(*table), 0);
      EXPECT_EQ(table->currentRow, row);
    }
    EXPECT_EQ(ISAMNextRow(*table), kIsamNoData);
    EXPECT_EQ(database_->lastError, kIsamNoData);
    EXPECT_EQ(table->currentRow, 2);
  }

  ISAMRewind(*table);
  ISAMNextRow(*table);
  EXPECT_EQ(ISAMGetData(*table, 0, 0, 8, &number, 8, &length), 0);
  EXPECT_EQ(number, 1);
  EXPECT_EQ(length, 8);
  EXPECT_EQ(ISAMGetData(*table, 3, 0, 8, &number, 8, &length), 0);
  EXPECT_EQ(number, 6);
  EXPECT_EQ(ISAMGetData(*table, 4, 0, 8, &number, 8, &length), 0);
  EXPECT_EQ(number, 1200.5);
  EXPECT_EQ(ISAMGetData(*table, 1, 0, 1, text, sizeof text, &length), 0);
  EXPECT_STREQ(text, "BH140");
  EXPECT_EQ(length, 5);
  EXPECT_EQ(ISAMGetData(*table, 6, 0, 1, text, sizeof text, &length), 0);
  EXPECT_STREQ(text, "19990101000000.00000");

  // The twelve letters in pieces through a buffer of 5.
  EXPECT_EQ(ISAMGetData(*table, 2, 0, 1, text, 5, &length), kIsamTruncated);
  EXPECT_EQ(length, 12);
  EXPECT_STREQ(text, "abcd");
  EXPECT_EQ(database_->lastError, 0);
  EXPECT_EQ(ISAMGetData(*table, 2, 4, 1, text, 5, &length), kIsamTruncated);
  EXPECT_EQ(length, 8);
  EXPECT_STREQ(text, "efgh");
  EXPECT_EQ(ISAMGetData(*table, 2, 8, 1, text, 5, &length), 0);
  EXPECT_EQ(length, 4);
  EXPECT_STREQ(text, "ijkl");
  EXPECT_EQ(ISAMGetData(*table, 2, 12, 1, text, 5, &length), 0);
  EXPECT_EQ(length, 0);
  EXPECT_STREQ(text, "");
  EXPECT_EQ(ISAMGetData(*table, 2, 0, 1, nullptr, 0, &length), kIsamTruncated);
  EXPECT_EQ(length, 12);

  // Numbers cannot be read as text, and only the two C types are served.
  EXPECT_EQ(ISAMGetData(*table, 0, 0, 1, text, sizeof text, &length), kIsamError);
  EXPECT_EQ(ISAMGetData(*table, 0, 0, 4, text, sizeof text, &length), kIsamError);
  EXPECT_EQ(ISAMGetData(*table, 7, 0, 8, &number, 8, &length), kIsamError);

  // NULLs of the second and third rows.
  ISAMNextRow(*table);
  length = 0;
  EXPECT_EQ(ISAMGetData(*table, 2, 0, 1, text, sizeof text, &length), 0);
  EXPECT_EQ(length, -1);
  EXPECT_EQ(ISAMGetData(*table, 5, 0, 8, &number, 8, &length), 0);
  EXPECT_EQ(length, -1);
  EXPECT_EQ(number, 3.4028234663852886e38);
  EXPECT_EQ(ISAMGetData(*table, 6, 0, 1, text, sizeof text, &length), 0);
  EXPECT_EQ(length, -1);
  ISAMNextRow(*table);
  number = 0;
  EXPECT_EQ(ISAMGetData(*table, 0, 0, 8, &number, 8, &length), 0);
  EXPECT_EQ(length, -1);
  EXPECT_EQ(number, 3.4028234663852886e38);
  EXPECT_EQ(ISAMGetData(*table, 4, 0, 8, &number, 8, &length), 0);
  EXPECT_EQ(length, -1);
}

// A block read steps through the rows the scan gives, restricted or not,
// and reads each row's values as ISAMGetData gives them, in any block size.
TEST_F(IsamTableTest, BlockReadsGiveTheRowsAndValuesOfTheRowByRowScan) {
  std::unique_ptr<ISAMTable> table;
  ASSERT_EQ(Open("watrcrsl.lft", table), 0);
  const std::int16_t texts[] = {1, 2, 6}, numbers[] = {0, 3, 4, 5};
  // Row by row: each row's values as text (or "NULL") and as doubles.
  auto byRow = [&] {
    std::vector<std::string> seen;
    EXPECT_EQ(ISAMRewind(*table), 0);
    while (ISAMNextRow(*table) == 0) {
      std::string row = std::to_string(table->currentRow);
      char text[64];
      double number = 0;
      std::int32_t length = 0;
      for (std::int16_t c : texts) {
        EXPECT_EQ(ISAMGetData(*table, c, 0, 1, text, sizeof text, &length), 0);
        row += length < 0 ? "|NULL" : "|" + std::string(text);
      }
      for (std::int16_t c : numbers) {
        EXPECT_EQ(ISAMGetData(*table, c, 0, 8, &number, 8, &length), 0);
        row += length < 0 ? "|NULL" : "|" + std::to_string(number);
      }
      seen.push_back(row);
    }
    return seen;
  };
  auto byBlock = [&](std::int32_t most) {
    std::vector<std::string> seen;
    std::vector<std::string_view> views[3];
    std::vector<double> values[4];
    std::vector<unsigned char> nulls[7];
    std::vector<ISAMColumnRead> reads;
    std::vector<std::uint32_t> positions(most);
    for (int i = 0; i < 7; ++i) {
      ISAMColumnRead r;
      nulls[i].resize(most);
      r.isNull = nulls[i].data();
      if (i < 3) {
        views[i].resize(most);
        r.column = texts[i], r.text = true, r.texts = views[i].data();
      } else {
        values[i - 3].resize(most);
        r.column = numbers[i - 3], r.numbers = values[i - 3].data();
      }
      reads.push_back(r);
    }
    EXPECT_EQ(ISAMRewind(*table), 0);
    std::int32_t count = -1;
    int rc;
    while ((rc = ISAMNextRows(*table, most, reads.data(), 7, positions.data(), &count)) == 0) {
      EXPECT_GE(count, 1);
      EXPECT_LE(count, most);
      for (std::int32_t i = 0; i < count; ++i) {
        // A row's position is its row, as the row-by-row scan stands on it.
        std::string row = std::to_string(positions[i]);
        for (int c = 0; c < 3; ++c) row += nulls[c][i] ? "|NULL" : "|" + std::string(views[c][i]);
        for (int c = 3; c < 7; ++c) row += nulls[c][i] ? "|NULL" : "|" + std::to_string(values[c - 3][i]);
        seen.push_back(row);
      }
      // The table stands on the last row read, as row by row.
      EXPECT_EQ(table->currentRow, static_cast<std::int32_t>(positions[count - 1]));
    }
    EXPECT_EQ(rc, kIsamNoData);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(database_->lastError, kIsamNoData);
    EXPECT_EQ(ISAMNextRow(*table), kIsamNoData);
    return seen;
  };
  const double six = 6;
  const void* value = &six;
  const std::int16_t column = 3, op = 1, type = 8;
  const std::int32_t length = 8;
  for (bool restricted : {false, true}) {
    if (restricted) {
      ASSERT_EQ(ISAMRestrict(*table, 1, &column, &op, &type, &value, &length), 0);
    }
    const std::vector<std::string> rows = byRow();
    ASSERT_EQ(rows.size(), restricted ? 2u : 3u);
    for (std::int32_t most : {1, 2, 3, 300})
      EXPECT_EQ(byBlock(most), rows) << "block " << most << " restricted " << restricted;
  }
  EXPECT_EQ(ISAMRestrict(*table, 0, nullptr, nullptr, nullptr, nullptr, nullptr), kIsamNotSupported);

  // A number column read as text, and the pseudo-table, are refused with
  // the table left where it stood.
  std::string_view view;
  unsigned char isNull = 0;
  ISAMColumnRead asText;
  asText.column = 0, asText.text = true, asText.texts = &view, asText.isNull = &isNull;
  ISAMRewind(*table);
  ASSERT_EQ(ISAMNextRow(*table), 0);
  std::int32_t count = -1;
  EXPECT_EQ(ISAMNextRows(*table, 1, &asText, 1, nullptr, &count), kIsamNotSupported);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(table->currentRow, 0);
  std::unique_ptr<ISAMTable> pseudo;
  ASSERT_EQ(Open("SQL", pseudo), 0);
  EXPECT_EQ(ISAMNextRows(*pseudo, 4, nullptr, 0, nullptr, &count), kIsamNotSupported);
  EXPECT_EQ(ISAMNextRow(*pseudo), 0);
  EXPECT_EQ(pseudo->currentRow, 0);
}

TEST_F(IsamTableTest, PseudoTableSql) {
  for (const char* name : {"SQL", "sql", "Sql"}) {
    for (int readOnly : {1, 0}) {
      std::unique_ptr<ISAMTable> table;
      ASSERT_EQ(Open(name, table, readOnly), 0) << name;
      EXPECT_FALSE(table->vpfTable);
      ASSERT_EQ(table->columnCount, 1);
      EXPECT_STREQ(table->columns[0].name, "NAME");
      EXPECT_EQ(table->columns[0].sqlType, 1);
      EXPECT_EQ(table->columns[0].precision, 6);
      EXPECT_EQ(table->columns[0].scale, 0);
      EXPECT_EQ(table->columns[0].nullable, 1);
      EXPECT_EQ(ISAMNextRow(*table), 0);
      EXPECT_EQ(ISAMNextRow(*table), 0);
      EXPECT_EQ(ISAMNextRow(*table), kIsamNoData);
      EXPECT_EQ(table->currentRow, 1);
      char text[16];
      std::int32_t length;
      EXPECT_EQ(ISAMGetData(*table, 0, 0, 1, text, sizeof text, &length), kIsamNoData);
      EXPECT_EQ(database_->lastError, 0);
      double number;
      EXPECT_EQ(ISAMGetData(*table, 0, 0, 8, &number, 8, &length), kIsamError);
      EXPECT_EQ(database_->lastError, kIsamError);
      ISAMRewind(*table);
      EXPECT_EQ(ISAMNextRow(*table), 0);
      EXPECT_EQ(ISAMCloseTable(table), 0);
    }
  }
}

// Equality and range restrictions leave the rows that can match, in table
// order; the engine tests each one in full, so only the rows left out
// matter.
TEST_F(IsamTableTest, EqualityRestrictionsGiveTheMatchingRowsInTableOrder) {
  std::unique_ptr<ISAMTable> table;
  ASSERT_EQ(Open("watrcrsl.lft", table), 0);
  auto rows = [&] {
    std::vector<std::int32_t> seen;
    EXPECT_EQ(ISAMRewind(*table), 0);
    while (ISAMNextRow(*table) == 0) seen.push_back(table->currentRow);
    return seen;
  };
  const struct {
    std::int16_t column, op, type;
    double number;
    const char* text;  // for type 1
    std::int32_t length;
    int code;
    std::int16_t exact;  // the restriction the rows meet exactly (a number equality), or -1
    std::vector<std::int32_t> rows;
  } cases[] = {
      {1, 1, 1, 0, "BH140", 5, 0, -1, {0, 1}},
      {1, 1, 1, 0, "BH140   ", 8, 0, -1, {0, 1}},  // trailing blanks do not count
      {1, 1, 1, 0, "bh140", 5, 0, -1, {}},         // case does
      {1, 1, 1, 0, "BH14", 4, 0, -1, {}},
      {2, 1, 1, 0, "Salado Creek", 12, 0, -1, {2}},
      {3, 1, 8, 6, nullptr, 8, 0, 0, {0, 2}},
      {4, 1, 8, 85.25, nullptr, 8, 0, 0, {1}},
      {5, 1, 8, 3.5, nullptr, 8, 0, 0, {0}},
      {0, 1, 8, 7, nullptr, 8, 0, 0, {}},
      {0, 1, 8, 0, nullptr, -1, kIsamNotSupported, -1, {0, 1, 2}},  // NULL: every row
      // Ranges of a number column: one pass, NULLs left out.
      {3, 5, 8, 6, nullptr, 8, 0, -1, {0, 1, 2}},   // >=
      {3, 6, 8, 7, nullptr, 8, 0, -1, {1}},         // >
      {4, 4, 8, 100, nullptr, 8, 0, -1, {1}},       // <
      {4, 3, 8, 85.25, nullptr, 8, 0, -1, {1}},     // <=
      {5, 5, 8, 2, nullptr, 8, 0, -1, {0}},
      {0, 4, 8, 1.5, nullptr, 8, 0, -1, {0}},
      // The ids run from NULL (the least) to 2: beyond 2 no row, at it one
      // (> 2 is widened a little, the engine tests the row again).
      {0, 5, 8, 2.5, nullptr, 8, 0, -1, {}},
      {0, 6, 8, 2, nullptr, 8, 0, -1, {1}},
      {0, 5, 8, 2, nullptr, 8, 0, -1, {1}},
      {0, 1, 8, 2, nullptr, 8, 0, 0, {1}},
      {0, 1, 8, 3, nullptr, 8, 0, 0, {}},
      {3, 1, 1, 0, "6", 1, kIsamNotSupported, -1, {0, 1, 2}},       // text against a number
  };
  // A column's first restriction is answered by a pass over it, later ones
  // by its index: the cases twice give the same rows both ways.
  for (int round = 0; round < 2; ++round)
    for (const auto& c : cases) {
      const void* value = c.text ? static_cast<const void*>(c.text) : &c.number;
      EXPECT_EQ(ISAMRestrict(*table, 1, &c.column, &c.op, &c.type, &value, &c.length), c.code)
          << c.column << " " << c.number << " round " << round;
      EXPECT_EQ(rows(), c.rows) << c.column << " " << c.number << " round " << round;
      EXPECT_EQ(table->exactRestriction, c.exact) << c.column << " " << c.number << " round " << round;
    }
  // The first usable equality decides; a restriction with none lifts the last.
  const std::int16_t columns[2] = {3, 1}, ops[2] = {2, 1}, types[2] = {8, 1};
  const double six = 6;
  const void* values[2] = {&six, "BH020"};
  const std::int32_t lengths[2] = {8, 5};
  EXPECT_EQ(ISAMRestrict(*table, 2, columns, ops, types, values, lengths), 0);
  EXPECT_EQ(rows(), (std::vector<std::int32_t>{2}));
  EXPECT_EQ(table->exactRestriction, -1);  // a text equality: the engine compares it again
  // A number equality after another restriction is named by its position.
  const std::int16_t numberColumns[2] = {1, 3}, numberOps[2] = {2, 1}, numberTypes[2] = {1, 8};
  const void* numberValues[2] = {"BH020", &six};
  const std::int32_t numberLengths[2] = {5, 8};
  EXPECT_EQ(ISAMRestrict(*table, 2, numberColumns, numberOps, numberTypes, numberValues, numberLengths), 0);
  EXPECT_EQ(rows(), (std::vector<std::int32_t>{0, 2}));
  EXPECT_EQ(table->exactRestriction, 1);
  // Without an equality, every range on the first column with one counts
  // (a range on another column, and a text range, are left to the engine).
  const std::int16_t rangeColumns[4] = {1, 4, 5, 4}, rangeOps[4] = {4, 6, 4, 4},
                     rangeTypes[4] = {1, 8, 8, 8};
  const double eighty = 80, two = 2, thousand = 1000;
  const void* rangeValues[4] = {"Z", &eighty, &two, &thousand};
  const std::int32_t rangeLengths[4] = {1, 8, 8, 8};
  EXPECT_EQ(ISAMRestrict(*table, 4, rangeColumns, rangeOps, rangeTypes, rangeValues, rangeLengths), 0);
  EXPECT_EQ(rows(), (std::vector<std::int32_t>{1}));
  EXPECT_EQ(table->exactRestriction, -1);  // ranges are widened: the engine tests the rows
  EXPECT_EQ(ISAMRestrict(*table, 0, nullptr, nullptr, nullptr, nullptr, nullptr), kIsamNotSupported);
  EXPECT_EQ(rows(), (std::vector<std::int32_t>{0, 1, 2}));
}

// A table of 16 MiB or more is gone through in four parts at once, by its
// passes (equalities and ranges) and by the making of an index. Each table
// here has a twin of the same values without the padding, small enough for
// one pass: both give the same rows, in order, and those are the rows the
// values call for. NULLs, NaN in the float column, values found only around
// the parts' borders and values no row holds are among them; both row
// shapes (fixed length, and variable length found through the row slots).
TEST_F(IsamTableTest, PassesInPartsGiveTheRowsOfOnePass) {
  constexpr int kRows = 50000;
  const double nan = std::numeric_limits<double>::quiet_NaN();
  auto border = [](int i) {  // the rows around the borders of four parts
    for (int b = 1; b < 4; ++b)
      if (i >= kRows * b / 4 - 3 && i < kRows * b / 4 + 3) return true;
    return false;
  };
  // Row i's values (NULL as std::nullopt): id I, wid F, nam T.
  auto id = [&](int i) -> std::optional<double> {
    if (border(i)) return 5000;
    if (i % 101 == 7) return std::nullopt;
    return i % 997;
  };
  auto wid = [&](int i) -> std::optional<double> {
    if (border(i)) return 77.25;
    if (i % 89 == 3) return std::nullopt;
    if (i % 97 == 5) return nan;
    return (i % 40) * 0.25;
  };
  auto nam = [&](int i) -> std::optional<std::string> {
    if (border(i)) return "border";
    if (i % 83 == 1) return std::nullopt;
    return "n" + std::to_string(i % 500);
  };
  auto value = [](const auto& v) { return v ? vpftest::Value(*v) : Null(); };
  for (const bool variable : {true, false}) {
    for (const bool padded : {true, false}) {
      TableSpec spec;
      spec.columns = {{"id", 'I', 1, 'P'},
                      {"pad", 'T', padded ? 360 : 1},
                      {"nam", 'T', variable ? kVariable : 8},
                      {"wid", 'F', 1}};
      vpftest::TableWriter writer(db_, std::string(padded ? "big" : "small") + (variable ? "v.tbl" : "f.tbl"),
                                  spec);
      const std::string pad(padded ? 360 : 1, 'p');
      for (int i = 0; i < kRows; ++i) writer.Add({value(id(i)), pad, value(nam(i)), value(wid(i))});
      writer.Finish();
    }
  }
  const struct {
    std::vector<std::int16_t> columns, ops;
    std::vector<double> numbers;
    const char* text;  // an equality of nam instead
    const char* prefix = nullptr;  // and nam starting with it (kIsamStartsWith)
  } cases[] = {
      {{0}, {1}, {5000}, nullptr},  // only around the borders
      {{0}, {1}, {7}, nullptr},
      {{0}, {1}, {996}, nullptr},
      {{0}, {1}, {998}, nullptr},  // within the least and most id, no row
      {{0}, {5}, {989.5}, nullptr},                // >=
      {{0}, {4}, {2.5}, nullptr},                  // <
      {{0, 0}, {6, 3}, {99.5, 200.5}, nullptr},    // > and <=
      {{0}, {6}, {6000}, nullptr},                 // none
      {{3}, {1}, {77.25}, nullptr},
      {{3}, {1}, {2.5}, nullptr},
      {{3}, {1}, {0}, nullptr},
      {{3}, {1}, {55}, nullptr},                   // none
      {{3}, {5}, {8.9}, nullptr},                  // NaN given too
      {{3}, {4}, {0.6}, nullptr},
      {{3, 3}, {5, 4}, {1.9, 3.1}, nullptr},
      {{3}, {6}, {100}, nullptr},                  // NaN alone
      {{2}, {1}, {}, "border"},
      {{2}, {1}, {}, "n42"},
      {{2}, {1}, {}, "nothing"},
      // Text prefixes: alone (a pass over nam), with a range on the float
      // column and on the integer one, matching nothing, and one longer
      // than some texts.
      {{}, {}, {}, nullptr, "n4"},
      {{}, {}, {}, nullptr, "bord"},
      {{3}, {5}, {8.9}, nullptr, "n1"},
      {{0, 0}, {6, 3}, {99.5, 200.5}, nullptr, "n1"},
      {{0}, {4}, {6000}, nullptr, "zz"},
      {{}, {}, {}, nullptr, "n499x"},
  };
  auto expected = [&](const auto& c) {
    std::vector<std::int32_t> rows;
    for (int i = 0; i < kRows; ++i) {
      bool in = true;
      if (c.prefix) in = nam(i) && nam(i)->compare(0, std::strlen(c.prefix), c.prefix) == 0;
      if (c.text) {
        in = nam(i) && *nam(i) == c.text;
      } else {
        for (std::size_t t = 0; t < c.columns.size(); ++t) {
          const std::optional<double> v = c.columns[t] == 0 ? id(i) : wid(i);
          const double x = c.numbers[t];
          const std::int16_t op = c.ops[t];
          // NULL never meets a comparison; NaN is given to every range.
          in = in && v && (op == 1 ? *v == x : (*v != *v || (op == 3 ? *v <= x : op == 4 ? *v < x : op == 5 ? *v >= x : *v > x)));
        }
      }
      if (in) rows.push_back(i);
    }
    return rows;
  };
  auto restricted = [](ISAMTable& table) {
    EXPECT_TRUE(table.restricted);
    return std::vector<std::int32_t>(table.restrictedRows, table.restrictedRows + table.restrictedCount);
  };
  for (const bool variable : {true, false}) {
    std::unique_ptr<ISAMTable> big, small;
    ASSERT_EQ(Open(variable ? "bigv.tbl" : "bigf.tbl", big), 0);
    ASSERT_EQ(Open(variable ? "smallv.tbl" : "smallf.tbl", small), 0);
    ASSERT_EQ(VpfPassParts(*big->vpfTable), 4u);
    ASSERT_EQ(VpfPassParts(*small->vpfTable), 1u);
    for (const auto& c : cases) {
      const std::string what = std::string(variable ? "variable " : "fixed ") + (c.text ? c.text : "") +
                               (c.prefix ? std::string(" starts ") + c.prefix : "") + " column " +
                               std::to_string(c.columns.empty() ? -1 : c.columns[0]) + " op " +
                               std::to_string(c.ops.empty() ? 0 : c.ops[0]) + " " +
                               std::to_string(c.numbers.empty() ? 0 : c.numbers[0]);
      std::vector<std::int16_t> columns = c.columns, ops = c.ops;
      std::vector<std::int16_t> types(c.columns.size(), c.text ? 1 : 8);
      std::vector<const void*> values;
      std::vector<std::int32_t> lengths;
      for (std::size_t t = 0; t < c.columns.size(); ++t) {
        values.push_back(c.text ? static_cast<const void*>(c.text) : &c.numbers[t]);
        lengths.push_back(c.text ? static_cast<std::int32_t>(std::strlen(c.text)) : 8);
      }
      if (c.prefix) {
        columns.push_back(2);
        ops.push_back(kIsamStartsWith);
        types.push_back(1);
        values.push_back(c.prefix);
        lengths.push_back(static_cast<std::int32_t>(std::strlen(c.prefix)));
      }
      const auto count = static_cast<std::int16_t>(columns.size());
      const std::vector<std::int32_t> want = expected(c);
      // A table opened again has no index yet: its first equality is a
      // pass, its second made from the index (ranges are passes each time).
      std::unique_ptr<ISAMTable> bigAgain, smallAgain;
      ASSERT_EQ(ISAMOpenTableAgain(*big, bigAgain), 0);
      ASSERT_EQ(ISAMOpenTableAgain(*small, smallAgain), 0);
      for (const char* round : {"pass", "index"}) {
        ASSERT_EQ(ISAMRestrict(*bigAgain, count, columns.data(), ops.data(), types.data(), values.data(),
                               lengths.data()),
                  0)
            << what << " " << round;
        ASSERT_EQ(ISAMRestrict(*smallAgain, count, columns.data(), ops.data(), types.data(), values.data(),
                               lengths.data()),
                  0)
            << what << " " << round;
        const std::vector<std::int32_t> inParts = restricted(*bigAgain);
        EXPECT_EQ(inParts, restricted(*smallAgain)) << what << " " << round;
        EXPECT_EQ(inParts, want) << what << " " << round;
      }
    }
    // Every key of the three indexes (on the tables themselves: the first
    // probe a pass, the next ones from the index) gives the twin's rows:
    // the parts' sorted pairs merged at any splitter keep a key's rows in
    // order.
    std::vector<std::string> texts = {"border"};
    for (int n = 0; n < 500; ++n) texts.push_back("n" + std::to_string(n));
    std::vector<double> ids = {5000}, wids = {77.25};
    for (int n = 0; n < 997; ++n) ids.push_back(n);
    for (int n = 0; n < 40; ++n) wids.push_back(n * 0.25);
    std::size_t found = 0;
    for (const std::int16_t column : {0, 3, 2}) {
      const std::int16_t op = 1, type = column == 2 ? 1 : 8;
      const std::size_t keyCount = column == 0 ? ids.size() : column == 3 ? wids.size() : texts.size();
      for (int probe = 0; probe < 2; ++probe)  // a pass, then the index made
        for (std::size_t key = 0; key < keyCount; ++key) {
          const void* value = column == 0   ? static_cast<const void*>(&ids[key])
                              : column == 3 ? static_cast<const void*>(&wids[key])
                                            : static_cast<const void*>(texts[key].c_str());
          const std::int32_t length = column == 2 ? static_cast<std::int32_t>(texts[key].size()) : 8;
          ASSERT_EQ(ISAMRestrict(*big, 1, &column, &op, &type, &value, &length), 0);
          ASSERT_EQ(ISAMRestrict(*small, 1, &column, &op, &type, &value, &length), 0);
          const std::vector<std::int32_t> inParts = restricted(*big);
          EXPECT_EQ(inParts, restricted(*small)) << "column " << column << " key " << key;
          if (probe == 1) found += inParts.size();
          if (probe == 0) break;
        }
    }
    // Every row but the NULLs and NaNs has its key probed, in each column.
    EXPECT_GT(found, std::size_t{3 * kRows * 9 / 10});
  }
}

// A part's table gives the rows of its part only, by both kinds of step and
// after a rewind; the parts of any count hold every row once, in order. Its
// operations report to a record of its own, and what would take it out of
// its part is refused.
TEST_F(IsamTableTest, APartsTableGivesOnlyItsRows) {
  for (const int count : {0, 1, 3, 7, 10}) {
    TableSpec spec;
    spec.columns = {{"id", 'I', 1, 'P'}, {"nam", 'T', kVariable}};
    for (int i = 0; i < count; ++i) spec.rows.push_back({i + 1, "n" + std::to_string(i)});
    const std::string name = "parts" + std::to_string(count) + ".tbl";
    vpftest::WriteTable(db_, name, spec);
    std::unique_ptr<ISAMTable> whole;
    ASSERT_EQ(Open(name.c_str(), whole), 0);
    EXPECT_EQ(ISAMRowParts(*whole), 1);  // small: read in one go
    for (std::int32_t parts = 1; parts <= 4; ++parts) {
      std::vector<std::int32_t> stepped, inBlocks;
      std::vector<std::string> texts;
      for (std::int32_t k = 0; k < parts; ++k) {
        std::unique_ptr<ISAMTable> part;
        ASSERT_EQ(ISAMOpenTablePart(*whole, k, parts, part), 0);
        ASSERT_TRUE(part);
        EXPECT_NE(part->database, whole->database);
        EXPECT_EQ(ISAMRowParts(*part), 1);
        std::int32_t before = static_cast<std::int32_t>(stepped.size());
        while (ISAMNextRow(*part) == 0) stepped.push_back(part->currentRow);
        EXPECT_EQ(part->database->lastError, kIsamNoData);
        EXPECT_EQ(database_->lastError, 0);
        // Part sizes differ by one at most.
        const std::int32_t size = static_cast<std::int32_t>(stepped.size()) - before;
        EXPECT_LE(size, count / parts + 1) << count << " rows, part " << k << " of " << parts;
        EXPECT_GE(size, count / parts) << count << " rows, part " << k << " of " << parts;
        ASSERT_EQ(ISAMRewind(*part), 0);
        std::string_view views[2];
        unsigned char nulls[2];
        ISAMColumnRead read;
        read.column = 1;
        read.text = true;
        read.texts = views;
        read.isNull = nulls;
        std::uint32_t positions[2];
        std::int32_t got = 0;
        while (ISAMNextRows(*part, 2, &read, 1, positions, &got) == 0)
          for (std::int32_t i = 0; i < got; ++i) {
            inBlocks.push_back(static_cast<std::int32_t>(positions[i]));
            texts.emplace_back(views[i]);
          }
        EXPECT_EQ(got, 0);
        const std::int16_t column = 0, op = 1, type = 8;
        const double one = 1;
        const void* value = &one;
        const std::int32_t length = 8;
        EXPECT_EQ(ISAMRestrict(*part, 1, &column, &op, &type, &value, &length), kIsamNotSupported);
        std::uint32_t mark = 0;
        EXPECT_EQ(ISAMGotoBookmark(*part, mark), kIsamNotSupported);
        std::unique_ptr<ISAMTable> nested;
        EXPECT_EQ(ISAMOpenTablePart(*part, 0, 2, nested), kIsamNotSupported);
      }
      std::vector<std::int32_t> all(static_cast<std::size_t>(count));
      std::vector<std::string> allTexts;
      for (int i = 0; i < count; ++i) {
        all[static_cast<std::size_t>(i)] = i;
        allTexts.push_back("n" + std::to_string(i));
      }
      EXPECT_EQ(stepped, all) << count << " rows in " << parts;
      EXPECT_EQ(inBlocks, all) << count << " rows in " << parts;
      EXPECT_EQ(texts, allTexts) << count << " rows in " << parts;
    }
    std::unique_ptr<ISAMTable> part;
    EXPECT_EQ(ISAMOpenTablePart(*whole, 2, 2, part), kIsamNotSupported);
    EXPECT_EQ(ISAMOpenTablePart(*whole, 0, 5, part), kIsamNotSupported);
    EXPECT_FALSE(part);
    // The statement's table never moved.
    EXPECT_EQ(whole->currentRow, -1);
  }
}

// Ranges and prefixes asked again give their rows again, whatever was
// asked of the same columns in between: an equality's pass, other ranges,
// the same range with a prefix or without.
TEST_F(IsamTableTest, RangesAskedAgainGiveTheirRowsAgain) {
  TableSpec spec;
  spec.columns = {{"id", 'I', 1, 'P'}, {"wid", 'F', 1}, {"nam", 'T', kVariable}};
  for (int i = 0; i < 40; ++i)
    spec.rows.push_back({i + 1, i % 7 == 3 ? Null() : vpftest::Value((i % 8) * 0.5),
                         std::string(i % 3 == 0 ? "ab" : "b") + std::to_string(i % 12)});
  vpftest::WriteTable(db_, "again.tbl", spec);
  std::unique_ptr<ISAMTable> table;
  ASSERT_EQ(Open("again.tbl", table), 0);
  struct Ask {
    std::vector<std::int16_t> columns, ops, types;
    std::vector<double> numbers;  // per number restriction
    std::vector<std::string> texts;  // per text restriction
  };
  auto rowsOf = [&](const Ask& a) {
    std::vector<const void*> values;
    std::vector<std::int32_t> lengths;
    std::size_t n = 0, t = 0;
    for (std::size_t i = 0; i < a.columns.size(); ++i) {
      if (a.types[i] == 8) {
        values.push_back(&a.numbers[n++]);
        lengths.push_back(8);
      } else {
        values.push_back(a.texts[t].data());
        lengths.push_back(static_cast<std::int32_t>(a.texts[t++].size()));
      }
    }
    EXPECT_EQ(ISAMRestrict(*table, static_cast<std::int16_t>(a.columns.size()), a.columns.data(), a.ops.data(),
                           a.types.data(), values.data(), lengths.data()),
              0);
    EXPECT_TRUE(table->restricted);
    return std::vector<std::int32_t>(table->restrictedRows, table->restrictedRows + table->restrictedCount);
  };
  auto expected = [&](auto keep) {
    std::vector<std::int32_t> rows;
    for (int i = 0; i < 40; ++i)
      if (keep(i, i % 7 == 3, (i % 8) * 0.5, std::string(i % 3 == 0 ? "ab" : "b") + std::to_string(i % 12)))
        rows.push_back(i);
    return rows;
  };
  const Ask range{{1, 1}, {5, 4}, {8, 8}, {1.0, 3.0}, {}};
  const Ask otherRange{{1}, {6}, {8}, {2.5}, {}};
  const Ask equality{{1}, {1}, {8}, {2.0}, {}};
  const Ask withPrefix{{1, 1, 2}, {5, 4, kIsamStartsWith}, {8, 8, 1}, {1.0, 3.0}, {"ab"}};
  const Ask prefix{{2}, {kIsamStartsWith}, {1}, {}, {"b1"}};
  const Ask textEquality{{2}, {1}, {1}, {}, {"b1"}};
  const auto inRange = expected([](int, bool null, double w, const std::string&) { return !null && w >= 1 && w < 3; });
  const auto above = expected([](int, bool null, double w, const std::string&) { return !null && w > 2.5; });
  const auto equal = expected([](int, bool null, double w, const std::string&) { return !null && w == 2; });
  const auto inRangeAb = expected([](int, bool null, double w, const std::string& n) {
    return !null && w >= 1 && w < 3 && n.compare(0, 2, "ab") == 0;
  });
  const auto startsB1 = expected([](int, bool, double, const std::string& n) { return n.compare(0, 2, "b1") == 0; });
  const auto isB1 = expected([](int, bool, double, const std::string& n) { return n == "b1"; });
  ASSERT_FALSE(inRange.empty());
  ASSERT_NE(inRange, inRangeAb);
  ASSERT_NE(startsB1, isB1);
  const std::pair<const Ask*, const std::vector<std::int32_t>*> sequence[] = {
      {&range, &inRange},    {&range, &inRange},      {&equality, &equal},  {&range, &inRange},
      {&otherRange, &above}, {&range, &inRange},      {&withPrefix, &inRangeAb}, {&range, &inRange},
      {&withPrefix, &inRangeAb}, {&prefix, &startsB1}, {&textEquality, &isB1}, {&prefix, &startsB1},
      {&equality, &equal},   {&range, &inRange}};
  for (std::size_t i = 0; i < std::size(sequence); ++i)
    EXPECT_EQ(rowsOf(*sequence[i].first), *sequence[i].second) << "ask " << i;
}

// A table whose ids are its row numbers (from 1) is restricted by them
// without a pass: equalities and ranges of id give the rows a pass gives,
// on a small table stepped through in one go and on one of more than 1 MiB
// stepped through in parts at once. A table with one id out of place
// anywhere (first row, a part's first, inside a part, the last) is not
// numbered, and its passes give its own rows. Either way the table knows
// its least and most id.
TEST_F(IsamTableTest, IdsThatAreRowNumbersRestrictByTheirNumbers) {
  struct Case {
    const char* name;
    int rows;
    int misplaced;  // the row whose id is not its number, -1 none
    bool numbered;
  };
  const Case cases[] = {{"small.tbl", 300, -1, true},        {"smallfirst.tbl", 300, 0, false},
                        {"big.tbl", 30000, -1, true},        {"bigpart.tbl", 30000, 30000 / 4, false},
                        {"biglast.tbl", 30000, 29999, false}, {"bigmiddle.tbl", 30000, 11111, false}};
  const std::int16_t column = 0, number = 8;
  const std::int32_t eight = 8;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TableSpec spec;
    spec.columns = {{"id", 'I', 1, 'P'}, {"nam", 'T', kVariable}, {"w", 'F', 1}};
    std::vector<int> ids;
    for (int i = 0; i < c.rows; ++i) {
      ids.push_back(i == c.misplaced ? c.rows + 5 : i + 1);
      spec.rows.push_back({ids.back(), std::string(40 + i % 7, 'n'), i * 0.5});
    }
    vpftest::WriteTable(db_, c.name, spec);
    std::unique_ptr<ISAMTable> table;
    ASSERT_EQ(Open(c.name, table), 0);
    EXPECT_EQ(table->vpfTable->rangeNumbered, c.numbered);
    EXPECT_EQ(table->vpfTable->rangeLeast, *std::min_element(ids.begin(), ids.end()));
    EXPECT_EQ(table->vpfTable->rangeMost, *std::max_element(ids.begin(), ids.end()));
    struct Ask {
      std::int16_t op;
      double value;
    };
    const double n = c.rows;
    const Ask asks[] = {{1, 1},      {1, 2},       {1, n},      {1, n + 1}, {1, 0},       {1, -1},
                        {1, 2.5},    {1, n + 5},   {1, n / 2},  {4, 3},     {3, 3},       {6, n - 2},
                        {5, n - 2},  {6, -4},      {4, 1},      {3, n + 9}, {5, n / 3 + 0.5}};
    for (int pass = 0; pass < 2; ++pass)  // the first probe, and again
      for (const Ask& a : asks) {
        const void* values[] = {&a.value};
        ASSERT_EQ(ISAMRestrict(*table, 1, &column, &a.op, &number, values, &eight), 0) << a.op << " " << a.value;
        std::vector<std::int32_t> got;
        ASSERT_EQ(ISAMRewind(*table), 0);
        while (ISAMNextRow(*table) == 0) got.push_back(table->currentRow);
        // A range gives the rows within its closed bounds (the engine tests
        // each against < and >).
        std::vector<std::int32_t> want;
        for (int i = 0; i < c.rows; ++i) {
          const double v = ids[static_cast<std::size_t>(i)];
          const bool keep = a.op == 1 ? v == a.value : a.op <= 4 ? v <= a.value : v >= a.value;
          if (keep) want.push_back(i);
        }
        EXPECT_EQ(got, want) << "op " << a.op << " value " << a.value << " pass " << pass;
      }
  }
}

// A restart by one equality gives the rows and position ISAMRestrict and
// ISAMRewind give, once the column's index is made; before that, and for a
// text column, it answers 3 and leaves the table as it stood.
TEST_F(IsamTableTest, ARestartByOneEqualityIsARestrictionAndARewind) {
  TableSpec spec;
  spec.columns = {{"id", 'I', 1, 'P'}, {"wid", 'F', 1}, {"nam", 'T', 4}};
  for (int i = 0; i < 30; ++i)
    spec.rows.push_back({i + 1, i % 7 == 3 ? Null() : vpftest::Value((i % 5) * 0.5), "n"});
  vpftest::WriteTable(db_, "restart.tbl", spec);
  std::unique_ptr<ISAMTable> table;
  ASSERT_EQ(Open("restart.tbl", table), 0);
  const std::int16_t column = 1, equal = 1, number = 8;
  const std::int32_t eight = 8;
  auto rowsGiven = [&]() {
    std::vector<std::int32_t> rows;
    while (ISAMNextRow(*table) == 0) rows.push_back(table->currentRow);
    return rows;
  };
  auto restricted = [&](double value) {
    const void* values[] = {&value};
    EXPECT_EQ(ISAMRestrict(*table, 1, &column, &equal, &number, values, &eight), 0);
    EXPECT_EQ(ISAMRewind(*table), 0);
    return rowsGiven();
  };
  // The first two restrictions of the column: one pass, then the index.
  EXPECT_EQ(ISAMRestartEqual(*table, column, 1.0), kIsamNotSupported);
  const auto ones = restricted(1.0);
  ASSERT_EQ(ones.size(), 5u);
  EXPECT_EQ(ISAMRestartEqual(*table, column, 1.0), kIsamNotSupported);
  EXPECT_EQ(restricted(0.5), std::vector<std::int32_t>({1, 6, 11, 16, 21, 26}));
  EXPECT_EQ(ISAMRestartEqual(*table, 2, 1.0), kIsamNotSupported);  // a text column
  ISAMNextRow(*table);
  ISAMNextRow(*table);
  for (double value : {1.0, 0.0, -0.0, 2.0, 0.25, std::numeric_limits<double>::quiet_NaN()}) {
    const auto want = restricted(value);
    const std::int16_t exact = table->exactRestriction;
    ISAMNextRow(*table);  // somewhere in its rows, or past them
    ASSERT_EQ(ISAMRestartEqual(*table, column, value), 0) << value;
    EXPECT_EQ(table->exactRestriction, exact);
    EXPECT_EQ(rowsGiven(), want) << value;
    EXPECT_EQ(ISAMRestartEqual(*table, column, value), 0) << value;
    EXPECT_EQ(rowsGiven(), want) << value;
  }
}

TEST_F(IsamTableTest, ATableOpenedAgainSharesTheRowsButNotThePosition) {
  std::unique_ptr<ISAMTable> first, again;
  ASSERT_EQ(Open("watrcrsl.lft", first), 0);
  ASSERT_EQ(ISAMOpenTableAgain(*first, again), 0);
  ASSERT_TRUE(again);
  EXPECT_EQ(database_->lastError, 0);
  EXPECT_STREQ(again->name, "watrcrsl.lft");
  ASSERT_EQ(again->columnCount, first->columnCount);
  for (int c = 0; c < first->columnCount; ++c) {
    EXPECT_STREQ(again->columns[c].name, first->columns[c].name);
    EXPECT_EQ(again->columns[c].sqlType, first->columns[c].sqlType);
    EXPECT_EQ(again->columns[c].precision, first->columns[c].precision);
  }
  // The file rewritten after the first open changes neither: both keep the
  // bytes read then.
  TableSpec other;
  other.columns = {{"id", 'I', 1, 'P'}};
  other.rows = {{99}};
  vpftest::WriteTable(db_, "watrcrsl.lft", other);

  // Each has its own current row and its own restriction.
  const std::int16_t column = 1, op = 1, type = 1;
  const void* value = "BH020";
  const std::int32_t length = 5;
  ASSERT_EQ(ISAMRestrict(*again, 1, &column, &op, &type, &value, &length), 0);
  auto rows = [](ISAMTable& table) {
    std::vector<std::int32_t> seen;
    EXPECT_EQ(ISAMRewind(table), 0);
    while (ISAMNextRow(table) == 0) seen.push_back(table.currentRow);
    return seen;
  };
  ASSERT_EQ(ISAMRewind(*again), 0);
  ASSERT_EQ(ISAMNextRow(*again), 0);
  EXPECT_EQ(rows(*first), (std::vector<std::int32_t>{0, 1, 2}));
  EXPECT_EQ(again->currentRow, 2);
  EXPECT_EQ(rows(*again), (std::vector<std::int32_t>{2}));

  // The rows outlive the table they were read for.
  EXPECT_EQ(ISAMCloseTable(first), 0);
  ASSERT_EQ(ISAMRewind(*again), 0);
  ASSERT_EQ(ISAMNextRow(*again), 0);
  char text[32] = {};
  std::int32_t outLength = 0;
  EXPECT_EQ(ISAMGetData(*again, 2, 0, 1, text, sizeof text, &outLength), 0);
  EXPECT_STREQ(text, "Salado Creek");
  EXPECT_EQ(ISAMCloseTable(again), 0);

  // The pseudo-table has no rows to share: the caller opens the name anew.
  std::unique_ptr<ISAMTable> sql;
  ASSERT_EQ(Open("SQL", sql), 0);
  EXPECT_EQ(ISAMOpenTableAgain(*sql, again), kIsamNotSupported);
  EXPECT_FALSE(again);
}

TEST_F(IsamTableTest, ChangingOrderingAndBookmarksAreNotSupported) {
  std::unique_ptr<ISAMTable> table;
  ASSERT_EQ(Open("watrcrsl.lft", table), 0);
  std::unique_ptr<ISAMTable> created;
  std::uint32_t bookmark = 0;
  const std::int16_t columns[1] = {0};
  const std::int32_t descending[1] = {0};
  const std::int16_t ops[1] = {2};  // <>: only equalities are answered
  const std::int16_t types[1] = {8};
  const double one = 1;
  const void* values[1] = {&one};
  const std::int32_t lengths[1] = {8};
  const int results[] = {
      ISAMCreateTable(*database_, "newtable", created),
      ISAMDropTable(*database_, "watrcrsl.lft"),
      ISAMAddColumn(*table, "extra", 4, 10, 0),
      ISAMPutData(*table, 0, 8, &one, 8),
      ISAMInsertRow(*table),
      ISAMUpdateRow(*table),
      ISAMDeleteRow(*table),
      ISAMGetBookmark(*table, &bookmark),
      ISAMGotoBookmark(*table, bookmark),
      ISAMSetOrder(*table, 1, columns, descending),
      ISAMSetOrder(*table, 0, columns, descending),
      ISAMRestrict(*table, 1, columns, ops, types, values, lengths),
  };
  for (std::size_t i = 0; i < std::size(results); ++i) EXPECT_EQ(results[i], kIsamNotSupported) << i;
  EXPECT_EQ(database_->lastError, kIsamNotSupported);
  EXPECT_FALSE(created);
  EXPECT_FALSE(std::filesystem::exists(db_ + "/newtable"));
  EXPECT_TRUE(std::filesystem::exists(db_ + "/watrcrsl.lft"));
}

// With row positions a bookmark is the row index: taken only on a row, and
// going back only to a row the table has. Ordering itself stays refused;
// withdrawing a request (no columns) is granted.
TEST_F(IsamTableTest, RowPositionsWhenAsked) {
  database_->options.rowPositions = true;
  const std::int16_t columns[1] = {0};
  const std::int32_t descending[1] = {0};
  for (const char* name : {"watrcrsl.lft", "sql"}) {
    std::unique_ptr<ISAMTable> table;
    ASSERT_EQ(Open(name, table), 0) << name;
    const std::int32_t rows = table->vpfTable ? 3 : 2;
    std::uint32_t bookmark = 77;
    EXPECT_EQ(ISAMGetBookmark(*table, &bookmark), kIsamError) << name;
    EXPECT_EQ(database_->lastError, kIsamError);
    EXPECT_EQ(bookmark, 77u);
    std::vector<std::uint32_t> seen;
    while (ISAMNextRow(*table) == 0) {
      ASSERT_EQ(ISAMGetBookmark(*table, &bookmark), 0) << name;
      seen.push_back(bookmark);
    }
    ASSERT_EQ(seen.size(), static_cast<std::size_t>(rows)) << name;
    for (std::int32_t r = 0; r < rows; ++r) EXPECT_EQ(seen[r], static_cast<std::uint32_t>(r));

    // Back to the first row, out of order, and a value read there.
    ASSERT_EQ(ISAMGotoBookmark(*table, 0), 0);
    EXPECT_EQ(table->currentRow, 0);
    EXPECT_EQ(ISAMGotoBookmark(*table, static_cast<std::uint32_t>(rows)), kIsamError);
    EXPECT_EQ(database_->lastError, kIsamError);
    EXPECT_EQ(ISAMGotoBookmark(*table, 0xFFFFFFFFu), kIsamError);
    EXPECT_EQ(table->currentRow, 0);
    EXPECT_EQ(ISAMGotoBookmark(*table, static_cast<std::uint32_t>(rows - 1)), 0);
    EXPECT_EQ(database_->lastError, 0);
    if (table->vpfTable) {
      char text[16];
      std::int32_t length = 0;
      ASSERT_EQ(ISAMGetData(*table, 1, 0, 1, text, sizeof text, &length), 0);
      EXPECT_STREQ(text, "BH020");
    }
    EXPECT_EQ(ISAMSetOrder(*table, 1, columns, descending), kIsamNotSupported);
    EXPECT_EQ(ISAMSetOrder(*table, 0, columns, descending), 0);
    EXPECT_EQ(database_->lastError, 0);
  }
}

// With a catalog the table list names, besides the ".DBF" names, exactly the
// files that open as tables, each under its own name; whether one does is
// decided from its header (and, for variable-length rows, its index file).
TEST_F(IsamTableTest, CatalogListsTheFilesThatOpen) {
  TableSpec small;
  small.columns = {{"id", 'I', 1, 'P'}, {"nam", 'T', 4}};
  small.rows = {{1, "abcd"}};
  vpftest::WriteTable(db_, "cat.", small);
  vpftest::WriteTable(db_, "Both.DBF", small);         // listed twice: "Both" and "Both.DBF"
  vpftest::WriteBytes(db_ + "/plain.dbf", "");          // its ".DBF" name only
  vpftest::WriteTable(db_, "thirteen.char", small);     // longer than a table name can be
  vpftest::WriteTable(db_, "SQL", small);               // the pseudo-table's name
  TableSpec big = small;
  big.byteOrder = vpftest::ByteOrder::kBig;
  vpftest::WriteTable(db_, "big.tab", big);
  // A header cut short; a last row cut short is no row.
  std::string bytes = vpftest::TableBytes(small);
  vpftest::WriteBytes(db_ + "/cut.tab", bytes.substr(0, 12));
  vpftest::WriteBytes(db_ + "/rows.tab", bytes.substr(0, bytes.size() - 1));
  std::filesystem::create_directory(db_ + "/sub");

  auto list = [&](const char* pattern) {
    std::unique_ptr<ISAMTableList> tables;
    EXPECT_EQ(ISAMOpenTableList(*database_, pattern, static_cast<std::int16_t>(std::strlen(pattern)),
                                tables),
              0);
    std::vector<std::string> names;
    char name[64];
    while (ISAMNextTableName(*tables, name) == 0) names.push_back(name);
    EXPECT_EQ(database_->lastError, kIsamNoData);
    std::sort(names.begin(), names.end());
    return names;
  };
  using Names = std::vector<std::string>;
  EXPECT_EQ(list("%"), (Names{"Both", "plain"})) << "without the keyword";

  database_->options.catalog = true;
  EXPECT_EQ(list("%"), (Names{"Both", "Both.DBF", "big.tab", "cat.", "plain", "rows.tab",
                              "watrcrsl.lft"}));
  EXPECT_EQ(list("b%"), (Names{"Both", "Both.DBF", "big.tab"}));
  EXPECT_EQ(list("%.DBF"), (Names{"Both.DBF"}));
  EXPECT_EQ(list("CAT_"), (Names{"cat."}));
  database_->options.geometry = true;
  EXPECT_EQ(list("e%"), (Names{"edg"}));

  // A file opens exactly when it is listed under its own name.
  for (bool geometry : {false, true}) {
    database_->options.geometry = geometry;
    Names listed = list("%"), opened;
    for (const auto& entry : std::filesystem::directory_iterator(db_)) {
      const std::string name = entry.path().filename().string();
      std::unique_ptr<ISAMTable> table;
      if (Open(name.c_str(), table) == 0 && !platform::EqualNoCase(name.c_str(), "SQL") &&
          name.size() <= 12)
        opened.push_back(name);
    }
    std::sort(opened.begin(), opened.end());
    Names vpfListed;
    for (const std::string& n : listed)
      if (n != "Both" && n != "plain") vpfListed.push_back(n);
    EXPECT_EQ(vpfListed, opened) << "geometry " << geometry;
  }
}

}  // namespace
