// GroupTable: groups folded in memory; GroupSortFile: one pass over the
// sorted records with two record buffers.
#include "exec/grouping.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "exec/decimal.h"
#include "exec/result_file.h"
#include "platform/env.h"
#include "resources/messages.h"

using exec::RecordReader;
using exec::RecordWriter;
using exec::TempFile;

namespace {

bool Valid(const ParseTree& tree, NodeIndex node) { return node < tree.nodes.size(); }

using Work = exec::FoldSpace;

// A NUMERIC field without its padding blanks, terminated, in out.
void FieldText(const unsigned char* field, std::uint32_t width, std::vector<char>& out) {
  std::uint32_t n = width;
  while (n > 0 && field[n - 1] == ' ') --n;
  std::memcpy(out.data(), field, n);
  out[n] = '\0';
}

double ReadDouble(const unsigned char* field) {
  double v;
  std::memcpy(&v, field, 8);
  return v;
}
void WriteDouble(unsigned char* field, double v) { std::memcpy(field, &v, 8); }

// Starts a group at its first record: the AVG counts. 0 or 1050.
int StartGroup(ParseTree& tree, NodeIndex first, const unsigned char* record) {
  for (NodeIndex a = first; a != kNoNode; a = tree[a].aggregate.nextAggregate) {
    AggregateFields& f = tree[a].aggregate;
    const unsigned char null = record[f.groupPosition - 1 + f.groupWidth];
    if (null != ' ' && null != 'N') return kErrGroupBy;
    if (f.function == kAggAvg) f.runningCount = null == ' ' ? 1.0 : 0.0;
  }
  return 0;
}

void FinishGroup(ParseTree& tree, NodeIndex first, unsigned char* record) {
  for (NodeIndex a = first; a != kNoNode; a = tree[a].aggregate.nextAggregate) {
    const AggregateFields& f = tree[a].aggregate;
    unsigned char* field = record + f.groupPosition - 1;
    if (f.function == kAggAvg && field[f.groupWidth] == ' ' && f.runningCount != 0.0)
      WriteDouble(field, ReadDouble(field) / f.runningCount);
  }
}

int FoldNumeric(const AggregateFields& f, unsigned char* cur, const unsigned char* next, Work& w) {
  FieldText(cur, f.groupWidth, w.a);
  FieldText(next, f.groupWidth, w.b);
  switch (f.function) {
    case kAggMax:
    case kAggMin: {
      double replace = 0.0;
      if (int rc = DecCompare(w.a.data(), f.function == kAggMax ? kOpLess : kOpGreater, w.b.data(),
                              &replace))
        return rc;
      if (replace == 1.0) std::memcpy(cur, next, f.groupWidth);
      return 0;
    }
    case kAggSum: {
      if (int rc = DecArithmetic(w.sum.data(), 0, w.a.data(), kOpAdd, w.b.data(), nullptr,
                                 nullptr, nullptr))
        return rc;
      const std::size_t n = std::strlen(w.sum.data());
      // A sum with more digits than its field cannot be kept; it is refused
      // rather than cut.
      if (n > f.groupWidth) return kErrOutOfRange;
      std::memset(cur, ' ', f.groupWidth);
      std::memcpy(cur, w.sum.data(), n);
      return 0;
    }
    default:
      return kErrInternal;
  }
}

// Folds the next record of the group into the current one.
int Fold(ParseTree& tree, NodeIndex first, unsigned char* current, const unsigned char* next,
         Work& work) {
  for (NodeIndex a = first; a != kNoNode; a = tree[a].aggregate.nextAggregate) {
    AggregateFields& f = tree[a].aggregate;
    const std::int16_t type = tree[a].valueType;
    const std::uint32_t w = f.groupWidth;
    unsigned char* cur = current + f.groupPosition - 1;
    const unsigned char* nxt = next + f.groupPosition - 1;
    if (nxt[w] != ' ') {
      if (nxt[w] != 'N') return kErrGroupBy;
      continue;  // a NULL argument counts for nothing
    }
    if (cur[w] != ' ') {
      std::memcpy(cur, nxt, w + 1);
      if (f.function == kAggAvg) f.runningCount = 1.0;
      continue;
    }
    if (f.function < kAggAvg || f.function > kAggSum) continue;
    if (type == kValueNumeric) {
      if (f.function == kAggAvg || f.function == kAggCount) return kErrInternal;
      if (int rc = FoldNumeric(f, cur, nxt, work)) return rc;
      continue;
    }
    const bool number = type == kValueInteger || type == kValueDouble;
    switch (f.function) {
      case kAggAvg:
      case kAggSum:
        if (!number) return kErrInternal;
        WriteDouble(cur, ReadDouble(cur) + ReadDouble(nxt));
        if (f.function == kAggAvg) f.runningCount += 1.0;
        break;
      case kAggCount:
        WriteDouble(cur, ReadDouble(cur) + 1.0);
        break;
      case kAggMax:
      case kAggMin: {
        const bool max = f.function == kAggMax;
        bool replace;
        if (number) {
          const double c = ReadDouble(cur), n = ReadDouble(nxt);
          replace = max ? c < n : c > n;
        } else if (type == kValueChar || type == kValueDate || type == kValueTime ||
                   type == kValueTimestamp) {
          // Blank-padded bytes; dates and times order by their fixed texts.
          const int c = std::memcmp(cur, nxt, w);
          replace = max ? c < 0 : c > 0;
        } else {
          return kErrInternal;
        }
        if (replace) std::memcpy(cur, nxt, w);
        break;
      }
    }
  }
  return 0;
}

}  // namespace

namespace exec {

GroupTable::GroupTable(ParseTree& tree, NodeIndex firstAggregate, std::size_t recordLength,
                       std::size_t keyLength, std::size_t memoryBytes)
    : tree_(tree),
      first_(firstAggregate),
      length_(recordLength),
      recordMemory_(memoryBytes / 2),
      keys_(keyLength, memoryBytes / 2) {
  std::uint32_t widest = 0;
  for (NodeIndex a = first_; a != kNoNode; a = tree_[a].aggregate.nextAggregate) {
    if (!Valid(tree_, a) || tree_[a].kind != NodeKind::Aggregate) return;
    const AggregateFields& f = tree_[a].aggregate;
    if (f.groupPosition == 0 || f.groupPosition - 1 + f.groupWidth + 1 > length_) return;
    if (f.groupWidth > widest) widest = f.groupWidth;
  }
  try {
    for (NodeIndex a = first_; a != kNoNode; a = tree_[a].aggregate.nextAggregate)
      if (tree_[a].aggregate.function == kAggAvg) averages_.push_back(a);
    work_.a.resize(widest + 1);
    work_.b.resize(widest + 1);
    work_.sum.resize(2 * widest + 4);
  } catch (const std::bad_alloc&) {
    return;
  }
  ok_ = true;
}

int GroupTable::Add(const unsigned char* record, bool& held) {
  held = false;
  const std::size_t perGroup = length_ + averages_.size() * sizeof(double);
  std::uint32_t group = 0;
  // With the group records at their budget only groups already held fold.
  const bool room = records_.size() / length_ * perGroup + perGroup <= recordMemory_;
  const KeySet::Found found = room ? keys_.Insert(record, group)
                              : keys_.Find(record, group) ? KeySet::kPresent
                                                          : KeySet::kFull;
  if (found == KeySet::kFull) return 0;
  if (found == KeySet::kAdded) {
    try {
      // Grown in steps that stay within the budget.
      if (records_.size() + length_ > records_.capacity())
        records_.reserve(std::max(records_.size() + length_,
                                  std::min(2 * records_.capacity() + (64u << 10), recordMemory_)));
      records_.insert(records_.end(), record, record + length_);
      counts_.resize(counts_.size() + averages_.size());
    } catch (const std::bad_alloc&) {
      return kErrMemory;
    }
    if (int rc = StartGroup(tree_, first_, record)) return rc;
  } else {
    double* counts = counts_.data() + static_cast<std::size_t>(group) * averages_.size();
    for (std::size_t i = 0; i < averages_.size(); ++i)
      tree_[averages_[i]].aggregate.runningCount = counts[i];
    if (int rc = Fold(tree_, first_, records_.data() + static_cast<std::size_t>(group) * length_,
                      record, work_))
      return rc;
  }
  double* counts = counts_.data() + static_cast<std::size_t>(group) * averages_.size();
  for (std::size_t i = 0; i < averages_.size(); ++i)
    counts[i] = tree_[averages_[i]].aggregate.runningCount;
  held = true;
  return 0;
}

int GroupTable::WriteTo(RecordWriter& out) {
  for (std::uint32_t g = 0; g < keys_.size(); ++g) {
    unsigned char* record = records_.data() + static_cast<std::size_t>(g) * length_;
    const double* counts = counts_.data() + static_cast<std::size_t>(g) * averages_.size();
    for (std::size_t i = 0; i < averages_.size(); ++i)
      tree_[averages_[i]].aggregate.runningCount = counts[i];
    FinishGroup(tree_, first_, record);
    if (int rc = out.Append(record)) return rc;
  }
  return 0;
}

}  // namespace exec

int GroupSortFile(ExecContext& cx) {
  ParseTree& tree = cx.tree;
  if (!Valid(tree, tree.root) || tree[tree.root].kind != NodeKind::Select) return kErrInternal;
  const SelectFields s = tree[tree.root].select;
  if (cx.rowCount <= 0 || cx.tempFile == -1) return 0;
  const std::size_t length = s.sortRecordLength;
  if (length == 0 || s.sortKeyEnd > length) return kErrInternal;

  TempFile file;
  if (!file.Create()) return kErrGroupBy;
  std::vector<unsigned char> current, next;
  Work work;
  std::uint32_t widest = 0;
  for (NodeIndex a = s.firstAggregate; a != kNoNode; a = tree[a].aggregate.nextAggregate) {
    if (!Valid(tree, a) || tree[a].kind != NodeKind::Aggregate) return kErrInternal;
    const AggregateFields& f = tree[a].aggregate;
    if (f.groupPosition == 0 || f.groupPosition - 1 + f.groupWidth + 1 > length)
      return kErrInternal;
    if (f.groupWidth > widest) widest = f.groupWidth;
  }
  try {
    current.resize(length);
    next.resize(length);
    work.a.resize(widest + 1);
    work.b.resize(widest + 1);
    work.sum.resize(2 * widest + 4);
  } catch (const std::bad_alloc&) {
    return kErrMemory;
  }
  RecordReader in(cx.tempFile, length);
  RecordWriter out(file.handle(), length);
  if (!in.ok() || !out.ok()) return kErrMemory;
  if (platform::SeekFile(cx.tempFile, 0, 0) != 0) return kErrGroupBy;
  if (in.Next(current.data()) != 1) return kErrGroupBy;
  if (int rc = StartGroup(tree, s.firstAggregate, current.data())) return rc;

  std::int32_t groups = 0;
  for (std::int32_t r = 1; r < cx.rowCount; ++r) {
    if (in.Next(next.data()) != 1) return kErrGroupBy;
    if (std::memcmp(current.data(), next.data(), s.sortKeyEnd) == 0) {
      if (int rc = Fold(tree, s.firstAggregate, current.data(), next.data(), work)) return rc;
      continue;
    }
    FinishGroup(tree, s.firstAggregate, current.data());
    if (out.Append(current.data()) != 0) return kErrGroupBy;
    ++groups;
    std::swap(current, next);
    if (int rc = StartGroup(tree, s.firstAggregate, current.data())) return rc;
  }
  FinishGroup(tree, s.firstAggregate, current.data());
  if (out.Append(current.data()) != 0 || out.Flush() != 0) return kErrGroupBy;
  ++groups;
  if (!file.Rewind()) return kErrGroupBy;
  file.Adopt(cx, false);
  cx.rowCount = groups;
  cx.currentRow = -1;
  return 0;
}
