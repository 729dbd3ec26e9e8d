// The driver library loaded directly with dlopen, without a Driver Manager,
// for the answers the Driver Manager gives itself and so hides.
#pragma once

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sql.h>
#include <sqlext.h>

#include <string>

#include "harness.h"

namespace {

struct Driver {
  void* library = nullptr;
  template <typename F>
  F Get(const char* name) {
    void* symbol = dlsym(library, name);
    if (!symbol) ADD_FAILURE() << "missing export " << name;
    return reinterpret_cast<F>(symbol);
  }
  Driver() { library = dlopen(harness::DriverPath(), RTLD_NOW | RTLD_LOCAL); }
};

Driver& TheDriver() {
  static Driver driver;
  return driver;
}

#define FN(name) TheDriver().Get<decltype(&::name)>(#name)

// A fixture's environment, connection and statement, made by calling the
// driver directly: ConnectTo connects to a database folder and allocates the
// statement. Freeing them is left to each fixture.
class DirectConnectionTest : public ::testing::Test {
 protected:
  void ConnectTo(const std::string& folder) {
    ASSERT_NE(TheDriver().library, nullptr);
    ASSERT_EQ(FN(SQLAllocEnv)(&env_), SQL_SUCCESS);
    ASSERT_EQ(FN(SQLAllocConnect)(env_, &dbc_), SQL_SUCCESS);
    std::string in = "DBQ=" + folder;
    ASSERT_EQ(FN(SQLDriverConnect)(dbc_, nullptr, (SQLCHAR*)in.c_str(), SQL_NTS, nullptr, 0,
                                   nullptr, SQL_DRIVER_NOPROMPT),
              SQL_SUCCESS);
    ASSERT_EQ(FN(SQLAllocStmt)(dbc_, &stmt_), SQL_SUCCESS);
  }

  SQLHENV env_ = nullptr;
  SQLHDBC dbc_ = nullptr;
  SQLHSTMT stmt_ = nullptr;
};

}  // namespace
