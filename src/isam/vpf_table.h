// vpfread: the VPF table file reader. A table file is a length word, a header
// text describing the columns, then the rows; variable-length tables have an
// index file beside them. The reader loads a whole table at open and closes
// the file again; everything afterwards is a memory lookup.
//
// In memory a table keeps the file's bytes (read into one buffer at open, so
// the table stays as the file was then; numbers put into host byte order) and,
// for variable-length rows, the start of each row and of each column that
// follows a variable-length one. Every other value's place follows from
// those, the element counts stored in the row and the column sizes. So what
// an open holds is bounded by the file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/env.h"

struct VpfColumnDef {
  std::string name;                    // trailing blanks removed, cut at a newline
  std::string description;             // at most 80 characters
  char keyType = 0;                    // as written: P, N, F, U...
  std::string valueDescriptionTable;   // at most 12 characters
  std::optional<std::string> thematicIndex;
  char type = 0;                       // upper case
  std::int32_t count = 0;              // elements per row; -1 = variable
  std::optional<std::string> narrativeTable;
};

// One value of one row: how many elements the row stores and where the first
// one starts in VpfTable::data.
struct VpfValue {
  std::int32_t count = 0;
  std::uint32_t offset = 0;
};

enum VpfByteOrder : int { kVpfLittleEndian = 0, kVpfBigEndian = 1 };

// One step through a variable-length row: a run of fixed-size columns
// (column -1, fixedBytes long) or one variable-length column; slot > 0 when
// the step's start is that slot of the row.
struct VpfRowStep {
  std::int64_t fixedBytes = 0;
  std::int32_t column = -1;
  std::int32_t slot = 0;
};

// Memory a table's bytes or row slots are read into: large pages where the
// platform offers them for a big size, pages mapped for it alone for a
// table's bytes from kVpfKeptFrom, else the heap. capacity bytes from
// data(); its contents are whatever was there before.
struct VpfMemory {
  VpfMemory() = default;
  VpfMemory(VpfMemory&& other) noexcept { *this = std::move(other); }
  VpfMemory& operator=(VpfMemory&& other) noexcept {
    if (this != &other) {
      pages = std::move(other.pages);
      heap = std::move(other.heap);
      capacity = std::exchange(other.capacity, 0);
    }
    return *this;
  }
  unsigned char* data() const { return pages.data() ? pages.data() : heap.get(); }

  platform::MappedBytes pages;
  std::unique_ptr<unsigned char[]> heap;
  std::size_t capacity = 0;
};

// At least size bytes of memory to read into: a region an earlier table
// left (see VpfKeepMemory) when one is big enough, else new memory (with
// ownPages, from kVpfKeptFrom pages mapped for it alone where the platform
// maps such pages: a table's bytes). Throws std::bad_alloc (after letting
// the kept regions go and trying once more).
VpfMemory VpfTakeMemory(std::size_t size, bool ownPages = false);
// A table's memory when the table goes: kept for the next open to take,
// so that it is not allocated, faulted in and cleared by the system again,
// unless it is small (the heap serves those well) or the regions kept
// would grow past kVpfKeptRegions or kVpfKeptBudget, where the oldest go.
// Only ever read into again: an open never takes bytes from it unread.
void VpfKeepMemory(VpfMemory&& memory) noexcept;
// The bytes of the regions kept, and their release (the process's end
// releases them too).
std::size_t VpfKeptBytes();
void VpfReleaseKeptMemory() noexcept;
// The regions kept stay for the next open only as pages the system may take
// back at any time (platform::OfferPages); those it cannot offer so (heap
// memory, or a platform without it) are released.
void VpfOfferKeptMemory() noexcept;
constexpr std::size_t kVpfKeptFrom = std::size_t{1} << 20;
constexpr std::size_t kVpfKeptRegions = 2;  // a table's bytes and its row slots
constexpr std::size_t kVpfKeptBudget = std::size_t{1} << 30;

// A table file's bytes: memory the file is read into (not cleared first:
// every byte is overwritten), or, for measurements only, the file mapped
// copy-on-write.
class VpfBytes {
 public:
  VpfBytes() = default;
  VpfBytes(VpfBytes&& other) noexcept { *this = std::move(other); }
  VpfBytes& operator=(VpfBytes&& other) noexcept {
    if (this != &other) {
      Release();
      mapping_ = std::move(other.mapping_);
      memory_ = std::move(other.memory_);
      bytes_ = std::exchange(other.bytes_, nullptr);
      size_ = std::exchange(other.size_, 0);
    }
    return *this;
  }
  ~VpfBytes() { Release(); }
  unsigned char* data() const { return bytes_; }
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  bool mapped() const { return mapping_.data() != nullptr; }
  // True when the bytes lie in memory from platform::AllocatePages (large
  // pages, each a multiple of 2 MiB from the start).
  bool inLargePages() const { return memory_.pages.data() != nullptr; }
  // Maps the first size bytes of an open file; false when it cannot.
  bool Map(int file, std::size_t size) {
    Release();
    if (!platform::MapFile(file, size, mapping_)) return false;
    bytes_ = mapping_.data();
    size_ = size;
    return true;
  }
  // Memory of size bytes to read into (VpfTakeMemory); throws std::bad_alloc.
  void Allocate(std::size_t size, bool ownPages = false) {
    Release();
    memory_ = VpfTakeMemory(size, ownPages);
    bytes_ = memory_.data();
    size_ = size;
  }
  // Unmaps the file, or hands the memory to VpfKeepMemory.
  void Release() noexcept {
    mapping_ = platform::MappedBytes();
    if (memory_.capacity != 0) VpfKeepMemory(std::move(memory_));
    bytes_ = nullptr;
    size_ = 0;
  }

 private:
  platform::MappedBytes mapping_;  // the file mapped, for measurements
  VpfMemory memory_;
  unsigned char* bytes_ = nullptr;
  std::size_t size_ = 0;
};

// The row slots of a variable-length table: count offsets, not cleared
// (every one is written), in large pages for a big table like its bytes.
class VpfSlots {
 public:
  VpfSlots() = default;
  VpfSlots(VpfSlots&& other) noexcept { *this = std::move(other); }
  VpfSlots& operator=(VpfSlots&& other) noexcept {
    if (this != &other) {
      bytes_ = std::move(other.bytes_);
      slots_ = std::exchange(other.slots_, nullptr);
    }
    return *this;
  }
  // Throws std::bad_alloc.
  void Allocate(std::size_t count) {
    bytes_.Allocate(count * sizeof(std::uint32_t));
    slots_ = reinterpret_cast<std::uint32_t*>(bytes_.data());
  }
  std::uint32_t* get() const { return slots_; }
  std::uint32_t& operator[](std::size_t i) const { return slots_[i]; }
  explicit operator bool() const { return slots_ != nullptr; }

 private:
  VpfBytes bytes_;
  std::uint32_t* slots_ = nullptr;
};

// How a table is read. geometry serves the coordinate (C, Z, B, Y) and
// triplet-id (K) columns of primitive tables as text instead of refusing the
// table.
struct VpfReadOptions {
  bool geometry = false;
  // Maps the table file instead of reading it. Only for measuring the cost
  // of the read against a mapping: a mapped table follows the file, so a
  // file rewritten or cut short under an open statement changes its values
  // or faults the process. The driver never sets it.
  bool mapFile = false;
  // The threads a table file of 32 MiB or more is read and stepped through
  // by: 0 for as many as the processors this process may run on, at least
  // four and at most seven (seven took a 264 MB table's open from 8.6-10.2
  // ms with four to 7.5-7.9 ms). Another number is taken within those
  // bounds; tests set it to open such a table in every number of parts.
  std::size_t threads = 0;
};

struct VpfTable {
  // Header part.
  std::string name;            // last path component, at most 12 characters
  std::string directory;       // path up to and including its last separator
  std::int32_t columnCount = 0;
  std::string description;     // at most 80 characters
  std::string narrativeTable;  // at most 12 characters
  std::vector<VpfColumnDef> columns;
  int byteOrder = kVpfLittleEndian;
  std::int32_t headerLength = 0;
  std::int32_t recordLength = 0;  // bytes per fixed-length row; -1 = variable

  // Rows.
  std::int32_t fileSize = 0;
  std::int32_t rowCount = 0;
  // Variable-length tables: the row offset of the index's first entry (the
  // rows are stepped through from there).
  std::int64_t firstRow = 0;
  VpfBytes data;                        // the table file's bytes, numbers and counts in host order
  // Each column's place among the values a row stores, or -1 for a column
  // that stores nothing in the file (type X, or a fixed count of 0); what
  // bounds a table's rows and memory at open.
  std::vector<std::int32_t> valueSlots;
  std::int32_t valuesPerRow = 0;
  std::vector<std::int32_t> storedColumns;  // the columns that store bytes, in order
  // Variable-length rows: rowCount x slotCount offsets in data, per row first
  // its start, then the start of each column that follows a variable-length
  // or triplet-id column. A column lies columnRelative bytes after the slot
  // columnSlot names.
  std::int32_t slotCount = 0;
  VpfSlots slots;
  std::vector<std::int32_t> columnSlot;
  std::vector<std::int32_t> columnRelative;
  std::vector<std::int32_t> columnOffsets;  // fixed-length rows: column start in a row
  std::vector<std::int32_t> maxCount;   // per column: largest count any row stores
  std::vector<std::int32_t> elementSizes;  // per column: VpfElementSize of its type
  // Variable-length rows without triplet ids: how a row is stepped through.
  std::vector<VpfRowStep> rowSteps;
  // Rows of one variable-length column between fixed ones: the first
  // integer column before it (-1 when none), and the least and most value
  // any row stores there (the NULL value included), found as the rows are
  // stepped through at open; a restriction outside them needs no pass.
  // rangeNumbered: every row's value there is its row number from 1 (a
  // VPF table's id), so the rows a restriction of it lets through are known
  // by their numbers, without a pass.
  std::int32_t rangeColumn = -1;
  std::int32_t rangeLeast = 0;
  std::int32_t rangeMost = 0;
  bool rangeNumbered = false;

  // Coordinate and triplet-id columns are served as text made once at open:
  // textColumn gives a column's place among them (-1 for other columns), and
  // textValues holds rowCount x (number of such columns) entries whose count
  // is the text's length (-1 NULL) and offset its start in texts.
  std::vector<std::int32_t> textColumn;
  std::int32_t textColumnCount = 0;
  std::vector<VpfValue> textValues;
  std::vector<std::int32_t> textLongest;  // per such column: its longest text
  std::string texts;
  bool isOpen = false;
};

// Element size in the file for a type letter of fixed element size (the
// coordinate types included); -1 for the triplet id, whose size varies, and
// for unknown letters.
int VpfElementSize(char type);
// True for the letters of the primitive tables' columns: C, Z, B, Y and K.
bool VpfIsGeometryType(char type);

// ---- Header (the header tokenizer works on the header text as one string and
// a running character position that it advances; it never reads past the end).

std::optional<std::string> HeaderField(std::string_view header, char delimiter,
                                       std::size_t& index);
std::string HeaderString(std::size_t& index, std::string_view header, char delimiter);
char HeaderChar(std::size_t& index, std::string_view header);
std::int32_t HeaderCount(std::size_t& index, std::string_view header, char delimiter);
void TrimRight(std::string& text);

// True when the file at path (tried as VpfOpenFile does) looks like a table:
// the byte at offset 4 + L - 1 is ";".
bool VpfIsTable(const std::string& path);
// Parses the header held in bytes[0 .. size) (the start of the table file)
// into the header part of table. Result: the record length, -1 for
// variable-length rows, 0 when the header is refused. A triplet-id column
// makes the rows variable-length. A header of more than kVpfMaxColumns
// columns is refused before anything is built for them, with columnCount set
// to the number announced.
std::int32_t VpfParseHeader(VpfTable& table, const unsigned char* bytes, std::size_t size,
                            const VpfReadOptions& options = {});

// ---- Rows

// Codes of VpfOpenTable.
enum VpfOpenCode : int {
  kVpfOpened = 0,
  kVpfNoTableFile = 1,
  kVpfNoIndexFile = 2,
  kVpfRowsUnreadable = 5,
  kVpfHeaderRefused = 7,
  kVpfNotATable = 8,  // VpfOpenIfTable: not a table file (the access layer's kVpfNotTable)
};

int VpfOpenTable(const std::string& path, VpfTable& table, const VpfReadOptions& options = {});
// VpfIsTable and VpfOpenTable in one reading of the file: kVpfNotATable
// where VpfIsTable is false, else what VpfOpenTable gives.
int VpfOpenIfTable(const std::string& path, VpfTable& table, const VpfReadOptions& options = {});
void VpfCloseTable(VpfTable& table);
// The checks of VpfOpenTable that need no rows: the header part of table is
// filled from the file's header (the rows are not read, table stays closed),
// and the result is the code the open would give for the file's size, its
// header and, for variable-length rows, its index file: 0 when only the rows
// themselves could still fail it.
int VpfReadHeader(const std::string& path, VpfTable& table, const VpfReadOptions& options = {});
// Opens for reading the file at path, else the file at path + "."; each name
// is looked up case-blind in its directory when the exact one is absent.
// Returns a platform file handle or -1.
int VpfOpenFile(const std::string& path);
// The index file's path for a table path: last character replaced by "x"
// ("z" for the table fcs); a trailing "." stays and the character before it
// is replaced.
std::string VpfIndexPath(const std::string& tablePath, const std::string& tableName);
// File offset of row number row (1-based, clamped to 1 .. rowCount); for
// variable-length rows where the open found the row (the first row's is the
// index's first entry).
std::int64_t VpfRowOffset(const VpfTable& table, std::int32_t row);
// The stored elements of one value of an opened table (column and row
// indexes from 0, both in range): its count and its first element's offset
// in table.data. Inline: it is asked for every value read.
inline VpfValue VpfValueAt(const VpfTable& table, int column, std::int32_t row) {
  const auto c = static_cast<std::size_t>(column);
  const std::int32_t count = table.columns[c].count;
  if (table.recordLength > 0) {
    const std::int64_t at = 4 + static_cast<std::int64_t>(table.headerLength) +
                            static_cast<std::int64_t>(row) * table.recordLength + table.columnOffsets[c];
    return {count, static_cast<std::uint32_t>(at)};
  }
  const std::uint32_t at =
      table.slots[static_cast<std::size_t>(row) * static_cast<std::size_t>(table.slotCount) +
                  static_cast<std::size_t>(table.columnSlot[c])] +
      static_cast<std::uint32_t>(table.columnRelative[c]);
  if (count >= 0) return {count, at};
  std::int32_t stored;  // put into host order at open
  std::memcpy(&stored, table.data.data() + at, sizeof stored);
  return {stored, at + 4};
}
// Checks one row starting at position of table.data, puts its numbers and
// counts into host order, stores its slots (slotCount offsets) into out when
// given, and advances position. False when there is no complete row there.
bool VpfReadRow(VpfTable& table, std::size_t& position, std::uint32_t* out);

// Makes the texts of the coordinate and triplet-id columns of an opened
// table (rows loaded, numbers in host order). False when memory runs out.
bool VpfMakeGeometryTexts(VpfTable& table);

// The shortest text that reads back as the same number, "NaN" for NaN;
// "." whatever the locale, since to_chars does not consult it.
void VpfAppendNumber(std::string& out, float value);
void VpfAppendNumber(std::string& out, double value);

// The text of one coordinate value of count elements (x y or x y z each, of
// the column's type) in Well-Known Text, appended to out; count 0 appends
// nothing. pointForm asks for POINT rather than LINESTRING.
void VpfAppendWkt(std::string& out, char type, std::int32_t count, const unsigned char* elements,
                  bool pointForm);
// The bytes a triplet id takes, from its type byte: 1 + the three parts.
std::size_t VpfTripletSize(unsigned char typeByte);
// "id,tile,ext" of one triplet id (numbers in host order), absent parts 0.
void VpfAppendTriplet(std::string& out, const unsigned char* triplet);

// Most columns a table may have: the engine numbers columns in 16 bits.
constexpr std::int32_t kVpfMaxColumns = 32767;

enum class VpfElementKind { kChar, kShort, kInt, kFloat, kDouble, kDate };
// Reads count elements of one kind from source into destination, reversing
// the bytes of each numeric element when byteOrder is big-endian (on this
// host; no reversal when the table's order is the host's). destination may
// equal source.
void VpfReadValues(void* destination, VpfElementKind kind, std::int32_t count,
                   const void* source, int byteOrder);
