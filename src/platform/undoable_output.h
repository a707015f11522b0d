// UndoableOutput: an output whose writes can be taken back (standard output redirected to a
// regular file, or to the null device), so that a long result can be written while it is still
// being produced and yet leave nothing behind when producing it fails.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "base/result.h"
#include "base/writer.h"
#include "platform/fd_writer.h"

namespace corvane::platform {

class UndoableOutput final : public Writer {
 public:
  /// `out` when its writes can be taken back: a regular file written at its end, which can be
  /// cut back to its length of now and read back (through a descriptor of its own), or the null
  /// device, which keeps nothing anyway. nullopt for anything else: a terminal, a pipe, a
  /// socket, a file written before its end or one that cannot be read back; a file open for
  /// appending (">>", often shared: other writers' lines would land inside what is written, and
  /// cutting back would take them too); and a file that `also_written` (standard error, say)
  /// writes to as well, for the same reason.
  static std::optional<UndoableOutput> Of(FdWriter& out, int also_written = -1);

  UndoableOutput(UndoableOutput&& other) noexcept;
  UndoableOutput& operator=(UndoableOutput&&) = delete;
  UndoableOutput(const UndoableOutput&) = delete;
  UndoableOutput& operator=(const UndoableOutput&) = delete;
  ~UndoableOutput() override;

  /// Writes through `out`, with its errors.
  Result<void> Write(std::string_view bytes) override;
  /// Reads the `size` bytes written from `offset` on (0: the first byte this wrote) into `to`.
  /// Fails for the null device, and with "read <name>: <reason>".
  Result<void> ReadBack(uint64_t offset, char* to, size_t size) const;
  /// Takes back everything written: the file is cut back to its length when Of was called and
  /// written from there on. Fails with "truncate <name>: <reason>".
  Result<void> Undo();

  /// Whether this is the null device: nothing written can be read back, nor needs taking back.
  bool discards() const { return read_fd_ < 0; }
  /// The bytes written since Of or the last Undo.
  uint64_t written() const { return written_; }
  /// The descriptor written to, and its length to cut back to (for a signal handler).
  int fd() const { return out_.fd(); }
  uint64_t start() const { return start_; }

 private:
  UndoableOutput(FdWriter& out, int read_fd, uint64_t start)
      : out_(out), read_fd_(read_fd), start_(start) {}

  FdWriter& out_;
  int read_fd_;     // -1: the null device
  uint64_t start_;  // the file's length when Of was called
  uint64_t written_ = 0;
};

}  // namespace corvane::platform
