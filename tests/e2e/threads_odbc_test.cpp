// The threads test through the Driver Manager: eight threads, each with its
// own connection of one environment, as applications use the driver.
#include <gtest/gtest.h>

#include "harness.h"
#include "sql_fixtures.h"

#define CALL(name) ::name
#include "threads_session.h"

namespace {

TEST(ThreadsOdbcTest, ConnectionsOfOneEnvironmentInParallelAnswerAsOneThreadDoes) {
  const std::string folder = harness::MakeFolder("threads_db");
  WriteSqlFixtures(folder);
  harness::Config().AddDataSource("ThreadMaps", {{"DBQ", folder}});
  SQLHENV env = nullptr;
  ASSERT_EQ(SQLAllocEnv(&env), SQL_SUCCESS);
  threads::RunInParallelAndAlone(env);
  EXPECT_EQ(SQLFreeEnv(env), SQL_SUCCESS);
}

// Sixteen threads allocating, naming, running and dropping statements of one
// connection at once.
TEST(ThreadsOdbcTest, StatementsOfOneConnectionFromSixteenThreadsAnswerAsOneThreadDoes) {
  const std::string folder = harness::MakeFolder("threads_shared_db");
  WriteSqlFixtures(folder);
  harness::Config().AddDataSource("ThreadMaps", {{"DBQ", folder}});
  SQLHENV env = nullptr;
  ASSERT_EQ(SQLAllocEnv(&env), SQL_SUCCESS);
  threads::RunOnOneConnection(env, 25);
  EXPECT_EQ(SQLFreeEnv(env), SQL_SUCCESS);
}

}  // namespace
