// The transport: redirects, proxy choice and the time limit around single exchanges, and the
// "<Method> "<url>": <cause>" wording of requests that obtain no reply.
#include "client/transport.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <new>

#include "base/ascii.h"
#include "base/duration.h"
#include "base/quote.h"
#include "client/exchange.h"
#include "client/held_body.h"
#include "client/proxy.h"
#include "client/url.h"
#include "platform/env.h"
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
    if (EqualsNoCase(name, "Authorization") && !hop.send_authorization) {
      continue;
    }
    if (EqualsNoCase(name, "Content-Type")) {
      if (hop.body_dropped) {
        continue;
      }
      has_content_type = true;
    }
    has_accept = has_accept || EqualsNoCase(name, "Accept");
    // libcurl reads "Name:" as "remove" and "Name;" as "send empty".
    std::string line = name;
    line += value.empty() ? ";" : ": ";
    line += value;
    lines.push_back(std::move(line));
  }
  // libcurl's own defaults would add these; the request has exactly the headers asked for, and a
  // large body is sent at once instead of waiting for "100 Continue".
  if (!has_accept) {
    lines.emplace_back("Accept:");
  }
  if (!has_content_type) {
    lines.emplace_back("Content-Type:");
  }
  lines.emplace_back("Expect:");
  return lines;
}

// The wording of a request's failures: "<Method> "<url>": <cause>" (password masked), and the
// causes that name the limit.
class Wording {
 public:
  Wording(std::string_view method, milliseconds limit)
      : method_word_(MethodWord(method)),
        timeout_("client timeout exceeded after " + FormatDuration(limit)),
        stall_("no data for " + FormatDuration(limit)) {}

  std::string Framed(std::string_view url, const std::string& cause) const {
    return method_word_ + " " + Quote(MaskPassword(url)) + ": " + cause;
  }
  Failure Other(std::string_view url, const std::string& cause) const {
    return {FailureKind::kOther, Error(Framed(url, cause))};
  }
  Failure TimedOut(std::string_view url) const {
    return {FailureKind::kTimeLimit, Error(Framed(url, timeout_))};
  }
  // An exchange with `url` that ended before a reply head.
  Failure NoReply(std::string_view url, const ExchangeFailure& failure) const {
    switch (failure.kind) {
      case FailureKind::kLocal:
        return {failure.kind, Error::Wrap(Framed(url, failure.own->message()), *failure.own)};
      case FailureKind::kStall:
        return {failure.kind, Error(Framed(url, stall_))};
      case FailureKind::kTimeLimit:
        return TimedOut(url);
      default:
        return {failure.kind, Error(Framed(url, failure.cause))};
    }
  }
  // An exchange with `url` that broke off while its final reply's body arrived: the cause
  // alone, but for a stall.
  Failure WhileReading(std::string_view url, const ExchangeFailure& failure) const {
    switch (failure.kind) {
      case FailureKind::kLocal:
        return {failure.kind, *failure.own};
      case FailureKind::kStall:
        return {failure.kind, Error(Framed(url, stall_))};
      case FailureKind::kTimeLimit:
        return {failure.kind, Error(timeout_ + " while reading body")};
      default:
        return {failure.kind, Error(failure.cause)};
    }
  }

 private:
  std::string method_word_;
  std::string timeout_;
  std::string stall_;
};

// Where the final reply's body goes: the writer `route` picks, else `reply.body` (through
// `collect`, up to the held limit), made as large as the announced length at once.
BodyRoute RouteBody(const ReplyRoute& route, Reply& reply, HeldBody& collect) {
  return [&route, &reply, &collect](const ReplyHead& head) -> Writer* {
    if (IsFollowedRedirect(head)) {
      return nullptr;
    }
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
}

// When the request must end: its own deadline or the limit from now, whichever comes first;
// nullopt when neither bounds it.
std::optional<steady_clock::time_point> DeadlineOf(const Request& request, milliseconds limit) {
  std::optional<steady_clock::time_point> deadline = request.deadline;
  if (limit.count() > 0) {
    const auto by_limit = steady_clock::now() + limit;
    if (!deadline || by_limit < *deadline) {
      deadline = by_limit;
    }
  }
  return deadline;
}

// The exchange for `hop`: its URL checked, its proxy chosen, its body rewound and what is left
// of the time; or why it cannot be made.
Outcome<ExchangeRequest> PrepareExchange(const Request& request, const Hop& hop,
                                         const Wording& words,
                                         std::optional<steady_clock::time_point> deadline,
                                         milliseconds limit) {
  if (hop.url.scheme != "http" && hop.url.scheme != "https") {
    return tl::unexpected(
        words.Other(hop.url_text, "unsupported protocol scheme " + Quote(hop.url.scheme)));
  }
  if (hop.url.Hostname().empty()) {
    return tl::unexpected(words.Other(hop.url_text, "no host in request URL"));
  }
  auto proxy = ProxyFor(hop.url, platform::Getenv);
  if (!proxy) {
    return tl::unexpected(words.Other(hop.url_text, proxy.error().message()));
  }
  milliseconds remaining(0);  // zero: no limit
  if (deadline) {
    remaining = duration_cast<milliseconds>(*deadline - steady_clock::now());
    if (remaining.count() <= 0) {
      return tl::unexpected(words.TimedOut(hop.url_text));
    }
  }
  if (hop.body != nullptr) {
    if (auto rewound = hop.body->Rewind(); !rewound) {
      return Failed(
          FailureKind::kLocal,
          Error::Wrap(words.Framed(hop.url_text, rewound.error().message()), rewound.error()));
    }
  }
  ExchangeRequest exchange{hop.method, hop.url_text, HeaderLines(request, hop),
                           hop.body,   *proxy,       remaining};
  if (request.limit == Limit::kStallWhileBodyMoves) {
    exchange.stall = limit;
  }
  exchange.observer = request.observer;
  exchange.file_body = request.file_body;
  exchange.cancellation = request.cancellation;
  return exchange;
}

// Moves `hop` on to the target of the redirect `head`, the `sent`th request: the API key stays
// with `first_host` and its subdomains and off clear text once encrypted, and a redirect other
// than 307 and 308 turns the request into a GET without body. Fails on a Location that does not
// parse and after kMaxRequests requests.
Outcome<void> FollowRedirect(Hop& hop, const ReplyHead& head, int sent,
                             const std::string& first_host, const Wording& words) {
  auto next = ResolveReference(hop.url, head.location);
  if (!next) {
    return tl::unexpected(words.Other(
        hop.url_text,
        "failed to parse Location header " + Quote(head.location) + ": " + next.error().message()));
  }
  if (sent >= kMaxRequests) {
    return tl::unexpected(
        words.Other(head.location, "stopped after " + std::to_string(kMaxRequests) + " redirects"));
  }
  if (!IsDomainOrSubdomain(next->Hostname(), first_host) ||
      (hop.url.scheme == "https" && next->scheme == "http")) {
    hop.send_authorization = false;
  }
  if (head.status != 307 && head.status != 308) {
    if (hop.method != "HEAD") {
      hop.method = "GET";
    }
    hop.body_dropped = hop.body_dropped || hop.body != nullptr;
    hop.body = nullptr;
  }
  hop.url = std::move(*next);
  hop.url_text = hop.url.ToString();
  return {};
}

}  // namespace

Transport::Transport(milliseconds limit)
    : limit_(limit), exchanger_(std::make_unique<Exchanger>()) {}

Transport::~Transport() = default;

Outcome<Reply> Transport::Send(const Request& request, const ReplyRoute& route) {
  auto first = ParseUrl(request.url);
  if (!first) {
    return Failed(FailureKind::kOther, first.error());
  }
  const Wording words(request.method, limit_);
  for (const auto& [name, value] : request.headers) {
    if (!IsValidHeaderValue(value)) {  // the value itself never shows: it may be the API key
      return tl::unexpected(
          words.Other(request.url, "invalid header field value for " + Quote(name)));
    }
  }
  const auto deadline = DeadlineOf(request, limit_);
  const std::string first_host = first->Hostname();
  Hop hop{request.method, request.url, *first, request.body};
  Reply reply;
  HeldBody collect(reply.body);
  const BodyRoute body_route = RouteBody(route, reply, collect);
  for (int sent = 1;; ++sent) {
    Outcome<ExchangeRequest> exchange = PrepareExchange(request, hop, words, deadline, limit_);
    if (!exchange) {
      return tl::unexpected(exchange.error());
    }
    ExchangeOutcome outcome = exchanger_->Perform(*exchange, body_route);
    if (!outcome.head) {
      return tl::unexpected(words.NoReply(hop.url_text, outcome.failure.value_or(ExchangeFailure{
                                                            FailureKind::kOther, "no reply"})));
    }
    if (!IsFollowedRedirect(*outcome.head)) {
      reply.status = outcome.head->status;
      reply.retry_after = outcome.head->retry_after;
      if (outcome.failure) {
        reply.read = tl::unexpected(words.WhileReading(hop.url_text, *outcome.failure));
      }
      return reply;
    }
    if (outcome.failure) {
      return tl::unexpected(words.NoReply(hop.url_text, *outcome.failure));
    }
    if (auto followed = FollowRedirect(hop, *outcome.head, sent, first_host, words); !followed) {
      return tl::unexpected(followed.error());
    }
  }
}

}  // namespace corvane::client
