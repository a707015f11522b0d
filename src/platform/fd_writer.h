// FdWriter: a Writer on a file descriptor (standard output and error, opened files).
#pragma once

#include <string>

#include "base/writer.h"

namespace corvane::platform {

/// Writes to a file descriptor it does not own; retries short writes and EINTR.
class FdWriter final : public Writer {
 public:
  /// `name` appears in error messages, e.g. "/dev/stdout".
  FdWriter(int fd, std::string name) : fd_(fd), name_(std::move(name)) {}
  /// Fails with "write <name>: <reason>" (for example "broken pipe").
  Result<void> Write(std::string_view bytes) override;

  int fd() const { return fd_; }
  const std::string& name() const { return name_; }
  /// The errno of the last failed write (EPIPE: the reader went away), or 0 if none failed.
  int last_error() const { return last_error_; }

 private:
  int fd_;
  std::string name_;
  int last_error_ = 0;
};

/// Standard output and standard error as writers.
FdWriter& Stdout();
FdWriter& Stderr();

}  // namespace corvane::platform
