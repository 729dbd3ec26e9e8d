// The set of value keys DISTINCT has met, in bounded memory.
//
// A key is the value bytes of one DISTINCT record (its fields and null
// bytes, without the row ordinal). Keys are held in whole 8-byte words, the
// bytes past the key's length zero, so that hashing and comparing a key cost
// a few word operations and no byte loop; the caller builds each row's key
// in such a word buffer (KeyWords) and the set copies it only when the key
// is new.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace exec {

class DistinctKeys {
 public:
  enum Found : int { kAdded = 0, kPresent = 1, kFull = -1 };
  // keyLength >= 1; memoryBytes bounds the keys and the table together.
  DistinctKeys(std::size_t keyLength, std::size_t memoryBytes);

  // Words of one key (keyLength rounded up to whole words).
  std::size_t words() const { return words_; }
  // kPresent when the key is in the set; kAdded when it is new and was
  // taken (its number is size() - 1); kFull when it is new and there is no
  // room for it. key points at words() words.
  Found Insert(const std::uint64_t* key) { return Insert(key, Hash(key)); }
  // The same with the key's Hash already at hand.
  Found Insert(const std::uint64_t* key, std::uint64_t hash);
  std::uint64_t Hash(const std::uint64_t* key) const {
    std::uint64_t h = 0x9E3779B97F4A7C15ull;
    for (std::size_t i = 0; i < words_; ++i) {
      h = (h ^ key[i]) * 0xBF58476D1CE4E5B9ull;
      h ^= h >> 31;
    }
    // The place comes from the high bits of the product, which every input
    // bit reaches.
    return h * 0x94D049BB133111EBull;
  }
  // Starts loading the table place where Insert will look for key, so that
  // a caller with several keys at hand waits for memory once for all; a
  // table that stays in the cache is not asked for.
  void Prefetch(std::uint64_t hash) const {
#if defined(__GNUC__) || defined(__clang__)
    if (table_.size() > kCachedPlaces) __builtin_prefetch(table_.data() + (hash >> shift_));
#endif
  }
  std::uint32_t size() const { return count_; }
  // Forgets every key (the memory stays), so the set takes keys again.
  void Clear();
  // For keys that hardly repeat: the table goes, and from then on keys are
  // only taken, by Append, without being looked up, so a key may be held
  // more than once (numbered in the order taken; the caller drops repeats
  // after sorting), up to as many keys as the largest table would hold.
  void StopLookups();
  // Takes key unlooked-up (after StopLookups); false when there is no room.
  // Inline while the reserved memory holds it: a key costs a copy of its
  // words.
  bool Append(const std::uint64_t* key) {
    if (count_ >= appendLimit_ || keys_.capacity() - keys_.size() < words_) return AppendGrowing(key);
    keys_.insert(keys_.end(), key, key + words_);
    ++count_;
    return true;
  }
  // True when the keys numbered a and b are equal.
  bool SameKeys(std::uint32_t a, std::uint32_t b) const {
    return Same(keys_.data() + a * words_, keys_.data() + b * words_);
  }
  // The bytes of the key numbered index (keyLength of them).
  const unsigned char* Key(std::uint32_t index) const {
    return reinterpret_cast<const unsigned char*>(keys_.data() + index * words_);
  }

 private:
  // Table places (4 bytes each) that stay in the nearest cache.
  static constexpr std::size_t kCachedPlaces = 4096;
  bool Same(const std::uint64_t* a, const std::uint64_t* b) const {
    for (std::size_t i = 0; i < words_; ++i)
      if (a[i] != b[i]) return false;
    return true;
  }
  bool AppendGrowing(const std::uint64_t* key);
  bool Grow();
  std::size_t MostKeys() const;

  std::size_t words_;
  std::size_t memoryBytes_;
  unsigned shift_ = 64;                // 64 - log2(table size)
  std::uint32_t tagMask_ = 0;          // the hash bits of an entry
  std::vector<std::uint64_t> keys_;    // count_ keys of words_ words
  std::vector<std::uint32_t> table_;   // key number + 1, 0 for a free place
  std::uint32_t count_ = 0;
  std::uint32_t limit_ = 0;            // keys the table takes before it grows
  bool full_ = false;
  std::size_t appendLimit_ = 0;        // keys Append takes; 0 while looking up
};

// A key being built: words() words, the bytes past the key's length kept zero.
class KeyWords {
 public:
  explicit KeyWords(std::size_t words) : words_(words, 0) {}
  unsigned char* bytes() { return reinterpret_cast<unsigned char*>(words_.data()); }
  const std::uint64_t* data() const { return words_.data(); }

 private:
  std::vector<std::uint64_t> words_;
};

}  // namespace exec
