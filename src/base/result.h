// Result<T>: a value or an Error. Kept behind an alias so that moving to std::expected is one line.
#pragma once

#include <string>
#include <utility>

#include <tl/expected.hpp>

#include "base/error.h"

namespace corvane {

template <typename T>
using Result = tl::expected<T, Error>;

/// The failure branch of a Result, from a message: `return Fail("no API key")`.
inline tl::unexpected<Error> Fail(std::string message) {
  return tl::unexpected<Error>(Error(std::move(message)));
}

/// The failure branch of a Result, from an existing error.
inline tl::unexpected<Error> Fail(Error error) { return tl::unexpected<Error>(std::move(error)); }

}  // namespace corvane
