// The lock every call on a connection or one of its statements holds.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

// A recursive lock for one connection. Nearly every call finds it free
// (one thread per connection is the common use), and an application that
// fetches value by value takes it several times a row, so the free case
// costs one compare-and-swap to take and plain stores to give back: half
// the atomic work of a recursive mutex, whose release is an atomic
// exchange as well.
//
// A thread that finds the lock held sleeps on a condition variable; the
// holder wakes it when it sees a waiter as it releases. That look is not
// ordered after the release (ordering it would cost the exchange this lock
// saves), so a waiter that comes in just then may be missed: it looks
// again at least every kRetry, and so waits at most that much longer than
// it would have.
//
// Meets the Lockable requirements (lock, try_lock, unlock), for
// std::unique_lock. Recursive: the thread that holds it may take it again,
// and gives it back when it has released it as often.
class ConnectionLock {
 public:
  ConnectionLock() = default;
  ConnectionLock(const ConnectionLock&) = delete;
  ConnectionLock& operator=(const ConnectionLock&) = delete;

  void lock() {
    if (TakeFree()) return;
    if (owner_.load(std::memory_order_relaxed) == std::this_thread::get_id()) {
      ++depth_;
      return;
    }
    Wait();
  }

  bool try_lock() {
    if (TakeFree()) return true;
    if (owner_.load(std::memory_order_relaxed) != std::this_thread::get_id()) return false;
    ++depth_;
    return true;
  }

  void unlock() {
    if (--depth_ != 0) return;
    owner_.store(std::thread::id(), std::memory_order_relaxed);
    held_.store(false, std::memory_order_release);
    if (waiters_.load(std::memory_order_relaxed) != 0) Wake();
  }

 private:
  static constexpr std::chrono::milliseconds kRetry{1};

  // Takes the lock when no thread holds it.
  bool TakeFree() {
    bool expected = false;
    if (!held_.compare_exchange_strong(expected, true, std::memory_order_acquire,
                                       std::memory_order_relaxed))
      return false;
    Own();
    return true;
  }

  void Own() {
    owner_.store(std::this_thread::get_id(), std::memory_order_relaxed);
    depth_ = 1;
  }

  void Wait() {
    std::unique_lock<std::mutex> hold(sleep_);
    waiters_.fetch_add(1, std::memory_order_relaxed);
    for (;;) {
      bool expected = false;
      if (held_.compare_exchange_strong(expected, true, std::memory_order_acquire,
                                        std::memory_order_relaxed))
        break;
      wake_.wait_for(hold, kRetry);
    }
    waiters_.fetch_sub(1, std::memory_order_relaxed);
    Own();
  }

  void Wake() {
    // Taking the sleepers' mutex first means a waiter that has just looked
    // at the lock is already asleep, and so woken, when the signal comes.
    { const std::lock_guard<std::mutex> hold(sleep_); }
    wake_.notify_one();
  }

  std::atomic<bool> held_{false};
  // The holder and how often it has taken the lock; written only by the
  // holder, so a thread that reads its own id there holds the lock.
  std::atomic<std::thread::id> owner_{};
  std::uint32_t depth_ = 0;
  std::atomic<std::uint32_t> waiters_{0};
  std::mutex sleep_;
  std::condition_variable wake_;
};
