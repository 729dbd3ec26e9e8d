// Shared bits of the ISAM test suite.
#pragma once

#include <string>

#include "isam/vpf_access.h"
#include "vpf_writer.h"

namespace isamtest {

// Opens a table for reading and fails the test on a non-zero code.
inline std::unique_ptr<VpfTable> MustOpen(const std::string& path) {
  std::unique_ptr<VpfTable> table;
  int code = VpfOpen(path, 1, table);
  if (code != 0) ADD_FAILURE() << "VpfOpen(" << path << ") gave " << code;
  return table;
}

inline std::string Text(const VpfTable& table, int column, int row, int* isNull = nullptr) {
  std::string_view text;
  int null = -1;
  if (!VpfGetText(table, column, row, text, &null)) return "<none>";
  if (isNull) *isNull = null;
  return std::string(text);
}

}  // namespace isamtest
