// Errors from system calls, worded "<op> <path>: <reason>" with the reason in lower case.
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"

namespace corvane::platform {

/// The system's reason for `errnum`, first letter lower-cased ("no such file or directory").
std::string ErrnoText(int errnum);

/// "<op> <path>: <reason>", e.g. "open /x/dev.json: no such file or directory".
Error SystemError(std::string_view op, std::string_view path, int errnum);

}  // namespace corvane::platform
