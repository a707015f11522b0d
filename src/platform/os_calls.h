// Which form of a system call this build uses: Linux's own (getrandom, pipe2, /proc, huge-page
// advice, MSG_NOSIGNAL) or the portable POSIX one beside it, which macOS and the other systems
// take and which FORCE_PORTABLE_PATHS forces, so that it is built and tested on Linux too.
#pragma once

#if defined(__linux__) && !defined(FORCE_PORTABLE_PATHS)
#define PLATFORM_LINUX_CALLS 1
#endif

namespace corvane::platform {

/// Whether this build calls Linux's own forms (false: the portable POSIX ones).
inline constexpr bool kLinuxCalls =
#if defined(PLATFORM_LINUX_CALLS)
    true;
#else
    false;
#endif

}  // namespace corvane::platform
