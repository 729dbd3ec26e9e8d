/*
 * Turns a table description and its rows into the bytes of a VPF table file and, for
 * variable-length tables, of the matching index file. A table is a 4-byte header length, the
 * header text and then the rows; each cell goes through WriteCell, which checks the value against
 * its column and encodes numbers through Out in the table's byte order. TableBytes builds a whole
 * table in memory, while TableWriter gathers rows by Add and puts the files on disk in Finish,
 * which must come last. Both record where each row starts and how long it is, which is what the
 * index holds.
 */
#include "vpf_writer.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace vpftest {
namespace {

// Numbers per element and bytes per number of the numeric types; 0 for the
// others.
struct NumberShape {
  int perElement;
  int width;      // 2, 4 or 8
  bool floating;
};

// Accepts either case. The all-zero result for other letters is how WriteCell recognizes an
// unknown type, so a new numeric type must be added here.
NumberShape ShapeOf(char type) {
  switch (std::toupper(static_cast<unsigned char>(type))) {
    case 'S': return {1, 2, false};
    case 'I': return {1, 4, false};
    case 'F': return {1, 4, true};
    case 'R': return {1, 8, true};
    case 'C': return {2, 4, true};
    case 'Z': return {3, 4, true};
    case 'B': return {2, 8, true};
    case 'Y': return {3, 8, true};
    default: return {0, 0, false};
  }
}

// Used to size raw cells and blank NULL texts. For K it is the largest size, 1 + 3 * 4 bytes;
// encoded elements are often shorter.
int ElementSize(char type) {
  switch (std::toupper(static_cast<unsigned char>(type))) {
    case 'T': return 1;
    case 'D': return 20;
    case 'X': return 0;
    case 'K': return 13;  // one type byte, three 32-bit ids
    default: {
      NumberShape s = ShapeOf(type);
      return s.perElement * s.width;
    }
  }
}

// Collects output bytes and is the one place where byte order is applied to numbers. Text and raw
// bytes are appended to the member directly and are never reordered.
class Out {
 public:
  explicit Out(ByteOrder order) : big_(order == ByteOrder::kBig) {}
  // A new, empty output in the same byte order (not a copy of the bytes so
  // far: cells are made one at a time into these).
  Out Empty() const { return Out(big_ ? ByteOrder::kBig : ByteOrder::kLittle); }
  std::string bytes;
  // Narrows the value to its stored type first and then takes its bytes, so rounding happens once.
  // Integers come in widths 2 and 4 and must fit them. The number 1 in four bytes becomes 00 00 00
  // 01 for kBig and 01 00 00 00 for kLittle.
  void Number(double v, int width, bool floating) {
    unsigned char b[8];
    if (floating && width == 4) {
      float f = static_cast<float>(v);
      std::memcpy(b, &f, 4);
    } else if (floating) {
      std::memcpy(b, &v, 8);
    } else if (width == 2) {
      auto s = static_cast<std::int16_t>(std::llround(v));
      std::memcpy(b, &s, 2);
    } else {
      auto i = static_cast<std::int32_t>(std::llround(v));
      std::memcpy(b, &i, 4);
    }
    if (big_) std::reverse(b, b + width);  // the host is little-endian
    bytes.append(reinterpret_cast<char*>(b), static_cast<std::size_t>(width));
  }
  // A double holds every 32-bit integer exactly, so the detour through Number loses nothing.
  void Int(std::int32_t v) { Number(v, 4, false); }

 private:
  bool big_;
};

// Also cuts: a text longer than length loses its end without an error, which keeps fixed columns
// at their width.
std::string Padded(std::string text, std::size_t length) {
  text.resize(length, ' ');
  return text;
}

// Element count and bytes of one cell.
void WriteCell(Out& out, const Column& column, const Value& value) {
  const char type = static_cast<char>(std::toupper(static_cast<unsigned char>(column.type)));
  const bool variable = column.count < 0;
  const int size = ElementSize(type);
  std::string elements;
  // A fixed column keeps its declared count, whatever the value; a variable one starts at 0, which
  // is what a NULL leaves, and is set below from the data.
  std::int32_t count = variable ? 0 : column.count;

  // Raw bytes skip the type checks. In a fixed column they are cut or filled with zero bytes to
  // the exact cell size, so later cells keep their place.
  if (value.kind() == Value::Kind::kRaw) {
    elements = value.text();
    if (variable) count = size ? static_cast<std::int32_t>(elements.size() / size) : 0;
    else elements.resize(static_cast<std::size_t>(count) * size, '\0');
  } else if (type == 'T' || type == 'D') {
    if (value.kind() == Value::Kind::kNumbers)
      throw std::invalid_argument("number given for text column " + column.name);
    if (value.kind() == Value::Kind::kText) {
      elements = value.text();
      if (type == 'D') {
        // Rounds up to whole 20-character dates: 21 characters make (21 + 19) / 20 = 2 dates,
        // padded to 40 bytes.
        std::size_t dates = (elements.size() + 19) / 20;
        if (!variable) dates = static_cast<std::size_t>(count);
        elements = Padded(elements, dates * 20);
        if (variable) count = static_cast<std::int32_t>(dates);
      } else if (variable) {
        count = static_cast<std::int32_t>(elements.size());
      } else {
        elements = Padded(elements, static_cast<std::size_t>(count));
      }
    } else if (!variable) {
      // A NULL in a fixed column still fills its full width, with blanks. In a variable column
      // nothing is written but the count 0.
      elements = std::string(static_cast<std::size_t>(count) * size, ' ');
    }
  } else if (type == 'X') {
    // An X column has no element bytes, so the value is ignored and a fixed one adds nothing to
    // the row.
    count = variable ? 0 : count;
  } else if (type == 'K') {
    // Each part in the fewest bytes that hold it, as VPF producers write
    // them: 0 is left out, then 1 byte, 2 bytes (both unsigned) or 4.
    std::vector<double> ids = value.numbers();
    // A NULL becomes zero ids, and each element then shrinks to a single type byte of 0.
    if (value.kind() == Value::Kind::kNull && !variable) ids.assign(3 * count, 0);
    if (variable) count = static_cast<std::int32_t>(ids.size() / 3);
    // Makes the list exactly three numbers per element, which the loop relies on when it reads
    // ids[i + k]. Missing parts become 0 and surplus ones are dropped.
    ids.resize(static_cast<std::size_t>(count) * 3, 0);
    for (std::size_t i = 0; i < ids.size(); i += 3) {
      unsigned char typeByte = 0;
      Out parts = out.Empty();
      for (int k = 0; k < 3; ++k) {
        const long long id = std::llround(ids[i + k]);
        // Code 3, four bytes, remains for negative ids and those above 65535.
        int code = 3;
        if (id == 0) code = 0;
        else if (id > 0 && id <= 0xFF) code = 1;
        else if (id > 0 && id <= 0xFFFF) code = 2;
        // The codes for id, tile and ext sit in bits 6-7, 4-5 and 2-3. For 300, 5, 0 they are 2,
        // 1, 0, so the type byte is 90 (hex), followed by two bytes for 300 and one for 5.
        typeByte = static_cast<unsigned char>(typeByte | (code << (6 - 2 * k)));
        // The two-byte branch after this goes through int16_t because Number stores signed values:
        // 40000 becomes -25536, which has the same bits, 9C40 (hex).
        if (code == 1) parts.bytes.push_back(static_cast<char>(id));
        else if (code == 2) parts.Number(static_cast<double>(static_cast<std::int16_t>(id)), 2, false);
        else if (code == 3) parts.Int(static_cast<std::int32_t>(id));
      }
      elements.push_back(static_cast<char>(typeByte));
      elements += parts.bytes;
    }
  } else {
    const NumberShape shape = ShapeOf(type);
    if (shape.perElement == 0) throw std::invalid_argument("unknown column type for " + column.name);
    if (value.kind() == Value::Kind::kText)
      throw std::invalid_argument("text given for numeric column " + column.name);
    std::vector<double> numbers = value.numbers();
    if (value.kind() == Value::Kind::kNull) {
      numbers.clear();
      if (!variable) {
        // Coordinate types have no marker of their own, so a NULL in a fixed coordinate column is
        // written as zeros.
        double marker = 0;
        if (type == 'I') marker = -2147483648.0;
        else if (type == 'S') marker = -32768;
        else if (type == 'F') marker = FLT_MAX;
        else if (type == 'R') marker = 3.4028234663852886e38;
        numbers.assign(static_cast<std::size_t>(count) * shape.perElement, marker);
      }
    }
    // Numbers are flattened, so six of them in a C column make three points. A fixed column
    // refuses too many numbers but fills missing ones with 0 in the resize below.
    if (variable) {
      count = static_cast<std::int32_t>(numbers.size() / shape.perElement);
    } else if (numbers.size() > static_cast<std::size_t>(count) * shape.perElement) {
      throw std::invalid_argument("too many numbers for column " + column.name);
    }
    numbers.resize(static_cast<std::size_t>(count) * shape.perElement, 0.0);
    Out nums = out.Empty();
    for (double n : numbers) nums.Number(n, shape.width, shape.floating);
    elements = nums.bytes;
  }
  // The count goes before the elements in the file but is known only now, which is why the
  // elements were gathered separately.
  if (variable) out.Int(count);
  out.bytes += elements;
}

}  // namespace

bool IsVariable(const TableSpec& spec) {
  // A triplet id's size varies, so a table holding one has an index too.
  return std::any_of(spec.columns.begin(), spec.columns.end(), [](const Column& c) {
    return c.count < 0 || std::toupper(static_cast<unsigned char>(c.type)) == 'K';
  });
}

std::string HeaderText(const TableSpec& spec) {
  // Replaces the text only. The cells are still written from spec.columns and spec.byteOrder, so a
  // test can make header and data disagree.
  if (!spec.headerOverride.empty()) return spec.headerOverride;
  std::string h;
  // Without the letter, numbers still follow byteOrder; only the statement of it is left out.
  if (spec.byteOrderChar) h += spec.byteOrder == ByteOrder::kBig ? "M;" : "L;";
  h += spec.description + ";" + spec.narrative + ";";
  for (const Column& c : spec.columns) {
    h += c.name + "=" + std::string(1, c.type) + ",";
    h += (c.count < 0 ? std::string("*") : std::to_string(c.count)) + ",";
    h += std::string(1, c.keyType) + ",";
    h += (c.quoteDescription ? "\"" + c.description + "\"" : c.description) + ",";
    h += c.valueTable + "," + c.thematicIndex + ",";
    if (c.withNarrative) h += c.narrative + ",";
    h += ":";
  }
  h += ";";
  return h;
}

std::string TableBytes(const TableSpec& spec, std::vector<IndexEntry>* index) {
  Out out(spec.byteOrder);
  const std::string header = HeaderText(spec);
  // The stored length does not count its own four bytes, so with a header of 60 characters the
  // first row starts at offset 64.
  out.Int(static_cast<std::int32_t>(header.size()));
  out.bytes += header;
  if (index) index->clear();
  for (const std::vector<Value>& row : spec.rows) {
    // Checked before any cell is written, because the loop below indexes the row and the columns
    // together.
    if (row.size() != spec.columns.size())
      throw std::invalid_argument("row with " + std::to_string(row.size()) + " values for " +
                                  std::to_string(spec.columns.size()) + " columns");
    // The buffer already holds the length and header, so this is an offset from the start of the
    // file, as the index needs.
    const std::size_t start = out.bytes.size();
    for (std::size_t c = 0; c < row.size(); ++c) WriteCell(out, spec.columns[c], row[c]);
    if (index)
      index->push_back({static_cast<std::int32_t>(start),
                        static_cast<std::int32_t>(out.bytes.size() - start)});
  }
  return out.bytes;
}

std::string IndexBytes(const std::vector<IndexEntry>& index, std::int32_t headerEnd,
                       ByteOrder order) {
  Out out(order);
  // Two 4-byte numbers at the front and two for each row.
  out.bytes.reserve(8 + 8 * index.size());
  out.Int(static_cast<std::int32_t>(index.size()));
  out.Int(headerEnd);
  for (const IndexEntry& e : index) {
    out.Int(e.offset);
    out.Int(e.length);
  }
  return out.bytes;
}

std::string IndexFileName(const std::string& name) {
  if (name.empty()) return name;
  std::string base = name;
  // The point is dropped only for the comparison with "fcs"; the result keeps it, so "edg." gives
  // "edx.".
  if (base.back() == '.') base.pop_back();
  std::string lower = base;
  for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  std::string result = name;
  std::size_t at = result.size() - 1;
  // The test on at keeps a name that is just "." from stepping before its first character.
  if (result[at] == '.' && at > 0) --at;
  result[at] = lower == "fcs" ? 'z' : 'x';
  return result;
}

void WriteBytes(const std::string& path, const std::string& bytes) {
  // Replaces a file that is already there. The directory must exist, or the open fails and the
  // function throws.
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  if (!file) throw std::runtime_error("cannot write " + path);
  file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!file) throw std::runtime_error("cannot write " + path);
}

// A file that cannot be opened gives an empty string, the same as an empty file.
std::string ReadBytes(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

TableWriter::TableWriter(std::string directory, std::string name, TableSpec spec,
                         WriteOptions options)
    : directory_(std::move(directory)), name_(std::move(name)), spec_(std::move(spec)),
      options_(std::move(options)) {
  Out out(spec_.byteOrder);
  const std::string header = HeaderText(spec_);
  out.Int(static_cast<std::int32_t>(header.size()));
  bytes_ = out.bytes + header;
  // Rows given with the spec take the same path as later ones and so get index entries too. After
  // that spec_ is needed only for its header and columns.
  for (const std::vector<Value>& row : spec_.rows) Add(row);
  spec_.rows.clear();
}

void TableWriter::Add(const std::vector<Value>& row) {
  if (row.size() != spec_.columns.size())
    throw std::invalid_argument("row with " + std::to_string(row.size()) + " values for " +
                                std::to_string(spec_.columns.size()) + " columns");
  // The row is built apart, so if WriteCell throws, neither bytes_ nor index_ has a partial row.
  Out out(spec_.byteOrder);
  for (std::size_t c = 0; c < row.size(); ++c) WriteCell(out, spec_.columns[c], row[c]);
  // Must precede the append, since the row's offset is the size of bytes_ before it.
  index_.push_back({static_cast<std::int32_t>(bytes_.size()),
                    static_cast<std::int32_t>(out.bytes.size())});
  bytes_ += out.bytes;
}

std::string TableWriter::Finish() {
  // Moves the buffer out, so Finish is to be called once, after the last Add.
  std::string bytes = std::move(bytes_);
  bytes += options_.extraBytes;
  // Cuts after extraBytes are added, so a small truncateBy removes those first. The limit to the
  // size makes an excessive value give an empty file. The index still describes the complete rows.
  bytes.resize(bytes.size() - std::min(options_.truncateBy, bytes.size()));
  const std::string path = directory_ + "/" + name_;
  WriteBytes(path, bytes);
  if (IsVariable(spec_) && options_.writeIndex) {
    // The offset of the first row: the header length plus the four bytes that store it.
    const auto headerEnd = static_cast<std::int32_t>(4 + HeaderText(spec_).size());
    WriteBytes(directory_ + "/" + IndexFileName(name_),
               IndexBytes(index_, headerEnd, spec_.byteOrder));
  }
  return path;
}

std::string WriteTable(const std::string& directory, const std::string& name,
                       const TableSpec& spec, const WriteOptions& options) {
  return TableWriter(directory, name, spec, options).Finish();
}

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "meridola_vpf_XXXXXX").string();
  std::vector<char> buffer(pattern.begin(), pattern.end());
  // mkdtemp replaces the X characters in place and needs a writable string ending in a zero byte,
  // hence the copy.
  buffer.push_back('\0');
#if defined(_WIN32)
  // No mkdtemp: a unique name, then a folder that must not exist yet.
  if (::_mktemp_s(buffer.data(), buffer.size()) != 0 ||
      !std::filesystem::create_directory(buffer.data()))
    throw std::runtime_error("cannot make a temporary directory");
#else
  if (!::mkdtemp(buffer.data())) throw std::runtime_error("cannot make a temporary directory");
#endif
  path_ = buffer.data();
}

TempDir::~TempDir() {
  // The error_code form reports a failed removal here instead of throwing from the destructor.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

}  // namespace vpftest
