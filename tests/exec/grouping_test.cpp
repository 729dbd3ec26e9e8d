// GroupSortFile over hand-written sort files: folding of NUMERIC sums and
// NULLs, and a sum that outgrows its field.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "exec/grouping.h"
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

}  // namespace
