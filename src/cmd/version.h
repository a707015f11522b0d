// The `version` command and the version string it shows.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "cli/command.h"

namespace corvane::cmd {

/// The version `corvane version` shows: cliVersion(kVersion, the recorded module version).
std::string cliVersion();

/// `version` itself unless it is exactly "dev"; then the module version recorded at build time
/// when there is one that is neither empty nor "(devel)"; otherwise `version`.
std::string cliVersion(std::string_view version, std::optional<std::string_view> recorded);

/// "<program>/<cliVersion()>": the User-Agent that `program` sends with every request.
std::string userAgent(std::string_view program);

/// `version`: takes no arguments and prints {"version": cliVersion()}.
std::unique_ptr<cli::Command> newVersionCmd();

}  // namespace corvane::cmd
