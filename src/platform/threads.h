// A few tasks run at once, each on a thread of its own, for the passes
// over the rows of a big table that are split into parts.
#pragma once

#include <cstddef>
#include <new>
#include <thread>

namespace platform {

// The most tasks OnThreads runs at once.
constexpr std::size_t kMostTasks = 4;

// Joins the threads given on the way out of its scope, whichever it is.
class ThreadJoiner {
 public:
  ThreadJoiner(std::thread* threads, std::size_t count) : threads_(threads), count_(count) {}
  ThreadJoiner(const ThreadJoiner&) = delete;
  ThreadJoiner& operator=(const ThreadJoiner&) = delete;
  ~ThreadJoiner() { JoinAll(); }
  void JoinAll() noexcept {
    for (std::size_t i = 0; i < count_; ++i)
      if (threads_[i].joinable()) threads_[i].join();
  }

 private:
  std::thread* threads_;
  std::size_t count_;
};

// Calls task(k) for k = 0 .. count - 1 (at most kMostTasks) at once: task 0
// on this thread, each other on a thread of its own (on this thread, after
// its own task, where that thread cannot be started). task returns false
// when a value cannot be read, and may throw std::bad_alloc, which never
// leaves a worker. When every thread is joined, the first task in order to
// fail decides, as when they run one after the other: false, or
// std::bad_alloc thrown here; true when none failed.
template <class Task>
bool OnThreads(std::size_t count, const Task& task) {
  enum class Outcome : unsigned char { kDone, kUnreadable, kNoMemory };
  if (count < 1) count = 1;
  if (count > kMostTasks) count = kMostTasks;
  Outcome outcomes[kMostTasks] = {};
  auto run = [&](std::size_t k) noexcept {
    try {
      outcomes[k] = task(k) ? Outcome::kDone : Outcome::kUnreadable;
    } catch (...) {  // std::bad_alloc: task throws nothing else
      outcomes[k] = Outcome::kNoMemory;
    }
  };
  {
    std::thread workers[kMostTasks - 1];
    ThreadJoiner joiner(workers, count - 1);
    for (std::size_t k = 1; k < count; ++k) {
      try {
        workers[k - 1] = std::thread(run, k);
      } catch (...) {  // no thread: this one runs the task
      }
    }
    run(0);
    for (std::size_t k = 1; k < count; ++k)
      if (!workers[k - 1].joinable()) run(k);
  }
  for (std::size_t k = 0; k < count; ++k) {
    if (outcomes[k] == Outcome::kNoMemory) throw std::bad_alloc();
    if (outcomes[k] == Outcome::kUnreadable) return false;
  }
  return true;
}

}  // namespace platform
