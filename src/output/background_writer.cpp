// The thread of BackgroundWriter and the hand-over of its buffers.
#include "output/background_writer.h"

#include <system_error>
#include <utility>

namespace corvane::output {

// Passes buffers from a caller to one writing thread, with busy_ telling whose turn it is: Hand
// swaps a buffer into pending_ and sets it, Run writes the buffer and resets it. One condition
// variable serves both directions, so each side waits on its own predicate. Without a thread, Hand
// writes directly and Finish has nothing to wait for.
BackgroundWriter::BackgroundWriter(Writer& out) : out_(out) {
  try {
    thread_ = std::thread([this] { Run(); });
  } catch (const std::system_error&) {  // no thread to be had: Hand writes
  }
}

BackgroundWriter::~BackgroundWriter() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  if (thread_.joinable()) {
    thread_.join();
  }
}

Result<void> BackgroundWriter::Hand(std::string& buffer) {
  if (!thread_.joinable()) {
    if (failure_) {
      return Fail(*failure_);
    }
    if (Result<void> written = out_.Write(buffer); !written) {
      failure_ = written.error();
      return written;
    }
    buffer.clear();
    return {};
  }
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return !busy_; });
  if (failure_) {
    return Fail(*failure_);
  }
  pending_.clear();
  std::swap(pending_, buffer);
  busy_ = true;
  lock.unlock();
  changed_.notify_all();
  return {};
}

Result<void> BackgroundWriter::Finish() {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return !busy_; });
  if (failure_) {
    return Fail(*failure_);
  }
  return {};
}

void BackgroundWriter::Run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    changed_.wait(lock, [&] { return busy_ || stopping_; });
    // Only an idle thread stops: a buffer handed over before the destructor ran is still written.
    if (!busy_) {
      return;
    }
    // The write runs unlocked; pending_ stays untouched meanwhile because Hand waits for busy_ to
    // fall.
    lock.unlock();
    Result<void> written = out_.Write(pending_);
    lock.lock();
    if (!written) {
      failure_ = written.error();
    }
    busy_ = false;
    changed_.notify_all();
  }
}

}  // namespace corvane::output
