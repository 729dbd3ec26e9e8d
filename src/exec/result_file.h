// Building blocks of the result-file steps (sort files, DISTINCT, OR-union,
// grouping): a temporary file that deletes itself unless handed over, and
// buffered sequential record writing and reading.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "exec/evaluate.h"

namespace exec {

// A temporary file made by one step (platform::CreateTempFile: it has no
// name to reopen or delete, and goes with its handle). Until Adopt hands it
// to the statement it is closed when the object goes, so no failure path of
// a step leaves a file behind.
class TempFile {
 public:
  TempFile() = default;
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  ~TempFile() { Discard(); }

  // Creates a new empty file open for reading and writing. False on failure.
  bool Create();
  // Puts the file position back at the start, for reading what was
  // written; false on failure.
  bool Rewind();
  // Closes the file (and so deletes it), if there is one.
  void Discard();
  // Makes this file the statement's result file (the earlier one, if any,
  // is discarded); the object no longer owns it.
  void Adopt(ExecContext& cx, bool holdsRows);

  // Exchanges the files of the two objects.
  void Swap(TempFile& other) { std::swap(handle_, other.handle_); }

  int handle() const { return handle_; }

 private:
  int handle_ = -1;
};

// Whole records appended through a buffer, so a row costs no system call.
class RecordWriter {
 public:
  RecordWriter(int file, std::size_t recordLength);
  // False when the buffer cannot be allocated.
  bool ok() const { return !buffer_.empty(); }
  // 0, or 1045 when the file did not take all bytes.
  int Append(const unsigned char* record);
  int Flush();

 private:
  int file_;
  std::size_t recordLength_;
  std::vector<unsigned char> buffer_;
  std::size_t used_ = 0;
};

// Whole records read in order through a buffer.
class RecordReader {
 public:
  RecordReader(int file, std::size_t recordLength);
  bool ok() const { return !buffer_.empty(); }
  // 1 with the next record copied to out, 0 at the end, -1 on a read
  // failure or a partial record.
  int Next(unsigned char* out);

 private:
  int file_;
  std::size_t recordLength_;
  std::vector<unsigned char> buffer_;
  std::size_t have_ = 0;
  std::size_t at_ = 0;
};

// A set of fixed-length byte strings (keys) in bounded memory, each given
// the number of its insertion (0, 1, ...). Used to drop duplicate DISTINCT
// records and to find a row's group before anything is sorted; past its
// budget it takes no new keys and the caller falls back to the sort files.
class KeySet {
 public:
  enum Found : int { kAdded = 0, kPresent = 1, kFull = -1 };
  // keyLength >= 1; memoryBytes bounds the keys and the table together.
  KeySet(std::size_t keyLength, std::size_t memoryBytes);
  // kPresent with index the key's number, kAdded when it is new (index its
  // new number), kFull when it is new and there is no room for it.
  Found Insert(const unsigned char* key, std::uint32_t& index);
  // True with index the key's number when the key is in the set.
  bool Find(const unsigned char* key, std::uint32_t& index) const;
  std::uint32_t size() const { return count_; }
  // The key numbered index.
  const unsigned char* Key(std::uint32_t index) const { return keys_.data() + index * keyLength_; }

 private:
  bool Grow();
  bool Lookup(const unsigned char* key, std::uint32_t hash, std::uint32_t& index) const;
  std::size_t keyLength_;
  std::size_t memoryBytes_;
  std::vector<unsigned char> keys_;   // count_ keys one after another
  std::vector<std::uint32_t> table_;  // key number + 1, 0 for a free place
  std::vector<std::uint32_t> hashes_; // per key number, its hash
  std::uint32_t count_ = 0;
  bool full_ = false;
};

// A sort key over bytes [start, start + length) as text ("6,19,C,A").
std::string ByteKey(std::uint32_t start, std::uint32_t length, bool descending = false);

// Sort specification text of a file step with extra keys appended as the
// least significant ones. The file steps use them so that records the stored
// keys find equal but whose bytes (null bytes included) differ still sort
// apart: keys compare values only, and a NULL number is written as 0.0 with
// an 'N' null byte, so without them the sort could interleave NULLs with
// zeros, splitting groups and keeping duplicates. When the keys do not fit
// (at most 20), the sort text is returned as it is, or with only the
// extra keys when replaceWhenFull is set (for the DISTINCT sort, whose own
// order does not matter).
std::string WithExtraKeys(const char* specification, const std::vector<std::string>& keys,
                          bool replaceWhenFull);

}  // namespace exec
