// The root command, the global flags and Execute, which turns a run into an exit code.
#include "cmd/root.h"

#include <new>

#include "base/result.h"
#include "cli/execute.h"
#include "cmd/auth.h"
#include "cmd/complete.h"
#include "cmd/config.h"
#include "cmd/files.h"
#include "cmd/io.h"
#include "cmd/resource.h"
#include "cmd/users.h"
#include "cmd/version.h"
#include "cmd/watch.h"
#include "output/output.h"
#include "platform/fd_writer.h"
#include "platform/std_streams.h"

namespace corvane::cmd {

std::string flagInstance;
std::string flagBaseURL;
std::string flagOutput;

std::unique_ptr<cli::Command> newRootCmd() {
  auto root = cli::Command::New({
      .use = "corvane",
      .short_desc = "Corvane CLI — manage spaces, cases, notes, files and more",
      .long_desc = "corvane is an agent-first command line interface for the Corvane REST API.\n"
                   "Output is JSON by default; errors are a JSON envelope on stderr with stable "
                   "exit codes.",
  });
  cli::FlagSet& flags = root->PersistentFlags();
  flags
      .String("instance", 'i', "", "instance to use (defaults to the current instance)",
              &flagInstance)
      .Complete(instanceNames());
  flags.String("base-url", '\0', "", "override the API base URL", &flagBaseURL)
      .Complete(cli::Completer::Nothing());
  flags.String("output", 'o', "json", "output format: json", &flagOutput)
      .Complete(cli::Completer::Values({{"json"}}));

  // The groups in their order; version stays last.
  root->AddCommand(newAuthCmd());
  root->AddCommand(newConfigCmd());
  root->AddCommand(newResourceCmd(resourceRow("spaces")));
  root->AddCommand(newResourceCmd(resourceRow("cases")));
  root->AddCommand(newResourceCmd(resourceRow("notes")));
  root->AddCommand(newResourceCmd(resourceRow("procedures")));
  root->AddCommand(newResourceCmd(resourceRow("agents")));
  root->AddCommand(newFilesCmd());
  root->AddCommand(newUsersCmd());
  root->AddCommand(newVersionCmd());
  return root;
}

int Execute(int argc, char** argv) {
  // Before anything opens a file or socket that could take the number of a closed stream
  // (libcurl's socket on descriptor 1 would receive the document meant for standard output).
  platform::ReserveStandardStreams();
  Result<void> result;
  // Allocation failures are errors where they can be named (what was being read or printed);
  // one that escapes them still ends in the envelope rather than an abort.
  try {
    std::unique_ptr<cli::Command> root = newRootCmd();
    cli::Args words;
    for (int i = 1; i < argc; ++i) {
      words.emplace_back(argv[i]);
    }
    result = cli::Execute(*root, words, platform::Stdout(), errorOutput());
  } catch (const std::bad_alloc&) {
    result = Fail("out of memory");
  }
  if (result) {
    return 0;
  }
  endProgress();
  return output::EmitError(errorOutput(), result.error());
}

}  // namespace corvane::cmd
