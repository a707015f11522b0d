// Secure random bytes through getrandom(2), which blocks only until the pool is first seeded.
#include "platform/random.h"

#include <sys/random.h>

#include <cerrno>

#include "platform/system_error.h"

namespace corvane::platform {

Result<void> SecureRandom(void* out, size_t size) {
  auto* bytes = static_cast<unsigned char*>(out);
  while (size > 0) {
    ssize_t n = getrandom(bytes, size, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return Fail("getrandom: " + ErrnoText(errno));
    }
    bytes += n;
    size -= static_cast<size_t>(n);
  }
  return {};
}

}  // namespace corvane::platform
