// The sort utility on real files: specification parsing, the key orders, the
// merge of many runs (forced with a small memory size) and duplicate dropping.
#include "exec/sort.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "platform/env.h"
#include "resources/messages.h"

namespace fs = std::filesystem;
using exec::CompareRecords;
using exec::ParseSortSpec;
using exec::SortFile;
using exec::SortSpec;

namespace {

using Records = std::vector<std::string>;

class SortFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("meridola_sort_" + std::to_string(::getpid()));
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string Path(const char* name) const { return (dir_ / name).string(); }
  void Write(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
  }
  std::string Read(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
  }
  static std::string Join(const Records& records) {
    std::string s;
    for (const auto& r : records) s += r;
    return s;
  }
  static Records Split(const std::string& bytes, std::size_t length) {
    Records r;
    for (std::size_t i = 0; i + length <= bytes.size(); i += length) r.push_back(bytes.substr(i, length));
    return r;
  }

  // Sorts `records` from "in" into an empty "out" with `memory` bytes (0: the
  // default); returns the code, the output records and the count.
  int Sort(const Records& records, const char* spec, Records& sorted, std::uint32_t& count,
           std::size_t memory = 0) {
    Write(Path("in"), Join(records));
    Write(Path("out"), "");
    count = 12345;
    const int rc = memory ? SortFile(Path("in"), Path("out"), spec, count, memory)
                          : SortFile(Path("in"), Path("out"), spec, count);
    sorted = Split(Read(Path("out")), records.empty() ? 1 : records[0].size());
    return rc;
  }

  fs::path dir_;
};

std::string Double(double v) {
  std::string s(sizeof v, '\0');
  std::memcpy(s.data(), &v, sizeof v);
  return s;
}

SortSpec Parsed(const char* text) {
  SortSpec spec;
  EXPECT_EQ(ParseSortSpec(text, spec), 0) << text;
  return spec;
}

// 0 when a sorts before b under spec.
int Before(const SortSpec& spec, const std::string& a, const std::string& b) {
  return CompareRecords(spec, reinterpret_cast<const unsigned char*>(a.data()),
                        reinterpret_cast<const unsigned char*>(b.data()));
}

TEST(SortSpec, ParsesKeysLengthAndDuplicateWindow) {
  SortSpec s = Parsed("S(1,10,C,D,12,8,E,A)F(FIX,24)");
  EXPECT_EQ(s.recordLength, 24);
  ASSERT_EQ(s.keyCount, 2);
  EXPECT_EQ(s.keys[0].start, 0);
  EXPECT_EQ(s.keys[0].length, 10);
  EXPECT_EQ(s.keys[0].type, 'C');
  EXPECT_EQ(s.keys[0].descending, 1u);
  EXPECT_EQ(s.keys[1].start, 11);
  EXPECT_EQ(s.keys[1].type, 'E');
  EXPECT_EQ(s.keys[1].descending, 0u);
  EXPECT_EQ(s.dupLength, 0);

  s = Parsed("S(6,10,C,A,17,7,N,A)DUPO(B24,6,19)F(FIX,24)");
  EXPECT_EQ(s.dupStart, 5);
  EXPECT_EQ(s.dupLength, 19);
  EXPECT_EQ(s.keys[1].type, 'N');

  s = Parsed("W(1,2,3)S(6,4,W,A)DUPO(B9,6,4)F(FIX,9)");
  ASSERT_EQ(s.keyCount, 1);
  EXPECT_EQ(s.keys[0].type, 'C');  // W compares as bytes
  EXPECT_EQ(s.recordLength, 9);
}

TEST(SortSpec, RefusesWhatCannotBeSorted) {
  std::string keys20 = "S(", keys21;
  for (int i = 0; i < 20; ++i) keys20 += std::string(i ? "," : "") + std::to_string(i + 1) + ",1,C,A";
  keys21 = keys20 + ",21,1,C,A)F(FIX,21)";
  keys20 += ")F(FIX,21)";
  SortSpec spec;
  EXPECT_EQ(ParseSortSpec(keys20.c_str(), spec), 0);
  EXPECT_EQ(spec.keyCount, 20);
  for (const char* bad : {keys21.c_str(),
                          "S(1,5,C,A)",                // no record length
                          "S(1,5,C,A)F(FIX,0)",        // empty records
                          "S(1,5,C,A)F(FIX,4)",        // key past the record
                          "S(0,5,C,A)F(FIX,9)",        // positions start at 1
                          "S(1,5,X,A)F(FIX,9)",        // unknown type
                          "S(1,4,E,A)F(FIX,9)",        // a double has 8 bytes
                          "S(1,5,C,A)DUPO(B9,6,5)F(FIX,9)",  // window past the record
                          "S(1,5,C,A)F(FIX,70000)",    // does not fit
                          "S(1,5,C"}) {
    EXPECT_EQ(ParseSortSpec(bad, spec), kErrOrderBy) << bad;
  }
}

TEST(CompareRecords, KeyOrders) {
  const SortSpec n = Parsed("S(1,5,N,A)F(FIX,5)");
  // Each text sorts strictly before the next one.
  const Records ascending = {"-12  ", "-5   ", "-1.5 ", "-1.2 ", "-.5  ", "     ", ".5   ",
                             "7    ", "12   ", "12.25", "12.5 ", "00007", "00012"};
  for (std::size_t i = 0; i + 1 < ascending.size(); ++i) {
    EXPECT_EQ(Before(n, ascending[i], ascending[i + 1]), 0) << ascending[i] << " < " << ascending[i + 1];
    EXPECT_EQ(Before(n, ascending[i + 1], ascending[i]), 1) << ascending[i + 1];
  }
  EXPECT_EQ(Before(n, "12   ", "12   "), 1);  // equal: not strictly before

  const SortSpec nd = Parsed("S(1,5,N,D)F(FIX,5)");
  EXPECT_EQ(Before(nd, "12   ", ".5   "), 0);
  EXPECT_EQ(Before(nd, ".5   ", "12   "), 1);

  const SortSpec e = Parsed("S(1,8,E,A)F(FIX,8)");
  EXPECT_EQ(Before(e, Double(-1.0), Double(0.25)), 0);
  EXPECT_EQ(Before(e, Double(1e10), Double(0.25)), 1);

  const SortSpec c = Parsed("S(1,2,C,A)F(FIX,2)");
  EXPECT_EQ(Before(c, "a\x7f", "a\x80"), 0);  // bytes compare unsigned
  EXPECT_EQ(Before(c, "b ", "a\x80"), 1);

  const SortSpec none = Parsed("F(FIX,2)");
  EXPECT_EQ(Before(none, "aa", "bb"), 1);
}

TEST_F(SortFileTest, EmptyInputGivesEmptyOutput) {
  Write(Path("in"), "");
  Write(Path("out"), "left over from before");
  std::uint32_t count = 7;
  ASSERT_EQ(SortFile(Path("in"), Path("out"), "S(1,5,N,A)F(FIX,9)", count), 0);
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(Read(Path("out")), "");
}

TEST_F(SortFileTest, NumberKeysAndDescendingSecondKey) {
  // Number texts in 5 bytes, then a 4-byte text key sorted descending.
  const Records in = {"12   bbbb", "00012aaaa", ".5   zzzz", "-5   aaaa", "00007aaaa",
                      "12   dddd", ".5   aaaa", "12   cccc", "-5   bbbb", "00012zzzz"};
  for (std::size_t memory : {std::size_t{0}, std::size_t{27}}) {  // one run; runs of 3
    Records out;
    std::uint32_t count = 0;
    ASSERT_EQ(Sort(in, "S(1,5,N,A,6,4,C,D)F(FIX,9)", out, count, memory), 0);
    EXPECT_EQ(count, 10u);
    EXPECT_EQ(out, (Records{"-5   bbbb", "-5   aaaa", ".5   zzzz", ".5   aaaa", "12   dddd",
                            "12   cccc", "12   bbbb", "00007aaaa", "00012zzzz", "00012aaaa"}))
        << "memory " << memory;
  }
}

TEST_F(SortFileTest, DuplicateWindowKeepsTheLastOfEachRun) {
  // Sorted on the window (bytes 6 to 9) and then on bytes 1 to 5, so the
  // last of each set of duplicates is known.
  const Records in = {"cccccXXXX", "eeeeeZZZZ", "aaaaaXXXX", "dddddYYYY", "bbbbbXXXX",
                      "fffffZZZZ", "gggggWWWW"};
  for (std::size_t memory : {std::size_t{0}, std::size_t{18}, std::size_t{27}}) {
    Records out;
    std::uint32_t count = 0;
    ASSERT_EQ(Sort(in, "S(6,4,C,A,1,5,C,A)DUPO(B9,6,4)F(FIX,9)", out, count, memory), 0);
    EXPECT_EQ(count, 4u) << "memory " << memory;
    EXPECT_EQ(out, (Records{"gggggWWWW", "cccccXXXX", "dddddYYYY", "fffffZZZZ"}))
        << "memory " << memory;
  }
}

TEST_F(SortFileTest, SortsInPlace) {
  Write(Path("in"), "3cc1aa2bb1zz");
  std::uint32_t count = 0;
  ASSERT_EQ(SortFile(Path("in"), Path("in"), "S(1,1,C,A,2,2,C,A)F(FIX,3)", count, 6), 0);
  EXPECT_EQ(count, 4u);
  EXPECT_EQ(Read(Path("in")), "1aa1zz2bb3cc");
  // With duplicate dropping the file also gets shorter.
  ASSERT_EQ(SortFile(Path("in"), Path("in"), "S(1,1,C,A)DUPO(B3,1,1)F(FIX,3)", count), 0);
  EXPECT_EQ(count, 3u);
  EXPECT_EQ(Read(Path("in")).size(), 9u);
}

TEST_F(SortFileTest, FailuresGive1045) {
  std::uint32_t count = 0;
  Write(Path("in"), "0123456789");  // not a multiple of 3
  Write(Path("out"), "");
  EXPECT_EQ(SortFile(Path("in"), Path("out"), "S(1,1,C,A)F(FIX,3)", count), kErrOrderBy);
  EXPECT_EQ(SortFile(Path("in"), Path("out"), "S(1,1,C,A)F(FIX,5)", count), 0);
  std::string keys21 = "S(";
  for (int i = 0; i < 21; ++i) keys21 += std::string(i ? "," : "") + std::to_string(i + 1) + ",1,C,A";
  keys21 += ")F(FIX,21)";
  Write(Path("in"), std::string(42, 'x'));
  EXPECT_EQ(SortFile(Path("in"), Path("out"), keys21.c_str(), count), kErrOrderBy);
  EXPECT_EQ(SortFile(Path("missing"), Path("out"), "S(1,1,C,A)F(FIX,3)", count), kErrOrderBy);
  EXPECT_EQ(SortFile(Path("in"), Path("missing"), "S(1,1,C,A)F(FIX,3)", count), kErrOrderBy);
}

// Random records: a number text, a descending double and a unique id as the
// last key, so the sorted order is unique and std::sort with the same
// comparison is the reference.
constexpr const char* kRandomSpec = "S(1,6,N,A,7,8,E,D,15,6,C,A)F(FIX,20)";
constexpr const char* kRandomDupSpec = "S(1,6,N,A,7,8,E,D,15,6,C,A)DUPO(B20,1,6)F(FIX,20)";

Records RandomRecords(std::mt19937& rng, std::size_t n) {
  std::uniform_int_distribution<int> whole(-30, 30), fraction(0, 9), kind(0, 2), small(0, 3);
  std::vector<int> ids(n);
  for (std::size_t i = 0; i < n; ++i) ids[i] = static_cast<int>(i);
  std::shuffle(ids.begin(), ids.end(), rng);
  Records r;
  for (std::size_t i = 0; i < n; ++i) {
    // Decimal text form: no leading zeros, ".5" below one, "" for zero.
    const int w = whole(rng), f = fraction(rng);
    std::string text = w < 0 ? "-" : "";
    if (w != 0) text += std::to_string(std::abs(w));
    if (kind(rng) == 0 && f != 0) text += "." + std::to_string(f);
    text.resize(6, ' ');
    char id[7];
    std::snprintf(id, sizeof id, "%06d", ids[i]);
    r.push_back(text + Double(small(rng) * 0.5) + id);
  }
  return r;
}

TEST_F(SortFileTest, RandomFilesMatchAReferenceSortOverManyRuns) {
  std::mt19937 rng(20261224);
  for (std::size_t n : {1u, 2u, 5u, 40u, 333u}) {
    const Records in = RandomRecords(rng, n);
    const SortSpec plain = Parsed(kRandomSpec);
    Records expected = in;
    std::sort(expected.begin(), expected.end(),
              [&](const std::string& a, const std::string& b) { return Before(plain, a, b) == 0; });
    Records expectedDup;
    for (std::size_t i = 0; i < expected.size(); ++i)
      if (i + 1 == expected.size() || expected[i].compare(0, 6, expected[i + 1], 0, 6) != 0)
        expectedDup.push_back(expected[i]);
    // 2 and 3 records per run need several merge passes; 0 is the default.
    for (std::size_t perRun : {2u, 3u, 7u, 64u, 0u}) {
      Records out;
      std::uint32_t count = 0;
      ASSERT_EQ(Sort(in, kRandomSpec, out, count, perRun * 20), 0);
      EXPECT_EQ(count, n);
      EXPECT_EQ(out, expected) << n << " records, " << perRun << " per run";
      ASSERT_EQ(Sort(in, kRandomDupSpec, out, count, perRun * 20), 0);
      EXPECT_EQ(count, expectedDup.size());
      EXPECT_EQ(out, expectedDup) << n << " records, " << perRun << " per run, DUPO";
    }
    // The number key really is numeric order.
    for (std::size_t i = 0; i + 1 < expected.size(); ++i)
      EXPECT_LE(std::atof(expected[i].substr(0, 6).c_str()),
                std::atof(expected[i + 1].substr(0, 6).c_str()));
  }
}

TEST_F(SortFileTest, EqualRecordsOfDifferentRunsKeepTheirRunOrder) {
  // Keys only on byte 1; bytes 2 to 5 hold the input position. Within a run
  // the order of equal keys is not defined, across runs it is.
  std::mt19937 rng(7);
  Records in;
  for (int i = 0; i < 500; ++i) {
    char rec[6];
    std::snprintf(rec, sizeof rec, "%c%04d", 'a' + static_cast<int>(rng() % 4), i);
    in.push_back(rec);
  }
  for (std::size_t perRun : {2u, 3u, 10u, 128u}) {
    Records out;
    std::uint32_t count = 0;
    ASSERT_EQ(Sort(in, "S(1,1,C,A)F(FIX,5)", out, count, perRun * 5), 0);
    ASSERT_EQ(count, in.size());
    Records a = in, b = out;
    std::sort(a.begin(), a.end());
    std::sort(b.begin(), b.end());
    EXPECT_EQ(a, b) << "not the same records";
    for (std::size_t i = 0; i + 1 < out.size(); ++i) {
      ASSERT_LE(out[i][0], out[i + 1][0]) << i;
      if (out[i][0] == out[i + 1][0]) {
        EXPECT_LE(std::stoi(out[i].substr(1)) / perRun, std::stoi(out[i + 1].substr(1)) / perRun)
            << perRun << " per run, at " << i;
      }
    }
  }
}

// The in-run order of equal records as the run quicksort defines it: the
// pivot a median of three (of nine, spread, for longer parts) moved to lo,
// scans from both ends, the left part sorted before the right one.
void ReferenceQuicksort(const SortSpec& spec, Records& run) {
  Records slot(run.size() + 1);
  std::copy(run.begin(), run.end(), slot.begin() + 1);
  const std::size_t n = run.size();
  std::vector<std::pair<std::size_t, std::size_t>> stack;
  if (n > 1) stack.emplace_back(1, n);
  while (!stack.empty()) {
    auto [lo, hi] = stack.back();
    stack.pop_back();
    if (hi - lo >= 2) {
      auto median = [&](std::size_t a, std::size_t b, std::size_t c) {
        auto before = [&](std::size_t x, std::size_t y) { return Before(spec, slot[x], slot[y]) == 0; };
        if (before(a, b)) return before(b, c) ? b : (before(a, c) ? c : a);
        return before(a, c) ? a : (before(b, c) ? c : b);
      };
      const std::size_t mid = lo + (hi - lo) / 2, d = (hi - lo + 1) / 8;
      const std::size_t m = hi - lo < 40 ? median(lo, mid, hi)
                                         : median(median(lo, lo + d, lo + 2 * d), median(mid - d, mid, mid + d),
                                                  median(hi - 2 * d, hi - d, hi));
      if (m != lo) std::swap(slot[lo], slot[m]);
    }
    std::size_t i = lo, j = hi + 1;
    for (;;) {
      do ++i; while (i <= n && Before(spec, slot[i], slot[lo]) == 0);
      do --j; while (j > 0 && Before(spec, slot[lo], slot[j]) == 0);
      if (j <= i) break;
      std::swap(slot[i], slot[j]);
    }
    if (j != lo) std::swap(slot[lo], slot[j]);
    if (hi > j + 1) stack.emplace_back(j + 1, hi);
    if (j > lo + 1) stack.emplace_back(lo, j - 1);
  }
  std::copy(slot.begin() + 1, slot.end(), run.begin());
}

TEST_F(SortFileTest, EqualRecordsComeOutInTheOrderOfRunSortAndStableMerge) {
  // Many equal keys and distinct payloads: every byte of the output is
  // defined by the run partition, the run quicksort and a stable merge.
  // Short byte keys; and doubles (zeros of both signs, which are equal, an
  // infinity and now and then a NaN, which equals everything) before a byte
  // key longer than 8 bytes whose first 8 bytes are all alike. (With a NaN
  // the keys have no order a merge could keep, so those records make one
  // run.)
  std::mt19937 rng(11);
  Records letters, doubles, nans;
  const double values[] = {-0.0, 0.0, 1.5, -2.0, 1e300 * 10, 1.5};
  for (int i = 0; i < 700; ++i) {
    char rec[7];
    std::snprintf(rec, sizeof rec, "%c%c%04d", 'a' + static_cast<int>(rng() % 3),
                  'a' + static_cast<int>(rng() % 2), i);
    letters.push_back(rec);
    const double v = values[rng() % 6];
    char tail[15];
    std::snprintf(tail, sizeof tail, "prefixAB%c%c%04d", 'a' + static_cast<int>(rng() % 2),
                  'a' + static_cast<int>(rng() % 2), i);
    doubles.push_back(Double(v) + tail);
    nans.push_back(Double(i % 60 == 7 ? std::nan("") : v) + tail);
  }
  // Keys that are all doubles and short byte keys, distinct, sort by their
  // prefixes alone; one pair of equal keys sends such a run back to the
  // quicksort.
  std::vector<int> ids(700);
  for (int i = 0; i < 700; ++i) ids[i] = i;
  std::shuffle(ids.begin(), ids.end(), rng);
  Records distinct, onePair;
  for (int i = 0; i < 700; ++i) {
    char tail[9];
    std::snprintf(tail, sizeof tail, "%04d%04d", ids[i], i);
    distinct.push_back(Double(values[rng() % 6] + (rng() % 2 ? 0.0 : 0.5)) + tail);
  }
  onePair = distinct;
  onePair[400].replace(0, 12, onePair[100], 0, 12);
  const struct {
    const Records& in;
    const char* spec;
    bool oneRun;
  } cases[] = {{letters, "S(1,1,C,A,2,1,C,D)F(FIX,6)", false},
               {doubles, "S(1,8,E,D,9,10,C,A)F(FIX,22)", false},
               {nans, "S(1,8,E,D,9,10,C,A)F(FIX,22)", true},
               {distinct, "S(1,8,E,D,9,4,C,A)F(FIX,16)", false},
               {onePair, "S(1,8,E,D,9,4,C,A)F(FIX,16)", false},
               {distinct, "S(9,4,C,D)F(FIX,16)", false}};
  for (const auto& c : cases) {
    const Records& in = c.in;
    const char* spec = c.spec;
    const SortSpec parsed = Parsed(spec);
    for (std::size_t perRun : {2u, 3u, 9u, 100u, 700u}) {
      if (c.oneRun && perRun < in.size()) continue;
      Records expected;
      for (std::size_t first = 0; first < in.size(); first += perRun) {
        Records run(in.begin() + first, in.begin() + std::min(in.size(), first + perRun));
        ReferenceQuicksort(parsed, run);
        expected.insert(expected.end(), run.begin(), run.end());
      }
      std::stable_sort(expected.begin(), expected.end(), [&](const std::string& a, const std::string& b) {
        return Before(parsed, a, b) == 0;
      });
      Records out;
      std::uint32_t count = 0;
      ASSERT_EQ(Sort(in, spec, out, count, perRun * in[0].size()), 0);
      EXPECT_TRUE(out == expected) << spec << ", " << perRun << " per run";
    }
  }
}

TEST_F(SortFileTest, InputAlreadyInOrderOrReversed) {
  // Files whose records arrive in key order, or in reverse, are the common
  // case of grouping on an ordered column; they must sort like any other.
  Records ascending;
  for (int i = 0; i < 200000; ++i) {
    char rec[10];
    std::snprintf(rec, sizeof rec, "%09d", i);
    ascending.push_back(rec);
  }
  Records descending(ascending.rbegin(), ascending.rend());
  for (const Records* in : {&ascending, &descending}) {
    Records out;
    std::uint32_t count = 0;
    ASSERT_EQ(Sort(*in, "S(1,9,C,A)F(FIX,9)", out, count, 4u << 20), 0);
    ASSERT_EQ(count, in->size());
    EXPECT_TRUE(out == ascending);
  }
}

TEST_F(SortFileTest, RunsAlreadyInOrderByTheirLowKeyBytes) {
  // Distinct keys of a double and 4 bytes, sorted by radix passes; rows that
  // arrive in the order of the second key (as row numbers do), or of its
  // lowest byte only, or of the lowest bytes of the whole key, must still
  // come out in the order of both keys. In lowByteOnly the last byte never
  // falls and the byte before it is shuffled.
  std::mt19937 rng(5);
  auto record = [](double first, std::uint32_t second) {
    std::string r = Double(first);
    for (int shift = 24; shift >= 0; shift -= 8) r += static_cast<char>(second >> shift & 0xFF);
    return r;
  };
  Records byRow, lowByteOnly, lowKeyOnly;
  for (std::uint32_t i = 0; i < 6000; ++i) {
    byRow.push_back(record(7.5 + (i % 10) * 0.25, i));
    lowKeyOnly.push_back(record(i % 3 == 0 ? -0.0 : (i % 3 == 1 ? 2.0 : -8.0), i));
  }
  for (std::uint32_t lo = 0; lo < 250; ++lo) {
    std::vector<std::uint32_t> hi(24);
    for (std::uint32_t k = 0; k < hi.size(); ++k) hi[k] = k * 10;
    std::shuffle(hi.begin(), hi.end(), rng);
    for (std::uint32_t h : hi) lowByteOnly.push_back(record(1.0, h << 8 | lo));
  }
  for (const Records* in : {&byRow, &lowByteOnly, &lowKeyOnly})
    for (const char* spec : {"S(1,8,E,A,9,4,C,A)F(FIX,12)", "S(1,8,E,D,9,4,C,A)F(FIX,12)",
                             "S(9,4,C,A)F(FIX,12)", "S(9,4,C,D,1,8,E,A)F(FIX,12)"})
      for (std::size_t perRun : {100u, 1000u, 0u}) {
        const SortSpec parsed = Parsed(spec);
        Records expected = *in;
        std::stable_sort(expected.begin(), expected.end(), [&](const std::string& a, const std::string& b) {
          return Before(parsed, a, b) == 0;
        });
        Records out;
        std::uint32_t count = 0;
        ASSERT_EQ(Sort(*in, spec, out, count, perRun * 12), 0);
        EXPECT_TRUE(out == expected) << spec << ", " << perRun << " per run";
      }
}

TEST_F(SortFileTest, FileLargerThanTheDefaultMemory) {
  // 5 MB of 20-byte records: two runs of the default size.
  std::mt19937 rng(3);
  const Records in = RandomRecords(rng, 250000);
  const SortSpec plain = Parsed(kRandomSpec);
  Records expected = in;
  std::sort(expected.begin(), expected.end(),
            [&](const std::string& a, const std::string& b) { return Before(plain, a, b) == 0; });
  Records out;
  std::uint32_t count = 0;
  ASSERT_EQ(Sort(in, kRandomSpec, out, count), 0);
  EXPECT_EQ(count, in.size());
  EXPECT_TRUE(out == expected);
}

TEST_F(SortFileTest, RunSorterGivesTheBytesOfSortFile) {
  // Records appended one by one come out exactly as SortFile sorts a file of
  // them with the same memory: also the order of equal keys, which depends
  // on the runs, and the records DUPO keeps.
  std::mt19937 rng(11);
  std::uniform_int_distribution<int> letter(0, 3);
  Records ties;
  for (int i = 0; i < 2000; ++i) {
    char r[6];
    std::snprintf(r, sizeof r, "%c%04d", 'a' + letter(rng), i);
    ties.push_back(r);
  }
  const struct {
    Records records;
    const char* spec;
  } cases[] = {{ties, "S(1,1,C,A)F(FIX,5)"},
               {ties, "S(1,1,C,D)DUPO(B5,1,1)F(FIX,5)"},
               {RandomRecords(rng, 3000), kRandomSpec},
               {RandomRecords(rng, 3000), kRandomDupSpec},
               {{}, kRandomSpec}};
  for (const auto& c : cases) {
    const std::size_t length = c.records.empty() ? 20 : c.records[0].size();
    for (std::size_t perRun : {2u, 3u, 64u, 1000u, 1999u, 2000u, 5000u, 0u}) {
      const std::size_t memory = perRun ? perRun * length : exec::kSortMemory;
      Records expected;
      std::uint32_t expectedCount = 0;
      ASSERT_EQ(Sort(c.records, c.spec, expected, expectedCount, memory), 0);
      exec::RunSorter sorter(c.spec, memory);
      ASSERT_TRUE(sorter.ok());
      for (const auto& r : c.records)
        ASSERT_EQ(sorter.Append(reinterpret_cast<const unsigned char*>(r.data())), 0);
      // The output is written from its start and cut to the sorted records.
      Write(Path("direct"), std::string(length * 3, 'z'));
      const int out = platform::OpenFile(Path("direct").c_str(), true);
      ASSERT_GE(out, 0);
      std::uint32_t count = 12345;
      EXPECT_EQ(sorter.Finish(out, count), 0);
      platform::CloseFile(out);
      EXPECT_EQ(count, expectedCount) << c.spec << ", " << perRun << " per run";
      EXPECT_TRUE(Split(Read(Path("direct")), length) == expected) << c.spec << ", " << perRun << " per run";
      // Read in order instead of written: the same records, in pieces of
      // any size, then nothing more.
      exec::RunSorter reader(c.spec, memory);
      for (const auto& r : c.records)
        ASSERT_EQ(reader.Append(reinterpret_cast<const unsigned char*>(r.data())), 0);
      if (reader.DropsDuplicates()) {
        EXPECT_EQ(reader.FinishInOrder(count), kErrOrderBy);
        continue;
      }
      ASSERT_EQ(reader.FinishInOrder(count), 0);
      EXPECT_EQ(count, expectedCount);
      std::string bytes;
      std::vector<unsigned char> piece(7 * length);
      for (std::size_t most = 1, got = 1; got != 0; most = most % 7 + 1) {
        ASSERT_EQ(reader.Read(piece.data(), most, got), 0);
        ASSERT_LE(got, most);
        bytes.append(reinterpret_cast<const char*>(piece.data()), got * length);
      }
      EXPECT_TRUE(Split(bytes, length) == expected) << c.spec << ", " << perRun << " per run, read";
    }
  }
  exec::RunSorter bad("S(1,2,Q,A)F(FIX,5)");
  EXPECT_FALSE(bad.ok());
  const unsigned char record[5] = {};
  EXPECT_EQ(bad.Append(record), kErrOrderBy);
}

TEST_F(SortFileTest, RunSorterKeepingItsRunsInMemoryGivesTheBytesOfSortFile) {
  // Runs big enough that several could be merged at once, kept in memory
  // (none; the first, the next ones beside it in the scratch file, and all
  // of them there once more runs come than a merge takes at once; every
  // one): the records come out exactly as SortFile sorts them, read in
  // order or written to a file. Rows in id order sorted by a number of few
  // values, then the id, give the merge long stretches of one run's records
  // in a row; equal numbers alone keep the order of their runs; a NaN now
  // and then (which equals everything) leaves the merge no order it could
  // hand out a stretch at a time, nor one that merging in steps (more runs
  // than a merge takes at once, with the smaller runs) would keep; and
  // random records.
  constexpr std::size_t kMemory = 1u << 20, kSmaller = 256u << 10;
  Records stretches, withNans;
  for (std::uint32_t i = 0; i < 300000; ++i) {
    const char id[4] = {static_cast<char>(i >> 24), static_cast<char>(i >> 16),
                        static_cast<char>(i >> 8), static_cast<char>(i)};
    const double width = 7.5 + (i % 10) * 0.25;
    stretches.push_back(Double(width) + std::string(id, 4));
    withNans.push_back(Double(i % 9973 == 17 ? std::nan("") : width) + std::string(id, 4));
  }
  std::mt19937 rng(5);
  const struct {
    Records records;
    const char* spec;
    std::size_t memory;
  } cases[] = {{stretches, "S(1,8,E,A,9,4,C,A)F(FIX,12)", kMemory},
               {stretches, "S(1,8,E,D,9,4,C,D)F(FIX,12)", kMemory},
               {stretches, "S(1,8,E,A)F(FIX,12)", kMemory},
               {withNans, "S(1,8,E,A,9,4,C,A)F(FIX,12)", kMemory},
               {withNans, "S(1,8,E,A,9,4,C,A)F(FIX,12)", kSmaller},
               {RandomRecords(rng, 200000), kRandomSpec, kMemory}};
  for (const auto& c : cases) {
    const std::size_t length = c.records[0].size();
    Records expected;
    std::uint32_t expectedCount = 0;
    ASSERT_EQ(Sort(c.records, c.spec, expected, expectedCount, c.memory), 0);
    const std::size_t run = c.memory / length * length;
    for (std::size_t keep : {std::size_t{0}, run, std::size_t{1} << 30}) {
      const std::string where = std::string(c.spec) + ", " + std::to_string(c.memory) +
                                " per run, keep " + std::to_string(keep);
      exec::RunSorter reader(c.spec, c.memory, keep);
      for (const auto& r : c.records)
        ASSERT_EQ(reader.Append(reinterpret_cast<const unsigned char*>(r.data())), 0);
      std::uint32_t count = 0;
      ASSERT_EQ(reader.FinishInOrder(count), 0);
      EXPECT_EQ(count, expectedCount) << where;
      std::string bytes;
      std::vector<unsigned char> piece(1000 * length);
      for (std::size_t most = 1, got = 1; got != 0; most = most * 3 % 1000 + 1) {
        ASSERT_EQ(reader.Read(piece.data(), most, got), 0);
        ASSERT_LE(got, most);
        bytes.append(reinterpret_cast<const char*>(piece.data()), got * length);
      }
      EXPECT_TRUE(Split(bytes, length) == expected) << where << ", read";
      exec::RunSorter writer(c.spec, c.memory, keep);
      for (const auto& r : c.records)
        ASSERT_EQ(writer.Append(reinterpret_cast<const unsigned char*>(r.data())), 0);
      Write(Path("kept"), std::string(length * 3, 'z'));
      const int out = platform::OpenFile(Path("kept").c_str(), true);
      ASSERT_GE(out, 0);
      EXPECT_EQ(writer.Finish(out, count), 0) << where;
      platform::CloseFile(out);
      EXPECT_EQ(count, expectedCount) << where;
      EXPECT_TRUE(Split(Read(Path("kept")), length) == expected) << where << ", written";
    }
  }
}

}  // namespace
