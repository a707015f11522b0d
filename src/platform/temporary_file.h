// Temporary files beside a file being replaced: names that fit wherever the file's own name
// fits, a lock that tells a live writer's file from one a killed writer left, and the cleaning
// of those.
#pragma once

#include <string>
#include <string_view>

#include "base/result.h"

namespace corvane::platform {

/// A temporary file just created: its descriptor and its name in its directory.
struct TemporaryFile {
  int fd = -1;
  std::string name;
};

/// Creates a new file (mode 0600) for the content of `name` in the directory open as `dir`
/// (AT_FDCWD: the current one), named "." + name + ".tmp-" + 8 of [0-9a-z], with `name` cut at
/// a character boundary where the whole would not fit in the directory's longest name. The
/// file is locked for as long as a descriptor of it stays open. Fails, creating nothing, with
/// "open <reported>: <reason>" ("file name too long" when `name` itself does not fit).
Result<TemporaryFile> CreateTemporaryAt(int dir, std::string_view name,
                                        const std::string& reported);

/// Removes, from the directory open as `dir`, the temporary files of CreateTemporaryAt that no
/// writer holds any more (their writer was killed); links and anything but regular files are
/// left alone. Best effort: returns the number removed.
size_t RemoveAbandonedTemporariesAt(int dir);

}  // namespace corvane::platform
