// PtyProcess: runs a program on a new pseudo-terminal so that tests can type at it, read what
// it shows, send it signals and inspect the terminal it leaves behind.
#pragma once

#include <sys/types.h>
#include <termios.h>

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::test {

/// Where the program's standard output goes; stdin and stderr are always the terminal.
enum class StdoutTo { kTerminal, kPipe };

/// How a program ended.
struct ExitStatus {
  bool exited = false;  ///< ended through exit; `code` holds its status
  int code = -1;
  int signal = 0;  ///< the signal that killed it, when it did not exit
};

/// One program running with a new pseudo-terminal as its controlling terminal.
class PtyProcess {
 public:
  static constexpr std::chrono::milliseconds kPatience{10000};

  /// Starts `path` with `args` (after argv[0]) and exactly the environment `env` ("NAME=value"
  /// entries). A start that fails is reported as a test failure and the exit status says 127.
  PtyProcess(const std::string& path, const std::vector<std::string>& args,
             const std::vector<std::string>& env, StdoutTo stdout_to = StdoutTo::kTerminal);
  /// Kills the program if it still runs and reaps it.
  ~PtyProcess();
  PtyProcess(const PtyProcess&) = delete;
  PtyProcess& operator=(const PtyProcess&) = delete;

  /// Types `bytes` at the terminal.
  void Write(std::string_view bytes);
  /// Reads terminal output until `pattern` appears in output(); false after `patience`.
  bool ReadUntil(std::string_view pattern, std::chrono::milliseconds patience = kPatience);
  /// Everything the program wrote to the terminal so far.
  const std::string& output() const { return output_; }
  /// Sends `signal` to the program.
  void Signal(int signal);
  /// The program's process id.
  pid_t pid() const { return pid_; }

  /// The terminal's attributes now (also after the program ended).
  termios Attributes() const;
  /// Waits until the terminal's attributes satisfy `test`; false after `patience`.
  template <typename Test>
  bool WaitForAttributes(Test test, std::chrono::milliseconds patience = kPatience) {
    auto deadline = std::chrono::steady_clock::now() + patience;
    while (!test(Attributes())) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      Pause();
    }
    return true;
  }

  /// Waits for the program to end, collecting its remaining output; kills it after `patience`.
  ExitStatus Wait(std::chrono::milliseconds patience = kPatience);
  /// What the program wrote to its standard output under StdoutTo::kPipe (complete after Wait).
  const std::string& captured_stdout() const { return stdout_; }

 private:
  void Drain(int timeout_ms);
  static void Pause();

  pid_t pid_ = -1;
  int master_ = -1;
  int stdout_pipe_ = -1;
  bool reaped_ = false;
  ExitStatus status_;
  std::string output_;
  std::string stdout_;
};

}  // namespace corvane::test
