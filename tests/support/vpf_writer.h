// Writes VPF table files (and the index files of variable-length tables) for
// test fixtures, samples and benchmarks.
//
//   vpftest::TableSpec spec;
//   spec.description = "Water Course Line Feature Table";
//   spec.columns = {{"id", 'I', 1, 'P', "Row Identifier"},
//                   {"nam", 'T', vpftest::kVariable, 'N', "Name"}};
//   spec.rows = {{1, "Lampasas River"}, {2, vpftest::Null()}};
//   vpftest::WriteTable(dir, "watrcrsl.lft", spec);  // also writes watrcrsl.lfx
//
// Values are converted to the column's type: numbers for I, S, F, R (and the
// coordinate types C, Z, B, Y, flattened; K takes three numbers per element,
// id, tile and ext, each written in the fewest bytes that hold it and left
// out when 0),
// texts for T and D. A NULL cell writes an element count of 0 in a variable
// column, and in a fixed column the marker the reader treats as NULL
// (I -2147483648, F and R the largest float, D twenty blanks; T blanks and
// S -32768, which the reader reports as values).
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace vpftest {

constexpr int kVariable = -1;  // count "*"

enum class ByteOrder { kLittle, kBig };

struct Column {
  std::string name;
  char type = 'I';
  int count = 1;                  // elements per row; kVariable writes "*"
  char keyType = 'N';
  std::string description = "-";
  std::string valueTable = "-";
  std::string thematicIndex = "-";
  std::string narrative = "-";
  bool withNarrative = true;      // false: six components, "id=I,1,P,Row ID,-,-,:"
  bool quoteDescription = false;  // writes the description between double quotes
};

class Value {
 public:
  enum class Kind { kNull, kText, kNumbers, kRaw };
  Value() = default;  // NULL
  Value(const char* text) : kind_(Kind::kText), text_(text) {}
  Value(std::string text) : kind_(Kind::kText), text_(std::move(text)) {}
  Value(int number) : kind_(Kind::kNumbers), numbers_{static_cast<double>(number)} {}
  Value(long long number) : kind_(Kind::kNumbers), numbers_{static_cast<double>(number)} {}
  Value(double number) : kind_(Kind::kNumbers), numbers_{number} {}
  Value(std::initializer_list<double> numbers) : kind_(Kind::kNumbers), numbers_(numbers) {}
  Value(std::vector<double> numbers) : kind_(Kind::kNumbers), numbers_(std::move(numbers)) {}
  // The column's element bytes exactly as given (no conversion, no reordering).
  static Value Raw(std::string bytes) {
    Value v;
    v.kind_ = Kind::kRaw;
    v.text_ = std::move(bytes);
    return v;
  }

  Kind kind() const { return kind_; }
  const std::string& text() const { return text_; }
  const std::vector<double>& numbers() const { return numbers_; }

 private:
  Kind kind_ = Kind::kNull;
  std::string text_;
  std::vector<double> numbers_;
};

inline Value Null() { return Value(); }

struct TableSpec {
  std::string description = "Test Table";
  std::string narrative = "-";
  std::vector<Column> columns;
  std::vector<std::vector<Value>> rows;
  ByteOrder byteOrder = ByteOrder::kLittle;
  bool byteOrderChar = true;   // "L;" or "M;" before the description
  std::string headerOverride;  // non-empty: the header text written instead of the generated one
};

struct WriteOptions {
  bool writeIndex = true;     // for variable-length tables
  std::size_t truncateBy = 0; // bytes cut from the end of the table file
  std::string extraBytes;     // appended after the last row
};

struct IndexEntry {
  std::int32_t offset;
  std::int32_t length;
};

// True when some column has count kVariable or is a triplet id (rows are
// then variable-length).
bool IsVariable(const TableSpec& spec);
// The header text, e.g. "L;Test Table;-;id=I,1,P,Row Identifier,-,-,-,:;".
std::string HeaderText(const TableSpec& spec);
// The whole table file; index receives each row's (offset, length).
std::string TableBytes(const TableSpec& spec, std::vector<IndexEntry>* index = nullptr);
// A variable-length index file for the entries (count, first row offset, pairs).
std::string IndexBytes(const std::vector<IndexEntry>& index, std::int32_t headerEnd,
                       ByteOrder order);
// The index file name of a table file name: last character replaced by "x"
// ("z" for fcs); with a trailing ".", the character before it.
std::string IndexFileName(const std::string& tableFileName);
// Writes directory/name and, for a variable-length table, its index beside
// it. Returns the table file's path. Throws std::runtime_error on failure.
std::string WriteTable(const std::string& directory, const std::string& name,
                       const TableSpec& spec, const WriteOptions& options = {});

// Writes a table row by row, for tables too large to hold as a TableSpec
// (the rows of spec, if any, are written first). Finish writes the files.
class TableWriter {
 public:
  TableWriter(std::string directory, std::string name, TableSpec spec, WriteOptions options = {});
  void Add(const std::vector<Value>& row);
  std::string Finish();  // the table file's path

 private:
  std::string directory_, name_;
  TableSpec spec_;
  WriteOptions options_;
  std::string bytes_;
  std::vector<IndexEntry> index_;
};

// Little helpers for fixtures.
void WriteBytes(const std::string& path, const std::string& bytes);
std::string ReadBytes(const std::string& path);

// A new, empty directory in the system's temporary folder, removed with all
// its contents when the object goes.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string File(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

}  // namespace vpftest
