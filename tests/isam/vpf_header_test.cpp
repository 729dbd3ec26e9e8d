// The header tokenizer, the table check and the column definition parser.
#include <gtest/gtest.h>

#include "isam/vpf_table.h"
#include "isam_test_util.h"

using vpftest::Column;
using vpftest::TableSpec;

namespace {

// endIndex is where the caller's index must stand afterwards: just past the consumed delimiter, or
// at the end of the text when none is found. "Row Identifier" has 14 characters, so with its comma
// the index ends at 15.
struct FieldCase {
  const char* header;
  char delimiter;
  const char* expected;
  std::size_t endIndex;
};

TEST(HeaderField, FollowsTheFieldGrammar) {
  // The index counts every source character read, not the length of the result. In the comment
  // case "#comment" is 8, the backslash 1, "value" 5 and the comma 1, which gives 15 for a field
  // of only 5 characters.
  const FieldCase cases[] = {
      {"Row Identifier,next", ',', "Row Identifier", 15},
      {"  \tpadded,", ',', "padded", 10},
      {"\"a,b\",rest", ',', "a,b", 6},               // comma inside quotes
      {"\"q\\\"x\",", ',', "q\"x", 7},               // backslash escapes in quotes
      {"\"open", ',', "open", 5},                    // quote never closed
      {":next", ',', "", 0},                         // ":" is left for the caller
      {"#comment\\value,", ',', "value", 15},        // comment up to a backslash
      {"#note:x,", ',', "x", 8},                     // ...or up to a colon
      {"a\t,b,", ',', "a,b", 5},                     // tab makes the delimiter literal
      {"a\\\nb,", ',', "a\nb", 5},                   // backslash-newline keeps the newline
      {"a\\b,", ',', "a\\b", 4},                     // other backslashes stay
      {"end", ',', "end", 3},                        // end of text: index stops there
      {"x\t", ',', "x\t", 2},                        // a last tab is copied
  };
  for (const FieldCase& c : cases) {
    // The index is both input and output, so it has to start at 0 again for each header.
    std::size_t index = 0;
    std::optional<std::string> field = HeaderField(c.header, c.delimiter, index);
    // ASSERT rather than EXPECT, because the next line dereferences the optional, which is
    // undefined when it is empty.
    ASSERT_TRUE(field) << c.header;
    EXPECT_EQ(*field, c.expected) << c.header;
    EXPECT_EQ(index, c.endIndex) << c.header;
  }
}

TEST(HeaderField, StringCharAndCountHelpers) {
  std::size_t index = 0;
  // A lone "-" stands for an empty value; its delimiter is still consumed, so the next read would
  // start at "x".
  EXPECT_EQ(HeaderString(index, "-,x,", ','), "");
  EXPECT_EQ(index, 2u);
  index = 0;
  // The leading blank is skipped and the letter's case is kept. The index moves over the blank,
  // the letter and the comma to 3.
  EXPECT_EQ(HeaderChar(index, " i,1,"), 'i');
  EXPECT_EQ(index, 3u);
  index = 0;
  EXPECT_EQ(HeaderChar(index, "P"), 'P');  // never beyond the end
  EXPECT_EQ(index, 1u);

  // A "*" gives -1 even after a digit, and text without a number gives 0. Negative counts come
  // through unchanged here; VpfParseHeader is what turns them down, as the "-5" case below checks.
  const std::pair<const char*, std::int32_t> counts[] = {
      {"12,", 12}, {"*,", -1}, {"1*,", -1}, {"+7x,", 7}, {"abc,", 0}, {"-3,", -3}, {",", 0}};
  for (const auto& [text, value] : counts) {
    index = 0;
    EXPECT_EQ(HeaderCount(index, text, ','), value) << text;
  }
}

TEST(TrimRight, DropsTrailingBlanksKeepsFirstCharacterCutsAtNewline) {
  // A string that is one blank keeps it, because the first character is not trimmed. The newline
  // case loses everything from the newline on, not just the blanks at its end.
  const std::pair<std::string, std::string> cases[] = {
      {"name   ", "name"}, {" ", " "}, {"a b ", "a b"}, {"two\nlines  ", "two"}, {"", ""}};
  for (const auto& [in, out] : cases) {
    std::string text = in;
    TrimRight(text);
    EXPECT_EQ(text, out) << '"' << in << '"';
  }
}

// Parses a header written by the writer from a spec.
std::int32_t Parse(const TableSpec& spec, VpfTable& table) {
  // The result is the record length in bytes for fixed rows, -1 for variable-length rows and 0 for
  // a refused header. The bytes stay in a named string because the parser is handed a raw pointer
  // into them.
  std::string bytes = vpftest::TableBytes(spec);
  return VpfParseHeader(table, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
}

TEST(VpfParseHeader, RowIdentifierColumn) {
  TableSpec spec;
  spec.description = "Water Course Line Feature Table";
  spec.columns = {{"ID", 'I', 1, 'P', "Row Identifier"}};
  VpfTable table;
  ASSERT_EQ(Parse(spec, table), 4);
  EXPECT_EQ(table.description, "Water Course Line Feature Table");
  EXPECT_EQ(table.narrativeTable, "");
  ASSERT_EQ(table.columnCount, 1);
  const VpfColumnDef& c = table.columns[0];
  EXPECT_EQ(c.name, "ID");
  EXPECT_EQ(c.type, 'I');
  EXPECT_EQ(c.count, 1);
  EXPECT_EQ(c.keyType, 'P');
  EXPECT_EQ(c.description, "Row Identifier");
  // Absent names are reported in two ways: the value description table as an empty string, the
  // thematic index and the narrative as empty optionals.
  EXPECT_EQ(c.valueDescriptionTable, "");
  EXPECT_FALSE(c.thematicIndex);
  EXPECT_FALSE(c.narrativeTable);
  EXPECT_EQ(table.byteOrder, kVpfLittleEndian);
  EXPECT_EQ(table.headerLength, static_cast<std::int32_t>(vpftest::HeaderText(spec).size()));
}

TEST(VpfParseHeader, ComponentsSixOrSevenQuotedAndCut) {
  TableSpec spec;
  spec.narrative = "lineage.doc";
  Column six{"id", 'I', 1, 'P', "Row ID"};
  six.withNarrative = false;
  Column quoted{"f_code", 't', 5, 'N', "Code, FACC"};
  // Without the quotes the comma in "Code, FACC" would end the description and shift every later
  // component by one.
  quoted.quoteDescription = true;
  quoted.valueTable = "char.vdt";
  quoted.thematicIndex = "f_code7.lti";
  quoted.narrative = "codes.doc";
  // This column exceeds the kept lengths: the description is cut from 100 to 80 characters, the
  // value table name to 12, and the name loses its trailing blanks.
  Column longOne{"nam  ", 'T', vpftest::kVariable, 'N', std::string(100, 'd')};
  longOne.valueTable = "averyverylongname.vdt";
  Column lastSix{"xmin", 'F', 1, 'N', "Minimum X"};
  lastSix.withNarrative = false;
  // The six-component definitions stand first and last, so a missing narrative is tried both
  // before another definition and before the end of the header.
  spec.columns = {six, quoted, longOne, lastSix};
  VpfTable table;
  ASSERT_EQ(Parse(spec, table), -1);  // "*" makes the whole table variable
  EXPECT_EQ(table.narrativeTable, "lineage.doc");
  ASSERT_EQ(table.columnCount, 4);
  EXPECT_EQ(table.columns[0].name, "id");
  EXPECT_EQ(table.columns[0].description, "Row ID");
  EXPECT_FALSE(table.columns[0].narrativeTable);
  EXPECT_EQ(table.columns[1].type, 'T');  // lower case accepted
  EXPECT_EQ(table.columns[1].description, "Code, FACC");
  EXPECT_EQ(table.columns[1].valueDescriptionTable, "char.vdt");
  // The "?" makes an absent name fail the comparison instead of reading an empty optional.
  EXPECT_EQ(table.columns[1].thematicIndex.value_or("?"), "f_code7.lti");
  EXPECT_EQ(table.columns[1].narrativeTable.value_or("?"), "codes.doc");
  EXPECT_EQ(table.columns[2].name, "nam");
  EXPECT_EQ(table.columns[2].count, -1);
  EXPECT_EQ(table.columns[2].description, std::string(80, 'd'));
  EXPECT_EQ(table.columns[2].valueDescriptionTable, "averyverylon");
  EXPECT_EQ(table.columns[3].name, "xmin");
  EXPECT_EQ(table.columns[3].type, 'F');
  EXPECT_FALSE(table.columns[3].narrativeTable);
}

TEST(VpfParseHeader, ByteOrderCharacter) {
  TableSpec spec;
  spec.columns = {{"id", 'I', 1, 'P', "Row Identifier"}, {"v", 'R', 2}};
  const std::pair<std::string, int> cases[] = {
      {"L;", kVpfLittleEndian}, {"M;", kVpfBigEndian}, {"m;", kVpfBigEndian}, {"", kVpfLittleEndian}};
  for (const auto& [prefix, order] : cases) {
    spec.byteOrder = order == kVpfBigEndian ? vpftest::ByteOrder::kBig : vpftest::ByteOrder::kLittle;
    spec.headerOverride = prefix + "Big Table;-;id=I,1,P,Row Identifier,-,-,-,:v=R,2,N,-,-,-,-,:;";
    VpfTable table;
    ASSERT_EQ(Parse(spec, table), 20) << prefix;
    EXPECT_EQ(table.byteOrder, order) << prefix;
    // Without the character the first byte belongs to the description.
    EXPECT_EQ(table.description, "Big Table") << prefix;
  }
  spec.byteOrder = vpftest::ByteOrder::kLittle;
  // The order letter is taken even when no semicolon follows it, so a description that starts with
  // such a letter loses it.
  spec.headerOverride = "Lake Table;-;id=I,1,P,-,-,-,-,:;";
  VpfTable table;
  ASSERT_EQ(Parse(spec, table), 4);
  EXPECT_EQ(table.description, "ake Table");  // "L" is taken as the byte order
}

TEST(VpfParseHeader, RefusesUnservedColumnTypesAndEmptyRecords) {
  // Each type is tried before, between and after served columns, so a good neighbour on either
  // side must not hide the refusal. Lower case is folded for served types, so it is tried here
  // too.
  for (char type : {'C', 'B', 'Z', 'Y', 'K', 'Q', 'c', 'k'}) {
    for (int position = 0; position < 3; ++position) {
      TableSpec spec;
      spec.columns = {{"id", 'I', 1, 'P'}, {"nam", 'T', 8}};
      spec.columns.insert(spec.columns.begin() + position, Column{"coord", type, 1});
      VpfTable table;
      EXPECT_EQ(Parse(spec, table), 0) << type << " at " << position;
    }
  }
  // A record of no bytes would have length 0, which is also the refusal value. X stores nothing, a
  // count of 0 stores nothing, and a table without columns has nothing to store.
  TableSpec onlyNull;
  onlyNull.columns = {{"nothing", 'X', 1}};
  TableSpec zeroCounts;
  zeroCounts.columns = {{"a", 'I', 0}, {"b", 'T', 0}};
  TableSpec noColumns;
  for (const TableSpec* spec : {&onlyNull, &zeroCounts, &noColumns}) {
    VpfTable table;
    EXPECT_EQ(Parse(*spec, table), 0);
  }
}

TEST(VpfParseHeader, RecordLengthOfEveryType) {
  TableSpec spec;
  spec.columns = {{"t", 'T', 3}, {"i", 'I', 2}, {"s", 'S', 1}, {"f", 'F', 1},
                  {"r", 'R', 1}, {"d", 'D', 1}, {"x", 'X', 1}};
  VpfTable table;
  // T takes 1 byte per count, I 4, S 2, F 4, R 8 and D 20, while X adds nothing: 45 in all.
  EXPECT_EQ(Parse(spec, table), 3 + 8 + 2 + 4 + 8 + 20);
}

TEST(VpfParseHeader, GeometryServesCoordinatesAndTripletIds) {
  VpfReadOptions geometry;
  geometry.geometry = true;
  // Parse above passes no options, so this one hands over the geometry option as well.
  auto parse = [&](const TableSpec& spec, VpfTable& table) {
    const std::string bytes = vpftest::TableBytes(spec);
    return VpfParseHeader(table, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                          geometry);
  };
  TableSpec fixed;
  fixed.columns = {{"id", 'I', 1, 'P'}, {"c", 'C', 1}, {"z", 'Z', 2}, {"b", 'b', 1}, {"y", 'Y', 3}};
  VpfTable table;
  // C is two 4-byte numbers, Z three; B is two 8-byte numbers, Y three. Times their counts, and
  // with the 4-byte id, that is 124.
  EXPECT_EQ(parse(fixed, table), 4 + 8 + 24 + 16 + 72);
  EXPECT_EQ(table.columns[3].type, 'B');
  // A triplet id's size is in its own type byte: the rows become variable.
  for (int position = 0; position < 3; ++position) {
    TableSpec spec;
    spec.columns = {{"id", 'I', 1, 'P'}, {"c", 'C', 1}};
    spec.columns.insert(spec.columns.begin() + position, Column{"face", 'K', 1});
    VpfTable withTriplet;
    EXPECT_EQ(parse(spec, withTriplet), -1) << position;
  }
  // Every other refusal stays.
  TableSpec unknown;
  unknown.columns = {{"id", 'I', 1, 'P'}, {"q", 'Q', 1}};
  TableSpec onlyNull;
  // C is served with the option, but at count 0 it adds no bytes, so the record is still empty.
  onlyNull.columns = {{"nothing", 'X', 1}, {"c", 'C', 0}};
  for (const TableSpec* spec : {&unknown, &onlyNull}) {
    VpfTable refused;
    EXPECT_EQ(parse(*spec, refused), 0);
  }
}

// A length word (little-endian) and then the text.
std::string WithLength(const std::string& text) {
  std::uint32_t n = static_cast<std::uint32_t>(text.size());
  // The explicit size of 4 keeps the zero bytes of the length, which would end a C string. The
  // length counts the text only, not its own word.
  std::string bytes(reinterpret_cast<const char*>(&n), 4);
  return bytes + text;
}

TEST(VpfParseHeader, MalformedHeadersAreRefusedNotOverrun) {
  // The first length reads as -1 when signed; the second announces 64 bytes where 4 follow. The
  // WithLength cases announce their true size, so they get past the length and must fail in the
  // definitions.
  const std::string cases[] = {
      std::string("\xff\xff\xff\xff", 4) + "L;x;-;",  // negative length
      std::string("\x40\x00\x00\x00", 4) + "L;x;",    // longer than the bytes
      WithLength("L;d;-;n=I,99999999999,N,-,-,-,-,:;"),  // record length beyond 32 bits
      WithLength("L;d;-;n=I,-5,N,-,-,-,-,:;"),           // negative count
      WithLength("L;d;-;n=I,1,N,-,-,-,-,:::::;"),        // more colons than definitions
      WithLength("L;d;-;n=I;"),                          // definition never finished
      WithLength(";"),
  };
  for (const std::string& bytes : cases) {
    VpfTable table;
    // The message skips the binary length word; every case has at least those 4 bytes, so substr
    // cannot throw.
    EXPECT_EQ(VpfParseHeader(table, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()), 0)
        << bytes.substr(4);
  }
}

TEST(VpfIsTable, LastHeaderByteDecides) {
  vpftest::TempDir dir;
  TableSpec spec;
  spec.columns = {{"id", 'I', 1, 'P', "Row Identifier"}};
  spec.rows = {{1}, {2}};
  vpftest::WriteTable(dir.path(), "good.tbl", spec);
  spec.byteOrder = vpftest::ByteOrder::kBig;
  vpftest::WriteTable(dir.path(), "big.tbl", spec);
  spec.headerOverride = "L;Table;-;id=I,1,P,Row Identifier,-,-,-,:.";  // well formed but for the last byte
  vpftest::WriteTable(dir.path(), "bad.tbl", spec);
  vpftest::WriteBytes(dir.File("short"), std::string("\x10\x00", 2));
  vpftest::WriteBytes(dir.File("beyond"), std::string("\x40\x00\x00\x00L;;", 7));
  // Read as a little-endian length, "This" is about 1.9 billion, far beyond the file, so the
  // semicolon at its end does not make it a table.
  vpftest::WriteBytes(dir.File("notes.txt"), "This is not a table; it is text;");

  EXPECT_TRUE(VpfIsTable(dir.File("good.tbl")));
  EXPECT_TRUE(VpfIsTable(dir.File("big.tbl")));
  EXPECT_TRUE(VpfIsTable(dir.File("GOOD.TBL")));  // found without regard to case
  EXPECT_FALSE(VpfIsTable(dir.File("bad.tbl")));
  EXPECT_FALSE(VpfIsTable(dir.File("short")));
  EXPECT_FALSE(VpfIsTable(dir.File("beyond")));
  EXPECT_FALSE(VpfIsTable(dir.File("notes.txt")));
  EXPECT_FALSE(VpfIsTable(dir.File("missing")));
  // A directory exists under its path, so existence alone must not count as being a table.
  EXPECT_FALSE(VpfIsTable(dir.path()));
}

}  // namespace
