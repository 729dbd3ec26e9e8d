// GroupTable: groups folded in memory, spilled as sorted runs and merged;
// GroupSortFile: one pass over the sorted records.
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

using exec::FoldStep;
using exec::RecordReader;
using exec::RecordWriter;
using exec::TempFile;

namespace {

bool Valid(const ParseTree& tree, NodeIndex node) { return node < tree.nodes.size(); }

using Work = exec::FoldSpace;
using Steps = std::vector<FoldStep>;

// The aggregates of the chain as folding steps, the number of AVG
// aggregates and the widest field. False when an aggregate does not fit a
// record of `length` bytes.
bool BuildSteps(const ParseTree& tree, NodeIndex first, std::size_t length, Steps& steps,
                std::size_t& averages, std::uint32_t& widest) {
  steps.clear();
  averages = 0;
  widest = 0;
  for (NodeIndex a = first; a != kNoNode; a = tree[a].aggregate.nextAggregate) {
    if (!Valid(tree, a) || tree[a].kind != NodeKind::Aggregate) return false;
    const AggregateFields& f = tree[a].aggregate;
    if (f.groupPosition == 0 || f.groupPosition - 1 + f.groupWidth + 1 > length) return false;
    FoldStep step;
    step.at = f.groupPosition - 1;
    step.width = f.groupWidth;
    step.type = tree[a].valueType;
    step.function = f.function;
    if (f.function == kAggAvg) step.average = static_cast<std::int32_t>(averages++);
    steps.push_back(step);
    widest = std::max(widest, f.groupWidth);
  }
  return true;
}

bool SizeWork(Work& work, std::uint32_t widest) {
  try {
    work.a.resize(widest + 1);
    work.b.resize(widest + 1);
    work.sum.resize(2 * widest + 4);
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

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

// A group in work: its group record of `length` bytes followed by one
// double per AVG aggregate, the number of non-NULL arguments folded into it.
unsigned char* CountAt(unsigned char* group, std::size_t length, std::int32_t average) {
  return group + length + 8 * static_cast<std::size_t>(average);
}
const unsigned char* CountAt(const unsigned char* group, std::size_t length,
                             std::int32_t average) {
  return group + length + 8 * static_cast<std::size_t>(average);
}

// Starts a group whose record was copied into `group`: the AVG counts. 0 or
// 1050 for a null byte that is neither blank nor 'N'.
int StartGroup(const Steps& steps, std::size_t length, unsigned char* group) {
  for (const FoldStep& f : steps) {
    const unsigned char null = group[f.at + f.width];
    if (null != ' ' && null != 'N') return kErrGroupBy;
    if (f.average >= 0) WriteDouble(CountAt(group, length, f.average), null == ' ' ? 1.0 : 0.0);
  }
  return 0;
}

// Divides out the averages of a group.
void FinishGroup(const Steps& steps, std::size_t length, unsigned char* group) {
  for (const FoldStep& f : steps) {
    unsigned char* field = group + f.at;
    if (f.average < 0 || field[f.width] != ' ') continue;
    const double count = ReadDouble(CountAt(group, length, f.average));
    if (count != 0.0) WriteDouble(field, ReadDouble(field) / count);
  }
}

int FoldNumeric(const FoldStep& f, unsigned char* cur, const unsigned char* next, Work& w) {
  FieldText(cur, f.width, w.a);
  FieldText(next, f.width, w.b);
  switch (f.function) {
    case kAggMax:
    case kAggMin: {
      double replace = 0.0;
      if (int rc = DecCompare(w.a.data(), f.function == kAggMax ? kOpLess : kOpGreater, w.b.data(),
                              &replace))
        return rc;
      if (replace == 1.0) std::memcpy(cur, next, f.width);
      return 0;
    }
    case kAggSum: {
      if (int rc = DecArithmetic(w.sum.data(), 0, w.a.data(), kOpAdd, w.b.data(), nullptr,
                                 nullptr, nullptr))
        return rc;
      const std::size_t n = std::strlen(w.sum.data());
      // A sum with more digits than its field cannot be kept; it is refused
      // rather than cut.
      if (n > f.width) return kErrOutOfRange;
      std::memset(cur, ' ', f.width);
      std::memcpy(cur, w.sum.data(), n);
      return 0;
    }
    default:
      return kErrInternal;
  }
}

// Folds `next` into the group `current` (group record and counts). With
// part false, next is the record of one row; with part true it is a group
// of its own (counts after it), folded so far from rows that came later
// than current's, whose counts and COUNT add to current's.
int Fold(const Steps& steps, std::size_t length, unsigned char* current,
         const unsigned char* next, bool part, Work& work) {
  for (const FoldStep& f : steps) {
    const std::uint32_t w = f.width;
    unsigned char* cur = current + f.at;
    const unsigned char* nxt = next + f.at;
    if (nxt[w] != ' ') {
      if (nxt[w] != 'N') return kErrGroupBy;
      continue;  // a NULL argument counts for nothing
    }
    double nextCount = 0.0;
    if (f.average >= 0) nextCount = part ? ReadDouble(CountAt(next, length, f.average)) : 1.0;
    if (cur[w] != ' ') {
      std::memcpy(cur, nxt, w + 1);
      if (f.average >= 0) WriteDouble(CountAt(current, length, f.average), nextCount);
      continue;
    }
    if (f.function < kAggAvg || f.function > kAggSum) continue;
    if (f.type == kValueNumeric) {
      if (f.function == kAggAvg || f.function == kAggCount) return kErrInternal;
      if (int rc = FoldNumeric(f, cur, nxt, work)) return rc;
      continue;
    }
    const bool number = f.type == kValueInteger || f.type == kValueDouble;
    switch (f.function) {
      case kAggAvg:
      case kAggSum:
        if (!number) return kErrInternal;
        WriteDouble(cur, ReadDouble(cur) + ReadDouble(nxt));
        if (f.average >= 0) {
          unsigned char* count = CountAt(current, length, f.average);
          WriteDouble(count, ReadDouble(count) + nextCount);
        }
        break;
      case kAggCount:
        WriteDouble(cur, ReadDouble(cur) + (part ? ReadDouble(nxt) : 1.0));
        break;
      case kAggMax:
      case kAggMin: {
        const bool max = f.function == kAggMax;
        bool replace;
        if (number) {
          const double c = ReadDouble(cur), n = ReadDouble(nxt);
          replace = max ? c < n : c > n;
        } else if (f.type == kValueChar || f.type == kValueDate || f.type == kValueTime ||
                   f.type == kValueTimestamp) {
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

std::uint64_t Load8(const unsigned char* p) {
  std::uint64_t w;
  std::memcpy(&w, p, 8);
  return w;
}

std::uint32_t HashKey(const unsigned char* p, std::size_t n) {
  std::uint64_t h = 0x9E3779B97F4A7C15ull ^ n;
  for (; n >= 8; p += 8, n -= 8) {
    h = (h ^ Load8(p)) * 0xFF51AFD7ED558CCDull;
    h ^= h >> 29;
  }
  std::uint64_t last = 0;
  for (std::size_t i = 0; i < n; ++i) last |= static_cast<std::uint64_t>(p[i]) << (8 * i);
  h = (h ^ last) * 0xC4CEB9FE1A85EC53ull;
  h ^= h >> 32;
  h *= 0xFF51AFD7ED558CCDull;
  h ^= h >> 29;
  return static_cast<std::uint32_t>(h);
}

// Merge reads of a run are at least this large where the memory allows.
constexpr std::size_t kMergeChunk = 64u << 10;
// And at most this large.
constexpr std::size_t kMergeChunkMost = 256u << 10;

}  // namespace

namespace exec {

GroupTable::GroupTable(ParseTree& tree, NodeIndex firstAggregate, std::size_t recordLength,
                       std::size_t keyLength, std::size_t memoryBytes, const SortSpec& order)
    : tree_(tree),
      length_(recordLength),
      keyLength_(keyLength),
      spillLength_(recordLength),
      memory_(memoryBytes),
      order_(order) {
  std::uint32_t widest = 0;
  if (keyLength_ == 0 || keyLength_ > length_ || order_.keyCount == 0) return;
  if (!BuildSteps(tree_, firstAggregate, length_, steps_, averages_, widest)) return;
  spillLength_ = length_ + 8 * averages_;
  for (std::uint16_t i = 0; i < order_.keyCount; ++i)
    if (order_.keys[i].type == 'E') numberKeys_.push_back(order_.keys[i].start);
  // The hash table of the most places whose groups then fit the rest of
  // the budget: per group its record and counts and its two entries of the
  // sort.
  const std::size_t perGroup = spillLength_ + 2 * sizeof(std::uint64_t);
  for (std::size_t places = 16; places * sizeof(std::uint64_t) < memory_ && places < (1u << 31);
       places *= 2) {
    const std::size_t groups =
        std::min(places / 4 * 3, (memory_ - places * sizeof(std::uint64_t)) / perGroup);
    if (groups > maxGroups_) {
      maxGroups_ = groups;
      maxPlaces_ = places;
    }
  }
  if (maxGroups_ == 0) return;
  if (!SizeWork(work_, widest)) return;
  try {
    places_.assign(std::min<std::size_t>(1024, maxPlaces_), 0);
    lastKey_.resize(length_);
  } catch (const std::bad_alloc&) {
    return;
  }
  try {
    // Room for every group at once, so that the records are never moved;
    // memory not yet written to costs nothing.
    records_.reserve(maxGroups_ * spillLength_);
  } catch (const std::bad_alloc&) {
  }
  ok_ = true;
}

bool GroupTable::Place(std::uint32_t hash, std::uint32_t group) {
  if ((std::size_t{count_} + 1) * 4 > places_.size() * 3 && !Grow()) return false;
  const std::size_t mask = places_.size() - 1;
  std::size_t at = hash & mask;
  while (places_[at] != 0) at = (at + 1) & mask;
  places_[at] = std::uint64_t{hash} << 32 | (group + 1);
  return true;
}

int GroupTable::LeaveOrder() {
  inOrder_ = false;
  const std::uint32_t held = count_;
  count_ = 0;
  for (std::uint32_t g = 0; g < held; ++g, ++count_)
    if (!Place(HashKey(Group(g), keyLength_), g)) return kErrMemory;
  return 0;
}

bool GroupTable::Grow() {
  const std::size_t places = places_.size() * 2;
  if (places > maxPlaces_) return false;
  try {
    std::vector<std::uint64_t> table(places, 0);
    const std::size_t mask = places - 1;
    for (const std::uint64_t entry : places_) {
      if (entry == 0) continue;
      std::size_t at = (entry >> 32) & mask;
      while (table[at] != 0) at = (at + 1) & mask;
      table[at] = entry;
    }
    places_ = std::move(table);
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

int GroupTable::Add(const unsigned char* record, bool& held) {
  return Add(record, nullptr, held);
}

int GroupTable::Add(const unsigned char* records, std::size_t count, bool* held) {
  constexpr std::size_t kAhead = 4;
  std::uint32_t hashes[64];
  for (std::size_t first = 0; first < count; first += 64) {
    const std::size_t n = std::min<std::size_t>(64, count - first);
    const unsigned char* batch = records + first * length_;
    const bool hashing = !inOrder_;
    if (hashing) {
      // The places of every key, then for a few records ahead the group
      // that their place names, so that the loads overlap.
      const std::size_t mask = places_.size() - 1;
      for (std::size_t i = 0; i < n; ++i) {
        hashes[i] = HashKey(batch + i * length_, keyLength_);
        __builtin_prefetch(&places_[hashes[i] & mask]);
      }
    }
    for (std::size_t i = 0; i < n; ++i) {
      if (hashing && i + kAhead < n) {
        const std::size_t mask = places_.size() - 1;
        const std::uint64_t entry = places_[hashes[i + kAhead] & mask];
        if (entry != 0 && static_cast<std::uint32_t>(entry >> 32) == hashes[i + kAhead])
          __builtin_prefetch(Group(static_cast<std::uint32_t>(entry) - 1));
      }
      bool h = false;
      // A batch that began in order may leave it: the hashes are then made
      // one by one.
      if (int rc = Add(batch + i * length_, hashing && !inOrder_ ? &hashes[i] : nullptr, h))
        return rc;
      held[first + i] = h;
    }
  }
  return 0;
}

int GroupTable::Add(const unsigned char* record, const std::uint32_t* knownHash, bool& held) {
  held = false;
  for (const std::uint32_t at : numberKeys_) {
    const double v = ReadDouble(record + at);
    if (v != v) return 0;  // NaN: no order places it
  }
  std::uint32_t hash = 0;
  if (inOrder_ && spilled_ + count_ != 0) {
    if (std::memcmp(lastKey_.data(), record, keyLength_) == 0) {
      // The last group, which a spill never takes (it spills for a new one).
      if (int rc = Fold(steps_, length_, Group(count_ - 1), record, false, work_)) return rc;
      held = true;
      return 0;
    }
    if (CompareRecords(order_, lastKey_.data(), record) != 0)
      if (int rc = LeaveOrder()) return rc;
  }
  if (!inOrder_) {
    hash = knownHash != nullptr ? *knownHash : HashKey(record, keyLength_);
    const std::size_t mask = places_.size() - 1;
    for (std::size_t at = hash & mask; places_[at] != 0; at = (at + 1) & mask) {
      const std::uint64_t entry = places_[at];
      if (static_cast<std::uint32_t>(entry >> 32) != hash) continue;
      unsigned char* group = Group(static_cast<std::uint32_t>(entry) - 1);
      if (std::memcmp(group, record, keyLength_) != 0) continue;
      if (int rc = Fold(steps_, length_, group, record, false, work_)) return rc;
      held = true;
      return 0;
    }
  }
  // A new group.
  if (count_ >= maxGroups_)
    if (int rc = Spill()) return rc;
  const std::size_t end = (std::size_t{count_} + 1) * spillLength_;
  try {
    // Grown in steps that stay within the budget.
    if (end > records_.capacity())
      records_.reserve(std::min(std::max(end, 2 * records_.capacity() + (64u << 10)),
                                maxGroups_ * spillLength_));
    records_.resize(end);
  } catch (const std::bad_alloc&) {
    return kErrMemory;
  }
  unsigned char* group = Group(count_);
  std::memcpy(group, record, length_);
  if (int rc = StartGroup(steps_, length_, group)) return rc;
  if (inOrder_)
    std::memcpy(lastKey_.data(), record, length_);
  else if (!Place(hash, count_))
    return kErrMemory;
  ++count_;
  held = true;
  return 0;
}

std::uint64_t GroupTable::Prefix(const unsigned char* record) const {
  // An unsigned number that orders as the first key does, or ties: a
  // double's bits made to order as the double (-0 as 0), the first bytes of
  // a text; none for number texts.
  const SortKey& key = order_.keys[0];
  const unsigned char* p = record + key.start;
  std::uint64_t v = 0;
  if (key.type == 'E') {
    double d = ReadDouble(p);
    if (d == 0.0) d = 0.0;
    std::memcpy(&v, &d, 8);
    v = (v >> 63) != 0 ? ~v : v | (std::uint64_t{1} << 63);
  } else if (key.type == 'C') {
    const std::size_t n = std::min<std::size_t>(8, key.length);
    for (std::size_t i = 0; i < n; ++i) v |= static_cast<std::uint64_t>(p[i]) << (56 - 8 * i);
  } else {
    return 0;
  }
  return key.descending ? ~v : v;
}

int GroupTable::SortGroups() {
  try {
    sorted_.resize(count_);
    if (!inOrder_) scratch_.resize(count_);
  } catch (const std::bad_alloc&) {
    return kErrMemory;
  }
  if (count_ == 0) return 0;
  if (inOrder_) {
    // Appended in the order already.
    for (std::uint32_t g = 0; g < count_; ++g) sorted_[g] = g;
    return 0;
  }
  constexpr std::uint64_t kHigh = 0xFFFFFFFF00000000ull;
  for (std::uint32_t g = 0; g < count_; ++g) sorted_[g] = (Prefix(Group(g)) & kHigh) | g;
  // By the prefixes, a byte at a time from the lowest (a pass whose byte is
  // the same everywhere is left out), then each run of equal prefixes by the
  // whole order. The order tells every two groups apart, so the result does
  // not depend on the sort's way of working.
  for (int shift = 32; shift < 64; shift += 8) {
    std::size_t counts[256] = {};
    for (const std::uint64_t e : sorted_) ++counts[(e >> shift) & 0xFF];
    if (counts[(sorted_[0] >> shift) & 0xFF] == count_) continue;
    std::size_t at = 0;
    for (std::size_t& c : counts) {
      const std::size_t n = c;
      c = at;
      at += n;
    }
    for (const std::uint64_t e : sorted_) scratch_[counts[(e >> shift) & 0xFF]++] = e;
    sorted_.swap(scratch_);
  }
  auto before = [this](std::uint64_t x, std::uint64_t y) {
    return CompareRecords(order_, Group(static_cast<std::uint32_t>(x)),
                          Group(static_cast<std::uint32_t>(y))) == 0;
  };
  for (std::size_t i = 0; i < sorted_.size();) {
    std::size_t j = i + 1;
    while (j < sorted_.size() && (sorted_[j] & kHigh) == (sorted_[i] & kHigh)) ++j;
    if (j - i > 1) std::sort(sorted_.begin() + static_cast<std::ptrdiff_t>(i),
                             sorted_.begin() + static_cast<std::ptrdiff_t>(j), before);
    i = j;
  }
  return 0;
}

int GroupTable::Spill() {
  if (!spillOut_) {
    if (!spill_.Create()) return kErrOrderBy;
    spillOut_.emplace(spill_.handle(), spillLength_);
    if (!spillOut_->ok()) return kErrMemory;
  }
  if (int rc = SortGroups()) return rc;
  for (const std::uint64_t entry : sorted_)
    if (int rc = spillOut_->Append(Group(static_cast<std::uint32_t>(entry)))) return rc;
  runs_.push_back({spilled_, count_});
  spilled_ += count_;
  count_ = 0;
  records_.clear();
  if (!inOrder_) std::fill(places_.begin(), places_.end(), 0);
  return 0;
}

int GroupTable::Merge(int source, const Run* runs, std::size_t count, RecordWriter& out,
                      bool finish, std::uint32_t& written) {
  struct Cursor {
    std::uint64_t next = 0, end = 0;  // records of the spill file
    std::size_t filled = 0, at = 0;   // records in the chunk
    unsigned char* chunk = nullptr;
  };
  const std::size_t length = spillLength_;
  const std::size_t chunkRecords =
      std::max<std::size_t>(1, std::min(kMergeChunkMost, memory_ / count) / length);
  std::vector<unsigned char> buffer, current;
  std::vector<Cursor> cursors(count);
  std::vector<std::uint32_t> heap;
  try {
    buffer.resize(count * chunkRecords * length);
    current.resize(length);
    heap.reserve(count);
  } catch (const std::bad_alloc&) {
    return kErrMemory;
  }
  auto refill = [&](Cursor& c) {
    const std::size_t n =
        static_cast<std::size_t>(std::min<std::uint64_t>(chunkRecords, c.end - c.next));
    if (!ReadAt(source, c.next * length, c.chunk, n * length)) return false;
    c.next += n;
    c.filled = n;
    c.at = 0;
    return true;
  };
  auto record = [&](std::uint32_t r) { return cursors[r].chunk + cursors[r].at * length; };
  // True when run y's record goes before run x's; of equal keys the earlier
  // run's goes first, so that the parts of a group fold in the rows' order.
  auto after = [&](std::uint32_t x, std::uint32_t y) {
    if (CompareRecords(order_, record(y), record(x)) == 0) return true;
    if (CompareRecords(order_, record(x), record(y)) == 0) return false;
    return y < x;
  };
  for (std::size_t r = 0; r < count; ++r) {
    Cursor& c = cursors[r];
    c.next = runs[r].first;
    c.end = runs[r].first + runs[r].count;
    c.chunk = buffer.data() + r * chunkRecords * length;
    if (c.next == c.end) continue;
    if (!refill(c)) return kErrOrderBy;
    heap.push_back(static_cast<std::uint32_t>(r));
  }
  std::make_heap(heap.begin(), heap.end(), after);
  bool have = false;
  auto emit = [&]() {
    if (finish) FinishGroup(steps_, length_, current.data());
    ++written;
    return out.Append(current.data());
  };
  while (!heap.empty()) {
    std::pop_heap(heap.begin(), heap.end(), after);
    const std::uint32_t r = heap.back();
    const unsigned char* next = record(r);
    if (have && std::memcmp(current.data(), next, keyLength_) == 0) {
      if (int rc = Fold(steps_, length_, current.data(), next, true, work_)) return rc;
    } else {
      if (have)
        if (int rc = emit()) return rc;
      std::memcpy(current.data(), next, length);
      have = true;
    }
    Cursor& c = cursors[r];
    if (++c.at == c.filled) {
      if (c.next == c.end) {
        heap.pop_back();
        continue;
      }
      if (!refill(c)) return kErrOrderBy;
    }
    std::push_heap(heap.begin(), heap.end(), after);
  }
  if (have)
    if (int rc = emit()) return rc;
  return 0;
}

int GroupTable::Finish(RecordWriter& out, std::uint32_t& count, TempFile* file) {
  count = 0;
  if (runs_.empty()) {
    if (int rc = SortGroups()) return rc;
    for (const std::uint64_t entry : sorted_) {
      unsigned char* group = Group(static_cast<std::uint32_t>(entry));
      FinishGroup(steps_, length_, group);
      if (int rc = out.Append(group)) return rc;
      ++count;
    }
    return 0;
  }
  if (count_ != 0)
    if (int rc = Spill()) return rc;
  if (int rc = spillOut_->Flush()) return rc;
  if (file != nullptr && inOrder_ && averages_ == 0 && spilled_ <= 0xFFFFFFFFu) {
    // One run after another, each after the one before: the spill file is
    // the result, and its records are finished (only AVG is changed by
    // finishing).
    file->Swap(spill_);
    count = static_cast<std::uint32_t>(spilled_);
    return 0;
  }
  // The table's memory goes to the merge.
  std::vector<unsigned char>().swap(records_);
  std::vector<std::uint64_t>().swap(places_);
  std::vector<std::uint64_t>().swap(sorted_);
  std::vector<std::uint64_t>().swap(scratch_);
  // Merged fanIn runs at a time, into runs of the other file, until one
  // merge takes them all.
  const std::size_t fanIn =
      std::max<std::size_t>(2, memory_ / std::max(kMergeChunk, spillLength_));
  std::vector<Run> runs = runs_;
  TempFile other;
  int source = spill_.handle();
  while (runs.size() > fanIn) {
    if (other.handle() < 0 && !other.Create()) return kErrOrderBy;
    const int target = source == spill_.handle() ? other.handle() : spill_.handle();
    if (platform::SeekFile(target, 0, 0) != 0) return kErrOrderBy;
    RecordWriter merged(target, spillLength_);
    if (!merged.ok()) return kErrMemory;
    std::vector<Run> next;
    std::uint32_t written = 0;
    for (std::size_t i = 0; i < runs.size(); i += fanIn) {
      const std::uint32_t before = written;
      if (int rc = Merge(source, runs.data() + i, std::min(fanIn, runs.size() - i), merged, false,
                         written))
        return rc;
      next.push_back({before, written - before});
    }
    if (int rc = merged.Flush()) return rc;
    runs = std::move(next);
    source = target;
  }
  return Merge(source, runs.data(), runs.size(), out, true, count);
}

OneGroup::OneGroup(const ParseTree& tree, NodeIndex firstAggregate, std::size_t recordLength)
    : length_(recordLength) {
  std::size_t averages = 0;
  std::uint32_t widest = 0;
  if (!BuildSteps(tree, firstAggregate, recordLength, steps_, averages, widest)) return;
  try {
    group_.resize(recordLength + 8 * averages);
  } catch (const std::bad_alloc&) {
    return;
  }
  ok_ = SizeWork(work_, widest);
}

int OneGroup::Add(const unsigned char* record) {
  if (!empty_) return Fold(steps_, length_, group_.data(), record, false, work_);
  std::memcpy(group_.data(), record, length_);
  empty_ = false;
  return StartGroup(steps_, length_, group_.data());
}

int OneGroup::AddRows(const unsigned char* record, std::uint32_t rows) {
  bool counts = true;
  for (const FoldStep& f : steps_) counts = counts && f.function == kAggCount;
  if (!counts) {
    for (std::uint32_t r = 0; r < rows; ++r)
      if (int rc = Add(record)) return rc;
    return 0;
  }
  if (rows == 0) return 0;
  if (empty_) {
    if (int rc = Add(record)) return rc;
    --rows;
  }
  // Each row's COUNT adds one; whole numbers below 2^53 add exactly.
  for (const FoldStep& f : steps_) {
    unsigned char* field = group_.data() + f.at;
    WriteDouble(field, ReadDouble(field) + static_cast<double>(rows));
  }
  return 0;
}

const unsigned char* OneGroup::Finish() {
  FinishGroup(steps_, length_, group_.data());
  return group_.data();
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
  Steps steps;
  std::size_t averages = 0;
  std::uint32_t widest = 0;
  if (!BuildSteps(tree, s.firstAggregate, length, steps, averages, widest)) return kErrInternal;
  std::vector<unsigned char> current, next;
  Work work;
  try {
    current.resize(length + 8 * averages);
    next.resize(length);
  } catch (const std::bad_alloc&) {
    return kErrMemory;
  }
  if (!SizeWork(work, widest)) return kErrMemory;
  RecordReader in(cx.tempFile, length);
  RecordWriter out(file.handle(), length);
  if (!in.ok() || !out.ok()) return kErrMemory;
  if (platform::SeekFile(cx.tempFile, 0, 0) != 0) return kErrGroupBy;
  if (in.Next(current.data()) != 1) return kErrGroupBy;
  if (int rc = StartGroup(steps, length, current.data())) return rc;

  std::int32_t groups = 0;
  for (std::int32_t r = 1; r < cx.rowCount; ++r) {
    if (in.Next(next.data()) != 1) return kErrGroupBy;
    if (std::memcmp(current.data(), next.data(), s.sortKeyEnd) == 0) {
      if (int rc = Fold(steps, length, current.data(), next.data(), false, work)) return rc;
      continue;
    }
    FinishGroup(steps, length, current.data());
    if (out.Append(current.data()) != 0) return kErrGroupBy;
    ++groups;
    std::memcpy(current.data(), next.data(), length);
    if (int rc = StartGroup(steps, length, current.data())) return rc;
  }
  FinishGroup(steps, length, current.data());
  if (out.Append(current.data()) != 0 || out.Flush() != 0) return kErrGroupBy;
  ++groups;
  if (!file.Rewind()) return kErrGroupBy;
  file.Adopt(cx, false);
  cx.rowCount = groups;
  cx.currentRow = -1;
  return 0;
}
