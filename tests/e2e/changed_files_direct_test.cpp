// A table file and its index changed by someone else while a statement has
// them open: cut short, rewritten in place, or replaced by another file. The
// open statement keeps reading the rows as they were when it opened the
// table, and the process lives (a mapped file cut short would end it with
// SIGBUS; one rewritten in place would change the values under the cursor).
#include <fcntl.h>
#include <sys/stat.h>
#include <stdio.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "direct_driver.h"
#include "vpf_writer.h"

namespace {

constexpr int kRows = 3000;

std::string NameOf(int i) { return "Road " + std::to_string(i * 7 % 1000) + std::string(i % 5, 'x'); }

vpftest::TableSpec Roads(bool other) {
  vpftest::TableSpec spec;
  spec.columns = {{"id", 'I', 1, 'P', "Row Identifier"},
                  {"nam", 'T', vpftest::kVariable, 'N', "Name"},
                  {"wid", 'F', 1, 'N', "Width"}};
  for (int i = 1; i <= kRows; ++i)
    spec.rows.push_back({other ? -i : i, other ? std::string("changed") : NameOf(i), 0.5 * i});
  return spec;
}

enum class Change { kTruncate, kRewriteInPlace, kReplace };

// Writes bytes over the file from its start without truncating it.
void Overwrite(const std::string& path, const std::string& bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY);
  ASSERT_GE(fd, 0) << path;
  ASSERT_EQ(::pwrite(fd, bytes.data(), bytes.size(), 0), static_cast<ssize_t>(bytes.size()));
  ::close(fd);
}

void Apply(Change change, const std::string& folder) {
  const std::string table = folder + "/roads.tab";
  const std::string index = folder + "/" + vpftest::IndexFileName("roads.tab");
  switch (change) {
    case Change::kTruncate:
      ASSERT_EQ(::truncate(table.c_str(), 100), 0);
      ASSERT_EQ(::truncate(index.c_str(), 8), 0);
      break;
    case Change::kRewriteInPlace: {
      // The same sizes, other bytes: every row's values change in the file.
      std::string bytes = vpftest::ReadBytes(table);
      std::string changed = vpftest::TableBytes(Roads(true));
      changed.resize(bytes.size(), 'Z');
      Overwrite(table, changed);
      Overwrite(index, std::string(vpftest::ReadBytes(index).size(), '\x7f'));
      break;
    }
    case Change::kReplace: {
      const std::string other = vpftest::WriteTable(folder + "/new", "roads.tab", Roads(true));
      ASSERT_EQ(::rename(other.c_str(), table.c_str()), 0);
      ASSERT_EQ(::rename((folder + "/new/" + vpftest::IndexFileName("roads.tab")).c_str(),
                         index.c_str()),
                0);
      break;
    }
  }
}

class ChangedFilesTest : public DirectConnectionTest {
 protected:
  void TearDown() override {
    if (env_) FN(SQLFreeEnv)(env_);
  }
  // A connection with row positions, so that ORDER BY reads rows back by them.
  void Connect(const std::string& folder) {
    ASSERT_EQ(FN(SQLAllocEnv)(&env_), SQL_SUCCESS);
    ASSERT_EQ(FN(SQLAllocConnect)(env_, &dbc_), SQL_SUCCESS);
    const std::string in = "DBQ=" + folder + ";RowPositions=1";
    ASSERT_EQ(FN(SQLDriverConnect)(dbc_, nullptr, (SQLCHAR*)in.c_str(), SQL_NTS, nullptr, 0,
                                   nullptr, SQL_DRIVER_NOPROMPT),
              SQL_SUCCESS);
    ASSERT_EQ(FN(SQLAllocStmt)(dbc_, &stmt_), SQL_SUCCESS);
  }
};

TEST_F(ChangedFilesTest, OpenCursorKeepsTheRowsItOpenedWith) {
  for (Change change : {Change::kTruncate, Change::kRewriteInPlace, Change::kReplace}) {
    SCOPED_TRACE(static_cast<int>(change));
    const std::string folder = harness::MakeFolder("changed-" + std::to_string(static_cast<int>(change)));
    ::mkdir((folder + "/new").c_str(), 0700);
    vpftest::WriteTable(folder, "roads.tab", Roads(false));
    if (env_) FN(SQLFreeEnv)(env_);
    env_ = nullptr;
    Connect(folder);
    // A plain scan and an ordered one (rows read back by their positions
    // after the sort), both opened before the change.
    SQLHSTMT ordered = nullptr;
    ASSERT_EQ(FN(SQLAllocStmt)(dbc_, &ordered), SQL_SUCCESS);
    ASSERT_EQ(FN(SQLExecDirect)(stmt_, (SQLCHAR*)"SELECT id, nam, wid FROM \"roads.tab\"", SQL_NTS),
              SQL_SUCCESS);
    ASSERT_EQ(FN(SQLExecDirect)(ordered,
                                (SQLCHAR*)"SELECT id, nam FROM \"roads.tab\" ORDER BY id DESC", SQL_NTS),
              SQL_SUCCESS);
    int seen = 0, seenOrdered = 0;
    auto fetchSome = [&](SQLHSTMT s, int& count, int most, bool descending) {
      while (count < most) {
        const SQLRETURN rc = FN(SQLFetch)(s);
        if (rc == SQL_NO_DATA) break;
        ASSERT_EQ(rc, SQL_SUCCESS);
        const int want = descending ? kRows - count : count + 1;
        SQLINTEGER id = 0;
        char nam[64];
        SQLLEN length = 0;
        ASSERT_EQ(FN(SQLGetData)(s, 1, SQL_C_LONG, &id, 0, &length), SQL_SUCCESS);
        ASSERT_EQ(FN(SQLGetData)(s, 2, SQL_C_CHAR, nam, sizeof nam, &length), SQL_SUCCESS);
        ASSERT_EQ(id, want);
        ASSERT_EQ(std::string(nam), NameOf(want));
        ++count;
      }
    };
    fetchSome(stmt_, seen, 10, false);
    fetchSome(ordered, seenOrdered, 10, true);
    Apply(change, folder);
    fetchSome(stmt_, seen, kRows + 1, false);
    fetchSome(ordered, seenOrdered, kRows + 1, true);
    EXPECT_EQ(seen, kRows);
    EXPECT_EQ(seenOrdered, kRows);
    FN(SQLFreeStmt)(ordered, SQL_DROP);
    FN(SQLFreeStmt)(stmt_, SQL_CLOSE);
    FN(SQLDisconnect)(dbc_);
  }
}

}  // namespace
