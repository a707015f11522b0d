// Result printing on standard output and the terminal check of standard input.
#include "cmd/io.h"

#include <unistd.h>

#include "output/output.h"
#include "platform/fd_writer.h"

namespace corvane::cmd {

Result<void> printResult(std::string_view document) {
  return output::JSON(platform::Stdout(), document);
}

bool stdinIsTTY() { return ::isatty(STDIN_FILENO) == 1; }

}  // namespace corvane::cmd
