// The driver's own handles for the statement-level tests, called in-process
// without a Driver Manager.
#pragma once

#include "api/statement_access.h"
#include "core/handles.h"

namespace apitest {

// An environment, a connection and a statement, freed at the end. Given a
// folder, the connection has that database opened (as connecting does)
// before the statement is allocated.
struct Handles {
  SQLHENV env = nullptr;
  SQLHDBC dbc = nullptr;
  SQLHSTMT stmt = nullptr;
  explicit Handles(const char* database = nullptr) {
    SQLAllocEnv(&env);
    SQLAllocConnect(env, &dbc);
    if (database) {
      char message[512];
      ISAMOpenDatabase(database, "", "", "", static_cast<DBC*>(dbc)->database, message);
    }
    SQLAllocStmt(dbc, &stmt);
  }
  ~Handles() {
    SQLFreeStmt(stmt, SQL_DROP);
    SQLFreeConnect(dbc);
    SQLFreeEnv(env);
  }
  Handles(const Handles&) = delete;
  Handles& operator=(const Handles&) = delete;
  STMT& Stmt() { return *static_cast<STMT*>(stmt); }
};

}  // namespace apitest
