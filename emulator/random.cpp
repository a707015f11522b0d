// Secure random bytes from the system's source (platform::SecureRandom).
#include "emulator/random.h"

#include <cstdio>
#include <cstdlib>

#include "emulator/text.h"
#include "platform/random.h"

namespace corvane::emulator {

// Fills a zeroed string in place from the platform's source and ends the process if that fails, so
// no caller, RandomHex included, can receive the zeros as random bytes.
std::string SecureRandomBytes(size_t count) {
  std::string bytes(count, '\0');
  if (!platform::SecureRandom(bytes.data(), bytes.size())) {
    std::fputs("corvane-emulator: the secure random source failed\n", stderr);
    std::abort();
  }
  return bytes;
}

std::string RandomHex(size_t count) { return HexEncode(SecureRandomBytes(count)); }

}  // namespace corvane::emulator
