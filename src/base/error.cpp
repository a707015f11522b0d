// Error values and the search for an API error through a chain of causes.
#include "base/error.h"

#include <utility>

namespace corvane {

std::string APIError::Error() const {
  std::string status = std::to_string(StatusCode);
  if (Message.empty()) {
    return "request failed (HTTP " + status + ")";
  }
  return Message + " (HTTP " + status + ")";
}

Error::Error(std::string message) : message_(std::move(message)) {}

// message_ is declared before api_ and so is initialised first: api.Error() reads the fields
// before std::move empties them. Swapping the members would break this.
Error::Error(APIError api)
    : message_(api.Error()), api_(std::make_shared<const APIError>(std::move(api))) {}

Error Error::Wrap(std::string message, Error cause) {
  Error wrapped(std::move(message));
  wrapped.cause_ = std::make_shared<const Error>(std::move(cause));
  return wrapped;
}

// Searches from the outermost error inwards. The result points into the chain, so it must not
// outlive the errors that hold it.
const APIError* FindAPIError(const Error& error) {
  for (const Error* e = &error; e != nullptr; e = e->cause()) {
    if (e->api() != nullptr) {
      return e->api();
    }
  }
  return nullptr;
}

}  // namespace corvane
