// Gate: a flag and a condition variable.
#include "support/gate.h"

namespace corvane::test {

void Gate::Wait(std::chrono::milliseconds at_most) {
  std::unique_lock<std::mutex> lock(mutex_);
  opened_.wait_for(lock, at_most, [this] { return open_; });
}

void Gate::Open() {
  std::lock_guard<std::mutex> lock(mutex_);
  open_ = true;
  opened_.notify_all();
}

}  // namespace corvane::test
