// The sample database that tools/vpfsample writes, read back through the ISAM
// as the demo and the SQL suites see it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "isam/isam.h"
#include "isam_test_util.h"
#include "resources/messages.h"

namespace {

class SampleDatabaseTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new vpftest::TempDir();
    std::string command = std::string("'") + MERIDOLA_VPFSAMPLE + "' '" + dir_->path() + "' >/dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0);
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }
  void SetUp() override {
    char message[512];
    ASSERT_EQ(ISAMOpenDatabase(dir_->path().c_str(), "", "", "", database_, message), 0);
  }
  // Counts rows of a table and, for one column, the NULLs among them.
  void Scan(const char* name, int column, std::int16_t cType, int& rows, int& nulls) {
    std::unique_ptr<ISAMTable> table;
    ASSERT_EQ(ISAMOpenTable(*database_, name, 1, table), 0) << name;
    rows = nulls = 0;
    char buffer[256];
    std::int32_t length;
    while (ISAMNextRow(*table) == 0) {
      ++rows;
      ASSERT_EQ(ISAMGetData(*table, static_cast<std::int16_t>(column), 0, cType, buffer,
                            sizeof buffer, &length),
                0);
      if (length == -1) ++nulls;
    }
  }
  static vpftest::TempDir* dir_;
  std::unique_ptr<ISAMDatabase> database_;
};
vpftest::TempDir* SampleDatabaseTest::dir_ = nullptr;

TEST_F(SampleDatabaseTest, TablesServedAndRefused) {
  const struct {
    const char* name;
    int rows;    // -1: refused
    int column;  // scanned column and its C type
    std::int16_t cType;
    int nulls;
    int lastError;
  } cases[] = {
      {"watrcrsl.lft", 3000, 4, 1, 600, 0},   // nam: every fifth row stores no name
      {"WATRCRSL.LFT", 3000, 8, 8, 12, 0},    // edg_id: every 250th row NULL
      {"int.vdt", 9, 3, 8, 0, 0},
      {"char.vdt", 5, 3, 1, 0, 0},
      {"fcs", 4, 5, 1, 0, 0},                 // fcs. with its index fcz.
      {"fcs.", 4, 1, 1, 0, 0},
      {"wellsprp.pft", 120, 4, 8, 12, 0},     // big-endian; zv2 NULL every 10th row
      {"gauges.dbf", 12, 3, 8, 3, 0},
      {"reservr.dbf", 5, 1, 1, 1, 0},         // upper-case table and index on disc
      {"edg", -1, 0, 0, 0, kIsamPrimitiveTable},
      {"readme.txt", -1, 0, 0, 0, kIsamNotVpfTable},
  };
  for (const auto& c : cases) {
    if (c.rows < 0) {
      std::unique_ptr<ISAMTable> table;
      EXPECT_EQ(ISAMOpenTable(*database_, c.name, 1, table), kIsamError) << c.name;
      EXPECT_EQ(database_->lastError, c.lastError) << c.name;
      continue;
    }
    int rows = 0, nulls = 0;
    Scan(c.name, c.column, c.cType, rows, nulls);
    EXPECT_EQ(rows, c.rows) << c.name;
    EXPECT_EQ(nulls, c.nulls) << c.name;
  }
}

TEST_F(SampleDatabaseTest, BigEndianValuesAndTheTableList) {
  std::unique_ptr<ISAMTable> wells;
  ASSERT_EQ(ISAMOpenTable(*database_, "wellsprp.pft", 1, wells), 0);
  for (int i = 0; i < 3; ++i) ASSERT_EQ(ISAMNextRow(*wells), 0);
  double number = 0;
  std::int32_t length = 0;
  char text[32];
  ASSERT_EQ(ISAMGetData(*wells, 0, 0, 8, &number, 8, &length), 0);
  EXPECT_EQ(number, 3);
  ASSERT_EQ(ISAMGetData(*wells, 4, 0, 8, &number, 8, &length), 0);
  EXPECT_EQ(number, 181.5);
  ASSERT_EQ(ISAMGetData(*wells, 5, 0, 8, &number, 8, &length), 0);
  EXPECT_EQ(number, 3.75);
  ASSERT_EQ(ISAMGetData(*wells, 3, 0, 1, text, sizeof text, &length), 0);
  EXPECT_STREQ(text, "Spring 3            ");  // fixed-length text keeps its blanks
  ASSERT_EQ(ISAMGetData(*wells, 6, 0, 1, text, sizeof text, &length), 0);
  EXPECT_STREQ(text, "19990404000000.00000");

  std::unique_ptr<ISAMTableList> list;
  ASSERT_EQ(ISAMOpenTableList(*database_, "%", 1, list), 0);
  std::vector<std::string> names;
  char name[64];
  while (ISAMNextTableName(*list, name) == 0) names.push_back(name);
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"RESERVR", "gauges"}));
}

}  // namespace
