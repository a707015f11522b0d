// File helpers: whole-file reads, directory checks, creation and listing, removal.
#include "platform/file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <limits>
#include <new>
#include <string>

#include "platform/system_error.h"
#include "platform/unique_fd.h"

namespace corvane::platform {

namespace {

// A path with an embedded NUL would be cut short by the system call; refuse it instead.
bool hasNul(const std::string& path) { return path.find('\0') != std::string::npos; }

// The parent of `path` with trailing separators removed; empty when there is none.
std::string parentDir(const std::string& path) {
  // Trailing separators are skipped first so that they do not count as an empty last component. A
  // path of nothing but "/" has no such character and yields no parent.
  size_t end = path.find_last_not_of('/');
  if (end == std::string::npos) {
    return "";
  }
  size_t slash = path.rfind('/', end);
  if (slash == std::string::npos) {
    return "";
  }
  // Skips a run of separators: "/x//y/" has its last separator before y at index 3, this search
  // lands on x at index 1, and the result is "/x". For "/x" nothing precedes the separator, so the
  // root counts as no parent and MakeDirs does not recurse into it.
  size_t parent_end = path.find_last_not_of('/', slash);
  return parent_end == std::string::npos ? "" : path.substr(0, parent_end + 1);
}

// Follows symbolic links, so a link to a directory counts. A failed stat reads as false and
// overwrites errno.
bool isDirectory(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

Result<std::string> ReadUpTo(int fd, std::string_view name, size_t limit) {
  std::string content;
  char buffer[64 * 1024];
  try {
    while (content.size() < limit) {
      // The smaller bound keeps bytes past `limit` unread in `fd`. With a limit of 100000, the
      // first call asks for 65536 bytes and, if that is filled, the next for 34464.
      ssize_t n = ::read(fd, buffer, std::min(sizeof buffer, limit - content.size()));
      if (n == 0) {
        return content;
      }
      if (n < 0) {
        // A signal arrived before anything was read, so nothing is lost by asking again.
        if (errno == EINTR) {
          continue;
        }
        return Fail(SystemError("read", name, errno));
      }
      content.append(buffer, static_cast<size_t>(n));
    }
  } catch (const std::bad_alloc&) {  // endless input (/dev/zero) or simply too much
    return Fail(SystemError("read", name, ENOMEM));
  }
  return content;
}

Result<std::string> ReadAll(int fd, std::string_view name) {
  return ReadUpTo(fd, name, std::numeric_limits<size_t>::max());
}

Result<std::string> ReadFile(const std::string& path) {
  if (hasNul(path)) {
    return Fail(SystemError("open", path, EINVAL));
  }
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.Get() < 0) {
    return Fail(SystemError("open", path, errno));
  }
  return ReadAll(fd.Get(), path);
}

Result<std::string> ReadRegularFile(const std::string& path) {
  if (hasNul(path)) {
    return Fail(SystemError("open", path, EINVAL));
  }
  // Without O_NONBLOCK, opening a FIFO would wait for a writer that may never come.
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (fd.Get() < 0) {
    return Fail(SystemError("open", path, errno));
  }
  struct stat st {};
  // Examines the open descriptor, not the path, so the file checked is the file read even if the
  // path is replaced in between.
  if (::fstat(fd.Get(), &st) != 0) {
    return Fail(SystemError("read", path, errno));
  }
  if (!S_ISREG(st.st_mode)) {
    // A directory opens successfully for reading, so it has to be caught here.
    return Fail(S_ISDIR(st.st_mode) ? SystemError("read", path, EISDIR)
                                    : Error("read " + path + ": not a regular file"));
  }
  return ReadAll(fd.Get(), path);
}

Result<void> CheckPrivateDir(const std::string& path) {
  if (hasNul(path)) {
    return Fail(SystemError("stat", path, EINVAL));
  }
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    if (errno == ENOENT) {
      return {};
    }
    return Fail(SystemError("stat", path, errno));
  }
  const std::string unsafe = "unsafe directory " + path + ": ";
  // Root may write anywhere anyway; a directory it owns gives nobody else a way in.
  const uid_t me = ::geteuid();
  if (st.st_uid != me && st.st_uid != 0) {
    return Fail(unsafe + "owned by another user (uid " + std::to_string(st.st_uid) +
                "): run `sudo chown " + std::to_string(me) + " " + path + "` and `chmod 700 " +
                path + "`");
  }
  // Only write bits matter: 0755 passes, 0775 fails on the group bit.
  if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    return Fail(unsafe + "writable by group or others: run `chmod 700 " + path + "`");
  }
  return {};
}

// Recurses until an ancestor exists, then creates directories on the way back, outermost first.
// With only "a" present, "a/b/c" makes "a/b" and then "a/b/c". Parents already made stay when a
// later step fails.
Result<void> MakeDirs(const std::string& path, unsigned perm) {
  if (hasNul(path)) {
    return Fail(SystemError("mkdir", path, EINVAL));
  }
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) {
      return {};
    }
    return Fail(SystemError("mkdir", path, ENOTDIR));
  }
  std::string parent = parentDir(path);
  if (!parent.empty()) {
    if (auto made = MakeDirs(parent, perm); !made) {
      return made;
    }
  }
  if (::mkdir(path.c_str(), static_cast<mode_t>(perm)) != 0) {
    // Saved because isDirectory makes its own system call, which may change errno before the
    // failure is reported.
    int err = errno;
    if (isDirectory(path)) {
      return {};  // made meanwhile, or "dir/." of a made parent
    }
    return Fail(SystemError("mkdir", path, err));
  }
  return {};
}

Result<void> RemoveFile(const std::string& path) {
  if (hasNul(path)) {
    return Fail(SystemError("remove", path, EINVAL));
  }
  // Removes a symbolic link itself, not what it points to. A missing file is a failure here.
  if (::unlink(path.c_str()) != 0) {
    return Fail(SystemError("remove", path, errno));
  }
  return {};
}

Result<std::vector<DirEntry>> ReadDir(const std::string& path, IfMissing missing) {
  if (hasNul(path)) {
    return Fail(SystemError("open", path, EINVAL));
  }
  DIR* dir = ::opendir(path.c_str());
  if (dir == nullptr) {
    // Only a missing path can count as empty; a refused permission or a non-directory still fails
    // under kEmpty.
    if (errno == ENOENT && missing == IfMissing::kEmpty) {
      return std::vector<DirEntry>{};
    }
    return Fail(SystemError("open", path, errno));
  }
  std::vector<DirEntry> entries;
  for (;;) {
    // readdir returns null both at the end and on failure, and only errno tells them apart. It is
    // cleared on each pass because calls later in the loop may leave a value behind.
    errno = 0;
    const dirent* entry = ::readdir(dir);  // NOLINT(concurrency-mt-unsafe): own DIR stream
    if (entry == nullptr) {
      break;
    }
    std::string name = entry->d_name;
    if (name == "." || name == "..") {
      continue;
    }
    bool is_dir = entry->d_type == DT_DIR;
    // Some file systems do not report the type in the listing, so it is looked up. Not following
    // links matches the listed type, where a link to a directory is no directory. If the lookup
    // fails, the entry is kept with `is_dir` false.
    if (entry->d_type == DT_UNKNOWN) {
      struct stat st {};
      is_dir = ::fstatat(::dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 &&
               S_ISDIR(st.st_mode);
    }
    entries.push_back({std::move(name), is_dir});
  }
  // Taken before closedir, which may set errno itself. After a read error the entries gathered so
  // far are dropped.
  int err = errno;
  ::closedir(dir);
  if (err != 0) {
    return Fail(SystemError("readdir", path, err));
  }
  return entries;
}

}  // namespace corvane::platform
