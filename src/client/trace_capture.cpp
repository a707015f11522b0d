// The trace's capture of an exchange: kept bodies, timings and byte counts, the ending.
#include "client/trace_capture.h"

#include <algorithm>

#include "base/duration.h"
#include "client/api_error.h"

namespace corvane::client {
namespace {

// Gathers what one exchange carried and how it ended, for the trace. KeepRequestBody has to run
// before the body is sent, because it reads from the same source and rewinds it. Keep then
// collects reply bytes up to a cap, Summarize takes the figures from the curl handle, and Told
// joins these with the state in the Transfer and reports them.
bool HasJsonContentType(const std::vector<std::string>& header_lines) {
  for (const std::string& line : header_lines) {
    if (IsContentType(line)) {
      return IsJsonMediaType(line.substr(line.find(':') + 1));
    }
  }
  return false;
}

}  // namespace

void Keep(std::string& kept, std::string_view data) {
  // The inner min keeps the unsigned subtraction from wrapping if `kept` is ever past the cap; at
  // the cap, nothing is added.
  kept.append(data.substr(0, kKeptBodyBytes - std::min(kKeptBodyBytes, kept.size())));
}

Result<void> KeepRequestBody(Transfer& t, const ExchangeRequest& request) {
  BodySource& body = *request.body;
  t.request_body.size = body.size();
  t.request_body.file = t.file_body == FileBody::kRequest;
  if (t.request_body.file || !HasJsonContentType(request.headers)) {
    return {};
  }
  t.request_kept.resize(static_cast<size_t>(std::min<uint64_t>(body.size(), kKeptBodyBytes)));
  size_t filled = 0;
  // One Read may give fewer bytes than asked, so it loops; an early end or a failure keeps what
  // came so far.
  while (filled < t.request_kept.size()) {
    auto n = body.Read(t.request_kept.data() + filled, t.request_kept.size() - filled);
    if (!n || *n == 0) {
      break;
    }
    filled += *n;
  }
  t.request_kept.resize(filled);
  t.request_body.shown = t.request_kept;
  return body.Rewind();
}

ExchangeSummary Summarize(const Curl& api, CURL* curl) {
  auto time = [&](CURLINFO info) {
    curl_off_t microseconds = 0;
    api.easy_getinfo(curl, info, &microseconds);
    return std::chrono::microseconds(microseconds);
  };
  auto count = [&](CURLINFO info) {
    curl_off_t bytes = 0;
    api.easy_getinfo(curl, info, &bytes);
    // A negative count becomes 0 here, as the cast would turn -1 into a huge number.
    return static_cast<uint64_t>(std::max<curl_off_t>(0, bytes));
  };
  // These two infos are written as a long, not a curl_off_t, so they need a variable of that type.
  auto count_long = [&](CURLINFO info) {
    long bytes = 0;
    api.easy_getinfo(curl, info, &bytes);
    return static_cast<uint64_t>(std::max(0L, bytes));
  };
  ExchangeSummary summary;
  summary.timings = {time(CURLINFO_NAMELOOKUP_TIME_T), time(CURLINFO_CONNECT_TIME_T),
                     time(CURLINFO_APPCONNECT_TIME_T), time(CURLINFO_STARTTRANSFER_TIME_T),
                     time(CURLINFO_TOTAL_TIME_T)};
  // Heads and bodies are counted apart: a 300-byte head with a 1000-byte body gives 1300.
  summary.bytes_sent = count_long(CURLINFO_REQUEST_SIZE) + count(CURLINFO_SIZE_UPLOAD_T);
  summary.bytes_received = count_long(CURLINFO_HEADER_SIZE) + count(CURLINFO_SIZE_DOWNLOAD_T);
  return summary;
}

ExchangeOutcome Told(Transfer& t, const ExchangeRequest& request,
                     std::optional<ExchangeSummary>& traced, ExchangeOutcome outcome) {
  if (!traced) {
    return outcome;
  }
  ExchangeSummary& summary = *traced;
  if (const std::optional<ExchangeFailure>& failure = outcome.failure) {
    switch (failure->kind) {
      case FailureKind::kLocal:
        // The transfer's own error, such as a failed write, says more than libcurl's cause and
        // goes first.
        summary.failure = failure->own ? failure->own->message() : failure->cause;
        break;
      case FailureKind::kTimeLimit:
        summary.failure = "client timeout exceeded";
        break;
      case FailureKind::kStall:
        summary.failure = "no data for " + FormatDuration(request.stall);
        break;
      default:
        summary.failure = failure->cause;
    }
  }
  // An error reply to a download is not marked as a file, since its body never goes to the file's
  // writer.
  TracedBody reply{t.reply_size, t.file_body == FileBody::kReply && IsSuccess(t.head.status),
                   t.reply_kept};
  t.trace->ExchangeEnded(reply, summary);
  return outcome;
}

}  // namespace corvane::client
