// The helper threads of RunParallel: started on first use, kept until the process ends (they
// own nothing that needs an orderly end). A helper that finished a task watches for the next
// one for a moment before it sleeps: the tasks of one job come in rounds a fraction of a
// millisecond apart, and waking a sleeping thread can take as long as a round.
// POSIX threads, for the size of their stacks.
#include "base/parallel.h"

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace corvane {
namespace {

// A helper's stack: its tasks keep their data on the heap. The default of several megabytes a
// thread would take a good part of the address space a limited process has.
constexpr size_t kHelperStack = size_t{256} << 10;
// How long a thread watches for what it waits for before it sleeps: longer than the gap between
// the steps of a large reply's re-indenting.
constexpr auto kWatch = std::chrono::microseconds(200);

// Calls `ready` until it is true or kWatch has passed; whether it became true.
template <class Ready>
bool Watch(Ready ready) {
  const auto until = std::chrono::steady_clock::now() + kWatch;
  for (;;) {
    for (int k = 0; k < 64; ++k) {
      if (ready()) {
        return true;
      }
#if defined(__x86_64__) || defined(__i386__)
      __builtin_ia32_pause();
#endif
    }
    if (std::chrono::steady_clock::now() >= until) {
      return ready();
    }
    std::this_thread::yield();  // on a busy machine, to whoever has work
  }
}

class Helpers {
 public:
  explicit Helpers(size_t wanted) {
    pthread_attr_t attr;
    if (pthread_attr_init(&attr) != 0) {
      return;
    }
    pthread_attr_setstacksize(&attr, kHelperStack);
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    for (size_t k = 1; k <= wanted; ++k) {
      pthread_t thread;
      auto* start = new Start{this, k};
      if (pthread_create(&thread, &attr, &Helpers::Serve, start) != 0) {
        delete start;
        break;  // fewer helpers, as many as could start
      }
      started_ = k;
    }
    pthread_attr_destroy(&attr);
  }

  // The helpers that started.
  size_t count() const { return started_; }

  // Runs the tasks 1 .. n - 1 of `task` on helpers while the caller runs task 0.
  void Run(size_t n, const std::function<void(size_t)>& task) {
    std::vector<std::exception_ptr> failures(n);
    task_ = &task;
    failures_ = &failures;
    running_.store(n - 1, std::memory_order_relaxed);
    {
      std::lock_guard lock(mutex_);
      rounds_ += 1;
      job_.store(rounds_ << 8 | n, std::memory_order_release);
      if (sleeping_ > 0) {
        start_.notify_all();
      }
    }
    try {
      task(0);
    } catch (...) {
      failures[0] = std::current_exception();
    }
    auto done = [&] { return running_.load(std::memory_order_acquire) == 0; };
    if (!Watch(done)) {
      std::unique_lock lock(mutex_);
      caller_sleeping_ = true;
      done_.wait(lock, done);
      caller_sleeping_ = false;
    }
    for (const std::exception_ptr& failure : failures) {
      if (failure) {
        std::rethrow_exception(failure);
      }
    }
  }

 private:
  struct Start {
    Helpers* helpers;
    size_t k;
  };

  static void* Serve(void* start) {
    const Start s = *static_cast<Start*>(start);
    delete static_cast<Start*>(start);
    s.helpers->Serve(s.k);
    return nullptr;
  }

  // Helper k runs task k of each job that has one. A job is its round number and its count of
  // tasks in one word, read at once.
  void Serve(size_t k) {
    uint64_t seen = 0;
    for (;;) {
      uint64_t job = 0;
      auto next = [&] { return (job = job_.load(std::memory_order_acquire)) != seen; };
      if (!Watch(next)) {
        std::unique_lock lock(mutex_);
        ++sleeping_;
        start_.wait(lock, next);
        --sleeping_;
      }
      seen = job;
      if (k >= (job & 0xFF)) {
        continue;
      }
      try {
        (*task_)(k);
      } catch (...) {
        (*failures_)[k] = std::current_exception();
      }
      if (running_.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        std::lock_guard lock(mutex_);
        if (caller_sleeping_) {
          done_.notify_one();
        }
      }
    }
  }

  std::mutex mutex_;
  std::condition_variable start_;
  std::condition_variable done_;
  // Set before a job is published, read by the helpers that take part in it.
  const std::function<void(size_t)>* task_ = nullptr;
  std::vector<std::exception_ptr>* failures_ = nullptr;
  std::atomic<uint64_t> job_{0};
  std::atomic<size_t> running_{0};
  uint64_t rounds_ = 0;  // under mutex_, as are the two below
  size_t sleeping_ = 0;
  bool caller_sleeping_ = false;
  size_t started_ = 0;
};

// One call at a time uses the helpers; the others run their tasks themselves.
std::mutex g_in_use;

Helpers& TheHelpers() {
  // Never destroyed: the detached helpers may still wait on it while the process ends.
  static Helpers* helpers =
      new Helpers(std::clamp<size_t>(std::thread::hardware_concurrency(), 1, kMostParallel) - 1);
  return *helpers;
}

}  // namespace

size_t ParallelWidth() {
  static const size_t width = 1 + TheHelpers().count();
  return width;
}

void RunParallel(size_t n, const std::function<void(size_t)>& task) {
  if (n == 0) {
    return;
  }
  std::unique_lock lock(g_in_use, std::try_to_lock);
  if (n == 1 || n > ParallelWidth() || !lock.owns_lock()) {
    std::exception_ptr first;
    for (size_t k = 0; k < n; ++k) {
      try {
        task(k);
      } catch (...) {
        if (!first) {
          first = std::current_exception();
        }
      }
    }
    if (first) {
      std::rethrow_exception(first);
    }
    return;
  }
  TheHelpers().Run(n, task);
}

}  // namespace corvane
