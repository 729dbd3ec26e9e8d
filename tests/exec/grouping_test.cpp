// GroupSortFile over hand-written sort files: folding of NUMERIC sums and
// NULLs, and a sum that outgrows its field; the groups folded in memory
// (GroupTable), spilled and merged past their budget, and the key set.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "exec/grouping.h"
#include "exec/result_file.h"
#include "exec/sort.h"
#include "exec/sort_files.h"
#include "exec_test_util.h"
#include "platform/env.h"
#include "resources/messages.h"

namespace {

// A SELECT with one NUMERIC SUM of width 6 behind a 2-byte group key.
struct GroupFixture {
  exectest::Statement s;
  NodeIndex sum = kNoNode;

  GroupFixture() {
    const NodeIndex select = s.Alloc(NodeKind::Select);
    s.tree.root = select;
    sum = s.Alloc(NodeKind::Aggregate, kValueNumeric);
    s[sum].aggregate.function = kAggSum;
    s[sum].aggregate.groupPosition = 4;
    s[sum].aggregate.groupWidth = 6;
    s[sum].aggregate.nextAggregate = kNoNode;
    s[sum].aggregate.valueBuffer = AllocString(s.tree, 7);
    s[select].select.firstAggregate = sum;
    s[select].select.sortKeyEnd = 3;
    s[select].select.sortRecordLength = 10;
  }

  // Writes the records (each 10 bytes) as the sorted sort file.
  void Write(const std::string& records) {
    const int file = platform::CreateTempFile();
    ASSERT_GE(file, 0);
    ASSERT_EQ(platform::WriteFile(file, records.data(), records.size()),
              static_cast<long>(records.size()));
    s.tempFile = file;
    s.rowCount = static_cast<std::int32_t>(records.size() / 10);
  }

  // The SUM of group record r, or "NULL".
  std::string Sum(std::int32_t r) {
    s.currentRow = r;
    s[sum].value.offset = s[sum].aggregate.valueBuffer;
    EXPECT_EQ(ReadRecordValue(s.cx, s[sum], 4, 6), 0);
    return s[sum].isNull ? "NULL" : s.Text(sum);
  }
};

// One record: 2-byte key and its null byte, then the SUM field (6 bytes)
// and its null byte.
std::string Record(const char* key, const char* value, char null = ' ') {
  std::string r = std::string(key) + std::string(2 - std::strlen(key), ' ') + " ";
  r += std::string(value) + std::string(6 - std::strlen(value), ' ');
  return r + null;
}

TEST(GroupSortFileTest, NumericSumsAreExactAndIgnoreNulls) {
  GroupFixture g;
  g.Write(Record("a", "1.25") + Record("a", "2.5") + Record("a", "", 'N') + Record("b", "", 'N') +
          Record("b", "", 'N') + Record("c", "-1.5") + Record("c", "3"));
  const int first = g.s.tempFile;
  ASSERT_EQ(GroupSortFile(g.s.cx), 0);
  // The group file replaced the sort file, which is closed.
  EXPECT_NE(g.s.tempFile, first);
  EXPECT_EQ(platform::SeekFile(first, 0, 0), -1);
  ASSERT_EQ(g.s.rowCount, 3);
  EXPECT_EQ(g.Sum(0), "3.75");
  EXPECT_EQ(g.Sum(1), "NULL");
  EXPECT_EQ(g.Sum(2), "1.5");
  DiscardResultFile(g.s.cx);
}

TEST(GroupSortFileTest, ASumWiderThanItsFieldIsRefused) {
  GroupFixture g;
  g.Write(Record("a", "9999.5") + Record("a", "9999.5"));
  const int first = g.s.tempFile;
  EXPECT_EQ(GroupSortFile(g.s.cx), kErrOutOfRange);
  // The sort file stays the caller's to dispose of.
  EXPECT_EQ(g.s.tempFile, first);
  EXPECT_EQ(platform::SeekFile(first, 0, 0), 0);
  DiscardResultFile(g.s.cx);
  EXPECT_EQ(platform::SeekFile(first, 0, 0), -1);
}

// Keys past the budget are refused, those taken stay found and keep their
// numbers.
TEST(KeySetTest, TakesKeysUpToItsBudgetAndFindsThemAfter) {
  exec::KeySet set(4, 64 << 10);
  std::uint32_t index = 0, taken = 0;
  for (std::uint32_t i = 0; i < 100000; ++i) {
    unsigned char key[4];
    std::memcpy(key, &i, 4);
    const exec::KeySet::Found found = set.Insert(key, index);
    if (found == exec::KeySet::kFull) break;
    ASSERT_EQ(found, exec::KeySet::kAdded);
    ASSERT_EQ(index, i);
    ++taken;
  }
  ASSERT_GT(taken, 1000u);
  ASSERT_LT(taken, 100000u);
  EXPECT_EQ(set.size(), taken);
  for (std::uint32_t i = 0; i < taken + 10; ++i) {
    unsigned char key[4];
    std::memcpy(key, &i, 4);
    const exec::KeySet::Found found = set.Insert(key, index);
    if (i < taken) {
      ASSERT_EQ(found, exec::KeySet::kPresent);
      ASSERT_EQ(index, i);
      ASSERT_EQ(std::memcmp(set.Key(i), key, 4), 0);
    } else {
      ASSERT_EQ(found, exec::KeySet::kFull);
      ASSERT_FALSE(set.Find(key, index));
    }
  }
}

// A SELECT grouping by a 2-byte key with SUM of a NUMERIC (width 6), COUNT
// and AVG (or SUM) of a double, and MAX of a 2-byte text: records of 31
// bytes.
struct WideFixture {
  exectest::Statement s;
  NodeIndex first = kNoNode;
  static constexpr std::size_t kLength = 31;

  explicit WideFixture(bool average) {
    const NodeIndex select = s.Alloc(NodeKind::Select);
    s.tree.root = select;
    const struct {
      std::int16_t type;
      std::uint16_t function;
      std::uint32_t position, width;
    } aggregates[] = {{kValueNumeric, kAggSum, 4, 6},
                      {kValueDouble, kAggCount, 11, 8},
                      {kValueDouble, average ? kAggAvg : kAggSum, 20, 8},
                      {kValueChar, kAggMax, 29, 2}};
    NodeIndex previous = kNoNode;
    for (const auto& a : aggregates) {
      const NodeIndex n = s.Alloc(NodeKind::Aggregate, a.type);
      s[n].aggregate.function = a.function;
      s[n].aggregate.groupPosition = a.position;
      s[n].aggregate.groupWidth = a.width;
      s[n].aggregate.nextAggregate = kNoNode;
      if (previous == kNoNode)
        first = n;
      else
        s[previous].aggregate.nextAggregate = n;
      previous = n;
    }
    s[select].select.firstAggregate = first;
    s[select].select.sortKeyEnd = 3;
    s[select].select.sortRecordLength = kLength;
  }
};

// The sort record of one row: key, SUM argument (NULL when empty), COUNT's
// 1.0, AVG (or SUM) argument (NULL when avgNull), MAX argument.
std::string WideRecord(const std::string& key, const std::string& sum, double avg, bool avgNull,
                       const std::string& max) {
  std::string r = key + std::string(2 - key.size(), ' ') + " ";
  r += sum + std::string(6 - sum.size(), ' ') + (sum.empty() ? 'N' : ' ');
  const double one = 1.0, value = avgNull ? 0.0 : avg;
  r += std::string(reinterpret_cast<const char*>(&one), 8) + " ";
  r += std::string(reinterpret_cast<const char*>(&value), 8) + (avgNull ? 'N' : ' ');
  return r + max + std::string(2 - max.size(), ' ') + " ";
}

std::string ReadAll(int file, std::size_t bytes) {
  std::string all(bytes, '\0');
  EXPECT_EQ(platform::SeekFile(file, 0, 0), 0);
  EXPECT_EQ(platform::ReadFile(file, all.data(), all.size()), static_cast<long>(all.size()));
  return all;
}

// Within any budget, from one that holds every group to one so small that
// many runs spill and merge in several passes, the groups come out finished
// and in the order's order, byte for byte what sorting every record and
// folding the sorted file gives.
TEST(GroupTableTest, SpilledRunsMergeIntoWhatTheSortedFileFolds) {
  const char* order = "S(1,2,C,D,1,3,C,A)F(FIX,31)";
  std::string rows;
  std::size_t count = 0;
  for (int round = 0; round < 5; ++round)
    for (int k = 0; k < 300; ++k) {
      const int v = (k * 7 + round * 3) % 11;
      const std::string key = k == 299 ? "" : std::string{static_cast<char>('A' + k / 26),
                                                          static_cast<char>('a' + k % 26)};
      const std::string sum =
          (k + round) % 5 == 0 ? "" : std::to_string(v) + "." + std::to_string(round * 25);
      const std::string max{static_cast<char>('a' + (v + round) % 26)};
      rows += WideRecord(key, sum, v * 0.5, (k + round) % 4 == 0, max);
      ++count;
    }

  exec::SortSpec spec;
  ASSERT_EQ(exec::ParseSortSpec(order, spec), 0);
  for (const bool average : {true, false}) {
    // Every record sorted, then folded.
    std::string expected, sortedRows;
    {
      WideFixture w(average);
      const int f = platform::CreateTempFile();
      ASSERT_GE(f, 0);
      ASSERT_EQ(platform::WriteFile(f, rows.data(), rows.size()), static_cast<long>(rows.size()));
      std::uint32_t sorted = 0;
      ASSERT_EQ(exec::SortFile(f, f, order, sorted), 0);
      sortedRows = ReadAll(f, rows.size());
      w.s.tempFile = f;
      w.s.rowCount = static_cast<std::int32_t>(sorted);
      ASSERT_EQ(GroupSortFile(w.s.cx), 0);
      ASSERT_EQ(w.s.rowCount, 300);
      expected = ReadAll(w.s.tempFile, 300 * WideFixture::kLength);
      DiscardResultFile(w.s.cx);
    }
    // The rows as they came; in the order (no hashing while they stay so);
    // in the order for two thirds, then the last third backwards.
    std::string broken = sortedRows.substr(0, count / 3 * 2 * WideFixture::kLength);
    for (std::size_t at = sortedRows.size(); broken.size() < sortedRows.size();) {
      at -= WideFixture::kLength;
      broken += sortedRows.substr(at, WideFixture::kLength);
    }
    const std::string inputs[] = {rows, sortedRows, broken};
    for (const std::string& input : inputs) {
      for (const std::size_t budget :
           {std::size_t{1} << 20, std::size_t{6000}, std::size_t{1500}}) {
        const std::string where = std::to_string(average) + " " +
                                  std::to_string(&input - inputs) + " " + std::to_string(budget);
        WideFixture w(average);
        exec::GroupTable table(w.s.tree, w.first, WideFixture::kLength, 3, budget, spec);
        ASSERT_TRUE(table.ok()) << where;
        const auto* bytes = reinterpret_cast<const unsigned char*>(input.data());
        const std::size_t records = input.size() / WideFixture::kLength;
        if (&input == &inputs[1]) {
          for (std::size_t r = 0; r < records; ++r) {
            bool held = false;
            ASSERT_EQ(table.Add(bytes + r * WideFixture::kLength, held), 0);
            ASSERT_TRUE(held);
          }
        } else {
          // In batches, one of which leaves the order in the third input.
          const auto held = std::make_unique<bool[]>(records);
          ASSERT_EQ(table.Add(bytes, records, held.get()), 0);
          EXPECT_EQ(std::count(held.get(), held.get() + records, true), static_cast<long>(records));
        }
        if (budget < 10000)
          EXPECT_GT(table.runs(), 2u) << where;
        else
          EXPECT_EQ(table.runs(), 0u) << where;
        exec::TempFile file;
        ASSERT_TRUE(file.Create());
        const int before = file.handle();
        std::uint32_t groups = 0;
        {
          exec::RecordWriter out(file.handle(), WideFixture::kLength);
          ASSERT_EQ(table.Finish(out, groups, &file), 0) << where;
          ASSERT_EQ(out.Flush(), 0);
        }
        // Spilled in order without AVG: the spill file is handed over.
        EXPECT_EQ(file.handle() != before, !average && &input == &inputs[1] && budget < 10000)
            << where;
        ASSERT_EQ(groups, 300u) << where;
        EXPECT_TRUE(ReadAll(file.handle(), expected.size()) == expected) << where;
      }
    }
  }
}

// A double key that is not a number has no place in the order: its rows are
// left to the caller, other rows fold.
TEST(GroupTableTest, RowsWithANaNKeyAreLeftToTheCaller) {
  exectest::Statement s;
  const NodeIndex select = s.Alloc(NodeKind::Select);
  s.tree.root = select;
  const NodeIndex count = s.Alloc(NodeKind::Aggregate, kValueDouble);
  s[count].aggregate.function = kAggCount;
  s[count].aggregate.groupPosition = 10;
  s[count].aggregate.groupWidth = 8;
  s[count].aggregate.nextAggregate = kNoNode;
  exec::SortSpec spec;
  ASSERT_EQ(exec::ParseSortSpec("S(1,8,E,A,1,9,C,A)F(FIX,18)", spec), 0);
  exec::GroupTable table(s.tree, count, 18, 9, 1 << 16, spec);
  ASSERT_TRUE(table.ok());
  const double one = 1.0;
  for (const double key : {2.0, std::nan(""), -0.0, 2.0, 0.0, std::nan("")}) {
    unsigned char record[18];
    std::memcpy(record, &key, 8);
    record[8] = ' ';
    std::memcpy(record + 9, &one, 8);
    record[17] = ' ';
    bool held = true;
    ASSERT_EQ(table.Add(record, held), 0);
    EXPECT_EQ(held, key == key) << key;
  }
  // -0 and 0 differ in their bytes and stay two groups.
  const int f = platform::CreateTempFile();
  ASSERT_GE(f, 0);
  std::uint32_t groups = 0;
  {
    exec::RecordWriter out(f, 18);
    ASSERT_EQ(table.Finish(out, groups), 0);
    ASSERT_EQ(out.Flush(), 0);
  }
  ASSERT_EQ(groups, 3u);
  const std::string all = ReadAll(f, 3 * 18);
  platform::CloseFile(f);
  const double keys[] = {0.0, 0.0, 2.0}, counts[] = {1.0, 1.0, 2.0};
  for (int g = 0; g < 3; ++g) {
    double key = 0, n = 0;
    std::memcpy(&key, all.data() + g * 18, 8);
    std::memcpy(&n, all.data() + g * 18 + 9, 8);
    EXPECT_EQ(key, keys[g]) << g;
    EXPECT_EQ(n, counts[g]) << g;
  }
  // 0 before -0: their keys are equal, their bytes (little-endian) are not.
  double firstKey = 0, secondKey = 0;
  std::memcpy(&firstKey, all.data(), 8);
  std::memcpy(&secondKey, all.data() + 18, 8);
  EXPECT_FALSE(std::signbit(firstKey));
  EXPECT_TRUE(std::signbit(secondKey));
}

}  // namespace
