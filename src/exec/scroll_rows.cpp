// Rows of a scrollable cursor kept in a temporary file.
#include "exec/scroll_rows.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "platform/env.h"
#include "resources/messages.h"

namespace exec {

namespace {

// Bytes gathered before a write, and read around a record that is not in the
// window.
constexpr std::size_t kBlockBytes = 1 << 16;

}  // namespace

int ScrollRows::Open() {
  if (!file_.Create()) return kErrOrderBy;
  return 0;
}

int ScrollRows::Append(const std::string& record) {
  try {
    // Flushes before adding, so pending_ holds whole records only. A record larger than a block is
    // accepted once pending_ is empty.
    if (pending_.size() + record.size() > kBlockBytes && !pending_.empty())
      if (int rc = Flush()) return rc;
    pending_.insert(pending_.end(), record.begin(), record.end());
    starts_.push_back(starts_.back() + record.size());
  } catch (const std::bad_alloc&) {
    return kErrMemory;
  }
  return 0;
}

int ScrollRows::Flush() {
  std::size_t done = 0;
  while (done < pending_.size()) {
    // Read moves the position of the same handle, so each write must first seek to the end of the
    // written bytes.
    if (platform::SeekFile(file_.handle(), static_cast<std::int64_t>(written_ + done), 0) < 0)
      return kErrOrderBy;
    const long n = platform::WriteFile(file_.handle(), pending_.data() + done,
                                       pending_.size() - done);
    if (n <= 0) return kErrOrderBy;
    done += static_cast<std::size_t>(n);
  }
  // Changed only once all bytes are out; after a failed write the records can still be read from
  // pending_.
  written_ += pending_.size();
  pending_.clear();
  return 0;
}

int ScrollRows::Read(std::int64_t row, std::string& out) {
  if (row < 0 || row >= count()) return kErrInternal;
  const std::uint64_t start = starts_[static_cast<std::size_t>(row)];
  // starts_ has one entry more than there are rows, so the last row has an end too.
  const std::uint64_t end = starts_[static_cast<std::size_t>(row) + 1];
  const auto length = static_cast<std::size_t>(end - start);
  if (start >= written_) {
    // Still in the write buffer.
    const auto at = static_cast<std::size_t>(start - written_);
    out.assign(reinterpret_cast<const char*>(pending_.data()) + at, length);
    return 0;
  }
  if (end > written_)
    if (int rc = Flush()) return rc;
  // Later appends go behind written_, so the bytes in the window stay valid across flushes.
  if (start < windowStart_ || end > windowStart_ + window_.size()) {
    // A window around the record, reaching as far back as forward, so that
    // neighbours in either direction are found in it.
    const std::uint64_t half = kBlockBytes / 2;
    std::uint64_t from = start > half ? start - half : 0;
    // A 200-byte record at 100000 gets the window 67232 to 132768, cut at written_ if the file is
    // shorter.
    std::uint64_t to = std::max<std::uint64_t>(end, from + kBlockBytes);
    to = std::min(to, written_);
    // A record too long to share a block with the bytes before it is read alone: 40000 bytes at
    // 100000 would need 72768 from 67232, so the window becomes 100000 to 140000.
    if (end - from > kBlockBytes) from = start, to = end;
    try {
      window_.resize(static_cast<std::size_t>(to - from));
    } catch (const std::bad_alloc&) {
      window_.clear();
      return kErrMemory;
    }
    windowStart_ = from;
    if (platform::SeekFile(file_.handle(), static_cast<std::int64_t>(from), 0) !=
        static_cast<std::int64_t>(from)) {
      window_.clear();
      return kErrOrderBy;
    }
    std::size_t have = 0;
    while (have < window_.size()) {
      const long n = platform::ReadFile(file_.handle(), window_.data() + have, window_.size() - have);
      if (n <= 0) {
        // windowStart_ already names the new range, so a partly filled window must not remain to
        // be taken for its contents.
        window_.clear();
        return kErrOrderBy;
      }
      have += static_cast<std::size_t>(n);
    }
  }
  out.assign(reinterpret_cast<const char*>(window_.data()) + (start - windowStart_), length);
  return 0;
}

}  // namespace exec
