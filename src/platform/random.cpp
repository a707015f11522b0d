// Secure random bytes: getrandom(2) on Linux, which blocks only until the pool is first seeded;
// getentropy elsewhere (macOS, the BSDs), which gives at most 256 bytes a call.
#include "platform/random.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/os_calls.h"
#include "platform/system_error.h"

#if defined(PLATFORM_LINUX_CALLS)
#include <sys/random.h>
#elif defined(__APPLE__)
#include <sys/random.h>  // getentropy
#endif

namespace corvane::platform {

#if defined(PLATFORM_LINUX_CALLS)

Result<void> SecureRandom(void* out, size_t size) {
  auto* bytes = static_cast<unsigned char*>(out);
  while (size > 0) {
    ssize_t n = getrandom(bytes, size, 0);
    if (n < 0) {
      if (errno == EINTR) {
        continue;
      }
      return Fail("getrandom: " + ErrnoText(errno));
    }
    bytes += n;
    size -= static_cast<size_t>(n);
  }
  return {};
}

#else

Result<void> SecureRandom(void* out, size_t size) {
  constexpr size_t kMostPerCall = 256;
  auto* bytes = static_cast<unsigned char*>(out);
  while (size > 0) {
    const size_t part = std::min(size, kMostPerCall);
    if (getentropy(bytes, part) != 0) {
      return Fail("getentropy: " + ErrnoText(errno));
    }
    bytes += part;
    size -= part;
  }
  return {};
}

#endif

}  // namespace corvane::platform
