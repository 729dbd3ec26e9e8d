// The members of the driver's connection and statement records that
// MakeExecContext reads, for the tests and benchmarks that run statements
// through the engine without the statement interface. Header only: include it
// from targets that link meridola_exec.
#pragma once

#include <cstdint>
#include <memory>

#include "exec/execute.h"
#include "exec/sort_files.h"
#include "isam/isam.h"
#include "resources/messages.h"
#include "sql/parse_tree.h"

namespace exectest {

struct Connection {
  std::unique_ptr<ISAMDatabase> database;
};

// The result state of a statement, which execution reads and sets: the ISAM
// message line, the row counts and the result file.
struct ResultState {
  char errorText[512] = {};
  std::int32_t rowCount = -1;
  std::int32_t resultKind = 0;
  std::int32_t catalogMode = 0;
  std::int32_t currentRow = -2;
  std::uint16_t getDataColumn = 0;
  std::int32_t getDataOffset = 0;
  int tempFile = -1;
  std::int32_t tempHoldsRows = 0;
};

struct Stmt : ResultState {
  Connection* dbc = nullptr;
  std::unique_ptr<ParseTree> tree;
  std::unique_ptr<ISAMStatement> isamStatement;
  char errorArg[256] = {};
};

// Moves an executed statement onto its next row the way SQLFetch does: from
// the live scan, from the rows held in the result file, or from the sorted
// records. Returns 0, kErrNoDataFound at the end, or an error code.
inline int NextRow(ExecContext& cx, Stmt& s, const SelectFields& select) {
  int rc;
  if (s.tempFile == -1) {
    rc = NextQualifyingRow(cx, select.fromList, select.where);
    if (rc == 0) ++s.currentRow;
  } else if (s.tempHoldsRows) {
    rc = s.currentRow + 1 < s.rowCount ? (++s.currentRow, 0) : kErrNoDataFound;
  } else {
    rc = NextSortRecord(cx);
  }
  return rc;
}

}  // namespace exectest
