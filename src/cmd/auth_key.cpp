// Obtaining the API key for `auth login`: piped, from the environment, or typed at a hidden
// prompt after the token page was opened in the browser.
#include "cmd/auth.h"

#include <unistd.h>

#include <string>

#include "base/unicode.h"
#include "cmd/io.h"
#include "platform/env.h"
#include "platform/fd_writer.h"
#include "platform/file.h"
#include "platform/interrupt.h"
#include "platform/process.h"
#include "platform/terminal.h"

namespace corvane::cmd {

namespace {

constexpr const char* kAPIKeyVariable = "CORVANE_API_KEY";
constexpr std::string_view kStdinName = "/dev/stdin";
// An API key is short: anything longer on standard input is not one (`yes | corvane auth
// login`), and is refused before it fills the memory.
constexpr size_t kMaxPipedKey = size_t{64} * 1024;

}  // namespace

std::string tokenPageAddress(std::string_view base_url) {
  while (!base_url.empty() && base_url.back() == '/') {
    base_url.remove_suffix(1);
  }
  return std::string(base_url) + "/personal-tokens?autoCreate=true&name=Corvane%20CLI";
}

Result<void> openBrowser(std::string_view address) { return platform::OpenInBrowser(address); }

Result<std::string> promptHidden(std::string_view prompt) {
  // Notices for a person: a failed write to standard error must not stop the login.
  (void)platform::Stderr().Write(prompt);
  Result<platform::TerminalState> terminal = platform::TerminalState::Save(STDIN_FILENO);
  if (!terminal) {
    return Fail(terminal.error());
  }
  Result<std::string> line;
  {
    auto guard = platform::InterruptGuard::Start(*terminal);
    if (!guard) {
      return Fail(guard.error());
    }
    line = platform::ReadHiddenLine(STDIN_FILENO, kStdinName);
  }  // the guard ends the signal subscription here
  (void)platform::Stderr().Write("\n");
  if (!line) {
    return Fail(line.error());
  }
  std::string_view key = unicode::TrimSpace(*line);
  if (key.empty()) {
    return Fail("no API key provided");
  }
  return std::string(key);
}

Result<std::string> readAPIKey(std::string_view base_url) {
  const bool terminal = stdinIsTTY();
  if (!terminal) {
    Result<std::string> piped = platform::ReadUpTo(STDIN_FILENO, kStdinName, kMaxPipedKey + 1);
    if (!piped) {
      return Fail(piped.error());
    }
    if (piped->size() > kMaxPipedKey) {
      return Fail("API key on standard input is over 64 KiB: pipe only the key");
    }
    std::string_view key = unicode::TrimSpace(*piped);
    if (!key.empty()) {
      return std::string(key);
    }
  }
  if (std::string key = platform::Getenv(kAPIKeyVariable); !key.empty()) {
    return key;
  }
  if (!terminal) {
    return Fail(std::string("no API key: pipe it via stdin or set ") + kAPIKeyVariable);
  }
  std::string address = tokenPageAddress(base_url);
  if (openBrowser(address)) {
    (void)errorOutput().Write("Opened " + address + " in your browser to create an API key.\n\n");
  } else {
    (void)errorOutput().Write("Open this page to create an API key:\n  " + address + "\n\n");
  }
  return promptHidden("Paste your API key: ");
}

}  // namespace corvane::cmd
