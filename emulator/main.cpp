// corvane-emulator: serves a local stand-in of the Corvane service until SIGINT or SIGTERM.
#include <signal.h>

#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "emulator/options.h"
#include "emulator/server.h"

namespace {

int Run(const std::vector<std::string>& args) {
  using namespace corvane::emulator;
  auto line = ParseCommandLine(args);
  if (!line) {
    std::fprintf(stderr, "corvane-emulator: %s\n\n%s", line.error().message().c_str(),
                 UsageText().c_str());
    return 2;
  }
  if (line->help) {
    std::fputs(UsageText().c_str(), stdout);
    return 0;
  }

  // The signals are taken by sigwait below, never by a handler: every thread started from
  // here on inherits the blocked set.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

  auto emulator = Emulator::Start(line->options);
  if (!emulator) {
    std::fprintf(stderr, "corvane-emulator: %s\n", emulator.error().message().c_str());
    return 1;
  }
  nlohmann::ordered_json ready = {{"base_url", (*emulator)->base_url()},
                                  {"api_key", (*emulator)->api_key()}};
  std::printf("%s\n", ready.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace).c_str());
  std::fflush(stdout);

  int signal_number = 0;
  sigwait(&stop_signals, &signal_number);
  (*emulator)->Stop();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return Run(std::vector<std::string>(argv + 1, argv + argc));
  } catch (const std::exception& error) {
    std::fprintf(stderr, "corvane-emulator: %s\n", error.what());
    return 1;
  }
}
