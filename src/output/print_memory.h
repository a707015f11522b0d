// The failure of printing a document that does not fit in memory, shared by JSON and JSONStream.
#pragma once

#include <cstdint>
#include <string>

#include "base/error.h"

namespace corvane::output {

/// "not enough memory to pretty-print a document of N bytes", for a document of `size` bytes.
inline Error NotEnoughMemoryToPrint(uint64_t size) {
  return Error("not enough memory to pretty-print a document of " + std::to_string(size) +
               " bytes");
}

}  // namespace corvane::output
