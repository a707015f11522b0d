// Running a command tree on a command line: find the command, parse flags, check arguments,
// call the handler, or show help.
#pragma once

#include "base/result.h"
#include "base/writer.h"
#include "cli/command.h"

namespace corvane::cli {

/// Runs `root` on `words` (the arguments after the program name). Adds the built-in commands
/// (`help`, `completion`, the hidden complete commands) and a -h/--help flag on every command
/// first. Help goes to `out`; `err` is for handlers (Command::err), the framework writes nothing
/// there. Prints no failure: every error (unknown command or help topic, unknown flag, bad
/// value, argument count, handler) is returned.
Result<void> Execute(Command& root, const Args& words, Writer& out, Writer& err);

}  // namespace corvane::cli
