// UniqueFd: a file descriptor owned by one object and closed with it.
#include "platform/unique_fd.h"

#include <unistd.h>

namespace corvane::platform {

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) {
      ::close(fd_);
    }
    fd_ = other.Release();
  }
  return *this;
}

UniqueFd::~UniqueFd() {
  if (fd_ >= 0) {
    ::close(fd_);
  }
}

int UniqueFd::Release() {
  int fd = fd_;
  fd_ = -1;
  return fd;
}

}  // namespace corvane::platform
