// The resource command family: one row of the resource table yields its group command with the
// generated list, get, create, update and delete subcommands.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "cli/command.h"
#include "cmd/resource_table.h"

namespace corvane::cmd {

/// The group "Manage <name>" with list and get, and unless read-only: create (unless noCreate),
/// update, delete (unless noDelete). Run without a subcommand it shows its help.
std::unique_ptr<cli::Command> newResourceCmd(const resource& row);

/// The argument rule of a command on one record: exactly one argument (cli::ExactArgs), an id
/// that client::CheckID accepts. Fails with the count's message, then with "invalid id %q".
cli::ArgRule idArgs();

/// Adds --file/-f and --data/-d, the two sources of a request body, to `command`.
void addBodyFlags(cli::Command& command);

/// The request body, from the first source that applies: --data when not empty; standard input
/// for --file "-", or when --file is empty and standard input is not a terminal; the file named
/// by --file. Fails with "no request body: pass --data, --file, or pipe JSON via stdin" when
/// none applies, or with the read error of the file or standard input.
Result<std::string> readBody(const cli::Command& command);

}  // namespace corvane::cmd
