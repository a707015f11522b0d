// One client connection of the emulator's HTTP server, and the server that makes them.
#include "emulator/connection.h"

#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

#include "platform/descriptor.h"

namespace corvane::emulator {

namespace {

// Enough for the request line, the headers and an ordinary JSON body in one receive.
constexpr size_t kInitialBuffer = size_t{64} * 1024;

// Points at the Connection on the stack of process_and_close_socket while that function serves
// requests on this thread. Code running on another thread sees null.
thread_local Connection* current_connection = nullptr;

// Numeric address and port of a socket address, as the HTTP library gives them to handlers.
void NumericAddress(const sockaddr_storage& address, socklen_t length, std::string& ip, int& port) {
  if (address.ss_family == AF_INET) {
    port = ntohs(reinterpret_cast<const sockaddr_in&>(address).sin_port);
  } else if (address.ss_family == AF_INET6) {
    port = ntohs(reinterpret_cast<const sockaddr_in6&>(address).sin6_port);
  }
  std::array<char, NI_MAXHOST> text{};
  // NI_NUMERICHOST avoids a name lookup; if the conversion fails, ip keeps the value it had.
  if (::getnameinfo(reinterpret_cast<const sockaddr*>(&address), length, text.data(),
                    static_cast<socklen_t>(text.size()), nullptr, 0, NI_NUMERICHOST) == 0) {
    ip = text.data();
  }
}

}  // namespace

// The buffer is given its full size, not just capacity, because begin_ and end_ index into it. The
// socket is borrowed: process_and_close_socket closes it.
Connection::Connection(socket_t socket, std::chrono::microseconds read_timeout,
                       std::chrono::microseconds write_timeout)
    : socket_(socket),
      read_timeout_(read_timeout),
      write_timeout_(write_timeout),
      buffer_(kInitialBuffer) {}

int Connection::Poll(short events, std::chrono::microseconds wait) const {
  pollfd watched{socket_, events, 0};
  // Rounded up, so a wait of 1 to 999 microseconds becomes one millisecond instead of no wait, and
  // 1500 becomes two.
  int millis = static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(wait).count());
  while (true) {
    int ready = ::poll(&watched, 1, millis);
    if (ready < 0 && errno == EINTR) {
      continue;
    }
    // poll reports an invalid descriptor as a ready one with POLLNVAL, so it is turned into an
    // error here. A hang-up or socket error counts as ready and shows in the next receive.
    if (ready < 0 || (ready > 0 && (watched.revents & POLLNVAL) != 0)) {
      return -1;
    }
    return ready > 0 ? 1 : 0;
  }
}

ssize_t Connection::Receive(char* into, size_t size) {
  // Most receives find bytes waiting: try first, and wait only when there are none.
  bool waited = false;
  while (true) {
    ssize_t got = ::recv(socket_, into, size, MSG_DONTWAIT);
    if (got >= 0) {
      return got;
    }
    if (errno == EINTR) {
      continue;
    }
    // Waiting is allowed once: if the socket was reported ready and still has no bytes, the call
    // fails instead of starting a second timeout.
    if ((errno != EAGAIN && errno != EWOULDBLOCK) || waited) {
      return -1;
    }
    if (Poll(POLLIN, read_timeout_) <= 0) {
      return -1;
    }
    waited = true;
  }
}

bool Connection::Fill(size_t limit, size_t capacity) {
  // Moves the unconsumed bytes to the front to make room behind them: begin_ 100 and end_ 300
  // become 0 and 200. Views obtained from Buffered before this call are no longer valid.
  if (begin_ > 0) {
    std::memmove(buffer_.data(), buffer_.data() + begin_, end_ - begin_);
    end_ -= begin_;
    begin_ = 0;
  }
  if (buffer_.size() < capacity) {
    buffer_.resize(capacity);
  }
  size_t room = std::min(buffer_.size() - end_, limit);
  // Happens when limit is 0 or the buffer is full of unconsumed bytes; a full buffer needs a
  // Consume or a larger capacity. A receive of zero bytes would look like the end of the stream.
  if (room == 0) {
    return false;
  }
  ssize_t got = Receive(buffer_.data() + end_, room);
  if (got <= 0) {
    return false;
  }
  end_ += static_cast<size_t>(got);
  return true;
}

void Connection::Consume(size_t count) {
  begin_ += std::min(count, end_ - begin_);
  // Starting again at the front once everything is consumed spares the next Fill its move.
  if (begin_ == end_) {
    begin_ = end_ = 0;
  }
}

bool Connection::AwaitRequest(std::chrono::seconds idle, const std::function<bool()>& stopping) {
  constexpr std::chrono::milliseconds kStopCheck{100};
  auto deadline = std::chrono::steady_clock::now() + idle;
  // Bytes of a following request may have arrived with the previous one; poll would not report
  // them, so the buffer is checked first.
  while (begin_ == end_) {
    if (stopping() || std::chrono::steady_clock::now() >= deadline) {
      return false;
    }
    // Waits in slices of 100 ms to notice a stop soon, which means the idle deadline can be passed
    // by about one slice.
    int ready = Poll(POLLIN, kStopCheck);
    if (ready < 0) {
      return false;
    }
    if (ready > 0) {
      return true;
    }
  }
  return true;
}

bool Connection::is_readable() const { return begin_ < end_ || Poll(POLLIN, read_timeout_) > 0; }

bool Connection::is_writable() const { return Poll(POLLOUT, write_timeout_) > 0; }

ssize_t Connection::read(char* ptr, size_t size) {
  if (begin_ == end_) {
    // A read as large as the buffer gains nothing from passing through it.
    if (size >= buffer_.size()) {
      return Receive(ptr, size);
    }
    // The buffer is empty at this point, so receiving from its start overwrites nothing unread.
    ssize_t got = Receive(buffer_.data(), buffer_.size());
    if (got <= 0) {
      return got;
    }
    begin_ = 0;
    end_ = static_cast<size_t>(got);
  }
  // Hands out what is buffered without waiting for the full size, so a caller that needs more has
  // to read again.
  size_t count = std::min(size, end_ - begin_);
  std::memcpy(ptr, buffer_.data() + begin_, count);
  Consume(count);
  return static_cast<ssize_t>(count);
}

// Waits up to the write timeout for room, then may send fewer bytes than asked; the result is the
// count sent.
ssize_t Connection::write(const char* ptr, size_t size) {
  if (!is_writable()) {
    return -1;
  }
  while (true) {
    ssize_t sent = platform::SendWithoutSigpipe(socket_, ptr, size);
    if (sent < 0 && errno == EINTR) {
      continue;
    }
    return sent;
  }
}

void Connection::get_remote_ip_and_port(std::string& ip, int& port) const {
  sockaddr_storage address{};
  socklen_t length = sizeof address;
  // On failure ip and port stay as the caller set them.
  if (::getpeername(socket_, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
    NumericAddress(address, length, ip, port);
  }
}

void Connection::get_local_ip_and_port(std::string& ip, int& port) const {
  sockaddr_storage address{};
  socklen_t length = sizeof address;
  if (::getsockname(socket_, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
    NumericAddress(address, length, ip, port);
  }
}

Connection* ConnectionServer::Current() { return current_connection; }

bool ConnectionServer::process_and_close_socket(socket_t sock) {
  using std::chrono::microseconds;
  using std::chrono::seconds;
  bool served = false;
  {
    Connection connection(sock, seconds(read_timeout_sec_) + microseconds(read_timeout_usec_),
                          seconds(write_timeout_sec_) + microseconds(write_timeout_usec_));
    current_connection = &connection;
    auto stopping = [this] { return svr_sock_ == INVALID_SOCKET; };
    // When left reaches 1, process_request is told that this is the last request, so the
    // connection is not kept open after it. With a maximum of 5, that is the fifth.
    for (size_t left = keep_alive_max_count_; left > 0; --left) {
      if (!connection.AwaitRequest(seconds(keep_alive_timeout_sec_), stopping)) {
        break;
      }
      bool closed = false;
      served = process_request(connection, left == 1, closed, nullptr);
      if (!served || closed) {
        break;
      }
    }
    // The thread may go on to serve other sockets, so the pointer must not outlast the Connection,
    // which is destroyed at the end of this block, before the socket is closed.
    current_connection = nullptr;
  }
  ::shutdown(sock, SHUT_RDWR);
  ::close(sock);
  // False when no request arrived, otherwise the outcome of the last one.
  return served;
}

}  // namespace corvane::emulator
