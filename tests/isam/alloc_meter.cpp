// Replaces the global operator new and delete of the test binary with
// counting versions; each block carries its size in front of it.
#include "alloc_meter.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

// A full unit of the strictest alignment rather than just the size of a std::size_t, so the
// pointer handed out stays as well aligned as the one malloc gave.
constexpr std::size_t kFront = alignof(std::max_align_t);
std::atomic<std::size_t> live{0};
std::atomic<std::size_t> high{0};
std::atomic<std::size_t> base{0};

void* Take(std::size_t size) {
  void* block = std::malloc(size + kFront);
  if (!block) return nullptr;
  *static_cast<std::size_t*>(block) = size;
  // fetch_add returns the total before this block, so size is added again to get the total that
  // includes it.
  const std::size_t now = live.fetch_add(size) + size;
  std::size_t seen = high.load();
  // A failed exchange reloads seen, so the loop ends once this total is stored or another thread
  // has stored one at least as high.
  while (now > seen && !high.compare_exchange_weak(seen, now)) {
  }
  return static_cast<char*>(block) + kFront;
}

void Give(void* p) {
  if (!p) return;
  void* block = static_cast<char*>(p) - kFront;
  live.fetch_sub(*static_cast<std::size_t*>(block));
  std::free(block);
}

}  // namespace

namespace allocmeter {

void Start() {
  base = live.load();
  high = base.load();
}

// With 1000 bytes live at Start, allocating 300, freeing them and then allocating 100 gives 1300 -
// 1000 = 300.
std::size_t Peak() { return high.load() - base.load(); }

}  // namespace allocmeter

void* operator new(std::size_t size) {
  if (void* p = Take(size)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return Take(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return Take(size); }
void operator delete(void* p) noexcept { Give(p); }
void operator delete[](void* p) noexcept { Give(p); }
void operator delete(void* p, std::size_t) noexcept { Give(p); }
void operator delete[](void* p, std::size_t) noexcept { Give(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { Give(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { Give(p); }
