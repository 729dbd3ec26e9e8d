// Temporary result files and buffered record access.
#include "exec/result_file.h"

#include <cstring>
#include <new>

#include "exec/sort_files.h"
#include "platform/env.h"
#include "resources/messages.h"

namespace exec {

namespace {

// Records are moved in blocks of about this size.
constexpr std::size_t kBlockBytes = 1 << 16;

// Most keys in S(...).
constexpr int kMostKeys = 20;

// Rounds the block down to whole records, so a full buffer ends on a record boundary: 100-byte
// records give 655 of them, 65500 bytes. A record of a block or more gets a buffer for just one.
// An empty vector stands for both a zero length and failed allocation, and ok() reports it.
std::vector<unsigned char> BlockBuffer(std::size_t recordLength) {
  std::vector<unsigned char> buffer;
  if (recordLength == 0) return buffer;
  const std::size_t records = recordLength >= kBlockBytes ? 1 : kBlockBytes / recordLength;
  try {
    buffer.resize(records * recordLength);
  } catch (const std::bad_alloc&) {
    buffer.clear();
  }
  return buffer;
}

}  // namespace

bool TempFile::Create() {
  Discard();
  handle_ = platform::CreateTempFile();
  return handle_ >= 0;
}

bool TempFile::Rewind() { return handle_ >= 0 && platform::SeekFile(handle_, 0, 0) == 0; }

void TempFile::Discard() {
  if (handle_ >= 0) platform::CloseFile(handle_);
  handle_ = -1;
}

void TempFile::Adopt(ExecContext& cx, bool holdsRows) {
  DiscardResultFile(cx);
  cx.tempFile = handle_;
  cx.tempHoldsRows = holdsRows ? 1 : 0;
  // The destructor closes whatever handle_ still holds, so it must be cleared once the statement
  // has the file.
  handle_ = -1;
}

RecordWriter::RecordWriter(int file, std::size_t recordLength)
    : file_(file), recordLength_(recordLength), buffer_(BlockBuffer(recordLength)) {}

// A buffer that has just filled is not written until the next Append or an explicit Flush. Nothing
// flushes on destruction, so the caller must end with Flush or lose the last records.
int RecordWriter::Append(const unsigned char* record) {
  if (used_ + recordLength_ > buffer_.size())
    if (int rc = Flush()) return rc;
  std::memcpy(buffer_.data() + used_, record, recordLength_);
  used_ += recordLength_;
  return 0;
}

int RecordWriter::Flush() {
  std::size_t done = 0;
  while (done < used_) {
    // A write may take fewer bytes than asked, so the loop goes on from done until the buffer is
    // out.
    const long n = platform::WriteFile(file_, buffer_.data() + done, used_ - done);
    if (n <= 0) return kErrOrderBy;
    done += static_cast<std::size_t>(n);
  }
  used_ = 0;
  return 0;
}

RecordReader::RecordReader(int file, std::size_t recordLength)
    : file_(file), recordLength_(recordLength), buffer_(BlockBuffer(recordLength)) {}

int RecordReader::Next(unsigned char* out) {
  if (at_ + recordLength_ > have_) {
    // Keep a partial record at the front and fill up behind it.
    const std::size_t rest = have_ - at_;
    if (rest != 0) std::memmove(buffer_.data(), buffer_.data() + at_, rest);
    have_ = rest;
    at_ = 0;
    while (have_ < recordLength_) {
      // Asks for all the free space, not just one record, so a read can end inside a record; the
      // next refill moves that piece to the front.
      const long n = platform::ReadFile(file_, buffer_.data() + have_, buffer_.size() - have_);
      if (n < 0) return -1;
      // The end of the file is a normal end only when no bytes are left over. With 100-byte
      // records and a 250-byte file, two calls return 1 and the third finds 50 bytes and returns
      // -1.
      if (n == 0) return have_ == 0 ? 0 : -1;
      have_ += static_cast<std::size_t>(n);
    }
  }
  std::memcpy(out, buffer_.data() + at_, recordLength_);
  at_ += recordLength_;
  return 1;
}

namespace {

std::uint64_t Load8(const unsigned char* p) {
  std::uint64_t w;
  std::memcpy(&w, p, 8);
  return w;
}

std::uint64_t Load4(const unsigned char* p) {
  std::uint32_t w;
  std::memcpy(&w, p, 4);
  return w;
}

std::uint32_t HashBytes(const unsigned char* p, std::size_t n) {
  std::uint64_t h = 0x9E3779B97F4A7C15ull ^ n;
  std::uint64_t last = 0;
  if (n >= 8) {
    // Whole words, the last one ending at the key's end (it may overlap
    // the one before).
    for (; n > 8; p += 8, n -= 8) {
      h = (h ^ Load8(p)) * 0xFF51AFD7ED558CCDull;
      h ^= h >> 32;
    }
    // The loop leaves 1 to 8 bytes, and this load reaches back to make a full word. For 20 bytes
    // it mixes the words at 0 and 8, then loads bytes 12 to 19.
    last = Load8(p + n - 8);
  } else if (n >= 4) {
    // Two loads cover 4 to 7 bytes, overlapping where needed: for 5 bytes they take bytes 0 to 3
    // and 1 to 4.
    last = Load4(p) | Load4(p + n - 4) << 32;
  } else {
    for (std::size_t i = 0; i < n; ++i) last |= static_cast<std::uint64_t>(p[i]) << (8 * i);
  }
  h ^= last;
  // Every input bit reaches the low bits, which pick the place.
  h ^= h >> 33;
  h *= 0xFF51AFD7ED558CCDull;
  h ^= h >> 33;
  h *= 0xC4CEB9FE1A85EC53ull;
  h ^= h >> 33;
  return static_cast<std::uint32_t>(h);
}

}  // namespace

KeySet::KeySet(std::size_t keyLength, std::size_t memoryBytes)
    : keyLength_(keyLength == 0 ? 1 : keyLength), memoryBytes_(memoryBytes) {}

bool KeySet::Grow() {
  // The size stays a power of two, because the probes wrap with size - 1 as a mask.
  const std::size_t places = table_.empty() ? 16 : table_.size() * 2;
  // The table at its next size and the keys it can then take (half its
  // places) must fit the budget.
  const std::size_t perKey = keyLength_ + 2 * sizeof(std::uint32_t);
  // With 8-byte keys, 16 places need 64 + 8 * 16 = 192 bytes and 32 places need 384, so a budget
  // of 300 stops the set at 8 keys.
  if (places * sizeof(std::uint32_t) + places / 2 * perKey > memoryBytes_ ||
      places / 2 >= 0xFFFFFFFFu)
    return false;
  try {
    std::vector<std::uint32_t> table(places, 0);
    const std::size_t mask = places - 1;
    // The stored hashes are enough to place the keys again; they are known to differ, so none are
    // compared.
    for (std::uint32_t i = 0; i < count_; ++i) {
      std::size_t at = hashes_[i] & mask;
      while (table[at] != 0) at = (at + 1) & mask;
      table[at] = i + 1;
    }
    // Room for every key the new table may take is reserved before the table is replaced. If
    // memory runs out the old table still serves, and the appends in Insert need no reallocation.
    keys_.reserve(places / 2 * keyLength_);
    hashes_.reserve(places / 2);
    table_ = std::move(table);
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

bool KeySet::Lookup(const unsigned char* key, std::uint32_t hash, std::uint32_t& index) const {
  if (table_.empty()) return false;
  const std::size_t mask = table_.size() - 1;
  // At most half the places are taken and keys are never removed, so the probe always meets a free
  // place and may stop there.
  for (std::size_t at = hash & mask; table_[at] != 0; at = (at + 1) & mask) {
    const std::uint32_t i = table_[at] - 1;
    if (hashes_[i] == hash && std::memcmp(Key(i), key, keyLength_) == 0) {
      index = i;
      return true;
    }
  }
  return false;
}

bool KeySet::Find(const unsigned char* key, std::uint32_t& index) const {
  return Lookup(key, HashBytes(key, keyLength_), index);
}

KeySet::Found KeySet::Insert(const unsigned char* key, std::uint32_t& index) {
  const std::uint32_t hash = HashBytes(key, keyLength_);
  if (Lookup(key, hash, index)) return kPresent;
  if (full_) return kFull;
  // Keeps the table at most half full: 16 places take 8 keys, and the ninth makes it grow. The
  // empty table grows on the first key.
  if ((count_ + 1) * 2 > table_.size() && !Grow()) {
    // From here on new keys are refused without another try at growing, while keys already present
    // are still found.
    full_ = true;
    return kFull;
  }
  const std::size_t mask = table_.size() - 1;
  std::size_t at = hash & mask;
  while (table_[at] != 0) at = (at + 1) & mask;
  keys_.insert(keys_.end(), key, key + keyLength_);
  hashes_.push_back(hash);
  index = count_++;
  // count_ has just been raised, so it is the key's number plus one, as the table stores it.
  table_[at] = count_;
  return kAdded;
}

// The start is written as given, and ParseSortSpec counts positions from 1 and rejects 0.
std::string ByteKey(std::uint32_t start, std::uint32_t length, bool descending) {
  return std::to_string(start) + "," + std::to_string(length) + ",C," + (descending ? "D" : "A");
}

std::string WithExtraKeys(const char* specification, const std::vector<std::string>& keys,
                          bool replaceWhenFull) {
  std::string spec = specification ? specification : "";
  const std::size_t open = spec.find("S(");
  const std::size_t close = open == std::string::npos ? open : spec.find(')', open);
  if (close == std::string::npos || keys.empty()) return spec;
  int commas = 0;
  for (std::size_t i = open + 2; i < close; ++i)
    if (spec[i] == ',') ++commas;
  // Each key has four fields, so k keys hold 4k - 1 commas: 7 commas make (7 + 1) / 4 = 2 keys.
  // Empty parentheses are told apart first.
  const int have = close == open + 2 ? 0 : (commas + 1) / 4;
  std::string extra;
  for (const std::string& key : keys) extra += (extra.empty() ? "" : ",") + key;
  const int wanted = static_cast<int>(keys.size());
  if (have + wanted <= kMostKeys)
    return spec.substr(0, close) + (have == 0 ? "" : ",") + extra + spec.substr(close);
  if (!replaceWhenFull || wanted > kMostKeys) return spec;
  // Only the text between the parentheses is exchanged; the record length and other parts of the
  // specification stay.
  return spec.substr(0, open + 2) + extra + spec.substr(close);
}

}  // namespace exec
