// The threads tests, shared by the build that calls the driver directly
// (threads_direct_test.cpp) and the one that goes through the Driver Manager
// (threads_odbc_test.cpp): threads with a connection each, and threads
// sharing one connection. The includer defines CALL(name) as the way to
// reach an ODBC function, and the data source "ThreadMaps".
#pragma once

#include <gtest/gtest.h>
#include <sql.h>
#include <sqlext.h>

#include <string>
#include <thread>
#include <vector>

namespace threads {

inline const char* const kStatements[] = {
    "SELECT * FROM people",
    "SELECT p.name, d.title FROM people p, depts d WHERE p.dept = d.id",
    "SELECT city, COUNT(*), MAX(age) FROM people GROUP BY city",
    "SELECT DISTINCT city FROM people",
    "SELECT id, txt FROM \"notes.tab\" WHERE txt LIKE '%e%'",
    "SELECT * FROM dupes",
    "SELECT nope FROM people",
    "SELECT * FROM nosuch",
};

// Everything one statement answers, as text: rows of tab-separated values,
// or the error's native code and state.
inline std::string Answer(SQLHSTMT stmt, const char* sql) {
  std::string out;
  auto error = [&] {
    SQLCHAR state[6] = {};
    SQLINTEGER native = 0;
    SQLCHAR text[512];
    SQLSMALLINT length = 0;
    CALL(SQLError)(nullptr, nullptr, stmt, state, &native, text, sizeof text, &length);
    return "error " + std::to_string(native) + " " + reinterpret_cast<char*>(state);
  };
  if (CALL(SQLExecDirect)(stmt, (SQLCHAR*)sql, SQL_NTS) != SQL_SUCCESS) {
    out = error();
  } else {
    SQLSMALLINT columns = 0;
    CALL(SQLNumResultCols)(stmt, &columns);
    SQLRETURN rc;
    while ((rc = CALL(SQLFetch)(stmt)) == SQL_SUCCESS) {
      for (SQLUSMALLINT c = 1; c <= columns; ++c) {
        char value[256];
        SQLLEN length = 0;
        CALL(SQLGetData)(stmt, c, SQL_C_CHAR, value, sizeof value, &length);
        out += (c > 1 ? "\t" : "") + (length == SQL_NULL_DATA ? std::string("NULL") : std::string(value));
      }
      out += "\n";
    }
    if (rc != SQL_NO_DATA_FOUND) out += error();
  }
  return out;
}

// One statement's whole life on a connection.
inline std::string Run(SQLHDBC dbc, const char* sql) {
  SQLHSTMT stmt = nullptr;
  if (CALL(SQLAllocStmt)(dbc, &stmt) != SQL_SUCCESS) return "no statement";
  std::string out = Answer(stmt, sql);
  CALL(SQLFreeStmt)(stmt, SQL_DROP);
  return out;
}

// One connection's whole life: connect through the data source, run every
// statement `rounds` times, disconnect. Appends what each statement answered.
inline void Session(SQLHENV env, int rounds, std::vector<std::string>& answers, std::string& failure) {
  SQLHDBC dbc = nullptr;
  if (CALL(SQLAllocConnect)(env, &dbc) != SQL_SUCCESS) {
    failure = "SQLAllocConnect";
    return;
  }
  if (!SQL_SUCCEEDED(CALL(SQLConnect)(dbc, (SQLCHAR*)"ThreadMaps", SQL_NTS, nullptr, 0, nullptr, 0))) {
    failure = "SQLConnect";
  } else {
    for (int r = 0; r < rounds; ++r)
      for (const char* sql : kStatements) answers.push_back(Run(dbc, sql));
    CALL(SQLDisconnect)(dbc);
  }
  // The environment's slot is shared: reading it must be safe while the
  // other threads allocate and free their connections.
  SQLCHAR state[6];
  SQLINTEGER native;
  SQLSMALLINT length;
  CALL(SQLError)(env, nullptr, nullptr, state, &native, nullptr, 0, &length);
  if (CALL(SQLFreeConnect)(dbc) != SQL_SUCCESS) failure = "SQLFreeConnect";
}

// Eight threads, each with its own connection of the one environment, then
// a single thread: every answer of every thread must equal the single one's.
inline void RunInParallelAndAlone(SQLHENV env) {
  constexpr int kThreads = 8;
  constexpr int kRounds = 5;

  // The threads first, so that they also race to load the installer library.
  std::vector<std::vector<std::string>> answers(kThreads);
  std::vector<std::string> failures(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back(Session, env, kRounds, std::ref(answers[t]), std::ref(failures[t]));
  for (std::thread& t : threads) t.join();

  std::vector<std::string> alone;
  std::string failure;
  Session(env, 1, alone, failure);
  ASSERT_EQ(failure, "");
  ASSERT_EQ(alone.size(), std::size(kStatements));
  EXPECT_NE(alone[0].find("Ann"), std::string::npos) << alone[0];
  EXPECT_EQ(alone[6].rfind("error 1021", 0), 0u) << alone[6];
  EXPECT_EQ(alone[7].rfind("error 300", 0), 0u) << alone[7];

  for (int t = 0; t < kThreads; ++t) {
    EXPECT_EQ(failures[t], "") << "thread " << t;
    ASSERT_EQ(answers[t].size(), kRounds * std::size(kStatements)) << "thread " << t;
    for (std::size_t i = 0; i < answers[t].size(); ++i)
      EXPECT_EQ(answers[t][i], alone[i % std::size(kStatements)])
          << "thread " << t << ": " << kStatements[i % std::size(kStatements)];
  }
}

// One thread's share of a connection used by many: every statement gets a
// statement of its own, named with a cursor name no other thread uses (the
// name check walks the connection's statement list while other threads add
// and drop entries), and is dropped after it answered. One statement of the
// thread stays allocated throughout and runs between the others, so that
// statements of the connection are freed while another is in use.
inline void SharedConnectionWork(SQLHDBC dbc, int thread, int rounds, std::vector<std::string>& answers,
                                 std::string& failure) {
  auto fail = [&](const std::string& what) {
    if (failure.empty()) failure = what;
  };
  SQLHSTMT held = nullptr;
  if (CALL(SQLAllocStmt)(dbc, &held) != SQL_SUCCESS) return fail("SQLAllocStmt held");
  const std::string heldName = "H" + std::to_string(thread);
  if (CALL(SQLSetCursorName)(held, (SQLCHAR*)heldName.c_str(), SQL_NTS) != SQL_SUCCESS)
    fail("SQLSetCursorName held");
  int serial = 0;
  for (int r = 0; r < rounds; ++r) {
    for (const char* sql : kStatements) {
      SQLHSTMT stmt = nullptr;
      if (CALL(SQLAllocStmt)(dbc, &stmt) != SQL_SUCCESS) return fail("SQLAllocStmt");
      // The held statement's name is taken.
      if (CALL(SQLSetCursorName)(stmt, (SQLCHAR*)heldName.c_str(), SQL_NTS) != SQL_ERROR)
        fail("a taken cursor name was given");
      const std::string name = "T" + std::to_string(thread) + "_" + std::to_string(serial++);
      if (CALL(SQLSetCursorName)(stmt, (SQLCHAR*)name.c_str(), SQL_NTS) != SQL_SUCCESS)
        fail("SQLSetCursorName " + name);
      answers.push_back(Answer(stmt, sql));
      SQLCHAR got[32] = {};
      SQLSMALLINT length = 0;
      if (CALL(SQLGetCursorName)(stmt, got, sizeof got, &length) != SQL_SUCCESS ||
          name != reinterpret_cast<char*>(got))
        fail("SQLGetCursorName " + name);
      if (CALL(SQLFreeStmt)(stmt, SQL_DROP) != SQL_SUCCESS) fail("SQLFreeStmt");
    }
    answers.push_back(Answer(held, kStatements[r % std::size(kStatements)]));
    CALL(SQLFreeStmt)(held, SQL_CLOSE);
    SQLCHAR dsn[64] = {};
    SQLSMALLINT length = 0;
    if (CALL(SQLGetInfo)(dbc, SQL_DATA_SOURCE_NAME, dsn, sizeof dsn, &length) != SQL_SUCCESS ||
        std::string(reinterpret_cast<char*>(dsn)) != "ThreadMaps")
      fail("SQLGetInfo");
  }
  if (CALL(SQLFreeStmt)(held, SQL_DROP) != SQL_SUCCESS) fail("SQLFreeStmt held");
}

// Sixteen threads on one connection, then the same work on one thread: every
// answer of every thread must equal the single thread's.
inline void RunOnOneConnection(SQLHENV env, int rounds) {
  constexpr int kThreads = 16;
  SQLHDBC dbc = nullptr;
  ASSERT_EQ(CALL(SQLAllocConnect)(env, &dbc), SQL_SUCCESS);
  ASSERT_TRUE(SQL_SUCCEEDED(CALL(SQLConnect)(dbc, (SQLCHAR*)"ThreadMaps", SQL_NTS, nullptr, 0, nullptr, 0)));

  std::vector<std::vector<std::string>> answers(kThreads);
  std::vector<std::string> failures(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back(SharedConnectionWork, dbc, t, rounds, std::ref(answers[t]), std::ref(failures[t]));
  for (std::thread& t : threads) t.join();

  std::vector<std::string> alone;
  std::string failure;
  SharedConnectionWork(dbc, 0, rounds, alone, failure);
  ASSERT_EQ(failure, "");
  ASSERT_EQ(alone.size(), rounds * (std::size(kStatements) + 1));
  EXPECT_NE(alone[0].find("Ann"), std::string::npos) << alone[0];
  EXPECT_EQ(alone[6].rfind("error 1021", 0), 0u) << alone[6];
  for (int t = 0; t < kThreads; ++t) {
    EXPECT_EQ(failures[t], "") << "thread " << t;
    ASSERT_EQ(answers[t].size(), alone.size()) << "thread " << t;
    for (std::size_t i = 0; i < alone.size(); ++i) EXPECT_EQ(answers[t][i], alone[i]) << "thread " << t << " answer " << i;
  }
  EXPECT_EQ(CALL(SQLDisconnect)(dbc), SQL_SUCCESS);
  EXPECT_EQ(CALL(SQLFreeConnect)(dbc), SQL_SUCCESS);
}

}  // namespace threads
