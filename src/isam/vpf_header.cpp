// Header of a VPF table file: the tokenizer, the cheap table check and the
// column definition parser.
#include <cctype>
#include <cstring>
#include <new>

#include "isam/vpf_file.h"
#include "isam/vpf_table.h"

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

void Cut(std::string& text, std::size_t length) {
  if (text.size() > length) text.resize(length);
}

// Moves index forward by n, never past the end of the header.
void Advance(std::size_t& index, std::size_t n, std::size_t size) {
  index = (index + n > size) ? size : index + n;
}

}  // namespace

int VpfElementSize(char type) {
  switch (type) {
    case 'T': return 1;
    case 'I': return 4;
    case 'S': return 2;
    case 'F': return 4;
    case 'R': return 8;
    case 'D': return 20;
    case 'X': return 0;
    case 'C': return 8;   // x, y as floats
    case 'Z': return 12;  // x, y, z as floats
    case 'B': return 16;  // x, y as doubles
    case 'Y': return 24;  // x, y, z as doubles
    default: return -1;
  }
}

bool VpfIsGeometryType(char type) {
  return type == 'C' || type == 'Z' || type == 'B' || type == 'Y' || type == 'K';
}

std::optional<std::string> HeaderField(std::string_view header, char delimiter,
                                       std::size_t& index) {
  const std::size_t size = header.size();
  std::size_t i = index < size ? index : size;
  try {
    std::string out;
    while (i < size && IsBlank(header[i])) ++i;
    if (i < size && header[i] == '#') {
      while (i < size && header[i] != '\\' && header[i] != ':') ++i;
      if (i < size) ++i;
    }
    if (i < size && header[i] == '"') {
      ++i;
      while (i < size && header[i] != '"') {
        if (header[i] == '\\' || header[i] == '\t') {
          ++i;
          if (i >= size) break;
        }
        out.push_back(header[i++]);
      }
      // Past the closing quote and the delimiter after it.
      Advance(i, 2, size);
      index = i;
      return out;
    }
    if (i < size && header[i] == ':') {
      index = i;  // the ":" closing a definition is left for the caller
      return out;
    }
    while (i < size && header[i] != delimiter) {
      char c = header[i];
      if (c == '\t' && i + 1 < size) {
        out.push_back(header[i + 1]);
        i += 2;
      } else if (c == '\\' && i + 1 < size && header[i + 1] == '\n') {
        out.push_back('\n');
        i += 2;
      } else {
        out.push_back(c);
        ++i;
      }
    }
    Advance(i, 1, size);  // the delimiter
    index = i;
    return out;
  } catch (const std::bad_alloc&) {
    return std::nullopt;
  }
}

std::string HeaderString(std::size_t& index, std::string_view header, char delimiter) {
  std::optional<std::string> field = HeaderField(header, delimiter, index);
  if (!field || *field == "-") return std::string();
  return std::move(*field);
}

char HeaderChar(std::size_t& index, std::string_view header) {
  const std::size_t size = header.size();
  while (index < size && IsBlank(header[index])) ++index;
  char c = index < size ? header[index] : '\0';
  Advance(index, 2, size);
  return c;
}

std::int32_t HeaderCount(std::size_t& index, std::string_view header, char delimiter) {
  std::optional<std::string> field = HeaderField(header, delimiter, index);
  if (!field || field->find('*') != std::string::npos) return -1;
  // Optional sign, then digits up to the first other character.
  const std::string& t = *field;
  std::size_t i = 0;
  while (i < t.size() && std::isspace(static_cast<unsigned char>(t[i]))) ++i;
  bool negative = false;
  if (i < t.size() && (t[i] == '+' || t[i] == '-')) negative = t[i++] == '-';
  std::int64_t value = 0;
  for (; i < t.size() && t[i] >= '0' && t[i] <= '9'; ++i) {
    value = value * 10 + (t[i] - '0');
    if (value > 2147483648LL) value = 2147483648LL;  // saturate; refused later
  }
  if (negative) value = -value;
  if (value > 2147483647LL) value = 2147483647LL;
  return static_cast<std::int32_t>(value);
}

void TrimRight(std::string& text) {
  std::size_t n = text.size();
  while (n > 1 && text[n - 1] == ' ') --n;
  text.resize(n);
  std::size_t newline = text.find('\n');
  if (newline != std::string::npos) text.resize(newline);
}

bool VpfIsTable(const std::string& path) {
  VpfFile file(VpfOpenFile(path));
  if (!file.ok()) return false;
  unsigned char start[5];
  if (!file.ReadExact(start, 5)) return false;
  int order = (start[4] == 'M' || start[4] == 'm') ? kVpfBigEndian : kVpfLittleEndian;
  std::int32_t length;
  VpfReadValues(&length, VpfElementKind::kInt, 1, start, order);
  if (length <= 0) return false;
  unsigned char last;
  if (!file.Seek(4 + static_cast<std::int64_t>(length) - 1)) return false;
  if (!file.ReadExact(&last, 1)) return false;
  return last == ';';
}

std::int32_t VpfParseHeader(VpfTable& table, const unsigned char* bytes, std::size_t size,
                            const VpfReadOptions& options) {
  if (size < 5) return 0;
  const unsigned char order = bytes[4];
  std::size_t index = 0;
  table.byteOrder = kVpfLittleEndian;
  if (order == 'M' || order == 'm') table.byteOrder = kVpfBigEndian;
  if (order == 'M' || order == 'm' || order == 'L' || order == 'l') index = 1;
  std::int32_t length;
  VpfReadValues(&length, VpfElementKind::kInt, 1, bytes, table.byteOrder);
  if (length <= 0 || static_cast<std::size_t>(length) > size - 4) return 0;
  table.headerLength = length;

  // The header text with its closing ";" replaced by the string end; the
  // tokenizer sees it up to its first string end.
  const char* text = reinterpret_cast<const char*>(bytes + 4);
  const std::size_t full = static_cast<std::size_t>(length) - 1;
  const std::string_view header(text, strnlen(text, full));

  try {
    if (index < header.size() && header[index] == ';') ++index;
    table.description = HeaderString(index, header, ';');
    Cut(table.description, 80);
    table.narrativeTable = HeaderString(index, header, ';');
    Cut(table.narrativeTable, 12);

    std::int32_t columns = 0;
    for (std::size_t i = index; i < full; ++i) {
      if (text[i] == '\\') {
        ++i;
      } else if (text[i] == ':') {
        ++columns;
      }
    }
    table.columns.clear();
    table.columnCount = columns;
    if (columns > kVpfMaxColumns) return 0;
    table.columns.reserve(static_cast<std::size_t>(columns) + 1);

    std::int64_t recordLength = 0;
    for (std::int32_t c = 0; c < columns; ++c) {
      VpfColumnDef column;
      column.name = HeaderString(index, header, '=');
      TrimRight(column.name);
      column.type = static_cast<char>(std::toupper(static_cast<unsigned char>(HeaderChar(index, header))));
      column.count = HeaderCount(index, header, ',');
      // A count below -1 has no meaning; it would make the record length
      // look variable and the rows unreadable.
      if (column.count < -1) return 0;
      if (column.count == -1) recordLength = -1;
      // Primitive tables are served only when asked for.
      if (VpfIsGeometryType(column.type) && !options.geometry) return 0;
      // A triplet id's size follows from its own type byte, so rows holding
      // one can only be found through the index.
      if (column.type == 'K') recordLength = -1;
      const int elementSize = column.type == 'K' ? 0 : VpfElementSize(column.type);
      if (elementSize < 0) return 0;  // unknown letters
      if (recordLength >= 0) {
        recordLength += static_cast<std::int64_t>(column.count) * elementSize;
        if (recordLength > 2147483647LL) return 0;
      }
      column.keyType = HeaderChar(index, header);
      column.description = HeaderString(index, header, ',');
      TrimRight(column.description);
      Cut(column.description, 80);
      column.valueDescriptionTable = HeaderString(index, header, ',');
      Cut(column.valueDescriptionTable, 12);
      std::string thematic = HeaderString(index, header, ',');
      if (!thematic.empty()) column.thematicIndex = std::move(thematic);
      if (!(index + 1 < header.size() && header[index + 1] == ';')) {
        std::string narrative = HeaderString(index, header, ',');
        if (!narrative.empty()) column.narrativeTable = std::move(narrative);
      }
      Advance(index, 1, header.size());  // the ":"
      table.columns.push_back(std::move(column));
    }
    table.recordLength = static_cast<std::int32_t>(recordLength);
    return table.recordLength;
  } catch (const std::bad_alloc&) {
    return 0;
  }
}
