// Descriptor calls whose Linux form is not POSIX: a close-on-exec pipe, a second open of the
// file behind a descriptor, and a send that cannot raise SIGPIPE. Each has a portable path
// beside the Linux one (see platform/os_calls.h).
#pragma once

#include <sys/types.h>

#include <cstddef>

namespace corvane::platform {

/// Whether the ends of a pipe block.
enum class PipeMode { kBlocking, kNonBlocking };

/// pipe2(fds, O_CLOEXEC [| O_NONBLOCK]): both ends close-on-exec, and non-blocking under
/// kNonBlocking. Returns 0, or -1 with errno set and nothing left open. Without pipe2 the ends
/// are marked after they are made, so a child started by another thread at that moment may
/// inherit them.
int OpenPipe(int fds[2], PipeMode mode);

/// A new close-on-exec descriptor, open for reading, on the file that `fd` has open (which may
/// be open for writing only), or -1 with errno set. Linux opens /proc/self/fd/<fd>, which
/// reaches the file even once it is renamed or removed; elsewhere the file's path is asked
/// (fcntl's F_GETPATH) and opened, and taken only when it is still the same file, so that
/// another file put at that path is never read for it.
int ReopenForReading(int fd);

/// send(2) on a connected socket with no SIGPIPE when the peer has gone: MSG_NOSIGNAL on Linux;
/// elsewhere the caller must ignore SIGPIPE (the write then fails with EPIPE either way).
ssize_t SendWithoutSigpipe(int socket, const void* data, size_t size);

}  // namespace corvane::platform
