// Passes made in parts on threads (row_parts.h): the parts cover the rows in
// order, their finds join in row order, and a failing part gives what the
// single pass would, whichever thread it ran on.
#include <gtest/gtest.h>

#include <cstdint>
#include <new>
#include <numeric>
#include <vector>

#include "isam/row_parts.h"

namespace {

// Each row's number once, for rows whose number is a multiple of 3.
bool Threes(std::int32_t first, std::int32_t end, std::vector<std::int32_t>& into) {
  for (std::int32_t row = first; row < end; ++row)
    if (row % 3 == 0) into.push_back(row);
  return true;
}

TEST(VpfCollectInParts, FindsJoinInRowOrderWhateverTheParts) {
  for (const std::int32_t rows : {0, 1, 3, 4, 7, 1000, 100001}) {
    std::vector<std::int32_t> single;
    ASSERT_TRUE(Threes(0, rows, single));
    for (std::size_t parts = 1; parts <= 4; ++parts) {
      std::vector<std::int32_t> found = {-1};  // appended to, not replaced
      ASSERT_TRUE(VpfCollectInParts(rows, parts, found, Threes)) << rows << " in " << parts;
      ASSERT_FALSE(found.empty());
      EXPECT_EQ(found.front(), -1);
      found.erase(found.begin());
      EXPECT_EQ(found, single) << rows << " rows in " << parts << " parts";
    }
  }
}

TEST(VpfInParts, PartsAreContiguousAndCoverEveryRowOnce) {
  for (const std::int32_t rows : {4, 5, 6, 7, 1001}) {
    for (std::size_t parts = 1; parts <= 4; ++parts) {
      std::int32_t firsts[4] = {}, ends[4] = {};
      ASSERT_TRUE(VpfInParts(rows, parts, [&](std::size_t k, std::int32_t first, std::int32_t end) {
        firsts[k] = first;
        ends[k] = end;
        return true;
      }));
      EXPECT_EQ(firsts[0], 0);
      EXPECT_EQ(ends[parts - 1], rows);
      for (std::size_t k = 0; k < parts; ++k) {
        EXPECT_LT(firsts[k], ends[k]) << rows << " part " << k;  // none empty with rows >= parts
        if (k > 0) {
          EXPECT_EQ(firsts[k], ends[k - 1]) << rows << " part " << k;
        }
      }
    }
  }
}

// A value that cannot be read (false) or memory running out (bad_alloc) in
// some parts: the first failing part in row order decides, as the single
// pass would have stopped there, and nothing leaves a worker thread.
TEST(VpfCollectInParts, TheFirstFailingPartDecides) {
  enum Fault { kNone, kUnreadable, kNoMemory };
  const struct {
    Fault faults[4];
    int result;  // 1 true, 0 false, -1 std::bad_alloc
  } cases[] = {
      {{kNone, kNone, kNone, kNone}, 1},
      {{kUnreadable, kNone, kNone, kNone}, 0},
      {{kNoMemory, kNone, kNone, kNone}, -1},
      {{kNone, kNone, kNone, kUnreadable}, 0},
      {{kNone, kNone, kNone, kNoMemory}, -1},
      {{kNone, kUnreadable, kNoMemory, kNone}, 0},
      {{kNone, kNoMemory, kUnreadable, kNone}, -1},
      {{kUnreadable, kNoMemory, kNoMemory, kNoMemory}, 0},
      {{kNone, kNone, kNoMemory, kUnreadable}, -1},
  };
  const std::int32_t rows = 4000;
  for (const auto& c : cases) {
    auto collect = [&](std::int32_t first, std::int32_t end, std::vector<std::int32_t>& into) {
      const Fault fault = c.faults[first / 1000];
      for (std::int32_t row = first; row < end; ++row) {
        if (row == first + 500 && fault == kUnreadable) return false;
        if (row == first + 500 && fault == kNoMemory) throw std::bad_alloc();
        into.push_back(row);
      }
      return true;
    };
    int result = -2;
    std::vector<std::int32_t> found;
    try {
      result = VpfCollectInParts(rows, 4, found, collect) ? 1 : 0;
    } catch (const std::bad_alloc&) {
      result = -1;
    }
    EXPECT_EQ(result, c.result) << c.faults[0] << c.faults[1] << c.faults[2] << c.faults[3];
    if (result == 1) {
      std::vector<std::int32_t> all(static_cast<std::size_t>(rows));
      std::iota(all.begin(), all.end(), 0);
      EXPECT_EQ(found, all);
    }
  }
}

}  // namespace
