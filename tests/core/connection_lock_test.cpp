#include "core/connection_lock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// Threads that take the lock at once, each time also again inside their
// hold (as entry points that call one another do), never overlap: a plain
// counter they all step ends exact, and no thread finds another inside.
TEST(ConnectionLock, ExcludesOtherThreadsAndNests) {
  ConnectionLock lock;
  long counter = 0;
  std::atomic<int> inside{0};
  std::atomic<int> overlaps{0};
  constexpr int kThreads = 8;
  constexpr int kRounds = 20000;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < kRounds; ++i) {
        const std::unique_lock<ConnectionLock> outer(lock);
        if (inside.fetch_add(1) != 0) overlaps.fetch_add(1);
        {
          const std::unique_lock<ConnectionLock> inner(lock);
          ++counter;
        }
        ++counter;  // still held after the inner release
        inside.fetch_sub(1);
      }
    });
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(counter, 2L * kThreads * kRounds);
  EXPECT_EQ(overlaps.load(), 0);
}

// A thread that waits while another holds the lock for a long time gets it
// once the holder has released it as often as it took it, and not before.
TEST(ConnectionLock, WaiterGetsTheLockWhenTheHolderLetsGo) {
  ConnectionLock lock;
  std::atomic<bool> released{false};
  std::atomic<bool> gotItEarly{false};
  std::atomic<bool> got{false};
  lock.lock();
  lock.lock();
  std::thread waiter([&] {
    EXPECT_FALSE(lock.try_lock());
    const std::unique_lock<ConnectionLock> hold(lock);
    if (!released.load()) gotItEarly.store(true);
    got.store(true);
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  lock.unlock();  // still held once
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  EXPECT_FALSE(got.load());
  released.store(true);
  lock.unlock();
  waiter.join();
  EXPECT_TRUE(got.load());
  EXPECT_FALSE(gotItEarly.load());
  // Free again, and taken again by this thread.
  EXPECT_TRUE(lock.try_lock());
  EXPECT_TRUE(lock.try_lock());
  lock.unlock();
  lock.unlock();
}

}  // namespace
