// The core-file limit at 0, as programs that hold secrets in memory set it.
#include "platform/core_dump.h"

#include <sys/resource.h>

namespace corvane::platform {

void DisableCoreDumps() {
  struct rlimit none = {0, 0};
  setrlimit(RLIMIT_CORE, &none);
}

}  // namespace corvane::platform
