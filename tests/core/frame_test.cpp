/*
 * Checks the helpers that copy text out to and in from callers, what SQLFreeStmt releases or keeps
 * for each option, and how posted errors are read back through SQLError. The statement tests build
 * real handles, set STMT fields by hand to imitate a state, make one call and inspect the fields
 * again, so no SQL has to run.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/handles.h"
#include "platform/env.h"

TEST(CopyOut, FitsCutsAndReportsLength) {
  struct Case {
    SQLSMALLINT size;
    const char* source;
    int result;
    const char* copied;
  } cases[] = {
      {6, "hello", 0, "hello"},
      {5, "hello", 1002, "hell"},  // as long as the text: the last character goes
      {1, "hello", 1002, ""},
      {3, "", 0, ""},
  };
  for (const Case& c : cases) {
    char buf[16];
    std::memset(buf, '#', sizeof buf);
    // Whether or not the text is cut, length must receive the full source length, so a caller can
    // tell how much room it needs.
    SQLSMALLINT length = -9;
    EXPECT_EQ(CopyOut(buf, c.size, &length, c.source), c.result) << c.size;
    EXPECT_STREQ(buf, c.copied) << c.size;
    EXPECT_EQ(length, (SQLSMALLINT)std::strlen(c.source));
  }
  // With size 0 not even a terminator is written, yet the cut is reported.
  char untouched[4] = "abc";
  SQLSMALLINT length = 0;
  EXPECT_EQ(CopyOut(untouched, 0, &length, "xyz"), 1002);
  EXPECT_STREQ(untouched, "abc");
  // A null target asks just for the length, so nothing counts as cut.
  EXPECT_EQ(CopyOut(nullptr, 10, &length, "four"), 0);
  EXPECT_EQ(length, 4);
}

TEST(InputLength, NtsCapsAndNegatives) {
  EXPECT_EQ(InputLength(nullptr, SQL_NTS, 32), 0);
  EXPECT_EQ(InputLength("abcdef", SQL_NTS, 32), 6);
  EXPECT_EQ(InputLength("abcdef", SQL_NTS, 4), 4);
  EXPECT_EQ(InputLength("abcdef", 3, 32), 3);
  EXPECT_EQ(InputLength("abcdef", -5, 32), 0);
  // The cap of 4 leaves out the terminator, hence five bytes.
  char out[5];
  CopyIn(out, "abcdef", SQL_NTS, 4);
  EXPECT_STREQ(out, "abcd");
}

namespace {

// Each allocation needs the handle made before it, so the order is fixed. A statement handle
// points at its STMT, which lets tests reach the fields.
struct Handles {
  SQLHENV env = nullptr;
  SQLHDBC dbc = nullptr;
  SQLHSTMT stmt = nullptr;
  Handles() {
    SQLAllocEnv(&env);
    SQLAllocConnect(env, &dbc);
    SQLAllocStmt(dbc, &stmt);
  }
  ~Handles() { SQLFreeEnv(env); }
  STMT& Stmt() { return *static_cast<STMT*>(stmt); }
};

}  // namespace

TEST(FreeStmt, DefaultsAndCloseKeepsRowCountAndPreparedTree) {
  Handles h;
  STMT& s = h.Stmt();
  EXPECT_EQ(s.currentRow, -2);
  EXPECT_EQ(s.rowCount, -1);
  EXPECT_EQ(s.tempFile, -1);
  EXPECT_EQ(s.dataParam, -1);

  s.rowCount = 7;
  s.resultKind = kResultSelect;
  s.currentRow = 3;
  s.tree = std::make_unique<ParseTree>();
  s.prepared = 1;
  EXPECT_EQ(SQLFreeStmt(h.stmt, SQL_CLOSE), SQL_SUCCESS);
  EXPECT_EQ(s.resultKind, kResultNone);
  EXPECT_EQ(s.currentRow, -2);
  EXPECT_EQ(s.rowCount, 7);
  EXPECT_TRUE(s.tree);  // prepared: kept for the next SQLExecute

  // The prepared flag alone decides: the same close now releases the tree.
  s.prepared = 0;
  EXPECT_EQ(SQLFreeStmt(h.stmt, SQL_CLOSE), SQL_SUCCESS);
  EXPECT_FALSE(s.tree);
}

TEST(FreeStmt, CloseDeletesTheTemporaryFile) {
  Handles h;
  STMT& s = h.Stmt();
  const int file = platform::CreateTempFile();
  ASSERT_GE(file, 0);
  // The local copy of the descriptor is needed afterwards, because closing resets the field to -1.
  s.tempFile = file;
  s.tempHoldsRows = 1;
  SQLFreeStmt(h.stmt, SQL_CLOSE);
  EXPECT_EQ(s.tempFile, -1);
  EXPECT_EQ(s.tempHoldsRows, 0);
  // Closed, and with it gone: the file had no name.
  EXPECT_EQ(platform::SeekFile(file, 0, 0), -1);
}

TEST(FreeStmt, ResetParamsWhileDataIsAwaitedIsCursorState) {
  Handles h;
  STMT& s = h.Stmt();
  s.boundParams.push_front(BoundParam{});
  // While needData is set, the reset is refused with 1007 and the bound parameters stay; clearing
  // it lets the same call succeed.
  s.needData = 1;
  EXPECT_EQ(SQLFreeStmt(h.stmt, SQL_RESET_PARAMS), SQL_ERROR);
  EXPECT_EQ(s.errorCode, 1007);
  EXPECT_FALSE(s.boundParams.empty());
  s.needData = 0;
  EXPECT_EQ(SQLFreeStmt(h.stmt, SQL_RESET_PARAMS), SQL_SUCCESS);
  EXPECT_TRUE(s.boundParams.empty());
  s.boundColumns.push_front(BoundColumn{});
  EXPECT_EQ(SQLFreeStmt(h.stmt, SQL_UNBIND), SQL_SUCCESS);
  EXPECT_TRUE(s.boundColumns.empty());
}

TEST(FreeStmt, DropUnlinksFromTheConnection) {
  Handles h;
  DBC& dbc = *static_cast<DBC*>(h.dbc);
  SQLHSTMT second = nullptr;
  ASSERT_EQ(SQLAllocStmt(h.dbc, &second), SQL_SUCCESS);
  EXPECT_EQ(dbc.stmtList, second);  // newest first
  // The dropped statement is the older one, at the tail, so the head stays and its next pointer
  // becomes null.
  EXPECT_EQ(SQLFreeStmt(h.stmt, SQL_DROP), SQL_SUCCESS);
  EXPECT_EQ(dbc.stmtList, second);
  EXPECT_EQ(dbc.stmtList->next, nullptr);
  h.stmt = nullptr;
}

TEST(ErrorSlot, StatementMessageSubstitutesItsArgumentOnce) {
  Handles h;
  STMT& s = h.Stmt();
  EXPECT_EQ(Post(s, 1021, "nam%s"), SQL_ERROR);
  SQLCHAR state[6];
  SQLINTEGER native = 0;
  SQLCHAR text[256];
  SQLSMALLINT length = 0;
  EXPECT_EQ(SQLError(nullptr, nullptr, h.stmt, state, &native, text, sizeof text, &length),
            SQL_SUCCESS);
  EXPECT_STREQ((char*)state, "S0000");
  EXPECT_EQ(native, 1021);
  // The argument is copied as it stands: a "%s" inside it is not expanded.
  EXPECT_STREQ((char*)text, "[QUILLAN, Inc.][Tabrix ODBC Driver]Column not found: nam%s");
  // The return value follows the code: 1002 is a warning and 0 is plain success.
  EXPECT_EQ(Post(s, 1002), SQL_SUCCESS_WITH_INFO);
  EXPECT_EQ(Post(s, 0), SQL_SUCCESS);
}

TEST(ErrorSlot, IsamCodeUsesTheDatabaseLine) {
  Handles h;
  STMT& s = h.Stmt();
  DBC& dbc = *static_cast<DBC*>(h.dbc);
  char message[512];
  ASSERT_EQ(ISAMOpenDatabase("/data", "", "", "", dbc.database, message), 0);
  // The recorded 300 must win over the 4 passed to PostIsam, both as the native code and in
  // choosing the message.
  dbc.database->lastError = 300;
  EXPECT_EQ(PostIsam(s, 4), SQL_ERROR);
  SQLCHAR state[6];
  SQLINTEGER native = 0;
  SQLCHAR text[256];
  EXPECT_EQ(SQLError(nullptr, nullptr, h.stmt, state, &native, text, sizeof text, nullptr),
            SQL_SUCCESS);
  EXPECT_EQ(native, 300);  // the cause the table layer recorded
  EXPECT_STREQ((char*)state, "S0000");
  EXPECT_STREQ((char*)text, "[OSTREL][Kelmora][ISAM]Not a VPF Table");
}
