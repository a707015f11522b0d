// ReplacementFile: new content for a file, written beside it and renamed over it only once it is
// whole, so that the old content stays until then, whatever happens.
#pragma once

#include <string>
#include <string_view>

#include "base/result.h"
#include "base/writer.h"
#include "platform/fd_writer.h"
#include "platform/file.h"

namespace corvane::platform {

/// A temporary file in the target's directory that becomes the target on Commit. Until then the
/// target is untouched; the temporary file is removed by Discard or when the object goes.
class ReplacementFile final : public Writer {
 public:
  /// Prepares to replace the file at `path`, or the file a symbolic link there points to: the
  /// target must be missing or a regular file that can be written, and a new temporary file is
  /// created (0600) next to it. `perm` is the mode a newly created target gets, under the
  /// creation mask; a replaced file keeps its mode. Fails, creating nothing, with "open <path>:
  /// <reason>" ("no such file or directory", "is a directory", "read-only file system", ...).
  /// Under ExistingPerm::kReset the file ends with exactly `perm`, whatever it had before.
  static Result<ReplacementFile> Create(const std::string& path, unsigned perm,
                                        ExistingPerm existing = ExistingPerm::kKeep);

  ReplacementFile(ReplacementFile&& other) noexcept;
  ReplacementFile& operator=(ReplacementFile&&) = delete;
  ReplacementFile(const ReplacementFile&) = delete;
  ReplacementFile& operator=(const ReplacementFile&) = delete;
  /// Discards the temporary file unless Commit succeeded.
  ~ReplacementFile() override;

  /// Appends `bytes` to the temporary file. Fails with "write <path>: <reason>" ("no space left
  /// on device"); the target is still untouched.
  Result<void> Write(std::string_view bytes) override;

  /// Gives the temporary file its final mode, flushes it to disk and renames it over the target.
  /// Fails with "<chmod|sync|close|rename> <path>: <reason>"; the temporary file is then removed
  /// and the target untouched.
  Result<void> Commit();

  /// Closes and removes the temporary file; the target stays as it was. Never fails.
  void Discard();

  /// The name of the temporary file, until Commit or Discard.
  const std::string& temporary_path() const { return temp_; }

 private:
  ReplacementFile(int fd, std::string path, std::string target, std::string temp, unsigned perm,
                  ExistingPerm existing);
  void ReleaseLock();

  FdWriter writer_;  // on the temporary file; errors name the path the caller gave
  std::string target_;
  std::string temp_;
  unsigned perm_;
  ExistingPerm existing_;
  int lock_;  // a second descriptor that holds the temporary file's lock until the rename
  bool open_ = true;
};

}  // namespace corvane::platform
