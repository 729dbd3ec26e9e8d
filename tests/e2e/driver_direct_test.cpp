// The driver loaded directly, without a Driver Manager. These are the answers
// that unixODBC gives itself and so hides from applications: SQLError on a
// handle it has no record for, SQLTransact with null handles, SQLFreeStmt with
// an option above 3, the functions that SQLGetFunctions reports absent (the
// Driver Manager answers IM001 for them without calling the driver), a second
// connect on a connected handle, and the directory prompt.
#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <sql.h>
#include <sqlext.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "direct_driver.h"
#include "harness.h"

namespace {


// One SQLError answer, copied out of the raw buffers by Error below. rc says whether a record was
// read at all. length is what the driver reports for the whole message, so it can exceed
// text.size(): cut to a 10-byte buffer, a 48-character message gives a 9-character text and a
// length of 48.
struct ErrorRecord {
  SQLRETURN rc;
  std::string state;
  SQLINTEGER native;
  std::string text;
  SQLSMALLINT length;
};

// Reading a record also removes it from its handle, so a test that checks several fields keeps the
// returned struct instead of calling again. size is only what the driver is told and must not
// exceed the 512 bytes of text.
ErrorRecord Error(SQLHENV env, SQLHDBC dbc, SQLHSTMT stmt, SQLSMALLINT size = 512) {
  ErrorRecord r{};
  SQLCHAR state[6] = "xxxxx";
  SQLCHAR text[512];
  // The filler makes an output the driver did not write visible: state would stay "xxxxx" and text
  // a run of x. The terminator set next keeps the conversion to std::string inside the buffer in
  // that case.
  std::memset(text, 'x', sizeof text);
  text[511] = 0;
  r.rc = FN(SQLError)(env, dbc, stmt, state, &r.native, text, size, &r.length);
  r.state = reinterpret_cast<char*>(state);
  r.text = reinterpret_cast<char*>(text);
  return r;
}

// Gives each test an environment and an unconnected connection; a test that needs a connected one
// calls Connect itself.
class DirectTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Checked before the first FN call, because glibc's dlsym takes a null library handle as a
    // search of the process's own symbols.
    ASSERT_NE(TheDriver().library, nullptr) << dlerror();
    ASSERT_EQ(FN(SQLAllocEnv)(&env_), SQL_SUCCESS);
    ASSERT_EQ(FN(SQLAllocConnect)(env_, &dbc_), SQL_SUCCESS);
  }
  // Neither the connection nor statements left on it are freed first, so each test also checks
  // that the driver's SQLFreeEnv succeeds while they are still allocated.
  void TearDown() override { EXPECT_EQ(FN(SQLFreeEnv)(env_), SQL_SUCCESS); }
  // The completed connection string goes to out whatever the return code; the zeroed buffer makes
  // it empty if the driver writes nothing.
  SQLRETURN Connect(const char* in, std::string* out = nullptr,
                    SQLUSMALLINT completion = SQL_DRIVER_NOPROMPT) {
    SQLCHAR buffer[512] = {};
    SQLSMALLINT length = 0;
    SQLRETURN rc = FN(SQLDriverConnect)(dbc_, nullptr, (SQLCHAR*)in, SQL_NTS, buffer, sizeof buffer,
                                        &length, completion);
    if (out) *out = reinterpret_cast<char*>(buffer);
    return rc;
  }
  SQLHENV env_ = nullptr;
  SQLHDBC dbc_ = nullptr;
};

// Even with no record to give, the driver must write its outputs. The state and text checks prove
// that, since Error filled both with x; native and length start at zero, so their checks only
// catch a wrong value being written.
TEST_F(DirectTest, ErrorOnCleanHandleIsNoData) {
  ErrorRecord r = Error(env_, nullptr, nullptr);
  EXPECT_EQ(r.rc, SQL_NO_DATA_FOUND);
  EXPECT_EQ(r.state, "00000");
  EXPECT_EQ(r.native, 0);
  EXPECT_EQ(r.text, "");
  EXPECT_EQ(r.length, 0);
  EXPECT_EQ(Error(nullptr, nullptr, nullptr).rc, SQL_INVALID_HANDLE);
}

// Either handle alone is enough, and the connection need not be connected: with nothing to commit
// or roll back the call still succeeds.
TEST_F(DirectTest, TransactNeedsAHandle) {
  EXPECT_EQ(FN(SQLTransact)(nullptr, nullptr, SQL_COMMIT), SQL_INVALID_HANDLE);
  EXPECT_EQ(FN(SQLTransact)(env_, nullptr, SQL_ROLLBACK), SQL_SUCCESS);
  EXPECT_EQ(FN(SQLTransact)(nullptr, dbc_, SQL_COMMIT), SQL_SUCCESS);
}

TEST_F(DirectTest, NotSupportedEntryPointsAndErrorReadOnce) {
  EXPECT_EQ(FN(SQLNativeSql)(dbc_, (SQLCHAR*)"SELECT 1", SQL_NTS, nullptr, 0, nullptr), SQL_ERROR);
  ErrorRecord r = Error(nullptr, dbc_, nullptr);
  EXPECT_EQ(r.rc, SQL_SUCCESS);
  EXPECT_EQ(r.state, "IM001");
  EXPECT_EQ(r.native, 1003);
  EXPECT_EQ(r.text, "[QUILLAN, Inc.][Tabrix ODBC Driver]Not supported");
  EXPECT_EQ(Error(nullptr, dbc_, nullptr).rc, SQL_NO_DATA_FOUND);

  SQLHSTMT stmt = nullptr;
  ASSERT_EQ(FN(SQLAllocStmt)(dbc_, &stmt), SQL_SUCCESS);
  EXPECT_EQ(FN(SQLParamOptions)(stmt, 1, nullptr), SQL_ERROR);
  // Puts an error on the connection while the statement still holds its own from SQLParamOptions,
  // so the next reads show which handle is asked first.
  EXPECT_EQ(FN(SQLBrowseConnect)(dbc_, (SQLCHAR*)"", 0, nullptr, 0, nullptr), SQL_ERROR);
  // With a statement handle given only the statement's error is reported; the
  // connection's stays for a call without the statement.
  r = Error(env_, dbc_, stmt);
  EXPECT_EQ(r.native, 1003);
  EXPECT_EQ(Error(env_, dbc_, stmt).rc, SQL_NO_DATA_FOUND);
  EXPECT_EQ(Error(env_, dbc_, nullptr).native, 1003);
  EXPECT_EQ(Error(env_, dbc_, nullptr).rc, SQL_NO_DATA_FOUND);
}

TEST_F(DirectTest, ErrorTextTruncatedToBuffer) {
  EXPECT_EQ(FN(SQLNativeSql)(dbc_, nullptr, 0, nullptr, 0, nullptr), SQL_ERROR);
  // Ten bytes hold nine characters and the terminator. The record counts as read although its text
  // was cut, so a second call with a larger buffer would not get the rest.
  ErrorRecord r = Error(nullptr, dbc_, nullptr, 10);
  EXPECT_EQ(r.rc, SQL_SUCCESS_WITH_INFO);
  EXPECT_EQ(r.text, "[QUILLAN,");
  EXPECT_EQ(r.length, (SQLSMALLINT)std::strlen("[QUILLAN, Inc.][Tabrix ODBC Driver]Not supported"));
  EXPECT_EQ(Error(nullptr, dbc_, nullptr).rc, SQL_NO_DATA_FOUND);
}

TEST_F(DirectTest, FreeStmtOptions) {
  SQLHSTMT stmt = nullptr;
  ASSERT_EQ(FN(SQLAllocStmt)(dbc_, &stmt), SQL_SUCCESS);
  // Unknown options are accepted and leave the statement usable, as the calls after them show; -1
  // is the row count of a statement that has not been executed.
  EXPECT_EQ(FN(SQLFreeStmt)(stmt, 4), SQL_SUCCESS);
  EXPECT_EQ(FN(SQLFreeStmt)(stmt, 99), SQL_SUCCESS);
  SQLLEN rows = 0;
  EXPECT_EQ(FN(SQLRowCount)(stmt, &rows), SQL_SUCCESS);
  EXPECT_EQ(rows, -1);
  EXPECT_EQ(FN(SQLCancel)(stmt), SQL_SUCCESS);
  EXPECT_EQ(FN(SQLFreeStmt)(stmt, SQL_DROP), SQL_SUCCESS);
  // Freeing the connection drops what statements are left.
  SQLHSTMT a = nullptr, b = nullptr;
  ASSERT_EQ(FN(SQLAllocStmt)(dbc_, &a), SQL_SUCCESS);
  ASSERT_EQ(FN(SQLAllocStmt)(dbc_, &b), SQL_SUCCESS);
  EXPECT_NE(a, b);
}

TEST_F(DirectTest, GetFunctionsFillsAllHundredEntries) {
  SQLUSMALLINT all[100];
  // 0x5555 is neither SQL_TRUE nor SQL_FALSE, so an entry the driver skips becomes '?' in bits and
  // fails the comparison.
  std::memset(all, 0x55, sizeof all);
  ASSERT_EQ(FN(SQLGetFunctions)(dbc_, SQL_API_ALL_FUNCTIONS, all), SQL_SUCCESS);
  std::string bits;
  for (SQLUSMALLINT v : all) bits += v == SQL_TRUE ? '1' : (v == SQL_FALSE ? '0' : '?');
  // The index is the ODBC function number. Numbers 55, 62 and 64 stay '0': they are
  // SQLBrowseConnect, SQLNativeSql and SQLParamOptions, the calls that fail as not supported
  // above.
  std::string expected(100, '0');
  for (int n = 1; n <= 21; ++n) expected[n] = '1';
  expected[23] = '1';
  for (int n = 40; n <= 54; ++n) expected[n] = '1';
  for (int n : {58, 59, 61, 63, 68, 69, 72}) expected[n] = '1';
  EXPECT_EQ(bits, expected);
  // The return codes of these single queries are not checked; the preset 9 makes an unwritten
  // answer fail instead.
  SQLUSMALLINT one = 9;
  FN(SQLGetFunctions)(dbc_, SQL_API_SQLBINDPARAMETER, &one);
  EXPECT_EQ(one, SQL_TRUE);
  for (int n : {SQL_API_SQLNUMPARAMS, SQL_API_SQLEXTENDEDFETCH, SQL_API_SQLDESCRIBEPARAM,
                SQL_API_SQLSETSTMTATTR, SQL_API_SQLGETSTMTATTR, SQL_API_SQLSETPOS,
                SQL_API_SQLSETSCROLLOPTIONS}) {
    one = 9;
    FN(SQLGetFunctions)(dbc_, n, &one);
    EXPECT_EQ(one, SQL_TRUE) << n;
  }
  for (int n : {SQL_API_SQLPARAMOPTIONS, SQL_API_SQLALLOCHANDLE,
                SQL_API_SQLSETCONNECTATTR}) {
    one = 9;
    FN(SQLGetFunctions)(dbc_, n, &one);
    EXPECT_EQ(one, SQL_FALSE) << n;
  }

  // The ODBC 3 bitmap: every one of its 250 words written, one bit per
  // function, the same answers as the ODBC 2 array, and beyond it only the
  // two ODBC 3 statement attribute functions.
  SQLUSMALLINT bitmap[SQL_API_ODBC3_ALL_FUNCTIONS_SIZE + 1];
  // The array has one word more than the driver should fill, and the pattern in it shows a write
  // past the end.
  std::memset(bitmap, 0x55, sizeof bitmap);
  ASSERT_EQ(FN(SQLGetFunctions)(dbc_, SQL_API_ODBC3_ALL_FUNCTIONS, bitmap), SQL_SUCCESS);
  std::string fromBitmap;
  // SQL_FUNC_EXISTS tests bit n % 16 of word n / 16: SQLSetStmtAttr, number 1020, is bit 12 of
  // word 63.
  for (int n = 0; n < 100; ++n) fromBitmap += SQL_FUNC_EXISTS(bitmap, n) ? '1' : '0';
  EXPECT_EQ(fromBitmap, expected);
  for (int n = 100; n < SQL_API_ODBC3_ALL_FUNCTIONS_SIZE * 16; ++n)
    EXPECT_EQ(SQL_FUNC_EXISTS(bitmap, n) != 0,
              n == SQL_API_SQLSETSTMTATTR || n == SQL_API_SQLGETSTMTATTR)
        << n;
  EXPECT_EQ(bitmap[SQL_API_ODBC3_ALL_FUNCTIONS_SIZE], 0x5555);  // nothing written past it
}

TEST_F(DirectTest, SecondConnectIsRefusedByTheDriver) {
  std::string out;
  ASSERT_EQ(Connect("DBQ=/data/maps", &out), SQL_SUCCESS);
  // DRIVER is empty because the input named none; the driver adds the SERVER part itself.
  EXPECT_EQ(out, "DRIVER=;DBQ=/data/maps;SERVER=NotTheServer");
  EXPECT_EQ(Connect("DBQ=/elsewhere"), SQL_ERROR);
  ErrorRecord r = Error(nullptr, dbc_, nullptr);
  EXPECT_EQ(r.state, "08002");
  EXPECT_EQ(r.native, 1006);
  EXPECT_EQ(r.text, "[QUILLAN, Inc.][Tabrix ODBC Driver]Connection in use");
  char name[256] = {};
  // The refused connect must leave the first one in place: the database name is still the first
  // folder, and the disconnect below succeeds.
  FN(SQLGetInfo)(dbc_, SQL_DATABASE_NAME, name, sizeof name, nullptr);
  EXPECT_STREQ(name, "/data/maps");
  EXPECT_EQ(FN(SQLDisconnect)(dbc_), SQL_SUCCESS);
}

TEST_F(DirectTest, GetInfoAnswers) {
  char text[16];
  SQLSMALLINT length = 0;
  // The connection is not connected anywhere in this test, so these answers must not depend on a
  // database. Three bytes hold "02" and the terminator, while length reports the full five
  // characters.
  EXPECT_EQ(FN(SQLGetInfo)(dbc_, SQL_DRIVER_ODBC_VER, text, 3, &length), SQL_SUCCESS_WITH_INFO);
  EXPECT_STREQ(text, "02");
  EXPECT_EQ(length, 5);
  SQLUSMALLINT shortValue = 0;
  EXPECT_EQ(FN(SQLGetInfo)(dbc_, SQL_MAX_TABLE_NAME_LEN, &shortValue, 2, &length), SQL_SUCCESS);
  EXPECT_EQ(shortValue, 12);
  EXPECT_EQ(length, 2);
  SQLUINTEGER longValue = 7;
  EXPECT_EQ(FN(SQLGetInfo)(dbc_, SQL_GETDATA_EXTENSIONS, &longValue, 4, &length), SQL_SUCCESS);
  EXPECT_EQ(longValue, 15u);  // any column, any order, bound, block (through SQLSetPos)
  // Forward-only and static cursors, read-only, scrolling every way but to
  // a bookmark, positioned by SQLSetPos only.
  const struct {
    SQLUSMALLINT type;
    SQLUINTEGER value;
  } scrolling[] = {
      {SQL_SCROLL_OPTIONS, SQL_SO_FORWARD_ONLY | SQL_SO_STATIC},
      {SQL_FETCH_DIRECTION, SQL_FD_FETCH_NEXT | SQL_FD_FETCH_FIRST | SQL_FD_FETCH_LAST |
                                SQL_FD_FETCH_PRIOR | SQL_FD_FETCH_ABSOLUTE | SQL_FD_FETCH_RELATIVE},
      {SQL_SCROLL_CONCURRENCY, SQL_SCCO_READ_ONLY},
      {SQL_STATIC_SENSITIVITY, 0},
      {SQL_POS_OPERATIONS, SQL_POS_POSITION},
  };
  for (const auto& c : scrolling) {
    // Reset for each row, so the answer to the previous type cannot pass for this one.
    longValue = 0x5555;
    EXPECT_EQ(FN(SQLGetInfo)(dbc_, c.type, &longValue, 4, &length), SQL_SUCCESS) << c.type;
    EXPECT_EQ(longValue, c.value) << c.type;
  }
  EXPECT_EQ(FN(SQLGetInfo)(dbc_, SQL_ROW_UPDATES, text, sizeof text, &length), SQL_SUCCESS);
  EXPECT_STREQ(text, "N");
  EXPECT_EQ(FN(SQLGetInfo)(dbc_, SQL_DRIVER_HDBC, text, sizeof text, &length), SQL_ERROR);
  EXPECT_EQ(Error(nullptr, dbc_, nullptr).native, 1003);
  EXPECT_EQ(FN(SQLGetInfo)(dbc_, 1000, text, sizeof text, &length), SQL_ERROR);
  EXPECT_EQ(Error(nullptr, dbc_, nullptr).state, "S1096");
}

// The directory prompt asks on the controlling terminal. A child process gets
// a pseudo-terminal as its terminal; the test types the answer.
std::string PromptInChild(const char* typed) {
  // The child makes the driver prompt and the parent plays the user through the master side. The
  // result is the child's "return code|connection string", or empty if no report can be read.
  int master = -1;
  pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
  if (pid == 0) {
    Driver& d = TheDriver();
    SQLHENV env;
    SQLHDBC dbc;
    d.Get<decltype(&::SQLAllocEnv)>("SQLAllocEnv")(&env);
    d.Get<decltype(&::SQLAllocConnect)>("SQLAllocConnect")(env, &dbc);
    SQLCHAR out[512] = {};
    SQLSMALLINT length = 0;
    // SQL_DRIVER_COMPLETE with an empty DBQ is what brings up the directory question.
    SQLRETURN rc = d.Get<decltype(&::SQLDriverConnect)>("SQLDriverConnect")(
        dbc, nullptr, (SQLCHAR*)"DRIVER={x};DBQ=", SQL_NTS, out, sizeof out, &length,
        SQL_DRIVER_COMPLETE);
    // Report through a file: the terminal carries the prompt.
    FILE* f = std::fopen((harness::Config().folder() + "/prompt.out").c_str(), "w");
    std::fprintf(f, "%d|%s", rc, out);
    std::fclose(f);
    // _exit keeps the forked copy from running the test program's exit handlers. It does not flush
    // stdio either, so the report is closed first.
    _exit(0);
  }
  std::string seen;
  char buf[256];
  // Wait for the question before answering it.
  while (seen.find("directory:") == std::string::npos) {
    // The prompt may arrive in pieces, hence the accumulation in seen. The read fails once the
    // child has gone, which ends the loop instead of hanging.
    ssize_t n = read(master, buf, sizeof buf);
    if (n <= 0) break;
    seen.append(buf, n);
  }
  EXPECT_NE(seen.find("Please enter database directory:"), std::string::npos) << seen;
  if (*typed) {
    ssize_t ignored = write(master, typed, std::strlen(typed));
    (void)ignored;
  } else {
    char eof = 4;  // ^D: end of input
    ssize_t ignored = write(master, &eof, 1);
    (void)ignored;
  }
  int status = 0;
  // Waiting comes before both steps below: closing the master earlier would hang up the child's
  // terminal, and the report is complete only once the child has ended.
  waitpid(pid, &status, 0);
  close(master);
  FILE* f = std::fopen((harness::Config().folder() + "/prompt.out").c_str(), "r");
  char result[600] = {};
  if (f) {
    if (!std::fgets(result, sizeof result, f)) result[0] = 0;
    std::fclose(f);
  }
  return result;
}

TEST(DirectoryPrompt, TypedDirectoryIsTidied) {
  harness::Config();
  // The blanks on both sides and the trailing slash are removed, while DRIVER={x} comes back as
  // given. The leading 0 is SQL_SUCCESS.
  EXPECT_EQ(PromptInChild("   /data/vmap/  \n"), "0|DRIVER={x};DBQ=/data/vmap;SERVER=NotTheServer");
}

TEST(DirectoryPrompt, EmptyAnswerOrEndOfInputIsCancel) {
  harness::Config();
  // 100 is SQL_NO_DATA_FOUND, ODBC's answer for a cancelled dialog, and the connection string
  // stays empty. The second call types nothing, so PromptInChild sends ^D.
  EXPECT_EQ(PromptInChild("\n"), "100|");
  EXPECT_EQ(PromptInChild(""), "100|");
}

TEST(DirectoryPrompt, NoTerminalIsCancel) {
  // Run in a child without a controlling terminal.
  pid_t pid = fork();
  if (pid == 0) {
    // A new session has no controlling terminal, so the driver has nowhere to ask.
    setsid();
    Driver& d = TheDriver();
    SQLHENV env;
    SQLHDBC dbc;
    d.Get<decltype(&::SQLAllocEnv)>("SQLAllocEnv")(&env);
    d.Get<decltype(&::SQLAllocConnect)>("SQLAllocConnect")(env, &dbc);
    // SQL_DRIVER_PROMPT asks even though a directory is given, so DBQ=/x must not let the connect
    // succeed.
    SQLRETURN rc = d.Get<decltype(&::SQLDriverConnect)>("SQLDriverConnect")(
        dbc, nullptr, (SQLCHAR*)"DBQ=/x", SQL_NTS, nullptr, 0, nullptr, SQL_DRIVER_PROMPT);
    // A failed expectation in the child would not reach the parent's test, so the exit status
    // carries the verdict; WIFEXITED below also turns a crash into a failure.
    _exit(rc == SQL_NO_DATA_FOUND ? 0 : 1);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

}  // namespace
