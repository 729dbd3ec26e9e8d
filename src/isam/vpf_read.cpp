// Opening a VPF table: header, variable-length index and every row, read once
// into memory (a big file by two threads at once).
#include <algorithm>
#include <atomic>
#include <bit>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <thread>

#include "isam/vpf_file.h"
#include "isam/vpf_table.h"
#include "platform/env.h"

namespace {

constexpr std::int64_t kMaxHeld = 2147483647LL;  // 2^31 - 1
// Files from this size have their rows stepped through in parts at once.
constexpr std::int64_t kChainedFrom = std::int64_t{1} << 20;
// Files from this size are read and stepped through by four threads or more
// (VpfReadOptions::threads), four parts to a thread.
constexpr std::size_t kManyThreadsFrom = std::size_t{32} << 20;
constexpr std::size_t kLeastThreads = 4;
constexpr std::size_t kMostThreads = 7;

// The threads a file from kManyThreadsFrom is read by.
std::size_t ThreadsFor(const VpfReadOptions& options) {
  const std::size_t wanted = options.threads > 0 ? options.threads : platform::ProcessorsAvailable();
  return std::clamp(wanted, kLeastThreads, kMostThreads);
}

bool HostIsBigEndian() { return std::endian::native == std::endian::big; }

int KindSize(VpfElementKind kind) {
  switch (kind) {
    case VpfElementKind::kChar: return 1;
    case VpfElementKind::kShort: return 2;
    case VpfElementKind::kInt: return 4;
    case VpfElementKind::kFloat: return 4;
    case VpfElementKind::kDouble: return 8;
    case VpfElementKind::kDate: return 20;
  }
  return 1;
}

bool KindOf(char type, VpfElementKind& kind) {
  switch (type) {
    case 'T': kind = VpfElementKind::kChar; return true;
    case 'S': kind = VpfElementKind::kShort; return true;
    case 'I': kind = VpfElementKind::kInt; return true;
    case 'F': kind = VpfElementKind::kFloat; return true;
    case 'R': kind = VpfElementKind::kDouble; return true;
    case 'D': kind = VpfElementKind::kDate; return true;
    default: return false;  // X stores nothing
  }
}

bool IsNumeric(char type) { return type == 'S' || type == 'I' || type == 'F' || type == 'R'; }

// Numbers per element and their kind for the coordinate types.
bool CoordinateShape(char type, int& perElement, VpfElementKind& kind) {
  switch (type) {
    case 'C': perElement = 2; kind = VpfElementKind::kFloat; return true;
    case 'Z': perElement = 3; kind = VpfElementKind::kFloat; return true;
    case 'B': perElement = 2; kind = VpfElementKind::kDouble; return true;
    case 'Y': perElement = 3; kind = VpfElementKind::kDouble; return true;
    default: return false;
  }
}

// Steps over n triplet ids starting at bytes[at], putting their 2- and 4-byte
// parts into host order; false when one runs past size.
bool ReadTriplets(unsigned char* bytes, std::size_t size, std::size_t& at, std::int32_t n,
                  int byteOrder) {
  for (std::int32_t i = 0; i < n; ++i) {
    if (at >= size) return false;
    const unsigned char typeByte = bytes[at];
    if (VpfTripletSize(typeByte) > size - at) return false;
    ++at;
    for (int shift = 6; shift >= 2; shift -= 2) {
      switch ((typeByte >> shift) & 3) {
        case 1: at += 1; break;
        case 2:
          VpfReadValues(bytes + at, VpfElementKind::kShort, 1, bytes + at, byteOrder);
          at += 2;
          break;
        case 3:
          VpfReadValues(bytes + at, VpfElementKind::kInt, 1, bytes + at, byteOrder);
          at += 4;
          break;
        default: break;
      }
    }
  }
  return true;
}

// Where some rows start by the index: chains parts of the rows, part k from
// row k * rowCount / chains, starting at start[k]. Only a guess: a table's
// rows are where stepping through them from the first finds them, and the
// rows found by starting at a guess count only when the rows before them
// end there. chains 0 when there is no guess.
struct RowGuesses {
  static constexpr std::size_t kMost = 4 * kMostThreads;
  std::size_t chains = 0;
  std::int64_t start[kMost] = {};
  std::int32_t row[kMost] = {};
};

// Reads the variable-length index's row count into rowCount and its first
// entry's row offset into firstRow; gives 0 or the open's code. The rows are
// then found by stepping through them from the first (their other index
// entries are not needed), but the index must hold every entry it announces.
// An index announcing more than mostRows rows is refused: the table file
// cannot hold that many rows. With guesses, also the starts of chains parts
// of the rows (none where those entries cannot be read: the open does not
// need them).
int ReadIndex(VpfTable& table, const std::string& tablePath, std::int64_t mostRows,
              RowGuesses* guesses = nullptr, std::size_t chains = 0) {
  VpfFile file(VpfOpenFile(VpfIndexPath(tablePath, table.name)));
  if (!file.ok()) return kVpfNoIndexFile;
  const std::int64_t size = file.Size();
  unsigned char head[16];
  if (size < 8 || !file.ReadExact(head, 8)) return kVpfNoIndexFile;
  std::int32_t n;
  VpfReadValues(&n, VpfElementKind::kInt, 1, head, table.byteOrder);
  if (n < 0 || 8 + 8 * static_cast<std::int64_t>(n) > size) return kVpfNoIndexFile;
  if (n > mostRows) return kVpfRowsUnreadable;
  if (n > 0) {
    if (!file.ReadExact(head + 8, 8)) return kVpfNoIndexFile;
    std::int32_t first;
    VpfReadValues(&first, VpfElementKind::kInt, 1, head + 8, table.byteOrder);
    table.firstRow = first;
  }
  table.rowCount = n;
  // The guesses: an entry that cannot be read, or starts that do not rise
  // through the file, give none (the rows are stepped through from the
  // first alone).
  if (guesses && chains > 1 && chains <= RowGuesses::kMost && n >= 1024) {
    guesses->chains = 0;
    guesses->start[0] = table.firstRow;
    for (std::size_t k = 1; k < chains; ++k) {
      const auto row = static_cast<std::int32_t>(static_cast<std::int64_t>(n) * static_cast<std::int64_t>(k) /
                                                  static_cast<std::int64_t>(chains));
      unsigned char entry[4];
      std::int32_t start;
      if (!file.ReadExactAt(entry, 4, 8 + 8 * static_cast<std::int64_t>(row))) return 0;
      VpfReadValues(&start, VpfElementKind::kInt, 1, entry, table.byteOrder);
      if (start <= guesses->start[k - 1]) return 0;
      guesses->start[k] = start;
      guesses->row[k] = row;
    }
    guesses->chains = chains;
  }
  return 0;
}

// Gives every column that stores bytes in the file its place among a row's
// values (only those are read row by row, so columns that store nothing
// cost no time per row either); returns the least number of bytes a row takes.
std::int64_t PlaceValues(VpfTable& table) {
  std::int64_t least = 0;
  std::int32_t slots = 0;
  table.valueSlots.clear();
  table.storedColumns.clear();
  for (std::size_t c = 0; c < table.columns.size(); ++c) {
    const VpfColumnDef& column = table.columns[c];
    // A triplet id takes at least its type byte.
    const int elementSize = column.type == 'K' ? 1 : VpfElementSize(column.type);
    const std::int64_t bytes = column.count < 0 ? 4 : static_cast<std::int64_t>(column.count) * elementSize;
    if (bytes > 0) table.storedColumns.push_back(static_cast<std::int32_t>(c));
    table.valueSlots.push_back(bytes > 0 ? slots++ : -1);
    least += bytes;
  }
  table.valuesPerRow = slots;
  return least;
}

int Fail(VpfTable& table, int code) {
  table = VpfTable();
  return code;
}

}  // namespace

void VpfReadValues(void* destination, VpfElementKind kind, std::int32_t count, const void* source,
                   int byteOrder) {
  if (count <= 0) return;
  const int size = KindSize(kind);
  const std::size_t bytes = static_cast<std::size_t>(count) * static_cast<std::size_t>(size);
  if (destination != source) std::memmove(destination, source, bytes);
  if (kind == VpfElementKind::kChar || kind == VpfElementKind::kDate) return;
  if ((byteOrder == kVpfBigEndian) == HostIsBigEndian()) return;
  auto* p = static_cast<unsigned char*>(destination);
  for (std::int32_t i = 0; i < count; ++i, p += size) std::reverse(p, p + size);
}

int VpfOpenFile(const std::string& path) {
  std::string found;
  for (const std::string& candidate : {path, path + "."}) {
    if (platform::ResolvePath(candidate, found)) {
      int handle = platform::OpenFile(found.c_str(), false);
      if (handle >= 0) return handle;
    }
  }
  return -1;
}

std::string VpfIndexPath(const std::string& tablePath, const std::string& tableName) {
  std::string path = tablePath;
  if (path.empty()) return path;
  std::string base = tableName;
  if (!base.empty() && base.back() == '.') base.pop_back();
  const char replacement = platform::EqualNoCase(base.c_str(), "fcs") ? 'z' : 'x';
  std::size_t at = path.size() - 1;
  if (path[at] == '.' && at > 0) --at;
  path[at] = replacement;
  return path;
}

std::int64_t VpfRowOffset(const VpfTable& table, std::int32_t row) {
  if (row > table.rowCount) row = table.rowCount;
  if (row < 1) row = 1;
  if (table.recordLength > 0)
    return 4 + static_cast<std::int64_t>(table.headerLength) +
           static_cast<std::int64_t>(row - 1) * table.recordLength;
  if (table.rowCount == 0) return 4 + static_cast<std::int64_t>(table.headerLength);
  if (!table.slots) return table.firstRow;
  return table.slots[static_cast<std::size_t>(row - 1) * static_cast<std::size_t>(table.slotCount)];
}

bool VpfReadRow(VpfTable& table, std::size_t& position, std::uint32_t* out) {
  const std::size_t size = table.data.size();
  if (position >= size) return false;
  std::size_t at = position;
  unsigned char* bytes = table.data.data();
  // In the host's own order nothing needs turning round.
  const bool swap = (table.byteOrder == kVpfBigEndian) != HostIsBigEndian();
  if (out) out[0] = static_cast<std::uint32_t>(at);
  if (!swap && !table.rowSteps.empty()) {
    // Only the element counts need reading: runs of fixed columns are
    // stepped over at once.
    for (const VpfRowStep& step : table.rowSteps) {
      if (out && step.slot > 0) out[step.slot] = static_cast<std::uint32_t>(at);
      if (step.column < 0) {
        if (static_cast<std::uint64_t>(step.fixedBytes) > size - at) return false;
        at += static_cast<std::size_t>(step.fixedBytes);
        continue;
      }
      const auto c = static_cast<std::size_t>(step.column);
      std::int32_t n;
      if (size - at < 4) return false;
      std::memcpy(&n, bytes + at, sizeof n);
      at += 4;
      if (n < 0) return false;
      const std::uint64_t length =
          static_cast<std::uint64_t>(n) * static_cast<std::uint64_t>(table.elementSizes[c]);
      if (length > size - at) return false;
      if (n > table.maxCount[c]) table.maxCount[c] = n;
      at += static_cast<std::size_t>(length);
    }
    position = at;
    return true;
  }
  for (std::int32_t c = 0; c < table.columnCount; ++c) {
    const auto ci = static_cast<std::size_t>(c);
    const VpfColumnDef& column = table.columns[ci];
    if (out && table.columnSlot[ci] > 0 && table.columnRelative[ci] == 0)
      out[table.columnSlot[ci]] = static_cast<std::uint32_t>(at);
    std::int32_t n = column.count;
    if (n < 0) {
      if (size - at < 4) return false;
      if (swap) VpfReadValues(bytes + at, VpfElementKind::kInt, 1, bytes + at, table.byteOrder);
      std::memcpy(&n, bytes + at, sizeof n);
      at += 4;
      if (n < 0) return false;  // a negative element count cannot be read
    }
    if (column.type == 'K') {
      if (!ReadTriplets(bytes, size, at, n, table.byteOrder)) return false;
      if (n > table.maxCount[ci]) table.maxCount[ci] = n;
      continue;
    }
    const std::int32_t elementSize =
        ci < table.elementSizes.size() ? table.elementSizes[ci] : VpfElementSize(column.type);
    const std::uint64_t length =
        static_cast<std::uint64_t>(n) * static_cast<std::uint64_t>(elementSize);
    if (length > size - at) return false;  // cut short by the end of the file
    if (n > table.maxCount[ci]) table.maxCount[ci] = n;
    VpfElementKind kind;
    int perElement = 1;
    if (swap && n > 0) {
      if (IsNumeric(column.type) && KindOf(column.type, kind))
        VpfReadValues(bytes + at, kind, n, bytes + at, table.byteOrder);
      else if (CoordinateShape(column.type, perElement, kind))
        VpfReadValues(bytes + at, kind, n * perElement, bytes + at, table.byteOrder);
    }
    at += static_cast<std::size_t>(length);
  }
  position = at;
  return true;
}

namespace {

// VpfReadRow over every row of a table in the host's byte order whose rows
// are stepped through (no triplet ids), storing the slots: the same checks
// and longest counts, in one loop. The rows can be stepped through while the
// file is still being read: Step goes as far as the first limit bytes of
// table.data allow and is called again with more.
class RowStepper {
 public:
  // Rows from row (0-based) up to end (rowCount when -1), the first
  // starting at position.
  RowStepper(VpfTable& table, std::size_t position, std::int32_t row = 0, std::int32_t end = -1)
      : table_(table), at_(position), row_(row), end_(end < 0 ? table.rowCount : end) {
    const std::vector<VpfRowStep>& steps = table.rowSteps;
    longest_.assign(steps.size(), 0);
    elementSize_.assign(steps.size(), 0);
    for (std::size_t k = 0; k < steps.size(); ++k)
      if (steps[k].column >= 0)
        elementSize_[k] = table.elementSizes[static_cast<std::size_t>(steps[k].column)];
    // The common shape, one variable-length column between two runs of
    // fixed ones, gets a loop of its own.
    std::size_t k = 0;
    if (k < steps.size() && steps[k].column < 0 && steps[k].slot == 0) before_ = steps[k++].fixedBytes;
    if (k < steps.size() && steps[k].column >= 0 && steps[k].slot == 0) {
      single_ = k++;
      if (k < steps.size() && steps[k].column < 0 && steps[k].slot == 1 && table.slotCount == 2) {
        after_ = steps[k++].fixedBytes;
      } else if (table.slotCount != 1) {
        k = 0;  // not the shape
      }
    }
    if (k != steps.size() || single_ == kNone) single_ = kNone;
    // The common shape also finds the least and most value of the first
    // integer column before the variable-length one (in rows of that shape
    // always at the same place), read beside the count.
    for (std::size_t c = 0; single_ != kNone && c < table.columns.size(); ++c) {
      const VpfColumnDef& column = table.columns[c];
      if (table.columnSlot[c] != 0 || column.count < 0) break;
      if (column.type == 'I' && column.count == 1 && table.columnRelative[c] + 4 <= before_) {
        rangeColumn_ = static_cast<std::int32_t>(c);
        rangeAt_ = static_cast<std::uint64_t>(table.columnRelative[c]);
        break;
      }
    }
  }

  enum Result { kMore, kDone, kFailed };

  // Steps through the rows that lie wholly within the first limit bytes;
  // a row that needs more waits for the next call, unless limit is the
  // whole file, where it fails as a row cut short by the file's end.
  Result Step(std::size_t limit) {
    const std::size_t size = table_.data.size();
    const bool whole = limit >= size;
    if (whole) limit = size;
    const unsigned char* bytes = table_.data.data();
    const std::vector<VpfRowStep>& steps = table_.rowSteps;
    const auto slotCount = static_cast<std::size_t>(table_.slotCount);
    const Result shortRow = whole ? kFailed : kMore;
    if (single_ != kNone) return StepSingle(limit, shortRow);
    for (; row_ < end_; ++row_) {
      std::uint32_t* out = table_.slots.get() + static_cast<std::size_t>(row_) * slotCount;
      std::size_t at = at_;
      if (at >= limit) return shortRow;
      out[0] = static_cast<std::uint32_t>(at);
      for (std::size_t k = 0; k < steps.size(); ++k) {
        const VpfRowStep& step = steps[k];
        if (step.slot > 0) out[step.slot] = static_cast<std::uint32_t>(at);
        if (step.column < 0) {
          if (static_cast<std::uint64_t>(step.fixedBytes) > limit - at) return shortRow;
          at += static_cast<std::size_t>(step.fixedBytes);
          continue;
        }
        std::int32_t n;
        if (limit - at < 4) return shortRow;
        std::memcpy(&n, bytes + at, sizeof n);
        at += 4;
        if (n < 0) return kFailed;
        const std::uint64_t length =
            static_cast<std::uint64_t>(n) * static_cast<std::uint64_t>(elementSize_[k]);
        if (length > limit - at) return shortRow;
        if (n > longest_[k]) longest_[k] = n;
        at += static_cast<std::size_t>(length);
      }
      at_ = at;
    }
    return kDone;
  }

  // Step for the shape of one variable-length column: the same checks. A
  // column of one-byte elements (text, the usual case) has a loop of its
  // own, without the multiplication in the step from row to row.
  Result StepSingle(std::size_t limit, Result shortRow) {
    if (elementSize_[single_] == 1) return StepSingleOf<1>(limit, shortRow);
    return StepSingleOf<0>(limit, shortRow);
  }

  // kElementSize 0: the column's element size, else kElementSize itself.
  template <std::uint64_t kElementSize>
  Result StepSingleOf(std::size_t limit, Result shortRow) {
    const unsigned char* bytes = table_.data.data();
    const auto before = static_cast<std::uint64_t>(before_);
    const auto after = static_cast<std::uint64_t>(after_);
    const auto elementSize =
        kElementSize != 0 ? kElementSize : static_cast<std::uint64_t>(elementSize_[single_]);
    const bool twoSlots = table_.slotCount == 2;
    std::uint32_t* out = table_.slots.get() + static_cast<std::size_t>(row_) * (twoSlots ? 2 : 1);
    std::int32_t longest = longest_[single_];
    std::int32_t least = least_, most = most_;
    std::uint32_t unnumbered = unnumbered_;
    const std::uint64_t rangeAt = rangeAt_;
    std::size_t at = at_;
    Result result = kDone;
    // Kept in registers: the slots written could otherwise be the row number.
    std::int32_t row = row_;
    const std::int32_t rows = end_;
    for (; row < rows; ++row) {
      if (at > limit || limit - at < before + 4) {
        result = shortRow;
        break;
      }
      std::int32_t n;
      std::memcpy(&n, bytes + at + before, sizeof n);
      if (n < 0) {
        result = kFailed;
        break;
      }
      const std::uint64_t middle = before + 4 + static_cast<std::uint64_t>(n) * elementSize;
      if (middle > limit - at || after > limit - at - middle) {
        result = shortRow;
        break;
      }
      *out++ = static_cast<std::uint32_t>(at);
      if (twoSlots) *out++ = static_cast<std::uint32_t>(at + middle);
      if (n > longest) longest = n;
      std::int32_t value;
      std::memcpy(&value, bytes + at + rangeAt, sizeof value);
      least = std::min(least, value);
      most = std::max(most, value);
      unnumbered |= static_cast<std::uint32_t>(value) ^ static_cast<std::uint32_t>(row + 1);
      at += static_cast<std::size_t>(middle + after);
    }
    row_ = row;
    at_ = at;
    longest_[single_] = longest;
    least_ = least;
    most_ = most;
    unnumbered_ = unnumbered;
    return result;
  }

  // The least and most value of the range column over every row, for
  // Finish where StepTogether left them out: the row numbers' when every
  // row's value is its number, else read from the rows again.
  void LeastAndMost() {
    if (unnumbered_ == 0) {
      least_ = std::min(least_, 1);
      most_ = std::max(most_, table_.rowCount);
      return;
    }
    const unsigned char* bytes = table_.data.data();
    const std::uint32_t* slot = table_.slots.get();
    const auto slotCount = static_cast<std::size_t>(table_.slotCount);
    std::int32_t least = least_, most = most_;
    for (std::int32_t r = 0; r < table_.rowCount; ++r, slot += slotCount) {
      std::int32_t value;
      std::memcpy(&value, bytes + *slot + rangeAt_, sizeof value);
      least = std::min(least, value);
      most = std::max(most, value);
    }
    least_ = least;
    most_ = most;
  }

  // Where the next row starts, and its number.
  std::size_t at() const { return at_; }
  std::int32_t row() const { return row_; }
  // True for the common shape with one-byte elements, which StepTogether
  // serves.
  bool steppedTogether() const { return single_ != kNone && elementSize_[single_] == 1; }

  // Steps the rows of n steppers of that shape over one table together, a
  // row of each in turn, while every one has a row left that lies wholly
  // below its limit: the rows of one depend on each other (a row starts
  // where the one before it ends), those of different ones do not, so the
  // processor works on n at once. Leaves to Step (which checks and reports
  // them) the rows where one of them stops: its rows run out, a row would
  // reach its limit, a count is negative. The longest count and whether the
  // values are the row numbers, of the rows stepped here, go to the first
  // stepper alone (fewer values for the processor to keep at hand): they
  // count only when every stepper's rows do (ChainReader::Check). Their
  // least and most value are left to Finish.
  template <std::size_t n>
  static void StepTogether(RowStepper* (&steppers)[n], const std::size_t (&limits)[n]) {
    if (steppers[0]->table_.slotCount == 2)
      StepTogetherOf<n, 2>(steppers, limits);
    else
      StepTogetherOf<n, 1>(steppers, limits);
  }

  template <std::size_t n, std::size_t kSlots>
  static void StepTogetherOf(RowStepper* (&steppers)[n], const std::size_t (&limits)[n]) {
    RowStepper& first = *steppers[0];
    const unsigned char* bytes = first.table_.data.data();
    const auto before = static_cast<std::uint64_t>(first.before_);
    const auto after = static_cast<std::uint64_t>(first.after_);
    const std::size_t size = first.table_.data.size();
    // A count is read only where its four bytes lie in the file: each row
    // must end where the next one's count could still be read, and a stop
    // at the first row where that does not hold is left to Step.
    const std::uint64_t shortest = before + 4 + after;
    if (size < before + 4) return;
    const std::size_t countsEnd = size - before - 4;
    std::size_t at[n];
    std::size_t limit[n];
    std::uint32_t* out[n];
    const std::uint64_t rangeAt = first.rangeAt_;
    auto longest = static_cast<std::uint32_t>(first.longest_[first.single_]);
    std::uint32_t unnumbered = first.unnumbered_;
    std::uint32_t number[n];  // the row number (from 1) of each one's next row
    std::int32_t rows = INT32_MAX;
    for (std::size_t k = 0; k < n; ++k) {
      number[k] = static_cast<std::uint32_t>(steppers[k]->row_) + 1;
      at[k] = steppers[k]->at_;
      limit[k] = std::min(limits[k], countsEnd);
      if (at[k] > limit[k]) return;
      out[k] = first.table_.slots.get() + static_cast<std::size_t>(steppers[k]->row_) * kSlots;
      rows = std::min(rows, steppers[k]->end_ - steppers[k]->row_);
    }
    std::int32_t done = 0;
    for (; done < rows; ++done) {
      // A negative count, read as unsigned, ends past any file.
      std::uint32_t count[n];
      std::size_t ends[n];
      bool stop = false;
      for (std::size_t k = 0; k < n; ++k) {
        std::memcpy(&count[k], bytes + at[k] + before, sizeof count[k]);
        ends[k] = at[k] + shortest + count[k];
        stop |= ends[k] > limit[k];
      }
      if (stop) break;
      for (std::size_t k = 0; k < n; ++k) {
        out[k][0] = static_cast<std::uint32_t>(at[k]);
        if constexpr (kSlots == 2) out[k][1] = static_cast<std::uint32_t>(ends[k] - after);
        out[k] += kSlots;
        longest = std::max(longest, count[k]);
        std::uint32_t value;
        std::memcpy(&value, bytes + at[k] + rangeAt, sizeof value);
        unnumbered |= value ^ number[k]++;
        at[k] = ends[k];
      }
    }
    for (std::size_t k = 0; k < n; ++k) {
      steppers[k]->at_ = at[k];
      steppers[k]->row_ += done;
    }
    first.longest_[first.single_] = static_cast<std::int32_t>(longest);
    first.unnumbered_ = unnumbered;
    if (done > 0) first.rangeLater_ = true;
  }

  // Another stepper's longest counts into this one's.
  void Merge(const RowStepper& other) {
    for (std::size_t k = 0; k < longest_.size(); ++k) longest_[k] = std::max(longest_[k], other.longest_[k]);
    least_ = std::min(least_, other.least_);
    most_ = std::max(most_, other.most_);
    unnumbered_ |= other.unnumbered_;
    rangeLater_ = rangeLater_ || other.rangeLater_;
  }

  // After kDone: the longest counts into the table's, and the least and
  // most value of the integer column the common shape reads (only rows of
  // that shape are stepped through by StepSingle and StepTogether alone).
  void Finish() {
    if (rangeColumn_ >= 0) {
      if (rangeLater_) LeastAndMost();
      table_.rangeColumn = rangeColumn_;
      table_.rangeLeast = least_;
      table_.rangeMost = most_;
      table_.rangeNumbered = unnumbered_ == 0;
    }
    const std::vector<VpfRowStep>& steps = table_.rowSteps;
    for (std::size_t k = 0; k < steps.size(); ++k) {
      if (steps[k].column < 0) continue;
      std::int32_t& most = table_.maxCount[static_cast<std::size_t>(steps[k].column)];
      if (longest_[k] > most) most = longest_[k];
    }
  }

 private:
  VpfTable& table_;
  std::size_t at_;
  std::int32_t row_ = 0;
  std::int32_t end_ = 0;
  std::vector<std::int32_t> longest_;
  std::vector<std::int64_t> elementSize_;
  static constexpr std::size_t kNone = static_cast<std::size_t>(-1);
  std::size_t single_ = kNone;  // the variable-length step of the common shape
  // The integer column whose least and most value the rows give (-1: none;
  // its place rangeAt_ after the row's start, else 0, read but not kept).
  std::int32_t rangeColumn_ = -1;
  std::uint64_t rangeAt_ = 0;
  std::int32_t least_ = INT32_MAX;
  std::int32_t most_ = INT32_MIN;
  // The bits in which some row's value differs from its row number (from
  // 1): 0 while every row's is its number.
  std::uint32_t unnumbered_ = 0;
  // Rows were stepped through by StepTogether, which keeps no least and
  // most value (two comparisons a row fewer, a tenth of a 6.6 MB table's
  // open): Finish finds them (LeastAndMost).
  bool rangeLater_ = false;
  std::int64_t before_ = 0;     // fixed bytes before it and after it
  std::int64_t after_ = 0;
};

// Reading the rest of a table file, bytes [from, table.data.size()) of it,
// into table.data. With a stepper, the rows are stepped through as the bytes
// arrive (as far as they go: the caller steps through the rest after). A big
// file is read by two threads at once, this one and a worker, each taking
// the next part not yet taken (2 MiB, one large page, where table.data is in
// large pages, so that the two never fault on the same page; else 512 KiB)
// and, after each, stepping through the rows of the parts read so far unless
// the other thread is doing so. A smaller file is read in 256 KiB pieces by
// this thread alone, each piece stepped through while it is still in the
// processor's cache. The worker never outlives Read: it is stopped and joined
// on every way out.
class RowReader {
 public:
  static constexpr std::size_t kPiece = std::size_t{256} << 10;
  static constexpr std::size_t kLargePart = std::size_t{2} << 20;
  static constexpr std::size_t kSmallPart = std::size_t{512} << 10;
  // Files from this size are read by two threads (a smaller one's bytes
  // mostly come to memory the process used before, where one thread's
  // copying keeps up with the stepping: a second measured no faster).
  static constexpr std::size_t kTwoThreadsFrom = std::size_t{8} << 20;

  RowReader(VpfFile& file, VpfTable& table, RowStepper* stepper)
      : file_(file), table_(table), stepper_(stepper) {}
  RowReader(const RowReader&) = delete;
  RowReader& operator=(const RowReader&) = delete;
  ~RowReader() { StopWorker(); }

  // False when the file ends before table.data.size() bytes or the rows read
  // so far fail their checks. Where the worker cannot be started (no memory,
  // no thread), this thread reads alone.
  bool Read(std::size_t from) {
    const std::size_t total = table_.data.size();
    if (from >= total) return true;
    if (total >= kTwoThreadsFrom && StartWorker(from, total)) {
      const bool read = ReadParts();
      StopWorker();
      return read && !failed_.load(std::memory_order_acquire);
    }
    return ReadPieces(from, total);
  }

 private:
  bool ReadPieces(std::size_t done, std::size_t total) {
    unsigned char* bytes = table_.data.data();
    while (done < total) {
      const std::size_t piece = stepper_ ? std::min(kPiece, total - done) : total - done;
      if (!file_.ReadExactAt(bytes + done, piece, static_cast<std::int64_t>(done))) return false;
      done += piece;
      if (!StepTo(done)) return false;
    }
    return true;
  }

  // Steps through the rows within the first limit bytes; false when they fail.
  bool StepTo(std::size_t limit) {
    if (!stepper_ || stepping_ != RowStepper::kMore) return true;
    stepping_ = stepper_->Step(limit);
    return stepping_ != RowStepper::kFailed;
  }

  // Part k: bytes [max(from, k * part), min(total, (k + 1) * part)).
  bool ReadPart(std::size_t k) {
    const std::size_t start = std::max(from_, k * part_);
    const std::size_t end = std::min(total_, (k + 1) * part_);
    return file_.ReadExactAt(table_.data.data() + start, end - start, static_cast<std::int64_t>(start));
  }

  bool StartWorker(std::size_t from, std::size_t total) {
    from_ = from;
    total_ = total;
    part_ = table_.data.inLargePages() ? kLargePart : kSmallPart;
    firstPart_ = from / part_;
    parts_ = (total + part_ - 1) / part_;
    next_.store(firstPart_, std::memory_order_relaxed);
    ready_ = firstPart_;
    try {
      done_ = std::make_unique<std::atomic<bool>[]>(parts_);
      worker_ = std::thread([this] { Work(); });
    } catch (...) {  // no memory, no thread: read alone
      done_.reset();
      return false;
    }
    return true;
  }

  void StopWorker() {
    if (!worker_.joinable()) return;
    stop_.store(true, std::memory_order_relaxed);
    worker_.join();
  }

  // The worker: reads the parts it takes, and steps through rows after each,
  // until none is left, it is stopped, or a read or the rows fail.
  void Work() noexcept {
    while (!stop_.load(std::memory_order_relaxed) && !failed_.load(std::memory_order_relaxed)) {
      const std::size_t k = next_.fetch_add(1, std::memory_order_relaxed);
      if (k >= parts_) return;
      if (!ReadPart(k)) {
        failed_.store(true, std::memory_order_release);
        return;
      }
      done_[k].store(true, std::memory_order_release);
      StepReadParts();
    }
  }

  // This thread's share, as the worker's. After the worker is joined, every
  // part has been read unless failed_ is set.
  bool ReadParts() {
    for (;;) {
      if (failed_.load(std::memory_order_acquire)) return false;
      const std::size_t k = next_.fetch_add(1, std::memory_order_relaxed);
      if (k >= parts_) return true;
      if (!ReadPart(k)) return false;
      done_[k].store(true, std::memory_order_release);
      StepReadParts();
    }
  }

  // After a part is read: the rows of the parts read so far stepped through,
  // by whichever thread read the part (so mostly while its bytes are in that
  // processor's cache), unless the other thread is stepping just then. That
  // one looks again once it has let go, so no part read waits for the next.
  // Rows that fail set failed_. The stepper's state is only touched under
  // steppingLock_.
  void StepReadParts() {
    if (!stepper_) return;
    for (;;) {
      if (!steppingLock_.try_lock()) return;
      while (ready_ < parts_ && done_[ready_].load(std::memory_order_acquire)) ++ready_;
      if (stepping_ == RowStepper::kMore) {
        stepping_ = stepper_->Step(std::min(total_, ready_ * part_));
        if (stepping_ == RowStepper::kFailed) failed_.store(true, std::memory_order_release);
      }
      const bool more = stepping_ == RowStepper::kMore && ready_ < parts_;
      const std::size_t ready = ready_;
      steppingLock_.unlock();
      if (!more || !done_[ready].load(std::memory_order_acquire)) return;
    }
  }

  VpfFile& file_;
  VpfTable& table_;
  RowStepper* stepper_;
  RowStepper::Result stepping_ = RowStepper::kMore;
  std::size_t from_ = 0;
  std::size_t total_ = 0;
  std::size_t part_ = kSmallPart;
  std::size_t firstPart_ = 0;
  std::size_t parts_ = 0;
  std::atomic<std::size_t> next_{0};
  std::atomic<bool> stop_{false};
  std::atomic<bool> failed_{false};
  std::unique_ptr<std::atomic<bool>[]> done_;
  std::mutex steppingLock_;
  std::size_t ready_ = 0;  // under steppingLock_: parts before it are all read
  std::thread worker_;
};

// Reading a table of the common row shape (RowStepper::steppedTogether) in
// the host's byte order whose index guessed where parts of its rows start
// (RowGuesses): each part's bytes are read a piece at a time, and after
// each round of pieces the parts' rows are stepped through together
// (RowStepper::StepTogether) while those pieces are in the processor's
// cache. Four parts to a thread; with eight or more, workers take the
// parts past the first four, four each (and are joined on every way out of
// Read; a group whose worker cannot be started is read by this thread after
// its own). The kernel clears the fresh memory a read lands in on the
// thread that faults it in, so more threads read a big file faster than
// two. Then the parts are taken in
// order: a part's rows count when the part before it ended where the guess
// put it; from the first that did not, the rest are stepped through again
// from where the rows before them really end. A failing row counts only in
// a part whose start is right, so the open gives what stepping from the
// first row gives, the same code for a damaged table included.
class ChainReader {
 public:
  static constexpr std::size_t kPerThread = 4;
  static constexpr std::size_t kPiece = std::size_t{256} << 10;

  ChainReader(VpfFile& file, VpfTable& table, const RowGuesses& guesses)
      : file_(file), table_(table), guesses_(guesses) {}
  ChainReader(const ChainReader&) = delete;
  ChainReader& operator=(const ChainReader&) = delete;
  ~ChainReader() { StopWorker(); }

  // Reads the file's bytes [from, table.data.size()) and steps through every
  // row; false when a read fails or the rows do. Throws std::bad_alloc
  // (before anything is read).
  bool Read(std::size_t from) {
    const std::size_t chains = guesses_.chains;
    const std::size_t size = table_.data.size();
    steppers_.reserve(chains);
    for (std::size_t k = 0; k < chains; ++k) {
      const auto start = static_cast<std::size_t>(guesses_.start[k]);
      steppers_.emplace_back(table_, start, guesses_.row[k], k + 1 < chains ? guesses_.row[k + 1] : -1);
      begin_[k] = k == 0 ? from : start;
      end_[k] = k + 1 < chains ? static_cast<std::size_t>(guesses_.start[k + 1]) : size;
      read_[k] = begin_[k];
      result_[k] = RowStepper::kMore;
    }
    const std::size_t groups = chains / kPerThread;
    for (std::size_t g = 1; g < groups; ++g) {
      try {
        workers_[g - 1] = std::thread([this, g] { ReadGroup(g); });
      } catch (...) {  // no thread: this one reads the group
      }
    }
    ReadGroup(0);
    for (std::size_t g = 1; g < groups; ++g)
      if (!workers_[g - 1].joinable()) ReadGroup(g);
    StopWorker();
    if (failed_.load(std::memory_order_acquire)) return false;
    return Check();
  }

 private:
  // Reads and steps the parts of group g until all are read, or a read fails.
  void ReadGroup(std::size_t g) noexcept {
    const std::size_t first = g * kPerThread;
    for (;;) {
      bool more = false;
      for (std::size_t k = first; k < first + kPerThread; ++k) {
        if (read_[k] >= end_[k]) continue;
        const std::size_t piece = std::min(kPiece, end_[k] - read_[k]);
        if (failed_.load(std::memory_order_relaxed) ||
            !file_.ReadExactAt(table_.data.data() + read_[k], piece, static_cast<std::int64_t>(read_[k]))) {
          failed_.store(true, std::memory_order_release);
          return;
        }
        read_[k] += piece;
        more = true;
      }
      StepGroup(first);
      if (!more) return;
    }
  }

  // The rows of the group's parts, as far as their bytes read so far go.
  void StepGroup(std::size_t first) {
    bool together = true;
    for (std::size_t k = first; k < first + kPerThread; ++k)
      together = together && result_[k] == RowStepper::kMore && steppers_[k].steppedTogether();
    if (together) {
      RowStepper* steppers[kPerThread];
      std::size_t limits[kPerThread];
      for (std::size_t k = 0; k < kPerThread; ++k) {
        steppers[k] = &steppers_[first + k];
        limits[k] = read_[first + k];
      }
      RowStepper::StepTogether(steppers, limits);
    }
    for (std::size_t k = first; k < first + kPerThread; ++k)
      if (result_[k] == RowStepper::kMore) result_[k] = steppers_[k].Step(read_[k]);
  }

  // The parts in order, as the class comment says. Where a guess was wrong
  // (a damaged index) the rows are stepped through again from the first,
  // as without guesses: the longest counts and values taken together with
  // the wrong part's cannot be told apart.
  bool Check() {
    const std::size_t chains = guesses_.chains;
    RowStepper& all = steppers_[0];
    for (std::size_t k = 0; k < chains; ++k) {
      RowStepper& part = steppers_[k];
      if (k > 0) all.Merge(part);
      if (result_[k] == RowStepper::kFailed) return false;
      const bool last = k + 1 == chains;
      if (result_[k] == RowStepper::kDone &&
          (last || part.at() == static_cast<std::size_t>(guesses_.start[k + 1])))
        continue;
      // The last part ends at the file's end (kDone or kFailed); another
      // whose rows end elsewhere than the next guess, or run past it:
      RowStepper again(table_, static_cast<std::size_t>(guesses_.start[0]));
      if (again.Step(table_.data.size()) != RowStepper::kDone) return false;
      again.Finish();
      return true;
    }
    all.Finish();
    return true;
  }

  void StopWorker() {
    for (std::thread& worker : workers_)
      if (worker.joinable()) worker.join();
  }

  VpfFile& file_;
  VpfTable& table_;
  const RowGuesses& guesses_;
  std::vector<RowStepper> steppers_;
  std::size_t begin_[RowGuesses::kMost] = {};
  std::size_t end_[RowGuesses::kMost] = {};
  std::size_t read_[RowGuesses::kMost] = {};
  RowStepper::Result result_[RowGuesses::kMost] = {};
  std::atomic<bool> failed_{false};
  std::thread workers_[RowGuesses::kMost / kPerThread - 1];
};

// Variable-length rows: where each column lies in a row (its slot and the
// distance after the slot's start), how a row without triplet ids is
// stepped through, and room for every row's slots. False when memory runs
// out.
bool PlaceSlots(VpfTable& table) {
  // Slot 0 is the row's start; a column after a variable-length or
  // triplet-id one starts a new slot, others lie at a fixed distance
  // after their slot's start.
  // (A distance beyond any file is kept at the largest; no row with it
  // passes VpfReadRow.)
  std::int32_t slot = 0;
  std::int64_t relative = 0;
  try {
    table.columnSlot.assign(table.columns.size(), 0);
    table.columnRelative.assign(table.columns.size(), 0);
    for (std::size_t c = 1; c < table.columns.size(); ++c) {
      const VpfColumnDef& before = table.columns[c - 1];
      if (before.count < 0 || before.type == 'K') {
        ++slot;
        relative = 0;
      } else {
        relative += static_cast<std::int64_t>(before.count) * VpfElementSize(before.type);
        if (relative > kMaxHeld) relative = kMaxHeld;
      }
      table.columnSlot[c] = slot;
      table.columnRelative[c] = static_cast<std::int32_t>(relative);
    }
    table.slotCount = slot + 1;
    // Without triplet ids a row is stepped through by counts and sizes:
    // each variable-length column, and each run of fixed ones.
    bool plain = true;
    for (const VpfColumnDef& column : table.columns) plain = plain && column.type != 'K';
    for (std::size_t c = 0; plain && c < table.columns.size(); ++c) {
      const VpfColumnDef& column = table.columns[c];
      const std::int32_t slotHere =
          table.columnSlot[c] > 0 && table.columnRelative[c] == 0 ? table.columnSlot[c] : 0;
      if (column.count < 0) {
        table.rowSteps.push_back({0, static_cast<std::int32_t>(c), slotHere});
        continue;
      }
      const std::int64_t bytes = static_cast<std::int64_t>(column.count) * table.elementSizes[c];
      if (!table.rowSteps.empty() && table.rowSteps.back().column < 0 && slotHere == 0)
        table.rowSteps.back().fixedBytes += bytes;
      else
        table.rowSteps.push_back({bytes, -1, slotHere});
    }
    table.slots.Allocate(static_cast<std::size_t>(table.rowCount) *
                         static_cast<std::size_t>(table.slotCount));
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

// The table's name and directory from its path; path receives the path with
// trailing blanks removed.
bool NameTable(const std::string& rawPath, VpfTable& table, std::string& path) {
  try {
    path = rawPath;
    TrimRight(path);
    const std::size_t separator = path.rfind(platform::kPathSeparator);
    const bool hasSeparator = separator != std::string::npos && separator > 0;
    table.name = hasSeparator ? path.substr(separator + 1, 12) : path.substr(0, 12);
    TrimRight(table.name);
    table.directory = hasSeparator ? path.substr(0, separator + 1) : std::string();
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

// Reads the length word, the byte-order character and the header text into
// the start of table.data and parses them. table.data is sized for the whole
// file of size bytes when wholeFile is set and the file can be held, else
// for the header alone. 0 or a VpfOpenCode.
// onlyTable: a file that VpfIsTable would not take gives kVpfNotATable.
int ReadHeader(VpfFile& file, std::int64_t size, bool wholeFile, VpfTable& table,
               const VpfReadOptions& options, bool onlyTable) {
  const int refused = onlyTable ? kVpfNotATable : kVpfHeaderRefused;
  unsigned char start[5];
  if (size < 5 || !file.ReadExact(start, 5)) return refused;
  const int order = (start[4] == 'M' || start[4] == 'm') ? kVpfBigEndian : kVpfLittleEndian;
  std::int32_t headerLength;
  VpfReadValues(&headerLength, VpfElementKind::kInt, 1, start, order);
  if (headerLength <= 0 || headerLength > size - 4) return refused;
  const std::size_t headerEnd = 4 + static_cast<std::size_t>(headerLength);
  const bool whole = wholeFile && size < kMaxHeld;
  // A whole file's bytes are read into memory, so that the open table is the
  // file as it was at open, whatever happens to the file afterwards (a
  // mapping would change with a file rewritten in place and fault on one
  // cut short). Mapping is kept only for measuring the two against each other.
  if (!whole || !options.mapFile || !table.data.Map(file.handle(), static_cast<std::size_t>(size))) {
    try {
      table.data.Allocate(whole ? static_cast<std::size_t>(size) : headerEnd, true);
    } catch (const std::bad_alloc&) {
      return kVpfNoTableFile;
    }
    std::memcpy(table.data.data(), start, 5);
    if (!file.ReadExact(table.data.data() + 5, headerEnd - 5)) return kVpfHeaderRefused;
  }
  // A table's header text ends with ";".
  if (onlyTable && table.data.data()[headerEnd - 1] != ';') return kVpfNotATable;
  // More columns than a table may have: refused before any of them is built.
  if (VpfParseHeader(table, table.data.data(), headerEnd, options) == 0)
    return table.columnCount > kVpfMaxColumns ? kVpfRowsUnreadable : kVpfHeaderRefused;
  return 0;
}

// Sizes the opened file and reads its header (see ReadHeader); a file of
// 2^31 bytes or more, which cannot be held, is refused. 0 or a VpfOpenCode.
int SizeAndReadHeader(VpfFile& file, bool wholeFile, VpfTable& table,
                      const VpfReadOptions& options, std::int64_t& size, bool onlyTable = false) {
  if (!file.ok()) return onlyTable ? kVpfNotATable : kVpfNoTableFile;
  size = file.Size();
  if (size < 0) return kVpfNoTableFile;
  if (int code = ReadHeader(file, size, wholeFile, table, options, onlyTable)) return code;
  if (size >= kMaxHeld) return kVpfRowsUnreadable;
  return 0;
}

}  // namespace

namespace {
int OpenTable(const std::string& rawPath, VpfTable& table, const VpfReadOptions& options,
              bool onlyTable);

// The rest of the file from from, read by a RowReader whose worker is gone
// when this returns (before the caller may free table.data).
bool ReadRows(VpfFile& file, VpfTable& table, std::size_t from, RowStepper* stepper) {
  RowReader reader(file, table, stepper);
  return reader.Read(from);
}
}  // namespace

int VpfOpenTable(const std::string& rawPath, VpfTable& table, const VpfReadOptions& options) {
  return OpenTable(rawPath, table, options, false);
}

int VpfOpenIfTable(const std::string& rawPath, VpfTable& table, const VpfReadOptions& options) {
  return OpenTable(rawPath, table, options, true);
}

namespace {

int OpenTable(const std::string& rawPath, VpfTable& table, const VpfReadOptions& options,
              bool onlyTable) {
  table = VpfTable();
  std::string path;
  if (!NameTable(rawPath, table, path)) return Fail(table, kVpfNoTableFile);
  // The table test looks at the path as given; only a path without trailing
  // blanks is the one opened here.
  if (onlyTable && path != rawPath) {
    if (!VpfIsTable(rawPath)) return Fail(table, kVpfNotATable);
    onlyTable = false;
  }

  VpfFile file(VpfOpenFile(path));
  std::int64_t size = 0;
  if (int code = SizeAndReadHeader(file, true, table, options, size, onlyTable))
    return Fail(table, code);
  const std::size_t headerEnd = 4 + static_cast<std::size_t>(table.headerLength);
  table.fileSize = static_cast<std::int32_t>(size);
  // Variable-length rows of a file of a megabyte or more are stepped
  // through in parts at once where the index gives their starts
  // (ChainReader), four to a thread.
  RowGuesses guesses;
  const std::size_t chains = static_cast<std::size_t>(size) >= kManyThreadsFrom          ? 4 * ThreadsFor(options)
                             : static_cast<std::size_t>(size) >= RowReader::kTwoThreadsFrom ? 8
                             : size >= kChainedFrom                                         ? 4
                                                                                            : 0;

  try {
    table.maxCount.assign(table.columns.size(), 0);
    for (const VpfColumnDef& column : table.columns)
      table.elementSizes.push_back(VpfElementSize(column.type));
    const std::int64_t leastRow = PlaceValues(table);
    if (table.recordLength > 0) {
      table.rowCount = static_cast<std::int32_t>((size - headerEnd) / table.recordLength);
      std::int32_t offset = 0;
      for (const VpfColumnDef& column : table.columns) {
        table.columnOffsets.push_back(offset);
        offset += column.count * VpfElementSize(column.type);
      }
    } else {
      // Every row takes at least leastRow bytes of the table file (a variable
      // column its 4-byte count), so the file bounds the row count. Rows that
      // store nothing (a triplet-id column of count 0 makes them variable)
      // cost nothing per row; their index bounds itself.
      const std::int64_t mostRows = leastRow > 0 ? size / leastRow : INT32_MAX;
      if (int code = ReadIndex(table, path, mostRows, &guesses, chains)) return Fail(table, code);
      if (table.rowCount > 0 && leastRow > 0) {
        const std::int64_t first = VpfRowOffset(table, 1);
        if (first < 0 || first > size || table.rowCount > (size - first) / leastRow)
          return Fail(table, kVpfRowsUnreadable);
      }
    }
  } catch (const std::bad_alloc&) {
    return Fail(table, table.recordLength > 0 ? kVpfRowsUnreadable : kVpfNoIndexFile);
  }

  // What the rows cost beside the file's bytes, checked before it is
  // allocated: nothing per value for fixed-length rows (4 bytes per value is
  // kept as the bound there), one VpfValue per stored value for variable ones.
  const std::int64_t perValue = table.recordLength > 0 ? 4 : static_cast<std::int64_t>(sizeof(VpfValue));
  const std::int64_t valuesPerRow = table.recordLength > 0 ? table.columnCount : table.valuesPerRow;
  if (table.fileSize + perValue * valuesPerRow * table.rowCount >= kMaxHeld)
    return Fail(table, kVpfRowsUnreadable);
  // The rows: the rest of the file read (unless mapped), then checked and
  // put into host order in place. Rows in the host's order that are stepped
  // through are stepped through piece by piece as the file is read, while
  // each piece is still in the processor's cache.
  const bool swap = (table.byteOrder == kVpfBigEndian) != HostIsBigEndian();
  std::int64_t first = 0;
  if (table.rowCount > 0) {
    first = VpfRowOffset(table, 1);
    if (first < 0 || first >= size) return Fail(table, kVpfRowsUnreadable);
    if (table.recordLength <= 0 && !PlaceSlots(table)) return Fail(table, kVpfRowsUnreadable);
  }
  const bool stepped = table.rowCount > 0 && table.recordLength <= 0 && !swap && !table.rowSteps.empty();
  std::optional<RowStepper> stepper;
  if (stepped) {
    try {
      stepper.emplace(table, static_cast<std::size_t>(first));
    } catch (const std::bad_alloc&) {
      return Fail(table, kVpfRowsUnreadable);
    }
  }
  const bool chained = stepped && !table.data.mapped() && stepper->steppedTogether() &&
                       guesses.chains > 1 && guesses.start[1] >= static_cast<std::int64_t>(headerEnd) &&
                       guesses.start[guesses.chains - 1] < size;
  if (chained) {
    try {
      ChainReader reader(file, table, guesses);
      if (!reader.Read(headerEnd)) return Fail(table, kVpfRowsUnreadable);
    } catch (const std::bad_alloc&) {
      return Fail(table, kVpfRowsUnreadable);
    }
  } else if (!table.data.mapped() &&
             !ReadRows(file, table, headerEnd, stepped ? &*stepper : nullptr)) {
    return Fail(table, kVpfRowsUnreadable);
  }
  file.Close();

  if (table.rowCount > 0) {
    std::size_t position = static_cast<std::size_t>(first);
    if (table.recordLength > 0) {
      for (std::size_t c = 0; c < table.columns.size(); ++c)
        table.maxCount[c] = table.columns[c].count;
      // Little-endian data on a little-endian host is already in its final form.
      for (std::int32_t r = 0; swap && r < table.rowCount; ++r)
        if (!VpfReadRow(table, position, nullptr)) return Fail(table, kVpfRowsUnreadable);
    } else {
      if (chained) {
        // Stepped through and longest counts taken by the ChainReader.
      } else if (stepped) {
        // Whatever the pieces left (all of it when the file is mapped).
        if (stepper->Step(table.data.size()) != RowStepper::kDone)
          return Fail(table, kVpfRowsUnreadable);
        stepper->Finish();
      } else {
        std::uint32_t* out = table.slots.get();
        for (std::int32_t r = 0; r < table.rowCount; ++r, out += table.slotCount)
          if (!VpfReadRow(table, position, out)) return Fail(table, kVpfRowsUnreadable);
      }
      // Every row stores a fixed-count column's full count.
      for (std::size_t c = 0; c < table.columns.size(); ++c)
        if (table.columns[c].count > table.maxCount[c]) table.maxCount[c] = table.columns[c].count;
    }
  }
  if (!VpfMakeGeometryTexts(table)) return Fail(table, kVpfRowsUnreadable);
  table.isOpen = true;
  return kVpfOpened;
}

}  // namespace

int VpfReadHeader(const std::string& rawPath, VpfTable& table, const VpfReadOptions& options) {
  table = VpfTable();
  std::string path;
  if (!NameTable(rawPath, table, path)) return Fail(table, kVpfNoTableFile);
  VpfFile file(VpfOpenFile(path));
  std::int64_t size = 0;
  if (int code = SizeAndReadHeader(file, false, table, options, size)) return Fail(table, code);
  file.Close();
  // Variable-length rows are found through the index, which must be there
  // and hold the entries it announces (the checks of the real open, without
  // reading the entries).
  std::int64_t rows = 0;
  if (table.recordLength > 0) {
    rows = (size - 4 - table.headerLength) / table.recordLength;
  } else {
    VpfFile index(VpfOpenFile(VpfIndexPath(path, table.name)));
    if (!index.ok()) return Fail(table, kVpfNoIndexFile);
    const std::int64_t indexSize = index.Size();
    unsigned char head[8];
    if (indexSize < 8 || !index.ReadExact(head, 8)) return Fail(table, kVpfNoIndexFile);
    std::int32_t n;
    VpfReadValues(&n, VpfElementKind::kInt, 1, head, table.byteOrder);
    if (n < 0 || 8 + 8 * static_cast<std::int64_t>(n) > indexSize) return Fail(table, kVpfNoIndexFile);
    rows = n;
  }
  if (size + 4 * static_cast<std::int64_t>(table.columnCount) * rows >= kMaxHeld)
    return Fail(table, kVpfRowsUnreadable);
  return kVpfOpened;
}

void VpfCloseTable(VpfTable& table) {
  if (!table.isOpen) return;
  table = VpfTable();
}
