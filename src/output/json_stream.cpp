// JSONStream: a document re-indented while it arrives. Once it is large enough for a thread to
// pay for itself, a worker re-indents what has arrived while the receiving side only copies
// bytes in, so that after the last byte only the tail of the work and the final write remain.
#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <new>
#include <string>
#include <system_error>
#include <thread>

#include "base/unicode.h"
#include "json/indent_stream.h"
#include "output/output.h"
#include "output/print_memory.h"
#include "platform/memory.h"

namespace corvane::output {
namespace {

// A smaller document is re-indented at the end: starting a thread would cost more than the
// work it overlaps (most replies are a few kilobytes).
constexpr size_t kThreadedSize = size_t{256} << 10;
// The worker re-indents at most this much more at a time, so that a receiver waiting to move
// the document to a larger buffer waits for little.
constexpr size_t kMostPerStep = size_t{1} << 20;
// The worker sleeps until this much more has arrived: fewer wake-ups, and a tail of at most
// this much after the last byte.
constexpr size_t kWakeStep = size_t{256} << 10;

// Re-indenting compact text about doubles it (as json::Indent reserves).
size_t IndentedRoom(size_t document_size) { return 2 * document_size + 64; }

}  // namespace

// Who touches what: `document` grows on the receiving side only; while a worker runs, its
// buffer moves, and `indent` and `indented` are used, only under `feeding`. The worker reads
// the bytes below `published`, which the receiving side never changes. The fields under
// `signal_mutex` are how the two sides tell each other what happened.
struct JSONStream::State {
  enum class Stop { kNo, kFinish, kAbandon };

  State() : indent(indented, "", "  ") {}

  void Work();
  // Waits for more bytes; the size of the next step, or 0 when the work is over.
  size_t NextStep(size_t fed);
  // Moves `document` to a buffer of `capacity` bytes.
  bool Grow(size_t capacity);
  void Start();
  void Join(Stop how) noexcept;
  void GiveUp() noexcept;

  std::string document;
  std::string indented;
  json::IndentStream indent;
  std::mutex feeding;

  std::mutex signal_mutex;
  std::condition_variable signal;
  size_t published = 0;  // the bytes of `document` the worker may read
  size_t wake_at = 0;    // the worker sleeps until `published` reaches this; 0: it is awake
  Stop stop = Stop::kNo;
  bool worker_out_of_memory = false;

  std::thread worker;
  bool worker_tried = false;  // at most one worker, even if it could not start
  bool out_of_memory = false;
  uint64_t received = 0;
};

size_t JSONStream::State::NextStep(size_t fed) {
  std::unique_lock lock(signal_mutex);
  if (stop == Stop::kNo && published < fed + kWakeStep) {
    wake_at = fed + kWakeStep;
    signal.wait(lock, [&] { return stop != Stop::kNo || published >= wake_at; });
    wake_at = 0;
  }
  if (stop == Stop::kAbandon) {
    return 0;
  }
  return std::min(published - fed, kMostPerStep);
}

void JSONStream::State::Work() {
  size_t fed = 0;
  while (size_t step = NextStep(fed)) {
    std::lock_guard lock(feeding);
    try {
      // The room grows ahead of the re-indenting, so that a large buffer asks for huge pages.
      if (indented.capacity() - indented.size() < IndentedRoom(step) &&
          !platform::ReserveLarge(
              indented, std::max(2 * indented.capacity(), indented.size() + IndentedRoom(step)))) {
        throw std::bad_alloc();
      }
      fed += step;
      indent.Feed(std::string_view(document.data(), fed));
    } catch (const std::bad_alloc&) {
      std::lock_guard signal_lock(signal_mutex);
      worker_out_of_memory = true;
      return;
    }
    if (indent.invalid()) {
      indented = std::string();  // the document will be printed as received
      return;
    }
  }
}

bool JSONStream::State::Grow(size_t capacity) {
  // The worker may read the bytes while they are copied; it only waits for the swap.
  std::string larger;
  if (!platform::ReserveLarge(larger, capacity)) {
    return false;
  }
  larger.append(document);
  std::lock_guard lock(feeding);
  document.swap(larger);
  return true;
}

void JSONStream::State::Start() {
  worker_tried = true;
  published = document.size();
  try {
    worker = std::thread([this] { Work(); });
  } catch (const std::exception&) {  // no thread to be had: all the work is done at the end
  }
}

void JSONStream::State::Join(Stop how) noexcept {
  if (!worker.joinable()) {
    return;
  }
  {
    std::lock_guard lock(signal_mutex);
    stop = how;
  }
  signal.notify_one();
  worker.join();
}

void JSONStream::State::GiveUp() noexcept {
  Join(Stop::kAbandon);
  out_of_memory = true;
  document = std::string();
  indented = std::string();
}

JSONStream::JSONStream() : state_(std::make_unique<State>()) {}

JSONStream::~JSONStream() { state_->Join(State::Stop::kAbandon); }

Result<void> JSONStream::Write(std::string_view bytes) {
  State& s = *state_;
  s.received += bytes.size();
  if (s.out_of_memory) {
    return {};
  }
  const size_t size = s.document.size() + bytes.size();
  if (size > s.document.capacity() && !s.Grow(std::max(size, 2 * s.document.capacity()))) {
    s.GiveUp();
    return {};
  }
  s.document.append(bytes);  // within the capacity: the buffer stays where it is
  if (s.worker.joinable()) {
    bool worker_failed = false;
    {
      std::lock_guard lock(s.signal_mutex);
      s.published = size;
      worker_failed = s.worker_out_of_memory;
      if (s.wake_at != 0 && size >= s.wake_at) {
        s.signal.notify_one();
      }
    }
    if (worker_failed) {
      s.GiveUp();
    }
  } else if (!s.worker_tried && size >= kThreadedSize) {
    s.Start();
  }
  return {};
}

void JSONStream::Expect(uint64_t size) {
  State& s = *state_;
  if (s.out_of_memory) {
    return;
  }
  if (size > s.document.capacity() && !s.Grow(size)) {
    s.GiveUp();
    return;
  }
  bool room = false;
  {
    std::lock_guard lock(s.feeding);
    room = platform::ReserveLarge(s.indented, IndentedRoom(size));
  }
  if (!room) {
    s.GiveUp();
  } else if (!s.worker_tried && size >= kThreadedSize) {
    s.Start();
  }
}

Result<void> JSONStream::Print(Writer& out) {
  State& s = *state_;
  s.Join(State::Stop::kFinish);
  if (s.worker_out_of_memory) {
    s.GiveUp();
  }
  try {
    if (!s.out_of_memory) {
      if (unicode::TrimSpace(s.document).empty()) {
        return {};
      }
      if (!s.indent.Finish(s.document)) {
        // Not one JSON value: printed as received.
        s.document.push_back('\n');
        return out.Write(s.document);
      }
      s.indented.push_back('\n');
      return out.Write(s.indented);
    }
  } catch (const std::bad_alloc&) {
    s.GiveUp();
  }
  return Fail(NotEnoughMemoryToPrint(s.received));
}

}  // namespace corvane::output
