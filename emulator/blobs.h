// The bytes of uploaded files: one file per file record in a directory of the emulator's own.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "base/result.h"
#include "platform/unique_fd.h"

namespace corvane::emulator {

/// An upload being received: a temporary file in the blob directory, removed unless it is
/// committed under a file identifier.
class PendingBlob {
 public:
  PendingBlob(platform::UniqueFd fd, std::filesystem::path path)
      : fd_(std::move(fd)), path_(std::move(path)) {}
  PendingBlob(PendingBlob&& other) noexcept
      : fd_(std::move(other.fd_)),
        path_(std::exchange(other.path_, {})),
        size_(other.size_),
        buffer_(std::move(other.buffer_)) {}
  PendingBlob& operator=(PendingBlob&&) = delete;
  ~PendingBlob();

  /// Appends `bytes`: small pieces are gathered in memory up to a megabyte before they go to
  /// the file, large ones are written at once; fails with the system's error (for example when
  /// the disk is full).
  Result<void> Write(std::string_view bytes);
  /// Writes the bytes still in memory to the file; fails with the system's error.
  Result<void> Flush();
  /// The number of bytes written so far.
  uint64_t size() const { return size_; }

 private:
  friend class BlobDir;
  Result<void> WriteToFile(std::string_view bytes);

  platform::UniqueFd fd_;
  std::filesystem::path path_;
  uint64_t size_ = 0;
  // Uploads arrive in pieces of a few kilobytes: one system call each would set the pace.
  std::string buffer_;
};

/// A directory that holds one file per stored file record, named by the record's identifier.
/// Paths are only ever made from identifiers the service generated itself (checked), never
/// from text of a request.
class BlobDir {
 public:
  /// The directory at `path`, created with mode 0700 when missing.
  static Result<std::unique_ptr<BlobDir>> Open(const std::filesystem::path& path);
  /// A new private temporary directory that is removed, with its content, by the destructor.
  static Result<std::unique_ptr<BlobDir>> CreateTemporary();
  ~BlobDir();

  /// Starts receiving an upload into a new temporary file.
  Result<PendingBlob> Begin();
  /// Moves the received bytes to the place of `file_id`; fails with the system's error.
  Result<void> Commit(PendingBlob& blob, std::string_view file_id);
  /// Opens the bytes of `file_id` for reading; fails when there are none.
  Result<platform::UniqueFd> OpenForReading(std::string_view file_id) const;
  /// Removes the bytes of `file_id`, if any.
  void Remove(std::string_view file_id);

  const std::filesystem::path& path() const { return path_; }

 private:
  BlobDir(std::filesystem::path path, bool temporary)
      : path_(std::move(path)), temporary_(temporary) {}
  /// The path of a file identifier's bytes, or empty when the identifier is not one of ours.
  std::filesystem::path PathOf(std::string_view file_id) const;

  std::filesystem::path path_;
  bool temporary_;
};

}  // namespace corvane::emulator
