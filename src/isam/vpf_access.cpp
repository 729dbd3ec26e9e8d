// Column descriptions and single values of an open VPF table.
#include "isam/vpf_access.h"
#include "isam/row_parts.h"
#include "platform/env.h"

#include <algorithm>
#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// The stored elements of one value: count and the first element's bytes.
struct Slot {
  // Number of elements, not bytes. Zero is what the readers below take as a missing value.
  std::int32_t count;
  // Points into table.data without a copy, so it lasts only as long as those bytes do. There is no
  // alignment to rely on; numbers go through Load.
  const unsigned char* bytes;
};

// Checks neither column nor row (both from 0); callers must have done so.
Slot ValueAt(const VpfTable& table, int column, std::int32_t row) {
  const VpfValue v = VpfValueAt(table, column, row);
  return {v.count, table.data.data() + v.offset};
}

// For the describing operations, whose columns count from 1; they subtract one before indexing
// table.columns.
bool ColumnNumberOk(const VpfTable& table, int column) {
  return column >= 1 && column <= table.columnCount;
}

// A text value: up to the first string end or 0x7F byte (a single character
// is kept as it is, save that a zero byte is the empty text).
[[gnu::always_inline]] inline std::string_view TextOf(const Slot& slot) {
  const char* text = reinterpret_cast<const char*>(slot.bytes);
  if (slot.count == 1) return std::string_view(text, text[0] == '\0' ? 0 : 1);
  std::size_t n = 0;
  const std::size_t limit = static_cast<std::size_t>(slot.count);
#if defined(__SSE2__)
  // Sixteen bytes at a time; the last sixteen of the value are looked at
  // again from their start, so no byte past the value is read.
  if (limit >= 16) {
    const __m128i zero = _mm_setzero_si128(), mark = _mm_set1_epi8(0x7F);
    // Gives a mask whose bit i is set when byte at + i is zero or 0x7F, so the count of trailing
    // zero bits is the distance to the first end.
    const auto ends = [&](std::size_t at) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + at));
      return static_cast<unsigned>(
          _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(v, zero), _mm_cmpeq_epi8(v, mark))));
    };
    for (; n + 16 <= limit; n += 16)
      if (const unsigned found = ends(n)) return std::string_view(text, n + std::countr_zero(found));
    if (n == limit) return std::string_view(text, n);
    // With a limit of 40 the loop has passed bytes 0 to 31, and this last block starts at 24.
    // Bytes 24 to 31 are known to hold no end, so a bit found here is still the first end of the
    // value.
    const std::size_t last = limit - 16;
    const unsigned found = ends(last);
    return std::string_view(text, found ? last + std::countr_zero(found) : limit);
  }
#endif
  // Eight bytes at a time while none of them is a zero or 0x7F byte.
  constexpr std::uint64_t kOnes = 0x0101010101010101ull, kHighs = 0x8080808080808080ull;
  // The subtraction test is nonzero exactly when some byte of the word is zero; the XOR turns 0x7F
  // bytes into zeros so the same test finds them. The word only tells that an end is near: the
  // byte loop after it finds the place, so the machine's byte order does not matter.
  for (; n + 8 <= limit; n += 8) {
    std::uint64_t word;
    std::memcpy(&word, text + n, sizeof word);
    const std::uint64_t marks = word ^ (kOnes * 0x7F);
    if (((word - kOnes) & ~word & kHighs) | ((marks - kOnes) & ~marks & kHighs)) break;
  }
  while (n < limit && text[n] != '\0' && text[n] != '\x7f') ++n;
  return std::string_view(text, n);
}

// Copies instead of casting the pointer, because a value can start at any byte offset within a
// row.
template <typename T>
T Load(const unsigned char* bytes) {
  T value;
  std::memcpy(&value, bytes, sizeof value);
  return value;
}

}  // namespace

// Empties table first and fills it only on success, so after any other code the caller holds no
// table. A request to change the table is refused before the path is looked at.
int VpfOpen(const std::string& path, int readOnly, std::unique_ptr<VpfTable>& table,
            const VpfReadOptions& options) {
  table.reset();
  if (readOnly == 0) return kVpfNotForChange;
  std::unique_ptr<VpfTable> opened;
  try {
    opened = std::make_unique<VpfTable>();
  } catch (const std::bad_alloc&) {
    // Without memory for the table object, the cheap header check can still tell a file that is no
    // table from one that could not be opened.
    if (!VpfIsTable(path)) return kVpfNotTable;
    return kVpfNoTableFile;
  }
  // Reads into a local object: when this fails, its destructor drops whatever was filled in and
  // the caller's pointer stays empty.
  int code = VpfOpenIfTable(path, *opened, options);
  if (code != kVpfOpened) return code;
  table = std::move(opened);
  return 0;
}

int VpfColumnCount(const VpfTable& table, std::int16_t* count) {
  *count = static_cast<std::int16_t>(table.columnCount);
  return 0;
}

int VpfColumnName(const VpfTable& table, int column, char* name) {
  if (!ColumnNumberOk(table, column)) return kVpfBadColumn;
  const std::string& source = table.columns[static_cast<std::size_t>(column - 1)].name;
  // Leaves the 64th byte for the string end: a name of 70 characters is cut to its first 63.
  std::size_t n = source.size() < 63 ? source.size() : 63;
  std::memcpy(name, source.data(), n);
  name[n] = '\0';
  return 0;
}

int VpfColumnType(const VpfTable& table, int column, char* type) {
  if (!ColumnNumberOk(table, column)) return kVpfBadColumn;
  *type = table.columns[static_cast<std::size_t>(column - 1)].type;
  return 0;
}

// The length comes from one of three places: the longest text for a column served from made texts,
// the defined count for a fixed one, or the largest count known for a variable one (0 when there
// is none).
int VpfColumnLength(const VpfTable& table, int column, std::int32_t* length) {
  if (!ColumnNumberOk(table, column)) return kVpfBadColumn;
  const std::size_t c = static_cast<std::size_t>(column - 1);
  // textColumn may be shorter than the column list; a column beyond its end counts as having no
  // text slot.
  const std::int32_t slot = c < table.textColumn.size() ? table.textColumn[c] : -1;
  if (slot >= 0) {
    *length = table.textLongest[static_cast<std::size_t>(slot)];
    return 0;
  }
  // A negative count marks a variable-length column: HeaderCount gives -1 for a "*".
  const std::int32_t count = table.columns[c].count;
  *length = count >= 0 ? count : (c < table.maxCount.size() ? table.maxCount[c] : 0);
  return 0;
}

namespace {

// VpfGetText for a column already checked: textColumn its text slot (or
// -1), type its type (T, D or one served as text).
inline void TextAt(const VpfTable& table, int column, std::int32_t textSlot, char type,
                   std::int32_t row, std::string_view& text, int* isNull) {
  if (textSlot >= 0) {
    // The texts lie row by row: with 3 text columns, row 2 and slot 1 are entry 2 * 3 + 1 = 7.
    // Here a negative count means NULL, so a count of 0 is an empty text that is not NULL.
    const VpfValue& v =
        table.textValues[static_cast<std::size_t>(row) * static_cast<std::size_t>(table.textColumnCount) +
                         static_cast<std::size_t>(textSlot)];
    *isNull = v.count < 0 ? 1 : 0;
    text = v.count < 0 ? std::string_view()
                       : std::string_view(table.texts.data() + v.offset, static_cast<std::size_t>(v.count));
    return;
  }
  const Slot slot = ValueAt(table, column, row);
  // Only a count of 0 is NULL. A stored value that begins with a zero byte gives an empty text
  // with isNull 0.
  if (type == 'T') {
    *isNull = slot.count == 0 ? 1 : 0;
    text = slot.count == 0 ? std::string_view() : TextOf(slot);
    return;
  }
  static constexpr char kBlankDate[21] = "                    ";
  // The count must be tested first, since an empty value has no 20 bytes of its own to compare. A
  // NULL date gives one blank rather than an empty text; that view is of a literal, not of the
  // table.
  if (slot.count == 0 || std::memcmp(slot.bytes, kBlankDate, 20) == 0) {
    *isNull = 1;
    text = std::string_view(" ", 1);
    return;
  }
  const char* date = reinterpret_cast<const char*>(slot.bytes);
  *isNull = 0;
  // A date takes 20 bytes and need not have a string end, so the search stops there.
  text = std::string_view(date, strnlen(date, 20));
}

// The text slot of a column VpfGetText serves (-1 when it has none), or -2
// for a column it does not serve.
std::int32_t TextSlotOf(const VpfTable& table, int column) {
  // The range check comes first and gives -2, so callers may index table.columns once they have
  // ruled -2 out.
  if (column < 0 || column >= table.columnCount) return -2;
  const std::size_t c = static_cast<std::size_t>(column);
  if (c < table.textColumn.size() && table.textColumn[c] >= 0) return table.textColumn[c];
  const char type = table.columns[c].type;
  return type == 'T' || type == 'D' ? -1 : -2;
}

}  // namespace

bool VpfGetText(const VpfTable& table, int column, std::int32_t row, std::string_view& text,
                int* isNull) {
  const std::int32_t textSlot = TextSlotOf(table, column);
  // TextAt checks nothing itself, so column and row are both settled here; on false, text and
  // isNull stay untouched.
  if (textSlot == -2 || row < 0 || row >= table.rowCount) return false;
  TextAt(table, column, textSlot, table.columns[static_cast<std::size_t>(column)].type, row, text,
         isNull);
  return true;
}

// Finds the text slot and type once for the whole batch. The row numbers are not checked, unlike
// in VpfGetText.
bool VpfGetTexts(const VpfTable& table, int column, const std::int32_t* rows, std::int32_t count,
                 std::string_view* texts, unsigned char* isNull) {
  const std::int32_t textSlot = TextSlotOf(table, column);
  if (textSlot == -2) return false;
  const char type = table.columns[static_cast<std::size_t>(column)].type;
  for (std::int32_t i = 0; i < count; ++i) {
    int null = 0;
    TextAt(table, column, textSlot, type, rows[i], texts[i], &null);
    isNull[i] = static_cast<unsigned char>(null);
  }
  return true;
}

// The column is checked before the row, so a call wrong in both gets kVpfBadColumn. On either code
// value and isNull are left as they were.
int VpfGetDouble(const VpfTable& table, int column, std::int32_t row, double* value, int* isNull) {
  if (column < 0 || column >= table.columnCount) return kVpfBadColumn;
  if (row < 0 || row >= table.rowCount) return kVpfBadRow;
  const char type = table.columns[static_cast<std::size_t>(column)].type;
  const Slot slot = ValueAt(table, column, row);
  bool null = false;
  double result = 0.0;
  const bool stored = slot.count > 0;
  switch (type) {
    case 'I': {
      std::int32_t v = stored ? Load<std::int32_t>(slot.bytes) : 0;
      // The smallest integer stands for NULL, as FLT_MAX does for type F below. Type S has no such
      // value and is NULL only when nothing is stored.
      null = !stored || v == INT32_MIN;
      result = v;
      break;
    }
    case 'S':
      null = !stored;
      result = stored ? Load<std::int16_t>(slot.bytes) : 0;
      break;
    case 'F': {
      float v = stored ? Load<float>(slot.bytes) : 0.0f;
      null = !stored || v == FLT_MAX;
      result = v;
      break;
    }
    case 'R':
      null = !stored;
      result = stored ? Load<double>(slot.bytes) : 0.0;
      break;
    case 'T': {
      // A missing text is converted as an empty string instead of being marked NULL, unlike in
      // VpfGetText.
      std::string_view text = stored ? TextOf(slot) : std::string_view();
      char small[64];
      std::string large;
      const char* z = small;
      // TextToDouble takes a terminated string and the view has none. Up to 63 characters fit the
      // stack buffer with their string end; from 64 on the heap copy is used.
      if (text.size() < sizeof small) {
        if (!text.empty()) std::memcpy(small, text.data(), text.size());
        small[text.size()] = '\0';
      } else {
        try {
          large.assign(text);
        } catch (const std::bad_alloc&) {
          return kVpfBadRow;
        }
        z = large.c_str();
      }
      result = platform::TextToDouble(z);
      break;
    }
    default:  // D, X, and coordinates and triplet ids (text)
      null = true;
      break;
  }
  // A stored number equal to kVpfNullDouble is also reported as NULL, so the value and the flag
  // always agree.
  if (null || result == kVpfNullDouble) {
    *value = kVpfNullDouble;
    *isNull = 1;
  } else {
    *value = result;
    *isNull = 0;
  }
  return 0;
}

namespace {

// Where row r's value of a column lies in table.data (its element count
// first for a variable-length column): VpfValueAt without the count.
struct ColumnPlace {
  // The column's value in the first row for fixed-length rows, the start of table.data for
  // variable-length ones.
  const unsigned char* base;
  std::size_t rowBytes = 0;          // fixed-length rows: the row length
  // Null selects the fixed-length formula in At. Otherwise it holds slotCount offsets for each
  // row, one row after the other.
  const std::uint32_t* slots = nullptr;  // variable-length rows
  std::size_t slotCount = 0;
  std::size_t slot = 0;
  std::uint32_t relative = 0;
  const unsigned char* At(std::int32_t r) const {
    if (!slots) return base + static_cast<std::size_t>(r) * rowBytes;
    // With 2 slots a row, row 3 and slot 1 read entry 3 * 2 + 1 = 7; relative then leads from that
    // offset to the column.
    return base + slots[static_cast<std::size_t>(r) * slotCount + slot] + relative;
  }
};

// Does the lookups that are the same for every row once, so a pass over a column only has to add
// and multiply. The column must be in range.
ColumnPlace PlaceOf(const VpfTable& table, int column) {
  ColumnPlace place;
  const auto c = static_cast<std::size_t>(column);
  if (table.recordLength > 0) {
    // VpfRowOffset counts rows from 1, so this is the first row.
    place.base = table.data.data() + VpfRowOffset(table, 1) + table.columnOffsets[c];
    place.rowBytes = static_cast<std::size_t>(table.recordLength);
  } else {
    place.base = table.data.data();
    place.slots = table.slots.get();
    place.slotCount = static_cast<std::size_t>(table.slotCount);
    place.slot = static_cast<std::size_t>(table.columnSlot[c]);
    place.relative = static_cast<std::uint32_t>(table.columnRelative[c]);
  }
  return place;
}

// One row's number as VpfGetDouble reads it, from its stored count and
// first element.
template <char kType>
void NumberOf(std::int32_t count, const unsigned char* bytes, double& value, unsigned char& isNull) {
  // Must keep the same NULL rules as VpfGetDouble, since VpfGetDoubles promises the same results.
  const bool stored = count > 0;
  bool null = !stored;
  double result = 0.0;
  if (stored) {
    if constexpr (kType == 'I') {
      const auto v = Load<std::int32_t>(bytes);
      null = v == INT32_MIN;
      result = v;
    } else if constexpr (kType == 'S') {
      result = Load<std::int16_t>(bytes);
    } else if constexpr (kType == 'F') {
      const auto v = Load<float>(bytes);
      null = v == FLT_MAX;
      result = v;
    } else {
      result = Load<double>(bytes);
    }
  }
  if (null || result == kVpfNullDouble) {
    value = kVpfNullDouble;
    isNull = 1;
  } else {
    value = result;
    isNull = 0;
  }
}

// The type is a template argument, so the loop does not choose it again for each row.
template <char kType>
void NumbersOf(const VpfTable& table, int column, std::int32_t first, std::int32_t count,
               double* values, unsigned char* isNull) {
  const ColumnPlace place = PlaceOf(table, column);
  const std::int32_t stored = table.columns[static_cast<std::size_t>(column)].count;
  for (std::int32_t i = 0; i < count; ++i) {
    const unsigned char* at = place.At(first + i);
    // A fixed count is known from the column definition and not stored in the row. A
    // variable-length value starts with its own four-byte count, with the elements after it.
    if (stored >= 0) {
      NumberOf<kType>(stored, at, values[i], isNull[i]);
    } else {
      NumberOf<kType>(Load<std::int32_t>(at), at + 4, values[i], isNull[i]);
    }
  }
}

// The rows [first, end) whose value in the integer column lies within
// [least, least + span], appended to rows. A function of its own, so that
// the loop has the registers to itself (inlined with the threads around it,
// a value of the place went to the stack and was loaded for every row).
[[gnu::noinline]] void IntRowsWithin(const ColumnPlace place, std::int64_t least, std::uint32_t span,
                                     std::int32_t first, std::int32_t end, std::vector<std::int32_t>& rows) {
  for (std::int32_t row = first; row < end; ++row) {
    const auto value = Load<std::int32_t>(place.At(row));
    // One unsigned comparison tests both bounds. With least 10 and span 5, 12 gives 2 and is kept,
    // while 9 gives -1, which wraps to 4294967295 and is left out. INT32_MIN is below every least
    // the caller passes, so NULL never matches.
    if (static_cast<std::uint32_t>(static_cast<std::int64_t>(value) - least) <= span) rows.push_back(row);
  }
}

}  // namespace

// Chooses the type once for the whole run of rows. The rows themselves are not checked.
bool VpfGetDoubles(const VpfTable& table, int column, std::int32_t first, std::int32_t count,
                   double* values, unsigned char* isNull) {
  if (column < 0 || column >= table.columnCount) return false;
  switch (table.columns[static_cast<std::size_t>(column)].type) {
    case 'I': NumbersOf<'I'>(table, column, first, count, values, isNull); return true;
    case 'S': NumbersOf<'S'>(table, column, first, count, values, isNull); return true;
    case 'F': NumbersOf<'F'>(table, column, first, count, values, isNull); return true;
    case 'R': NumbersOf<'R'>(table, column, first, count, values, isNull); return true;
    default: return false;
  }
}

bool VpfIntRowsWithin(const VpfTable& table, int column, double low, double high,
                      std::vector<std::int32_t>& rows) {
  if (column < 0 || column >= table.columnCount) return false;
  const VpfColumnDef& definition = table.columns[static_cast<std::size_t>(column)];
  if (definition.type != 'I' || definition.count != 1) return false;
  // The bounds as integers; INT32_MIN is NULL and never lies within.
  if (!(low <= high) || low > INT32_MAX || high < INT32_MIN + 1.0) return true;
  // Rounds inwards and clamps before the cast: 2.5 to 7.9 becomes 3 to 7. Bounds such as 2.2 to
  // 2.8 become 3 and 2, which hold no integer and end at the next test.
  const auto least = static_cast<std::int64_t>(std::max(std::ceil(low), INT32_MIN + 1.0));
  const auto most = static_cast<std::int64_t>(std::min(std::floor(high), static_cast<double>(INT32_MAX)));
  if (least > most) return true;
  if (column == table.rangeColumn && table.rangeNumbered) {
    // Row r holds r + 1: the rows are those of the numbers within.
    const std::int64_t from = std::max<std::int64_t>(least, 1);
    // No row is read here. With 100 rows and bounds 98 to 200, the numbers 98 to 100 give the rows
    // 97 to 99.
    const std::int64_t to = std::min<std::int64_t>(most, table.rowCount);
    if (from <= to) {
      const std::size_t at = rows.size();
      rows.resize(at + static_cast<std::size_t>(to - from + 1));
      for (std::int64_t number = from; number <= to; ++number)
        rows[at + static_cast<std::size_t>(number - from)] = static_cast<std::int32_t>(number - 1);
    }
    return true;
  }
  // Fits 32 bits even at the widest: INT32_MAX - (INT32_MIN + 1) is 4294967294.
  const auto span = static_cast<std::uint32_t>(most - least);
  const ColumnPlace place = PlaceOf(table, column);
  return VpfCollectInParts(table.rowCount, VpfPassParts(table), rows,
                           [&](std::int32_t first, std::int32_t end, std::vector<std::int32_t>& into) {
                             // Each part takes its own copy of place and appends to its own
                             // vector, so the threads share only data they read. The collector
                             // never returns false; running out of memory is its one way to fail.
                             IntRowsWithin(place, least, span, first, end, into);
                             return true;
                           });
}

void VpfPrefetchRow(const VpfTable& table, std::int32_t row) {
  if (row < 0 || row >= table.rowCount || table.data.empty()) return;
  // Variable-length rows are found through the slots; without them nothing is fetched.
  if (table.recordLength <= 0 && !table.slots) return;
  const unsigned char* at = table.data.data() + VpfRowOffset(table, row + 1);
  __builtin_prefetch(at);
  // A prefetch is only a hint and does not fault, so a short last row needs no check here.
  __builtin_prefetch(at + 64);
}

// An empty pointer is accepted, so closing twice does no harm. Text views taken from the table's
// own bytes end here.
int VpfClose(std::unique_ptr<VpfTable>& table) {
  if (table) VpfCloseTable(*table);
  table.reset();
  return 0;
}
