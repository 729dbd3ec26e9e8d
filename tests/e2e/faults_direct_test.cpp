// The temporary files of GROUP BY, DISTINCT, aggregates and ORDER BY on a
// failing disk.
// This program puts its own open, mkstemp, write, read and unlink in front of
// the C library's (it exports them, so the driver it loads calls them too);
// open only looks at the making of an unnamed file (O_TMPFILE), which it can
// also refuse as a file system without them does, so that the driver makes
// a named one with mkstemp instead; armed,
// they fail the Nth call on a temporary result file: the folder is full, a
// write is short or fails, a read fails, a delete fails. For every N up to
// the last call a statement makes, the statement must fail with its code
// (1045 for a file that fails, also under GROUP BY; 1050 for the grouping's
// own failures) or give exactly its rows, leave no temporary file once freed,
// and work again afterwards. A second table's keys pass the in-memory
// budgets of GROUP BY and DISTINCT, so those statements fail while spilling
// too; there the failing call is chosen among the first, spread over the
// statement's calls, and the last.
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sql.h>
#include <sqlext.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <iterator>
#include <vector>
#include <cstring>
#include <filesystem>
#include <string>

#include "direct_driver.h"
#include "harness.h"
#include "vpf_writer.h"

namespace faults {

enum Kind { kNone, kFolderFull, kWriteFails, kShortWrite, kReadFails, kDeleteFails };
std::atomic<int> kind{kNone};
std::atomic<int> countdown{0};  // the armed call fails when this reaches 0
std::atomic<int> fired{0};
std::atomic<long long> written{0};  // bytes written to temporary files
char folder[512];               // the temporary folder the driver uses, with a '/'
std::atomic<bool> noUnnamed{false};  // O_TMPFILE refused: files are made by name

// True for a handle open on one of the driver's temporary files: an unnamed
// one shows as "<folder>/#<inode> (deleted)", a named one as
// "<folder>/LEM...".
bool IsTemporary(int fd) {
  char link[64], path[1024];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  const ssize_t n = ::readlink(link, path, sizeof path - 1);
  if (n <= 0) return false;
  path[n] = '\0';
  return folder[0] && std::strncmp(path, folder, std::strlen(folder)) == 0;
}

// True for the temporary folder itself, as open is given it.
bool IsFolder(const char* path) {
  const std::size_t n = std::strlen(folder);
  return n > 1 && std::strncmp(path, folder, n - 1) == 0 && (path[n - 1] == '\0' || path[n - 1] == '/');
}

bool Due(Kind k) {
  if (kind.load() != k) return false;
  if (countdown.fetch_sub(1) != 1) return false;
  ++fired;
  return true;
}

template <typename F>
F Next(const char* name) {
  return reinterpret_cast<F>(::dlsym(RTLD_NEXT, name));
}

}  // namespace faults

#define EXPORTED __attribute__((visibility("default")))

extern "C" {

// The driver calls open (on a 64-bit system there is no open64 apart).
EXPORTED int open(const char* path, int flags, ...) {
  static auto real = faults::Next<int (*)(const char*, int, ...)>("open");
  mode_t mode = 0;
  if ((flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE) {
    va_list args;
    va_start(args, flags);
    mode = static_cast<mode_t>(va_arg(args, int));
    va_end(args);
  }
  if ((flags & O_TMPFILE) == O_TMPFILE && faults::IsFolder(path)) {
    if (faults::noUnnamed.load()) {
      errno = EOPNOTSUPP;
      return -1;
    }
    if (faults::Due(faults::kFolderFull)) {
      errno = ENOSPC;
      return -1;
    }
  }
  return real(path, flags, mode);
}

EXPORTED int mkstemp(char* pattern) {
  static auto real = faults::Next<int (*)(char*)>("mkstemp");
  if (std::strstr(pattern, "/LEM") && faults::Due(faults::kFolderFull)) {
    errno = ENOSPC;
    return -1;
  }
  return real(pattern);
}

EXPORTED ssize_t write(int fd, const void* buffer, size_t length) {
  static auto real = faults::Next<ssize_t (*)(int, const void*, size_t)>("write");
  if (faults::kind.load() != faults::kNone && faults::IsTemporary(fd)) {
    faults::written += static_cast<long long>(length);
    if (faults::Due(faults::kWriteFails)) {
      errno = ENOSPC;
      return -1;
    }
    if (length > 1 && faults::Due(faults::kShortWrite)) return real(fd, buffer, length / 2);
  }
  return real(fd, buffer, length);
}

EXPORTED ssize_t read(int fd, void* buffer, size_t length) {
  static auto real = faults::Next<ssize_t (*)(int, void*, size_t)>("read");
  if (faults::kind.load() == faults::kReadFails && faults::IsTemporary(fd) &&
      faults::Due(faults::kReadFails)) {
    errno = EIO;
    return -1;
  }
  return real(fd, buffer, length);
}

EXPORTED int unlink(const char* path) {
  static auto real = faults::Next<int (*)(const char*)>("unlink");
  if (faults::folder[0] && std::strncmp(path, faults::folder, std::strlen(faults::folder)) == 0 &&
      faults::Due(faults::kDeleteFails)) {
    errno = EACCES;
    return -1;
  }
  return real(path);
}

}  // extern "C"

namespace {

const struct {
  faults::Kind kind;
  const char* name;
} kKinds[] = {{faults::kFolderFull, "folder full"}, {faults::kWriteFails, "failed write"},
              {faults::kShortWrite, "short write"}, {faults::kReadFails, "failed read"},
              {faults::kDeleteFails, "failed delete"}};

struct Answer {
  int native = 0;  // 0: the rows below
  std::string rows;
};

class FaultsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    db_ = harness::MakeFolder("faults_db");
    temp_ = harness::MakeFolder("faults_tmp");
    std::snprintf(faults::folder, sizeof faults::folder, "%s/", temp_.c_str());
    ::setenv("TMPDIR", temp_.c_str(), 1);
    // Enough rows that the sorts write and read in several pieces.
    vpftest::TableSpec spec;
    spec.columns = {{"id", 'I', 1, 'P'}, {"grp", 'T', 6}, {"txt", 'T', vpftest::kVariable},
                    {"val", 'R', 1}};
    vpftest::TableWriter writer(db_, "bigtab", spec);
    for (int r = 0; r < 6000; ++r)
      writer.Add({r, "g" + std::to_string(r % 37), std::string(r % 50, 'a' + r % 26), r * 0.25});
    writer.Finish();
    // Rows whose keys pass the in-memory budgets of GROUP BY and DISTINCT
    // (tens of MiB of distinct keys), so those statements spill to their
    // sort files and merge them back.
    vpftest::TableSpec wide;
    wide.columns = {{"id", 'I', 1, 'P'}, {"grp", 'T', 4}};
    for (int c = 1; c <= kWideColumns; ++c)
      wide.columns.push_back({"c" + std::to_string(c), 'T', vpftest::kVariable});
    vpftest::TableWriter wideWriter(db_, "widetab", wide);
    for (int r = 0; r < kWideRows; ++r) {
      std::vector<vpftest::Value> row = {r, "w" + std::to_string(r % 11)};
      for (int c = 1; c <= kWideColumns; ++c) {
        std::string text = std::to_string((r * 7919 + c) % kWideRows);
        text += std::string(kWideText - text.size(), static_cast<char>('a' + (r + c) % 26));
        row.push_back(text);
      }
      wideWriter.Add(row);
    }
    wideWriter.Finish();
  }
  static constexpr int kWideRows = 12000;
  static constexpr int kWideColumns = 12;
  static constexpr int kWideText = 250;  // the longest text a sort key holds
  void SetUp() override {
    ASSERT_NE(TheDriver().library, nullptr);
    ASSERT_EQ(FN(SQLAllocEnv)(&env_), SQL_SUCCESS);
    ASSERT_EQ(FN(SQLAllocConnect)(env_, &dbc_), SQL_SUCCESS);
    // With row positions, ORDER BY and DISTINCT with ORDER BY go through
    // their result files too.
    const std::string in = "DBQ=" + db_ + ";RowPositions=1";
    SQLCHAR out[512];
    SQLSMALLINT length = 0;
    ASSERT_TRUE(SQL_SUCCEEDED(FN(SQLDriverConnect)(dbc_, nullptr, (SQLCHAR*)in.c_str(), SQL_NTS,
                                                   out, sizeof out, &length, SQL_DRIVER_NOPROMPT)));
  }
  void TearDown() override {
    faults::kind = faults::kNone;
    faults::noUnnamed = false;
    FN(SQLDisconnect)(dbc_);
    FN(SQLFreeConnect)(dbc_);
    FN(SQLFreeEnv)(env_);
  }

  Answer Run(const char* sql) {
    Answer a;
    SQLHSTMT stmt = nullptr;
    EXPECT_EQ(FN(SQLAllocStmt)(dbc_, &stmt), SQL_SUCCESS);
    auto fail = [&] {
      SQLCHAR state[6];
      SQLINTEGER native = 0;
      SQLCHAR text[512];
      SQLSMALLINT length;
      FN(SQLError)(nullptr, nullptr, stmt, state, &native, text, sizeof text, &length);
      a.native = native != 0 ? native : -1;
    };
    if (FN(SQLExecDirect)(stmt, (SQLCHAR*)sql, SQL_NTS) != SQL_SUCCESS) {
      fail();
    } else {
      SQLSMALLINT columns = 0;
      FN(SQLNumResultCols)(stmt, &columns);
      SQLRETURN rc;
      while ((rc = FN(SQLFetch)(stmt)) == SQL_SUCCESS) {
        for (SQLUSMALLINT c = 1; c <= columns && rc == SQL_SUCCESS; ++c) {
          char value[kWideText + 16];
          SQLLEN length = 0;
          // Values come from the result file as they are asked for.
          rc = FN(SQLGetData)(stmt, c, SQL_C_CHAR, value, sizeof value, &length);
          if (rc == SQL_SUCCESS)
            a.rows += (c > 1 ? "\t" : "") + std::string(length == SQL_NULL_DATA ? "NULL" : value);
        }
        if (rc != SQL_SUCCESS) break;
        a.rows += "\n";
      }
      if (rc != SQL_NO_DATA_FOUND) fail();
    }
    FN(SQLFreeStmt)(stmt, SQL_DROP);
    return a;
  }

  // A run whose armed call (reached: it was made) failed: it ends with its
  // code (1045, or 1050 under GROUP BY) or with exactly the expected rows,
  // and leaves no temporary file, except one the system would not delete.
  void Check(const Answer& got, const Answer& expected, bool grouped, faults::Kind kind,
             bool reached, const std::string& where, int& failedWithCode) {
    if (got.native != 0) {
      EXPECT_TRUE(reached) << where;
      EXPECT_TRUE(got.native == 1045 || (grouped && got.native == 1050))
          << where << ": " << got.native;
      ++failedWithCode;
    } else {
      EXPECT_EQ(got.rows, expected.rows) << where;
    }
    if (kind == faults::kDeleteFails) {
      EXPECT_LE(TemporaryFiles(), reached ? 1 : 0) << where;
      for (const auto& entry : std::filesystem::directory_iterator(temp_))
        std::filesystem::remove(entry.path());
    } else {
      EXPECT_EQ(TemporaryFiles(), 0) << where;
    }
  }

  static int TemporaryFiles() {
    int n = 0;
    for (const auto& entry : std::filesystem::directory_iterator(temp_)) {
      (void)entry;
      ++n;
    }
    return n;
  }

  void FailEveryCall(const std::vector<faults::Kind>& kinds);

  static std::string db_, temp_;
  SQLHENV env_ = nullptr;
  SQLHDBC dbc_ = nullptr;
};

std::string FaultsTest::db_, FaultsTest::temp_;

// The statements over the 6,000-row table, each with the Nth call of each
// kind given failing, for N = 1, 2, ... until the statement no longer makes
// N such calls.
void FaultsTest::FailEveryCall(const std::vector<faults::Kind>& kinds) {
  const struct {
    const char* sql;
    bool grouped;  // 1050 allowed beside 1045
  } statements[] = {
      {"SELECT grp, COUNT(*), SUM(val), MAX(txt) FROM bigtab GROUP BY grp", true},
      {"SELECT grp, COUNT(*) FROM bigtab GROUP BY grp HAVING COUNT(*) > 162", true},
      {"SELECT COUNT(*), MIN(txt), AVG(val) FROM bigtab", true},
      {"SELECT DISTINCT grp, txt FROM bigtab", false},
      {"SELECT id, grp FROM bigtab WHERE val > 1000 ORDER BY txt DESC, id", false},
      {"SELECT DISTINCT grp FROM bigtab ORDER BY grp DESC", false},
  };
  int tried = 0, failedWithCode = 0;
  for (const auto& s : statements) {
    const Answer expected = Run(s.sql);
    ASSERT_EQ(expected.native, 0) << s.sql;
    ASSERT_FALSE(expected.rows.empty()) << s.sql;
    ASSERT_EQ(TemporaryFiles(), 0) << s.sql;
    for (const auto& k : kKinds) {
      if (std::find(kinds.begin(), kinds.end(), k.kind) == kinds.end()) continue;
      for (int n = 1; n <= 400; ++n) {
        faults::fired = 0;
        faults::countdown = n;
        faults::kind = k.kind;
        const Answer got = Run(s.sql);
        faults::kind = faults::kNone;
        const bool reached = faults::fired > 0;
        ++tried;
        const std::string where = std::string(s.sql) + ", " + k.name + " at call " + std::to_string(n);
        Check(got, expected, s.grouped, k.kind, reached, where, failedWithCode);
        // The statement works again.
        const Answer again = Run(s.sql);
        EXPECT_EQ(again.native, 0) << where;
        EXPECT_EQ(again.rows, expected.rows) << where;
        if (!reached || HasFailure()) break;
      }
      if (HasFailure()) return;
    }
  }
  std::printf("faults: %d failing runs tried, %d ended with their code\n", tried, failedWithCode);
  EXPECT_GT(failedWithCode, 0);
}

TEST_F(FaultsTest, EveryFailingCallOfEverySortingStatementEndsWithItsCode) {
  FailEveryCall({faults::kFolderFull, faults::kWriteFails, faults::kShortWrite,
                 faults::kReadFails, faults::kDeleteFails});
}

// Where the file system makes no unnamed files, the files are made by name
// and unlinked at once: a full folder and a refused delete there.
TEST_F(FaultsTest, NamedFilesWhereUnnamedOnesCannotBeMade) {
  faults::noUnnamed = true;
  FailEveryCall({faults::kFolderFull, faults::kDeleteFails});
  faults::noUnnamed = false;
}

// Statements past the in-memory budgets: the Nth call of each kind fails
// for the first calls, for calls spread over the whole statement (its spill,
// merge and read-back) and for its last call.
TEST_F(FaultsTest, FailingCallsWhileSpillingEndWithTheirCode) {
  const struct {
    const char* sql;
    bool grouped;
  } statements[] = {
      {"SELECT id, COUNT(*), MAX(c1), MAX(c2), MAX(c3), MAX(c4), MAX(c5), MAX(c6), MAX(c7), "
       "MAX(c8), MAX(c9), MAX(c10), MAX(c11), MAX(c12) FROM widetab GROUP BY id",
       true},
      {"SELECT DISTINCT c1, c2, c3, c4, c5, c6, c7, c8, c9, c10, c11, c12, grp FROM widetab",
       false},
      {"SELECT DISTINCT grp, c12, c11, c10, c9, c8, c7, c6, c5, c4, c3, c2, c1 FROM widetab "
       "ORDER BY grp DESC, c12",
       false},
  };
  constexpr int kUncounted = 1 << 30;
  int tried = 0, failedWithCode = 0;
  for (const auto& s : statements) {
    // Counted with every call let through: how many calls of each kind the
    // statement makes, and how much it writes.
    std::vector<int> calls;
    Answer expected;
    for (const auto& k : kKinds) {
      faults::written = 0;
      faults::countdown = kUncounted;
      faults::kind = k.kind;
      expected = Run(s.sql);
      faults::kind = faults::kNone;
      calls.push_back(kUncounted - faults::countdown);
      ASSERT_EQ(expected.native, 0) << s.sql;
    }
    // Every key is distinct: one row each.
    ASSERT_EQ(std::count(expected.rows.begin(), expected.rows.end(), '\n'), kWideRows) << s.sql;
    // The keys went to the sort files: at least the text of every row was
    // written.
    EXPECT_GE(faults::written.load(), static_cast<long long>(kWideRows) * kWideColumns * kWideText)
        << s.sql;
    for (std::size_t i = 0; i < std::size(kKinds); ++i) {
      const auto& k = kKinds[i];
      const int last = calls[i];
      if (last == 0) continue;
      std::vector<int> nth;
      for (int n = 1; n <= std::min(last, 2); ++n) nth.push_back(n);
      for (int step = 1; step <= 4; ++step) nth.push_back(std::max(1, last * step / 5));
      nth.push_back(last);
      std::sort(nth.begin(), nth.end());
      nth.erase(std::unique(nth.begin(), nth.end()), nth.end());
      for (int n : nth) {
        faults::fired = 0;
        faults::countdown = n;
        faults::kind = k.kind;
        const Answer got = Run(s.sql);
        faults::kind = faults::kNone;
        ++tried;
        const std::string where = std::string(s.sql) + ", " + k.name + " at call " +
                                  std::to_string(n) + " of " + std::to_string(last);
        EXPECT_EQ(faults::fired.load(), 1) << where;
        Check(got, expected, s.grouped, k.kind, true, where, failedWithCode);
        if (HasFailure()) return;
      }
    }
    const Answer again = Run(s.sql);
    EXPECT_EQ(again.native, 0) << s.sql;
    EXPECT_EQ(again.rows, expected.rows) << s.sql;
  }
  std::printf("faults while spilling: %d failing runs tried, %d ended with their code\n", tried,
              failedWithCode);
  // A failing write or a full folder cannot end in the full answer.
  EXPECT_GT(failedWithCode, 0);
}

}  // namespace
