// The row ordinal of DISTINCT and OR-union records, the tie-break key of the
// file sorts, and the field encoding read back from a result file.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "exec/result_file.h"
#include "exec/sort.h"
#include "exec/sort_files.h"
#include "exec_test_util.h"
#include "platform/env.h"
#include "resources/messages.h"

namespace {

// The encoded text has no terminator, so the string is built from exactly kOrdinalWidth bytes.
// Callers must pass a number below kOrdinalLimit, since a refused number leaves nothing usable in
// the buffer.
std::string Ordinal(std::uint32_t n) {
  char out[kOrdinalWidth];
  EXPECT_TRUE(EncodeOrdinal(n, out)) << n;
  return std::string(out, kOrdinalWidth);
}

TEST(OrdinalTest, FixedWidthBase62WhoseByteOrderIsItsNumericOrder) {
  EXPECT_EQ(Ordinal(0), "00000");
  EXPECT_EQ(Ordinal(9), "00009");
  EXPECT_EQ(Ordinal(10), "0000A");
  EXPECT_EQ(Ordinal(61), "0000z");
  EXPECT_EQ(Ordinal(62), "00010");
  // 65535 is 17 * 3844 + 3 * 62 + 1, and digit 17 is H after 0-9 and A-G, which gives 00H31.
  EXPECT_EQ(Ordinal(65535), "00H31");
  EXPECT_EQ(Ordinal(65536), "00H32");
  // Five digits of base 62 end at 62^5 - 1, so the limit itself is the first number refused.
  EXPECT_EQ(Ordinal(kOrdinalLimit - 1), "zzzzz");
  char out[kOrdinalWidth];
  EXPECT_FALSE(EncodeOrdinal(kOrdinalLimit, out));

  // Neighbours across every digit boundary, and random pairs, compare as
  // bytes the way they compare as numbers; decoding gives the number back.
  std::mt19937 random(7);
  // The upper bound is kOrdinalLimit - 2 because the loop also encodes n + 1, which must still fit
  // in five digits.
  std::uniform_int_distribution<std::uint32_t> any(0, kOrdinalLimit - 2);
  // The fixed samples sit at the powers of 62, where a carry runs through the low digits: 3843 is
  // 000zz and its successor 3844 is 00100.
  std::vector<std::uint32_t> samples = {0, 61, 3843, 3844, 65535, 238327, 238328, 14776335,
                                        14776336, kOrdinalLimit - 2};
  for (int i = 0; i < 2000; ++i) samples.push_back(any(random));
  for (std::uint32_t n : samples) {
    const std::string a = Ordinal(n), b = Ordinal(n + 1);
    EXPECT_LT(std::memcmp(a.data(), b.data(), kOrdinalWidth), 0) << n;
    std::uint32_t back = 0;
    ASSERT_TRUE(DecodeOrdinal(a.data(), &back));
    EXPECT_EQ(back, n);
    const std::uint32_t m = any(random);
    const std::string c = Ordinal(m);
    const int bytes = std::memcmp(a.data(), c.data(), kOrdinalWidth);
    // This holds for m equal to n too, as both sides are then false.
    EXPECT_EQ(bytes < 0, n < m) << n << " " << m;
  }
  std::uint32_t back = 0;
  EXPECT_FALSE(DecodeOrdinal("00-00", &back));
}

// Records of a DISTINCT file past 65536 rows, shuffled as the duplicate
// sort leaves them, come back in reading order from the ordinal sort.
TEST(OrdinalTest, OrdinalSortRestoresReadingOrderPast65536Rows) {
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / "meridola_ordinal";
  std::filesystem::create_directories(dir);
  const std::string path = (dir / "records").string();
  constexpr std::uint32_t kRows = 200000;
  // The ordinal's 5 bytes and a 4-byte copy of the row number make the 9 bytes that F(FIX,9)
  // names. The copy is outside the sort key, so it shows independently where each record ended up.
  constexpr std::size_t kLength = kOrdinalWidth + 4;
  std::vector<std::uint32_t> order(kRows);
  for (std::uint32_t i = 0; i < kRows; ++i) order[i] = i;
  std::shuffle(order.begin(), order.end(), std::mt19937(11));
  {
    // The stream lives in its own block so that it is flushed and closed before SortFile opens the
    // same path.
    std::ofstream out(path, std::ios::binary);
    for (std::uint32_t row : order) {
      char record[kLength];
      ASSERT_TRUE(EncodeOrdinal(row, record));
      std::memcpy(record + kOrdinalWidth, &row, 4);
      out.write(record, kLength);
    }
  }
  // The sort reads and writes one path. Its 65536 bytes of memory hold 7281 records of 9 bytes, so
  // the 200000 records take 28 runs and the merge is tested as well.
  std::uint32_t count = 0;
  // The sort text the DISTINCT and OR-union steps use.
  ASSERT_EQ(exec::SortFile(path, path, "S(1,5,C,A)F(FIX,9)", count, 1 << 16), 0);
  ASSERT_EQ(count, kRows);
  std::ifstream in(path, std::ios::binary);
  for (std::uint32_t i = 0; i < kRows; ++i) {
    char record[kLength];
    ASSERT_TRUE(in.read(record, kLength));
    std::uint32_t row = 0;
    std::memcpy(&row, record + kOrdinalWidth, 4);
    ASSERT_EQ(row, i);
  }
  std::filesystem::remove_all(dir);
}

TEST(ExtraKeysTest, AppendedOrInPlaceOfAFullList) {
  using exec::ByteKey;
  using exec::WithExtraKeys;
  EXPECT_EQ(WithExtraKeys("S(1,10,C,A)F(FIX,20)", {ByteKey(1, 11)}, false),
            "S(1,10,C,A,1,11,C,A)F(FIX,20)");
  // The last argument matters only when the keys don't fit: here two and two make four, so they
  // are appended even with true, and the DUPO window stays as it was.
  EXPECT_EQ(WithExtraKeys("S(6,10,C,A,17,7,N,A)DUPO(B24,6,19)F(FIX,24)",
                          {ByteKey(6, 19), ByteKey(1, 5, true)}, true),
            "S(6,10,C,A,17,7,N,A,6,19,C,A,1,5,C,D)DUPO(B24,6,19)F(FIX,24)");
  // Nineteen keys leave room for one more, as a specification takes at most 20. One extra key is
  // appended. With two, false returns the text unchanged, while true drops the old keys and keeps
  // just the extra ones.
  std::string full = "S(";
  for (int i = 0; i < 19; ++i) full += (i ? "," : "") + std::to_string(1 + 9 * i) + ",8,E,D";
  full += ")F(FIX,180)";
  EXPECT_EQ(WithExtraKeys(full.c_str(), {ByteKey(1, 180)}, false),
            full.substr(0, full.find(')')) + ",1,180,C,A)F(FIX,180)");
  EXPECT_EQ(WithExtraKeys(full.c_str(), {ByteKey(1, 180), ByteKey(1, 5, true)}, false), full);
  EXPECT_EQ(WithExtraKeys(full.c_str(), {ByteKey(1, 180), ByteKey(1, 5, true)}, true),
            "S(1,180,C,A,1,5,C,D)F(FIX,180)");
  exec::SortSpec spec;
  EXPECT_EQ(exec::ParseSortSpec(WithExtraKeys("S(1,8,E,A)F(FIX,9)", {ByteKey(1, 9)}, false).c_str(),
                                spec),
            0);
  EXPECT_EQ(spec.keyCount, 2);
}

// Every value type written as a field and read back from a result file,
// NULLs included; texts lose trailing blanks only where their type says so.
TEST(FieldTest, EncodedValuesReadBack) {
  exectest::Statement s;
  // The record length is kept in the root select node, so the tree needs one although no query is
  // run.
  const NodeIndex select = s.Alloc(NodeKind::Select);
  s.tree.root = select;

  struct Field {
    NodeIndex node;
    std::uint32_t width;
  };
  std::vector<Field> fields;
  auto add = [&](NodeIndex n, std::uint32_t width) { fields.push_back({n, width}); };
  const NodeIndex text = s.Str("ab");
  add(text, 6);
  const NodeIndex varchar = s.Str("xy");
  s[varchar].sqlType = 12;
  add(varchar, 6);
  add(s.Num("-12.5", 5, 1), 7);
  add(s.Int(42), 8);
  add(s.Dbl(-0.25), 8);
  add(s.Date(2024, 2, 29), 10);
  add(s.Time(23, 59, 1), 8);
  // 23 is the length of 1999-12-31 23:59:58.125, so the fraction, given in nanoseconds, has no
  // digits beyond the milliseconds to lose.
  add(s.Stamp(1999, 12, 31, 23, 59, 58, 125000000), 23);
  add(s.NullOf(kValueChar), 4);
  add(s.NullOf(kValueInteger), 8);
  add(s.NullOf(kValueDate), 10);
  add(s.NullOf(kValueTimestamp), 23);

  std::vector<unsigned char> record;
  std::vector<std::uint32_t> positions;
  for (const Field& f : fields) {
    ASSERT_EQ(s.Eval(f.node), 0);
    // Positions count from 1, and each field takes its width plus a null byte: the first field has
    // position 1 and width 6, so the second starts at 8.
    positions.push_back(static_cast<std::uint32_t>(record.size() + 1));
    record.resize(record.size() + f.width + 1);
    ASSERT_EQ(EncodeField(s.tree, s[f.node], f.width, record.data() + positions.back() - 1), 0);
  }
  // The widths add up to 121 and the twelve null bytes bring the record to 133, so row 1 begins at
  // byte offset 133.
  s[select].select.sortRecordLength = static_cast<std::uint32_t>(record.size());
  EXPECT_EQ(std::string(reinterpret_cast<char*>(record.data()), 6), "ab    ");
  // A blank in the null byte marks a value that is not NULL.
  EXPECT_EQ(record[6], ' ');

  const int file = platform::CreateTempFile();
  ASSERT_GE(file, 0);
  // Two records, so the reads address the second one.
  ASSERT_EQ(platform::WriteFile(file, record.data(), record.size()),
            static_cast<long>(record.size()));
  ASSERT_EQ(platform::WriteFile(file, record.data(), record.size()),
            static_cast<long>(record.size()));
  s.tempFile = file;
  s.currentRow = 1;

  for (std::size_t i = 0; i < fields.size(); ++i) {
    // This is a copy, not a reference, because the node is overwritten before the read and the old
    // value is needed for comparison.
    const Node before = s[fields[i].node];
    Node& n = s[fields[i].node];
    // Texts are read into a buffer of width + 1 bytes.
    if (n.valueType == kValueChar || n.valueType == kValueNumeric) {
      n.value.offset = AllocString(s.tree, static_cast<std::int32_t>(fields[i].width + 1));
    } else {
      // The fill pattern, like the 7 in isNull below, makes a read that leaves the node untouched
      // fail the comparison.
      std::memset(&n.value, 0x5A, sizeof n.value);
    }
    n.isNull = 7;
    ASSERT_EQ(ReadRecordValue(s.cx, s[fields[i].node], positions[i], fields[i].width), 0) << i;
    const Node& after = s[fields[i].node];
    EXPECT_EQ(after.isNull, before.isNull) << i;
    if (after.isNull) continue;
    switch (after.valueType) {
      case kValueChar:
      case kValueNumeric:
        // A text node holds an offset, which now points to the new buffer, so texts are compared
        // by content after the loop.
        break;
      default:
        // Only the bytes the type uses are compared; those beyond may still hold the fill pattern.
        EXPECT_EQ(std::memcmp(&after.value, &before.value,
                              after.valueType == kValueTimestamp ? 16
                              : after.valueType == kValueDate || after.valueType == kValueTime
                                  ? 6
                                  : 8),
                  0)
            << i;
    }
  }
  EXPECT_EQ(s.Text(fields[0].node), "ab    ");  // CHAR keeps its blanks
  EXPECT_EQ(s.Text(fields[1].node), "xy");      // VARCHAR does not
  EXPECT_EQ(s.Text(fields[2].node), "-12.5");   // nor NUMERIC

  // A damaged null byte and a read past the end are failures.
  s.currentRow = 2;
  // Rows count from 0 and the file has two, so row 2 lies past its end.
  EXPECT_EQ(ReadRecordValue(s.cx, s[fields[3].node], positions[3], 8), kErrOrderBy);
  s.currentRow = 0;
  // One byte too far, the null byte is taken from the start of the next field, the double -0.25,
  // and is not a valid marker.
  EXPECT_EQ(ReadRecordValue(s.cx, s[fields[3].node], positions[3] + 1, 8), kErrOrderBy);

  ExecContext& cx = s.cx;
  DiscardResultFile(cx);
  EXPECT_EQ(s.tempFile, -1);
  // The saved descriptor no longer works, which shows that the file was closed and not merely
  // forgotten by the statement.
  EXPECT_EQ(platform::SeekFile(file, 0, 0), -1);
}

TEST(FieldTest, ValuesLongerThanTheirFieldAreRefused) {
  exectest::Statement s;
  const NodeIndex text = s.Str("abcdef");
  ASSERT_EQ(s.Eval(text), 0);
  unsigned char out[8];
  EXPECT_EQ(EncodeField(s.tree, s[text], 4, out), kErrOrderBy);
  // The text has 7 characters for a field of 6. It must be refused, not cut, since a shortened
  // number would be a different value.
  const NodeIndex wide = s.Num("12345.5", 6, 1);
  ASSERT_EQ(s.Eval(wide), 0);
  EXPECT_EQ(EncodeField(s.tree, s[wide], 6, out), kErrOrderBy);
}

}  // namespace
