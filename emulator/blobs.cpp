// The bytes of uploaded files, kept in a directory of the emulator's own.
#include "emulator/blobs.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <system_error>

#include "emulator/random.h"
#include "emulator/text.h"
#include "platform/system_error.h"

namespace corvane::emulator {

namespace fs = std::filesystem;

// Receives uploads into temporary files and gives them their final name once they are complete.
// BlobDir::Begin creates the file, PendingBlob::Write gathers or writes the pieces, and
// BlobDir::Commit flushes the rest and renames the file within the same directory. A non-empty
// path_ marks a PendingBlob that still has a temporary file to remove; committing or moving from
// it empties the path.
PendingBlob::~PendingBlob() {
  if (!path_.empty()) {
    ::unlink(path_.c_str());
  }
}

namespace {

constexpr size_t kBlobBuffer = size_t{1} << 20;
// Pieces this large cost more to copy into the buffer than a system call of their own.
constexpr size_t kDirectWrite = size_t{64} << 10;

}  // namespace

Result<void> PendingBlob::Write(std::string_view bytes) {
  bool direct = bytes.size() >= kDirectWrite;
  // Gathered bytes go out first, also ahead of a large piece, to keep the file in order. With
  // 1,000,000 bytes gathered, a piece of 60,000 would exceed 1,048,576, so the buffer is flushed
  // and then holds 60,000.
  if (direct || buffer_.size() + bytes.size() > kBlobBuffer) {
    if (auto flushed = Flush(); !flushed) {
      return flushed;
    }
  }
  if (direct) {
    if (auto written = WriteToFile(bytes); !written) {
      return written;
    }
  } else {
    if (buffer_.capacity() < kBlobBuffer) {
      buffer_.reserve(kBlobBuffer);
    }
    buffer_.append(bytes);
  }
  // Counts accepted bytes, including those still in the buffer, so the file may be shorter until
  // Flush.
  size_ += bytes.size();
  return {};
}

Result<void> PendingBlob::Flush() {
  auto written = WriteToFile(buffer_);
  // Emptied after a failure as well: part of the bytes may already be in the file, and writing
  // them again would duplicate them.
  buffer_.clear();
  return written;
}

Result<void> PendingBlob::WriteToFile(std::string_view bytes) {
  // A write may take fewer bytes than offered, so the loop continues with the remainder.
  while (!bytes.empty()) {
    ssize_t written = ::write(fd_.Get(), bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) {
      continue;
    }
    if (written < 0) {
      return Fail(platform::SystemError("write", path_.string(), errno));
    }
    bytes.remove_prefix(static_cast<size_t>(written));
  }
  return {};
}

Result<std::unique_ptr<BlobDir>> BlobDir::Open(const fs::path& path) {
  if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
    return Fail(platform::SystemError("mkdir", path.string(), errno));
  }
  // Uploads that a previous run did not finish.
  std::error_code error;
  // Matches the names Begin makes and leaves committed ".bin" files alone. It would also remove
  // uploads another process has in progress, so the directory must serve one process at a time.
  for (const auto& entry : fs::directory_iterator(path, error)) {
    std::string name = entry.path().filename().string();
    if (name.rfind("upload-", 0) == 0 && entry.path().extension() == ".tmp") {
      ::unlink(entry.path().c_str());
    }
  }
  return std::unique_ptr<BlobDir>(new BlobDir(path, false));
}

Result<std::unique_ptr<BlobDir>> BlobDir::CreateTemporary() {
  std::error_code error;
  fs::path base = fs::temp_directory_path(error);
  if (error) {
    base = "/tmp";
  }
  std::string pattern = (base / "corvane-emulator-XXXXXX").string();
  // mkdtemp replaces the X's in place, so pattern holds the real path afterwards.
  if (::mkdtemp(pattern.data()) == nullptr) {
    return Fail(platform::SystemError("mkdtemp", pattern, errno));
  }
  return std::unique_ptr<BlobDir>(new BlobDir(pattern, true));
}

BlobDir::~BlobDir() {
  if (temporary_) {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
}

Result<PendingBlob> BlobDir::Begin() {
  fs::path path = path_ / ("upload-" + RandomHex(12) + ".tmp");
  // O_EXCL makes a name that already exists an error instead of sharing its file.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) {
    return Fail(platform::SystemError("open", path.string(), errno));
  }
  return PendingBlob(platform::UniqueFd(fd), path);
}

Result<void> BlobDir::Commit(PendingBlob& blob, std::string_view file_id) {
  fs::path target = PathOf(file_id);
  if (target.empty()) {
    return Fail("invalid file identifier");
  }
  if (auto flushed = blob.Flush(); !flushed) {
    return flushed;
  }
  // Until the rename succeeds the blob keeps its path, so after an error its destructor still
  // removes the temporary file.
  if (::rename(blob.path_.c_str(), target.c_str()) != 0) {
    return Fail(platform::SystemError("rename", blob.path_.string(), errno));
  }
  blob.path_.clear();
  return {};
}

Result<platform::UniqueFd> BlobDir::OpenForReading(std::string_view file_id) const {
  fs::path path = PathOf(file_id);
  if (path.empty()) {
    return Fail("invalid file identifier");
  }
  int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    return Fail(platform::SystemError("open", path.string(), errno));
  }
  return platform::UniqueFd(fd);
}

void BlobDir::Remove(std::string_view file_id) {
  fs::path path = PathOf(file_id);
  if (!path.empty()) {
    ::unlink(path.c_str());
  }
}

// The prefix test must come first, since substr(4) throws on text shorter than four characters.
// "fil_0a1b" becomes "fil_0a1b.bin" in the directory, while "fil_../x" is refused for its dots and
// slash.
fs::path BlobDir::PathOf(std::string_view file_id) const {
  // Identifiers of stored files are "fil_" and hex digits; anything else never names a path.
  if (file_id.substr(0, 4) != "fil_" || !OnlyChars(file_id.substr(4), "0123456789abcdef")) {
    return {};
  }
  return path_ / (std::string(file_id) + ".bin");
}

}  // namespace corvane::emulator
