// OutputFile: a file the user named for the program to write into (a download's --out).
#pragma once

#include <string>
#include <string_view>

#include "base/result.h"
#include "base/writer.h"
#include "platform/fd_writer.h"

namespace corvane::platform {

/// A file opened for writing, created when missing and emptied when present. It is closed by
/// Close or, at the latest, when the object goes.
class OutputFile final : public Writer {
 public:
  /// Opens `path` for reading and writing, creating it with permissions 0666 under the
  /// creation mask or truncating it to zero length. Fails with "open <path>: <reason>".
  static Result<OutputFile> Create(const std::string& path);

  OutputFile(OutputFile&& other) noexcept;
  OutputFile& operator=(OutputFile&&) = delete;
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  /// Closes the file if Close has not; an error is then lost.
  ~OutputFile() override;

  /// Writes all of `bytes`. Fails with "write <path>: <reason>" ("no space left on device").
  Result<void> Write(std::string_view bytes) override;

  /// Closes the file. Fails with "close <path>: <reason>" when the system reports that written
  /// bytes could not be stored; the descriptor is released either way.
  Result<void> Close();

 private:
  OutputFile(int fd, const std::string& path) : writer_(fd, path) {}

  FdWriter writer_;
  bool open_ = true;
};

}  // namespace corvane::platform
