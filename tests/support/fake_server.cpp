// FakeServer on cpp-httplib: every route funnels into one recorder and dispatcher.
#include "support/fake_server.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <limits>
#include <map>
#include <mutex>
#include <thread>

#include "base/ascii.h"
#include "support/test_certificates.h"

namespace corvane::test {
namespace {

// cpp-httplib insists on parsing multipart bodies itself; the fake server wants their exact
// bytes, so it hides the Content-Type under this name until the body has been read.
constexpr const char* kHiddenContentType = "X-Fake-Server-Content-Type";

// Headers cpp-httplib adds to every request on its own.
bool IsAddedByServer(const std::string& name) {
  // The comparison is by name alone, so a header of the same name sent by the client is left out
  // of the record too.
  return name == "REMOTE_ADDR" || name == "REMOTE_PORT" || name == "LOCAL_ADDR" ||
         name == "LOCAL_PORT";
}

// `count` bytes of the reply from `offset` on: the body, then the generated filler.
std::string ReplyBytes(const std::string& body, uint64_t offset, size_t count) {
  std::string out;
  out.reserve(count);
  if (offset < body.size()) out = body.substr(offset, count);
  // Each filler letter depends on its position, not on how the reply is cut into chunks. For the
  // body "xy", offset 1 and count 4, the body gives "y" and the filler "abc".
  for (uint64_t at = offset + out.size(); out.size() < count; ++at) {
    out += static_cast<char>('a' + (at - body.size()) % 26);
  }
  return out;
}

}  // namespace

// The first match wins. An absent header and an empty one both give ""; HasHeader tells them
// apart.
std::string RecordedRequest::Header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    if (EqualsNoCase(key, name)) return value;
  }
  return "";
}

bool RecordedRequest::HasHeader(std::string_view name) const {
  return std::any_of(headers.begin(), headers.end(),
                     [name](const auto& header) { return EqualsNoCase(header.first, name); });
}

Reply Reply::Plain(int status, std::string body) {
  Reply reply;
  reply.status = status;
  reply.body = std::move(body);
  return reply;
}

Reply Reply::Json(int status, std::string body) {
  Reply reply;
  reply.status = status;
  reply.headers = {{"Content-Type", "application/json"}};
  reply.body = std::move(body);
  return reply;
}

Reply Reply::Redirect(int status, std::string location) {
  Reply reply;
  reply.status = status;
  reply.headers = {{"Location", std::move(location)}};
  return reply;
}

std::string Gzip(std::string_view bytes) {
  httplib::detail::gzip_compressor compressor;
  std::string out;
  // `true` marks this as the last input, so the compressor finishes the stream in this one call.
  compressor.compress(bytes.data(), bytes.size(), true, [&out](const char* data, size_t n) {
    out.append(data, n);
    return true;
  });
  return out;
}

// Shared between the test's thread and the server's. The mutex guards `stopping`, `requests`,
// `routes`, `fallback` and `keep_requests`; `record_limit` is atomic because it is read while
// bodies arrive, without the lock.
struct FakeServer::Impl {
  std::unique_ptr<httplib::Server> server;
  std::thread thread;
  std::string scheme;
  int port = 0;

  mutable std::mutex mutex;
  std::condition_variable stop_signal;
  bool stopping = false;
  std::vector<RecordedRequest> requests;
  std::map<std::pair<std::string, std::string>, Handler> routes;
  Handler fallback;
  std::atomic<uint64_t> record_limit{std::numeric_limits<uint64_t>::max()};
  bool keep_requests = true;

  // Sleeps for `duration`; false when the server is shutting down meanwhile.
  bool Wait(std::chrono::milliseconds duration) {
    std::unique_lock<std::mutex> lock(mutex);
    // The lock is released while waiting, so other requests go on. The predicate also catches a
    // stop that was set before the wait began.
    return !stop_signal.wait_for(lock, duration, [this] { return stopping; });
  }

  void Serve(const httplib::Request& req, std::string body, uint64_t body_size,
             httplib::Response& res) {
    RecordedRequest recorded;
    recorded.method = req.method;
    recorded.target = req.target;
    size_t question = req.target.find('?');
    // "/v1/x?a=1" gives the path "/v1/x" and the query "a=1". Without a question mark, npos makes
    // substr take the whole target and the query stays empty.
    recorded.path = req.target.substr(0, question);
    if (question != std::string::npos) recorded.query = req.target.substr(question + 1);
    for (const auto& [name, value] : req.headers) {
      if (IsAddedByServer(name)) continue;
      recorded.headers.emplace_back(name == kHiddenContentType ? "Content-Type" : name, value);
    }
    // Sorted after the renaming above, so that Content-Type stands where its real name belongs.
    // The stable sort keeps repeated headers in their order.
    std::stable_sort(
        recorded.headers.begin(), recorded.headers.end(),
        [](const auto& a, const auto& b) { return httplib::detail::ci()(a.first, b.first); });
    recorded.body = std::move(body);
    recorded.body_size = body_size;
    recorded.connection = req.remote_addr + ":" + std::to_string(req.remote_port);

    Handler handler;
    {
      // The request is recorded before its handler runs, so a test can see it while the handler
      // blocks. The handler is copied out and called after the lock is released; it may therefore
      // call requests() or On() without a deadlock.
      std::lock_guard<std::mutex> lock(mutex);
      if (keep_requests) requests.push_back(recorded);
      auto route = routes.find({recorded.method, recorded.path});
      handler = route != routes.end() ? route->second : fallback;
    }
    Reply reply = handler ? handler(recorded)
                          : Reply::Json(404, R"({"error":{"code":"not_found",)"
                                             R"("message":"no handler for this request"}})");
    // A shutdown cuts the delay short, so the destructor need not wait it out.
    if (reply.delay.count() > 0 && !Wait(reply.delay)) return;
    Respond(std::move(reply), res);
  }

  void Respond(Reply reply, httplib::Response& res) {
    res.status = reply.status;
    // Held back from the other headers because set_content_provider sets the type itself; set in
    // both places, it would be sent twice.
    std::optional<std::string> content_type;
    for (const auto& [name, value] : reply.headers) {
      if (EqualsNoCase(name, "Content-Type")) {
        content_type = value;
      } else {
        res.set_header(name, value);
      }
    }
    if (reply.gzip) {
      // Compressed before the total is taken, so the length and `close_after` count compressed
      // bytes. The filler follows uncompressed.
      reply.body = Gzip(reply.body);
      res.set_header("Content-Encoding", "gzip");
    }
    uint64_t total = reply.body.size() + reply.filler;
    if (total == 0) {
      if (content_type) res.set_header("Content-Type", *content_type);
      return;
    }
    // A provider with a known length keeps cpp-httplib from compressing on its own.
    auto shared = std::make_shared<Reply>(std::move(reply));
    // The provider runs after Respond has returned, once per chunk, with `offset` advanced by what
    // was written; the shared pointer keeps the reply alive until then. The length announced is
    // `total`, so a reply cut by `close_after` reaches the client as a truncated body.
    res.set_content_provider(total, content_type.value_or("text/plain"),
                             [this, shared](size_t offset, size_t length, httplib::DataSink& sink) {
                               const Reply& r = *shared;
                               if (r.close_after && offset >= *r.close_after)
                                 return false;  // drops the connection
                               if (r.chunk_delay.count() > 0 && !Wait(r.chunk_delay)) return false;
                               if (r.before_chunk) r.before_chunk(offset);
                               // With `chunk_size` 4 and `close_after` 10, the chunks start at 0,
                               // 4 and 8 and hold 4, 4 and 2 bytes; the call at offset 10 drops
                               // the connection.
                               uint64_t count = std::min<uint64_t>(length, r.chunk_size);
                               if (r.close_after)
                                 count = std::min<uint64_t>(count, *r.close_after - offset);
                               std::string chunk =
                                   ReplyBytes(r.body, offset, static_cast<size_t>(count));
                               return sink.write(chunk.data(), chunk.size());
                             });
  }
};

FakeServer::FakeServer(Tls tls) : impl_(std::make_unique<Impl>()) {
  if (tls == Tls::kYes) {
    const TestCertificates& certificates = TestCertificates::Get();
    impl_->server = std::make_unique<httplib::SSLServer>(certificates.cert_file.c_str(),
                                                         certificates.key_file.c_str());
    impl_->scheme = "https";
  } else {
    impl_->server = std::make_unique<httplib::Server>();
    impl_->scheme = "http";
  }
  httplib::Server& server = *impl_->server;
  Impl* impl = impl_.get();
  // The server does not end a connection for its number of requests, so `connection` in the
  // records shows whether the client reused one.
  server.set_keep_alive_max_count(std::numeric_limits<int>::max());
  server.set_keep_alive_timeout(2);
  server.set_tcp_nodelay(true);  // header and body go out in separate writes

  auto whole = [impl](const httplib::Request& req, httplib::Response& res) {
    uint64_t size = req.body.size();
    // Only the copy is cut to the limit; `body_size` still reports the full length.
    uint64_t kept = std::min<uint64_t>(size, impl->record_limit.load());
    impl->Serve(req, req.body.substr(0, static_cast<size_t>(kept)), size, res);
  };
  auto streamed = [impl](const httplib::Request& req, httplib::Response& res,
                         const httplib::ContentReader& reader) {
    std::string body;
    uint64_t size = 0;
    reader([&](const char* data, size_t n) {
      size += n;
      uint64_t limit = impl->record_limit.load();
      // With a limit of 10 and 8 bytes kept, a chunk of 5 adds 2 but counts as 5. The inner min
      // keeps the subtraction from wrapping when the limit is lowered below what is already kept.
      uint64_t room = limit - std::min<uint64_t>(limit, body.size());
      body.append(data, static_cast<size_t>(std::min<uint64_t>(n, room)));
      return true;
    });
    impl->Serve(req, std::move(body), size, res);
  };
  // cpp-httplib sends HEAD requests to the Get handlers as well.
  server.Get(".*", whole);
  server.Options(".*", whole);
  server.Post(".*", streamed);
  server.Put(".*", streamed);
  server.Patch(".*", streamed);
  server.Delete(".*", streamed);
  server.set_pre_routing_handler([impl](const httplib::Request& req, httplib::Response& res) {
    // This handler runs before the body is read, early enough for the renaming to take effect;
    // Serve puts the real name back in the record.
    if (req.is_multipart_form_data()) {
      // The request object is not const where cpp-httplib made it; only the handler's view is.
      auto& headers = const_cast<httplib::Headers&>(req.headers);
      auto type = headers.find("Content-Type");
      headers.emplace(kHiddenContentType, type->second);
      headers.erase(type);
    }
    // cpp-httplib has no route registration for CONNECT, so it is served here, with an empty body;
    // other methods go on to the routes above.
    if (req.method != "CONNECT") return httplib::Server::HandlerResponse::Unhandled;
    impl->Serve(req, "", 0, res);
    return httplib::Server::HandlerResponse::Handled;
  });

  // The system picks a free port. Binding before the thread starts makes the port known to the
  // constructor.
  impl_->port = server.bind_to_any_port("127.0.0.1");
  EXPECT_GT(impl_->port, 0) << "the fake server could not listen on 127.0.0.1";
  impl_->thread = std::thread([impl] { impl->server->listen_after_bind(); });
  // stop() is lost on a server that has not started listening yet.
  while (impl_->port > 0 && !server.is_running()) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

FakeServer::~FakeServer() {
  {
    // Set under the mutex so that a thread about to wait cannot miss it. Sleeping handlers are
    // woken before stop() and join(), since the join lasts until running requests are done.
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->stopping = true;
  }
  impl_->stop_signal.notify_all();
  impl_->server->stop();
  impl_->thread.join();
}

std::string FakeServer::url() const { return UrlWithHost("127.0.0.1"); }

std::string FakeServer::UrlWithHost(std::string_view host) const {
  return impl_->scheme + "://" + std::string(host) + ":" + std::to_string(impl_->port);
}

int FakeServer::port() const { return impl_->port; }

void FakeServer::On(std::string method, std::string path, Handler handler) {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  // A second handler for the same method and path replaces the first; a request already being
  // handled keeps its copy.
  impl_->routes[{std::move(method), std::move(path)}] = std::move(handler);
}

void FakeServer::OnAny(Handler handler) {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  impl_->fallback = std::move(handler);
}

// Applies from the next chunk on, even to a body that is still arriving.
void FakeServer::RecordBodiesUpTo(uint64_t bytes) { impl_->record_limit = bytes; }

void FakeServer::ForgetRequests() {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  // Ends the recording only: handlers still run, and requests recorded earlier stay in the list.
  impl_->keep_requests = false;
}

std::vector<RecordedRequest> FakeServer::requests() const {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  // Returned as a copy, so the caller can walk it while the server's threads add more.
  return impl_->requests;
}

RecordedRequest FakeServer::last() const {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  if (impl_->requests.empty()) {
    // Fails the test but still returns an empty request, so the caller's next checks have
    // something to read.
    ADD_FAILURE() << "the fake server received no request";
    return {};
  }
  return impl_->requests.back();
}

}  // namespace corvane::test
