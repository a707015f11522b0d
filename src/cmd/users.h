// The users group: the generated verbs of the users row plus `me`.
#pragma once

#include <memory>

#include "cli/command.h"

namespace corvane::cmd {

/// `users` with list and get, then me.
std::unique_ptr<cli::Command> newUsersCmd();

}  // namespace corvane::cmd
