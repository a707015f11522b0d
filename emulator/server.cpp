// The emulator as a whole: the HTTP server, its settings, and the dispatch of every request.
#include "emulator/server.h"

#include <signal.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <exception>
#include <thread>

#include <httplib.h>

#include "emulator/connection.h"
#include "emulator/downloads.h"
#include "emulator/faults.h"
#include "emulator/http_reply.h"
#include "emulator/routes.h"
#include "emulator/seed.h"
#include "emulator/store.h"

namespace corvane::emulator {

namespace {

constexpr size_t kWorkerThreads = 16;
constexpr time_t kIoTimeoutSeconds = 60;
constexpr size_t kKeepAliveRequests = 1000;

bool StartsWithApiPrefix(const std::vector<std::string>& segments) {
  return segments.size() >= std::size(kApiPrefix) &&
         std::equal(std::begin(kApiPrefix), std::end(kApiPrefix), segments.begin());
}

// "http://HOST:PORT" as clients should write it: a wildcard address becomes the loopback one.
std::string BaseUrl(const std::string& host, int port) {
  std::string shown = host == "0.0.0.0" ? "127.0.0.1" : host == "::" ? "::1" : host;
  if (shown.find(':') != std::string::npos) {
    shown = "[" + shown + "]";
  }
  return "http://" + shown + ":" + std::to_string(port);
}

void Route(Context& context, const httplib::Request& request, httplib::Response& response,
           Body& body) {
  auto segments = PathSegments(request.target);
  if (!segments) {
    return SendError(response, 400, "bad_request", "malformed request path");
  }
  if (StartsWithApiPrefix(*segments)) {
    std::span<const std::string> rest(*segments);
    return HandleApi(context, request, response, body, rest.subspan(std::size(kApiPrefix)));
  }
  bool read = request.method == "GET" || request.method == "HEAD";
  if (segments->size() == 2 && (*segments)[0] == "downloads") {
    if (!read) {
      return SendError(response, 405, "method_not_allowed", "downloads are read with GET");
    }
    return HandleDownload(context, request, response, (*segments)[1]);
  }
  if (segments->size() == 1 && (*segments)[0] == "personal-tokens") {
    if (!read) {
      return SendError(response, 405, "method_not_allowed", "the page is read with GET");
    }
    return HandleTokenPage(context, request, response);
  }
  SendError(response, 404, "not_found",
            "no route for " + request.method + " " + request.target.substr(0, 200));
}

}  // namespace

struct Emulator::Impl {
  Options options;
  std::string base_url;
  std::string api_key;
  int port = 0;
  std::unique_ptr<DownloadSigner> signer;
  std::unique_ptr<Store> store;
  std::unique_ptr<Context> context;
  std::unique_ptr<Faults> faults;
  ConnectionServer server;
  std::thread thread;
  std::atomic<bool> finished{false};  // the server thread has left listen_after_bind

  // Every request passes here; nothing thrown below gets past it.
  void Dispatch(const httplib::Request& request, httplib::Response& response,
                const httplib::ContentReader* reader) {
    Body body{reader};
    body.connection = ConnectionServer::Current();
    try {
      Serve(request, response, body);
    } catch (const std::exception& error) {
      std::fprintf(stderr, "corvane-emulator: %s %s: %s\n", request.method.c_str(),
                   request.path.c_str(), error.what());
      SendError(response, 500, "internal_error", "internal error");
    }
    if (!body.read && HasBody(request)) {
      CloseAfterReply(response);
    }
  }

  // The request's route, unless the fault plan answers it otherwise.
  void Serve(const httplib::Request& request, httplib::Response& response, Body& body) {
    const Fate fate = faults->Next();
    if (fate == Fate::kRateLimited) {
      const std::string seconds = std::to_string(faults->plan().retry_after_seconds);
      SendError(response, 429, "rate_limited", "too many requests: try again in " + seconds + " s");
      response.set_header("Retry-After", seconds);
      return;
    }
    if (fate == Fate::kUnavailable) {
      return SendError(response, 503, "unavailable", "the service is unavailable for a moment");
    }
    Route(*context, request, response, body);
    if (fate == Fate::kStalled) {
      faults->StallHalfWay(response);
    }
  }

  // Before a client that sends "Expect: 100-continue" sends its body: refuse a body that
  // cannot be taken (no valid key, too large) without receiving it.
  int ExpectContinue(const httplib::Request& request, httplib::Response& response) {
    auto segments = PathSegments(request.target);
    if (segments && StartsWithApiPrefix(*segments)) {
      if (auto user = Authenticate(*store, request); !user) {
        SendError(response, user.error());
      } else {
        bool upload = segments->size() == 4 && (*segments)[3] == "files";
        uint64_t limit = upload ? options.max_upload : options.max_body;
        uint64_t length = request.get_header_value<uint64_t>("Content-Length");
        if (length > limit) {
          SendError(response, 413, "payload_too_large",
                    "the request body is larger than " + std::to_string(limit) + " bytes");
        }
      }
    }
    if (response.status < 0) {
      return 100;
    }
    CloseAfterReply(response);
    return response.status;
  }

  void Configure() {
    server.new_task_queue = [] { return new httplib::ThreadPool(kWorkerThreads); };
    server.set_payload_max_length(std::max(options.max_upload, options.max_body));
    server.set_read_timeout(kIoTimeoutSeconds);
    server.set_write_timeout(kIoTimeoutSeconds);
    server.set_keep_alive_max_count(kKeepAliveRequests);
    server.set_tcp_nodelay(true);
    // Only SO_REUSEADDR: the library's default adds SO_REUSEPORT, with which a second emulator
    // on a taken port would start anyway and silently get half of the first one's requests.
    server.set_socket_options([](socket_t socket) {
      int yes = 1;
      ::setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    });
    auto plain = [this](const httplib::Request& request, httplib::Response& response) {
      Dispatch(request, response, nullptr);
    };
    auto with_body = [this](const httplib::Request& request, httplib::Response& response,
                            const httplib::ContentReader& reader) {
      Dispatch(request, response, &reader);
    };
    constexpr const char* kAnyPath = R"([\s\S]*)";
    server.Get(kAnyPath, plain);
    server.Options(kAnyPath, plain);
    server.Post(kAnyPath, with_body);
    server.Put(kAnyPath, with_body);
    server.Patch(kAnyPath, with_body);
    server.Delete(kAnyPath, with_body);
    server.set_expect_100_continue_handler(
        [this](const httplib::Request& request, httplib::Response& response) {
          return ExpectContinue(request, response);
        });
    // Every error reply passes here. Replies the server makes by itself (unknown method, bad
    // request line, too large) get the error body; all are reported handled, because only then
    // does the server give them a Content-Length (refusals of "Expect: 100-continue" included).
    server.set_error_handler(httplib::Server::HandlerWithResponse([](const httplib::Request&,
                                                                     httplib::Response& response) {
      if (response.body.empty() && response.content_length_ == 0) {
        SendError(response, response.status, CodeForStatus(response.status),
                  "the request could not be served (HTTP " + std::to_string(response.status) + ")");
      }
      return httplib::Server::HandlerResponse::Handled;
    }));
    server.set_exception_handler(
        [](const httplib::Request&, httplib::Response& response, const std::exception_ptr&) {
          SendError(response, 500, "internal_error", "internal error");
        });
  }
};

Emulator::Emulator(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

Emulator::~Emulator() { Stop(); }

Result<std::unique_ptr<Emulator>> Emulator::Start(const Options& options) {
  // A client that goes away mid-reply must end that reply, not the whole process.
  ::signal(SIGPIPE, SIG_IGN);
  auto impl = std::make_unique<Impl>();
  impl->options = options;

  // The data first: a state file that cannot be used stops the start before any port is taken.
  auto blobs = options.state_path ? BlobDir::Open(options.state_path->string() + ".files")
                                  : BlobDir::CreateTemporary();
  if (!blobs) {
    return Fail(blobs.error());
  }
  // File records are only shown once the server runs, and by then the signer exists.
  Impl* owner = impl.get();
  impl->faults = std::make_unique<Faults>(options.faults);
  impl->store = std::make_unique<Store>(
      std::move(*blobs), [owner](const std::string& id) { return owner->signer->UrlFor(id); });
  if (options.state_path) {
    if (auto opened = impl->store->Open(*options.state_path); !opened) {
      return Fail(opened.error());
    }
  }
  Seed(*impl->store, options.seed);
  impl->api_key = options.api_key;
  if (impl->api_key.empty()) {
    impl->api_key = impl->store->CreateKey("corvane-emulator start");
  } else {
    impl->store->AddKey(impl->api_key, "--api-key");
  }

  impl->Configure();
  impl->port = options.port == 0
                   ? impl->server.bind_to_any_port(options.host)
                   : (impl->server.bind_to_port(options.host, options.port) ? options.port : -1);
  if (impl->port <= 0) {
    return Fail("cannot listen on " + options.host + " port " + std::to_string(options.port));
  }
  impl->base_url = BaseUrl(options.host, impl->port);
  impl->signer = std::make_unique<DownloadSigner>(
      impl->base_url, std::chrono::seconds(options.download_ttl_seconds));
  impl->context = std::make_unique<Context>(Context{impl->options, *impl->store, *impl->signer});

  impl->thread = std::thread([owner] {
    owner->server.listen_after_bind();
    owner->finished = true;
  });
  return std::unique_ptr<Emulator>(new Emulator(std::move(impl)));
}

void Emulator::Stop() {
  if (!impl_->thread.joinable()) {
    return;
  }
  // listen_after_bind may not have begun yet; stop() only takes effect once it has.
  while (!impl_->server.is_running() && !impl_->finished) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  impl_->faults->Stop();  // a stalled reply ends now, not after its stall
  impl_->server.stop();
  impl_->thread.join();
}

const std::string& Emulator::base_url() const { return impl_->base_url; }
const std::string& Emulator::api_key() const { return impl_->api_key; }
int Emulator::port() const { return impl_->port; }

}  // namespace corvane::emulator
