// Fuzz target over the VPF reader: every input becomes a table file and its
// variable-length index, which are opened and read value by value, plainly
// and with primitive tables served. VPF files
// come from outside, so no input may crash the reader or read past a buffer.
//
// Input layout: a 2-byte length n, then n bytes of index file, then the
// table file.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "isam/vpf_access.h"
#include "isam/vpf_table.h"

namespace {

// One scratch folder for the whole run, removed at exit. Its name lives in
// a plain array so that it outlasts the exit handler.
char folderName[4096];

const char* Folder() {
  if (!folderName[0]) {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "meridola-vpf-fuzz-XXXXXX").string();
    if (pattern.size() >= sizeof folderName || !::mkdtemp(pattern.data())) std::abort();
    std::memcpy(folderName, pattern.c_str(), pattern.size() + 1);
    std::atexit([] {
      std::error_code ec;
      std::filesystem::remove_all(folderName, ec);
    });
  }
  return folderName;
}

// Keeps the reads from being optimised away.
volatile unsigned sink;

void Write(const std::string& path, const std::uint8_t* data, std::size_t size) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) std::abort();
  if (size) std::fwrite(data, 1, size, f);
  std::fclose(f);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2 || size > (1 << 16)) return 0;
  std::size_t indexSize = (data[0] | (data[1] << 8)) % (size - 1);
  const std::uint8_t* index = data + 2;
  const std::uint8_t* table = index + indexSize;
  std::size_t tableSize = size - 2 - indexSize;
  const std::string path = std::string(Folder()) + "/t.tab";
  Write(path, table, tableSize);
  Write(std::string(Folder()) + "/t.tax", index, indexSize);

  // Read plainly and, when that refuses the header, with primitive tables
  // served (coordinates and triplet ids as text); a header the plain read
  // accepts holds no such column, so the second read would repeat the first.
  for (bool geometry : {false, true}) {
    VpfReadOptions options;
    options.geometry = geometry;
    std::unique_ptr<VpfTable> t;
    const int code = VpfOpen(path, 1, t, options);
    // The header check of the catalog must accept whatever opens, and
    // refuse whatever the open refuses before it reads rows.
    VpfTable header;
    const int headerCode = VpfReadHeader(path, header, options);
    if (code == 0 && headerCode != 0) std::abort();
    if ((code == kVpfHeaderRefused || code == kVpfNoIndexFile) && headerCode != code) std::abort();
    if (code != 0) {
      if (t) std::abort();  // a failed open leaves nothing open
      if (code == kVpfHeaderRefused) continue;
      break;
    }
    std::int16_t columns = 0;
    VpfColumnCount(*t, &columns);
    char name[64];
    char type = 0;
    std::int32_t length = 0;
    for (int c = 1; c <= columns; ++c) {
      VpfColumnName(*t, c, name);
      VpfColumnType(*t, c, &type);
      VpfColumnLength(*t, c, &length);
    }
    // Every value of the first rows, and one past each end.
    const std::int32_t rows = t->rowCount < 200 ? t->rowCount : 200;
    unsigned sum = 0;
    for (std::int32_t r = -1; r <= rows; ++r) {
      for (int c = -1; c <= columns; ++c) {
        std::string_view text;
        int isNull = 0;
        if (VpfGetText(*t, c, r, text, &isNull))
          for (char ch : text) sum += static_cast<unsigned char>(ch);
        double value = 0;
        VpfGetDouble(*t, c, r, &value, &isNull);
      }
    }
    VpfClose(t);
    sink = sum;
    break;
  }
  return 0;
}
