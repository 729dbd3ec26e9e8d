// GroupSortFile over hand-written sort files: folding of NUMERIC sums and
// NULLs, and a sum that outgrows its field; the groups folded in memory
// (GroupTable) past their budget, and the key set behind them.
#include <gtest/gtest.h>

#include <cstring>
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

// The groups held in memory, with the records of the groups past the budget
// folded from the sort file afterwards, give what folding every record from
// the sort file gives.
TEST(GroupTableTest, GroupsPastTheBudgetAreLeftToTheSortFile) {
  std::string all;
  for (int round = 0; round < 3; ++round)
    for (int k = 0; k < 400; ++k) {
      const char key[3] = {static_cast<char>('A' + k / 26), static_cast<char>('a' + k % 26), 0};
      all += Record(key, (k + round) % 7 == 0 ? "" : std::to_string(k * 10 + round).c_str(),
                    (k + round) % 7 == 0 ? 'N' : ' ');
    }
  GroupFixture g;
  // Room for a few dozen groups only.
  exec::GroupTable table(g.s.tree, g.sum, 10, 3, 2000);
  ASSERT_TRUE(table.ok());
  std::string left;
  for (std::size_t at = 0; at < all.size(); at += 10) {
    bool held = false;
    ASSERT_EQ(table.Add(reinterpret_cast<const unsigned char*>(all.data() + at), held), 0);
    if (!held) left += all.substr(at, 10);
  }
  ASSERT_GT(table.size(), 0u);
  ASSERT_LT(table.size(), 400u);
  ASSERT_EQ(left.size(), (1200 - 3 * table.size()) * 10);

  // Held groups appended to the records left, then sorted and folded.
  const int file = platform::CreateTempFile();
  ASSERT_GE(file, 0);
  {
    exec::RecordWriter out(file, 10);
    for (std::size_t at = 0; at < left.size(); at += 10)
      ASSERT_EQ(out.Append(reinterpret_cast<const unsigned char*>(left.data() + at)), 0);
    ASSERT_EQ(table.WriteTo(out), 0);
    ASSERT_EQ(out.Flush(), 0);
  }
  std::uint32_t count = 0;
  ASSERT_EQ(exec::SortFile(file, file, "S(1,3,C,A)F(FIX,10)", count), 0);
  const std::string sorted = [&] {
    std::string bytes(count * 10, '\0');
    EXPECT_EQ(platform::SeekFile(file, 0, 0), 0);
    EXPECT_EQ(platform::ReadFile(file, bytes.data(), bytes.size()), static_cast<long>(bytes.size()));
    platform::CloseFile(file);
    return bytes;
  }();
  g.Write(sorted);
  ASSERT_EQ(GroupSortFile(g.s.cx), 0);
  ASSERT_EQ(g.s.rowCount, 400);
  std::vector<std::string> mixed;
  for (int r = 0; r < 400; ++r) mixed.push_back(g.Sum(r));
  DiscardResultFile(g.s.cx);

  // Every record through the sort file alone.
  GroupFixture h;
  std::string everything = all;
  {
    const int f = platform::CreateTempFile();
    ASSERT_GE(f, 0);
    ASSERT_EQ(platform::WriteFile(f, everything.data(), everything.size()),
              static_cast<long>(everything.size()));
    ASSERT_EQ(exec::SortFile(f, f, "S(1,3,C,A)F(FIX,10)", count), 0);
    ASSERT_EQ(platform::SeekFile(f, 0, 0), 0);
    ASSERT_EQ(platform::ReadFile(f, everything.data(), everything.size()),
              static_cast<long>(everything.size()));
    platform::CloseFile(f);
  }
  h.Write(everything);
  ASSERT_EQ(GroupSortFile(h.s.cx), 0);
  ASSERT_EQ(h.s.rowCount, 400);
  for (int r = 0; r < 400; ++r) EXPECT_EQ(mixed[static_cast<std::size_t>(r)], h.Sum(r)) << r;
  DiscardResultFile(h.s.cx);
}

}  // namespace
