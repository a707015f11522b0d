// Limit: how a request's time limit applies, to an API exchange or to a file body.
#pragma once

namespace corvane::client {

/// How the time limit of the transport applies to a request.
enum class Limit {
  /// Connecting, redirects, sending and reading the whole reply must all end within the limit.
  kWholeRequest,
  /// For file bodies: connecting and the reply head (for an upload: the first byte sent) come
  /// within the limit; afterwards the request fails only when no byte moved for the limit.
  kStallWhileBodyMoves,
};

}  // namespace corvane::client
