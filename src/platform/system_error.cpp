// Errors from system calls, worded like the rest of the program's messages.
#include "platform/system_error.h"

#include <cctype>
#include <cstring>

namespace corvane::platform {

std::string ErrnoText(int errnum) {
  std::string text = std::strerror(errnum);  // NOLINT(concurrency-mt-unsafe): one thread
  // Messages are lower case, but keep acronyms such as "I/O" intact.
  if (text.size() >= 2 && std::isupper(static_cast<unsigned char>(text[0])) &&
      !std::isupper(static_cast<unsigned char>(text[1]))) {
    text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
  }
  return text;
}

Error SystemError(std::string_view op, std::string_view path, int errnum) {
  std::string message(op);
  message += ' ';
  message += path;
  message += ": ";
  message += ErrnoText(errnum);
  return Error(std::move(message));
}

}  // namespace corvane::platform
