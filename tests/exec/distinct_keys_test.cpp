// The key set of DISTINCT: keys of several words, the last one partial,
// found again across the table's growth, and refused past the budget.
#include "exec/distinct_keys.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <string>

namespace {

// A 19-byte key (three words, the last with 5 bytes) made from n, with most
// bytes alike so that keys differ only in a few places.
std::string KeyOf(std::uint32_t n) {
  std::string key(19, 'k');
  std::memcpy(&key[3], &n, 4);
  key[18] = static_cast<char>('a' + n % 7);
  return key;
}

exec::DistinctKeys::Found Insert(exec::DistinctKeys& set, const std::string& key) {
  exec::KeyWords words(set.words());
  std::memcpy(words.bytes(), key.data(), key.size());
  return set.Insert(words.data());
}

TEST(DistinctKeysTest, AnswersAsASetOfTheKeysUntilTheBudgetIsSpent) {
  exec::DistinctKeys set(19, 256 << 10);
  ASSERT_EQ(set.words(), 3u);
  std::map<std::string, std::uint32_t> held;  // key -> its number in the set
  bool full = false;
  std::uint32_t refused = 0;
  // Every key comes three times, the repeats spread out, so that keys are
  // found again after the table has grown.
  for (std::uint32_t round = 0; round < 3; ++round) {
    for (std::uint32_t i = 0; i < 20000; ++i) {
      const std::uint32_t n = (i * 7919 + round * 13) % 20000;
      const std::string key = KeyOf(n);
      const exec::DistinctKeys::Found found = Insert(set, key);
      const auto at = held.find(key);
      if (at != held.end()) {
        ASSERT_EQ(found, exec::DistinctKeys::kPresent) << n;
      } else if (found == exec::DistinctKeys::kAdded) {
        ASSERT_FALSE(full) << "a key taken after one was refused";
        held.emplace(key, set.size() - 1);
      } else {
        ASSERT_EQ(found, exec::DistinctKeys::kFull) << n;
        full = true;
        ++refused;
      }
    }
  }
  ASSERT_TRUE(full);
  ASSERT_GT(held.size(), 1000u);
  EXPECT_EQ(set.size(), held.size());
  EXPECT_EQ(refused, 3 * (20000 - held.size()));
  for (const auto& [key, number] : held)
    ASSERT_EQ(std::memcmp(set.Key(number), key.data(), key.size()), 0);
}

}  // namespace
