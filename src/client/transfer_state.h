// One transfer's state and libcurl's callbacks that fill it: the reply head and the choice of
// where its body goes, the request body sent, progress, the stall watch, the cancellation and
// what the trace keeps. The callbacks never throw: a failure is stored and the transfer stops.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "base/writer.h"
#include "client/exchange.h"
#include "client/libcurl.h"
#include "client/reply_head.h"
#include "client/stall_watch.h"

namespace corvane::client {

/// The state of one transfer, shared with libcurl's callbacks.
struct Transfer {
  const Curl* api = nullptr;
  CURL* curl = nullptr;
  BodySource* body = nullptr;
  const BodyRoute* route = nullptr;
  HeadReader reader;
  ReplyHead head;          // the final head, once it is closed
  bool head_done = false;  // the final head is closed and the body's destination chosen
  Writer* sink = nullptr;
  std::optional<Error> own;
  std::optional<StallWatch> watch;  // set when the exchange carries a file body
  StallWatch::Verdict verdict = StallWatch::Verdict::kGoOn;
  const Cancellation* cancellation = nullptr;

  // What the observer hears of (client/observer.h); both nullptr when it wants nothing.
  Observer* trace = nullptr;
  Observer* progress = nullptr;
  FileBody file_body = FileBody::kNone;
  std::string request_kept;  // the first bytes of a JSON request body
  TracedBody request_body;
  bool reply_json = false;  // the Content-Type of the reply being read says JSON
  bool reply_kept_wanted = false;
  std::string reply_kept;
  uint64_t reply_size = 0;
  LookupVerification* verification = nullptr;  // set when the server is verified by lookup
};

/// The final head is complete: picks the body's destination, once; later lines are trailers.
void FinishHead(Transfer& t);
/// Whether a header `line` is a Content-Type field.
bool IsContentType(std::string_view line);
/// "application/json" and "application/<anything>+json", parameters aside.
bool IsJsonMediaType(std::string_view value);

/// CURLOPT_HEADERFUNCTION: one line of a reply head.
size_t OnHeader(char* data, size_t size, size_t count, void* user) noexcept;
/// CURLOPT_WRITEFUNCTION: bytes of a reply body.
size_t OnBody(char* data, size_t size, size_t count, void* user) noexcept;
/// CURLOPT_READFUNCTION: bytes of the request body.
size_t OnRead(char* buffer, size_t size, size_t count, void* user) noexcept;
/// CURLOPT_SEEKFUNCTION: the request body started over.
int OnSeek(void* user, curl_off_t offset, int origin) noexcept;
/// CURLOPT_DEBUGFUNCTION: the request head as it goes out, for the trace.
int OnDebug(CURL* curl, curl_infotype type, char* data, size_t size, void* user) noexcept;
/// CURLOPT_XFERINFOFUNCTION: progress, the stall watch and the cancellation.
int OnProgress(void* user, curl_off_t download_total, curl_off_t downloaded,
               curl_off_t upload_total, curl_off_t uploaded) noexcept;

}  // namespace corvane::client
