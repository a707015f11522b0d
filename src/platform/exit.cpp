// Ending the process without its teardown.
#include "platform/exit.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace corvane::platform {
namespace {

#if defined(__SANITIZE_ADDRESS__)
// Ends the process through exit() when AddressSanitizer is detected, otherwise through _exit().
constexpr bool kLeaksChecked = true;
#elif defined(__has_feature)
constexpr bool kLeaksChecked = __has_feature(address_sanitizer);
#else
constexpr bool kLeaksChecked = false;
#endif

}  // namespace

void EndProcess(int code) {
  if constexpr (kLeaksChecked) {
    std::exit(code);
  }
  // _exit() does not flush C streams, so their buffered output would be lost without this.
  std::fflush(nullptr);
  _exit(code);
}

}  // namespace corvane::platform
