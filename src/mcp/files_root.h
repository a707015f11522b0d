// The directories under which the file tools may read and write, and the checks that keep every
// path inside them.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace corvane::mcp {

/// A file opened under a files root: one to read, or a new one being written, which replaces
/// the file named by the caller only when committed. The descriptors are closed with the
/// object, and an uncommitted new file is removed.
class RootedFile {
 public:
  RootedFile(RootedFile&& other) noexcept;
  RootedFile& operator=(RootedFile&&) = delete;
  RootedFile(const RootedFile&) = delete;
  RootedFile& operator=(const RootedFile&) = delete;
  ~RootedFile();

  int fd() const { return fd_; }
  /// The file's real path (no symbolic link, "." or "..").
  const std::string& path() const { return path_; }
  /// Puts a written file in place of the named one, its bytes flushed to disk first; it gets
  /// the mode a new file gets (0666 under the creation mask). Fails with "write <path>:
  /// <reason>" when the system reports that written bytes were not stored, or with the chmod
  /// or rename error; the named file is then untouched.
  Result<void> Commit();

 private:
  friend class FilesRoots;
  RootedFile(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}

  int fd_;
  std::string path_;
  int dir_ = -1;           // the directory of a new file
  std::string tempName_;   // the new file's name while it is written
  std::string finalName_;  // the name it gets when committed
};

/// The files roots given on the command line, each kept as its real path.
class FilesRoots {
 public:
  /// Adds `dir`, which must name an existing directory, and removes the temporary files that a
  /// killed server's downloads left in it. Fails with the system's error ("files root /x: no
  /// such file or directory") or "files root <dir>: not a directory".
  Result<void> Add(const std::string& dir);

  bool empty() const { return roots_.empty(); }
  const std::vector<std::string>& roots() const { return roots_; }

  /// Opens the existing regular file at `path` for reading. A relative path starts at the first
  /// root. Fails with "path <path> is outside the files roots" when its real path lies outside
  /// every root, with "path <path> leaves the files roots through a symbolic link" when a link
  /// appears on the way while it is opened, with "path <path> holds a NUL byte", or with the
  /// system's error (missing file, a directory).
  Result<RootedFile> OpenExisting(std::string_view path) const;

  /// Starts a new file that Commit puts at `path`; its directory must exist. The file is written
  /// under a temporary name beside it (see platform::CreateTemporaryAt: it fits wherever the
  /// name fits), after the temporary files that a killed server left in that directory are
  /// removed. Fails as OpenExisting does, when `path` names a directory, or with "open <path>:
  /// file name too long".
  Result<RootedFile> Create(std::string_view path) const;

 private:
  enum class Mode { kRead, kCreate };
  // The real path of `path` (or of its directory plus its name, for a new file) when it lies
  // under a root, with that root.
  Result<std::string> confine(std::string_view path, Mode mode, const std::string*& root) const;

  std::vector<std::string> roots_;
};

}  // namespace corvane::mcp
