// RawServer: one accept loop on a plain socket, stopped through a pipe.
#include "support/raw_server.h"
#include "base/ascii.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <thread>

namespace corvane::test {
namespace {

// The Content-Length of a request head, or 0.
size_t ContentLength(const std::string& head) {
  std::string lower = AsciiLower(head);
  // The leading line break ties the match to the start of a header line, so "X-Content-Length:" is
  // not taken for it.
  size_t at = lower.find("\r\ncontent-length:");
  if (at == std::string::npos) return 0;
  // 17 is the length of the search text, line break included. The offset comes from the lowered
  // copy, so AsciiLower must keep the length. strtoul skips the blank and stops at the line end: "
  // 42\r\n" gives 42.
  return std::strtoul(head.c_str() + at + 17, nullptr, 10);
}

// Waits until `fd` is readable or `stop` is; false on stop, error or a 5-second silence.
bool WaitReadable(int fd, int stop) {
  pollfd fds[2] = {{fd, POLLIN, 0}, {stop, POLLIN, 0}};
  // Stop wins when both are ready. A hangup on `fd` counts as readable, so the caller's recv gets
  // to see the end of the connection.
  return poll(fds, 2, 5000) > 0 && (fds[1].revents & POLLIN) == 0 && (fds[0].revents != 0);
}

}  // namespace

// State shared by the server object and its thread. The constructor fills in the script, mode and
// descriptors before the thread starts; after that only `heads` changes while both sides use it,
// and `mutex` guards it.
struct RawServer::Impl {
  std::function<std::string(const std::string&)> script;
  Body body_mode = Body::kRead;
  int listener = -1;
  int stop_pipe[2] = {-1, -1};
  int port = 0;
  std::thread thread;
  mutable std::mutex mutex;
  std::vector<std::string> heads;

  void Loop() {
    for (;;) {
      pollfd fds[2] = {{listener, POLLIN, 0}, {stop_pipe[0], POLLIN, 0}};
      if (poll(fds, 2, -1) < 0) {
        if (errno == EINTR) continue;
        return;
      }
      // Looked at before accept, so a pending connection cannot delay the shutdown.
      if (fds[1].revents != 0) return;
      int connection = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
      if (connection < 0) continue;
      Answer(connection);
      close(connection);
    }
  }

  void Answer(int connection) {
    std::string received;
    char buffer[4096];
    size_t end;
    // Searching the whole text again finds a blank line that was split between two reads.
    while ((end = received.find("\r\n\r\n")) == std::string::npos) {
      if (!WaitReadable(connection, stop_pipe[0])) return;
      ssize_t n = recv(connection, buffer, sizeof buffer, 0);
      if (n <= 0) return;
      received.append(buffer, static_cast<size_t>(n));
    }
    // Keeps the line break of the last header and drops the blank line: for "GET /
    // HTTP/1.1\r\n\r\n", `end` is 14 and the head is 16 bytes.
    std::string head = received.substr(0, end + 2);
    // Body bytes that came along with the head: 120 bytes received with `end` at 96 leave 20. The
    // rest of the body is only counted, not stored.
    size_t body = received.size() - end - 4;
    size_t want = body_mode == Body::kRead ? ContentLength(head) : 0;
    while (body < want) {
      if (!WaitReadable(connection, stop_pipe[0])) return;
      ssize_t n = recv(connection, buffer, sizeof buffer, 0);
      if (n <= 0) return;
      body += static_cast<size_t>(n);
    }
    {
      // Recorded before the reply goes out, so a client that has its answer finds its request in
      // heads(). The lock is released before the script runs, so a script may call heads() itself.
      std::lock_guard<std::mutex> lock(mutex);
      heads.push_back(head);
    }
    std::string reply = script(head);
    for (size_t sent = 0; sent < reply.size();) {
      // MSG_NOSIGNAL turns a client that has gone away into an error return; a SIGPIPE could end
      // the whole test process.
      ssize_t n = send(connection, reply.data() + sent, reply.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) return;
      sent += static_cast<size_t>(n);
    }
  }
};

RawServer::RawServer(std::function<std::string(const std::string& head)> script, Body body)
    : impl_(std::make_unique<Impl>()) {
  impl_->script = std::move(script);
  impl_->body_mode = body;
  impl_->listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  // The port stays 0, so the kernel picks a free one and getsockname reads it back.
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  bool ok = impl_->listener >= 0 && pipe(impl_->stop_pipe) == 0 &&
            bind(impl_->listener, reinterpret_cast<sockaddr*>(&address), length) == 0 &&
            listen(impl_->listener, 16) == 0 &&
            getsockname(impl_->listener, reinterpret_cast<sockaddr*>(&address), &length) == 0;
  EXPECT_TRUE(ok) << "the raw server could not listen on 127.0.0.1";
  impl_->port = ntohs(address.sin_port);
  // The thread holds a pointer to the heap-allocated Impl, which stays valid because the
  // destructor joins before Impl is freed.
  if (ok) impl_->thread = std::thread([impl = impl_.get()] { impl->Loop(); });
}

RawServer::~RawServer() {
  // The byte is never read, so the pipe stays readable and stops both the accept loop and a
  // request in progress.
  if (impl_->stop_pipe[1] >= 0) {
    [[maybe_unused]] ssize_t n = write(impl_->stop_pipe[1], "x", 1);
  }
  // Join before closing: the thread still polls these descriptors. It is not joinable if the setup
  // failed.
  if (impl_->thread.joinable()) impl_->thread.join();
  for (int fd : {impl_->listener, impl_->stop_pipe[0], impl_->stop_pipe[1]}) {
    if (fd >= 0) close(fd);
  }
}

std::string RawServer::url() const { return "http://127.0.0.1:" + std::to_string(impl_->port); }

int RawServer::port() const { return impl_->port; }

std::vector<std::string> RawServer::heads() const {
  // Returns a copy made under the lock, since the thread may be appending.
  std::lock_guard<std::mutex> lock(impl_->mutex);
  return impl_->heads;
}

}  // namespace corvane::test
