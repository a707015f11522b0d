// Bytes from the kernel's cryptographically secure random source.
#pragma once

#include <cstddef>

#include "base/result.h"

namespace corvane::platform {

/// Fills `out` with `size` secure random bytes (getrandom on Linux, getentropy elsewhere).
/// Fails with "getrandom: <reason>" (or "getentropy: <reason>").
Result<void> SecureRandom(void* out, size_t size);

}  // namespace corvane::platform
