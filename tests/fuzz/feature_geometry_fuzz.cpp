// Fuzz target over tile unions and the feature geometry walk: the tiled
// fixture library of the project's writer is written once; each input is a
// list of edits (file, offset, byte) made to its tile list, schema, join,
// feature, face, ring and edge tables, after which every feature and union
// table is opened with the geometry option and every value read, shapes
// included. No input may crash, hang or read past a buffer.
//
// Input layout: records of 4 bytes: file number, offset (2 bytes, little
// end first, taken modulo the file's size), the new byte.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "isam/isam.h"
#include "vpf_tiled_library.h"
#include "vpf_writer.h"

namespace {

constexpr const char* kFiles[] = {"tileref/tileref.aft", "cov/fcs",       "cov/multi.ljt",
                                  "cov/lakes.aft",       "cov/lines.lft", "cov/pts.pft",
                                  "cov/a/t1/fac.",       "cov/a/t1/rng.", "cov/a/t1/edg.",
                                  "cov/a/t1/edx.",       "cov/a/t1/end.", "cov/b/t2/edg."};
constexpr std::size_t kFileCount = sizeof kFiles / sizeof kFiles[0];
constexpr const char* kTables[] = {"pts.pft", "lines.lft", "multi.lft", "lakes.aft",
                                   "names.tft", "edg.",    "fac.",      "rng."};

struct Library {
  std::string root;
  std::vector<std::string> originals;
};

char folderName[4096];

Library& Fixture() {
  static Library* library = [] {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "meridola-geometry-fuzz-XXXXXX").string();
    if (pattern.size() >= sizeof folderName || !::mkdtemp(pattern.data())) std::abort();
    std::memcpy(folderName, pattern.c_str(), pattern.size() + 1);
    std::atexit([] {
      std::error_code ec;
      std::filesystem::remove_all(folderName, ec);
    });
    auto* made = new Library{pattern, {}};  // lives for the whole run
    vpftest::WriteTiledLibrary(made->root, vpftest::ByteOrder::kLittle);
    for (const char* file : kFiles) made->originals.push_back(vpftest::ReadBytes(made->root + "/" + file));
    return made;
  }();
  return *library;
}

volatile unsigned sink;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 4 * 64) return 0;
  Library& library = Fixture();
  std::vector<std::string> files = library.originals;
  std::vector<bool> touched(kFileCount, false);
  for (std::size_t i = 0; i + 4 <= size; i += 4) {
    const std::size_t f = data[i] % kFileCount;
    std::string& bytes = files[f];
    if (bytes.empty()) continue;
    bytes[(data[i + 1] | (data[i + 2] << 8)) % bytes.size()] = static_cast<char>(data[i + 3]);
    touched[f] = true;
  }
  // A last odd byte cuts the file it names short.
  if (size % 4) {
    const std::size_t f = data[size - 1] % kFileCount;
    files[f].resize(files[f].size() / 2);
    touched[f] = true;
  }
  for (std::size_t f = 0; f < kFileCount; ++f)
    if (touched[f]) vpftest::WriteBytes(library.root + "/" + kFiles[f], files[f]);

  std::unique_ptr<ISAMDatabase> database;
  char message[512] = {};
  const std::string cov = library.root + "/cov";
  if (ISAMOpenDatabase(cov.c_str(), "", "", "", database, message) != 0) std::abort();
  database->options.geometry = true;
  unsigned sum = 0;
  std::vector<char> buffer(70000);
  for (const char* name : kTables) {
    std::unique_ptr<ISAMTable> table;
    if (ISAMOpenTable(*database, name, 1, table) != 0) continue;
    while (ISAMNextRow(*table) == 0) {
      for (std::int16_t c = 0; c < table->columnCount; ++c) {
        std::int32_t length = 0;
        if (ISAMGetData(*table, c, 0, 1, buffer.data(), 70000, &length) == 0 && length > 0)
          sum += static_cast<unsigned char>(buffer[0]);
        double number = 0;
        ISAMGetData(*table, c, 0, 8, &number, sizeof number, &length);
      }
    }
  }
  database.reset();
  sink = sum;
  for (std::size_t f = 0; f < kFileCount; ++f)
    if (touched[f]) vpftest::WriteBytes(library.root + "/" + kFiles[f], library.originals[f]);
  return 0;
}
