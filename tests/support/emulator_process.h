// EmulatorProcess: corvane-emulator started as a child process for one test.
#pragma once

#include <csignal>
#include <string>
#include <vector>

namespace corvane::test {

/// A running corvane-emulator: started with the given arguments, its ready line read (base URL
/// and API key), stopped with SIGKILL when the object goes away if Stop was not called.
class EmulatorProcess {
 public:
  /// Starts `program` with `args` and waits (at most a minute) for its ready line; fails the
  /// current test when there is none (ready() is then false).
  EmulatorProcess(const std::string& program, const std::vector<std::string>& args = {});
  ~EmulatorProcess();
  EmulatorProcess(const EmulatorProcess&) = delete;
  EmulatorProcess& operator=(const EmulatorProcess&) = delete;

  bool ready() const { return port_ > 0; }
  /// "http://127.0.0.1:PORT" as the emulator printed it.
  const std::string& base_url() const { return base_url_; }
  const std::string& api_key() const { return api_key_; }
  int port() const { return port_; }

  /// Sends `signal` and waits for the end; the exit status, or 128 + the signal number when a
  /// signal ended the process.
  int Stop(int signal = SIGTERM);
  /// What the emulator wrote to standard error; complete once it has stopped.
  std::string Stderr();

 private:
  int pid_ = -1;
  int out_ = -1;
  int err_ = -1;
  std::string base_url_;
  std::string api_key_;
  int port_ = 0;
};

}  // namespace corvane::test
