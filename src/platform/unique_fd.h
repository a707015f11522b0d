// UniqueFd: a file descriptor owned by one object and closed with it.
#pragma once

namespace corvane::platform {

/// An open file descriptor that is closed when the owner goes away.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.Release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept;
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd();

  int Get() const { return fd_; }
  int Release();

 private:
  int fd_ = -1;
};

}  // namespace corvane::platform
