// libcurl's callbacks of one transfer.
#include "client/transfer_state.h"

#include "base/ascii.h"
#include "client/api_error.h"
#include "client/reply_head.h"
#include "client/trace_capture.h"

namespace corvane::client {
namespace {

// Tells the observer how far the file body has come.
void TellProgress(Transfer& t, curl_off_t download_total, curl_off_t downloaded,
                  curl_off_t upload_total, curl_off_t uploaded) noexcept {
  try {
    if (t.file_body == FileBody::kRequest) {
      t.progress->Transferred(static_cast<uint64_t>(uploaded),
                              upload_total > 0 ? upload_total : -1);
    } else if (t.head_done && IsSuccess(t.head.status)) {
      t.progress->Transferred(static_cast<uint64_t>(downloaded),
                              download_total > 0 ? download_total : -1);
    }
  } catch (...) {  // progress is a bystander: the transfer goes on without it
  }
}

}  // namespace

void FinishHead(Transfer& t) {
  long status = 0;
  t.api->easy_getinfo(t.curl, CURLINFO_RESPONSE_CODE, &status);
  curl_off_t length = -1;
  t.api->easy_getinfo(t.curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
  t.reader.Close();
  t.head = t.reader.head();
  t.head.status = status;
  t.head.content_length = length;
  t.head_done = true;
  t.sink = (*t.route)(t.head);
  bool file = t.file_body == FileBody::kReply && IsSuccess(status);
  t.reply_kept_wanted = t.trace != nullptr && t.reply_json && !file;
}

bool IsContentType(std::string_view line) {
  constexpr std::string_view kName = "content-type:";
  return line.size() > kName.size() && StartsWithNoCase(line, kName);
}

bool IsJsonMediaType(std::string_view value) {
  std::string type = AsciiLower(TrimBlanks(value.substr(0, value.find(';'))));
  return type == "application/json" ||
         (type.starts_with("application/") && type.ends_with("+json"));
}

size_t OnHeader(char* data, size_t size, size_t count, void* user) noexcept {
  auto& t = *static_cast<Transfer*>(user);
  std::string_view line(data, size * count);
  try {
    if (t.trace != nullptr) {
      std::string_view text = line;
      while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) {
        text.remove_suffix(1);
      }
      t.trace->ReplyHeaderReceived(text);
    }
    switch (t.reader.Read(line)) {
      case HeadLine::kStatus:  // a new reply begins (after a 1xx one, say)
        t.reply_json = false;
        break;
      case HeadLine::kEnd: {
        long status = 0;
        t.api->easy_getinfo(t.curl, CURLINFO_RESPONSE_CODE, &status);
        if (status >= 200) {
          FinishHead(t);
        }
        break;
      }
      case HeadLine::kField:
        if (IsContentType(line)) {
          t.reply_json = IsJsonMediaType(line.substr(line.find(':') + 1));
        }
        break;
      case HeadLine::kTrailer:  // after the body: neither its head nor a new one
        break;
    }
  } catch (...) {
    t.own = Error("out of memory while reading the reply head");
    return 0;
  }
  return line.size();
}

size_t OnBody(char* data, size_t size, size_t count, void* user) noexcept {
  auto& t = *static_cast<Transfer*>(user);
  size_t n = size * count;
  try {
    if (!t.head_done) {
      FinishHead(t);
    }
    t.reply_size += n;
    if (t.reply_kept_wanted) {
      Keep(t.reply_kept, std::string_view(data, n));
    }
    if (t.sink == nullptr) {
      return n;  // a redirect's body, not wanted
    }
    if (auto written = t.sink->Write(std::string_view(data, n)); !written) {
      t.own = written.error();
      return 0;
    }
    if (t.watch) {
      t.watch->Moved(StallWatch::Clock::now());
    }
  } catch (...) {
    t.own = Error("out of memory while reading the reply body");
    return 0;
  }
  return n;
}

size_t OnRead(char* buffer, size_t size, size_t count, void* user) noexcept {
  auto& t = *static_cast<Transfer*>(user);
  try {
    auto n = t.body->Read(buffer, size * count);
    if (n) {
      return *n;
    }
    t.own = n.error();
  } catch (...) {
    t.own = Error("out of memory while sending the request body");
  }
  return CURL_READFUNC_ABORT;
}

// libcurl rewinds the body when it must send it again on a fresh connection.
int OnSeek(void* user, curl_off_t offset, int origin) noexcept {
  auto& t = *static_cast<Transfer*>(user);
  if (offset != 0 || origin != SEEK_SET) {
    return CURL_SEEKFUNC_CANTSEEK;
  }
  try {
    if (auto rewound = t.body->Rewind(); !rewound) {
      t.own = rewound.error();
      return CURL_SEEKFUNC_FAIL;
    }
  } catch (...) {
    return CURL_SEEKFUNC_FAIL;
  }
  return CURL_SEEKFUNC_OK;
}

// The request head as it goes out (a CONNECT to a proxy included).
int OnDebug(CURL* /*curl*/, curl_infotype type, char* data, size_t size, void* user) noexcept {
  auto& t = *static_cast<Transfer*>(user);
  if (type != CURLINFO_HEADER_OUT) {
    return 0;
  }
  std::string_view head(data, size);
  try {
    t.trace->RequestSent(head, head.starts_with("CONNECT ") ? TracedBody{} : t.request_body);
  } catch (...) {  // the trace is a bystander: the exchange goes on without it
  }
  return 0;
}

// Called by libcurl while the exchange runs, often while bytes flow and about once a second
// while none do: feeds the progress shown and the stall watch. A non-zero return ends the
// exchange.
int OnProgress(void* user, curl_off_t download_total, curl_off_t downloaded,
               curl_off_t upload_total, curl_off_t uploaded) noexcept {
  auto& t = *static_cast<Transfer*>(user);
  if (t.cancellation != nullptr && t.cancellation->cancelled()) {
    return 1;
  }
  if (t.progress != nullptr) {
    TellProgress(t, download_total, downloaded, upload_total, uploaded);
  }
  if (!t.watch) {
    return 0;
  }
  t.verdict = t.watch->Check(StallWatch::Clock::now(), downloaded, uploaded, t.head_done);
  return t.verdict == StallWatch::Verdict::kGoOn ? 0 : 1;
}
}  // namespace corvane::client
