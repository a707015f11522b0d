// Request bodies of create and update: the --data and --file flags, and standard input.
#include <unistd.h>

#include "cmd/io.h"
#include "cmd/resource.h"
#include "platform/file.h"

namespace corvane::cmd {

void addBodyFlags(cli::Command& command) {
  command.Flags()
      .String("file", 'f', "", "path to a JSON body file, or - for stdin")
      .Complete(cli::Completer::Files());
  command.Flags().String("data", 'd', "", "inline JSON body").Complete(cli::Completer::Nothing());
}

// The first source found wins: --data, then --file, then piped input. With both flags set, --file
// is ignored without an error.
Result<std::string> readBody(const cli::Command& command) {
  const std::string& data = command.GetString("data");
  const std::string& file = command.GetString("file");
  if (!data.empty()) {
    return data;
  }
  // An explicit "-" reads standard input even from a terminal. Without flags it is read only when
  // it is not a terminal, so a bare command fails with the hint below instead of waiting for
  // typing.
  if (file == "-" || (file.empty() && !stdinIsTTY())) {
    return platform::ReadAll(STDIN_FILENO, "/dev/stdin");
  }
  if (!file.empty()) {
    return platform::ReadFile(file);
  }
  return Fail("no request body: pass --data, --file, or pipe JSON via stdin");
}

}  // namespace corvane::cmd
