// The request core: URL, headers and status handling shared by every API call.
#include "client/client.h"

#include <utility>

#include "client/api_error.h"
#include "client/transport.h"

namespace corvane::client {

// Defined here, like the moves and the destructor below, because the header only declares
// Transport, and a unique_ptr needs the complete type to destroy it.
Client::Client(std::string base_url, std::string api_key, std::chrono::milliseconds limit)
    : baseURL_(std::move(base_url)),
      apiKey_(std::move(api_key)),
      http_(std::make_unique<Transport>(limit)) {}

Client::Client(Client&&) noexcept = default;
Client& Client::operator=(Client&&) noexcept = default;
Client::~Client() = default;

Client New(std::string_view base_url, std::string api_key, std::chrono::milliseconds limit) {
  // The API prefix starts with its own "/", so a base URL ending in "//" loses both slashes and
  // the joined URL gets exactly one. An input of slashes alone ends up empty.
  while (!base_url.empty() && base_url.back() == '/') {
    base_url.remove_suffix(1);
  }
  return Client(std::string(base_url), std::move(api_key), limit);
}

std::chrono::milliseconds Client::limit() const { return http_->limit(); }

// Builds the request without sending it. The path is appended as it stands, so callers escape ids
// beforehand: "/items" with a query that encodes to "a=1" gives the base URL followed by
// "/api/v1/public/items?a=1".
Request Client::MakeRequest(const Call& call, Limit limit, const Context& context) const {
  Request request;
  request.method = std::string(call.method);
  request.url = baseURL_ + std::string(kAPIPrefix) + std::string(call.path);
  if (call.query != nullptr && !call.query->empty()) {
    request.url += "?" + call.query->Encode();
  }
  request.headers = {{"Authorization", "Bearer " + apiKey_}, {"Accept", "application/json"}};
  if (!call.content_type.empty()) {
    request.headers.emplace_back("Content-Type", call.content_type);
  }
  if (!userAgent_.empty()) {
    request.headers.emplace_back("User-Agent", userAgent_);
  }
  // The body, observer and cancellation are borrowed pointers, so they must live until the request
  // has been sent and answered.
  request.body = call.body;
  request.limit = limit;
  request.observer = context.observer;
  request.cancellation = context.cancellation;
  request.deadline = context.deadline;
  return request;
}

namespace {

// Tells the context the reply's status (0 when none came), then fails as the request did: with
// the transport's failure, the failure while reading the body, or a status outside 200-299.
Result<void> Replied(Outcome<Reply>& reply, const Context& context, const RetryPolicy& policy) {
  // Written before any of the returns below, so the caller learns the status of a failed call too.
  if (context.status != nullptr) {
    *context.status = reply ? reply->status : 0;
  }
  if (!reply) {
    return Fail(reply.error().error);
  }
  // Checked before the status: a 500 reply whose body broke off fails with the read error, not
  // with an APIError made from part of a body.
  if (!reply->read) {
    return Fail(reply->read.error().error);
  }
  if (!IsSuccess(reply->status)) {
    return Fail(StatusFailure(*reply, policy));
  }
  return {};
}

}  // namespace

Result<std::string> Client::Do(const Call& call, const Context& context) {
  return send(call, Limit::kWholeRequest, FileBody::kNone, context);
}

// Passes no route to sendRetrying, so the body is collected in the reply, from which it is
// returned.
Result<std::string> Client::send(const Call& call, Limit limit, FileBody file_body,
                                 const Context& context) {
  Request request = MakeRequest(call, limit, context);
  // Has to be set before sending, as MakeRequest does not fill it in.
  request.file_body = file_body;
  auto reply = sendRetrying(request, nullptr, context);
  if (Result<void> replied = Replied(reply, context, retry_); !replied) {
    return Fail(replied.error());
  }
  // Reached only when Replied succeeded, so `reply` holds a value. The explicit move avoids a
  // copy, because a member of a local is not moved implicitly.
  return std::move(reply->body);
}

Result<void> Client::DoInto(const Call& call, Writer& reply_body, const Context& context) {
  Request request = MakeRequest(call, Limit::kWholeRequest, context);
  // The route picks the destination once the status is known: 204 gives the caller's writer, 404
  // gives nullptr, which keeps an error body out of the writer and leaves it for StatusFailure.
  auto reply = sendRetrying(
      request, [&](long status) { return IsSuccess(status) ? &reply_body : nullptr; }, context);
  return Replied(reply, context, retry_);
}

Result<std::string> Client::List(std::string_view resource, const Query& query,
                                 const Context& context) {
  // The path is a view of a temporary string that lives until the end of this full expression.
  // Keeping the Call in a variable would leave that view dangling.
  return Do({"GET", "/" + std::string(resource), &query}, context);
}

Result<void> Client::ListInto(std::string_view resource, const Query& query, Writer& reply,
                              const Context& context) {
  return DoInto({"GET", "/" + std::string(resource), &query}, reply, context);
}

Result<std::string> Client::Get(std::string_view resource, std::string_view id,
                                const Context& context) {
  // A refused id returns before Do, so the context's status is left as the caller set it, not
  // reset to 0.
  if (Result<void> valid = CheckID(id); !valid) {
    return Fail(valid.error());
  }
  return Do({"GET", "/" + std::string(resource) + "/" + EscapeID(id)}, context);
}

Result<void> Client::GetInto(std::string_view resource, std::string_view id, Writer& reply,
                             const Context& context) {
  if (Result<void> valid = CheckID(id); !valid) {
    return Fail(valid.error());
  }
  return DoInto({"GET", "/" + std::string(resource) + "/" + EscapeID(id)}, reply, context);
}

Result<std::string> Client::Create(std::string_view resource, std::string_view body,
                                   const Context& context) {
  // The source only views `body` and lives on this stack frame, which suffices because Do returns
  // after the exchange has ended.
  StringSource source(body);
  return Do({"POST", "/" + std::string(resource), nullptr, &source, "application/json"}, context);
}

Result<std::string> Client::Update(std::string_view resource, std::string_view id,
                                   std::string_view body, const Context& context) {
  if (Result<void> valid = CheckID(id); !valid) {
    return Fail(valid.error());
  }
  // Created only after the id has passed, and declared outside the Call so that it outlives the
  // request.
  StringSource source(body);
  return Do({"PATCH", "/" + std::string(resource) + "/" + EscapeID(id), nullptr, &source,
             "application/json"},
            context);
}

Result<std::string> Client::Delete(std::string_view resource, std::string_view id,
                                   const Context& context) {
  if (Result<void> valid = CheckID(id); !valid) {
    return Fail(valid.error());
  }
  // With no body and an empty content type, MakeRequest adds no Content-Type header.
  return Do({"DELETE", "/" + std::string(resource) + "/" + EscapeID(id)}, context);
}

}  // namespace corvane::client
