// The instance store: one JSON file per saved instance and a root file naming the current one,
// in the per-user configuration directory.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace corvane::config {

/// The record of an instance file.
struct Instance {
  std::string APIKey;   ///< "api_key": the bearer token
  std::string BaseURL;  ///< "base_url": scheme and authority, as normalised at login
};

/// What LoadInstance read: the decoded texts, and the error beside them, if any. On a decoding
/// error the fields that did decode are filled; on every other error both are empty.
struct LoadedInstance {
  Instance instance;
  std::optional<Error> error;
};

/// The configuration directory: $XDG_CONFIG_HOME/corvane, else $HOME/.config/corvane, cleaned
/// lexically; neither created nor checked. Fails with "$HOME is not defined".
Result<std::string> Dir();

/// Accepts `name` as an instance name. Fails with "invalid instance name %q: ..." when it
/// contains a path separator (a file outside the directory) or is "config" in any letter case
/// (the root file).
Result<void> CheckInstanceName(std::string_view name);

/// Checks, as every write does first, that the configuration directory and its parent are
/// safe to write to, so that a caller can refuse before asking for a key. Fails like Dir or
/// with the "unsafe directory ..." error of SaveInstance.
Result<void> CheckWritableDir();

/// The path of the instance file of `name` (internal). Fails like Dir or CheckInstanceName.
Result<std::string> instancePath(std::string_view name);

/// Writes the instance file of `name` (directory made 0700, file always 0600), replacing it
/// whole and atomically. Like every write, it first refuses a corvane directory or parent that
/// another user owns or may write to ("unsafe directory ...") and removes temporary files that
/// interrupted writes left. Fails with that, the directory, name or file-system error; the old
/// file then stays.
Result<void> SaveInstance(std::string_view name, std::string_view api_key,
                          std::string_view base_url);

/// Reads the instance file of `name`; see LoadedInstance for what comes back on failure (a
/// missing file gives the open error "open <path>: no such file or directory").
LoadedInstance LoadInstance(std::string_view name);

/// The saved instance names in ascending byte order; a missing directory is an empty store.
/// Fails with the directory error or the error of reading the directory.
Result<std::vector<std::string>> ListInstances();

/// Removes the instance file of `name`; when `name` was current, the root file then names no
/// instance. Fails with the directory, name, unsafe-directory (see SaveInstance) or removal
/// error, leaving the root file alone.
Result<void> DeleteInstance(std::string_view name);

/// The current instance name; empty when there is none or it cannot be read. Never fails.
std::string CurrentInstance();

/// Rewrites the root file to name `name` (empty: none) as current, keeping its permission bits.
/// Fails like SaveInstance.
Result<void> SetCurrentInstance(std::string_view name);

}  // namespace corvane::config
