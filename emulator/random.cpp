// Secure random bytes from getrandom(2).
#include "emulator/random.h"

#include <sys/random.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "emulator/text.h"

namespace corvane::emulator {

// Fills a buffer from the kernel's random source until all the bytes asked for have arrived, or
// ends the process, and can hand the result over as hex.
std::string SecureRandomBytes(size_t count) {
  std::string bytes(count, '\0');
  size_t filled = 0;
  while (filled < count) {
    ssize_t got = getrandom(bytes.data() + filled, count - filled, 0);
    if (got < 0 && errno == EINTR) {
      continue;
    }
    if (got <= 0) {
      std::fputs("corvane-emulator: the secure random source failed\n", stderr);
      std::abort();
    }
    // One call may return fewer bytes than asked, so the next continues after them.
    filled += static_cast<size_t>(got);
  }
  return bytes;
}

std::string RandomHex(size_t count) { return HexEncode(SecureRandomBytes(count)); }

}  // namespace corvane::emulator
