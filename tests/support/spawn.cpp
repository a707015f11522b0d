// Spawn: posix_spawn with the file actions and attributes the tests need.
#include "support/spawn.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>

#include <csignal>
#include <cstring>

// Starts a child process from a description of its program, streams, directory and environment.
// Spawn first records file actions and signal attributes, then has CStrings turn its local copies
// of the texts into null-terminated pointer arrays, and passes everything to posix_spawn. Those
// copies must stay alive and unchanged until that call returns. The caller keeps its own
// descriptors and has to wait for the returned pid.
extern char** environ;

namespace corvane::test {

// The pointers lead into the strings' own buffers, so changing a text or resizing the vector can
// leave them dangling. Two texts give three entries.
std::vector<char*> CStrings(std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  pointers.reserve(texts.size() + 1);
  for (std::string& text : texts) pointers.push_back(text.data());
  pointers.push_back(nullptr);
  return pointers;
}

pid_t Spawn(const SpawnOptions& options) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (options.stdin_fd >= 0) {
    // The duplicate does not inherit close-on-exec, so a pipe end opened with O_CLOEXEC still
    // reaches the child.
    posix_spawn_file_actions_adddup2(&actions, options.stdin_fd, STDIN_FILENO);
  } else {
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  }
  if (options.stdout_fd >= 0) {
    posix_spawn_file_actions_adddup2(&actions, options.stdout_fd, STDOUT_FILENO);
  }
  if (options.stderr_fd >= 0) {
    posix_spawn_file_actions_adddup2(&actions, options.stderr_fd, STDERR_FILENO);
  }
  if (!options.cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, options.cwd.c_str());
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t defaults, empty;
  sigemptyset(&defaults);
  // An ignored signal stays ignored across exec, and RunProgram ignores SIGPIPE in the test
  // process; without this the child would inherit that.
  for (int signal : {SIGPIPE, SIGINT, SIGTERM}) sigaddset(&defaults, signal);
  sigemptyset(&empty);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setsigmask(&attributes, &empty);
  // The two sets above take effect only with these flags.
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

  std::vector<std::string> argv_texts = {options.program};
  argv_texts.insert(argv_texts.end(), options.args.begin(), options.args.end());
  std::vector<char*> argv = CStrings(argv_texts);
  std::vector<std::string> env_texts = options.env.value_or(std::vector<std::string>());
  std::vector<char*> envp = CStrings(env_texts);
  char** env = options.env ? envp.data() : environ;

  pid_t pid = -1;
  const char* program = options.program.c_str();
  // "sh" is looked up on PATH, while "/bin/sh" and "./tool" are used as they are.
  int spawned = options.program.find('/') == std::string::npos
                    ? posix_spawnp(&pid, program, &actions, &attributes, argv.data(), env)
                    : posix_spawn(&pid, program, &actions, &attributes, argv.data(), env);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  // posix_spawn returns the error number itself, so the message uses that and not errno.
  if (spawned != 0) {
    ADD_FAILURE() << "cannot start " << options.program << ": " << std::strerror(spawned);
    return -1;
  }
  return pid;
}

}  // namespace corvane::test
