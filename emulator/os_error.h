// Errors of failed system calls, worded "<op> <path>: <reason>".
#pragma once

#include <cerrno>
#include <string>
#include <string_view>
#include <system_error>

#include "base/error.h"

namespace corvane::emulator {

/// "<op> <path>: <reason>" for the current errno (or `errnum`), e.g. "rename /x: no space left".
inline Error OsError(std::string_view op, std::string_view path, int errnum = errno) {
  std::string reason = std::generic_category().message(errnum);
  if (!reason.empty() && reason[0] >= 'A' && reason[0] <= 'Z') reason[0] += 'a' - 'A';
  return Error(std::string(op) + " " + std::string(path) + ": " + reason);
}

}  // namespace corvane::emulator
