// RawServer: a TCP server on 127.0.0.1 that answers with exact bytes, for replies no HTTP library
// would write (broken status lines and headers, truncated bodies) and for requests no HTTP
// library would route (CONNECT).
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace corvane::test {

/// Serves one connection at a time: reads one request (head and Content-Length body), writes
/// the bytes the script returns for it, and closes the connection.
class RawServer {
 public:
  /// Whether the request body is read before answering, or left unread (the connection then
  /// closes under a client that is still sending).
  enum class Body { kRead, kLeaveUnread };

  /// `script` gets the request head (request line and headers, up to the blank line) and
  /// returns the bytes to send back.
  explicit RawServer(std::function<std::string(const std::string& head)> script,
                     Body body = Body::kRead);
  ~RawServer();
  RawServer(const RawServer&) = delete;
  RawServer& operator=(const RawServer&) = delete;

  /// "http://127.0.0.1:<port>".
  std::string url() const;
  int port() const;
  /// The heads of the requests received so far.
  std::vector<std::string> heads() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace corvane::test
