// Atomic file replacement: write a sibling temporary file, sync it, rename it over the target.
// A crash, a full disk or a kill at any moment leaves either the old or the new content; the
// temporary file that a kill leaves behind is removed by a later RemoveAbandonedTemporaries.
#include "platform/replacement_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <utility>

#include "platform/fd_writer.h"
#include "platform/file.h"
#include "platform/system_error.h"
#include "platform/temporary_file.h"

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
      if (errno == ENOENT) {
        return current;
      }
      return Fail(SystemError("lstat", path, errno));
    }
    if (!S_ISLNK(st.st_mode)) {
      return current;
    }
    std::string target(PATH_MAX, '\0');
    ssize_t n = ::readlink(current.c_str(), target.data(), target.size());
    if (n < 0) {
      return Fail(SystemError("readlink", path, errno));
    }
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

// Opens a new temporary file beside `target`; `temp` receives its path. The file is locked
// for as long as it stays open, which tells RemoveAbandonedTemporaries that its writer lives.
Result<int> createTemporary(const std::string& target, const std::string& reported,
                            std::string& temp) {
  std::string prefix(dirPrefix(target));
  int dir = ::open(prefix.empty() ? "." : prefix.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) {
    return Fail(SystemError("open", reported, errno));
  }
  Result<TemporaryFile> created = CreateTemporaryAt(dir, target.substr(prefix.size()), reported);
  ::close(dir);
  if (!created) {
    return Fail(created.error());
  }
  temp = prefix + created->name;
  return created->fd;
}

// Whether `target` (links already followed) may be replaced: missing, or a regular file that a
// plain open for writing would accept. Anything else is reported as an open of `reported`.
Result<void> checkReplaceable(const std::string& target, const std::string& reported) {
  struct stat st {};
  if (::stat(target.c_str(), &st) != 0) {
    if (errno == ENOENT) {
      return {};
    }
    return Fail(SystemError("open", reported, errno));
  }
  if (S_ISDIR(st.st_mode)) {
    return Fail(SystemError("open", reported, EISDIR));
  }
  if (!S_ISREG(st.st_mode)) {
    // A device or a pipe would itself be renamed away, not written into.
    return Fail("open " + reported +
                ": not a regular file, so it cannot be replaced by a rename (write to standard "
                "output and redirect it instead)");
  }
  // A rename would replace a read-only file that a plain open refuses.
  if (::access(target.c_str(), W_OK) != 0 && errno == EACCES) {
    return Fail(SystemError("open", reported, EACCES));
  }
  return {};
}

// The target must be a regular file when it exists; a directory is left to rename, which
// refuses it. Anything else (a FIFO, a device, reached through a link) is never replaced.
Result<void> checkRegularTarget(const std::string& target, const std::string& reported) {
  struct stat st {};
  if (::lstat(target.c_str(), &st) != 0) {
    return {};  // missing: created; else open reports it
  }
  if (S_ISREG(st.st_mode) || S_ISDIR(st.st_mode)) {
    return {};
  }
  std::string message = "replace " + reported + ": ";
  if (target != reported) {
    message += target + " ";
  }
  return Fail(message + "is not a regular file");
}

// The mode a plain create with `perm` would give: `perm` under the process's creation mask.
mode_t maskedMode(unsigned perm) {
  mode_t mask = ::umask(0);  // the mask can only be read by setting it
  ::umask(mask);
  return static_cast<mode_t>(perm) & ~mask & 07777;
}

// Makes the rename itself durable; a file system that cannot sync directories loses nothing
// but that guarantee, so failures are ignored.
void syncDirectory(const std::string& target) {
  std::string dir(dirPrefix(target));
  int fd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    return;
  }
  ::fsync(fd);
  ::close(fd);
}

}  // namespace

Result<ReplacementFile> ReplacementFile::Create(const std::string& path, unsigned perm,
                                                ExistingPerm existing) {
  if (path.find('\0') != std::string::npos) {
    return Fail(SystemError("open", path, EINVAL));
  }
  Result<std::string> target = followLinks(path);
  if (!target) {
    return Fail(target.error());
  }
  if (Result<void> replaceable = checkReplaceable(*target, path); !replaceable) {
    return Fail(replaceable.error());
  }
  std::string temp;
  Result<int> fd = createTemporary(*target, path, temp);
  if (!fd) {
    return Fail(fd.error());
  }
  return ReplacementFile(*fd, path, std::move(*target), std::move(temp), perm, existing);
}

ReplacementFile::ReplacementFile(int fd, std::string path, std::string target, std::string temp,
                                 unsigned perm, ExistingPerm existing)
    : writer_(fd, std::move(path)),
      target_(std::move(target)),
      temp_(std::move(temp)),
      perm_(perm),
      existing_(existing),
      // The lock lives as long as a descriptor of the file: this copy keeps it until the rename.
      lock_(::dup(fd)) {}

ReplacementFile::ReplacementFile(ReplacementFile&& other) noexcept
    : writer_(std::move(other.writer_)),
      target_(std::move(other.target_)),
      temp_(std::move(other.temp_)),
      perm_(other.perm_),
      existing_(other.existing_),
      lock_(std::exchange(other.lock_, -1)),
      open_(std::exchange(other.open_, false)) {}

ReplacementFile::~ReplacementFile() {
  Discard();
  ReleaseLock();
}

void ReplacementFile::ReleaseLock() {
  if (lock_ >= 0) {
    ::close(lock_);
  }
  lock_ = -1;
}

Result<void> ReplacementFile::Write(std::string_view bytes) { return writer_.Write(bytes); }

void ReplacementFile::Discard() {
  if (!open_) {
    return;
  }
  open_ = false;
  ::close(writer_.fd());
  ::unlink(temp_.c_str());
  temp_.clear();
  ReleaseLock();
}

Result<void> ReplacementFile::Commit() {
  if (!open_) {
    return Fail(SystemError("rename", writer_.name(), EBADF));
  }
  const std::string& reported = writer_.name();
  struct stat existing {};
  mode_t mode = maskedMode(perm_);
  if (existing_ == ExistingPerm::kReset) {
    mode = static_cast<mode_t>(perm_);  // exactly `perm`: a file holding a key is 0600
  } else if (::stat(target_.c_str(), &existing) == 0) {
    mode = existing.st_mode & 07777;
  }
  Result<void> done;
  if (::fchmod(writer_.fd(), mode) != 0) {
    done = Fail(SystemError("chmod", reported, errno));
  } else if (::fsync(writer_.fd()) != 0) {
    done = Fail(SystemError("sync", reported, errno));
  }
  open_ = false;
  // After close the descriptor is gone even when it fails (EINTR included), so no retry.
  if (::close(writer_.fd()) != 0 && done) {
    done = Fail(SystemError("close", reported, errno));
  }
  if (done && ::rename(temp_.c_str(), target_.c_str()) != 0) {
    done = Fail(SystemError("rename", reported, errno));
  }
  if (!done) {
    ::unlink(temp_.c_str());
    temp_.clear();
    ReleaseLock();
    return done;
  }
  temp_.clear();
  ReleaseLock();
  syncDirectory(target_);
  return {};
}

Result<void> WriteFileAtomic(const std::string& path, std::string_view bytes, unsigned perm,
                             ExistingPerm existing) {
  if (path.find('\0') != std::string::npos) {
    return Fail(SystemError("open", path, EINVAL));
  }
  Result<std::string> target = followLinks(path);
  if (!target) {
    return Fail(target.error());
  }
  if (auto regular = checkRegularTarget(*target, path); !regular) {
    return regular;
  }
  Result<ReplacementFile> file = ReplacementFile::Create(path, perm, existing);
  if (!file) {
    return Fail(file.error());
  }
  if (Result<void> written = file->Write(bytes); !written) {
    return written;
  }
  return file->Commit();
}

size_t RemoveAbandonedTemporaries(const std::string& path) {
  int dir = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) {
    return 0;
  }
  size_t removed = RemoveAbandonedTemporariesAt(dir);
  ::close(dir);
  return removed;
}

}  // namespace corvane::platform
