// A small program for the terminal tests: reads a hidden line under an interrupt guard, the way
// the API-key prompt does, and prints what it read (quoted) on standard output.
// With the argument "then-read", it afterwards announces "unguarded" and reads once more
// without the guard, so that tests can check that the subscription has ended.
#include <unistd.h>

#include <string_view>

#include "base/quote.h"
#include "platform/fd_writer.h"
#include "platform/interrupt.h"
#include "platform/terminal.h"

namespace {

using corvane::Quote;
using corvane::Result;
using namespace corvane::platform;

int fail(std::string_view what, const corvane::Error& error) {
  (void)Stdout().Write(std::string(what) + " error " + Quote(error.message()) + "\n");
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  const bool then_read = argc > 1 && std::string_view(argv[1]) == "then-read";
  (void)Stderr().Write("Secret: ");
  Result<TerminalState> state = TerminalState::Save(STDIN_FILENO);
  if (!state) return fail("save", state.error());
  auto guard = InterruptGuard::Start(*state);
  if (!guard) return fail("guard", guard.error());
  Result<std::string> line = ReadHiddenLine(STDIN_FILENO, "/dev/stdin");
  guard->reset();
  (void)Stderr().Write("\n");
  if (!line) return fail("read", line.error());
  (void)Stdout().Write("line " + Quote(*line) + "\n");

  if (then_read) {
    (void)Stderr().Write("unguarded\n");
    Result<std::string> more = ReadLine(STDIN_FILENO, "/dev/stdin");
    (void)Stdout().Write(more ? "more " + Quote(*more) + "\n" : "more error\n");
  }
  return 0;
}
