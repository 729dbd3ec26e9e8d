// Column descriptions and values through the table access layer: the null
// conventions of each type, the range checks and the refusal to open for change.
#include <gtest/gtest.h>

#include <cstring>

#include <cfloat>
#include <cmath>
#include <climits>
#include <string>
#include <utility>
#include <vector>

#include "isam/vpf_access.h"
#include "isam_test_util.h"

using isamtest::MustOpen;
using isamtest::Text;
using vpftest::kVariable;
using vpftest::Null;
using vpftest::TableSpec;
using vpftest::Value;

namespace {

// One column of the shared table with the single value stored in it. `what` serves both as the
// column's name and as the label printed when a check fails, and `count` is the column's declared
// element count or kVariable.
struct DoubleCase {
  const char* what;
  char type;
  int count;
  Value stored;
  bool isNull;
  // When `isNull` is set, the test expects kVpfNullDouble in place of this.
  double expected;  // ignored when NULL
};

// Each case is one column of one table, so the cases share a single file.
TEST(VpfGetDouble, NullConventionsOfEachType) {
  // Neighbouring cases pin down the edges of each convention. INT_MIN is NULL for I, but the
  // number one above it is a value, and the lowest 16-bit number is an ordinary value for S.
  // FLT_MAX is NULL whether it is held as F, as R or spelled out as text. Text without a number in
  // it reads as 0 and is not NULL.
  const DoubleCase cases[] = {
      {"I value", 'I', 1, 42, false, 42},
      {"I minimum", 'I', 1, INT_MIN, true, 0},
      {"I -2147483647 is a value", 'I', 1, -2147483647, false, -2147483647.0},
      {"I none stored", 'I', kVariable, Null(), true, 0},
      {"S -32768 is a value", 'S', 1, -32768, false, -32768},
      {"S none stored", 'S', kVariable, Null(), true, 0},
      {"F largest", 'F', 1, static_cast<double>(FLT_MAX), true, 0},
      {"F value", 'F', 1, 0.125, false, 0.125},
      {"F none stored", 'F', kVariable, Null(), true, 0},
      {"R largest float", 'R', 1, 3.4028234663852886e38, true, 0},
      {"R first of three", 'R', 3, {2.75, 9, 10}, false, 2.75},
      {"R none stored", 'R', kVariable, Null(), true, 0},
      {"T number text", 'T', 8, " -12.5e1", false, -125},
      {"T empty text", 'T', kVariable, Null(), false, 0},
      {"T words", 'T', 4, "abc", false, 0},
      {"T largest float as text", 'T', 24, "3.4028234663852886e38", true, 0},
      {"D", 'D', 1, "20011231000000.00000", true, 0},
      {"X", 'X', 1, Null(), true, 0},
  };
  TableSpec spec;
  std::vector<Value> row;
  for (const DoubleCase& c : cases) {
    // Columns are added in case order, so the case index `i` is also the zero-based column number
    // in the reads below.
    spec.columns.push_back({c.what, c.type, c.count});
    row.push_back(c.stored);
  }
  spec.rows = {row};
  vpftest::TempDir dir;
  vpftest::WriteTable(dir.path(), "values.tbl", spec);
  auto table = MustOpen(dir.File("values.tbl"));
  ASSERT_TRUE(table);
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    double value = 0;
    // Starts at -1, which is neither 0 nor 1, so a call that leaves the flag unset fails the
    // check. `blockNull` starts at 2 for the same reason.
    int isNull = -1;
    // A NULL still returns 0; it shows only in the flag and in the value kVpfNullDouble.
    ASSERT_EQ(VpfGetDouble(*table, static_cast<int>(i), 0, &value, &isNull), 0) << cases[i].what;
    EXPECT_EQ(isNull, cases[i].isNull ? 1 : 0) << cases[i].what;
    EXPECT_EQ(value, cases[i].isNull ? kVpfNullDouble : cases[i].expected) << cases[i].what;
    // The pass over a whole number column reads the same.
    double block = 0;
    unsigned char blockNull = 2;
    // T, D and X columns must be refused by the block read although VpfGetDouble accepts them: "
    // -12.5e1" gives -125 there, while VpfGetDoubles returns false for the same column.
    const bool number = std::strchr("ISFR", cases[i].type) != nullptr;
    EXPECT_EQ(VpfGetDoubles(*table, static_cast<int>(i), 0, 1, &block, &blockNull), number) << cases[i].what;
    if (number) {
      EXPECT_EQ(blockNull, isNull) << cases[i].what;
      EXPECT_EQ(block, value) << cases[i].what;
    }
  }
  // And so it does over the rows of a fixed-length table.
  TableSpec fixed;
  std::vector<Value> fixedRow;
  // Filtering breaks the match between case index and column number, so this list keeps the new
  // order: entry `i` describes column `i` of fixed.tbl. The pointers stay valid because `cases`
  // outlives them.
  std::vector<const DoubleCase*> fixedCases;
  for (const DoubleCase& c : cases)
    if (c.count != kVariable && std::strchr("ISFR", c.type)) {
      fixed.columns.push_back({c.what, c.type, c.count});
      fixedRow.push_back(c.stored);
      fixedCases.push_back(&c);
    }
  // Three equal rows, so that a wrong step from one row to the next shows up as a wrong value in
  // the second or third.
  fixed.rows = {fixedRow, fixedRow, fixedRow};
  vpftest::WriteTable(dir.path(), "fixed.tbl", fixed);
  auto fixedTable = MustOpen(dir.File("fixed.tbl"));
  ASSERT_TRUE(fixedTable);
  // A positive record length confirms that leaving out the kVariable columns really produced a
  // fixed-length table.
  ASSERT_GT(fixedTable->recordLength, 0);
  for (std::size_t i = 0; i < fixedCases.size(); ++i) {
    double values[3];
    unsigned char nulls[3];
    // Must stop the test on failure, because both arrays are uninitialised until this call fills
    // them.
    ASSERT_TRUE(VpfGetDoubles(*fixedTable, static_cast<int>(i), 0, 3, values, nulls));
    for (int r = 0; r < 3; ++r) {
      EXPECT_EQ(nulls[r], fixedCases[i]->isNull ? 1 : 0) << fixedCases[i]->what;
      EXPECT_EQ(values[r], fixedCases[i]->isNull ? kVpfNullDouble : fixedCases[i]->expected)
          << fixedCases[i]->what;
    }
  }
  double value;
  int isNull;
  // Columns run from 0 to 17 and the only row is 0, so these calls step just outside each end. A
  // bad column gives 3, a bad row 4.
  EXPECT_EQ(VpfGetDouble(*table, static_cast<int>(std::size(cases)), 0, &value, &isNull), 3);
  EXPECT_EQ(VpfGetDouble(*table, -1, 0, &value, &isNull), 3);
  EXPECT_EQ(VpfGetDouble(*table, 0, 1, &value, &isNull), 4);
  EXPECT_EQ(VpfGetDouble(*table, 0, -1, &value, &isNull), 4);
}

// The rows of an integer column within bounds are those a pass over its
// doubles finds (NULL never, bounds of any size, fractions, empty ranges),
// in both kinds of rows; other columns are left to that pass.
TEST(VpfIntRowsWithin, TheRowsAPassOverDoublesFinds) {
  vpftest::TempDir dir;
  const std::vector<Value> ids = {INT_MIN, INT_MIN + 1, -5, 0, 7, 7, INT_MAX, 12};
  for (bool variable : {false, true}) {
    TableSpec spec;
    spec.columns = {{"id", 'I', 1, 'P'}, {"nam", 'T', variable ? kVariable : 3}, {"s", 'S', 1}};
    for (const Value& id : ids) spec.rows.push_back({id, "ab", 3});
    const std::string name = variable ? "ints.lft" : "ints.tab";
    vpftest::WriteTable(dir.path(), name, spec);
    std::unique_ptr<VpfTable> table = MustOpen(dir.File(name));
    ASSERT_TRUE(table);
    const double bounds[] = {-HUGE_VAL, -3e9, INT_MIN, INT_MIN + 1.0, -5.5, -5, -0.5, 0, 6.9, 7, 7.1,
                             12, INT_MAX, 3e9, HUGE_VAL};
    for (double low : bounds)
      for (double high : bounds) {
        std::vector<std::int32_t> expected, found;
        for (std::int32_t row = 0; row < table->rowCount; ++row) {
          double value = 0;
          int isNull = 0;
          ASSERT_EQ(VpfGetDouble(*table, 0, row, &value, &isNull), 0);
          if (!isNull && value >= low && value <= high) expected.push_back(row);
        }
        ASSERT_TRUE(VpfIntRowsWithin(*table, 0, low, high, found));
        EXPECT_EQ(found, expected) << name << " [" << low << ", " << high << "]";
      }
    std::vector<std::int32_t> rows;
    EXPECT_FALSE(VpfIntRowsWithin(*table, 2, 0, 10, rows));  // a short column
    EXPECT_FALSE(VpfIntRowsWithin(*table, 1, 0, 10, rows));
    EXPECT_TRUE(rows.empty());
  }
}

TEST(VpfGetText, TextsDatesAndNone) {
  TableSpec spec;
  spec.columns = {{"nam", 'T', 10}, {"date", 'D', 1}, {"id", 'I', 1}, {"var", 'T', kVariable}};
  // The second row's date has a single non-blank character, which is enough to make it a value.
  spec.rows = {{"          ", "                    ", 1, "Lampasas"},
               {"Salado", "                   7", 2, Null()},
               {"x", Null(), 3, "y"}};
  vpftest::TempDir dir;
  vpftest::WriteTable(dir.path(), "t.tbl", spec);
  auto table = MustOpen(dir.File("t.tbl"));
  ASSERT_TRUE(table);
  int isNull = -1;
  EXPECT_EQ(Text(*table, 0, 0, &isNull), "          ");  // blanks are a value
  EXPECT_EQ(isNull, 0);
  EXPECT_EQ(Text(*table, 1, 0, &isNull), " ");           // 20 blanks: NULL
  EXPECT_EQ(isNull, 1);
  EXPECT_EQ(Text(*table, 1, 1, &isNull), "                   7");
  EXPECT_EQ(isNull, 0);
  EXPECT_EQ(Text(*table, 1, 2, &isNull), " ");           // the writer's NULL date
  EXPECT_EQ(isNull, 1);
  // The same kind of empty variable-length text that VpfGetDouble reports as 0 and not NULL is
  // NULL when read as text.
  EXPECT_EQ(Text(*table, 3, 1, &isNull), "");
  EXPECT_EQ(isNull, 1);
  EXPECT_EQ(Text(*table, 2, 0), "<none>");  // not a text column
  EXPECT_EQ(Text(*table, 4, 0), "<none>");
  EXPECT_EQ(Text(*table, -1, 0), "<none>");
  EXPECT_EQ(Text(*table, 0, 3), "<none>");
  EXPECT_EQ(Text(*table, 0, -1), "<none>");
}

// A text ends at its first zero or 0x7F byte, wherever that lies: inside
// the first eight or sixteen bytes, on a boundary of either, or further on,
// in the value's last sixteen bytes too; fixed and variable-length columns
// alike.
TEST(VpfGetText, TextsEndAtTheFirstZeroOr7FByte) {
  const std::string letters = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMN";  // 40
  std::vector<std::pair<std::string, std::string>> cases;  // stored bytes, text
  cases.push_back({letters, letters});
  for (std::size_t at : {1u, 3u, 7u, 8u, 9u, 15u, 16u, 17u, 23u, 24u, 25u, 31u, 32u, 33u, 39u})
    for (char end : {'\0', '\x7f'}) {
      std::string bytes = letters;
      bytes[at] = end;
      // The other end byte after it changes nothing.
      if (at + 2 < bytes.size()) bytes[at + 2] = end == '\0' ? '\x7f' : '\0';
      cases.push_back({bytes, letters.substr(0, at)});
    }
  TableSpec spec;
  spec.columns = {{"fixed", 'T', 40}, {"var", 'T', kVariable}};
  for (const auto& [bytes, text] : cases) spec.rows.push_back({Value::Raw(bytes), Value::Raw(bytes)});
  // Variable-length values of every length around the steps of eight and
  // sixteen, with no end byte (the fixed column's are zero bytes after them).
  for (std::size_t length : {2u, 7u, 8u, 9u, 15u, 16u, 17u, 24u, 31u, 32u, 33u, 39u}) {
    const std::string text = letters.substr(0, length);
    std::string padded = text;
    padded.resize(letters.size(), '\0');
    cases.push_back({padded, text});
    spec.rows.push_back({Value::Raw(padded), Value::Raw(text)});
  }
  vpftest::TempDir dir;
  vpftest::WriteTable(dir.path(), "t.tbl", spec);
  auto table = MustOpen(dir.File("t.tbl"));
  ASSERT_TRUE(table);
  for (std::size_t r = 0; r < cases.size(); ++r)
    for (int column : {0, 1}) {
      int isNull = -1;
      EXPECT_EQ(Text(*table, column, static_cast<std::int32_t>(r), &isNull), cases[r].second)
          << "row " << r << " column " << column;
      EXPECT_EQ(isNull, 0);
    }
}

TEST(VpfColumns, DescriptionsAndRanges) {
  TableSpec spec;
  // The 70-character name is longer than the 64-byte buffer below and must come back as 63
  // characters and a terminator.
  spec.columns = {{"id", 'I', 1, 'P'}, {"nam", 'T', kVariable}, {std::string(70, 'c'), 'R', 2}};
  spec.rows = {{1, "abc", {1, 2}}, {2, "twelve chars", {3, 4}}, {3, "seven c", {5, 6}}};
  vpftest::TempDir dir;
  vpftest::WriteTable(dir.path(), "cols.tbl", spec);
  auto table = MustOpen(dir.File("cols.tbl"));
  ASSERT_TRUE(table);
  std::int16_t count = 0;
  EXPECT_EQ(VpfColumnCount(*table, &count), 0);
  EXPECT_EQ(count, 3);
  char name[64];
  char type = 0;
  std::int32_t length = 0;
  // The description calls number columns from 1, unlike VpfGetDouble and VpfGetText, which count
  // from 0. Here 2 is "nam", and 0 is out of range.
  EXPECT_EQ(VpfColumnName(*table, 2, name), 0);
  EXPECT_STREQ(name, "nam");
  EXPECT_EQ(VpfColumnName(*table, 3, name), 0);
  EXPECT_EQ(std::string(name), std::string(63, 'c'));
  EXPECT_EQ(VpfColumnType(*table, 3, &type), 0);
  EXPECT_EQ(type, 'R');
  EXPECT_EQ(VpfColumnLength(*table, 2, &length), 0);
  // The longest text sits in the middle row, so a length taken from the first or last row alone
  // would give 3 or 7.
  EXPECT_EQ(length, 12);  // the longest stored
  EXPECT_EQ(VpfColumnLength(*table, 3, &length), 0);
  // For a fixed column this is the declared element count, not a size in bytes.
  EXPECT_EQ(length, 2);
  for (int bad : {0, 4, -1}) {
    EXPECT_EQ(VpfColumnName(*table, bad, name), 3);
    EXPECT_EQ(VpfColumnType(*table, bad, &type), 3);
    EXPECT_EQ(VpfColumnLength(*table, bad, &length), 3);
  }
  EXPECT_EQ(VpfClose(table), 0);
  // VpfClose also empties the caller's pointer.
  EXPECT_FALSE(table);
}

TEST(VpfOpen, RefusalsBeforeAndAfterTheHeader) {
  vpftest::TempDir dir;
  TableSpec spec;
  spec.columns = {{"id", 'I', 1, 'P'}};
  spec.rows = {{1}};
  vpftest::WriteTable(dir.path(), "ok.tbl", spec);
  // Serves twice: to show that the refused open left the file unchanged, and as the base for the
  // damaged copies below.
  const std::string before = vpftest::ReadBytes(dir.File("ok.tbl"));
  // The C column is what turns the same table into one that is refused with 7.
  spec.columns.push_back({"coord", 'C', 1});
  spec.rows = {{1, {0.5, 0.5}}};
  vpftest::WriteTable(dir.path(), "prim.tbl", spec);
  vpftest::WriteBytes(dir.File("readme.txt"), "VPF sample data; not a table\n");

  std::unique_ptr<VpfTable> table;
  EXPECT_EQ(VpfOpen(dir.File("ok.tbl"), 0, table), 6);
  EXPECT_FALSE(table);
  EXPECT_EQ(vpftest::ReadBytes(dir.File("ok.tbl")), before);
  EXPECT_EQ(VpfOpen(dir.File("missing.tbl"), 0, table), 6);  // refused before any lookup
  EXPECT_EQ(VpfOpen(dir.File("readme.txt"), 1, table), 8);
  EXPECT_EQ(VpfOpen(dir.File("missing.tbl"), 1, table), 8);
  // Not tables either: a header length past the file's end, a header whose
  // last byte is not ";", a file shorter than a length word; each as
  // VpfIsTable says.
  std::string past = before, unended = before;
  past[0] = '\x7f';
  // The header follows the 4-byte length word, so a length of 50 puts its last byte at 4 + 50 - 1
  // = 53. Only the word's first byte is read, which holds for a header under 256 bytes stored low
  // byte first. The cast keeps lengths above 127 from turning negative where char is signed.
  unended[4 + static_cast<unsigned char>(before[0]) - 1] = ':';
  vpftest::WriteBytes(dir.File("past.tbl"), past);
  vpftest::WriteBytes(dir.File("unended.tbl"), unended);
  vpftest::WriteBytes(dir.File("short.tbl"), before.substr(0, 4));
  for (const char* name : {"past.tbl", "unended.tbl", "short.tbl"}) {
    EXPECT_FALSE(VpfIsTable(dir.File(name))) << name;
    EXPECT_EQ(VpfOpen(dir.File(name), 1, table), 8) << name;
  }
  EXPECT_EQ(VpfOpen(dir.File("prim.tbl"), 1, table), 7);
  EXPECT_FALSE(table);
  // The same file and the same pointer work once reading is asked for, so the earlier refusals
  // left nothing behind.
  EXPECT_EQ(VpfOpen(dir.File("ok.tbl"), 1, table), 0);
  ASSERT_TRUE(table);
  EXPECT_TRUE(table->isOpen);
  EXPECT_EQ(table->rowCount, 1);
}

}  // namespace
