// Several threads at once, as ODBC allows it, calling the driver directly:
// one environment, one connection and its statements per thread, all
// connecting through a data source (so the installer library is loaded while
// the others run) and running the same statements. Built also under
// ThreadSanitizer (scripts/test), which checks the shared parts: the
// environment's connection list and error slot, the installer library.
#include <gtest/gtest.h>

#include "direct_driver.h"
#include "harness.h"
#include "sql_fixtures.h"

#define CALL(name) FN(name)
#include "threads_session.h"

namespace {

TEST(ThreadsTest, ConnectionsOfOneEnvironmentInParallelAnswerAsOneThreadDoes) {
  ASSERT_NE(TheDriver().library, nullptr);
  const std::string folder = harness::MakeFolder("threads_db");
  WriteSqlFixtures(folder);
  harness::Config().AddDataSource("ThreadMaps", {{"DBQ", folder}});
  SQLHENV env = nullptr;
  ASSERT_EQ(FN(SQLAllocEnv)(&env), SQL_SUCCESS);
  threads::RunInParallelAndAlone(env);
  EXPECT_EQ(FN(SQLFreeEnv)(env), SQL_SUCCESS);
}

// Sixteen threads allocating, naming, running and dropping statements of one
// connection at once.
TEST(ThreadsTest, StatementsOfOneConnectionFromSixteenThreadsAnswerAsOneThreadDoes) {
  ASSERT_NE(TheDriver().library, nullptr);
  const std::string folder = harness::MakeFolder("threads_shared_db");
  WriteSqlFixtures(folder);
  harness::Config().AddDataSource("ThreadMaps", {{"DBQ", folder}});
  SQLHENV env = nullptr;
  ASSERT_EQ(FN(SQLAllocEnv)(&env), SQL_SUCCESS);
  threads::RunOnOneConnection(env, 25);
  EXPECT_EQ(FN(SQLFreeEnv)(env), SQL_SUCCESS);
}

}  // namespace
