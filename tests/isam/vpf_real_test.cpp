// The reader against real, third-party VPF databases (folder named by
// MERIDOLA_REAL_VPF, holding vmaplv2/ and dnc13/): every file is served or
// refused by the rules, and what is served agrees with an independent reading
// (a Python reader written from the file format) and with OGDI's ogrinfo.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>

#include "isam/isam.h"
#include "isam/vpf_access.h"
#include "resources/messages.h"

namespace fs = std::filesystem;

namespace {

// An unset variable and an empty one both give an empty string, which the tests take as the sign
// to skip.
std::string RealRoot() {
  const char* root = std::getenv("MERIDOLA_REAL_VPF");
  return root && *root ? root : "";
}

// Makes one shell word for RunCommand. Nothing is special to the shell inside single quotes except
// the quote itself, so that one closes the word, adds an escaped quote and opens it again: it's
// becomes 'it'\''s'.
std::string Quote(const std::string& s) {
  std::string out = "'";
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// Reads to the end of the output before waiting for the command, which could otherwise block on a
// full pipe. True means exit status 0; on failure the output may still hold what was read.
bool RunCommand(const std::string& command, std::string& output) {
  output.clear();
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return false;
  char buffer[65536];
  std::size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, n);
  return ::pclose(pipe) == 0;
}

std::string Hex(std::string_view bytes) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  // Taken as unsigned char so that bytes from 0x80 up don't give a negative index: 0xe9 becomes
  // "e9".
  for (unsigned char c : bytes) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

// The reader's value in the independent reader's notation.
std::string ValueOf(const VpfTable& table, int column, int row) {
  const char type = table.columns[static_cast<std::size_t>(column)].type;
  int isNull = 0;
  // Text goes through hex because the dump's lines are split at white space, which a raw value may
  // contain. An empty text that is not null is a bare "T", so it stays distinct from "N".
  if (type == 'T' || type == 'D') {
    std::string_view text;
    if (!VpfGetText(table, column, row, text, &isNull)) return "?";
    return isNull ? "N" : "T" + Hex(text);
  }
  double value = 0;
  if (VpfGetDouble(table, column, row, &value, &isNull) != 0) return "?";
  if (isNull) return "N";
  char buffer[64];
  // 17 significant digits tell any two different doubles apart, so comparing the strings compares
  // the values exactly.
  std::snprintf(buffer, sizeof buffer, "%.17g", value);
  return buffer;
}

// Turns a number written by Python's repr into the same %.17g form.
std::string Normalize(const std::string& v) {
  // Numbers alone carry a leading V and are rewritten: V0.1 becomes 0.10000000000000001. Texts and
  // nulls already have the form ValueOf gives.
  if (v.empty() || v[0] != 'V') return v;
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.17g", std::strtod(v.c_str() + 1, nullptr));
  return buffer;
}

class RealVpfTest : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    root_ = RealRoot();
    // A skip here returns from SetUp and keeps the test body from running, so the later steps can
    // rely on a non-empty root.
    if (root_.empty()) GTEST_SKIP() << "MERIDOLA_REAL_VPF is not set";
    if (std::string(MERIDOLA_PYTHON3).empty()) GTEST_SKIP() << "no Python interpreter";
    root_ += "/";
    root_ += GetParam();
    if (!fs::is_directory(root_)) GTEST_SKIP() << GetParam() << " is not in MERIDOLA_REAL_VPF";
  }
  std::string root_;
};

// Works through the script's dump line by line. A FILE line names a file and the kind it should
// be, and the COL and ROW lines after it are checked against the table that FILE line left open.
TEST_P(RealVpfTest, EveryFileIsServedOrRefusedAndAgreesWithAnIndependentReading) {
  std::string dump;
  ASSERT_TRUE(RunCommand(Quote(MERIDOLA_PYTHON3) + " " + Quote(MERIDOLA_VPF_DUMP_SCRIPT) + " " +
                      Quote(root_),
                  dump));
  std::istringstream lines(dump);
  std::string line;
  std::set<std::string> seen;
  std::map<std::string, int> kinds;
  // Null unless the last FILE line was of kind TABLE; COL and ROW lines are passed over while it
  // is null.
  std::unique_ptr<VpfTable> table;
  std::string current;
  int tableRows = 0;
  int comparedValues = 0;
  std::vector<std::string> columnNames;
  int primitivesServed = 0;
  auto checkTable = [&](const std::string& rel, bool geometry = false) {
    // Through the ISAM too: the directory of the file and its name, with and
    // without the trailing dot.
    fs::path path = fs::path(root_) / rel;
    // A new database for each call, so lastError can't be left over from an earlier file. The
    // table is declared after it and is therefore destroyed first.
    std::unique_ptr<ISAMDatabase> database;
    char message[512];
    EXPECT_EQ(ISAMOpenDatabase(path.parent_path().c_str(), "", "", "", database, message), 0);
    database->options.geometry = geometry;
    std::string name = path.filename().string();
    std::unique_ptr<ISAMTable> isam;
    // make_pair takes lastError by reference and copies it only once ISAMOpenTable has returned,
    // so the pair holds the error of this very call whichever argument is evaluated first.
    return std::make_pair(ISAMOpenTable(*database, name.c_str(), 1, isam), database->lastError);
  };
  while (std::getline(lines, line)) {
    std::istringstream in(line);
    std::string tag;
    in >> tag;
    if (tag == "FILE") {
      std::string rel, kind;
      in >> rel >> kind;
      seen.insert(rel);
      ++kinds[kind];
      current = rel;
      const std::string path = root_ + "/" + rel;
      table.reset();
      std::unique_ptr<VpfTable> opened;
      // Opened with default options first; the code expected depends on the kind: 8 for a file
      // that is no table, 7 for a primitive, 2 for a missing index, 0 for a table.
      int code = VpfOpen(path, 1, opened);
      std::pair<int, int> isam;
      if (kind == "NONTABLE") {
        EXPECT_FALSE(VpfIsTable(path)) << rel;
        EXPECT_EQ(code, 8) << rel;
        isam = checkTable(rel);
        EXPECT_EQ(isam, std::make_pair(4, 300)) << rel;
      } else if (kind == "PRIMITIVE") {
        EXPECT_TRUE(VpfIsTable(path)) << rel;
        EXPECT_EQ(code, 7) << rel;
        isam = checkTable(rel);
        EXPECT_EQ(isam, std::make_pair(4, 302)) << rel;
        // Served when asked for, every row read; a column that stores
        // nothing (type X) keeps the table layer's refusal.
        VpfReadOptions geometry;
        geometry.geometry = true;
        ASSERT_EQ(VpfOpen(path, 1, opened, geometry), 0) << rel;
        EXPECT_GT(opened->rowCount, 0) << rel;
        bool storesNothing = false;
        for (const VpfColumnDef& column : opened->columns) storesNothing |= column.type == 'X';
        const std::pair<int, int> served = checkTable(rel, true);
        EXPECT_EQ(served, storesNothing ? std::make_pair(4, 4) : std::make_pair(0, 0)) << rel;
        ++primitivesServed;
      } else if (kind == "NOINDEX") {
        EXPECT_EQ(code, 2) << rel;
      } else {
        ASSERT_EQ(kind, "TABLE");
        int columns = 0;
        in >> tableRows >> columns;
        ASSERT_EQ(code, 0) << rel;
        // Keeps the table open beyond this line of the dump, for the COL and ROW lines that
        // follow.
        table = std::move(opened);
        EXPECT_EQ(table->rowCount, tableRows) << rel;
        EXPECT_EQ(table->columnCount, columns) << rel;
        isam = checkTable(rel);
        EXPECT_EQ(isam, std::make_pair(0, 0)) << rel;
        if (rel.back() == '.') {
          std::string withoutDot = rel.substr(0, rel.size() - 1);
          std::unique_ptr<VpfTable> again;
          EXPECT_EQ(VpfOpen(root_ + "/" + withoutDot, 1, again), 0) << withoutDot;
        }
        columnNames.clear();
      }
    } else if (tag == "COL" && table) {
      std::string name, type;
      int count = 0;
      in >> name >> type >> count;
      // COL lines carry no index: the number of names gathered so far is the position of this
      // column, which is why the list is cleared at each new table.
      const std::size_t c = columnNames.size();
      columnNames.push_back(name);
      ASSERT_LT(c, table->columns.size()) << current;
      EXPECT_EQ(table->columns[c].name, name) << current;
      EXPECT_EQ(std::string(1, table->columns[c].type), type) << current << " " << name;
      EXPECT_EQ(table->columns[c].count, count) << current << " " << name;
    } else if (tag == "ROW" && table) {
      int row = 0;
      in >> row;
      for (int c = 0; c < table->columnCount; ++c) {
        std::string expected;
        in >> expected;
        // If the ROW line is too short, expected stays empty and the comparison fails, since
        // ValueOf returns at least one character.
        EXPECT_EQ(ValueOf(*table, c, row), Normalize(expected))
            << current << " row " << row << " column " << columnNames[static_cast<std::size_t>(c)];
        ++comparedValues;
      }
    }
  }
  // Every file of the folder was looked at.
  std::size_t files = 0;
  // Checks both directions: each regular file on disc must be in the dump, and the equal totals
  // below then rule out names in the dump that are not on disc.
  for (const auto& entry : fs::recursive_directory_iterator(root_))
    if (entry.is_regular_file()) {
      ++files;
      EXPECT_TRUE(seen.count(fs::relative(entry.path(), root_).string())) << entry.path();
    }
  EXPECT_EQ(seen.size(), files);
  EXPECT_GT(kinds["TABLE"], 0);
  // Without these lower bounds an empty folder and an empty dump would pass.
  EXPECT_GT(comparedValues, 0);
  EXPECT_EQ(primitivesServed, kinds["PRIMITIVE"]);
  if (std::string(GetParam()) == "vmaplv2") {
    EXPECT_GT(kinds["PRIMITIVE"], 0);
    EXPECT_GT(kinds["NONTABLE"], 0);
    EXPECT_GT(comparedValues, 10000);
  }
  RecordProperty("values_compared", comparedValues);
}

INSTANTIATE_TEST_SUITE_P(Databases, RealVpfTest, ::testing::Values("vmaplv2", "dnc13"));

// ---- OGDI --------------------------------------------------------------------

// Attribute values of one OGDI layer: feature id -> field name -> value text.
using Features = std::map<long, std::map<std::string, std::string>>;

// Picks the attributes out of ogrinfo's printed text. Features are added to the map without
// clearing it, so the caller passes an empty one.
bool ReadLayer(const std::string& library, const std::string& layer, Features& features) {
  std::string out;
  if (!RunCommand(Quote(MERIDOLA_OGRINFO) + " -ro -al -geom=NO " + Quote("gltp:/vrf" + library) + " " +
               Quote(layer) + " 2>/dev/null",
           out))
    return false;
  std::istringstream lines(out);
  std::string line;
  // Serves only as a flag: it is null until the first OGRFeature line, so the layer's description
  // before that is not read as fields.
  std::map<std::string, std::string>* current = nullptr;
  std::map<std::string, std::string> fields;
  // Files the gathered fields under their id. A record without an id is dropped, which also covers
  // the first call, when nothing has been gathered.
  auto flush = [&] {
    if (fields.count("id")) features[std::atol(fields["id"].c_str())] = fields;
    fields.clear();
  };
  while (std::getline(lines, line)) {
    if (line.rfind("OGRFeature(", 0) == 0) {
      flush();
      current = &fields;
      continue;
    }
    if (!current || line.rfind("  ", 0) != 0) continue;
    std::size_t open = line.find(" (");
    std::size_t equals = line.find(") = ");
    if (open == std::string::npos || equals == std::string::npos) continue;
    // For "  nam (String) = Leon River" open is 5 and equals is 13, so the name is the 3
    // characters from 2 and the value starts at 17.
    fields[line.substr(2, open - 2)] = line.substr(equals + 4);
  }
  // A feature is stored when the next one begins, so the last one needs this call.
  flush();
  return true;
}

std::string TrimmedRight(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

TEST(RealVpfOgdi, FeatureAttributesAgreeWithOgrinfo) {
  std::string root = RealRoot();
  if (root.empty()) GTEST_SKIP() << "MERIDOLA_REAL_VPF is not set";
  if (std::string(MERIDOLA_OGRINFO).empty()) GTEST_SKIP() << "OGDI's ogrinfo is not installed";
  const std::string library = root + "/vmaplv2/texash";
  if (!fs::is_directory(library)) GTEST_SKIP() << "no vmaplv2 library";
  const std::pair<const char*, const char*> layers[] = {
      {"watrcrsl@hydro(*)_line", "hydro/watrcrsl.lft"},
      {"roadl@trans(*)_line", "trans/roadl.lft"},
      {"buildp@pop(*)_point", "pop/buildp.pft"},
      {"lakeresa@hydro(*)_area", "hydro/lakeresa.aft"},
  };
  for (const auto& [layer, file] : layers) {
    Features features;
    ASSERT_TRUE(ReadLayer(library, layer, features)) << layer;
    std::unique_ptr<VpfTable> table;
    ASSERT_EQ(VpfOpen(library + "/" + file, 1, table), 0) << file;
    // Features are keyed by id, so two with the same id would count once and fail here.
    ASSERT_EQ(static_cast<std::size_t>(table->rowCount), features.size()) << layer;
    int compared = 0;
    for (int row = 0; row < table->rowCount; ++row) {
      double id = 0;
      int isNull = 0;
      ASSERT_EQ(VpfGetDouble(*table, 0, row, &id, &isNull), 0);
      // Rows are matched by the id in column 0, so the order in which ogrinfo prints them doesn't
      // matter.
      auto feature = features.find(static_cast<long>(id));
      ASSERT_NE(feature, features.end()) << layer << " id " << id;
      for (int c = 1; c < table->columnCount; ++c) {
        const VpfColumnDef& column = table->columns[static_cast<std::size_t>(c)];
        auto field = feature->second.find(column.name);
        // Columns that ogrinfo doesn't print are left out and not counted.
        if (field == feature->second.end()) continue;
        const std::string& theirs = field->second;
        if (column.type == 'T' || column.type == 'D') {
          std::string_view text;
          ASSERT_TRUE(VpfGetText(*table, c, row, text, &isNull));
          if (isNull) {
            EXPECT_TRUE(theirs.empty() || theirs == "(null)") << layer << " " << column.name;
          } else {
            // Blanks at the end are stripped on both sides, as the reader keeps the padding of
            // stored texts; blanks elsewhere must still agree.
            EXPECT_EQ(TrimmedRight(std::string(text)), TrimmedRight(theirs))
                << layer << " id " << id << " " << column.name;
          }
        } else {
          double value = 0;
          ASSERT_EQ(VpfGetDouble(*table, c, row, &value, &isNull), 0);
          if (isNull) continue;  // OGDI writes its own placeholder for these
          // Allows a difference of a few units in the last place, because their value has been
          // through decimal text.
          EXPECT_DOUBLE_EQ(value, std::strtod(theirs.c_str(), nullptr))
              << layer << " id " << id << " " << column.name;
        }
        ++compared;
      }
    }
    // Asks for more than one comparison per row on average, so a layer whose field names hardly
    // match cannot pass unnoticed: 10 rows need at least 11.
    EXPECT_GT(compared, table->rowCount) << layer;
  }
}

}  // namespace
