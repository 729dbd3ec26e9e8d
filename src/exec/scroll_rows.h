// The rows of a scrollable (static) cursor: each row of the result, as it is
// first read, is appended as one record to a temporary file of the
// statement, so that any row can be read again in any order. Records are
// written through a buffer and read through a window of the file, so a scan
// in either direction costs about one system call per block, not per row.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "exec/result_file.h"

namespace exec {

class ScrollRows {
 public:
  ScrollRows() = default;
  ScrollRows(const ScrollRows&) = delete;
  ScrollRows& operator=(const ScrollRows&) = delete;

  // Creates the temporary file: 0, or 1045 when it cannot be made.
  int Open();
  // Appends one row's record: 0 or 1045.
  int Append(const std::string& record);
  // Copies row number row (from 0, below count()) into out: 0 or 1045.
  int Read(std::int64_t row, std::string& out);
  // Rows kept so far.
  std::int64_t count() const { return static_cast<std::int64_t>(starts_.size()) - 1; }

  // The result has been read to its end: count() is the number of its rows.
  bool complete = false;

 private:
  int Flush();

  TempFile file_;
  std::vector<std::uint64_t> starts_{0};  // record i is [starts_[i], starts_[i + 1])
  std::vector<unsigned char> pending_;    // appended bytes not yet written
  std::uint64_t written_ = 0;             // bytes in the file
  std::vector<unsigned char> window_;     // a copy of file bytes from windowStart_
  std::uint64_t windowStart_ = 0;
};

}  // namespace exec
