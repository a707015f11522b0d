// Path confinement: the real path is checked against the roots, then opened again component by
// component without following links, so a link swapped in after the check is refused too.
#include "mcp/files_root.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <optional>

#include "base/quote.h"
#include "platform/system_error.h"
#include "platform/temporary_file.h"

namespace corvane::mcp {
namespace {

// The real path of `path`; on failure `errnum` holds realpath's errno.
std::optional<std::string> RealPath(const std::string& path, int& errnum) {
  char* real = ::realpath(path.c_str(), nullptr);
  if (real == nullptr) {
    errnum = errno;
    return std::nullopt;
  }
  std::string result(real);
  std::free(real);  // NOLINT(cppcoreguidelines-no-malloc): realpath's buffer comes from malloc
  return result;
}

// The root that contains `real`, or nullptr.
const std::string* Containing(const std::vector<std::string>& roots, const std::string& real) {
  for (const std::string& root : roots) {
    // A shared prefix is not enough: with the root /srv/a, /srv/ab is refused because its byte 6
    // is 'b', and /srv/a/x passes because it is '/'. The index is in range since `real` is longer
    // than the root here. The root "/" already ends in the slash, so it is tested apart.
    if (real == root || (real.starts_with(root) && (root == "/" || real[root.size()] == '/'))) {
      return &root;
    }
  }
  return nullptr;
}

// The components of `real` below `root`.
std::vector<std::string> Below(const std::string& root, const std::string& real) {
  // For the root /srv and /srv/a/b.txt this gives "a" and "b.txt". When `real` is the root itself
  // the list is empty, which callers must test before using its last element.
  std::vector<std::string> parts;
  size_t at = root.size();
  while (at < real.size()) {
    size_t start = real.find_first_not_of('/', at);
    if (start == std::string::npos) {
      break;
    }
    // The last component has no slash after it; find then returns npos and the minimum brings that
    // back to the end of the text.
    size_t end = std::min(real.find('/', start), real.size());
    parts.push_back(real.substr(start, end - start));
    at = end;
  }
  return parts;
}

// The mode a downloaded file gets, under the creation mask, as a plain create would give it.
constexpr mode_t kNewFilePerm = 0666;

mode_t MaskedMode(mode_t perm) {
  // The mask can only be read by setting it: read once, before calls may run side by side.
  static const mode_t kMask = [] {
    mode_t mask = ::umask(0);
    ::umask(mask);
    return mask;
  }();
  return perm & ~kMask;
}

Error LeavesRoots(std::string_view path) {
  return Error("path " + Quote(path) + " leaves the files roots through a symbolic link");
}

// Opens the directory that holds the last of `parts`, walking down from `root` without
// following any link. Returns its descriptor.
Result<int> OpenParent(const std::string& root, const std::vector<std::string>& parts,
                       std::string_view path) {
  int dir = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) {
    return Fail(platform::SystemError("open", root, errno));
  }
  // Stops before the last component, which the caller opens itself. With a single component the
  // loop does not run and the root's own descriptor is returned.
  for (size_t i = 0; i + 1 < parts.size(); ++i) {
    // O_NOFOLLOW guards only the final component of a path, so each directory is opened by itself,
    // relative to the descriptor of the one before.
    int next = ::openat(dir, parts[i].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    // Saved at once because the close that follows may overwrite errno.
    int open_errno = errno;
    ::close(dir);
    if (next < 0) {
      // With O_DIRECTORY and O_NOFOLLOW together, a link may be reported by either of these
      // errors.
      if (open_errno == ELOOP || open_errno == ENOTDIR) {
        return Fail(LeavesRoots(path));
      }
      return Fail(platform::SystemError("open", path, open_errno));
    }
    // The previous directory is already closed, so one descriptor is open at a time and the caller
    // must close the one returned.
    dir = next;
  }
  return dir;
}

}  // namespace

// The source gives up both descriptors; otherwise its destructor would close them and remove the
// temporary file under the new owner.
RootedFile::RootedFile(RootedFile&& other) noexcept
    : fd_(other.fd_),
      path_(std::move(other.path_)),
      dir_(other.dir_),
      tempName_(std::move(other.tempName_)),
      finalName_(std::move(other.finalName_)) {
  other.fd_ = -1;
  other.dir_ = -1;
}

RootedFile::~RootedFile() {
  if (fd_ >= 0) {
    ::close(fd_);
  }
  // The name is relative to `dir_`, so it must be removed before the directory is closed. It is
  // empty once the file was committed or when none was created.
  if (dir_ >= 0) {
    if (!tempName_.empty()) {
      ::unlinkat(dir_, tempName_.c_str(), 0);
    }
    ::close(dir_);
  }
}

Result<void> RootedFile::Commit() {
  // The bytes reach the disk before the name does, as `corvane files download --out` does: a
  // crash then leaves the old file or the whole new one. The file is renamed while still open,
  // so that its lock keeps a cleaner away until then.
  if (::fchmod(fd_, MaskedMode(kNewFilePerm)) != 0) {
    return Fail(platform::SystemError("chmod", path_, errno));
  }
  if (::fsync(fd_) != 0) {
    return Fail(platform::SystemError("write", path_, errno));
  }
  if (::renameat(dir_, tempName_.c_str(), dir_, finalName_.c_str()) != 0) {
    return Fail(platform::SystemError("rename", path_, errno));
  }
  tempName_.clear();
  ::close(fd_);
  fd_ = -1;
  ::fsync(dir_);  // makes the rename durable; a directory that cannot sync loses only that
  return {};
}

Result<void> FilesRoots::Add(const std::string& dir) {
  int errnum = 0;
  std::optional<std::string> real = RealPath(dir, errnum);
  if (!real) {
    return Fail("files root " + dir + ": " + platform::ErrnoText(errnum));
  }
  struct stat info {};
  if (::stat(real->c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
    return Fail("files root " + dir + ": not a directory");
  }
  // Downloads that a killed server left half done go, as in the configuration directory.
  if (int root = ::open(real->c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); root >= 0) {
    platform::RemoveAbandonedTemporariesAt(root);
    ::close(root);
  }
  roots_.push_back(std::move(*real));
  return {};
}

Result<std::string> FilesRoots::confine(std::string_view path, Mode mode,
                                        const std::string*& root) const {
  if (roots_.empty()) {
    return Fail("no files root: start corvane-mcp with --files-root DIR");
  }
  if (path.empty()) {
    return Fail("empty path");
  }
  if (path.find('\0') != std::string_view::npos) {
    // The system would read the path only up to it: "ok.txt\0/../x" would open ok.txt.
    return Fail("path " + Quote(path) + " holds a NUL byte");
  }
  std::string full =
      path.starts_with('/') ? std::string(path) : roots_[0] + "/" + std::string(path);
  int errnum = 0;
  std::optional<std::string> real = RealPath(full, errnum);
  if (!real && mode == Mode::kCreate && errnum == ENOENT) {
    // A new file: its directory must exist; the name is added to the directory's real path and
    // may be neither "." nor "..".
    size_t slash = full.find_last_of('/');
    std::string name = full.substr(slash + 1);
    if (name.empty() || name == "." || name == "..") {
      return Fail(platform::SystemError("open", path, EISDIR));
    }
    real = RealPath(slash == 0 ? "/" : full.substr(0, slash), errnum);
    if (real) {
      *real += (*real == "/" ? "" : "/") + name;
    }
  }
  if (!real) {
    return Fail(platform::SystemError("open", path, errnum));
  }
  root = Containing(roots_, *real);
  if (root == nullptr) {
    return Fail("path " + Quote(path) + " is outside the files roots");
  }
  return std::move(*real);
}

Result<RootedFile> FilesRoots::OpenExisting(std::string_view path) const {
  const std::string* root = nullptr;
  Result<std::string> real = confine(path, Mode::kRead, root);
  if (!real) {
    return Fail(real.error());
  }
  std::vector<std::string> parts = Below(*root, *real);
  // The path is a root itself, so there is no file name to open.
  if (parts.empty()) {
    return Fail(platform::SystemError("read", path, EISDIR));
  }
  Result<int> dir = OpenParent(*root, parts, path);
  if (!dir) {
    return Fail(dir.error());
  }
  // O_NONBLOCK: a FIFO put in the file's place must not hang the server.
  int fd = ::openat(*dir, parts.back().c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  int open_errno = errno;
  ::close(*dir);
  if (fd < 0) {
    return Fail(open_errno == ELOOP ? LeavesRoots(path)
                                    : platform::SystemError("open", path, open_errno));
  }
  // From here the object owns the descriptor, so the returns below need no close.
  RootedFile file(fd, *real);
  struct stat info {};
  // Checks the open descriptor, not the path, so the answer is about the very file that will be
  // read.
  if (::fstat(fd, &info) != 0) {
    return Fail(platform::SystemError("read", path, errno));
  }
  if (!S_ISREG(info.st_mode)) {
    return Fail(platform::SystemError("read", path, S_ISDIR(info.st_mode) ? EISDIR : EINVAL));
  }
  return file;
}

Result<RootedFile> FilesRoots::Create(std::string_view path) const {
  const std::string* root = nullptr;
  Result<std::string> real = confine(path, Mode::kCreate, root);
  if (!real) {
    return Fail(real.error());
  }
  std::vector<std::string> parts = Below(*root, *real);
  if (parts.empty()) {
    return Fail(platform::SystemError("open", path, EISDIR));
  }
  Result<int> dir = OpenParent(*root, parts, path);
  if (!dir) {
    return Fail(dir.error());
  }
  const std::string& name = parts.back();
  struct stat info {};
  if (::fstatat(*dir, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(info.st_mode)) {
    ::close(*dir);
    return Fail(platform::SystemError("open", path, EISDIR));
  }
  platform::RemoveAbandonedTemporariesAt(*dir);
  Result<platform::TemporaryFile> temp = platform::CreateTemporaryAt(*dir, name, std::string(path));
  if (!temp) {
    ::close(*dir);
    return Fail(temp.error());
  }
  RootedFile file(temp->fd, *real);
  file.dir_ = *dir;
  file.tempName_ = std::move(temp->name);
  file.finalName_ = name;
  return file;
}

}  // namespace corvane::mcp
