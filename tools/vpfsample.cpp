// vpfsample: writes the project's sample VPF database, a small hydrography
// coverage in the style of VMap Level 2, into a folder.
//
//   vpfsample [--rows N] <folder>
//
// Every value is a function of the row number, so the content is the same on
// every run and queries over it have fixed answers.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <string>
#include <vector>

#include "vpf_writer.h"

using vpftest::ByteOrder;
using vpftest::Column;
using vpftest::kVariable;
using vpftest::Null;
using vpftest::TableSpec;
using vpftest::Value;

namespace {

// WaterCourses reduces its index modulo 12 and Gauges reads entries 0 to 11 directly, so the list
// must keep at least twelve names; a longer list leaves the extra ones unused until that modulo
// changes. The river column in Gauges is 20 characters wide, and the longest name here has 17.
const char* const kRiverNames[] = {
    "Lampasas River", "Salado Creek",   "Nolan Creek",    "Cowhouse Creek",
    "Leon River",     "Bear Creek",     "South Nolan Creek", "Trimmier Creek",
    "Reese Creek",    "Clear Creek",    "Little River",   "Stampede Creek"};

// One line of the closing report. The note is held as a bare pointer until main prints it, so pass
// a string literal or something else that lives as long as the program.
struct Written {
  std::string name;
  std::size_t rows;
  std::size_t columns;
  const char* note;
};
// Filled in the order the tables are written, which is also the order main prints them.
std::vector<Written> written;

// The entry is added only after WriteTable returns, so a table whose writing throws is never
// recorded. Row and column counts come from the spec itself and cannot drift from what was handed
// to the writer.
void Write(const std::string& folder, const std::string& name, const TableSpec& spec,
           const char* note) {
  vpftest::WriteTable(folder, name, spec);
  written.push_back({name, spec.rows.size(), spec.columns.size(), note});
}

// Water courses: variable-length rows (the name), index watrcrsl.lfx.
void WaterCourses(const std::string& folder, int rows) {
  TableSpec spec;
  spec.description = "Water Course Line Feature Table";
  spec.columns = {{"id", 'I', 1, 'P', "Row Identifier"},
                  {"f_code", 'T', 5, 'N', "FACC Feature Code", "char.vdt", "f_code7.lti"},
                  {"exs", 'S', 1, 'N', "Existence Category", "int.vdt"},
                  {"hyc", 'S', 1, 'N', "Hydrological Category", "int.vdt"},
                  {"nam", 'T', kVariable, 'N', "Name", "char.vdt"},
                  {"tid", 'S', 1, 'N', "Tidal/Non-Tidal Category", "int.vdt"},
                  {"wid", 'S', 1, 'N', "Width (meters)", "int.vdt"},
                  {"tile_id", 'S', 1, 'N', "Tile Reference ID", "-", "tile7_id.lti"},
                  {"edg_id", 'I', 1, 'N', "Edge Primitive ID", "-", "edg7_id.lti"}};
  for (int i = 1; i <= rows; ++i) {
    // The test for 10 comes first, so row 70, a multiple of both 10 and 7, gets BH020 and not
    // BH030.
    const char* fcode = i % 10 == 0 ? "BH020" : (i % 7 == 0 ? "BH030" : "BH140");
    // Of every five rows one has a null name, one has the literal text UNK and three share a
    // river. Rows 2 to 4 give index 0, Lampasas River; rows 7 to 9 give index 1; row 62 gives 12 %
    // 12 and starts the list again.
    Value name = i % 5 == 0 ? Null() : (i % 5 == 1 ? Value("UNK") : Value(kRiverNames[(i / 5) % 12]));
    // Widths that are not -32767 run from 2 to 40: row 39 gives 40, while row 40 would give 1 but
    // is a multiple of 4 and so takes -32767. Row 250 has a null edg_id, where row 249 has 1249.
    spec.rows.push_back({i, fcode, i % 50 == 0 ? 5 : 28, i % 3 == 0 ? 6 : 8, name,
                         i % 100 == 0 ? 2 : 1, i % 4 == 0 ? -32767 : i % 40 + 1, 1 + i % 4,
                         i % 250 == 0 ? Null() : Value(i + 1000)});
  }
  Write(folder, "watrcrsl.lft", spec, "variable-length (nam T,*), index watrcrsl.lfx");
}

void IntegerValues(const std::string& folder) {
  TableSpec spec;
  spec.description = "Hydrography Integer Value Description Table";
  spec.columns = {{"id", 'I', 1, 'P', "Row Identifier"},
                  {"table", 'T', 12, 'N', "Name of the Feature Table"},
                  {"attribute", 'T', 3, 'N', "Column Name"},
                  {"value", 'S', 1, 'N', "Unique Value of Attribute"},
                  {"description", 'T', 50, 'N', "Description of Value"}};
  // These are the codes that WaterCourses and WellsAndSprings generate for the listed columns, so
  // a new code there needs a row here. Ordinary widths are plain measurements and have no entry;
  // only -32767 does. Table names fill their 12 characters exactly and attribute names their 3.
  const struct {
    const char* table;
    const char* attribute;
    int value;
    const char* description;
  } rows[] = {
      {"watrcrsl.lft", "exs", 5, "Under Construction"},
      {"watrcrsl.lft", "exs", 28, "Operational"},
      {"watrcrsl.lft", "hyc", 6, "Non-Perennial/Intermittent/Fluctuating"},
      {"watrcrsl.lft", "hyc", 8, "Perennial/Permanent"},
      {"watrcrsl.lft", "tid", 1, "Non-Tidal"},
      {"watrcrsl.lft", "tid", 2, "Tidal"},
      {"watrcrsl.lft", "wid", -32767, "Unknown"},
      {"wellsprp.pft", "hyc", 6, "Non-Perennial/Intermittent/Fluctuating"},
      {"wellsprp.pft", "hyc", 8, "Perennial/Permanent"},
  };
  int id = 0;
  // The increment comes before use, so ids start at 1 and follow the order of the array.
  for (const auto& r : rows) spec.rows.push_back({++id, r.table, r.attribute, r.value, r.description});
  Write(folder, "int.vdt", spec, "fixed-length");
}

void CharacterValues(const std::string& folder) {
  TableSpec spec;
  spec.description = "Hydrography Character Value Description Table";
  spec.columns = {{"id", 'I', 1, 'P', "Row Identifier"},
                  {"table", 'T', 12, 'N', "Name of the Feature Table"},
                  {"attribute", 'T', 6, 'N', "Column Name"},
                  {"value", 'T', 5, 'N', "Unique Value of Attribute"},
                  {"description", 'T', 28, 'N', "Description of Value"}};
  // Covers each f_code that the two feature tables produce: three for the water courses, two for
  // the wells and springs. The attribute column is 6 wide here, just enough for f_code.
  spec.rows = {{1, "watrcrsl.lft", "f_code", "BH020", "Canal"},
               {2, "watrcrsl.lft", "f_code", "BH030", "Ditch"},
               {3, "watrcrsl.lft", "f_code", "BH140", "River/Stream"},
               {4, "wellsprp.pft", "f_code", "BH170", "Spring/Water-Hole"},
               {5, "wellsprp.pft", "f_code", "AA050", "Well"}};
  Write(folder, "char.vdt", spec, "fixed-length");
}

// Feature class schema: trailing-dot name as on disc, variable-length, so its
// index is fcz. (the "z" rule of fcs).
void FeatureClassSchema(const std::string& folder) {
  TableSpec spec;
  spec.description = "Hydrography Feature Class Schema Table";
  spec.columns = {{"id", 'I', 1, 'P', "Row Identifier"},
                  {"feature_class", 'T', 8, 'N', "Name of Feature Class"},
                  {"table1", 'T', 12, 'N', "First Table"},
                  {"table1_key", 'T', 16, 'N', "Column Name in First Table"},
                  {"table2", 'T', 12, 'N', "Second Table"},
                  {"table2_key", 'T', kVariable, 'N', "Column Name in Second Table"}};
  // Each feature class takes two rows, one for each join: from the feature's id to the primitive's
  // back reference, then from the feature's primitive id to the primitive's own id. The last
  // column is the only variable-length one, so giving it a fixed width would also remove the
  // index.
  spec.rows = {{1, "watrcrsl", "watrcrsl.lft", "id", "edg", "watrcrsl.lft_id"},
               {2, "watrcrsl", "watrcrsl.lft", "edg_id", "edg", "id"},
               {3, "wellsprp", "wellsprp.pft", "id", "end", "wellsprp.pft_id"},
               {4, "wellsprp", "wellsprp.pft", "end_id", "end", "id"}};
  Write(folder, "fcs.", spec, "variable-length, trailing dot, index fcz.");
}

// Wells and springs, written big-endian (byte order "M").
void WellsAndSprings(const std::string& folder) {
  TableSpec spec;
  spec.description = "Well/Spring Point Feature Table";
  spec.byteOrder = ByteOrder::kBig;
  spec.columns = {{"id", 'I', 1, 'P', "Row Identifier"},
                  {"f_code", 'T', 5, 'N', "FACC Feature Code", "char.vdt"},
                  {"hyc", 'S', 1, 'N', "Hydrological Category", "int.vdt"},
                  {"nam", 'T', 20, 'N', "Name", "char.vdt"},
                  {"zv2", 'F', 1, 'N', "Highest Z Value (meters)"},
                  {"depth", 'R', 1, 'N', "Depth (meters)"},
                  {"upd_date", 'D', 1, 'N', "Date of Last Update"},
                  {"end_id", 'I', 1, 'N', "Entity Node Primitive ID"}};
  for (int i = 1; i <= 120; ++i) {
    // Every third row is a spring, and this flag drives the name, f_code and hyc together so that
    // they agree.
    const bool spring = i % 3 == 0;
    char name[32];
    std::snprintf(name, sizeof name, spring ? "Spring %d" : "Well %d", i);
    char date[32];
    // The day stays within 1 to 28 and is therefore valid in every month. Row 1 gives
    // 19990202000000.00000, 20 characters. Month 01 arises only when i is a multiple of 12, and
    // those rows store a null date instead, so the dates present run from February to December.
    std::snprintf(date, sizeof date, "1999%02d%02d000000.00000", 1 + i % 12, 1 + i % 28);
    // Null depths fall on multiples of 6, which are all springs, so every well has a depth. Row 1
    // has zv2 180.5 and depth 1.25.
    spec.rows.push_back({i, spring ? "BH170" : "AA050", spring ? 8 : 6, name,
                         i % 10 == 0 ? Null() : Value(180.0 + i * 0.5),
                         i % 6 == 0 ? Null() : Value(i * 1.25), i % 12 == 0 ? Null() : Value(date),
                         i});
  }
  Write(folder, "wellsprp.pft", spec, "big-endian, fixed-length");
}

// The edge primitives: triplet ids and coordinates, so the driver refuses it.
void Edges(const std::string& folder) {
  TableSpec spec;
  spec.description = "Edge Primitive Table";
  spec.columns = {{"id", 'I', 1, 'P', "Row Identifier"},
                  {"watrcrsl.lft_id", 'I', 1, 'N', "Line Feature Table ID"},
                  {"start_node", 'I', 1, 'N', "Start/Left Node"},
                  {"end_node", 'I', 1, 'N', "End/Right Node"},
                  {"right_face", 'K', 1, 'N', "Right Face"},
                  {"left_face", 'K', 1, 'N', "Left Face"},
                  {"coordinates", 'C', kVariable, 'N', "Coordinates of Edge"}};
  for (int i = 1; i <= 20; ++i) {
    double x = -97.75 + i * 0.01, y = 31.0 + i * 0.01;
    // The inner braces make one value out of several numbers: three for each K column, and two x,
    // y pairs for the coordinates. Row 1 runs from (-97.74, 31.01) to (-97.735, 31.012).
    spec.rows.push_back({i, i, i, i + 1, {1, 1, 0}, {1, 1, 0}, {x, y, x + 0.005, y + 0.002}});
  }
  Write(folder, "edg.", spec, "primitive (K and C columns): refused");
}

// Two tables with the ".dbf" ending that the table list reports.
void Gauges(const std::string& folder) {
  TableSpec spec;
  spec.description = "Stream Gauging Stations";
  spec.columns = {{"id", 'I', 1, 'P', "Row Identifier"},
                  {"station", 'T', 8, 'N', "Station Number"},
                  {"river", 'T', 20, 'N', "River"},
                  {"flow", 'F', 1, 'N', "Mean Flow (m3/s)"}};
  for (int i = 1; i <= 12; ++i)
    spec.rows.push_back({i, "0814" + std::to_string(7000 + i * 10), kRiverNames[i - 1],
                         i % 4 == 0 ? Null() : Value(i * 2.5)});
  Write(folder, "gauges.dbf", spec, "fixed-length, listed by the table list");

  TableSpec lakes;
  lakes.description = "Reservoirs";
  lakes.columns = {{"id", 'I', 1, 'P', "Row Identifier"},
                   {"nam", 'T', kVariable, 'N', "Name"},
                   {"area", 'R', 1, 'N', "Surface Area (km2)"}};
  lakes.rows = {{1, "Belton Lake", 50.4}, {2, "Stillhouse Hollow Lake", 26.3},
                {3, "Lake Georgetown", 5.2}, {4, Null(), 0.8}, {5, "Granger Lake", 18.4}};
  Write(folder, "RESERVR.DBF", lakes, "upper-case name, variable-length, index RESERVR.DBX");
  // As copied from a disc: the index in upper case too, found without regard to case.
  std::filesystem::rename(folder + "/RESERVR.DBx", folder + "/RESERVR.DBX");
}

int Usage() {
  std::fprintf(stderr, "usage: vpfsample [--rows N] <folder>\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  int rows = 3000;
  std::string folder;
  for (int i = 1; i < argc; ++i) {
    // A trailing --rows with no number after it fails this test and falls to the next branch,
    // where the leading dash leads to the usage text. That branch also turns away a second folder
    // and any folder name that begins with a dash.
    if (std::strcmp(argv[i], "--rows") == 0 && i + 1 < argc) {
      rows = std::atoi(argv[++i]);
      if (rows < 0) return Usage();
    } else if (argv[i][0] == '-' || !folder.empty()) {
      return Usage();
    } else {
      folder = argv[i];
    }
  }
  if (folder.empty()) return Usage();
  try {
    // Creates missing parent folders too, and accepts a folder that already exists.
    std::filesystem::create_directories(folder);
    WaterCourses(folder, rows);
    IntegerValues(folder);
    CharacterValues(folder);
    FeatureClassSchema(folder);
    WellsAndSprings(folder);
    Edges(folder);
    Gauges(folder);
    vpftest::WriteBytes(folder + "/readme.txt",
                        "Sample hydrography coverage (VMap Level 2 style) written by vpfsample.\n"
                        "This file is not a VPF table.\n");
    // The readme bypasses Write, so its report line is added by hand with zero rows and columns.
    written.push_back({"readme.txt", 0, 0, "not a table"});
  } catch (const std::exception& e) {
    // Files finished before the failure stay in the folder, but the report below is skipped, so a
    // printed list means that everything was written. The exit code is 1 here and 2 for a usage
    // error.
    std::fprintf(stderr, "vpfsample: %s\n", e.what());
    return 1;
  }
  for (const Written& w : written)
    std::printf("%-14s %6zu rows %2zu columns  %s\n", w.name.c_str(), w.rows, w.columns, w.note);
  return 0;
}
