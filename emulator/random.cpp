// Secure random bytes from the program's one secure source (platform::SecureRandom).
#include "emulator/random.h"

#include <cstdio>
#include <cstdlib>

#include "emulator/text.h"
#include "platform/random.h"

namespace corvane::emulator {

std::string SecureRandomBytes(size_t count) {
  std::string bytes(count, '\0');
  if (Result<void> filled = platform::SecureRandom(bytes.data(), count); !filled) {
    std::fprintf(stderr, "corvane-emulator: the secure random source failed (%s)\n",
                 filled.error().message().c_str());
    std::abort();
  }
  return bytes;
}

std::string RandomHex(size_t count) { return HexEncode(SecureRandomBytes(count)); }

}  // namespace corvane::emulator
