// Messages for scanning failures.
#include "json/scan.h"

#include "base/quote.h"

namespace corvane::json::detail {

std::string Describe(const Failure& failure, std::string_view text) {
  switch (failure.kind) {
    case Failure::Kind::kNone:
      return "no error";
    case Failure::Kind::kEnd:
      return "unexpected end of JSON input";
    case Failure::Kind::kDepth:
      return "exceeded max nesting depth of " + std::to_string(kMaxDepth);
    case Failure::Kind::kChar:
      break;
  }
  // The offending byte is shown as the character of the same number, as a one-byte view.
  std::string message = "invalid character " +
                        QuoteRune(static_cast<unsigned char>(text[failure.offset])) + " " +
                        failure.context;
  if (failure.expected != 0) {
    message += " (expecting " + QuoteRune(failure.expected) + ")";
  }
  return message;
}

}  // namespace corvane::json::detail
