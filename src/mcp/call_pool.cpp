// The threads that run tool calls.
#include "mcp/call_pool.h"

namespace corvane::mcp {

// Starts a fixed number of threads that share one mutex-guarded queue, oldest task first. Finish
// wakes them all, and each leaves only once the queue is empty.
CallPool::CallPool(size_t workers) {
  for (size_t i = 0; i < workers; ++i) {
    threads_.emplace_back([this] { work(); });
  }
}

CallPool::~CallPool() { Finish(); }

void CallPool::Submit(std::function<void()> task) {
  {
    std::lock_guard lock(mutex_);
    tasks_.push_back(std::move(task));
  }
  ready_.notify_one();
}

void CallPool::Finish() {
  {
    std::lock_guard lock(mutex_);
    finishing_ = true;
  }
  ready_.notify_all();
  for (std::thread& thread : threads_) {
    thread.join();
  }
  // With no threads left to join, the destructor's Finish is harmless after an explicit one.
  threads_.clear();
}

void CallPool::work() {
  for (;;) {
    std::function<void()> task;
    {
      std::unique_lock lock(mutex_);
      ready_.wait(lock, [this] { return finishing_ || !tasks_.empty(); });
      if (tasks_.empty()) {
        return;  // finishing, and nothing left to run
      }
      task = std::move(tasks_.front());
      tasks_.pop_front();
    }
    // Runs with the mutex released, so Submit and the other workers are not held up.
    task();
  }
}

}  // namespace corvane::mcp
