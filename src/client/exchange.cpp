// One HTTP exchange on libcurl: every option set on purpose, run on a lane of its own, so that
// exchanges of several threads run side by side.
#include "client/exchange.h"

#include <mutex>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "client/exchange_failure.h"
#include "client/libcurl.h"
#include "client/trace_capture.h"
#include "client/transfer_state.h"
#include "client/trust_setup.h"
#include "client/url.h"
#include "platform/sigpipe.h"

namespace corvane::client {
namespace {

// The size of libcurl's receive and send buffers, in bytes.
constexpr long kTransferBuffer = 512L * 1024;

void SetMethodAndBody(Options& o, const ExchangeRequest& request, Transfer& t) {
  const std::string& method = request.method;
  if (method == "HEAD") {
    o.Set(CURLOPT_NOBODY, 1L);
  } else if (request.body != nullptr) {
    o.Set(CURLOPT_POST, 1L);
    o.Set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body->size()));
    o.Set(CURLOPT_READFUNCTION, OnRead);
    o.Set(CURLOPT_READDATA, &t);
    o.Set(CURLOPT_SEEKFUNCTION, OnSeek);
    o.Set(CURLOPT_SEEKDATA, &t);
    if (method != "POST") {
      o.Set(CURLOPT_CUSTOMREQUEST, method.c_str());
    }
  } else if (method == "POST") {
    o.Set(CURLOPT_POST, 1L);
    o.Set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(0));
    o.Set(CURLOPT_POSTFIELDS, "");
  } else {
    o.Set(CURLOPT_HTTPGET, 1L);
    if (method != "GET") {
      o.Set(CURLOPT_CUSTOMREQUEST, method.c_str());
    }
  }
}

CURLcode Configure(const ExchangeRequest& request, Transfer& t, char* errors, curl_slist* headers) {
  Options o(*t.api, t.curl);
  o.Set(CURLOPT_URL, request.url.c_str());
  o.Set(CURLOPT_PATH_AS_IS, 1L);  // an identifier ".." is a segment of its own, not a step up
  o.Set(CURLOPT_PROTOCOLS_STR, "http,https");
  o.Set(CURLOPT_NOSIGNAL, 1L);
  o.Set(CURLOPT_FOLLOWLOCATION, 0L);  // redirects follow our own rules, see transport.cpp
  o.Set(CURLOPT_ACCEPT_ENCODING, "gzip");
  // Large buffers cut the system calls of big transfers: libcurl's defaults (16 KiB down,
  // 64 KiB up) take 65,536 reads and as many writes or polls per GiB.
  o.Set(CURLOPT_BUFFERSIZE, kTransferBuffer);
  o.Set(CURLOPT_UPLOAD_BUFFERSIZE, kTransferBuffer);
  if (t.watch) {
    // A file body may take hours: the watch bounds the start and the stalls, libcurl only the
    // connection (zero would mean its own default, not none).
    if (request.timeout.count() > 0) {
      o.Set(CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(request.timeout.count()));
    }
  } else {
    o.Set(CURLOPT_TIMEOUT_MS, static_cast<long>(request.timeout.count()));  // zero: none
  }
  // The proxy comes from our own reading of the environment; "" means none, and an empty
  // exception list stops libcurl from reading no_proxy itself.
  o.Set(CURLOPT_PROXY, request.proxy.c_str());
  o.Set(CURLOPT_NOPROXY, "");
  o.Set(CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  o.Set(CURLOPT_HEADEROPT, CURLHEADER_SEPARATE);  // our headers never go into a CONNECT
  o.Set(CURLOPT_SSL_VERIFYPEER, 1L);
  o.Set(CURLOPT_SSL_VERIFYHOST, 2L);
  o.Set(CURLOPT_PROXY_SSL_VERIFYPEER, 1L);
  o.Set(CURLOPT_PROXY_SSL_VERIFYHOST, 2L);
  SetTrust(o, request, t);
  o.Set(CURLOPT_HTTPHEADER, headers);
  o.Set(CURLOPT_HEADERFUNCTION, OnHeader);
  o.Set(CURLOPT_HEADERDATA, &t);
  o.Set(CURLOPT_WRITEFUNCTION, OnBody);
  o.Set(CURLOPT_WRITEDATA, &t);
  o.Set(CURLOPT_ERRORBUFFER, errors);
  SetMethodAndBody(o, request, t);
  if (t.trace != nullptr) {
    o.Set(CURLOPT_VERBOSE, 1L);  // needed for the debug callback only: libcurl prints nothing
    o.Set(CURLOPT_DEBUGFUNCTION, OnDebug);
    o.Set(CURLOPT_DEBUGDATA, &t);
  }
  if (t.watch || t.progress != nullptr || t.cancellation != nullptr) {
    o.Set(CURLOPT_NOPROGRESS, 0L);
    o.Set(CURLOPT_XFERINFOFUNCTION, OnProgress);
    o.Set(CURLOPT_XFERINFODATA, &t);
  }
  return o.result();
}

// How long one wait for the sockets may last: a cancellation is seen within this time.
constexpr int kPollMilliseconds = 1000;
constexpr int kCancellablePollMilliseconds = 50;

// Runs the transfer of `curl` to its end in `multi`, as curl_easy_perform does in a multi
// handle of its own, and returns its result; CURLE_ABORTED_BY_CALLBACK once `cancellation`
// (when not nullptr) is set.
CURLcode RunTransfer(const Curl& api, CURLM* multi, CURL* curl, const Cancellation* cancellation) {
  if (CURLMcode added = api.multi_add_handle(multi, curl); added != CURLM_OK) {
    return added == CURLM_OUT_OF_MEMORY ? CURLE_OUT_OF_MEMORY : CURLE_FAILED_INIT;
  }
  CURLcode code = CURLE_OK;
  bool done = false;
  const int poll_ms = cancellation != nullptr ? kCancellablePollMilliseconds : kPollMilliseconds;
  while (!done) {
    if (cancellation != nullptr && cancellation->cancelled()) {
      code = CURLE_ABORTED_BY_CALLBACK;
      break;
    }
    int running = 0;
    CURLMcode step = api.multi_perform(multi, &running);
    // The wait ends early when a socket is ready or one of libcurl's own timers is due.
    if (step == CURLM_OK && running > 0) {
      step = api.multi_poll(multi, nullptr, 0, poll_ms, nullptr);
    }
    if (step != CURLM_OK) {
      code = step == CURLM_OUT_OF_MEMORY ? CURLE_OUT_OF_MEMORY : CURLE_RECV_ERROR;
      break;
    }
    int queued = 0;
    while (CURLMsg* message = api.multi_info_read(multi, &queued)) {
      if (message->msg == CURLMSG_DONE && message->easy_handle == curl) {
        code = message->data.result;
        done = true;
      }
    }
    if (running == 0) {
      done = true;
    }
  }
  api.multi_remove_handle(multi, curl);
  return code;
}

// Why the transfer `t` ended with `code`: our own failure first, then the limits, then what
// libcurl says.
ExchangeFailure DescribeOutcome(const Transfer& t, CURLcode code, const char* errors, long os_errno,
                                const ExchangeRequest& request) {
  if (t.own) {
    return ExchangeFailure{FailureKind::kLocal, "", t.own};
  }
  if (code == CURLE_OPERATION_TIMEDOUT || t.verdict == StallWatch::Verdict::kTimedOut) {
    return ExchangeFailure{FailureKind::kTimeLimit};
  }
  if (t.verdict == StallWatch::Verdict::kStalled) {
    return ExchangeFailure{FailureKind::kStall};
  }
  if (code == CURLE_ABORTED_BY_CALLBACK && t.cancellation != nullptr &&
      t.cancellation->cancelled()) {
    return ExchangeFailure{FailureKind::kCancelled, "cancelled"};
  }
  return ExchangeFailure{KindOfFailure(code),
                         DescribeFailure(code, errors, t.api->easy_strerror(code),
                                         static_cast<int>(os_errno), !request.proxy.empty())};
}

// The request's header lines as libcurl takes them; nullptr and false when memory ran out.
std::pair<curl_slist*, bool> HeaderList(const Curl& api, const std::vector<std::string>& lines) {
  curl_slist* headers = nullptr;
  for (const std::string& line : lines) {
    curl_slist* grown = api.slist_append(headers, line.c_str());
    if (grown == nullptr) {
      return {headers, false};
    }
    headers = grown;
  }
  return {headers, true};
}

// The transfer's state before it starts: its body, route, watch, observers and cancellation.
void Prepare(Transfer& t, const ExchangeRequest& request, const BodyRoute& route) {
  t.body = request.body;
  t.route = &route;
  t.cancellation = request.cancellation;
  if (request.stall.count() > 0) {
    t.watch.emplace(StallWatch::Clock::now(), request.timeout, request.stall);
  }
  // A redirect that drops an upload's body leaves no file body to count.
  t.file_body = request.file_body == FileBody::kRequest && request.body == nullptr
                    ? FileBody::kNone
                    : request.file_body;
  if (request.observer != nullptr) {
    if (request.observer->WantsTrace()) {
      t.trace = request.observer;
    }
    if (request.observer->WantsProgress() && t.file_body != FileBody::kNone) {
      t.progress = request.observer;
    }
  }
}

}  // namespace

// What one exchange at a time runs on: a multi handle (curl_easy_perform would make, and tear
// down, one of its own with its wake-up socket pair for every fresh easy handle), a share
// that keeps connections, TLS sessions and DNS answers between exchanges, and the state of
// the lookup verification that those connections' TLS contexts point to. libcurl does not
// let threads share connections, so each lane serves one exchange at a time.
struct Exchanger::Lane {
  CURLM* multi = nullptr;
  CURLSH* share = nullptr;
  LookupVerification verification;
};

// The lanes of one Exchanger: as many as exchanges have run at once, the one used last first
// (its connections are the warmest).
struct Exchanger::Lanes {
  std::mutex mutex;
  std::vector<std::unique_ptr<Lane>> idle;
};

Exchanger::Exchanger() : lanes_(std::make_unique<Lanes>()) {}

Exchanger::~Exchanger() {
  const Result<Curl>& api = Library();
  if (!api) {
    return;  // no lane was ever made
  }
  for (std::unique_ptr<Lane>& lane : lanes_->idle) {
    if (lane->multi != nullptr) {
      api->multi_cleanup(lane->multi);
    }
    if (lane->share != nullptr) {
      api->share_cleanup(lane->share);
    }
  }
}

std::unique_ptr<Exchanger::Lane> Exchanger::TakeLane(const Curl& api) {
  {
    std::lock_guard<std::mutex> lock(lanes_->mutex);
    if (!lanes_->idle.empty()) {
      std::unique_ptr<Lane> lane = std::move(lanes_->idle.back());
      lanes_->idle.pop_back();
      return lane;
    }
  }
  auto lane = std::make_unique<Lane>();
  lane->multi = api.multi_init();
  lane->share = api.share_init();
  if (lane->share != nullptr) {
    for (curl_lock_data data :
         {CURL_LOCK_DATA_CONNECT, CURL_LOCK_DATA_SSL_SESSION, CURL_LOCK_DATA_DNS}) {
      api.share_setopt(lane->share, CURLSHOPT_SHARE, data);
    }
  }
  return lane;
}

void Exchanger::ReturnLane(std::unique_ptr<Lane> lane) {
  std::lock_guard<std::mutex> lock(lanes_->mutex);
  lanes_->idle.push_back(std::move(lane));
}

ExchangeOutcome Exchanger::Perform(const ExchangeRequest& request, const BodyRoute& route) {
  const Result<Curl>& api = Library();
  if (!api) {
    return ExchangeOutcome{{}, ExchangeFailure{FailureKind::kOther, api.error().message()}};
  }
  std::unique_ptr<Lane> lane = TakeLane(*api);
  ExchangeOutcome outcome = PerformOn(*lane, request, route);
  ReturnLane(std::move(lane));
  return outcome;
}

ExchangeOutcome Exchanger::PerformOn(Lane& lane, const ExchangeRequest& request,
                                     const BodyRoute& route) {
  const auto started = std::chrono::steady_clock::now();
  ExchangeOutcome outcome = PerformOnce(lane, request, route, LookupAllowed());
  if (!outcome.failure || outcome.head || !lane.verification.declined) {
    return outcome;
  }
  // The directory could not vouch for the server (before any byte of the request was sent):
  // the bundle decides, as it would have from the start.
  ExchangeRequest again = request;
  if (request.timeout.count() > 0) {  // zero: no limit, and none for the second try either
    again.timeout -= std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - started);
    if (again.timeout.count() <= 0) {
      outcome.failure = ExchangeFailure{FailureKind::kTimeLimit};
      return outcome;
    }
  }
  if (again.body != nullptr) {
    if (auto rewound = again.body->Rewind(); !rewound) {
      outcome.failure = ExchangeFailure{FailureKind::kLocal, "", rewound.error()};
      return outcome;
    }
  }
  return PerformOnce(lane, again, route, false);
}

ExchangeOutcome Exchanger::PerformOnce(Lane& lane, const ExchangeRequest& request,
                                       const BodyRoute& route, bool lookup) {
  const Curl& api = *Library();
  if (api.tls_config && MayUseTls(request.url, request.proxy)) {
    api.tls_config->Load();
  }
  // Each exchange gets a fresh handle: a handle used again keeps state of its last reply that
  // libcurl 7.88 reads after freeing it (a folded header line at the start of the next head).
  // Connections, TLS sessions and DNS answers live in the lane's share, so they are reused.
  CURL* curl = lane.share != nullptr && lane.multi != nullptr ? api.easy_init() : nullptr;
  if (curl == nullptr) {
    return ExchangeOutcome{
        {}, ExchangeFailure{FailureKind::kOther, "the HTTP library could not be initialised"}};
  }
  Transfer t;
  t.api = &api;
  t.curl = curl;
  Prepare(t, request, route);
  lane.verification.declined = false;
  if (lookup) {
    t.verification = &lane.verification;
  }
  if (t.trace != nullptr) {
    t.trace->ExchangeStarted(request.method, MaskPassword(request.url));
    if (request.body != nullptr) {
      if (auto kept = KeepRequestBody(t, request); !kept) {
        api.easy_cleanup(curl);
        return ExchangeOutcome{{}, ExchangeFailure{FailureKind::kLocal, "", kept.error()}};
      }
    }
  }
  char errors[CURL_ERROR_SIZE] = "";
  auto [headers, listed] = HeaderList(api, request.headers);
  CURLcode code = listed ? Configure(request, t, errors, headers) : CURLE_OUT_OF_MEMORY;
  if (code == CURLE_OK) {
    code = api.easy_setopt(curl, CURLOPT_SHARE, lane.share);
  }
  if (code == CURLE_OK) {
    // A write on a connection the peer closed (TLS writes can raise SIGPIPE, and
    // CURLOPT_NOSIGNAL stops libcurl from guarding itself) must not end the process.
    platform::BrokenPipeGuard guard;
    code = RunTransfer(api, lane.multi, curl, t.cancellation);
  }
  if (code == CURLE_OK && !t.head_done) {
    FinishHead(t);
  }
  long os_errno = 0;
  api.easy_getinfo(curl, CURLINFO_OS_ERRNO, &os_errno);
  std::optional<ExchangeSummary> summary;  // taken before the handle goes
  if (t.trace != nullptr) {
    summary = Summarize(api, curl);
  }
  // Live connections stay in the share.
  api.easy_cleanup(curl);
  api.slist_free_all(headers);

  ExchangeOutcome outcome;
  if (t.head_done) {
    outcome.head = t.head;
  }
  outcome.trust_by_lookup = t.verification != nullptr && !lane.verification.declined;
  if (code != CURLE_OK) {
    outcome.failure = DescribeOutcome(t, code, errors, os_errno, request);
  }
  return Told(t, request, summary, std::move(outcome));
}

}  // namespace corvane::client
