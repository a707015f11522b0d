// Buffers written out on a thread of their own, one at a time: the next buffer is made while
// the last one is being written.
#pragma once

#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "base/error.h"
#include "base/result.h"
#include "base/writer.h"

namespace corvane::output {

/// Writes what it is handed to `out` on a thread of its own (or, when no thread can be had, in
/// Hand itself). Nothing else may write to `out` until Finish.
class BackgroundWriter {
 public:
  explicit BackgroundWriter(Writer& out);
  /// Waits for the write under way.
  ~BackgroundWriter();
  BackgroundWriter(const BackgroundWriter&) = delete;
  BackgroundWriter& operator=(const BackgroundWriter&) = delete;

  /// Once the write before has ended, takes `buffer` to be written and leaves an empty one in
  /// its place (the one written before, its room kept). Fails with the error of an earlier
  /// write, taking nothing: after a failure nothing more is written.
  Result<void> Hand(std::string& buffer);
  /// Waits until all that was handed over is written; the error of a write that failed.
  Result<void> Finish();

 private:
  void Run();

  Writer& out_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::string pending_;  // being written while `busy_`
  bool busy_ = false;
  bool stopping_ = false;
  std::optional<Error> failure_;
  std::thread thread_;
};

}  // namespace corvane::output
