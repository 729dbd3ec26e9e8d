// A process killed (SIGKILL: no handler, no destructor runs) while its
// GROUP BY, DISTINCT or ORDER BY has temporary result files open leaves
// nothing in its temporary folder: the files have no name from the moment
// they are made. Each case runs in a child process with a private TMPDIR,
// killed once with a cursor open on the result file (its open temporary
// files are seen in /proc first, so the case shows that there were some) and
// once while it executes the statement over and over.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sql.h>
#include <sqlext.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "direct_driver.h"
#include "harness.h"
#include "vpf_writer.h"

namespace {

namespace fs = std::filesystem;

const std::string& Database() {
  static const std::string db = [] {
    std::string dir = harness::MakeFolder("killed_db");
    vpftest::TableSpec spec;
    spec.columns = {{"id", 'I', 1, 'P'}, {"grp", 'T', 6}, {"txt", 'T', vpftest::kVariable},
                    {"val", 'R', 1}};
    vpftest::TableWriter writer(dir, "bigtab", spec);
    for (int r = 0; r < 20000; ++r)
      writer.Add({r, "g" + std::to_string(r % 97), std::string(r % 40, 'a' + r % 26), r * 0.5});
    writer.Finish();
    return dir;
  }();
  return db;
}

// The child: connects, then runs the statement, fetching one row each
// time; reports the first row through `ready`. With holdOpen it then waits
// with the cursor open; otherwise it goes on running the statement.
[[noreturn]] void Child(const std::string& temp, const char* sql, bool holdOpen, int ready) {
  ::setenv("TMPDIR", temp.c_str(), 1);
  SQLHENV env = nullptr;
  SQLHDBC dbc = nullptr;
  const std::string in = "DBQ=" + Database() + ";RowPositions=1";
  if (FN(SQLAllocEnv)(&env) != SQL_SUCCESS || FN(SQLAllocConnect)(env, &dbc) != SQL_SUCCESS ||
      !SQL_SUCCEEDED(FN(SQLDriverConnect)(dbc, nullptr, (SQLCHAR*)in.c_str(), SQL_NTS, nullptr, 0,
                                          nullptr, SQL_DRIVER_NOPROMPT)))
    ::_exit(2);
  for (bool first = true;; first = false) {
    SQLHSTMT stmt = nullptr;
    if (FN(SQLAllocStmt)(dbc, &stmt) != SQL_SUCCESS ||
        FN(SQLExecDirect)(stmt, (SQLCHAR*)sql, SQL_NTS) != SQL_SUCCESS ||
        FN(SQLFetch)(stmt) != SQL_SUCCESS)
      ::_exit(3);
    if (first && ::write(ready, "x", 1) != 1) ::_exit(4);
    if (holdOpen)
      for (;;) ::pause();
    FN(SQLFreeStmt)(stmt, SQL_DROP);
  }
}

// The number of the process's open files that are temporary result files:
// files of its temporary folder, unnamed ("#<inode> (deleted)") or named
// ("LEM...").
int OpenTemporaryFiles(pid_t pid, const std::string& temp) {
  int n = 0;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec)) {
    const std::string target = fs::read_symlink(entry.path(), ec).string();
    if (target.rfind(temp + "/", 0) == 0) ++n;
  }
  return n;
}

TEST(KilledTest, AKilledProcessLeavesNoTemporaryFiles) {
  ASSERT_NE(TheDriver().library, nullptr);
  Database();
  const char* statements[] = {
      "SELECT grp, COUNT(*), SUM(val), MAX(txt) FROM bigtab GROUP BY grp",
      "SELECT DISTINCT grp, txt FROM bigtab",
      "SELECT id, txt FROM bigtab WHERE val > 10 ORDER BY txt DESC, id",
  };
  int caseNumber = 0;
  for (const char* sql : statements) {
    for (const bool holdOpen : {true, false}) {
      const std::string where = std::string(sql) + (holdOpen ? ", cursor open" : ", executing");
      const std::string temp = harness::MakeFolder("killed_tmp" + std::to_string(caseNumber++));
      int ready[2];
      ASSERT_EQ(::pipe(ready), 0);
      const pid_t pid = ::fork();
      ASSERT_GE(pid, 0);
      if (pid == 0) {
        ::close(ready[0]);
        Child(temp, sql, holdOpen, ready[1]);
      }
      ::close(ready[1]);
      pollfd wait{ready[0], POLLIN, 0};
      char byte = 0;
      const bool started = ::poll(&wait, 1, 20000) == 1 && ::read(ready[0], &byte, 1) == 1;
      ::close(ready[0]);
      if (started && holdOpen) {
        EXPECT_GT(OpenTemporaryFiles(pid, temp), 0) << where;
      }
      // Into the middle of the next execution, or of the open cursor.
      if (started && !holdOpen) ::usleep(30000);
      ::kill(pid, SIGKILL);
      int status = 0;
      ASSERT_EQ(::waitpid(pid, &status, 0), pid);
      EXPECT_TRUE(started) << where << ": the child gave no row (status " << status << ")";
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << where;
      std::string left;
      for (const auto& entry : fs::directory_iterator(temp)) left += " " + entry.path().filename().string();
      EXPECT_EQ(left, "") << where << ": left in the temporary folder";
      fs::remove_all(temp);
    }
  }
}

}  // namespace
