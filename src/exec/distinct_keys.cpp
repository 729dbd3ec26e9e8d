// DistinctKeys: open addressing over key numbers, keys in whole words.
#include "exec/distinct_keys.h"

#include <algorithm>
#include <new>

namespace exec {

DistinctKeys::DistinctKeys(std::size_t keyLength, std::size_t memoryBytes)
    : words_(keyLength == 0 ? 1 : (keyLength + 7) / 8), memoryBytes_(memoryBytes) {}

std::size_t DistinctKeys::MostKeys() const {
  // The keys of the largest table the budget allows, reserved at once: the
  // memory is only address space until keys fill it, and the keys are then
  // never copied as the table grows.
  std::size_t keys = 8;
  while (keys * 4 * sizeof(std::uint32_t) + keys * 2 * words_ * sizeof(std::uint64_t) <= memoryBytes_ &&
         keys * 2 < 0xFFFFFFFFu)
    keys *= 2;
  return keys;
}

bool DistinctKeys::Grow() {
  const std::size_t places = table_.empty() ? 16 : table_.size() * 2;
  const std::size_t keys = places / 2;
  // The table at its next size and the keys it then takes must fit.
  if (places * sizeof(std::uint32_t) + keys * words_ * sizeof(std::uint64_t) > memoryBytes_ ||
      keys >= 0xFFFFFFFFu)
    return false;
  unsigned shift = 64;
  for (std::size_t p = places; p > 1; p >>= 1) --shift;
  const unsigned indexBits = 64 - shift;
  const std::uint32_t tagMask = indexBits >= 32 ? 0 : ~std::uint32_t{0} << indexBits;
  try {
    std::vector<std::uint32_t> table(places, 0);
    const std::size_t mask = places - 1;
    for (std::uint32_t i = 0; i < count_; ++i) {
      const std::uint64_t h = Hash(keys_.data() + i * words_);
      std::size_t at = static_cast<std::size_t>(h >> shift);
      while (table[at] != 0) at = (at + 1) & mask;
      table[at] = ((static_cast<std::uint32_t>(h >> 32) << (indexBits & 31)) & tagMask) | (i + 1);
    }
    if (keys_.capacity() < keys * words_) keys_.reserve(MostKeys() * words_);
    table_ = std::move(table);
  } catch (const std::bad_alloc&) {
    return false;
  }
  shift_ = shift;
  tagMask_ = tagMask;
  limit_ = static_cast<std::uint32_t>(keys);
  return true;
}

void DistinctKeys::Clear() {
  keys_.clear();
  std::fill(table_.begin(), table_.end(), 0u);
  count_ = 0;
  full_ = false;
}

void DistinctKeys::StopLookups() {
  std::vector<std::uint32_t>().swap(table_);
  // As many keys as the largest table would take, so that sorting them
  // needs no more memory than sorting a full set.
  appendLimit_ = MostKeys();
  try {
    keys_.reserve(appendLimit_ * words_);
  } catch (const std::bad_alloc&) {
    // The keys grow as they come.
  }
}

// Append past the memory reserved: the keys grow, unless the limit is met
// or memory runs short.
bool DistinctKeys::AppendGrowing(const std::uint64_t* key) {
  if (count_ >= appendLimit_) return false;
  try {
    const std::size_t end = keys_.size();
    keys_.resize(end + words_);
    for (std::size_t i = 0; i < words_; ++i) keys_[end + i] = key[i];
  } catch (const std::bad_alloc&) {
    return false;
  }
  ++count_;
  return true;
}

DistinctKeys::Found DistinctKeys::Insert(const std::uint64_t* key, std::uint64_t hash) {
  // An entry is the key's number + 1 in its low bits and, above them, hash
  // bits the place does not use, which rule out most other keys unread.
  const std::uint64_t h = hash;
  const unsigned indexBits = 64 - shift_;
  std::uint32_t tag = (static_cast<std::uint32_t>(h >> 32) << (indexBits & 31)) & tagMask_;
  std::size_t at = 0;
  if (!table_.empty()) {
    const std::size_t mask = table_.size() - 1;
    at = static_cast<std::size_t>(h >> shift_);
    for (std::uint32_t e; (e = table_[at]) != 0; at = (at + 1) & mask)
      if ((e & tagMask_) == tag && Same(keys_.data() + ((e & ~tagMask_) - 1) * words_, key))
        return kPresent;
  }
  if (full_) return kFull;
  if (count_ == limit_) {
    if (!Grow()) {
      full_ = true;
      return kFull;
    }
    const std::size_t grown = table_.size() - 1;
    tag = (static_cast<std::uint32_t>(h >> 32) << ((64 - shift_) & 31)) & tagMask_;
    at = static_cast<std::size_t>(h >> shift_);
    while (table_[at] != 0) at = (at + 1) & grown;
  }
  const std::size_t end = keys_.size();
  keys_.resize(end + words_);
  for (std::size_t i = 0; i < words_; ++i) keys_[end + i] = key[i];
  table_[at] = tag | ++count_;
  return kAdded;
}

}  // namespace exec
