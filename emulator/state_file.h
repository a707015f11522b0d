// Reading and atomically replacing the file that keeps the emulator's data across runs.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace corvane::emulator {

/// The whole content of `path`, or nullopt when the file does not exist; fails with the
/// system's error for any other problem.
Result<std::optional<std::string>> ReadStateFile(const std::filesystem::path& path);

/// Replaces `path` with `content` so that readers see the old or the new file, never a torn
/// one: a temporary file in the same directory (mode 0600) is written, flushed to disk and
/// renamed over `path`, then the directory is flushed. Fails with the system's error; the old
/// file then stays as it was.
Result<void> WriteStateFile(const std::filesystem::path& path, std::string_view content);

}  // namespace corvane::emulator
