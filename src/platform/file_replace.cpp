// Atomic file replacement: write a sibling temporary file, sync it, rename it over the target.
// A crash, a full disk or a kill at any moment leaves either the old or the new content; the
// temporary file that a kill leaves behind is removed by a later RemoveAbandonedTemporaries.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <utility>
#include <vector>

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

constexpr std::string_view kTemporaryMark = ".tmp-";
constexpr size_t kSuffixLength = 8;

// A fresh name next to `target` for the temporary file; hidden, so that listings skip it:
// "." + target's name + ".tmp-" + 8 of [0-9a-z].
std::string temporaryName(std::string_view target, unsigned attempt) {
  static constexpr char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
  auto seed =
      static_cast<unsigned long long>(std::chrono::steady_clock::now().time_since_epoch().count());
  seed ^= (static_cast<unsigned long long>(::getpid()) << 32) + attempt * 0x9e3779b97f4a7c15ULL;
  std::string suffix;
  for (size_t i = 0; i < kSuffixLength; ++i, seed /= 36) suffix += kDigits[seed % 36];
  std::string_view prefix = dirPrefix(target);
  std::string_view base = target.substr(prefix.size());
  return std::string(prefix) + "." + std::string(base) + std::string(kTemporaryMark) + suffix;
}

// Whether `name` (no directory) is one that temporaryName makes.
bool isTemporaryName(std::string_view name) {
  if (name.size() < 2 + kTemporaryMark.size() + kSuffixLength || name[0] != '.') return false;
  std::string_view suffix = name.substr(name.size() - kSuffixLength);
  std::string_view mark = name.substr(name.size() - kSuffixLength - kTemporaryMark.size());
  if (!mark.starts_with(kTemporaryMark)) return false;
  for (char c : suffix) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z'))) return false;
  }
  return true;
}

// Whether `fd` is still the file at `path`: a cleaner may have removed a temporary file
// between its creation and the writer's lock on it.
bool isStillAt(int fd, const std::string& path) {
  struct stat open_file {};
  struct stat named {};
  return ::fstat(fd, &open_file) == 0 && ::lstat(path.c_str(), &named) == 0 &&
         open_file.st_dev == named.st_dev && open_file.st_ino == named.st_ino;
}

// Opens a new temporary file beside `target`; `temp` receives its name. The file is locked
// for as long as it stays open, which tells RemoveAbandonedTemporaries that its writer lives.
Result<int> createTemporary(const std::string& target, const std::string& reported, unsigned perm,
                            std::string& temp) {
  for (unsigned attempt = 0; attempt < 100; ++attempt) {
    temp = temporaryName(target, attempt);
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW,
                    static_cast<mode_t>(perm));
    if (fd < 0) {
      if (errno != EEXIST) return Fail(SystemError("open", reported, errno));
      continue;
    }
    int locked = ::flock(fd, LOCK_EX | LOCK_NB);
    // A file system without locks still gets its file written, just without the protection.
    bool unsupported = locked != 0 && (errno == ENOLCK || errno == EOPNOTSUPP || errno == EINVAL);
    if ((locked == 0 || unsupported) && isStillAt(fd, temp)) return fd;
    ::close(fd);  // taken by a cleaner in the instant before the lock: start afresh
  }
  return Fail(SystemError("open", reported, EEXIST));
}

// The target must be a regular file when it exists; a directory is left to rename, which
// refuses it. Anything else (a FIFO, a device, reached through a link) is never replaced.
Result<void> checkReplaceable(const std::string& target, const std::string& reported) {
  struct stat st {};
  if (::lstat(target.c_str(), &st) != 0) return {};  // missing: created; else open reports it
  if (S_ISREG(st.st_mode) || S_ISDIR(st.st_mode)) return {};
  std::string message = "replace " + reported + ": ";
  if (target != reported) message += target + " ";
  return Fail(message + "is not a regular file");
}

// Fills the open temporary file: content, the permission bits, then a sync to disk.
Result<void> fillTemporary(int fd, const std::string& target, std::string_view bytes, unsigned perm,
                           ExistingPerm existing_perm, const std::string& reported) {
  struct stat existing {};
  if (existing_perm == ExistingPerm::kReset) {
    // Exactly `perm`, not `perm` under the creation mask: a file holding a key is 0600.
    if (::fchmod(fd, static_cast<mode_t>(perm)) != 0) {
      return Fail(SystemError("chmod", reported, errno));
    }
  } else if (::stat(target.c_str(), &existing) == 0 &&
             ::fchmod(fd, existing.st_mode & 07777) != 0) {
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

Result<void> WriteFileAtomic(const std::string& path, std::string_view bytes, unsigned perm,
                             ExistingPerm existing) {
  if (path.find('\0') != std::string::npos) return Fail(SystemError("open", path, EINVAL));
  Result<std::string> target = followLinks(path);
  if (!target) return Fail(target.error());
  if (auto replaceable = checkReplaceable(*target, path); !replaceable) return replaceable;

  std::string temp;
  Result<int> fd = createTemporary(*target, path, perm, temp);
  if (!fd) return Fail(fd.error());
  // The lock lives as long as a descriptor of the file: this copy keeps it until the rename.
  int lock = ::dup(*fd);

  Result<void> filled = fillTemporary(*fd, *target, bytes, perm, existing, path);
  if (::close(*fd) != 0 && filled) filled = Fail(SystemError("close", path, errno));
  if (filled && ::rename(temp.c_str(), target->c_str()) != 0) {
    filled = Fail(SystemError("rename", path, errno));
  }
  if (!filled) ::unlink(temp.c_str());
  if (lock >= 0) ::close(lock);
  if (!filled) return filled;
  syncDirectory(*target);
  return {};
}

size_t RemoveAbandonedTemporaries(const std::string& path) {
  Result<std::vector<DirEntry>> entries = ReadDir(path, IfMissing::kEmpty);
  if (!entries) return 0;
  size_t removed = 0;
  for (const DirEntry& entry : *entries) {
    if (entry.is_dir || !isTemporaryName(entry.name)) continue;
    std::string temp = path + "/" + entry.name;
    int fd = ::open(temp.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat st {};
    // Only a regular file whose writer is gone: a live writer holds the lock until its rename.
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
        isStillAt(fd, temp) && ::unlink(temp.c_str()) == 0) {
      ++removed;
    }
    ::close(fd);
  }
  return removed;
}

}  // namespace corvane::platform
