// The multipart/form-data body of a file upload, streamed from disk.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "base/result.h"
#include "client/body.h"

namespace corvane::client {

/// Form fields of an upload: name to value. Fields with empty values are not sent.
using Fields = std::map<std::string, std::string>;

/// A multipart/form-data body: the file part first (field "file"), then one part per field with
/// a non-empty value, in name order. A regular file is read from disk while the body is sent, so
/// only a copy buffer is held and the length is known in advance; anything else (a pipe, a
/// device) is read into memory first.
class MultipartBody final : public BodySource {
 public:
  /// Opens the file at `path` and lays the body out around it. Fails before anything is sent
  /// with the system's error: "open <path>: no such file or directory", "read <path>: is a
  /// directory".
  static Result<std::unique_ptr<MultipartBody>> Open(const std::string& path, const Fields& fields,
                                                     std::string boundary);
  /// Open for a file that is already open: `fd` is taken over (closed with the body, or on
  /// failure), and `path` only names the file in the body and in errors.
  static Result<std::unique_ptr<MultipartBody>> FromDescriptor(int fd, const std::string& path,
                                                               const Fields& fields,
                                                               std::string boundary);
  ~MultipartBody() override;
  MultipartBody(const MultipartBody&) = delete;
  MultipartBody& operator=(const MultipartBody&) = delete;

  /// "multipart/form-data; boundary=<boundary>".
  std::string ContentType() const;

  uint64_t size() const override;
  Result<void> Rewind() override;
  /// Fails with the read error, or with "read <path>: file changed size during upload" when
  /// the file on disk no longer has the length it had when opened.
  Result<size_t> Read(char* out, size_t capacity) override;

 private:
  MultipartBody() = default;
  Result<size_t> ReadFileAt(char* out, uint64_t file_offset, size_t count);
  Result<void> CheckFileEnded();

  std::string path_;
  std::string boundary_;
  int fd_ = -1;           // the open file, or -1 once its bytes are in `contents_`
  std::string contents_;  // the file's bytes when they are not read from disk
  uint64_t file_size_ = 0;
  std::string head_;  // the bytes before the file's
  std::string tail_;  // the bytes after it
  uint64_t offset_ = 0;
};

/// A fresh boundary: the 60 lower-case hex digits of 30 secure random bytes.
Result<std::string> NewBoundary();

/// `name` fit for a quoted Content-Disposition parameter: "\" and the double quote get a
/// backslash, CR and LF become "%0D" and "%0A"; every other byte stays.
std::string EscapeQuotes(std::string_view name);

}  // namespace corvane::client
