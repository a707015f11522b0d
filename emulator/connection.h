// One client connection of the emulator's HTTP server: the socket with a receive buffer of
// its own, so that a large request body is taken in big reads rather than in the HTTP
// library's 4 KiB steps.
#pragma once

#include <chrono>
#include <functional>
#include <string_view>
#include <vector>

#include <httplib.h>

namespace corvane::emulator {

/// The byte stream of one accepted socket, kept for all the requests on it. The HTTP library
/// reads the request line, the headers and ordinary bodies through the `httplib::Stream`
/// interface; a handler that takes a large body reads it with `Fill`, `Buffered` and `Consume`
/// straight from the receive buffer. A read or a write fails after its timeout without progress.
class Connection : public httplib::Stream {
 public:
  Connection(socket_t socket, std::chrono::microseconds read_timeout,
             std::chrono::microseconds write_timeout);

  /// Receives more bytes behind those buffered, at most `limit` and at most what fits in a
  /// buffer that may grow to `capacity`; waits for them up to the timeout. False at the end
  /// of the stream, on a timeout or a socket error.
  bool Fill(size_t limit, size_t capacity);
  /// The bytes received and not consumed yet.
  std::string_view Buffered() const { return {buffer_.data() + begin_, end_ - begin_}; }
  /// Drops the first `count` buffered bytes (at most all of them).
  void Consume(size_t count);
  /// Waits until a request begins to arrive (true), or the peer closes or fails, `idle`
  /// passes or `stopping` says the server stops (false); asks `stopping` a few times a second.
  bool AwaitRequest(std::chrono::seconds idle, const std::function<bool()>& stopping);

  bool is_readable() const override;
  bool is_writable() const override;
  ssize_t read(char* ptr, size_t size) override;
  ssize_t write(const char* ptr, size_t size) override;
  void get_remote_ip_and_port(std::string& ip, int& port) const override;
  void get_local_ip_and_port(std::string& ip, int& port) const override;
  socket_t socket() const override { return socket_; }

 private:
  // 1 when `events` are ready within `wait`, 0 on a timeout, -1 on an error.
  int Poll(short events, std::chrono::microseconds wait) const;
  // One receive of at most `size` bytes into `into`, waiting up to the timeout for the first.
  ssize_t Receive(char* into, size_t size);

  socket_t socket_;
  std::chrono::microseconds read_timeout_;
  std::chrono::microseconds write_timeout_;
  std::vector<char> buffer_;
  size_t begin_ = 0;  // the first unconsumed byte
  size_t end_ = 0;    // behind the last received byte
};

/// The emulator's HTTP server: the library's server whose connections are `Connection`s.
/// While a request is handled, `Connection::Current()` is the connection it came on.
class ConnectionServer : public httplib::Server {
 public:
  /// The connection of the request that this thread handles now; null outside a handler.
  static Connection* Current();

 private:
  bool process_and_close_socket(socket_t sock) override;
};

}  // namespace corvane::emulator
