#include "exec/sort.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <exception>
#include <limits>
#include <memory>
#include <new>
#include <optional>
#include <utility>
#include <vector>

#include "platform/env.h"
#include "resources/messages.h"

namespace exec {

namespace {

constexpr int kFail = kErrOrderBy;

// ---- Sort specification text -------------------------------------------------

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Reads the digits at p, then passes everything up to and including `stop`.
// False when the number exceeds limit or the text ends before `stop`.
bool ReadNumber(const char*& p, char stop, std::uint32_t limit, std::uint32_t& value) {
  std::uint64_t v = 0;
  while (IsDigit(*p)) {
    v = v * 10 + static_cast<unsigned>(*p - '0');
    if (v > limit) return false;
    ++p;
  }
  while (*p && *p != stop) ++p;
  if (!*p) return false;
  ++p;
  value = static_cast<std::uint32_t>(v);
  return true;
}

// Passes everything up to and including `stop`; false at the end of the text.
bool SkipPast(const char*& p, char stop) {
  while (*p && *p != stop) ++p;
  if (!*p) return false;
  ++p;
  return true;
}

// A 1-based position becomes 0-based; position 0 does not exist.
bool ZeroBased(std::uint32_t position, std::uint16_t& start) {
  if (position == 0) return false;
  start = static_cast<std::uint16_t>(position - 1);
  return true;
}

constexpr std::uint32_t kU16 = std::numeric_limits<std::uint16_t>::max();

int ParseKeys(const char*& p, SortSpec& spec) {
  for (int i = 0; i < 2; ++i) {  // "S("
    if (!*p) return kFail;
    ++p;
  }
  for (;;) {
    if (spec.keyCount == 20) return kFail;
    SortKey& key = spec.keys[spec.keyCount];
    std::uint32_t start = 0, length = 0;
    if (!ReadNumber(p, ',', kU16, start) || !ZeroBased(start, key.start)) return kFail;
    if (!ReadNumber(p, ',', kU16, length)) return kFail;
    key.length = static_cast<std::uint16_t>(length);
    if (!*p) return kFail;
    key.type = *p == 'W' ? 'C' : *p;
    ++p;
    if (*p != ',') return kFail;
    ++p;
    if (!*p) return kFail;
    key.descending = *p == 'A' ? 0 : 1;
    ++p;
    ++spec.keyCount;
    if (*p == ')' || !*p) return 0;
    ++p;
  }
}

// ---- Comparison ----------------------------------------------------------------

// Characters before the first '.' or blank.
std::size_t IntegerWidth(const unsigned char* x, std::size_t length) {
  std::size_t n = 0;
  while (n < length && x[n] != '.' && x[n] != ' ') ++n;
  return n;
}

int Sign(int v) { return (v > 0) - (v < 0); }

// Number texts of one width, left-aligned and padded with blanks: a longer
// integer part is the larger magnitude, and texts with integer parts of the
// same width order as their bytes do.
int CompareNumberText(const unsigned char* x, const unsigned char* y, std::size_t length) {
  if (length == 0) return 0;
  const bool xNegative = x[0] == '-', yNegative = y[0] == '-';
  if (yNegative && !xNegative) return 1;
  if (xNegative && !yNegative) return -1;
  const std::size_t cx = IntegerWidth(x, length), cy = IntegerWidth(y, length);
  const int r = cx != cy ? (cx > cy ? 1 : -1) : Sign(std::memcmp(x, y, length));
  return xNegative ? -r : r;
}

int CompareKey(const SortKey& key, const unsigned char* a, const unsigned char* b) {
  const unsigned char* x = a + key.start;
  const unsigned char* y = b + key.start;
  int r;
  switch (key.type) {
    case 'E': {
      double dx, dy;
      std::memcpy(&dx, x, sizeof dx);
      std::memcpy(&dy, y, sizeof dy);
      r = dx < dy ? -1 : (dx > dy ? 1 : 0);
      break;
    }
    case 'N':
      r = CompareNumberText(x, y, key.length);
      break;
    default:
      r = Sign(std::memcmp(x, y, key.length));
      break;
  }
  return key.descending ? -r : r;
}

// ---- Files ---------------------------------------------------------------------

class File {
 public:
  explicit File(int handle = -1) : handle_(handle) {}
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  ~File() { platform::CloseFile(handle_); }
  int get() const { return handle_; }

 private:
  int handle_;
};

// A scratch file in the temporary directory, gone again when closed.
class ScratchFile {
 public:
  ScratchFile() = default;
  ScratchFile(const ScratchFile&) = delete;
  ScratchFile& operator=(const ScratchFile&) = delete;
  ~ScratchFile() { platform::CloseFile(handle_); }
  bool Create() {
    handle_ = platform::CreateTempFile();
    return handle_ >= 0;
  }
  int get() const { return handle_; }

 private:
  int handle_ = -1;
};


// ---- Sorting -------------------------------------------------------------------

// The first keys of a record as unsigned numbers that order as the keys do,
// so that most comparisons of a run's sort read no record. A key of 8-byte
// doubles gives its value's bits in an order-preserving form (-0 as 0); a
// byte key its first 8 bytes, most significant first, padded with zeros.
// Such a prefix is exact when equal prefixes mean equal keys: doubles (a run
// with a NaN, which equals everything, uses no prefix from that key on) and
// byte keys of at most 8 bytes. Number-text keys give none.
struct Place {
  std::uint64_t key[2];
  std::uint32_t slot;
};

// A place whose varying key bytes are packed into one number (see
// RadixSortPacked).
struct PackedPlace {
  std::uint64_t key;
  std::uint32_t slot;
};

struct Prefixes {
  int count = 0;  // keys with a prefix
  bool exact[2] = {};
  bool descending[2] = {};
};

std::uint64_t DoublePrefix(const unsigned char* p, bool& nan) {
  double d;
  std::memcpy(&d, p, sizeof d);
  if (d != d) nan = true;
  if (d == 0.0) d = 0.0;
  std::uint64_t bits;
  std::memcpy(&bits, &d, sizeof bits);
  constexpr std::uint64_t kSign = std::uint64_t{1} << 63;
  return (bits & kSign) ? ~bits : bits | kSign;
}

std::uint64_t BytePrefix(const unsigned char* p, std::size_t length) {
  std::uint64_t v = 0;
  for (std::size_t i = 0; i < 8; ++i) v = v << 8 | (i < length ? p[i] : 0);
  return v;
}

// Which of the first keys of the sort specification have prefixes.
Prefixes PrefixesOf(const SortSpec& spec) {
  Prefixes p;
  while (p.count < 2 && p.count < spec.keyCount) {
    const SortKey& key = spec.keys[p.count];
    if (key.type != 'E' && key.type != 'C') break;
    p.exact[p.count] = key.type == 'E' || key.length <= 8;
    p.descending[p.count] = key.descending != 0;
    ++p.count;
    if (!p.exact[p.count - 1]) break;
  }
  return p;
}

// The prefixes of a record's first keys; nan[i] is set when key i is a NaN.
inline void MakePrefixes(const SortSpec& spec, const Prefixes& p, const unsigned char* record,
                         std::uint64_t (&key)[2], bool (&nan)[2]) {
  for (int i = 0; i < p.count; ++i) {
    const SortKey& k = spec.keys[i];
    key[i] = k.type == 'E' ? DoublePrefix(record + k.start, nan[i])
                           : BytePrefix(record + k.start, k.length);
  }
}

// Negative when a sorts strictly before b, positive when b sorts strictly
// before a, 0 when all keys are equal.
int CompareThreeWay(const SortSpec& spec, const unsigned char* a, const unsigned char* b);

// The same over the keys from key `first` on.
int CompareThreeWayFrom(const SortSpec& spec, std::uint16_t first, const unsigned char* a,
                        const unsigned char* b);

// The keys from key `first` on, as CompareRecords compares them.
int CompareFrom(const SortSpec& spec, std::uint16_t first, const unsigned char* a,
                const unsigned char* b);

// CompareRecords (spec, a, b) for the records ra and rb of places a and b.
inline int ComparePlaces(const SortSpec& spec, const Prefixes& p, const Place& a, const Place& b,
                         const unsigned char* ra, const unsigned char* rb) {
  for (int k = 0; k < p.count; ++k) {
    if (a.key[k] != b.key[k]) return (a.key[k] < b.key[k]) != p.descending[k] ? 0 : 1;
    if (!p.exact[k]) return CompareFrom(spec, static_cast<std::uint16_t>(k), ra, rb);
  }
  return CompareFrom(spec, static_cast<std::uint16_t>(p.count), ra, rb);
}

// Memory of one call: the run buffer of runMax + 1 record slots (slot 0 is
// working space) and the quicksort's stack (at most 33 entries for 32-bit
// run lengths).
struct Work {
  SortSpec& spec;
  // Not cleared when made: every byte is written before it is read, and
  // pages a small sort never reaches are never touched.
  std::unique_ptr<unsigned char[]> buffer;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> stack;
  std::size_t slots = 0;
  // While a run is sorted: for each place 1 .. runLength of the run, the
  // slot of the record there and the prefixes of its first keys (after a
  // radix sort of packed keys only the slots are in the places' order). The records
  // stay where they are while the run is sorted; then they are written out
  // in that order (WriteRun) or moved to their places once (PlaceRecords).
  std::vector<Place> order;
  Prefixes prefixes;
  // The radix sort's second array of places and its byte counts, kept from
  // run to run so that every run does not take fresh memory.
  std::vector<Place> spare;
  std::vector<PackedPlace> packed[2];
  std::array<std::array<std::uint32_t, 256>, 16> counts;
  std::vector<unsigned char> chunk;  // records gathered for writing
  // Where the slots start: buffer's memory, or large pages (RunSorter).
  unsigned char* base = nullptr;
  // A run sorted so far had a NaN among the prefix keys of its records, or
  // was too short to tell.
  bool nanKeys = false;

  unsigned char* Slot(std::size_t i) { return base + i * spec.recordLength; }
  void Swap(std::uint32_t i, std::uint32_t j) { std::swap(order[i], order[j]); }
  // CompareRecords of the records of two places.
  int Compare(const Place& a, const Place& b) {
    return ComparePlaces(spec, prefixes, a, b, Slot(a.slot), Slot(b.slot));
  }
};

// The one of places a, b and c whose record lies between the other two.
std::uint32_t MedianOfThree(Work& w, std::uint32_t a, std::uint32_t b, std::uint32_t c) {
  auto before = [&](std::uint32_t x, std::uint32_t y) {
    return w.Compare(w.order[x], w.order[y]) == 0;
  };
  if (before(a, b)) {
    if (before(b, c)) return b;
    return before(a, c) ? c : a;
  }
  if (before(a, c)) return a;
  return before(b, c) ? c : b;
}

// The slot whose record serves as pivot for slots lo to hi: the median of
// three records for short parts, else the median of three such medians
// taken across the part. A fixed position (the first record) makes input
// already in order, or in reverse, quadratic; the spread samples also keep
// the parts that partitioning such input leaves behind balanced.
std::uint32_t ChoosePivot(Work& w, std::uint32_t lo, std::uint32_t hi) {
  const std::uint32_t mid = lo + (hi - lo) / 2;
  if (hi - lo < 40) return MedianOfThree(w, lo, mid, hi);
  const std::uint32_t d = (hi - lo + 1) / 8;
  return MedianOfThree(w, MedianOfThree(w, lo, lo + d, lo + 2 * d), MedianOfThree(w, mid - d, mid, mid + d),
                       MedianOfThree(w, hi - 2 * d, hi - d, hi));
}

// Moves the records of slots 1 to n to the places order gives them: place
// k receives the record of slot order[k].slot. Slot 0 is working space.
void PlaceRecords(Work& w, std::uint32_t n) {
  const std::size_t length = w.spec.recordLength;
  for (std::uint32_t k = 1; k <= n; ++k) {
    if (w.order[k].slot == k) continue;
    std::memcpy(w.Slot(0), w.Slot(k), length);
    std::uint32_t j = k;
    for (;;) {
      const std::uint32_t from = w.order[j].slot;
      w.order[j].slot = j;
      if (from == k) {
        std::memcpy(w.Slot(j), w.Slot(0), length);
        break;
      }
      std::memcpy(w.Slot(j), w.Slot(from), length);
      j = from;
    }
  }
}

// RadixSortPlaces where at most 8 bytes of the keys vary: those bytes of
// each place (digit, least significant first, as RadixSortPlaces numbers
// them), packed into one number with its slot, are sorted instead of the
// places, and only the slots go back into order. The places' keys are
// complemented as RadixSortPlaces left them and put back first. False, with
// order as it was, as RadixSortPlaces.
template <class Complement>
bool RadixSortPacked(Work& w, std::uint32_t n, const int* digit, int digits,
                     Complement& complement) {
  const int keys = w.prefixes.count;
  Place* const places = w.order.data() + 1;
  try {
    for (auto& v : w.packed)
      if (v.size() < n) v.resize(n);
  } catch (const std::bad_alloc&) {
    complement(places);
    return false;
  }
  PackedPlace* a = w.packed[0].data();
  PackedPlace* b = w.packed[1].data();
  std::array<std::array<std::uint32_t, 256>, 16>& counts = w.counts;
  // Bit m of `inOrder` stays set while the places are already in order by
  // their lowest m packed bytes (rows often arrive in the order of a later
  // key). The passes over those bytes together would give that same order
  // (each pass is stable), so they are skipped.
  auto low = [](int m) { return m >= 8 ? ~std::uint64_t{0} : (std::uint64_t{1} << (8 * m)) - 1; };
  std::uint32_t inOrder = ((1u << digits) - 1) << 1;
  std::uint64_t previous = 0;
  // Where the packed bytes come from: stretches of adjacent bytes of one
  // key (the varying bytes of a number key mostly lie together), each taken
  // with one shift and mask to the place of its first packed byte.
  struct Stretch {
    int key;
    unsigned shift, to;
    std::uint64_t mask;
  };
  Stretch stretch[8];
  int stretches = 0;
  for (int j = 0; j < digits; ++j) {
    const int key = keys - 1 - digit[j] / 8;
    if (stretches > 0 && stretch[stretches - 1].key == key && digit[j] == digit[j - 1] + 1) {
      stretch[stretches - 1].mask = stretch[stretches - 1].mask << 8 | 0xFF;
      continue;
    }
    stretch[stretches++] = Stretch{key, 8u * static_cast<unsigned>(digit[j] % 8),
                                   8u * static_cast<unsigned>(j), 0xFF};
  }
  for (std::uint32_t i = 0; i < n; ++i) {
    std::uint64_t v = 0;
    for (int t = 0; t < stretches; ++t)
      v |= ((places[i].key[stretch[t].key] >> stretch[t].shift) & stretch[t].mask) << stretch[t].to;
    a[i] = PackedPlace{v, places[i].slot};
    for (int j = 0; j < digits; ++j) ++counts[j][(v >> (8 * j)) & 0xFF];
    if (inOrder != 0 && i > 0)
      for (std::uint32_t left = inOrder; left != 0; left &= left - 1) {
        const int m = std::countr_zero(left);
        if ((v & low(m)) < (previous & low(m))) inOrder &= ~(1u << m);
      }
    previous = v;
  }
  complement(places);
  const int skipped = std::bit_width(inOrder) - (inOrder != 0);
  for (int j = skipped; j < digits; ++j) {
    std::array<std::uint32_t, 256>& c = counts[j];
    std::uint32_t sum = 0;
    for (std::uint32_t& x : c) {
      const std::uint32_t here = x;
      x = sum;
      sum += here;
    }
    const int shift = 8 * j;
    for (std::uint32_t i = 0; i < n; ++i) b[c[(a[i].key >> shift) & 0xFF]++] = a[i];
    std::swap(a, b);
  }
  for (std::uint32_t i = 1; i < n; ++i)
    if (a[i].key == a[i - 1].key) return false;
  for (std::uint32_t i = 0; i < n; ++i) places[i].slot = a[i].slot;
  return true;
}

// When the prefixes are every key, exactly, and no two records of the run
// have equal keys, the run has one sorted order whatever the sort: a radix
// sort of the prefixes finds it and puts it into order. The places are
// sorted where they are, through the work's spare array, which is kept from
// run to run. False, with order as it was, when two records have equal keys
// (the quicksort then decides their order) or memory runs short.
bool RadixSortPlaces(Work& w, std::uint32_t n) {
  const Prefixes& p = w.prefixes;
  const int keys = p.count;
  Place* a = w.order.data() + 1;
  // Ascending unsigned order of the transformed keys, most significant
  // first: a descending key is complemented (and back again afterwards).
  const bool flip[2] = {keys > 0 && p.descending[0], keys > 1 && p.descending[1]};
  auto complement = [&](Place* places) {
    if (!flip[0] && !flip[1]) return;
    for (std::uint32_t i = 0; i < n; ++i)
      for (int k = 0; k < keys; ++k)
        if (flip[k]) places[i].key[k] = ~places[i].key[k];
  };
  complement(a);
  // Only the bytes in which some two places differ are sorted by: the
  // others hold one value throughout.
  std::uint64_t vary[2] = {0, 0};
  for (std::uint32_t i = 1; i < n; ++i)
    for (int k = 0; k < keys; ++k) vary[k] |= a[i].key[k] ^ a[0].key[k];
  // Least significant byte first: the bytes of the last key, then the first.
  std::array<std::array<std::uint32_t, 256>, 16>& counts = w.counts;
  int digit[16];
  int digits = 0;
  for (int d = 0; d < 8 * keys; ++d)
    if ((vary[keys - 1 - d / 8] >> (8 * (d % 8))) & 0xFF) digit[digits++] = d;
  for (int j = 0; j < digits; ++j) counts[j].fill(0);
  if (digits <= 8) return RadixSortPacked(w, n, digit, digits, complement);
  try {
    if (w.spare.size() < n) w.spare.resize(n);
  } catch (const std::bad_alloc&) {
    complement(a);
    return false;
  }
  Place* b = w.spare.data();
  for (std::uint32_t i = 0; i < n; ++i)
    for (int j = 0; j < digits; ++j) {
      const int d = digit[j];
      ++counts[j][(a[i].key[keys - 1 - d / 8] >> (8 * (d % 8))) & 0xFF];
    }
  for (int j = 0; j < digits; ++j) {
    const int d = digit[j];
    std::array<std::uint32_t, 256>& c = counts[j];
    std::uint32_t sum = 0;
    for (std::uint32_t& x : c) {
      const std::uint32_t here = x;
      x = sum;
      sum += here;
    }
    const int k = keys - 1 - d / 8;
    const int shift = 8 * (d % 8);
    for (std::uint32_t i = 0; i < n; ++i) b[c[(a[i].key[k] >> shift) & 0xFF]++] = a[i];
    std::swap(a, b);
  }
  bool distinct = true;
  for (std::uint32_t i = 1; i < n && distinct; ++i)
    distinct = a[i].key[0] != a[i - 1].key[0] || a[i].key[1] != a[i - 1].key[1];
  complement(a);
  Place* const places = w.order.data() + 1;
  if (!distinct) {
    // Back to the order the run had: place k held the record of slot k.
    if (a == places) {
      std::copy(a, a + n, b);
      a = b;
    }
    for (std::uint32_t i = 0; i < n; ++i) places[a[i].slot - 1] = a[i];
    return false;
  }
  if (a != places) std::copy(a, a + n, places);
  return true;
}

// Sorts slots 1 to spec.runLength in the buffer (quicksort on an explicit
// stack; not stable). The quicksort orders the places of the records, not
// the records themselves: afterwards order gives the slot of each place's
// record (PlaceRecords moves them there, WriteRun writes them in order).
void SortRun(Work& w) {
  const SortSpec& spec = w.spec;
  const std::uint32_t n = spec.runLength;
  w.order.resize(std::size_t{n} + 1);
  if (n < 2) {
    for (std::uint32_t k = 0; k <= n; ++k) w.order[k] = Place{{0, 0}, k};
    w.nanKeys = true;
    return;
  }
  Prefixes& p = w.prefixes;
  p = PrefixesOf(spec);
  bool nan[2] = {false, false};
  w.order[0] = Place{{0, 0}, 0};
  for (std::uint32_t k = 1; k <= n; ++k) {
    Place& place = w.order[k];
    place.slot = k;
    MakePrefixes(spec, p, w.Slot(k), place.key, nan);
  }
  if (nan[0] || nan[1]) w.nanKeys = true;
  if (p.count > 1 && nan[1]) p.count = 1;
  if (p.count > 0 && nan[0]) p.count = 0;
  const bool allExact = p.count == spec.keyCount && p.count > 0 && p.exact[0] &&
                        (p.count == 1 || p.exact[1]);
  if (allExact && n >= 64 && RadixSortPlaces(w, n)) return;
  w.stack.clear();
  w.stack.emplace_back(1, n);
  while (!w.stack.empty()) {
    auto [lo, hi] = w.stack.back();
    w.stack.pop_back();
    if (hi - lo >= 2) {
      const std::uint32_t m = ChoosePivot(w, lo, hi);
      if (m != lo) w.Swap(lo, m);
    }
    const Place pivot = w.order[lo];
    std::uint32_t i = lo, j = hi + 1;
    for (;;) {
      do {
        ++i;
      } while (i <= n && w.Compare(w.order[i], pivot) == 0);
      do {
        --j;
      } while (j > 0 && w.Compare(pivot, w.order[j]) == 0);
      if (j <= i) break;
      w.Swap(i, j);
    }
    if (j != lo) w.Swap(lo, j);
    // The two parts are disjoint, so the order they are sorted in does not
    // change the result; the smaller goes on top, which keeps the stack
    // within log2 of the run length.
    const bool rightPart = hi > j + 1, leftPart = j > lo + 1;
    const bool leftSmaller = j - lo <= hi - j;
    if (leftSmaller && rightPart) w.stack.emplace_back(j + 1, hi);
    if (leftPart) w.stack.emplace_back(lo, j - 1);
    if (!leftSmaller && rightPart) w.stack.emplace_back(j + 1, hi);
  }
}

// Copies the records of places k to k + m - 1 of the n, in that order, to
// `to`, one after another.
void GatherRecords(Work& w, std::uint32_t k, std::size_t m, std::uint32_t n, unsigned char* to) {
  const std::size_t length = w.spec.recordLength;
  // The records lie anywhere in the run buffer: each one is asked for a
  // few records before it is copied.
  constexpr std::uint32_t kAhead = 8;
  for (std::size_t i = 0; i < m; ++i) {
    const std::uint32_t ahead = k + static_cast<std::uint32_t>(i) + kAhead;
    if (ahead <= n) {
      const unsigned char* next = w.Slot(w.order[ahead].slot);
      __builtin_prefetch(next);
      __builtin_prefetch(next + length - 1);
    }
    std::memcpy(to + i * length, w.Slot(w.order[k + i].slot), length);
  }
}

// Writes the records of places 1 to n, in that order, to the file from
// offset, gathered a block at a time.
bool WriteRun(Work& w, int file, std::uint64_t offset, std::uint32_t n) {
  const std::size_t length = w.spec.recordLength;
  const std::size_t per = std::max<std::size_t>(1, (64u << 10) / length);
  w.chunk.resize(per * length);
  for (std::uint32_t k = 1; k <= n;) {
    const std::size_t m = std::min<std::size_t>(per, n - k + 1);
    GatherRecords(w, k, m, n, w.chunk.data());
    if (!WriteAt(file, offset, w.chunk.data(), m * length)) return false;
    offset += m * length;
    k += static_cast<std::uint32_t>(m);
  }
  return true;
}

bool SameWindow(const SortSpec& spec, const unsigned char* a, const unsigned char* b) {
  return std::memcmp(a + spec.dupStart, b + spec.dupStart, spec.dupLength) == 0;
}

// Receives merged records in order and writes them to a file from `offset`
// through a chunk of the buffer. With duplicate dropping, a record is held
// back until the next one shows whether it is the last of its duplicates.
class Sink {
 public:
  Sink(const SortSpec& spec, int file, std::uint64_t offset, unsigned char* chunk,
       std::size_t chunkRecords, bool dropDuplicates)
      : spec_(spec),
        file_(file),
        offset_(offset),
        chunk_(chunk),
        chunkRecords_(chunkRecords),
        drop_(dropDuplicates) {
    if (drop_) held_.resize(spec.recordLength);
  }

  bool Put(const unsigned char* record) {
    if (!drop_) return Emit(record);
    if (holding_ && !SameWindow(spec_, held_.data(), record) && !Emit(held_.data())) return false;
    std::memcpy(held_.data(), record, spec_.recordLength);
    holding_ = true;
    return true;
  }

  bool Finish() {
    if (holding_ && !Emit(held_.data())) return false;
    holding_ = false;
    return Flush();
  }

  std::uint64_t written() const { return written_; }  // records

 private:
  bool Emit(const unsigned char* record) {
    std::memcpy(chunk_ + filled_ * spec_.recordLength, record, spec_.recordLength);
    ++written_;
    return ++filled_ < chunkRecords_ || Flush();
  }
  bool Flush() {
    if (filled_ == 0) return true;
    const std::size_t bytes = filled_ * spec_.recordLength;
    if (!WriteAt(file_, offset_, chunk_, bytes)) return false;
    offset_ += bytes;
    filled_ = 0;
    return true;
  }

  const SortSpec& spec_;
  int file_;
  std::uint64_t offset_;
  unsigned char* chunk_;
  std::size_t chunkRecords_;
  std::size_t filled_ = 0;
  bool drop_;
  bool holding_ = false;
  std::vector<unsigned char> held_;
  std::uint64_t written_ = 0;
};

// One sorted run being read a chunk at a time, with the prefixes of the
// first keys of its current record (see Place).
struct RunCursor {
  std::uint64_t next = 0;  // next record of the file to read
  std::uint64_t end = 0;   // one past the run's last record
  unsigned char* chunk = nullptr;
  std::size_t filled = 0, at = 0;
  // The prefixes, a descending key's complemented (so that a smaller
  // prefix always goes first).
  std::uint64_t key[2] = {0, 0};
  bool nan = false;  // a prefix key of the current record is a NaN
};

// The merge of `runs` consecutive runs of runLength records that start at
// record `first` of `source` (the last may be shorter, ending at `end`), a
// record at a time. Run r reads through chunk r of chunkRecords records of
// the buffer. Of equal records the one from the earlier run goes first.
class GroupMerge {
 public:
  explicit GroupMerge(Work& w)
      : w_(w),
        length_(w.spec.recordLength),
        p_(PrefixesOf(w.spec)),
        whole_(p_.count == w.spec.keyCount && p_.count > 0 && p_.exact[0] &&
               (p_.count == 1 || p_.exact[1])) {}

  // Reads the first chunk of every run; false when a read fails. The chunks
  // lie one after another from `chunks` (the buffer's start when null). With
  // `held`, the last run is not in the file but held there in order, its
  // records from first + (runs - 1) * runLength to end.
  bool Start(int source, std::uint64_t first, std::uint64_t runLength, std::uint32_t runs,
             std::uint64_t end, std::size_t chunkRecords, unsigned char* chunks = nullptr,
             const unsigned char* held = nullptr) {
    source_ = source;
    chunkRecords_ = chunkRecords;
    if (chunks == nullptr) chunks = w_.Slot(0);
    streaks_ = false;
    cursors_.assign(runs, RunCursor{});
    heap_.clear();
    runnerUp_ = 0;
    stayed_ = 0;
    heap_.reserve(runs);
    for (std::uint32_t r = 0; r < runs; ++r) {
      RunCursor& c = cursors_[r];
      c.next = first + r * runLength;
      c.end = std::min(end, c.next + runLength);
      if (c.next >= c.end) continue;
      if (held != nullptr && r + 1 == runs) {
        c.chunk = const_cast<unsigned char*>(held);
        c.filled = static_cast<std::size_t>(c.end - c.next);
        c.next = c.end;
      } else {
        c.chunk = chunks + static_cast<std::size_t>(r) * chunkRecords * length_;
        if (!Refill(c)) return false;
      }
      Prefix(c);
      heap_.push_back(r);
    }
    for (std::size_t i = heap_.size() / 2; i-- > 0;) SiftDown(i);
    return true;
  }

  // The same over runs held in memory, each in order: run r's records, from
  // r * runLength up to end, lie one after another from runs[r]; a run whose
  // runs[r] is null is in `source` where Start would find it, read through
  // the next chunk of chunkRecords records from `chunks`. With noNan (no key
  // of any record is a NaN), Streak may hand many at once. False when a
  // read fails.
  bool StartHeld(const unsigned char* const* runs, std::uint32_t count, std::uint64_t runLength,
                 std::uint64_t end, bool noNan, int source, unsigned char* chunks,
                 std::size_t chunkRecords) {
    // Without a NaN the prefixes of every key order the records wholly (a
    // NaN equals everything, and no order of the records is kept by it).
    streaks_ = noNan && whole_;
    source_ = source;
    chunkRecords_ = chunkRecords;
    cursors_.assign(count, RunCursor{});
    heap_.clear();
    runnerUp_ = 0;
    stayed_ = 0;
    heap_.reserve(count);
    std::size_t read = 0;
    for (std::uint32_t r = 0; r < count; ++r) {
      RunCursor& c = cursors_[r];
      c.next = r * runLength;
      c.end = std::min(end, c.next + runLength);
      if (c.next >= c.end) continue;
      if (runs[r] != nullptr) {
        c.chunk = const_cast<unsigned char*>(runs[r]);
        c.filled = static_cast<std::size_t>(c.end - c.next);
        c.next = c.end;
      } else {
        c.chunk = chunks + read++ * chunkRecords * length_;
        if (!Refill(c)) return false;
      }
      Prefix(c);
      heap_.push_back(r);
    }
    for (std::size_t i = heap_.size() / 2; i-- > 0;) SiftDown(i);
    return true;
  }

  // The record to go next; null when every run is through.
  const unsigned char* Top() const {
    return heap_.empty() ? nullptr : Record(cursors_[heap_.front()]);
  }

  // How many records of the top's run, from Top's on, go out one after
  // another: at least 1, at most `most` and what its chunk holds. Looked
  // for (by doubling steps, then halving) only once the top has stayed for
  // a few records, so that runs that take turns pay no extra compares.
  std::size_t Streak(std::size_t most) {
    const std::uint32_t x = heap_.front();
    const RunCursor& c = cursors_[x];
    const std::size_t held = std::min(most, c.filled - c.at);
    if (!streaks_ || held <= 1 || (heap_.size() > 1 && stayed_ < kStayedBeforeStreak)) return 1;
    if (heap_.size() == 1) return held;
    if (runnerUp_ == 0) runnerUp_ = heap_.size() > 2 && Before(heap_[2], heap_[1]) ? 2 : 1;
    const std::uint32_t y = heap_[runnerUp_];
    // Whether the record `ahead` places after Top's goes before the
    // runner-up's (the records of a run are in order).
    auto first = [&](std::size_t ahead) {
      RunCursor probe = c;
      probe.at += ahead;
      Prefix(probe);
      return Before(probe, x, cursors_[y], y);
    };
    std::size_t good = 0, bad = 1;
    while (bad < held && first(bad)) {
      good = bad;
      bad = std::min(held, 2 * bad);
    }
    if (bad == held) {
      if (good + 1 == held || first(held - 1)) return held;
      bad = held - 1;
    }
    while (bad - good > 1) {
      const std::size_t mid = good + (bad - good) / 2;
      (first(mid) ? good : bad) = mid;
    }
    return good + 1;
  }

  // Passes n records of the top's run, n as Streak gave it; false when a
  // read fails.
  bool Pop(std::size_t n) {
    cursors_[heap_.front()].at += n - 1;
    return Pop();
  }

  // Passes the record Top gave; false when a read fails.
  bool Pop() {
    RunCursor& c = cursors_[heap_.front()];
    if (++c.at == c.filled) {
      if (c.next == c.end) {
        heap_.front() = heap_.back();
        heap_.pop_back();
        if (!heap_.empty()) SiftDown(0);
        return true;
      }
      if (!Refill(c)) return false;
    }
    // The run's records lie one after another: the one a few places on is
    // asked for now, so that it is in cache when its turn comes.
    __builtin_prefetch(Record(c) + 8 * length_);
    Prefix(c);
    // Runs often give many records in a row: while the top's run still goes
    // before the smaller of the top's children (as the last sift from the
    // top found them), the heap stays as it is, for one compare.
    if (runnerUp_ != 0 && !Before(heap_[runnerUp_], heap_.front())) {
      ++stayed_;
      return true;
    }
    stayed_ = 0;
    SiftDown(0);
    return true;
  }

 private:
  const unsigned char* Record(const RunCursor& c) const { return c.chunk + c.at * length_; }

  void Prefix(RunCursor& c) {
    bool nan[2] = {false, false};
    MakePrefixes(w_.spec, p_, Record(c), c.key, nan);
    for (int k = 0; k < p_.count; ++k)
      if (p_.descending[k]) c.key[k] = ~c.key[k];
    c.nan = nan[0] || nan[1];
  }

  bool Refill(RunCursor& c) {
    const std::uint64_t n = std::min<std::uint64_t>(chunkRecords_, c.end - c.next);
    if (!ReadAt(source_, c.next * length_, c.chunk, static_cast<std::size_t>(n) * length_))
      return false;
    c.next += n;
    c.filled = static_cast<std::size_t>(n);
    c.at = 0;
    return true;
  }

  // True when run x's record goes before run y's: by the keys as
  // CompareThreeWay orders them (through the prefixes where neither record
  // has a NaN among them), of equal keys the earlier run's.
  bool Before(std::uint32_t x, std::uint32_t y) const { return Before(cursors_[x], x, cursors_[y], y); }

  // The same for the records of cursors a and b of runs x and y.
  bool Before(const RunCursor& a, std::uint32_t x, const RunCursor& b, std::uint32_t y) const {
    int r = 0;
    if (a.nan || b.nan) {
      r = CompareThreeWay(w_.spec, Record(a), Record(b));
    } else if (whole_) {
      // The prefixes are the keys (a key the prefixes leave out is 0 in both).
      if (a.key[0] != b.key[0]) return a.key[0] < b.key[0];
      if (a.key[1] != b.key[1]) return a.key[1] < b.key[1];
    } else {
      int k = 0;
      for (; k < p_.count; ++k) {
        if (a.key[k] != b.key[k]) {
          r = a.key[k] < b.key[k] ? -1 : 1;
          break;
        }
        if (!p_.exact[k]) break;
      }
      if (r == 0)
        r = CompareThreeWayFrom(w_.spec, static_cast<std::uint16_t>(k), Record(a), Record(b));
    }
    return r != 0 ? r < 0 : x < y;
  }

  // The heap of runs, whose top is the record to go next.
  void SiftDown(std::size_t i) {
    const std::size_t n = heap_.size();
    const std::uint32_t moving = heap_[i];
    runnerUp_ = 0;
    const bool fromTop = i == 0;
    for (;;) {
      std::size_t child = 2 * i + 1;
      if (child >= n) break;
      if (child + 1 < n && Before(heap_[child + 1], heap_[child])) ++child;
      if (!Before(heap_[child], moving)) {
        if (fromTop && i == 0) runnerUp_ = child;
        break;
      }
      heap_[i] = heap_[child];
      i = child;
    }
    heap_[i] = moving;
  }

  Work& w_;
  std::size_t length_;
  Prefixes p_;
  bool whole_;  // the prefixes cover every key exactly
  int source_ = -1;
  std::size_t chunkRecords_ = 0;
  std::vector<RunCursor> cursors_;
  std::vector<std::uint32_t> heap_;
  // The place in heap_ of the top's smaller child, while the top stays
  // where the last sift from the top left it; 0 when not known.
  std::size_t runnerUp_ = 0;
  // Records the top has stayed for since it last changed.
  std::uint32_t stayed_ = 0;
  bool streaks_ = false;  // Streak may give more than one
  static constexpr std::uint32_t kStayedBeforeStreak = 4;
};

// Merges the runs as GroupMerge does into `sink`. The buffer is split into
// runs + 1 chunks, the last one the sink's.
bool MergeGroup(Work& w, int source, std::uint64_t first, std::uint64_t runLength,
                std::uint32_t runs, std::uint64_t end, Sink& sink, std::size_t chunkRecords) {
  GroupMerge merge(w);
  if (!merge.Start(source, first, runLength, runs, end, chunkRecords)) return false;
  while (const unsigned char* record = merge.Top())
    if (!sink.Put(record) || !merge.Pop()) return false;
  return sink.Finish();
}

// The places 1 to count of the buffer, one sorted run, thinned of
// duplicates when the sort specification asks and written to the output from
// its start; written receives how many records it got.
int WriteOneRun(Work& w, int out, std::uint64_t count, std::uint64_t& written) {
  const SortSpec& spec = w.spec;
  const std::size_t length = spec.recordLength;
  if (spec.dupLength == 0) {
    if (!WriteRun(w, out, 0, static_cast<std::uint32_t>(count))) return kFail;
    written = count;
    return 0;
  }
  PlaceRecords(w, static_cast<std::uint32_t>(count));
  std::size_t kept = 0;
  for (std::size_t i = 1; i <= count; ++i) {
    if (i < count && SameWindow(spec, w.Slot(i), w.Slot(i + 1))) continue;
    ++kept;
    if (kept != i) std::memcpy(w.Slot(kept), w.Slot(i), length);
  }
  if (!WriteAt(out, 0, w.Slot(1), kept * length)) return kFail;
  written = kept;
  return 0;
}

// Runs are merged up to FanIn at a time; each chunk of the buffer should
// hold at least 64 KB (MinChunk records) so that reads stay large.
std::size_t MinChunk(const Work& w) {
  return std::min(std::max<std::size_t>(1, (64u << 10) / w.spec.recordLength), w.slots / 3);
}

std::uint32_t FanIn(const Work& w, std::size_t minChunk) {
  return static_cast<std::uint32_t>(std::max<std::size_t>(2, w.slots / minChunk - 1));
}

// Merges the count records of scratch[0], sorted runs of spec.runMax
// records, fanIn runs at a time into longer runs (between the two scratch
// files) until at most fanIn are left for the last merge, which the buffer
// of w.slots records can take at once; source and runLength then give the
// file and length of those runs.
int ReduceRuns(Work& w, ScratchFile (&scratch)[2], std::uint64_t count, int& source,
               std::uint64_t& runLength) {
  SortSpec& spec = w.spec;
  const std::size_t length = spec.recordLength;
  const std::uint32_t fanIn = FanIn(w, MinChunk(w));
  auto runsOf = [&](std::uint64_t n) { return (count + n - 1) / n; };
  runLength = spec.runMax;
  source = 0;
  while (runsOf(runLength) > fanIn) {
    const int target = 1 - source;
    if (scratch[target].get() < 0 && !scratch[target].Create()) return kFail;
    const std::uint64_t group = runLength * fanIn;
    for (std::uint64_t first = 0; first < count; first += group) {
      const std::uint32_t runs =
          static_cast<std::uint32_t>(std::min<std::uint64_t>(fanIn, (count - first + runLength - 1) / runLength));
      const std::size_t chunk = w.slots / (runs + 1);
      Sink sink(spec, scratch[target].get(), first * length,
                w.Slot(0) + runs * chunk * length, chunk, false);
      if (!MergeGroup(w, scratch[source].get(), first, runLength, runs,
                      std::min(count, first + group), sink, chunk))
        return kFail;
    }
    source = target;
    runLength = group;
  }
  return 0;
}

// Merges the count records of scratch[0], sorted runs of spec.runMax
// records, into the output from its start (thinned when the sort specification
// asks); written receives how many records it got. The buffer holds
// w.slots records.
int MergeRuns(Work& w, ScratchFile (&scratch)[2], int out, std::uint64_t count,
              std::uint64_t& written) {
  SortSpec& spec = w.spec;
  const std::size_t length = spec.recordLength;
  int source = 0;
  std::uint64_t runLength = 0;
  if (ReduceRuns(w, scratch, count, source, runLength) != 0) return kFail;
  const std::uint32_t runs = static_cast<std::uint32_t>((count + runLength - 1) / runLength);
  const std::size_t chunk = w.slots / (runs + 1);
  Sink sink(spec, out, 0, w.Slot(0) + runs * chunk * length, chunk, spec.dupLength != 0);
  if (!MergeGroup(w, scratch[source].get(), 0, runLength, runs, count, sink, chunk)) return kFail;
  written = sink.written();
  return 0;
}

// The sort of one call, with both files open; writes the sorted (and, with a
// duplicate window, thinned) records to the output from its start and returns
// how many there are in `written`.
int SortRecords(Work& w, int in, int out, std::uint64_t count, std::uint64_t& written) {
  SortSpec& spec = w.spec;
  const std::size_t length = spec.recordLength;

  if (count <= spec.runMax) {  // one run: sort it in memory, thin it in place
    spec.runStart = 0;
    spec.runLength = static_cast<std::uint32_t>(count);
    if (!ReadAt(in, 0, w.Slot(1), count * length)) return kFail;
    SortRun(w);
    return WriteOneRun(w, out, count, written);
  }

  // Sorted runs go to a scratch file, so the input stays as it was.
  ScratchFile scratch[2];
  if (!scratch[0].Create()) return kFail;
  for (spec.runStart = 0; spec.runStart < count; spec.runStart += spec.runMax) {
    spec.runLength = static_cast<std::uint32_t>(std::min<std::uint64_t>(spec.runMax, count - spec.runStart));
    if (!ReadAt(in, spec.runStart * length, w.Slot(1), spec.runLength * length)) return kFail;
    SortRun(w);
    if (!WriteRun(w, scratch[0].get(), spec.runStart * length, spec.runLength)) return kFail;
  }
  return MergeRuns(w, scratch, out, count, written);
}

// The output holds exactly its first written records of length bytes.
bool CutOutput(int out, std::uint64_t written, std::size_t length) {
  const std::int64_t bytes = static_cast<std::int64_t>(written * length);
  const std::int64_t outSize = platform::SeekFile(out, 0, 2);
  return outSize >= 0 && (outSize == bytes || platform::TruncateFile(out, bytes));
}

int SortFileChecked(int in, int out, const char* specification, std::uint32_t& recordCount,
                    std::size_t memoryBytes) {
  SortSpec spec;
  if (ParseSortSpec(specification, spec) != 0) return kFail;
  const std::size_t length = spec.recordLength;

  if (in < 0 || out < 0) return kFail;
  const std::int64_t size = platform::SeekFile(in, 0, 2);
  if (size < 0 || size % static_cast<std::int64_t>(length) != 0) return kFail;
  const std::uint64_t count = static_cast<std::uint64_t>(size) / length;
  if (count > std::numeric_limits<std::uint32_t>::max()) return kFail;

  const std::uint64_t perRun = std::max<std::uint64_t>(2, memoryBytes / length);
  spec.runMax = static_cast<std::uint32_t>(std::min(count, perRun));
  Work w{spec, {}, {}, spec.runMax + std::size_t{1}, {}, {}, {}, {}, {}, {}};
  w.buffer = std::make_unique_for_overwrite<unsigned char[]>(w.slots * length);
  w.base = w.buffer.get();
  w.stack.reserve(64);

  std::uint64_t written = 0;
  if (count > 0 && SortRecords(w, in, out, count, written) != 0) return kFail;
  if (!CutOutput(out, written, length)) return kFail;
  recordCount = static_cast<std::uint32_t>(written);
  return 0;
}

}  // namespace

bool ReadAt(int file, std::uint64_t offset, unsigned char* buffer, std::size_t length) {
  if (platform::SeekFile(file, static_cast<std::int64_t>(offset), 0) !=
      static_cast<std::int64_t>(offset))
    return false;
  while (length > 0) {
    const long n = platform::ReadFile(file, buffer, length);
    if (n <= 0) return false;
    buffer += n;
    length -= static_cast<std::size_t>(n);
  }
  return true;
}

bool WriteAt(int file, std::uint64_t offset, const unsigned char* buffer, std::size_t length) {
  if (platform::SeekFile(file, static_cast<std::int64_t>(offset), 0) !=
      static_cast<std::int64_t>(offset))
    return false;
  while (length > 0) {
    const long n = platform::WriteFile(file, buffer, length);
    if (n <= 0) return false;
    buffer += n;
    length -= static_cast<std::size_t>(n);
  }
  return true;
}

// ---- Sorting records as they come ---------------------------------------------

// The first run buffer of a RunSorter: a sort whose records outgrow it
// moves to the whole run's.
constexpr std::size_t kFirstBuffer = 256u << 10;

struct RunSorter::State {
  SortSpec spec;
  Work w{spec, {}, {}, 0, {}, {}, {}, {}, {}, {}};
  std::uint32_t perRun = 0;
  std::uint32_t filled = 0;  // records in slots 1 .. filled
  // Slots 1 .. capacity exist so far: a sort starts in a small buffer and
  // takes the whole run's (in large pages where the system offers them)
  // only when its records outgrow it, so that a small sort touches little
  // memory and a big one takes a page fault per 2 MiB rather than per 4 KiB.
  std::uint32_t capacity = 0;
  platform::MappedBytes pages;
  std::uint32_t cleared = 0;  // slots 1 .. cleared have been cleared once
  ScratchFile scratch[2];
  bool failed = false;
  // After FinishInOrder: the records handed out by Read so far of count;
  // with several runs, the merge of the last runs that hands them.
  bool reading = false;
  std::uint64_t given = 0, count = 0;
  std::optional<GroupMerge> merge;
  std::vector<unsigned char> chunks;  // the merge's chunks, when not in the buffer
  // Full runs kept in memory instead of the scratch file (see the
  // constructor), each copied in order to memory of its own from `base`;
  // keepBytes 0 once they went to the file, or never kept.
  struct Kept {
    platform::MappedBytes pages;
    std::unique_ptr<unsigned char[]> heap;
    unsigned char* base = nullptr;
  };
  std::vector<Kept> kept;
  std::size_t keepBytes = 0;

  // The kept runs, in order, to the scratch file where SortFile would have
  // written them, and their memory given back; nothing is kept from then on.
  bool SpillKept() {
    const std::size_t length = spec.recordLength;
    if (!kept.empty() && scratch[0].get() < 0 && !scratch[0].Create()) return false;
    for (std::size_t r = 0; r < kept.size(); ++r)
      if (!WriteAt(scratch[0].get(), r * std::uint64_t{perRun} * length, kept[r].base,
                   std::size_t{perRun} * length))
        return false;
    kept.clear();
    keepBytes = 0;
    return true;
  }
};

namespace {

// Fresh memory of `bytes` for a run's records, in large pages where the
// system offers them, else from the heap. False when there is none.
bool NewRunMemory(std::size_t bytes, platform::MappedBytes& pages,
                  std::unique_ptr<unsigned char[]>& heap, unsigned char*& base) {
  try {
    if (platform::AllocatePages(bytes, pages)) {
      base = pages.data();
    } else {
      heap = std::make_unique_for_overwrite<unsigned char[]>(bytes);
      base = heap.get();
    }
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

}  // namespace

RunSorter::RunSorter(const char* specification, std::size_t memoryBytes, std::size_t keepBytes) {
  try {
    auto state = std::make_unique<State>();
    if (ParseSortSpec(specification, state->spec) != 0) return;
    const std::uint64_t perRun =
        std::max<std::uint64_t>(2, memoryBytes / state->spec.recordLength);
    if (perRun > std::numeric_limits<std::uint32_t>::max() - 1) return;
    state->perRun = static_cast<std::uint32_t>(perRun);
    state->keepBytes = keepBytes;
    const std::size_t length = state->spec.recordLength;
    state->capacity = static_cast<std::uint32_t>(
        std::min<std::uint64_t>(perRun, std::max<std::size_t>(2, kFirstBuffer / length)));
    state->w.buffer =
        std::make_unique_for_overwrite<unsigned char[]>((std::size_t{state->capacity} + 1) * length);
    state->w.base = state->w.buffer.get();
    state->w.stack.reserve(64);
    state_ = std::move(state);
  } catch (const std::exception&) {
    state_.reset();
  }
}

RunSorter::~RunSorter() = default;


unsigned char* RunSorter::Reserve() {
  if (!state_ || state_->failed) return nullptr;
  State& st = *state_;
  SortSpec& spec = st.spec;
  Work& w = st.w;
  const std::size_t length = spec.recordLength;
  // SortFile takes at most 2^32 - 1 records.
  if (spec.runStart + st.filled >= std::numeric_limits<std::uint32_t>::max()) {
    st.failed = true;
    return nullptr;
  }
  if (st.filled == st.perRun) {
    // A full run: sorted, and out to the scratch file as SortFile would.
    spec.runMax = st.perRun;
    spec.runLength = st.perRun;
    const std::size_t runBytes = std::size_t{st.perRun} * length;
    bool done = false, kept = false;
    try {
      SortRun(w);
      // Runs are kept from the first on, and only while every run, this
      // one, the next and those before, can be merged at once, as they are
      // from the file then: a NaN key gives no order that merging in steps
      // would keep.
      w.slots = std::size_t{st.perRun} + 1;
      const std::size_t fanIn = FanIn(w, MinChunk(w));
      const std::size_t before = spec.runStart / st.perRun;  // runs before this one
      if (st.keepBytes != 0 && st.kept.size() == before && (before + 1) * runBytes <= st.keepBytes &&
          before + 2 <= fanIn) {
        // Copied in order to memory of its own, where the merge reads it;
        // the run buffer takes the next run.
        State::Kept k;
        if (NewRunMemory(runBytes, k.pages, k.heap, k.base)) {
          GatherRecords(w, 1, st.perRun, st.perRun, k.base);
          st.kept.push_back(std::move(k));
          kept = true;
        }
      }
      // Past the budget (or without memory for the copy) the runs kept so
      // far stay, and this one goes to the file, while every run can still
      // be merged at once; else they all go there.
      const bool besideKept = !st.kept.empty() && before + 2 <= fanIn;
      done = kept || ((besideKept || st.SpillKept()) &&
                      (st.scratch[0].get() >= 0 || st.scratch[0].Create()) &&
                      WriteRun(w, st.scratch[0].get(), spec.runStart * length, st.perRun));
    } catch (const std::exception&) {
      done = false;
    }
    if (!done) {
      st.failed = true;
      return nullptr;
    }
    spec.runStart += st.perRun;
    st.filled = 0;
  }
  if (st.filled == st.capacity) {
    // The whole run's buffer in place of the first one, its records moved
    // there. A slot not used before is cleared at its first use, as in the
    // first buffer.
    const std::size_t bytes = (std::size_t{st.perRun} + 1) * length;
    platform::MappedBytes pages;
    std::unique_ptr<unsigned char[]> heap;
    unsigned char* base = nullptr;
    if (!NewRunMemory(bytes, pages, heap, base)) {
      st.failed = true;
      return nullptr;
    }
    std::memcpy(base + length, w.Slot(1), std::size_t{st.filled} * length);
    w.buffer = std::move(heap);
    st.pages = std::move(pages);
    w.base = base;
    st.capacity = st.perRun;
    st.cleared = st.filled;
  }
  unsigned char* slot = w.Slot(st.filled + 1);
  // A slot's first use finds it cleared, as a new record buffer would be.
  if (st.filled + 1 > st.cleared) {
    std::memset(slot, 0, length);
    st.cleared = st.filled + 1;
  }
  return slot;
}

int RunSorter::Commit() {
  if (!state_ || state_->failed || state_->filled == state_->perRun) return kFail;
  ++state_->filled;
  return 0;
}

int RunSorter::Append(const unsigned char* record) {
  unsigned char* slot = Reserve();
  if (slot == nullptr) return kFail;
  std::memcpy(slot, record, state_->spec.recordLength);
  return Commit();
}

namespace {
// Everything appended in one run, sorted as SortFile sorts a file of at most
// a run.
void SortOnlyRun(Work& w, std::uint32_t filled) {
  w.spec.runMax = filled;
  w.spec.runLength = filled;
  w.slots = std::size_t{filled} + 1;
  SortRun(w);
}
}  // namespace

int RunSorter::Finish(int output, std::uint32_t& recordCount) {
  if (!state_ || state_->failed || output < 0) return kFail;
  State& st = *state_;
  SortSpec& spec = st.spec;
  Work& w = st.w;
  const std::size_t length = spec.recordLength;
  const std::uint64_t count = spec.runStart + st.filled;
  std::uint64_t written = 0;
  st.failed = true;  // once only
  try {
    if (spec.runStart == 0) {
      SortOnlyRun(w, st.filled);
      if (count > 0 && WriteOneRun(w, output, count, written) != 0) return kFail;
    } else {
      if (!st.SpillKept()) return kFail;
      spec.runLength = st.filled;
      if (st.filled > 0) {
        SortRun(w);
        if (!WriteRun(w, st.scratch[0].get(), spec.runStart * length, st.filled)) return kFail;
      }
      w.slots = std::size_t{st.perRun} + 1;
      if (MergeRuns(w, st.scratch, output, count, written) != 0) return kFail;
    }
  } catch (const std::exception&) {
    return kFail;
  }
  if (!CutOutput(output, written, length)) return kFail;
  recordCount = static_cast<std::uint32_t>(written);
  return 0;
}

int RunSorter::FinishInOrder(std::uint32_t& recordCount) {
  if (!state_ || state_->failed || state_->spec.dupLength != 0) return kFail;
  State& st = *state_;
  SortSpec& spec = st.spec;
  Work& w = st.w;
  const std::size_t length = spec.recordLength;
  st.count = spec.runStart + st.filled;
  st.failed = true;  // once only; Read then needs reading
  try {
    if (spec.runStart == 0) {
      // One run: handed out of the buffer in the order of its places.
      SortOnlyRun(w, st.filled);
    } else if (!st.kept.empty()) {
      // The first runs are kept: the last is put in order in its buffer
      // too, and the merge reads them where they are; the runs between,
      // if any, went to the file and are read back through chunks past the
      // last run in the buffer, or in memory of their own. Every run is
      // merged at once (see Reserve).
      spec.runLength = st.filled;
      if (st.filled > 0) {
        SortRun(w);
        PlaceRecords(w, st.filled);
      }
      std::vector<Place>().swap(w.order);
      std::vector<Place>().swap(w.spare);
      for (auto& v : w.packed) std::vector<PackedPlace>().swap(v);
      std::vector<unsigned char>().swap(w.chunk);
      const std::size_t total = static_cast<std::size_t>((st.count + st.perRun - 1) / st.perRun);
      std::vector<const unsigned char*> runs(total, nullptr);
      for (std::size_t r = 0; r < st.kept.size(); ++r) runs[r] = st.kept[r].base;
      if (st.filled > 0) runs.back() = w.Slot(1);
      const std::size_t inFile = total - st.kept.size() - (st.filled > 0 ? 1 : 0);
      const std::size_t chunk = MinChunk(w);
      unsigned char* chunks = w.Slot(std::size_t{st.filled} + 1);
      if (inFile > 0 && w.slots - 1 - st.filled < inFile * chunk) {
        st.chunks.resize(inFile * chunk * length);
        chunks = st.chunks.data();
      }
      st.merge.emplace(w);
      if (!st.merge->StartHeld(runs.data(), static_cast<std::uint32_t>(total), st.perRun, st.count,
                               !w.nanKeys, st.scratch[0].get(), chunks, chunk))
        return kFail;
    } else {
      spec.runLength = st.filled;
      w.slots = std::size_t{st.perRun} + 1;
      const std::uint32_t runs =
          static_cast<std::uint32_t>((st.count + st.perRun - 1) / st.perRun);
      // When the last merge takes every run at once, the last run stays in
      // the buffer, put in order, and only the runs before it are read back.
      // Their chunks take the buffer's slots past it, or, where those are too
      // few, memory of at most what the places held (freed first).
      const std::size_t minChunk = MinChunk(w);
      std::size_t freed = w.order.capacity() * sizeof(Place) + w.spare.capacity() * sizeof(Place);
      for (auto& v : w.packed) freed += v.capacity() * sizeof(PackedPlace);
      std::size_t chunk = 0;
      bool inBuffer = false;
      if (st.filled > 0 && runs <= FanIn(w, minChunk)) {
        chunk = (w.slots - 1 - st.filled) / (runs - 1);
        inBuffer = chunk >= minChunk;
        if (!inBuffer) chunk = std::min(minChunk, freed / ((runs - 1) * length));
      }
      const bool hold = chunk >= minChunk;
      if (st.filled > 0) {
        SortRun(w);
        if (hold)
          PlaceRecords(w, st.filled);
        else if (!WriteRun(w, st.scratch[0].get(), spec.runStart * length, st.filled))
          return kFail;
      }
      int source = 0;
      std::uint64_t runLength = st.perRun;
      if (!hold && ReduceRuns(w, st.scratch, st.count, source, runLength) != 0) return kFail;
      // The places are not needed again; the merge reads through the buffer.
      std::vector<Place>().swap(w.order);
      std::vector<Place>().swap(w.spare);
      for (auto& v : w.packed) std::vector<PackedPlace>().swap(v);
      std::vector<unsigned char>().swap(w.chunk);
      const std::uint32_t merged =
          static_cast<std::uint32_t>((st.count + runLength - 1) / runLength);
      st.merge.emplace(w);
      if (!hold) {
        if (!st.merge->Start(st.scratch[source].get(), 0, runLength, merged, st.count,
                             w.slots / merged))
          return kFail;
      } else {
        unsigned char* chunks = w.Slot(std::size_t{st.filled} + 1);
        if (!inBuffer) {
          st.chunks.resize(std::size_t{merged - 1} * chunk * length);
          chunks = st.chunks.data();
        }
        if (!st.merge->Start(st.scratch[0].get(), 0, runLength, merged, st.count, chunk, chunks,
                             w.Slot(1)))
          return kFail;
      }
    }
  } catch (const std::exception&) {
    return kFail;
  }
  st.reading = true;
  recordCount = static_cast<std::uint32_t>(st.count);
  return 0;
}

int RunSorter::Read(unsigned char* out, std::size_t most, std::size_t& got) {
  got = 0;
  if (!state_ || !state_->reading) return kFail;
  State& st = *state_;
  Work& w = st.w;
  const std::size_t length = st.spec.recordLength;
  if (!st.merge) {
    for (; got < most && st.given < st.count; ++got)
      std::memcpy(out + got * length, w.Slot(w.order[++st.given].slot), length);
    return 0;
  }
  while (got < most) {
    const unsigned char* record = st.merge->Top();
    if (record == nullptr) break;
    const std::size_t n = st.merge->Streak(most - got);
    std::memcpy(out + got * length, record, n * length);
    if (!st.merge->Pop(n)) {
      st.reading = false;
      return kFail;
    }
    got += n;
  }
  st.given += got;
  return 0;
}

bool RunSorter::DropsDuplicates() const { return state_ && state_->spec.dupLength != 0; }

int ParseSortSpec(const char* text, SortSpec& spec) {
  spec = SortSpec{};
  if (!text) return kFail;
  const char* p = text;
  bool haveLength = false;
  while (*p) {
    switch (*p) {
      case 'S':
        if (ParseKeys(p, spec) != 0) return kFail;
        break;
      case 'F': {
        std::uint32_t n = 0;
        if (!SkipPast(p, ',') || !ReadNumber(p, ')', kU16, n)) return kFail;
        spec.recordLength = static_cast<std::uint16_t>(n);
        haveLength = true;
        break;
      }
      case 'D': {
        std::uint32_t start = 0, length = 0;
        if (!SkipPast(p, ',') || !ReadNumber(p, ',', kU16, start) ||
            !ZeroBased(start, spec.dupStart) || !ReadNumber(p, ')', kU16, length))
          return kFail;
        spec.dupLength = static_cast<std::uint16_t>(length);
        break;
      }
      case 'W':
        if (!SkipPast(p, ')')) return kFail;
        break;
      default:
        ++p;
        break;
    }
  }
  // Every key and the duplicate window must lie inside the record.
  if (!haveLength || spec.recordLength == 0) return kFail;
  for (std::uint16_t i = 0; i < spec.keyCount; ++i) {
    const SortKey& key = spec.keys[i];
    if (key.type != 'C' && key.type != 'N' && key.type != 'E') return kFail;
    if (key.type == 'E' && key.length != sizeof(double)) return kFail;
    if (std::uint32_t{key.start} + key.length > spec.recordLength) return kFail;
  }
  if (spec.dupLength != 0 && std::uint32_t{spec.dupStart} + spec.dupLength > spec.recordLength)
    return kFail;
  return 0;
}

namespace {

int CompareThreeWay(const SortSpec& spec, const unsigned char* a, const unsigned char* b) {
  return CompareThreeWayFrom(spec, 0, a, b);
}

int CompareThreeWayFrom(const SortSpec& spec, std::uint16_t first, const unsigned char* a,
                        const unsigned char* b) {
  for (std::uint16_t i = first; i < spec.keyCount; ++i)
    if (const int r = CompareKey(spec.keys[i], a, b)) return r;
  return 0;
}

int CompareFrom(const SortSpec& spec, std::uint16_t first, const unsigned char* a,
                const unsigned char* b) {
  for (std::uint16_t i = first; i < spec.keyCount; ++i) {
    const int r = CompareKey(spec.keys[i], a, b);
    if (r != 0) return r < 0 ? 0 : 1;
  }
  return 1;
}

}  // namespace

int CompareRecords(const SortSpec& spec, const unsigned char* a, const unsigned char* b) {
  return CompareFrom(spec, 0, a, b);
}

int SortFile(int input, int output, const char* specification, std::uint32_t& recordCount,
             std::size_t memoryBytes) {
  try {
    return SortFileChecked(input, output, specification, recordCount, memoryBytes);
  } catch (const std::exception&) {  // memory for the buffers
    return kFail;
  }
}

int SortFile(int input, int output, const char* specification, std::uint32_t& recordCount) {
  return SortFile(input, output, specification, recordCount, kSortMemory);
}

int SortFile(const std::string& input, const std::string& output, const char* specification,
             std::uint32_t& recordCount, std::size_t memoryBytes) {
  // In place, one handle serves both sides: every read and write seeks first.
  File out(platform::OpenFile(output.c_str(), true));
  if (out.get() < 0) return kFail;
  if (input == output) return SortFile(out.get(), out.get(), specification, recordCount, memoryBytes);
  File in(platform::OpenFile(input.c_str(), false));
  return SortFile(in.get(), out.get(), specification, recordCount, memoryBytes);
}

int SortFile(const std::string& input, const std::string& output, const char* specification,
             std::uint32_t& recordCount) {
  return SortFile(input, output, specification, recordCount, kSortMemory);
}

}  // namespace exec
