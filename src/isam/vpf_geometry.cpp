// The coordinate and triplet-id columns of primitive tables as text:
// coordinates in Well-Known Text, triplet ids as "id,tile,ext". The texts are
// made once when the table is opened, so reading a value stays a memory
// lookup like any other.
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>

#include "isam/vpf_table.h"

namespace {

// Elements follow each other without regard to alignment, so the bytes are copied out rather than
// read through a cast pointer.
template <typename T>
T Load(const unsigned char* bytes) {
  T value;
  std::memcpy(&value, bytes, sizeof value);
  return value;
}

// Elements are x, y and, with three dimensions, z, all of type T. Two 2-D elements (1, 2) and (3,
// 4.5) give "LINESTRING (1 2, 3 4.5)". The caller ensures that count is above zero.
template <typename T>
void AppendCoordinates(std::string& out, std::int32_t count, const unsigned char* elements,
                       int dimensions, bool pointForm) {
  // Three floats take 12 bytes, three doubles 24.
  const std::size_t stride = sizeof(T) * static_cast<std::size_t>(dimensions);
  // A missing z is NaN; a value that has none at all is a 2-D shape.
  bool threeD = false;
  // One z that is not NaN is enough to make the whole shape 3-D; elements without a z then show
  // NaN in that place, so that every position has the same number of values.
  for (std::int32_t i = 0; dimensions == 3 && i < count && !threeD; ++i)
    threeD = !std::isnan(Load<T>(elements + i * stride + 2 * sizeof(T)));
  // The form comes from the caller and not from count, so a line column holding a single element
  // is still written as a LINESTRING.
  out += pointForm ? "POINT " : "LINESTRING ";
  if (threeD) out += "Z ";
  out += '(';
  for (std::int32_t i = 0; i < count; ++i) {
    const unsigned char* p = elements + i * stride;
    if (i > 0) out += ", ";
    VpfAppendNumber(out, Load<T>(p));
    out += ' ';
    VpfAppendNumber(out, Load<T>(p + sizeof(T)));
    if (threeD) {
      out += ' ';
      VpfAppendNumber(out, Load<T>(p + 2 * sizeof(T)));
    }
  }
  out += ')';
}

// Bytes taken by a triplet part for each 2-bit size code; code 0 means that the part is not
// stored.
constexpr std::size_t kPartSize[4] = {0, 1, 2, 4};

}  // namespace

namespace {

// Kept generic so that a float is written with the digits a float needs: 0.1f gives "0.1", whereas
// widened to double it would give 0.10000000149011612.
template <typename T>
void AppendShortest(std::string& out, T value) {
  // Handled apart so that the spelling is the same whatever the sign of the NaN.
  if (std::isnan(value)) {
    out += "NaN";
    return;
  }
  // The shortest form of a double takes at most 24 characters, so the conversion cannot run out of
  // room and its error code is not looked at.
  char buffer[32];
  const std::to_chars_result r = std::to_chars(buffer, buffer + sizeof buffer, value);
  out.append(buffer, r.ptr);
}

}  // namespace

void VpfAppendNumber(std::string& out, float value) { AppendShortest(out, value); }
void VpfAppendNumber(std::string& out, double value) { AppendShortest(out, value); }

void VpfAppendWkt(std::string& out, char type, std::int32_t count, const unsigned char* elements,
                  bool pointForm) {
  // Nothing is appended for an empty value; VpfMakeGeometryTexts has already turned such values
  // into NULL.
  if (count <= 0) return;
  switch (type) {
    case 'C': AppendCoordinates<float>(out, count, elements, 2, pointForm); break;
    case 'Z': AppendCoordinates<float>(out, count, elements, 3, pointForm); break;
    case 'B': AppendCoordinates<double>(out, count, elements, 2, pointForm); break;
    case 'Y': AppendCoordinates<double>(out, count, elements, 3, pointForm); break;
    default: break;
  }
}

// One type byte plus three parts. For 0x64 the codes from the top are 1, 2 and 1, which makes 1 +
// 1 + 2 + 1 = 5 bytes. The two lowest bits are ignored.
std::size_t VpfTripletSize(unsigned char typeByte) {
  return 1 + kPartSize[(typeByte >> 6) & 3] + kPartSize[(typeByte >> 4) & 3] +
         kPartSize[(typeByte >> 2) & 3];
}

// Reads as many bytes as VpfTripletSize gives for the first one, without a limit of its own. The
// bytes 64 05 2C 01 09 (hexadecimal) become "5,300,9" on a little-endian machine.
void VpfAppendTriplet(std::string& out, const unsigned char* triplet) {
  const unsigned char typeByte = triplet[0];
  const unsigned char* p = triplet + 1;
  for (int shift = 6; shift >= 2; shift -= 2) {
    // A part that is not stored is written as 0, so the text has three numbers in every case: 40
    // 07 gives "7,0,0".
    std::int64_t part = 0;
    switch ((typeByte >> shift) & 3) {
      case 1: part = *p; break;
      case 2: part = Load<std::uint16_t>(p); break;
      case 3: part = Load<std::int32_t>(p); break;
      default: break;
    }
    // Must use the same code as the switch above, or the following parts would be read from the
    // wrong place.
    p += kPartSize[(typeByte >> shift) & 3];
    if (shift != 6) out += ',';
    char buffer[24];
    const std::to_chars_result r = std::to_chars(buffer, buffer + sizeof buffer, part);
    out.append(buffer, r.ptr);
  }
}

// Runs over all rows once and fills textColumn, textLongest, textValues and texts, which the value
// and length lookups read later. Rows and data must be loaded before, since it goes through
// VpfValueAt. After false the members may be partly filled, so the table should not be used.
bool VpfMakeGeometryTexts(VpfTable& table) {
  try {
    // Every column starts without a slot; geometry columns are then numbered in order, so types I,
    // K, C give -1, 0, 1.
    table.textColumn.assign(table.columns.size(), -1);
    std::int32_t k = 0;
    for (std::size_t c = 0; c < table.columns.size(); ++c)
      if (VpfIsGeometryType(table.columns[c].type)) table.textColumn[c] = k++;
    table.textColumnCount = k;
    if (k == 0) return true;
    table.textLongest.assign(static_cast<std::size_t>(k), 0);
    // One entry per row and text column, stored row by row; readers compute row * textColumnCount
    // + slot and depend on this order.
    table.textValues.resize(static_cast<std::size_t>(table.rowCount) * static_cast<std::size_t>(k));
    VpfValue* out = table.textValues.data();
    for (std::int32_t r = 0; r < table.rowCount; ++r) {
      for (std::size_t c = 0; c < table.columns.size(); ++c) {
        const std::int32_t slot = table.textColumn[c];
        if (slot < 0) continue;
        const VpfColumnDef& column = table.columns[c];
        const VpfValue stored = VpfValueAt(table, static_cast<int>(c), r);
        VpfValue& text = out[slot];
        if (stored.count <= 0) {
          // A count of -1 keeps NULL apart from a text of length 0.
          text = {-1, 0};  // no coordinates, no triplet: NULL
          continue;
        }
        // All texts share one string, so a value is kept as an offset: a pointer would go stale
        // when the string grows.
        const std::size_t start = table.texts.size();
        const unsigned char* elements = table.data.data() + stored.offset;
        if (column.type == 'K')
          VpfAppendTriplet(table.texts, elements);  // a value is its first element
        else
          VpfAppendWkt(table.texts, column.type, stored.count, elements, column.count == 1);
        // Offsets and lengths are 32-bit; a table whose texts outgrow them
        // cannot be served.
        if (table.texts.size() > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()))
          return false;
        // Follows the size check, which is what makes both narrowing casts lossless.
        const auto length = static_cast<std::int32_t>(table.texts.size() - start);
        text = {length, static_cast<std::uint32_t>(start)};
        std::int32_t& longest = table.textLongest[static_cast<std::size_t>(slot)];
        if (length > longest) longest = length;
      }
      // Moves to the next row's entries, so that out[slot] stays relative to the current row.
      out += k;
    }
    return true;
  } catch (const std::bad_alloc&) {
    // Running out of memory gives the same answer as texts that outgrow their offsets.
    return false;
  }
}
