// The failures of printing a document that does not fit in memory, or may not be held whole.
#pragma once

#include <cstdint>
#include <string>

#include "base/error.h"
#include "platform/memory.h"

namespace corvane::output {

/// "not enough memory to pretty-print a document of N bytes", for a document of `size` bytes.
inline Error NotEnoughMemoryToPrint(uint64_t size) {
  return Error("not enough memory to pretty-print a document of " + std::to_string(size) +
               " bytes");
}

/// The failure of a reply printed in one write (to a terminal, a pipe or with >>) that outgrows
/// `limit` bytes, naming the way out.
inline Error ReplyTooLargeToHold(uint64_t limit) {
  return Error("the reply is larger than " + platform::FormatSize(limit) +
               ", the most held in memory to print it in one write: redirect standard output "
               "to a file with > (corvane ... > FILE), where a reply of any size is written "
               "while it arrives");
}

}  // namespace corvane::output
