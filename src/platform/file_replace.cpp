// Atomic file replacement: write a sibling temporary file, sync it, rename it over the target.
// A crash, a full disk or a kill at any moment leaves either the old or the new content.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <utility>

#include "platform/fd_writer.h"
#include "platform/file.h"
#include "platform/system_error.h"

namespace corvane::platform {

namespace {

constexpr int kMaxLinkHops = 40;  // as the kernel does before it reports ELOOP

// Everything up to and including the last "/" of `path`; empty for a bare file name.
std::string_view dirPrefix(std::string_view path) {
  size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? std::string_view() : path.substr(0, slash + 1);
}

// The file that a write through `path` should replace: symbolic links are followed (a
// dangling link leads to the file it names) so that linked files keep working.
Result<std::string> followLinks(const std::string& path) {
  std::string current = path;
  for (int hop = 0; hop < kMaxLinkHops; ++hop) {
    struct stat st {};
    if (::lstat(current.c_str(), &st) != 0) {
      if (errno == ENOENT) return current;
      return Fail(SystemError("lstat", path, errno));
    }
    if (!S_ISLNK(st.st_mode)) return current;
    std::string target(PATH_MAX, '\0');
    ssize_t n = ::readlink(current.c_str(), target.data(), target.size());
    if (n < 0) return Fail(SystemError("readlink", path, errno));
    if (static_cast<size_t>(n) == target.size()) {
      return Fail(SystemError("readlink", path, ENAMETOOLONG));
    }
    target.resize(static_cast<size_t>(n));
    if (target.starts_with('/')) {
      current = std::move(target);
    } else {
      current.resize(dirPrefix(current).size());
      current += target;
    }
  }
  return Fail(SystemError("open", path, ELOOP));
}

// A fresh name next to `target` for the temporary file; hidden, so that listings skip it.
std::string temporaryName(std::string_view target, unsigned attempt) {
  static constexpr char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
  auto seed =
      static_cast<unsigned long long>(std::chrono::steady_clock::now().time_since_epoch().count());
  seed ^= (static_cast<unsigned long long>(::getpid()) << 32) + attempt * 0x9e3779b97f4a7c15ULL;
  std::string suffix;
  for (int i = 0; i < 8; ++i, seed /= 36) suffix += kDigits[seed % 36];
  std::string_view prefix = dirPrefix(target);
  std::string_view base = target.substr(prefix.size());
  return std::string(prefix) + "." + std::string(base) + ".tmp-" + suffix;
}

// Opens a new temporary file beside `target`; `temp` receives its name.
Result<int> createTemporary(const std::string& target, const std::string& reported, unsigned perm,
                            std::string& temp) {
  for (unsigned attempt = 0; attempt < 100; ++attempt) {
    temp = temporaryName(target, attempt);
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW,
                    static_cast<mode_t>(perm));
    if (fd >= 0) return fd;
    if (errno != EEXIST) return Fail(SystemError("open", reported, errno));
  }
  return Fail(SystemError("open", reported, EEXIST));
}

// Fills the open temporary file: content, the kept permission bits, then a sync to disk.
Result<void> fillTemporary(int fd, const std::string& target, std::string_view bytes,
                           const std::string& reported) {
  struct stat existing {};
  if (::stat(target.c_str(), &existing) == 0 && ::fchmod(fd, existing.st_mode & 07777) != 0) {
    return Fail(SystemError("chmod", reported, errno));
  }
  if (auto written = FdWriter(fd, reported).Write(bytes); !written) return written;
  if (::fsync(fd) != 0) return Fail(SystemError("sync", reported, errno));
  return {};
}

// Makes the rename itself durable; a file system that cannot sync directories loses nothing
// but that guarantee, so failures are ignored.
void syncDirectory(const std::string& target) {
  std::string dir(dirPrefix(target));
  int fd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

}  // namespace

Result<void> WriteFileAtomic(const std::string& path, std::string_view bytes, unsigned perm) {
  if (path.find('\0') != std::string::npos) return Fail(SystemError("open", path, EINVAL));
  Result<std::string> target = followLinks(path);
  if (!target) return Fail(target.error());

  std::string temp;
  Result<int> fd = createTemporary(*target, path, perm, temp);
  if (!fd) return Fail(fd.error());

  Result<void> filled = fillTemporary(*fd, *target, bytes, path);
  if (::close(*fd) != 0 && filled) filled = Fail(SystemError("close", path, errno));
  if (filled && ::rename(temp.c_str(), target->c_str()) != 0) {
    filled = Fail(SystemError("rename", path, errno));
  }
  if (!filled) {
    ::unlink(temp.c_str());
    return filled;
  }
  syncDirectory(*target);
  return {};
}

}  // namespace corvane::platform
