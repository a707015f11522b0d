// Multipart upload bodies: the head and tail held in memory, the file's bytes read on demand.
#include "client/multipart.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/file.h"
#include "platform/random.h"
#include "platform/system_error.h"

namespace corvane::client {

// Builds and streams a multipart/form-data body that carries one file followed by text fields.
// Opening a body fixes its head, its tail and the file's size, so the total length is known before
// the first byte goes out. Reads then move a single offset through head, file and tail, and
// rewinding resets that offset so the same body can be sent again. Regular files are read from the
// descriptor on demand, other inputs are held in memory, and a regular file found to have changed
// length fails the read, because the announced length would no longer fit.
Result<std::string> NewBoundary() {
  // 30 random bytes give 60 hex digits, within the 70 characters that MIME allows a boundary.
  // Nothing searches the file for the boundary; its randomness is what makes a clash negligible.
  unsigned char random[30];
  if (auto filled = platform::SecureRandom(random, sizeof random); !filled) {
    return Fail(filled.error());
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string boundary;
  for (unsigned char byte : random) {
    boundary += kHex[byte >> 4];
    boundary += kHex[byte & 15];
  }
  return boundary;
}

// Keeps a name inside its quoted header parameter: a bare quote would end the value early, and a
// line break would start a new header line. For example, a"b becomes a\"b.
std::string EscapeQuotes(std::string_view name) {
  std::string out;
  for (char c : name) {
    switch (c) {
      case '\\':
        out += "\\\\";
        break;
      case '"':
        out += "\\\"";
        break;
      case '\r':
        out += "%0D";
        break;
      case '\n':
        out += "%0A";
        break;
      default:
        out += c;
    }
  }
  return out;
}

Result<std::unique_ptr<MultipartBody>> MultipartBody::Open(const std::string& path,
                                                           const Fields& fields,
                                                           std::string boundary) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    return Fail(platform::SystemError("open", path, errno));
  }
  return FromDescriptor(fd, path, fields, std::move(boundary));
}

Result<std::unique_ptr<MultipartBody>> MultipartBody::FromDescriptor(int fd,
                                                                     const std::string& path,
                                                                     const Fields& fields,
                                                                     std::string boundary) {
  std::unique_ptr<MultipartBody> body(new MultipartBody());
  body->path_ = path;
  body->boundary_ = std::move(boundary);
  // The body owns the descriptor from here on, so each error return below closes it through the
  // destructor, and the caller must not close it as well.
  body->fd_ = fd;
  struct stat info {};
  if (::fstat(body->fd_, &info) != 0) {
    return Fail(platform::SystemError("read", path, errno));
  }
  if (S_ISDIR(info.st_mode)) {
    // A directory can be opened read-only, so it is refused here with the error that reading it
    // would give.
    return Fail(platform::SystemError("read", path, EISDIR));
  }
  if (S_ISREG(info.st_mode)) {
    // This size is a snapshot: size() announces it, and the reads are held to it even if the file
    // changes later.
    body->file_size_ = static_cast<uint64_t>(info.st_size);
  } else {
    // A pipe or device, whose length is known only at its end.
    auto contents = platform::ReadAll(body->fd_, path);
    if (!contents) {
      return Fail(contents.error());
    }
    body->contents_ = std::move(*contents);
    body->file_size_ = body->contents_.size();
    ::close(body->fd_);
    // -1 marks the body as held in memory; ReadFileAt, CheckFileEnded and the destructor all go by
    // it.
    body->fd_ = -1;
  }

  const std::string& b = body->boundary_;
  std::string file_name = path.substr(path.rfind('/') + 1);  // npos + 1 == 0: the whole path
  body->head_ = "--" + b + "\r\n" + "Content-Disposition: form-data; name=\"file\"; filename=\"" +
                EscapeQuotes(file_name) + "\"\r\n" +
                "Content-Type: application/octet-stream\r\n\r\n";
  for (const auto& [name, value] : fields) {
    if (value.empty()) {
      continue;
    }
    // The leading line break belongs to the delimiter, not to the file or value before it, so the
    // file's bytes arrive unaltered.
    body->tail_.append("\r\n--")
        .append(b)
        .append("\r\nContent-Disposition: form-data; name=\"")
        .append(EscapeQuotes(name))
        .append("\"\r\n\r\n")
        .append(value);
  }
  body->tail_ += "\r\n--" + b + "--\r\n";
  return body;
}

MultipartBody::~MultipartBody() {
  if (fd_ >= 0) {
    ::close(fd_);
  }
}

std::string MultipartBody::ContentType() const {
  return "multipart/form-data; boundary=" + boundary_;
}

uint64_t MultipartBody::size() const { return head_.size() + file_size_ + tail_.size(); }

// Resetting the offset is enough, because pread takes explicit positions and never moves the
// descriptor's own.
Result<void> MultipartBody::Rewind() {
  offset_ = 0;
  return {};
}

// Each call serves one section only, so a short count does not mean the end; 0 does. With a head
// of 150 bytes, a file of 1000, a tail of 60 and a capacity of 512, full reads return 150, 512,
// 488, 60 and then 0. The capacity must be above zero, or a read within a regular file looks like
// a file that shrank.
Result<size_t> MultipartBody::Read(char* out, size_t capacity) {
  const uint64_t file_start = head_.size();
  const uint64_t file_end = file_start + file_size_;
  if (offset_ < file_start) {
    size_t n = static_cast<size_t>(std::min<uint64_t>(capacity, file_start - offset_));
    std::memcpy(out, head_.data() + offset_, n);
    offset_ += n;
    return n;
  }
  if (offset_ < file_end) {
    size_t n = static_cast<size_t>(std::min<uint64_t>(capacity, file_end - offset_));
    auto read = ReadFileAt(out, offset_ - file_start, n);
    if (read) {
      // Advances by what was really read, as pread may return less than asked; after a failure the
      // offset stays put.
      offset_ += *read;
    }
    return read;
  }
  // True just before the first tail byte, also for an empty file. Failing here withholds the
  // closing boundary, so a file that grew is not passed off as a complete upload.
  if (offset_ == file_end) {
    if (auto ended = CheckFileEnded(); !ended) {
      return Fail(ended.error());
    }
  }
  uint64_t tail_offset = offset_ - file_end;
  size_t n = static_cast<size_t>(std::min<uint64_t>(capacity, tail_.size() - tail_offset));
  std::memcpy(out, tail_.data() + tail_offset, n);
  offset_ += n;
  return n;
}

Result<size_t> MultipartBody::ReadFileAt(char* out, uint64_t file_offset, size_t count) {
  if (fd_ < 0) {
    std::memcpy(out, contents_.data() + file_offset, count);
    return count;
  }
  for (;;) {
    ssize_t n = ::pread(fd_, out, count, static_cast<off_t>(file_offset));
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n < 0) {
      return Fail(platform::SystemError("read", path_, errno));
    }
    // The requested range lies within the recorded size, so reaching the end of the file here
    // means that it was truncated.
    if (n == 0) {
      return Fail("read " + path_ + ": file changed size during upload");
    }
    return static_cast<size_t>(n);
  }
}

// The announced length was sent in full; a file that has grown meanwhile would arrive cut.
Result<void> MultipartBody::CheckFileEnded() {
  if (fd_ < 0) {
    return {};
  }
  char probe;
  ssize_t n;
  do {
    // Probes one byte past the recorded end: for a file of 1000 bytes, position 1000. Reading
    // nothing there shows that the file has not grown.
    n = ::pread(fd_, &probe, 1, static_cast<off_t>(file_size_));
  } while (n < 0 && errno == EINTR);
  if (n < 0) {
    return Fail(platform::SystemError("read", path_, errno));
  }
  if (n > 0) {
    return Fail("read " + path_ + ": file changed size during upload");
  }
  return {};
}

}  // namespace corvane::client
