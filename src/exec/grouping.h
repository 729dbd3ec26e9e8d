// GROUP BY and aggregates: groups folded in memory as the rows arrive, and
// over the sorted sort file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "exec/evaluate.h"
#include "exec/result_file.h"

namespace exec {

// Work space for NUMERIC sums and comparisons, sized once for the widest
// aggregate field.
struct FoldSpace {
  std::vector<char> a, b, sum;
};

// The groups of a GROUP BY folded in memory, one group record per key area
// (the record's first keyLength bytes), in the layout of the sort file's
// records and by the same folding as GroupSortFile. Memory is bounded: past
// its budget no new group is taken and the caller writes such rows to the
// sort file (their groups are then never held here, so the two sets of
// groups do not meet).
class GroupTable {
 public:
  GroupTable(ParseTree& tree, NodeIndex firstAggregate, std::size_t recordLength,
             std::size_t keyLength, std::size_t memoryBytes);
  // False when the work space could not be allocated.
  bool ok() const { return ok_; }
  // Folds the sort record of one row into its group, starting the group when
  // it is new and there is room (held true); held false when there is no
  // room, and the record is left to the caller. 0, 1001, 1011 or 1050.
  int Add(const unsigned char* record, bool& held);
  // Appends every group's finished record (AVG divided out), in the order
  // the groups began. 0 or 1045.
  int WriteTo(RecordWriter& out);
  std::uint32_t size() const { return keys_.size(); }

 private:
  ParseTree& tree_;
  NodeIndex first_;
  std::size_t length_;
  std::size_t recordMemory_;
  KeySet keys_;
  std::vector<unsigned char> records_;  // group records, by group number
  std::vector<double> counts_;          // per group, one count per AVG aggregate
  std::vector<NodeIndex> averages_;     // the AVG aggregates
  FoldSpace work_;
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
