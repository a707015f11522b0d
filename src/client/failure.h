// Failure kinds: what ended a request, in terms a retry policy can judge. The message of the
// error that goes with a kind is what the user reads; the kind never changes it.
#pragma once

#include <utility>

#include "base/error.h"
#include "tl/expected.hpp"

namespace corvane::client {

/// What kind of failure ended a request.
enum class FailureKind {
  kConnect,    ///< no connection could be made (refused, unreachable, no such host)
  kTls,        ///< the TLS handshake or the certificate check failed
  kTimeLimit,  ///< the request's time limit struck
  kStall,      ///< a file body stopped moving for the limit
  kReset,      ///< the connection closed or broke before a whole reply head arrived
  kStatus,     ///< the service answered with a status outside 200-299
  kLocal,      ///< reading the request body or writing the reply failed on this side
  kCancelled,  ///< the caller cancelled the request
  kOther,      ///< anything else: a malformed reply, an unusable URL, a proxy that refused
};

/// A failed request: its kind and the error that tells of it.
struct Failure {
  FailureKind kind;
  Error error;
};

/// The result of a request whose failures keep their kind.
template <typename T>
using Outcome = tl::expected<T, Failure>;

/// The failure branch of an Outcome.
inline tl::unexpected<Failure> Failed(FailureKind kind, Error error) {
  return tl::unexpected<Failure>(Failure{kind, std::move(error)});
}

}  // namespace corvane::client
