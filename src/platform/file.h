// File helpers: whole-file reads and replacements, directories, removal. Errors read
// "<op> <path>: <reason>" ("open /x/dev.json: no such file or directory").
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace corvane::platform {

/// The whole content of the file at `path`. Fails with the open or read error.
Result<std::string> ReadFile(const std::string& path);

/// Everything that can still be read from `fd` (e.g. standard input), up to end of input.
/// Fails with "read <name>: <reason>".
Result<std::string> ReadAll(int fd, std::string_view name);

/// Replaces the content of the file at `path` with `bytes` atomically: the bytes go to a new
/// file in the same directory (created with `perm` under the creation mask, or with the
/// existing file's permission bits), are flushed to disk and then renamed over the target.
/// When `path` is a symbolic link, the file it points to is replaced and the link kept.
/// On failure the old file is untouched and no temporary file is left behind.
Result<void> WriteFileAtomic(const std::string& path, std::string_view bytes, unsigned perm);

/// Creates the directory `path` and any missing parents with `perm` (under the creation
/// mask); an existing directory is left as it is. Fails with the mkdir error, or "not a
/// directory" when `path` exists as something else.
Result<void> MakeDirs(const std::string& path, unsigned perm);

/// Removes the file at `path` (not a directory). Fails with the remove error.
Result<void> RemoveFile(const std::string& path);

/// One entry of a directory listing; symbolic links are not followed.
struct DirEntry {
  std::string name;
  bool is_dir = false;
};

/// What ReadDir does when the directory (or a parent of it) does not exist.
enum class IfMissing { kFail, kEmpty };

/// The entries of directory `path` except "." and "..", in the order the system lists them.
/// Fails with the open or read error; a missing directory gives no entries under kEmpty.
Result<std::vector<DirEntry>> ReadDir(const std::string& path, IfMissing missing);

}  // namespace corvane::platform
