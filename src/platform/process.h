// Child processes: finding programs on PATH, starting them detached, opening the browser.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace corvane::platform {

/// The path of `program`: as given when it holds a "/", else the first executable regular file
/// of that name in the directories of PATH (an empty entry is the working directory). Fails
/// with `exec: "<program>": executable file not found in $PATH`, or the stat error for a path.
Result<std::string> LookPath(std::string_view program);

/// Starts `program` with `args` directly (no shell), its standard streams on the null device,
/// and returns at once: the child is not waited for, and no zombie is left behind. Fails when
/// the program is not found or cannot be executed ("fork/exec <path>: <reason>").
Result<void> StartDetached(std::string_view program, const std::vector<std::string>& args);

/// The system command that opens an address in the user's browser: "open" on macOS,
/// "xdg-open" elsewhere.
std::string_view BrowserOpener();

/// Starts BrowserOpener() with `address` as its only argument (see StartDetached).
Result<void> OpenInBrowser(std::string_view address);

}  // namespace corvane::platform
