// Sending a request again, as the client's retry policy allows: only a request that changes
// nothing, only after a failure another try may mend, and never past the call's time.
#include <string>
#include <utility>

#include "base/duration.h"
#include "client/api_error.h"
#include "client/client.h"
#include "client/transport.h"

namespace corvane::client {
namespace {

using std::chrono::milliseconds;
using std::chrono::steady_clock;

bool ChangesNothing(const Request& request) {
  return request.method == "GET" || request.method == "HEAD";
}

// The wait before the next attempt, after attempt `attempt` ended with `reply`; nullopt when
// no further attempt may be made.
std::optional<milliseconds> WaitBeforeNext(const Outcome<Reply>& reply, int attempt,
                                           const RetryPolicy& policy) {
  if (attempt > policy.retries) {
    return std::nullopt;
  }
  if (!reply) {
    if (!IsRetryableFailure(reply.error().kind)) {
      return std::nullopt;
    }
    return Backoff(policy, attempt);
  }
  if (!reply->read || !IsRetryableStatus(reply->status)) {
    return std::nullopt;
  }
  if (!reply->retry_after.empty()) {
    if (std::optional<milliseconds> asked =
            ParseRetryAfter(reply->retry_after, std::chrono::system_clock::now())) {
      if (*asked > policy.longest_retry_after) {
        return std::nullopt;
      }
      return *asked;
    }
  }
  return Backoff(policy, attempt);
}

}  // namespace

Error StatusFailure(Reply& reply, const RetryPolicy& policy) {
  Error error = StatusError(reply.status, std::move(reply.body));
  if (policy.retries > 0 && IsRetryableStatus(reply.status) && !reply.retry_after.empty()) {
    std::optional<milliseconds> asked =
        ParseRetryAfter(reply.retry_after, std::chrono::system_clock::now());
    if (asked && *asked > policy.longest_retry_after) {
      return Error::Wrap(error.message() + "; the service asks to be called again in " +
                             FormatDuration(*asked) + ", longer than corvane waits",
                         error);
    }
  }
  return error;
}

Outcome<Reply> Client::sendRetrying(Request& request, const std::function<Writer*(long)>& route,
                                    const Context& context) {
  const bool retrying = retry_.retries > 0 && ChangesNothing(request);
  // The waits count against the call's time: one deadline for every attempt.
  if (retrying && request.limit == Limit::kWholeRequest && http_->limit().count() > 0) {
    const auto by_limit = steady_clock::now() + http_->limit();
    if (!request.deadline || by_limit < *request.deadline) {
      request.deadline = by_limit;
    }
  }
  for (int attempt = 1;; ++attempt) {
    Outcome<Reply> reply = http_->Send(request, route);
    std::optional<milliseconds> wait;
    if (retrying) {
      wait = WaitBeforeNext(reply, attempt, retry_);
    }
    if (wait && request.deadline && steady_clock::now() + *wait >= *request.deadline) {
      wait.reset();  // the next attempt could not end in time
    }
    if (!wait) {
      if (context.attempts != nullptr) {
        *context.attempts = attempt;
      }
      return reply;
    }
    if (context.observer != nullptr) {
      context.observer->RetryWaiting(attempt, *wait);
    }
    if (!WaitUnlessCancelled(*wait, request.cancellation)) {
      if (context.attempts != nullptr) {
        *context.attempts = attempt;
      }
      return Failed(FailureKind::kCancelled, Error("cancelled while waiting to try again"));
    }
  }
}

}  // namespace corvane::client
