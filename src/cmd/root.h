// The root of corvane's command tree, its global flags, and the process entry point's work.
#pragma once

#include <memory>
#include <string>

#include "cli/command.h"

namespace corvane::cmd {

/// Values of the global flags --instance/-i, --base-url and --output/-o. Flag parsing writes
/// them before any handler runs; handlers only read them.
extern std::string flagInstance;
extern std::string flagBaseURL;
extern std::string flagOutput;

/// The root command "corvane" with its persistent flags and every command group below it.
/// Resets the global flag values to their defaults. Cannot fail.
std::unique_ptr<cli::Command> newRootCmd();

/// Reserves the standard descriptors that are closed (platform::ReserveStandardStreams), so
/// that output to a closed standard output fails; then builds the tree, runs it on the process
/// arguments (those after the program name) and returns the exit code: 0 on success (help
/// included), else the code of EmitError, which writes the failure to standard error.
int Execute(int argc, char** argv);

}  // namespace corvane::cmd
