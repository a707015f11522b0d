// Secure random bytes for API keys, identifiers and signing secrets.
#pragma once

#include <cstddef>
#include <string>

namespace corvane::emulator {

/// `count` bytes from the kernel's secure random source. If the source fails the process ends
/// with a message: without it no safe key, identifier or secret can be made.
std::string SecureRandomBytes(size_t count);

/// `count` secure random bytes written as lower-case hexadecimal (2 * count digits).
std::string RandomHex(size_t count);

}  // namespace corvane::emulator
