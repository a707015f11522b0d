// Misbehaviour on purpose, from a seed: the fate of each request and the stalled reply.
#include "emulator/faults.h"

#include <memory>
#include <string>
#include <utility>

namespace corvane::emulator {
namespace {

// splitmix64: a well-mixed 64-bit value from any input, so that neighbouring request numbers
// get unrelated fates.
uint64_t Mix(uint64_t x) {
  x += 0x9E3779B97F4A7C15ULL;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ULL;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBULL;
  return x ^ (x >> 31);
}

}  // namespace

Fate FateOf(const FaultPlan& plan, uint64_t n) {
  // The top 53 bits as a number in [0, 1).
  const double draw = static_cast<double>(Mix(plan.seed ^ Mix(n)) >> 11) * 0x1.0p-53;
  double bound = plan.rate_limited;
  if (draw < bound) {
    return Fate::kRateLimited;
  }
  bound += plan.unavailable;
  if (draw < bound) {
    return Fate::kUnavailable;
  }
  bound += plan.stalled;
  if (draw < bound) {
    return Fate::kStalled;
  }
  return Fate::kServed;
}

Fate Faults::Next() {
  uint64_t n = 0;
  {
    std::lock_guard lock(mutex_);
    n = next_++;
  }
  pause(plan_.latency);
  return FateOf(plan_, n);
}

void Faults::StallHalfWay(httplib::Response& response) {
  if (!response.content_provider_) {
    // A body held whole: sent by a provider that writes its first half, then waits.
    auto body = std::make_shared<std::string>(std::move(response.body));
    response.body.clear();
    std::string type = response.get_header_value("Content-Type");
    response.headers.erase("Content-Type");
    response.set_content_provider(
        body->size(), type, [this, body](size_t offset, size_t length, httplib::DataSink& sink) {
          const size_t half = body->size() / 2;
          if (offset < half) {
            return sink.write(body->data() + offset, half - offset);
          }
          if (offset == half) {
            pause(plan_.stall);
          }
          return sink.write(body->data() + offset, length);
        });
    return;
  }
  // A body made while it is sent (a download): the wait comes at the first piece past half of
  // it, or past the first piece when its length is not known.
  const size_t half = response.content_length_ / 2;
  auto waited = std::make_shared<bool>(false);
  response.content_provider_ = [this, half, waited, inner = std::move(response.content_provider_)](
                                   size_t offset, size_t length, httplib::DataSink& sink) {
    if (!*waited && offset > 0 && offset >= half) {
      *waited = true;
      pause(plan_.stall);
    }
    return inner(offset, length, sink);
  };
}

void Faults::Stop() {
  {
    std::lock_guard lock(mutex_);
    stopped_ = true;
  }
  woken_.notify_all();
}

void Faults::pause(std::chrono::milliseconds time) {
  if (time.count() <= 0) {
    return;
  }
  std::unique_lock lock(mutex_);
  woken_.wait_for(lock, time, [this] { return stopped_; });
}

}  // namespace corvane::emulator
