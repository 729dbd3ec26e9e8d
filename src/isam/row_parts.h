// Passes over every row of a big table made in parts at once: the rows are
// split into contiguous parts, each part's finds are collected by a thread
// of its own into a vector of its own, and the parts' finds are joined in
// part order, so the result is the one a single pass in row order gives.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "isam/vpf_table.h"
#include "platform/threads.h"

// Tables whose bytes in memory are this many or more are gone through by
// four threads. A smaller table's rows mostly stay in the processor's cache
// between passes, which then take a fraction of a millisecond: a thread's
// start eats most of what the parts win (measured: a number column's pass
// over a 10 MB table hardly faster; over 16 MB a third faster; over 66 MB
// and more two to three times as fast).
constexpr std::size_t kVpfPassThreadsFrom = std::size_t{16} << 20;
constexpr std::size_t kVpfPassParts = 4;

// The parts a pass over every row of the table is made in (1: no threads).
inline std::size_t VpfPassParts(const VpfTable& table) {
  if (table.data.size() < kVpfPassThreadsFrom || table.rowCount < static_cast<std::int32_t>(kVpfPassParts))
    return 1;
  return kVpfPassParts;
}

namespace vpfparts {
constexpr std::size_t kMostParts = platform::kMostTasks;
}  // namespace vpfparts

// platform::OnThreads: task(k) for k = 0 .. count - 1 (at most four) at
// once; the first task in order to fail decides.
template <class Task>
bool VpfOnThreads(std::size_t count, const Task& task) {
  return platform::OnThreads(count, task);
}

// Calls part(k, first, end) for the parts k = 0 .. parts - 1 (at most four)
// of the rows [0, rowCount), contiguous and in order, on threads at once
// (VpfOnThreads): the first part in row order to fail decides, as in one
// pass over the rows in order.
template <class Part>
bool VpfInParts(std::int32_t rowCount, std::size_t parts, const Part& part) {
  if (parts < 1) parts = 1;
  if (parts > vpfparts::kMostParts) parts = vpfparts::kMostParts;
  const auto bound = [&](std::size_t b) {
    return static_cast<std::int32_t>(static_cast<std::int64_t>(rowCount) * static_cast<std::int64_t>(b) /
                                     static_cast<std::int64_t>(parts));
  };
  return VpfOnThreads(parts, [&](std::size_t k) { return part(k, bound(k), bound(k + 1)); });
}

// Appends to out what collect(first, end, into) appends to into for the rows
// [0, rowCount) in parts (VpfInParts): the first part collected into out,
// each other into a vector of its own, appended to out in part order. The
// outcome is the one of collect(0, rowCount, out) in one go: false, or
// std::bad_alloc, as the first part to fail gives it; else true, with the
// finds of every part in row order.
template <class T, class Collect>
bool VpfCollectInParts(std::int32_t rowCount, std::size_t parts, std::vector<T>& out,
                       const Collect& collect) {
  if (parts <= 1 || rowCount < static_cast<std::int32_t>(parts)) return collect(0, rowCount, out);
  if (parts > vpfparts::kMostParts) parts = vpfparts::kMostParts;
  std::vector<T> found[vpfparts::kMostParts - 1];
  if (!VpfInParts(rowCount, parts, [&](std::size_t k, std::int32_t first, std::int32_t end) {
        return collect(first, end, k == 0 ? out : found[k - 1]);
      }))
    return false;
  std::size_t total = out.size();
  for (std::size_t k = 1; k < parts; ++k) total += found[k - 1].size();
  out.reserve(total);
  for (std::size_t k = 1; k < parts; ++k) out.insert(out.end(), found[k - 1].begin(), found[k - 1].end());
  return true;
}
