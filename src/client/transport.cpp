// The transport: redirects, proxy choice and the time limit around single exchanges, and the
// "<Method> "<url>": <cause>" wording of requests that obtain no reply.
#include "client/transport.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <new>

#include "base/duration.h"
#include "base/quote.h"
#include "client/ascii.h"
#include "client/exchange.h"
#include "client/held_body.h"
#include "client/proxy.h"
#include "client/url.h"
#include "platform/memory.h"

namespace corvane::client {
namespace {

using std::chrono::duration_cast;
using std::chrono::milliseconds;
using std::chrono::steady_clock;

constexpr int kMaxRequests = 10;
// A larger announced length is not believed up front; the body still grows as it arrives.
constexpr int64_t kMaxReserve = int64_t{1} << 31;
// From this size on, a body's buffer asks for huge pages.
constexpr size_t kHugeBody = size_t{8} << 20;

// The redirects that are followed; any other reply, a 3xx without Location included, is final.
bool IsFollowedRedirect(const ReplyHead& head) {
  switch (head.status) {
    case 301:
    case 302:
    case 303:
    case 307:
    case 308:
      return head.has_location && !head.location.empty();
    default:
      return false;
  }
}

// "GET" -> "Get": the form the failure messages use.
std::string MethodWord(std::string_view method) {
  std::string word(method);
  for (size_t i = 0; i < word.size(); ++i) {
    auto c = static_cast<unsigned char>(word[i]);
    word[i] = static_cast<char>(i == 0 ? std::toupper(c) : std::tolower(c));
  }
  return word;
}

bool IsValidHeaderValue(std::string_view value) {
  return value.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

const char* GetEnv(const char* name) {
  return std::getenv(name);  // NOLINT(concurrency-mt-unsafe): read on one thread
}

// Where a request stands as it moves through redirects.
struct Hop {
  std::string method;
  std::string url_text;  // as it goes onto the wire
  Url url;
  BodySource* body = nullptr;
  bool body_dropped = false;
  bool send_authorization = true;
};

std::vector<std::string> HeaderLines(const Request& request, const Hop& hop) {
  std::vector<std::string> lines;
  bool has_accept = false;
  bool has_content_type = false;
  for (const auto& [name, value] : request.headers) {
    if (EqualsNoCase(name, "Authorization") && !hop.send_authorization) continue;
    if (EqualsNoCase(name, "Content-Type")) {
      if (hop.body_dropped) continue;
      has_content_type = true;
    }
    has_accept = has_accept || EqualsNoCase(name, "Accept");
    // libcurl reads "Name:" as "remove" and "Name;" as "send empty".
    lines.push_back(value.empty() ? name + ";" : name + ": " + value);
  }
  // libcurl's own defaults would add these; the request has exactly the headers asked for, and a
  // large body is sent at once instead of waiting for "100 Continue".
  if (!has_accept) lines.emplace_back("Accept:");
  if (!has_content_type) lines.emplace_back("Content-Type:");
  lines.emplace_back("Expect:");
  return lines;
}

}  // namespace

Transport::Transport(milliseconds limit)
    : limit_(limit), exchanger_(std::make_unique<Exchanger>()) {}

Transport::~Transport() = default;

Outcome<Reply> Transport::Send(const Request& request, const ReplyRoute& route) {
  auto first = ParseUrl(request.url);
  if (!first) return Failed(FailureKind::kOther, first.error());
  const std::string method_word = MethodWord(request.method);
  auto framed = [&method_word](std::string_view url, const std::string& cause) {
    return method_word + " " + Quote(MaskPassword(url)) + ": " + cause;
  };
  auto other = [&](std::string_view url, const std::string& cause) {
    return Failed(FailureKind::kOther, Error(framed(url, cause)));
  };
  for (const auto& [name, value] : request.headers) {
    if (!IsValidHeaderValue(value)) {  // the value itself never shows: it may be the API key
      return other(request.url, "invalid header field value for " + Quote(name));
    }
  }
  const std::string timeout = "client timeout exceeded after " + FormatDuration(limit_);
  const std::string stall = "no data for " + FormatDuration(limit_);
  // The failure of an exchange that ended before a reply head, framed with its URL.
  auto no_reply = [&](const Hop& hop, const ExchangeFailure& failure) -> Failure {
    switch (failure.kind) {
      case FailureKind::kLocal:
        return {failure.kind,
                Error::Wrap(framed(hop.url_text, failure.own->message()), *failure.own)};
      case FailureKind::kStall:
        return {failure.kind, Error(framed(hop.url_text, stall))};
      case FailureKind::kTimeLimit:
        return {failure.kind, Error(framed(hop.url_text, timeout))};
      default:
        return {failure.kind, Error(framed(hop.url_text, failure.cause))};
    }
  };
  // The failure of an exchange that broke off while its final reply's body arrived.
  auto body_failure = [&](const Hop& hop, const ExchangeFailure& failure) -> Failure {
    switch (failure.kind) {
      case FailureKind::kLocal:
        return {failure.kind, *failure.own};
      case FailureKind::kStall:
        return {failure.kind, Error(framed(hop.url_text, stall))};
      case FailureKind::kTimeLimit:
        return {failure.kind, Error(timeout + " while reading body")};
      default:
        return {failure.kind, Error(failure.cause)};
    }
  };

  Hop hop{request.method, request.url, *first, request.body};
  const std::string first_host = first->Hostname();
  const bool limited = limit_.count() > 0 || request.deadline;
  auto deadline = steady_clock::now() + limit_;
  if (request.deadline && (limit_.count() == 0 || *request.deadline < deadline)) {
    deadline = *request.deadline;
  }
  Reply reply;
  HeldBody collect(reply.body);
  BodyRoute body_route = [&](const ReplyHead& head) -> Writer* {
    if (IsFollowedRedirect(head)) return nullptr;
    if (Writer* writer = route ? route(head.status) : nullptr) {
      if (!head.encoded && head.content_length > 0) {
        writer->Expect(static_cast<uint64_t>(std::min(head.content_length, kMaxReserve)));
      }
      return writer;
    }
    try {
      if (!head.encoded && head.content_length > 0) {
        reply.body.reserve(static_cast<size_t>(
            std::min<uint64_t>({static_cast<uint64_t>(head.content_length),
                                static_cast<uint64_t>(kMaxReserve), collect.limit()})));
        // Filling a large body page by page costs more than receiving it.
        if (reply.body.capacity() >= kHugeBody) {
          platform::AdviseHugePages(reply.body.data(), reply.body.capacity());
        }
      }
    } catch (const std::bad_alloc&) {  // the body may still fit as it grows
    }
    return &collect;
  };

  for (int sent = 1;; ++sent) {
    if (hop.url.scheme != "http" && hop.url.scheme != "https") {
      return other(hop.url_text, "unsupported protocol scheme " + Quote(hop.url.scheme));
    }
    if (hop.url.Hostname().empty()) return other(hop.url_text, "no host in request URL");
    auto proxy = ProxyFor(hop.url, GetEnv);
    if (!proxy) return other(hop.url_text, proxy.error().message());
    auto remaining =
        limited ? duration_cast<milliseconds>(deadline - steady_clock::now()) : milliseconds(0);
    if (limited && remaining.count() <= 0) {
      return Failed(FailureKind::kTimeLimit, Error(framed(hop.url_text, timeout)));
    }
    if (hop.body != nullptr) {
      if (auto rewound = hop.body->Rewind(); !rewound) {
        return Failed(
            FailureKind::kLocal,
            Error::Wrap(framed(hop.url_text, rewound.error().message()), rewound.error()));
      }
    }

    ExchangeRequest exchange{hop.method, hop.url_text, HeaderLines(request, hop),
                             hop.body,   *proxy,       remaining};
    if (request.limit == Limit::kStallWhileBodyMoves) exchange.stall = limit_;
    exchange.observer = request.observer;
    exchange.file_body = request.file_body;
    exchange.cancellation = request.cancellation;
    ExchangeOutcome outcome = exchanger_->Perform(exchange, body_route);
    if (!outcome.head) {
      return tl::unexpected(no_reply(
          hop, outcome.failure.value_or(ExchangeFailure{FailureKind::kOther, "no reply"})));
    }
    const ReplyHead& head = *outcome.head;

    if (!IsFollowedRedirect(head)) {
      reply.status = head.status;
      if (outcome.failure) reply.read = tl::unexpected(body_failure(hop, *outcome.failure));
      return reply;
    }
    if (outcome.failure) return tl::unexpected(no_reply(hop, *outcome.failure));
    auto next = ResolveReference(hop.url, head.location);
    if (!next) {
      return other(hop.url_text, "failed to parse Location header " + Quote(head.location) + ": " +
                                     next.error().message());
    }
    if (sent >= kMaxRequests) {
      return other(head.location, "stopped after " + std::to_string(kMaxRequests) + " redirects");
    }
    // The API key stays with the first host and its subdomains, and never travels in clear
    // text once the exchange was encrypted.
    if (!IsDomainOrSubdomain(next->Hostname(), first_host) ||
        (hop.url.scheme == "https" && next->scheme == "http")) {
      hop.send_authorization = false;
    }
    if (head.status != 307 && head.status != 308) {
      if (hop.method != "HEAD") hop.method = "GET";
      hop.body_dropped = hop.body_dropped || hop.body != nullptr;
      hop.body = nullptr;
    }
    hop.url = std::move(*next);
    hop.url_text = hop.url.ToString();
  }
}

}  // namespace corvane::client
