// DISTINCT past its key set's memory: the keys go to the spill file in
// sorted runs, merged (up to the most runs merged at once) or sorted by the
// sort utility (more runs). Both give the records the set gives when every
// key fits, in the same order, with one record per distinct value. (Their
// ordinals may differ: they only need to keep the reading order.)
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "exec/execute.h"
#include "exec/sort_files.h"
#include "exec_stmt.h"
#include "isam/isam.h"
#include "platform/env.h"
#include "sql/analysis.h"
#include "sql/parser.h"
#include "sql/plan.h"
#include "vpf_writer.h"

namespace {

constexpr int kRows = 6000;

// Row i: k = i * 37 mod 1000 (NULL every 101st row), s one of three texts;
// the pairs repeat every 3000 rows.
vpftest::Value KeyOf(int i) { return i % 101 == 0 ? vpftest::Null() : vpftest::Value((i * 37) % 1000); }
const char* TextOf(int i) {
  static const char* const texts[] = {"ab", "b", "abc"};
  return texts[i % 3];
}

class DistinctRowsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directory(db_);
    vpftest::TableSpec t;
    t.columns = {{"id", 'I', 1, 'P'}, {"k", 'I', 1}, {"s", 'T', 3}};
    for (int i = 0; i < kRows; ++i) t.rows.push_back({i + 1, KeyOf(i), TextOf(i)});
    vpftest::WriteTable(db_, "t", t);
    char message[512];
    ASSERT_EQ(ISAMOpenDatabase(db_.c_str(), "", "", "", connection_.database, message), 0);
    stmt_.dbc = &connection_;
  }

  // The statement parsed, analysed and planned into stmt_.
  void Prepare(const std::string& sql) {
    stmt_.tree.reset();
    EXPECT_EQ(ParseStatement(stmt_.errorArg, connection_.database.get(), sql.c_str(),
                             static_cast<std::int32_t>(sql.size()), stmt_.tree),
              0);
    EXPECT_EQ(AnalyseStatement(stmt_.errorArg, stmt_.errorText, *stmt_.tree, 0), 0);
    EXPECT_EQ(PreparePlan(*stmt_.tree, 0), 0);
  }

  // The DISTINCT step with the key set's memory given, run where execution
  // runs it (after the scan is started and, for ORDER BY, the sort file is
  // written); the bytes of its result file and its row count.
  // parts: the parts the rows are read in at once (1: in one go; 0: as the
  // table layer asks).
  std::pair<std::string, std::int32_t> Run(const std::string& sql, std::size_t memory,
                                           std::int32_t parts = 0) {
    Prepare(sql);
    ParseTree& tree = *stmt_.tree;
    Node& select = tree[tree.root];
    select.select.distinct = 0;
    ExecContext cx = MakeExecContext(stmt_);
    EXPECT_EQ(ExecuteStatement(cx), 0);
    select.select.distinct = 1;
    EXPECT_EQ(DistinctRows(cx, memory, parts), 0) << sql;
    // Rows read in parts are read through tables of their own: the
    // statement's table stays before its first row.
    const NodeIndex from = select.select.fromList;
    fromTableMoved_ = tree[tree[from].tableListItem.table].tableRef.table->currentRow != -1;
    std::string bytes;
    const std::int64_t size = platform::SeekFile(stmt_.tempFile, 0, 2);
    EXPECT_GT(size, 0);
    bytes.resize(static_cast<std::size_t>(size));
    EXPECT_EQ(platform::SeekFile(stmt_.tempFile, 0, 0), 0);
    EXPECT_EQ(platform::ReadFile(stmt_.tempFile, bytes.data(), bytes.size()),
              static_cast<long>(size));
    DiscardResultFile(cx);
    // The records' value bytes, without their ordinals.
    const std::size_t length = select.select.distinctRecordLength;
    std::string values;
    for (std::size_t at = 0; at + length <= bytes.size(); at += length)
      values += bytes.substr(at + kOrdinalWidth, length - kOrdinalWidth);
    return {values, stmt_.rowCount};
  }

  // The statement run whole, as the driver runs it: the bytes of its
  // result file and its row count.
  std::pair<std::string, std::int32_t> RunWhole(const std::string& sql) {
    Prepare(sql);
    ExecContext cx = MakeExecContext(stmt_);
    EXPECT_EQ(ExecuteStatement(cx), 0) << sql;
    std::string bytes;
    const std::int64_t size = platform::SeekFile(stmt_.tempFile, 0, 2);
    EXPECT_GT(size, 0) << sql;
    bytes.resize(static_cast<std::size_t>(size));
    EXPECT_EQ(platform::SeekFile(stmt_.tempFile, 0, 0), 0);
    EXPECT_EQ(platform::ReadFile(stmt_.tempFile, bytes.data(), bytes.size()),
              static_cast<long>(size));
    DiscardResultFile(cx);
    return {bytes, stmt_.rowCount};
  }

  bool fromTableMoved_ = false;  // by the last Run
  vpftest::TempDir dir_;
  std::string db_ = dir_.File("db");
  exectest::Connection connection_;
  exectest::Stmt stmt_;
};

TEST_F(DistinctRowsTest, RunsPastTheBudgetGiveTheSameRows) {
  std::set<std::pair<int, std::string>> pairs;
  std::set<int> keys;
  for (int i = 0; i < kRows; ++i) {
    const int k = i % 101 == 0 ? -1 : (i * 37) % 1000;
    pairs.insert({k, TextOf(i)});
    keys.insert(k);
  }
  struct Case {
    const char* sql;
    std::size_t rows;
  };
  for (const Case& c : {Case{"SELECT DISTINCT k, s FROM t", pairs.size()},
                        Case{"SELECT DISTINCT s, k FROM t ORDER BY k DESC, s", pairs.size()},
                        Case{"SELECT DISTINCT k FROM t ORDER BY k", keys.size()},
                        // In reading order a key comes back in later runs:
                        // the first run's row keeps its place.
                        Case{"SELECT DISTINCT k FROM t ORDER BY id", keys.size()},
                        // A decimal expression: number-text keys.
                        Case{"SELECT DISTINCT k + 0.5 FROM t", keys.size()},
                        Case{"SELECT DISTINCT s FROM t", 3}}) {
    const auto whole = Run(c.sql, 32u << 20);
    EXPECT_EQ(whole.second, static_cast<std::int32_t>(c.rows)) << c.sql;
    // 8 KiB holds 256 keys (about twenty runs, merged); 1 KiB 32 (more runs
    // than are merged at once: the sort utility's path).
    for (const std::size_t memory : {std::size_t{8} << 10, std::size_t{1} << 10}) {
      const auto runs = Run(c.sql, memory);
      EXPECT_EQ(runs.second, whole.second) << c.sql << " " << memory;
      EXPECT_TRUE(runs.first == whole.first) << c.sql << " " << memory;
    }
  }
}

}  // namespace

namespace {

// Keys that hardly repeat (one row in 50 repeats a key 1001 rows back): past
// the first 65,536 rows DISTINCT stops looking keys up and drops the
// repeats after sorting, in memory and in runs, with and without ORDER BY.
TEST_F(DistinctRowsTest, KeysThatHardlyRepeatAreTakenWithoutLookups) {
  constexpr int kMany = 70000;
  vpftest::TableSpec u;
  u.columns = {{"id", 'I', 1, 'P'}, {"k", 'I', 1}};
  std::set<int> keys;
  for (int i = 0; i < kMany; ++i) {
    const int k = i % 50 == 49 ? i - 1001 : i;
    u.rows.push_back({i + 1, k});
    keys.insert(k);
  }
  vpftest::WriteTable(db_, "u", u);
  // The keys in the order of their first rows, and ascending.
  std::vector<double> firstSeen, ascending(keys.begin(), keys.end());
  std::set<int> met;
  for (int i = 0; i < kMany; ++i) {
    const int k = i % 50 == 49 ? i - 1001 : i;
    if (met.insert(k).second) firstSeen.push_back(k);
  }
  for (const char* sql : {"SELECT DISTINCT k FROM u", "SELECT DISTINCT k FROM u ORDER BY id"}) {
    const auto whole = Run(sql, 32u << 20);
    EXPECT_EQ(whole.second, static_cast<std::int32_t>(keys.size())) << sql;
    // Each value: the 8-byte double and its null byte.
    std::vector<double> values;
    for (std::size_t at = 0; at + 9 <= whole.first.size(); at += 9) {
      double v;
      std::memcpy(&v, whole.first.data() + at, 8);
      values.push_back(v);
    }
    EXPECT_TRUE(values == (std::strstr(sql, "ORDER BY") ? firstSeen : ascending)) << sql;
    const auto runs = Run(sql, 256u << 10);
    EXPECT_EQ(runs.second, whole.second) << sql;
    EXPECT_TRUE(runs.first == whole.first) << sql;
  }
}

}  // namespace

namespace {

// Keys that come in their order: each run of them sorts after the run
// before, and the spill file is the result as it was written, unless a run
// starts with the key that ended the run before. With 8 KiB a run holds 256
// keys of k, so rows 256 m + 1 (key 256 m - 1) put a key of one run into the
// next; the pairs (id, k) never repeat.
TEST_F(DistinctRowsTest, RunsInKeyOrderFollowOneAnother) {
  constexpr int kMany = 3000;
  vpftest::TableSpec w;
  w.columns = {{"id", 'I', 1, 'P'}, {"k", 'I', 1}};
  std::set<int> keys;
  for (int i = 0; i < kMany; ++i) {
    const int k = i % 256 == 1 ? i - 2 : i;
    w.rows.push_back({i + 1, k});
    keys.insert(k);
  }
  vpftest::WriteTable(db_, "w", w);
  struct Case {
    const char* sql;
    std::size_t rows;
  };
  for (const Case& c : {Case{"SELECT DISTINCT id, k FROM w", kMany},
                        Case{"SELECT DISTINCT id, k FROM w ORDER BY id", kMany},
                        Case{"SELECT DISTINCT id, k FROM w ORDER BY k DESC", kMany},
                        Case{"SELECT DISTINCT k FROM w", keys.size()},
                        Case{"SELECT DISTINCT k FROM w ORDER BY id", keys.size()}}) {
    const auto whole = Run(c.sql, 32u << 20);
    EXPECT_EQ(whole.second, static_cast<std::int32_t>(c.rows)) << c.sql;
    const auto runs = Run(c.sql, 8u << 10);
    EXPECT_EQ(runs.second, whole.second) << c.sql;
    EXPECT_TRUE(runs.first == whole.first) << c.sql;
  }
}

}  // namespace

namespace {

// Wide texts (a field of more than 16 bytes) as DISTINCT keys: a text ends
// at its first zero byte, blanks after, as its evaluation gives it, so
// texts that differ only after a zero byte are one key, and a text that
// starts with one is the empty text.
TEST_F(DistinctRowsTest, WideTextsCutAtAZeroByte) {
  vpftest::TableSpec w;
  w.columns = {{"id", 'I', 1, 'P'}, {"s", 'T', 40}};
  const std::string stem = "abcdefghijklmnopqrstuvwxyz";
  const std::vector<std::string> texts = {stem,
                                          stem + std::string(1, '\0') + "x",
                                          stem + std::string(1, '\0') + "y",
                                          stem + "   ",
                                          std::string(1, '\0') + stem,
                                          "",
                                          stem + "z"};
  for (std::size_t i = 0; i < texts.size(); ++i)
    w.rows.push_back({static_cast<int>(i) + 1, texts[i]});
  vpftest::WriteTable(db_, "w", w);
  // stem (four rows), the empty text (two: one starts with a zero byte)
  // and stem + "z".
  const auto got = Run("SELECT DISTINCT s FROM w", 32u << 20);
  EXPECT_EQ(got.second, 3);
  EXPECT_EQ(got.first.find('\0'), std::string::npos);
  EXPECT_NE(got.first.find(stem + std::string(14, ' ')), std::string::npos);
  EXPECT_NE(got.first.find(stem + "z" + std::string(13, ' ')), std::string::npos);
}

}  // namespace

namespace {

// The rows of one table read in two to four parts at once, each into a key
// set of its own, give the records reading them in one go gives, in the
// same order: with every key held, with part sets that fill up (their
// parts' rest read on after their keys, from the row where the set was
// full) and past the main set's memory, and where keys hardly repeat (each
// part stops after its first 65,536 rows; from there the keys are taken
// without lookups).
TEST_F(DistinctRowsTest, PartsReadAtOnceGiveTheRecordsOfOneReading) {
  constexpr int kMany = 70000;
  vpftest::TableSpec u;
  u.columns = {{"id", 'I', 1, 'P'}, {"k", 'I', 1}, {"s", 'T', 3}};
  for (int i = 0; i < kMany; ++i) u.rows.push_back({i + 1, i % 50 == 49 ? i - 1001 : i, TextOf(i)});
  vpftest::WriteTable(db_, "u", u);
  for (const char* sql : {"SELECT DISTINCT k, s FROM t", "SELECT DISTINCT s FROM t",
                          "SELECT DISTINCT s, k FROM t", "SELECT DISTINCT k FROM u",
                          "SELECT DISTINCT s FROM u", "SELECT DISTINCT s, k FROM u"}) {
    for (const std::size_t memory : {std::size_t{32} << 20, std::size_t{8} << 10, std::size_t{1} << 10}) {
      const auto whole = Run(sql, memory, 1);
      EXPECT_TRUE(fromTableMoved_) << sql;
      for (const std::int32_t parts : {2, 3, 4}) {
        const auto inParts = Run(sql, memory, parts);
        EXPECT_FALSE(fromTableMoved_) << sql << " in " << parts;
        EXPECT_EQ(inParts.second, whole.second) << sql << " " << memory << " in " << parts;
        EXPECT_TRUE(inParts.first == whole.first) << sql << " " << memory << " in " << parts;
      }
    }
  }
  // A small table is read in one go when the table layer is asked.
  Run("SELECT DISTINCT k FROM u", 32u << 20);
  EXPECT_TRUE(fromTableMoved_);
}

}  // namespace

namespace {

// A table of 16 MiB and more is read in parts at once by DISTINCT, with and
// without ORDER BY (the records of the rows whose values are new written
// for the sort in the order of their rows). Its twin of the same rows
// without the padding is read in one go: both give the same result file,
// row positions included.
TEST_F(DistinctRowsTest, ABigTableReadInPartsGivesWhatItsSmallTwinGives) {
  constexpr int kBig = 50000;
  for (const bool padded : {true, false}) {
    vpftest::TableSpec b;
    b.columns = {{"id", 'I', 1, 'P'}, {"pad", 'T', padded ? 360 : 1}, {"k", 'I', 1}, {"s", 'T', 3}};
    const std::string pad(padded ? 360 : 1, 'p');
    for (int i = 0; i < kBig; ++i) b.rows.push_back({i + 1, pad, KeyOf(i), TextOf(i)});
    vpftest::WriteTable(db_, padded ? "big" : "twin", b);
  }
  std::unique_ptr<ISAMTable> big, twin;
  ASSERT_EQ(ISAMOpenTable(*connection_.database, "big", 1, big), 0);
  ASSERT_EQ(ISAMOpenTable(*connection_.database, "twin", 1, twin), 0);
  ASSERT_EQ(ISAMRowParts(*big), 4);
  ASSERT_EQ(ISAMRowParts(*twin), 1);
  connection_.database->options.rowPositions = true;
  for (const char* sql : {"SELECT DISTINCT k, s FROM %s", "SELECT DISTINCT s FROM %s",
                          "SELECT DISTINCT s, k FROM %s ORDER BY k DESC, s",
                          "SELECT DISTINCT k FROM %s ORDER BY k"}) {
    char text[128];
    std::snprintf(text, sizeof text, sql, "twin");
    const auto inOneGo = RunWhole(text);
    std::snprintf(text, sizeof text, sql, "big");
    const auto inParts = RunWhole(text);
    EXPECT_GE(inOneGo.second, 3) << sql;  // DISTINCT s has the fewest
    EXPECT_EQ(inParts.second, inOneGo.second) << sql;
    EXPECT_TRUE(inParts.first == inOneGo.first) << sql;
  }
  const auto inParts = Run("SELECT DISTINCT k, s FROM big", 32u << 20);
  EXPECT_FALSE(fromTableMoved_);
  EXPECT_EQ(inParts, Run("SELECT DISTINCT k, s FROM twin", 32u << 20));
}

}  // namespace
