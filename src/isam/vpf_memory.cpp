// The memory tables are read into, and the regions closed tables leave for
// the next open. Opening a big table again and again (a statement prepared
// afresh each time) otherwise pays, every time, for the system finding,
// faulting in and clearing memory as large as the file: at 264 MB more than
// the copy of the file itself.
#include <mutex>
#include <new>
#include <utility>

#include "isam/vpf_table.h"
#include "platform/env.h"

namespace {

// The regions kept, most recently kept first; empty ones have capacity 0.
// A fixed array: keeping a region never allocates.
struct KeptRegions {
  std::mutex lock;
  VpfMemory regions[kVpfKeptRegions];
  std::size_t bytes = 0;  // their capacities together
};

KeptRegions& Kept() {
  static KeptRegions kept;
  return kept;
}

// Large pages where the system offers them; else, for a table's bytes that
// may be kept (kVpfKeptFrom and more), pages mapped for them alone: kept
// past its connection, such a region is offered to the system
// (VpfOfferKeptMemory) instead of let go, so the next connection's open
// reads into pages already there instead of ones the system must find and
// clear again. Row slots below large pages stay the heap's: written again
// by the open's threads, offered small pages cost more than the heap's
// (measured on a 1,000,000-row open: 2.6-2.9 ms against 3.7-4.2). Else
// the heap.
VpfMemory NewMemory(std::size_t size, bool ownPages) {
  VpfMemory memory;
  if (platform::AllocatePages(size, memory.pages) ||
      (ownPages && size >= kVpfKeptFrom && platform::MapPages(size, memory.pages))) {
    memory.capacity = memory.pages.size();
    return memory;
  }
  memory.heap = std::make_unique_for_overwrite<unsigned char[]>(size);
  memory.capacity = size;
  return memory;
}

}  // namespace

VpfMemory VpfTakeMemory(std::size_t size, bool ownPages) {
  VpfMemory taken;
  if (size >= kVpfKeptFrom) {
    KeptRegions& kept = Kept();
    // Let go of after the lock: unmapping takes a while.
    VpfMemory tooSmall[kVpfKeptRegions];
    {
      std::lock_guard<std::mutex> hold(kept.lock);
      std::size_t best = kVpfKeptRegions;
      for (std::size_t i = 0; i < kVpfKeptRegions; ++i) {
        const std::size_t capacity = kept.regions[i].capacity;
        if (capacity >= size && (best == kVpfKeptRegions || capacity < kept.regions[best].capacity))
          best = i;
      }
      if (best != kVpfKeptRegions) {
        kept.bytes -= kept.regions[best].capacity;
        taken = std::exchange(kept.regions[best], VpfMemory());
      } else {
        // None is big enough: those kept go before more is allocated, so
        // that what the process holds does not grow by them.
        for (std::size_t i = 0; i < kVpfKeptRegions; ++i)
          tooSmall[i] = std::exchange(kept.regions[i], VpfMemory());
        kept.bytes = 0;
      }
      // The kept regions stay in order, most recent first, without gaps.
      std::size_t to = 0;
      for (std::size_t i = 0; i < kVpfKeptRegions; ++i) {
        if (kept.regions[i].capacity == 0) continue;
        if (i != to) kept.regions[to] = std::move(kept.regions[i]);
        ++to;
      }
    }
    if (taken.capacity != 0) return taken;
  }
  try {
    return NewMemory(size, ownPages);
  } catch (const std::bad_alloc&) {
    // The other kept region may be what stands in the way.
    if (VpfKeptBytes() == 0) throw;
    VpfReleaseKeptMemory();
    return NewMemory(size, ownPages);
  }
}

void VpfKeepMemory(VpfMemory&& memory) noexcept {
  VpfMemory released = std::move(memory);
  if (released.capacity < kVpfKeptFrom || released.capacity > kVpfKeptBudget) return;
  KeptRegions& kept = Kept();
  VpfMemory oldest[kVpfKeptRegions];
  std::lock_guard<std::mutex> hold(kept.lock);
  // Shift the others back one place, the last one out.
  std::size_t n = kVpfKeptRegions;
  kept.bytes -= kept.regions[n - 1].capacity;
  oldest[0] = std::move(kept.regions[n - 1]);
  for (std::size_t i = n - 1; i > 0; --i) kept.regions[i] = std::move(kept.regions[i - 1]);
  kept.bytes += released.capacity;
  kept.regions[0] = std::move(released);
  // Over the budget: the oldest go until it is met.
  for (std::size_t i = n - 1; i > 0 && kept.bytes > kVpfKeptBudget; --i) {
    kept.bytes -= kept.regions[i].capacity;
    oldest[i] = std::exchange(kept.regions[i], VpfMemory());
  }
  // oldest goes here, after the lock (declared before it).
}

std::size_t VpfKeptBytes() {
  KeptRegions& kept = Kept();
  std::lock_guard<std::mutex> hold(kept.lock);
  return kept.bytes;
}

void VpfOfferKeptMemory() noexcept {
  KeptRegions& kept = Kept();
  VpfMemory released[kVpfKeptRegions];
  std::lock_guard<std::mutex> hold(kept.lock);
  std::size_t to = 0;
  for (std::size_t i = 0; i < kVpfKeptRegions; ++i) {
    VpfMemory& region = kept.regions[i];
    if (region.capacity == 0) continue;
    if (!region.pages.data() || !platform::OfferPages(region.pages)) {
      kept.bytes -= region.capacity;
      released[i] = std::move(region);
      continue;
    }
    if (i != to) kept.regions[to] = std::move(region);
    ++to;
  }
}

void VpfReleaseKeptMemory() noexcept {
  KeptRegions& kept = Kept();
  VpfMemory released[kVpfKeptRegions];
  std::lock_guard<std::mutex> hold(kept.lock);
  for (std::size_t i = 0; i < kVpfKeptRegions; ++i)
    released[i] = std::exchange(kept.regions[i], VpfMemory());
  kept.bytes = 0;
}
