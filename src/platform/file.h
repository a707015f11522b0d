// File helpers: whole-file reads and replacements, directories, removal. Errors read
// "<op> <path>: <reason>" ("open /x/dev.json: no such file or directory").
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace corvane::platform {

/// The whole content of the file at `path`. Fails with the open or read error (a file that
/// does not fit in memory, such as /dev/zero, gives "read <path>: cannot allocate memory").
Result<std::string> ReadFile(const std::string& path);

/// ReadFile for a file that must be a regular one (a configuration file): a FIFO or a device
/// is refused with "read <path>: not a regular file" without waiting for a writer.
Result<std::string> ReadRegularFile(const std::string& path);

/// Everything that can still be read from `fd` (e.g. standard input), up to end of input.
/// Fails with "read <name>: <reason>"; input that does not fit in memory gives "read <name>:
/// cannot allocate memory".
Result<std::string> ReadAll(int fd, std::string_view name);

/// What ReadAll reads, but stopping once `limit` bytes are read: a result of `limit` bytes
/// may have more behind it. Fails like ReadAll.
Result<std::string> ReadUpTo(int fd, std::string_view name, size_t limit);

/// How WriteFileAtomic sets the permission bits of a file that already exists.
enum class ExistingPerm { kKeep, kReset };

/// Replaces the content of the file at `path` with `bytes` atomically: the bytes go to a new
/// file in the same directory (created with `perm` under the creation mask; under kKeep an
/// existing file's permission bits are kept, under kReset the file ends with exactly `perm`),
/// are flushed to disk and then renamed over the target. When `path` is a symbolic link, the
/// file it points to is replaced and the link kept. A target that exists as something other
/// than a regular file or a directory (a FIFO, a device) is refused, never replaced. On
/// failure the old file is untouched and no temporary file is left behind.
Result<void> WriteFileAtomic(const std::string& path, std::string_view bytes, unsigned perm,
                             ExistingPerm existing = ExistingPerm::kKeep);

/// Accepts the directory `path` as a place for secrets: owned by this user (or by root) and not
/// writable by group or others, as ssh wants a home. A missing directory is accepted. Fails
/// with "unsafe directory <path>: ..." naming the fix (`chmod 700 <path>`), or the stat error.
Result<void> CheckPrivateDir(const std::string& path);

/// Removes, from directory `path`, the temporary files of WriteFileAtomic that no writer holds
/// any more (their writer was killed). Best effort: a file that cannot be examined is left;
/// returns the number removed.
size_t RemoveAbandonedTemporaries(const std::string& path);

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
