// One HTTP exchange on libcurl: every option set on purpose, callbacks that never throw.
#include "client/exchange.h"

#include <curl/curl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <string_view>
#include <utility>

#include "base/duration.h"
#include "client/api_error.h"
#include "client/ascii.h"
#include "client/curl_loader.h"
#include "client/exchange_failure.h"
#include "client/reply_head.h"
#include "client/stall_watch.h"
#include "client/tls_config.h"
#include "client/url.h"
#include "platform/shared_library.h"

namespace corvane::client {
namespace {

// The entry points of libcurl that the exchanges use.
struct Curl {
  decltype(&curl_easy_init) easy_init;
  decltype(&curl_easy_cleanup) easy_cleanup;
  decltype(&curl_easy_setopt) easy_setopt;
  decltype(&curl_easy_getinfo) easy_getinfo;
  decltype(&curl_multi_init) multi_init;
  decltype(&curl_multi_add_handle) multi_add_handle;
  decltype(&curl_multi_remove_handle) multi_remove_handle;
  decltype(&curl_multi_perform) multi_perform;
  decltype(&curl_multi_poll) multi_poll;
  decltype(&curl_multi_info_read) multi_info_read;
  decltype(&curl_multi_cleanup) multi_cleanup;
  decltype(&curl_easy_strerror) easy_strerror;
  decltype(&curl_slist_append) slist_append;
  decltype(&curl_slist_free_all) slist_free_all;
  decltype(&curl_share_init) share_init;
  decltype(&curl_share_setopt) share_setopt;
  decltype(&curl_share_cleanup) share_cleanup;
  std::optional<TrustLookup> lookup;    // when libcurl's TLS library offers it
  std::optional<TlsConfig> tls_config;  // read before the first TLS connection, when deferred
};

// libcurl is opened at the first exchange rather than linked: loading it and its thirty-odd
// dependencies costs more than the rest of a start, and most commands that make no request
// (version, help, completion, config) would pay for it in vain. The soname is the ABI of the
// headers we build against.
#ifdef __APPLE__
constexpr const char* kLibcurl = "libcurl.4.dylib";
#else
constexpr const char* kLibcurl = "libcurl.so.4";
#endif

// The size of libcurl's receive and send buffers, in bytes.
constexpr long kTransferBuffer = 512L * 1024;

// How much of a JSON body is kept for the trace: more than it shows, so that the API key is
// masked before the cut and never shows in part.
constexpr size_t kKeptBodyBytes = 2 * kTracedBodyBytes;

template <typename Function>
Result<void> Bind(const platform::SharedLibrary& library, const char* name, Function& function) {
  if (!library.Bind(name, function)) {
    return Fail(std::string(kLibcurl) + " has no " + name);
  }
  return {};
}

Result<Curl> LoadCurl() {
  auto library = OpenCurl(kLibcurl);
  if (!library) {
    return Fail(library.error());
  }
  Curl curl{};
  decltype(&curl_global_init) global_init = nullptr;
  for (const auto& bound : {Bind(*library, "curl_global_init", global_init),
                            Bind(*library, "curl_easy_init", curl.easy_init),
                            Bind(*library, "curl_easy_cleanup", curl.easy_cleanup),
                            Bind(*library, "curl_easy_setopt", curl.easy_setopt),
                            Bind(*library, "curl_easy_getinfo", curl.easy_getinfo),
                            Bind(*library, "curl_multi_init", curl.multi_init),
                            Bind(*library, "curl_multi_add_handle", curl.multi_add_handle),
                            Bind(*library, "curl_multi_remove_handle", curl.multi_remove_handle),
                            Bind(*library, "curl_multi_perform", curl.multi_perform),
                            Bind(*library, "curl_multi_poll", curl.multi_poll),
                            Bind(*library, "curl_multi_info_read", curl.multi_info_read),
                            Bind(*library, "curl_multi_cleanup", curl.multi_cleanup),
                            Bind(*library, "curl_easy_strerror", curl.easy_strerror),
                            Bind(*library, "curl_slist_append", curl.slist_append),
                            Bind(*library, "curl_slist_free_all", curl.slist_free_all),
                            Bind(*library, "curl_share_init", curl.share_init),
                            Bind(*library, "curl_share_setopt", curl.share_setopt),
                            Bind(*library, "curl_share_cleanup", curl.share_cleanup)}) {
    if (!bound) {
      return Fail(bound.error());
    }
  }
  curl.tls_config = TlsConfig::Defer(*library);
  if (CURLcode code = global_init(CURL_GLOBAL_DEFAULT); code != CURLE_OK) {
    return Fail(std::string("initialising libcurl: ") + curl.easy_strerror(code));
  }
  decltype(&curl_version_info) version_info = nullptr;
  if (Bind(*library, "curl_version_info", version_info)) {
    const curl_version_info_data* version = version_info(CURLVERSION_NOW);
    if (version != nullptr && version->ssl_version != nullptr &&
        std::string_view(version->ssl_version).substr(0, 8) == "OpenSSL/") {
      if (auto lookup = TrustLookup::Bind(*library)) curl.lookup = *lookup;
    }
  }
  return curl;
}

// The library, loaded and initialised once for the process.
const Result<Curl>& Library() {
  static const Result<Curl> library = LoadCurl();
  return library;
}

// The state of one transfer, shared with the callbacks.
struct Transfer {
  const Curl* api = nullptr;
  CURL* curl = nullptr;
  BodySource* body = nullptr;
  const BodyRoute* route = nullptr;
  ReplyHead head;
  bool head_done = false;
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

std::string_view Trim(std::string_view text) {
  while (!text.empty() &&
         std::string_view(" \t\r\n").find(text.front()) != std::string_view::npos) {
    text.remove_prefix(1);
  }
  while (!text.empty() && std::string_view(" \t\r\n").find(text.back()) != std::string_view::npos) {
    text.remove_suffix(1);
  }
  return text;
}

// The head is complete: pick the body's destination.
void FinishHead(Transfer& t) {
  long status = 0;
  t.api->easy_getinfo(t.curl, CURLINFO_RESPONSE_CODE, &status);
  curl_off_t length = -1;
  t.api->easy_getinfo(t.curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
  t.head.status = status;
  t.head.content_length = length;
  t.head_done = true;
  t.sink = (*t.route)(t.head);
  bool file = t.file_body == FileBody::kReply && IsSuccess(status);
  t.reply_kept_wanted = t.trace != nullptr && t.reply_json && !file;
}

// Whether a header `line` is a Content-Type field.
bool IsContentType(std::string_view line) {
  constexpr std::string_view kName = "content-type:";
  return line.size() > kName.size() && StartsWithNoCase(line, kName);
}

// "application/json" and "application/<anything>+json", parameters aside.
bool IsJsonMediaType(std::string_view value) {
  std::string type = AsciiLower(Trim(value.substr(0, value.find(';'))));
  return type == "application/json" ||
         (type.starts_with("application/") && type.ends_with("+json"));
}

// Adds what still fits of `data` to the bytes kept for the trace.
void Keep(std::string& kept, std::string_view data) {
  kept.append(data.substr(0, kKeptBodyBytes - std::min(kKeptBodyBytes, kept.size())));
}

size_t OnHeader(char* data, size_t size, size_t count, void* user) noexcept {
  auto& t = *static_cast<Transfer*>(user);
  std::string_view line(data, size * count);
  try {
    if (t.trace != nullptr) {
      std::string_view text = line;
      while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.remove_suffix(1);
      t.trace->ReplyHeaderReceived(text);
    }
    switch (ReadHeadLine(line, !t.head_done, t.head)) {
      case HeadLine::kStatus:  // a new reply begins (after a 1xx one, say)
        t.head_done = false;
        t.sink = nullptr;
        t.reply_json = false;
        break;
      case HeadLine::kEnd: {
        long status = 0;
        t.api->easy_getinfo(t.curl, CURLINFO_RESPONSE_CODE, &status);
        if (status >= 200 && !t.head_done) FinishHead(t);
        break;
      }
      case HeadLine::kField:
        if (!t.head_done && IsContentType(line)) {
          t.reply_json = IsJsonMediaType(line.substr(line.find(':') + 1));
        }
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
    if (!t.head_done) FinishHead(t);
    t.reply_size += n;
    if (t.reply_kept_wanted) Keep(t.reply_kept, std::string_view(data, n));
    if (t.sink == nullptr) return n;  // a redirect's body, not wanted
    if (auto written = t.sink->Write(std::string_view(data, n)); !written) {
      t.own = written.error();
      return 0;
    }
    if (t.watch) t.watch->Moved(StallWatch::Clock::now());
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
    if (n) return *n;
    t.own = n.error();
  } catch (...) {
    t.own = Error("out of memory while sending the request body");
  }
  return CURL_READFUNC_ABORT;
}

// libcurl rewinds the body when it must send it again on a fresh connection.
int OnSeek(void* user, curl_off_t offset, int origin) noexcept {
  auto& t = *static_cast<Transfer*>(user);
  if (offset != 0 || origin != SEEK_SET) return CURL_SEEKFUNC_CANTSEEK;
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
  if (type != CURLINFO_HEADER_OUT) return 0;
  std::string_view head(data, size);
  try {
    t.trace->RequestSent(head, head.starts_with("CONNECT ") ? TracedBody{} : t.request_body);
  } catch (...) {  // the trace is a bystander: the exchange goes on without it
  }
  return 0;
}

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

// Called by libcurl while the exchange runs, often while bytes flow and about once a second
// while none do: feeds the progress shown and the stall watch. A non-zero return ends the
// exchange.
int OnProgress(void* user, curl_off_t download_total, curl_off_t downloaded,
               curl_off_t upload_total, curl_off_t uploaded) noexcept {
  auto& t = *static_cast<Transfer*>(user);
  if (t.cancellation != nullptr && t.cancellation->cancelled()) return 1;
  if (t.progress != nullptr) TellProgress(t, download_total, downloaded, upload_total, uploaded);
  if (!t.watch) return 0;
  t.verdict = t.watch->Check(StallWatch::Clock::now(), downloaded, uploaded, t.head_done);
  return t.verdict == StallWatch::Verdict::kGoOn ? 0 : 1;
}

// While libcurl runs, a peer closing its socket must not kill the process: writes on a TLS
// connection can raise SIGPIPE, and CURLOPT_NOSIGNAL stops libcurl from guarding itself.
class SigpipeIgnored {
 public:
  SigpipeIgnored() {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGPIPE, &ignore, &previous_);
  }
  ~SigpipeIgnored() { sigaction(SIGPIPE, &previous_, nullptr); }
  SigpipeIgnored(const SigpipeIgnored&) = delete;
  SigpipeIgnored& operator=(const SigpipeIgnored&) = delete;

 private:
  struct sigaction previous_ {};
};

// Collects the first failure of a series of curl_easy_setopt calls.
class Options {
 public:
  Options(const Curl& api, CURL* curl) : api_(api), curl_(curl) {}
  template <typename T>
  void Set(CURLoption option, T value) {
    CURLcode code = api_.easy_setopt(curl_, option, value);
    if (code != CURLE_OK && first_ == CURLE_OK) first_ = code;
  }
  CURLcode result() const { return first_; }

 private:
  const Curl& api_;
  CURL* curl_;
  CURLcode first_ = CURLE_OK;
};

const char* EnvValue(const char* name) {
  const char* value = std::getenv(name);  // NOLINT(concurrency-mt-unsafe): read on one thread
  return value != nullptr && *value != '\0' ? value : nullptr;
}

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
    if (method != "POST") o.Set(CURLOPT_CUSTOMREQUEST, method.c_str());
  } else if (method == "POST") {
    o.Set(CURLOPT_POST, 1L);
    o.Set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(0));
    o.Set(CURLOPT_POSTFIELDS, "");
  } else {
    o.Set(CURLOPT_HTTPGET, 1L);
    if (method != "GET") o.Set(CURLOPT_CUSTOMREQUEST, method.c_str());
  }
}

CURLcode OnSslContext(CURL*, void* ssl_ctx, void* user) noexcept {
  auto& t = *static_cast<Transfer*>(user);
  t.api->lookup->Install(ssl_ctx, *t.verification);
  return CURLE_OK;
}

// The certificate locations libcurl was built with.
TrustPaths BuiltInTrust(const Curl& api, CURL* curl) {
  TrustPaths paths;
  char* value = nullptr;
  if (api.easy_getinfo(curl, CURLINFO_CAINFO, &value) == CURLE_OK && value != nullptr) {
    paths.bundle = value;
  }
  value = nullptr;
  if (api.easy_getinfo(curl, CURLINFO_CAPATH, &value) == CURLE_OK && value != nullptr) {
    paths.directory = value;
  }
  return paths;
}

// Trusted are the platform's bundle and directory, each replaced by SSL_CERT_FILE and
// SSL_CERT_DIR when set. With neither variable set, the directory alone is consulted first when
// it holds hash links and the bundle is readable: parsing the whole bundle costs more than the
// rest of a request, and the lookup verification falls back to it (see Exchanger::Perform).
void SetTrust(Options& o, const ExchangeRequest& request, Transfer& t) {
  const char* file = EnvValue("SSL_CERT_FILE");
  const char* dir = EnvValue("SSL_CERT_DIR");
  const TrustPaths built_in = BuiltInTrust(*t.api, t.curl);
  const TrustPaths platform = PlatformTrust(built_in);
  if (t.verification != nullptr) {
    if (file == nullptr && dir == nullptr && request.proxy.empty() && t.api->lookup &&
        !platform.bundle.empty() && !platform.directory.empty() &&
        access(platform.bundle.c_str(), R_OK) == 0 && HasHashLinks(platform.directory)) {
      t.verification->bundle = platform.bundle;
      o.Set(CURLOPT_CAINFO, static_cast<const char*>(nullptr));
      o.Set(CURLOPT_CAPATH, platform.directory.c_str());
      o.Set(CURLOPT_SSL_CTX_FUNCTION, OnSslContext);
      o.Set(CURLOPT_SSL_CTX_DATA, &t);
      // A resumed TLS session skips verification: the share would then let a session stand in
      // for the lookup's decision, or this one's for the bundle's. Connections verified by
      // lookup are still reused, and only by exchanges that verify by lookup (their CA
      // locations differ from the bundle's).
      o.Set(CURLOPT_SSL_SESSIONID_CACHE, 0L);
      return;
    }
    t.verification = nullptr;
  }
  auto location = [](const char* variable, const std::string& own, const std::string& builtin) {
    return variable != nullptr ? variable : own != builtin ? own.c_str() : nullptr;
  };
  // Only what differs from libcurl's own defaults is set.
  if (const char* bundle = location(file, platform.bundle, built_in.bundle)) {
    o.Set(CURLOPT_CAINFO, bundle);
    o.Set(CURLOPT_PROXY_CAINFO, bundle);
  }
  if (const char* directory = location(dir, platform.directory, built_in.directory)) {
    o.Set(CURLOPT_CAPATH, directory);
    o.Set(CURLOPT_PROXY_CAPATH, directory);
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

bool HasJsonContentType(const std::vector<std::string>& header_lines) {
  for (const std::string& line : header_lines) {
    if (IsContentType(line)) return IsJsonMediaType(line.substr(line.find(':') + 1));
  }
  return false;
}

// Reads the first bytes of a JSON request body for the trace, then starts it over. Fails with
// the body's failure to start over (a failure to read only leaves the trace without them).
Result<void> KeepRequestBody(Transfer& t, const ExchangeRequest& request) {
  BodySource& body = *request.body;
  t.request_body.size = body.size();
  t.request_body.file = t.file_body == FileBody::kRequest;
  if (t.request_body.file || !HasJsonContentType(request.headers)) return {};
  t.request_kept.resize(static_cast<size_t>(std::min<uint64_t>(body.size(), kKeptBodyBytes)));
  size_t filled = 0;
  while (filled < t.request_kept.size()) {
    auto n = body.Read(t.request_kept.data() + filled, t.request_kept.size() - filled);
    if (!n || *n == 0) break;
    filled += *n;
  }
  t.request_kept.resize(filled);
  t.request_body.shown = t.request_kept;
  return body.Rewind();
}

// The timings and byte counts of the exchange that just ran on `curl`.
ExchangeSummary Summarize(const Curl& api, CURL* curl) {
  auto time = [&](CURLINFO info) {
    curl_off_t microseconds = 0;
    api.easy_getinfo(curl, info, &microseconds);
    return std::chrono::microseconds(microseconds);
  };
  auto count = [&](CURLINFO info) {
    curl_off_t bytes = 0;
    api.easy_getinfo(curl, info, &bytes);
    return static_cast<uint64_t>(std::max<curl_off_t>(0, bytes));
  };
  auto count_long = [&](CURLINFO info) {
    long bytes = 0;
    api.easy_getinfo(curl, info, &bytes);
    return static_cast<uint64_t>(std::max(0L, bytes));
  };
  ExchangeSummary summary;
  summary.timings = {time(CURLINFO_NAMELOOKUP_TIME_T), time(CURLINFO_CONNECT_TIME_T),
                     time(CURLINFO_APPCONNECT_TIME_T), time(CURLINFO_STARTTRANSFER_TIME_T),
                     time(CURLINFO_TOTAL_TIME_T)};
  summary.bytes_sent = count_long(CURLINFO_REQUEST_SIZE) + count(CURLINFO_SIZE_UPLOAD_T);
  summary.bytes_received = count_long(CURLINFO_HEADER_SIZE) + count(CURLINFO_SIZE_DOWNLOAD_T);
  return summary;
}

// Tells the trace, when there is one, how the exchange ended; returns `outcome`.
// The limits are named as the transport names them in its errors.
ExchangeOutcome Told(Transfer& t, const ExchangeRequest& request,
                     std::optional<ExchangeSummary>& traced, ExchangeOutcome outcome) {
  if (!traced) return outcome;
  ExchangeSummary& summary = *traced;
  if (const std::optional<ExchangeFailure>& failure = outcome.failure) {
    switch (failure->kind) {
      case FailureKind::kLocal:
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
  TracedBody reply{t.reply_size, t.file_body == FileBody::kReply && IsSuccess(t.head.status),
                   t.reply_kept};
  t.trace->ExchangeEnded(reply, summary);
  return outcome;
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
    if (running == 0) done = true;
  }
  api.multi_remove_handle(multi, curl);
  return code;
}

// Why the transfer `t` ended with `code`: our own failure first, then the limits, then what
// libcurl says.
ExchangeFailure DescribeOutcome(const Transfer& t, CURLcode code, const char* errors, long os_errno,
                                const ExchangeRequest& request) {
  if (t.own) return ExchangeFailure{FailureKind::kLocal, "", t.own};
  if (code == CURLE_OPERATION_TIMEDOUT || t.verdict == StallWatch::Verdict::kTimedOut) {
    return ExchangeFailure{FailureKind::kTimeLimit};
  }
  if (t.verdict == StallWatch::Verdict::kStalled) return ExchangeFailure{FailureKind::kStall};
  if (code == CURLE_ABORTED_BY_CALLBACK && t.cancellation != nullptr &&
      t.cancellation->cancelled()) {
    return ExchangeFailure{FailureKind::kCancelled, "cancelled"};
  }
  return ExchangeFailure{KindOfFailure(code),
                         DescribeFailure(code, errors, t.api->easy_strerror(code),
                                         static_cast<int>(os_errno), !request.proxy.empty())};
}

}  // namespace

Exchanger::Exchanger() = default;

Exchanger::~Exchanger() {
  if (multi_ != nullptr) {
    Library()->multi_cleanup(static_cast<CURLM*>(multi_));
  }
  if (share_ != nullptr) {
    Library()->share_cleanup(static_cast<CURLSH*>(share_));
  }
}

ExchangeOutcome Exchanger::Perform(const ExchangeRequest& request, const BodyRoute& route) {
  const auto started = std::chrono::steady_clock::now();
  ExchangeOutcome outcome = PerformOnce(request, route, LookupAllowed());
  if (!outcome.failure || outcome.head || !verification_.declined) return outcome;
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
  return PerformOnce(again, route, false);
}

ExchangeOutcome Exchanger::PerformOnce(const ExchangeRequest& request, const BodyRoute& route,
                                       bool lookup) {
  ExchangeOutcome outcome;
  const Result<Curl>& api = Library();
  if (!api) {
    outcome.failure = ExchangeFailure{FailureKind::kOther, api.error().message()};
    return outcome;
  }
  // Each exchange gets a fresh handle: a handle used again keeps state of its last reply that
  // libcurl 7.88 reads after freeing it (a folded header line at the start of the next head).
  // Connections, TLS sessions and DNS answers live in the share, so they are still reused.
  if (share_ == nullptr) {
    CURLSH* share = api->share_init();
    if (share != nullptr) {
      for (curl_lock_data data :
           {CURL_LOCK_DATA_CONNECT, CURL_LOCK_DATA_SSL_SESSION, CURL_LOCK_DATA_DNS}) {
        api->share_setopt(share, CURLSHOPT_SHARE, data);
      }
    }
    share_ = share;
  }
  if (multi_ == nullptr) multi_ = api->multi_init();
  if (api->tls_config && MayUseTls(request.url, request.proxy)) api->tls_config->Load();
  CURL* curl = share_ != nullptr && multi_ != nullptr ? api->easy_init() : nullptr;
  if (curl == nullptr) {
    outcome.failure =
        ExchangeFailure{FailureKind::kOther, "the HTTP library could not be initialised"};
    return outcome;
  }
  Transfer t;
  t.api = &*api;
  t.curl = curl;
  t.body = request.body;
  t.route = &route;
  t.cancellation = request.cancellation;
  if (request.stall.count() > 0) {
    t.watch.emplace(StallWatch::Clock::now(), request.timeout, request.stall);
  }
  verification_.declined = false;
  if (lookup) t.verification = &verification_;
  // A redirect that drops an upload's body leaves no file body to count.
  t.file_body = request.file_body == FileBody::kRequest && request.body == nullptr
                    ? FileBody::kNone
                    : request.file_body;
  if (request.observer != nullptr) {
    if (request.observer->WantsTrace()) t.trace = request.observer;
    if (request.observer->WantsProgress() && t.file_body != FileBody::kNone) {
      t.progress = request.observer;
    }
  }
  if (t.trace != nullptr) {
    t.trace->ExchangeStarted(request.method, MaskPassword(request.url));
    if (request.body != nullptr) {
      if (auto kept = KeepRequestBody(t, request); !kept) {
        api->easy_cleanup(curl);
        outcome.failure = ExchangeFailure{FailureKind::kLocal, "", kept.error()};
        return outcome;
      }
    }
  }
  char errors[CURL_ERROR_SIZE] = "";
  curl_slist* headers = nullptr;
  bool listed = true;
  for (const std::string& line : request.headers) {
    curl_slist* grown = api->slist_append(headers, line.c_str());
    if (grown == nullptr) listed = false;
    if (grown != nullptr) headers = grown;
  }
  CURLcode code = listed ? Configure(request, t, errors, headers) : CURLE_OUT_OF_MEMORY;
  if (code == CURLE_OK) code = api->easy_setopt(curl, CURLOPT_SHARE, share_);
  if (code == CURLE_OK) {
    SigpipeIgnored guard;
    code = RunTransfer(*api, static_cast<CURLM*>(multi_), curl, t.cancellation);
  }
  if (code == CURLE_OK && !t.head_done) FinishHead(t);
  long os_errno = 0;
  api->easy_getinfo(curl, CURLINFO_OS_ERRNO, &os_errno);
  std::optional<ExchangeSummary> summary;  // taken before the handle goes
  if (t.trace != nullptr) summary = Summarize(*api, curl);
  // Live connections stay in the share.
  api->easy_cleanup(curl);
  api->slist_free_all(headers);

  if (t.head_done) outcome.head = t.head;
  outcome.trust_by_lookup = t.verification != nullptr && !verification_.declined;
  if (code != CURLE_OK) outcome.failure = DescribeOutcome(t, code, errors, os_errno, request);
  return Told(t, request, summary, std::move(outcome));
}

}  // namespace corvane::client
