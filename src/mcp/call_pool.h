// CallPool: a few threads that run tool calls, so that a long call holds up neither the reading
// of input nor the other calls; calls beyond the threads wait their turn.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace corvane::mcp {

/// How many tool calls run at once.
inline constexpr size_t kCallWorkers = 4;

/// Runs submitted tasks on `workers` threads, in the order they came.
class CallPool {
 public:
  explicit CallPool(size_t workers = kCallWorkers);
  /// Finish, if it has not been called.
  ~CallPool();
  CallPool(const CallPool&) = delete;
  CallPool& operator=(const CallPool&) = delete;

  /// Queues `task`; it runs once a thread is free.
  void Submit(std::function<void()> task);
  /// Waits until every task submitted has run, then ends the threads. Submit must not be called
  /// afterwards.
  void Finish();

 private:
  void work();

  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::function<void()>> tasks_;
  bool finishing_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace corvane::mcp
