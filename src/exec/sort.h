// The sort utility: sorts a file of fixed-length records by a short
// specification text, with bounded memory.
//
// Sort specification text, scanned left to right (other characters are skipped):
//   S(start,length,type,order[,start,length,type,order...])  up to 20 keys,
//       most significant first; start 1-based; type C or W (bytes), N (number
//       text padded with blanks) or E (8-byte double, machine order); order A
//       ascending, any other letter descending.
//   F(FIX,n)              the record length, at least 1.
//   DUPO(Bw,start,length) after sorting, of consecutive records whose bytes
//                         start..start+length-1 are equal only the last stays.
//   W(...)                ignored.
//
// Runs of the memory size are sorted with an unstable quicksort, then merged
// k ways; equal records of different runs keep the order of their runs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace exec {

struct SortKey {
  std::uint16_t start;   // 0-based
  std::uint16_t length;
  char type;             // 'C', 'N' or 'E' ('W' is stored as 'C')
  std::uint32_t descending;
};

struct SortSpec {
  std::uint16_t dupLength = 0, dupStart = 0;  // dupLength 0: keep duplicates
  SortKey keys[20] = {};
  std::uint16_t keyCount = 0;
  std::uint16_t recordLength = 0;
  // The run being sorted (first record, records in it) and records per run.
  std::uint64_t runStart = 0;
  std::uint32_t runLength = 0;
  std::uint32_t runMax = 0;
};

// Memory for one run (and for the merge buffers, which reuse it).
inline constexpr std::size_t kSortMemory = 4u << 20;

// 0, or 1045 for a text with more than 20 keys, a number that does not fit,
// a missing or zero record length, an unknown key type, or a key or
// duplicate window that reaches past the end of the record.
int ParseSortSpec(const char* text, SortSpec& spec);

// 0 when a sorts strictly before b, 1 otherwise (after b, or all keys equal).
int CompareRecords(const SortSpec& spec, const unsigned char* a, const unsigned char* b);

// Sorts the fixed-length records of the open file `input` into the open,
// writable file `output` (the same handle to sort in place) by
// `specification`. Returns 0 or 1045; recordCount is the number of records
// in the sorted output, which holds exactly those records afterwards. The
// input is left as it was unless it is the output. After a failure the
// output's contents are undefined. File positions are left anywhere.
int SortFile(int input, int output, const char* specification, std::uint32_t& recordCount);
// The same with memoryBytes in place of kSortMemory (at least two records are
// always used), so that small inputs can be cut into many runs.
int SortFile(int input, int output, const char* specification, std::uint32_t& recordCount,
             std::size_t memoryBytes);
// The same over files named by path (`output` an existing file, or the same
// name to sort in place).
int SortFile(const std::string& input, const std::string& output, const char* specification,
             std::uint32_t& recordCount);
// The same with memoryBytes in place of kSortMemory (at least two records are
// always used), so that small inputs can be cut into many runs.
int SortFile(const std::string& input, const std::string& output, const char* specification,
             std::uint32_t& recordCount, std::size_t memoryBytes);

// Reads (writes) length bytes at offset of an open file; false on a failure
// or a short read (write).
bool ReadAt(int file, std::uint64_t offset, unsigned char* buffer, std::size_t length);
bool WriteAt(int file, std::uint64_t offset, const unsigned char* buffer, std::size_t length);

// Sorts records as they are appended, with the memory SortFile would use,
// into the same order SortFile gives a file of the same records: runs of the
// same size sorted alike, then merged alike. Saves writing the records to a
// file and reading them back before the sort.
class RunSorter {
 public:
  // The sort specification text as for SortFile; memoryBytes as for SortFile.
  // With keepBytes, full runs stay in memory, in order, while together they
  // take at most keepBytes, instead of going to the scratch file (past it,
  // they all go there and the sort goes on as without it); the runs and
  // so the order of equal keys are the same either way.
  explicit RunSorter(const char* specification, std::size_t memoryBytes = kSortMemory,
                     std::size_t keepBytes = 0);
  ~RunSorter();
  RunSorter(const RunSorter&) = delete;
  RunSorter& operator=(const RunSorter&) = delete;

  // False when the sort specification does not parse (as SortFile: 1045).
  bool ok() const { return state_ != nullptr; }
  // Takes one record of the sort specification's record length: 0 or 1045.
  int Append(const unsigned char* record);
  // The same in two steps, without copying the record: Reserve gives the
  // place of the next record (record length bytes, holding the bytes of an
  // earlier record, or zeros), null on a failure (as Append: 1045); the
  // caller writes the record there and Commit takes it (0 or 1045). A place
  // reserved and not taken is given again by the next Reserve.
  unsigned char* Reserve();
  int Commit();
  // Writes the sorted (and, with a duplicate window, thinned) records to the
  // open, writable file output from its start, which then holds exactly
  // those; recordCount their number. 0 or 1045. Called once.
  int Finish(int output, std::uint32_t& recordCount);
  // Instead of Finish, for a sort without a duplicate window: sorts the
  // records as Finish would but writes no output; Read then hands them in
  // that order. recordCount their number. 0 or 1045. Called once.
  int FinishInOrder(std::uint32_t& recordCount);
  // After FinishInOrder: the next records in order, up to most of them, into
  // out (most records of the record length); got how many, 0 at the end.
  // 0, or 1045 when the spilled runs cannot be read (no record comes after
  // that).
  int Read(unsigned char* out, std::size_t most, std::size_t& got);
  // True when the sort specification has a duplicate window.
  bool DropsDuplicates() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace exec
