// One HTTP exchange on libcurl: every option set on purpose, callbacks that never throw.
#include "client/exchange.h"

#include <curl/curl.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string_view>

#include "client/exchange_failure.h"
#include "client/reply_head.h"
#include "client/stall_watch.h"
#include "platform/shared_library.h"

namespace corvane::client {
namespace {

// The entry points of libcurl that the exchanges use.
struct Curl {
  decltype(&curl_easy_init) easy_init;
  decltype(&curl_easy_cleanup) easy_cleanup;
  decltype(&curl_easy_setopt) easy_setopt;
  decltype(&curl_easy_getinfo) easy_getinfo;
  decltype(&curl_easy_perform) easy_perform;
  decltype(&curl_easy_strerror) easy_strerror;
  decltype(&curl_slist_append) slist_append;
  decltype(&curl_slist_free_all) slist_free_all;
  decltype(&curl_share_init) share_init;
  decltype(&curl_share_setopt) share_setopt;
  decltype(&curl_share_cleanup) share_cleanup;
  std::optional<TrustLookup> lookup;  // when libcurl's TLS library offers it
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

template <typename Function>
Result<void> Bind(const platform::SharedLibrary& library, const char* name, Function& function) {
  function = reinterpret_cast<Function>(library.Symbol(name));
  if (function == nullptr) {
    return Fail(std::string(kLibcurl) + " has no " + name);
  }
  return {};
}

Result<Curl> LoadCurl() {
  auto library = platform::SharedLibrary::Open(kLibcurl);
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
                            Bind(*library, "curl_easy_perform", curl.easy_perform),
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
  LookupVerification* verification = nullptr;  // set when the server is verified by lookup
};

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
}

size_t OnHeader(char* data, size_t size, size_t count, void* user) noexcept {
  auto& t = *static_cast<Transfer*>(user);
  std::string_view line(data, size * count);
  try {
    switch (ReadHeadLine(line, !t.head_done, t.head)) {
      case HeadLine::kStatus:  // a new reply begins (after a 1xx one, say)
        t.head_done = false;
        t.sink = nullptr;
        break;
      case HeadLine::kEnd: {
        long status = 0;
        t.api->easy_getinfo(t.curl, CURLINFO_RESPONSE_CODE, &status);
        if (status >= 200 && !t.head_done) FinishHead(t);
        break;
      }
      case HeadLine::kField:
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

// Called by libcurl while the exchange runs (about once a second when nothing moves); a
// non-zero return ends the exchange.
int OnProgress(void* user, curl_off_t, curl_off_t received, curl_off_t, curl_off_t sent) noexcept {
  auto& t = *static_cast<Transfer*>(user);
  t.verdict = t.watch->Check(StallWatch::Clock::now(), received, sent, t.head_done);
  return t.verdict == StallWatch::Verdict::kGoOn ? 0 : 1;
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
    o.Set(CURLOPT_XFERINFOFUNCTION, OnProgress);
    o.Set(CURLOPT_XFERINFODATA, &t);
    o.Set(CURLOPT_NOPROGRESS, 0L);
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
  return o.result();
}

}  // namespace

Exchanger::Exchanger() = default;

Exchanger::~Exchanger() {
  if (share_ != nullptr) {
    Library()->share_cleanup(static_cast<CURLSH*>(share_));
  }
}

ExchangeOutcome Exchanger::Perform(const ExchangeRequest& request, const BodyRoute& route) {
  const auto started = std::chrono::steady_clock::now();
  ExchangeOutcome outcome = PerformOnce(request, route, LookupAllowed());
  if (!outcome.failed || outcome.head || !verification_.declined) return outcome;
  // The directory could not vouch for the server (before any byte of the request was sent):
  // the bundle decides, as it would have from the start.
  ExchangeRequest again = request;
  if (request.timeout.count() > 0) {  // zero: no limit, and none for the second try either
    again.timeout -= std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - started);
    if (again.timeout.count() <= 0) {
      outcome.timed_out = true;
      return outcome;
    }
  }
  if (again.body != nullptr) {
    if (auto rewound = again.body->Rewind(); !rewound) {
      outcome.own = rewound.error();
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
    outcome.failed = true;
    outcome.cause = api.error().message();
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
  CURL* curl = share_ != nullptr ? api->easy_init() : nullptr;
  if (curl == nullptr) {
    outcome.failed = true;
    outcome.cause = "the HTTP library could not be initialised";
    return outcome;
  }
  Transfer t;
  t.api = &*api;
  t.curl = curl;
  t.body = request.body;
  t.route = &route;
  if (request.stall.count() > 0) {
    t.watch.emplace(StallWatch::Clock::now(), request.timeout, request.stall);
  }
  verification_.declined = false;
  if (lookup) t.verification = &verification_;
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
    code = api->easy_perform(curl);
  }
  if (code == CURLE_OK && !t.head_done) FinishHead(t);
  long os_errno = 0;
  api->easy_getinfo(curl, CURLINFO_OS_ERRNO, &os_errno);
  // Live connections stay in the share.
  api->easy_cleanup(curl);
  api->slist_free_all(headers);

  if (t.head_done) outcome.head = t.head;
  outcome.trust_by_lookup = t.verification != nullptr && !verification_.declined;
  if (code == CURLE_OK) return outcome;
  outcome.failed = true;
  if (t.own) {
    outcome.own = t.own;
  } else if (code == CURLE_OPERATION_TIMEDOUT || t.verdict == StallWatch::Verdict::kTimedOut) {
    outcome.timed_out = true;
  } else if (t.verdict == StallWatch::Verdict::kStalled) {
    outcome.stalled = true;
  } else {
    outcome.cause = DescribeFailure(code, errors, api->easy_strerror(code),
                                    static_cast<int>(os_errno), !request.proxy.empty());
  }
  return outcome;
}

}  // namespace corvane::client
