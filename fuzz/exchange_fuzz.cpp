// libFuzzer target for reply heads as libcurl parses them (status line, Content-Length, header
// fields, 1xx heads, bodies) and our callbacks take them over: one Exchanger::Perform per input,
// against a loopback server that answers every request with the input's bytes and then closes.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "base/ascii.h"
#include "base/writer.h"
#include "client/exchange.h"
#include "fuzz_support.h"

namespace {

using namespace corvane;
using namespace corvane::client;
using fuzz::Check;

std::mutex reply_lock;
std::string reply_bytes;
int listen_port = 0;

// Answers each connection with the current reply, whatever the request was, then closes it.
void Serve(int listener) {
  for (;;) {
    int connection = ::accept(listener, nullptr, nullptr);
    if (connection < 0) continue;
    std::string request;
    char chunk[4096];
    while (request.find("\r\n\r\n") == std::string::npos) {
      ssize_t n = ::recv(connection, chunk, sizeof chunk, 0);
      if (n <= 0) break;
      request.append(chunk, static_cast<size_t>(n));
    }
    std::string reply;
    {
      std::lock_guard<std::mutex> guard(reply_lock);
      reply = reply_bytes;
    }
    for (size_t sent = 0; sent < reply.size();) {
      ssize_t n = ::send(connection, reply.data() + sent, reply.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) break;
      sent += static_cast<size_t>(n);
    }
    ::close(connection);
  }
}

// True when some Content-Length field of `reply` has the value `length`.
bool HasContentLength(std::string_view reply, int64_t length) {
  for (std::string_view line : fuzz::SplitFields(reply, '\n')) {
    size_t colon = line.find(':');
    if (colon == std::string_view::npos || !EqualsNoCase(line.substr(0, colon), "content-length")) {
      continue;
    }
    std::string value(TrimBlanks(line.substr(colon + 1)));
    char* end = nullptr;
    long long number = std::strtoll(value.c_str(), &end, 10);
    if (end != value.c_str() && number == length) return true;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  Check(listener >= 0, "a socket opens");
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  Check(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
            ::listen(listener, 16) == 0,
        "the loopback server listens");
  socklen_t size = sizeof address;
  ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size);
  listen_port = ntohs(address.sin_port);
  std::thread(Serve, listener).detach();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view reply(reinterpret_cast<const char*>(data), size);
  {
    std::lock_guard<std::mutex> guard(reply_lock);
    reply_bytes = std::string(reply);
  }
  static Exchanger exchanger;  // one handle for the whole run, as one command keeps it
  ExchangeRequest request;
  request.method = "GET";
  request.url = "http://127.0.0.1:" + std::to_string(listen_port) + "/x";
  request.headers = {"Accept:", "Content-Type:", "Expect:"};
  request.timeout = std::chrono::milliseconds(5000);

  StringWriter body;
  int routed = 0;
  ReplyHead routed_head;
  BodyRoute route = [&](const ReplyHead& head) -> Writer* {
    ++routed;
    routed_head = head;
    return head.status >= 300 && head.status < 400 ? nullptr : &body;  // as redirects are
  };
  ExchangeOutcome outcome = exchanger.Perform(request, route);

  Check(outcome.failure.has_value() || outcome.head.has_value(),
        "a successful exchange has a head");
  if (!outcome.head) {
    Check(body.text().empty(), "no body is written before a head");
    return 0;
  }
  const ReplyHead& head = *outcome.head;
  Check(routed == 1, "the body's destination is chosen once");
  Check(routed_head.status == head.status && routed_head.location == head.location &&
            routed_head.content_length == head.content_length &&
            routed_head.encoded == head.encoded,
        "the route sees the head the exchange reports");
  // A 204 or 304 has no body whatever its head says, so libcurl may announce 0 for it.
  bool bodiless = head.status == 204 || head.status == 304;
  Check(head.content_length == -1 || HasContentLength(reply, head.content_length) ||
            (bodiless && head.content_length == 0),
        "an announced length comes from a Content-Length field");
  Check(TrimBlanks(head.location) == head.location, "a Location has no surrounding blanks");
  if (head.status >= 300 && head.status < 400) {
    Check(body.text().empty(), "a body routed nowhere is not written");
  } else if (!outcome.failure && !head.encoded && head.content_length >= 0) {
    Check(body.text().size() == static_cast<size_t>(head.content_length),
          "a complete body has the announced length");
  }
  Check(body.text().size() <= reply.size(), "the body comes from the reply");
  return 0;
}
