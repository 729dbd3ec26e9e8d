// GROUP BY and aggregates: groups folded in memory as the rows arrive, and
// over the sorted sort file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "exec/evaluate.h"
#include "exec/result_file.h"
#include "exec/sort.h"

namespace exec {

// Work space for NUMERIC sums and comparisons, sized once for the widest
// aggregate field.
struct FoldSpace {
  std::vector<char> a, b, sum;
};

// One aggregate of the group record, as folding needs it.
struct FoldStep {
  std::uint32_t at = 0;     // 0-based position of the field
  std::uint32_t width = 0;  // the field's width (its null byte follows)
  std::int16_t type = 0;    // the aggregate's value type
  std::uint16_t function = 0;
  std::int32_t average = -1;  // for AVG, the number of its count; else -1
};

// The groups of a GROUP BY folded in memory, one group record per key area
// (the record's first keyLength bytes), in the layout of the sort file's
// records and by the same folding as GroupSortFile, coming out in the order
// of `order` (which must tell every two different key areas apart: the
// grouped sort specification with the whole key area as its last key).
//
// Memory is bounded: when a new group finds no room, the groups held are
// written, in order and folded as far as they are, as one run of a spill
// file and the table starts afresh; Finish merges the runs, folding the
// parts of a group that several runs hold. A row whose key holds a number
// that is not a number (NaN), which no order places, is never held: it is
// left to the caller, and so is its group.
//
// Rows that arrive in the order of their groups (a table stored by its key)
// need no hashing and no sort: while every new group comes after the one
// before, groups are only appended, and the first row out of order builds
// the hash table over the groups held.
class GroupTable {
 public:
  GroupTable(ParseTree& tree, NodeIndex firstAggregate, std::size_t recordLength,
             std::size_t keyLength, std::size_t memoryBytes, const SortSpec& order);
  // False when the work space could not be allocated or the aggregates do
  // not fit the record.
  bool ok() const { return ok_; }
  // Folds the sort record of one row into its group (held true), or leaves
  // it to the caller (held false). 0, 1001, 1011, 1019, 1045 (the spill file
  // failed) or 1050.
  int Add(const unsigned char* record, bool& held);
  // The same for `count` records of `length_` bytes one after another, in
  // their order, held[i] for record i; the table's memory is fetched ahead.
  int Add(const unsigned char* records, std::size_t count, bool* held);
  // Appends every group's finished record (AVG divided out) in the order,
  // count the number of them. 0, 1001, 1011, 1019, 1045 or 1050.
  //
  // With `file` given, out (written to it) must hold nothing yet: when the
  // groups spilled in order and there is no AVG, the spill file already
  // holds the finished groups in order, and it is exchanged for `file`
  // instead of copied into out.
  int Finish(RecordWriter& out, std::uint32_t& count, TempFile* file = nullptr);
  // Groups held in memory now, and runs written to the spill file so far.
  std::uint32_t size() const { return count_; }
  std::uint32_t runs() const { return static_cast<std::uint32_t>(runs_.size()); }

 private:
  struct Run {
    std::uint64_t first = 0, count = 0;  // in spill records
  };
  bool Grow();
  bool Place(std::uint32_t hash, std::uint32_t group);
  int Add(const unsigned char* record, const std::uint32_t* hash, bool& held);
  int LeaveOrder();
  unsigned char* Group(std::uint32_t g) { return records_.data() + std::size_t{g} * spillLength_; }
  std::uint64_t Prefix(const unsigned char* record) const;
  int SortGroups();
  int Spill();
  int Merge(int source, const Run* runs, std::size_t count, RecordWriter& out, bool finish,
            std::uint32_t& written);

  ParseTree& tree_;
  std::vector<FoldStep> steps_;
  std::size_t averages_ = 0;
  std::size_t length_;       // the group record
  std::size_t keyLength_;
  std::size_t spillLength_;  // the group record and its AVG counts
  std::size_t memory_;
  SortSpec order_;
  std::vector<std::uint32_t> numberKeys_;  // 0-based starts of the order's 8-byte number keys
  std::size_t maxGroups_ = 0;
  std::size_t maxPlaces_ = 0;
  std::vector<unsigned char> records_;  // spill records (group record, counts), by group number
  std::vector<std::uint64_t> places_;   // hash << 32 | group number + 1; 0 free
  // After SortGroups: the group numbers in the order, each in the low half
  // of a word whose high half is the group's order prefix.
  std::vector<std::uint64_t> sorted_, scratch_;
  // While the groups come in order: the first record of the last one (it
  // may have been spilled), whose key area the order compares.
  bool inOrder_ = true;
  std::vector<unsigned char> lastKey_;
  std::uint32_t count_ = 0;
  TempFile spill_;
  std::optional<RecordWriter> spillOut_;
  std::vector<Run> runs_;
  std::uint64_t spilled_ = 0;  // records in the spill file
  FoldSpace work_;
  bool ok_ = false;
};

// The one group of aggregates without GROUP BY, folded in memory from the
// sort records of its rows in the order they arrive, by the same folding as
// GroupSortFile gives the rows of an unsorted sort file.
class OneGroup {
 public:
  OneGroup(const ParseTree& tree, NodeIndex firstAggregate, std::size_t recordLength);
  // False when the work space could not be allocated or the aggregates do
  // not fit the record.
  bool ok() const { return ok_; }
  // Folds the sort record of one row into the group. 0, 1011 (a NUMERIC sum
  // wider than its field) or 1050.
  int Add(const unsigned char* record);
  // The same as Add for each of `rows` rows whose sort record is record,
  // where every aggregate is COUNT(*) at a single addition.
  int AddRows(const unsigned char* record, std::uint32_t rows);
  // True until a row is added.
  bool empty() const { return empty_; }
  // The finished group record (AVG divided out), recordLength bytes; the
  // group takes no more rows after it.
  const unsigned char* Finish();

 private:
  std::vector<FoldStep> steps_;
  std::size_t length_;
  std::vector<unsigned char> group_;  // the group record and its AVG counts
  FoldSpace work_;
  bool empty_ = true;
  bool ok_ = false;
};

}  // namespace exec

// Folds each run of records of the statement's sorted sort file (tempFile,
// rowCount records) whose key areas are equal into one group record of the
// same layout: AVG, COUNT, MAX, MIN and SUM computed in the aggregate fields,
// NULL arguments ignored, an aggregate NULL when all its arguments were. The
// group file replaces the sort file (tempHoldsRows 0, currentRow -1, rowCount
// the groups). HAVING is left to fetching (NextSortRecord). With no records
// nothing is done. 0, 1001, 1011 (a NUMERIC sum wider than its field), 1019
// or 1050.
int GroupSortFile(ExecContext& cx);
