// JSONStream: a document re-indented while it arrives. Once it is large enough for a thread to
// pay for itself, a worker re-indents what has arrived while the receiving side only copies
// bytes in, so that after the last byte only the tail of the work and the final write remain.
// The bytes pass through a window from which the worker's re-indented ones are dropped: a
// large reply then touches fresh memory only for its re-indented form, and fresh pages are
// the dearest part of taking in a large reply. When the output can take writes back (a file,
// or the null device), even the re-indented form is written while it is produced, so that a
// reply of any size passes through a few megabytes of memory that are used over and over.
#include <algorithm>
#include <condition_variable>
#include <limits>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <system_error>
#include <thread>

#include "base/unicode.h"
#include "json/indent_stream.h"
#include "json/json.h"
#include "output/background_writer.h"
#include "output/output.h"
#include "output/print_memory.h"
#include "platform/memory.h"
#include "platform/undoable_output.h"

namespace corvane::output {
namespace {

// A smaller document is re-indented at the end: starting a thread would cost more than the
// work it overlaps (most replies are a few kilobytes).
constexpr size_t kThreadedSize = size_t{256} << 10;
// The worker re-indents at most this much more at a time, so that it moves to the window being
// filled soon after it changed.
constexpr size_t kMostPerStep = size_t{1} << 20;
// When the re-indented text is written while it is produced, the steps are smaller and the
// text is written once this much has gathered: the buffer it gathers in then stays small
// enough to be used over and over while it is still in the cache.
constexpr size_t kEarlyStep = size_t{256} << 10;
constexpr size_t kEarlyWrite = size_t{256} << 10;
// The worker sleeps until this much more has arrived: fewer wake-ups, and a tail of at most
// this much after the last byte.
constexpr size_t kWakeStep = size_t{256} << 10;
// The smallest window once a worker runs: one huge page. A window grows to twice what the worker
// still needs when it fills, so that it settles at a size where little is carried over.
constexpr size_t kWindow = platform::kHugePage;
// Past this size the windows stop growing while the worker catches up. A worker slower than
// the network (fresh pages for the re-indented form can make it so) then holds the transfer
// back instead of the windows growing to the size of the document; that costs no time, as the
// printing waits for the worker anyway. Windows of a few megabytes are also all the fresh memory
// a reply needs, and on a virtual machine a first touch of a page can cost more than the bytes
// it takes in (4 MiB against 8 MiB: bench/results.md).
constexpr size_t kLargestWindow = size_t{4} << 20;

constexpr uint64_t kNever = std::numeric_limits<uint64_t>::max();

}  // namespace

// Who touches what. The receiving side appends to `windows[filling]`; once a worker runs, a
// full window is not grown but replaced: the bytes the worker may still need are copied to the
// other window, which the receiving side then fills, and the worker moves over at its next
// step. The two windows are used over and over, and the receiving side waits for the worker
// only when it falls far behind (see kLargestWindow). The worker reads the bytes below
// `published`, which the receiving side never changes; `indent` and `indented` are the worker's
// while it runs (`indented` shared with Expect under `feeding`). The fields under
// `signal_mutex` are how the two sides tell each other what happened.
//
// Dropping re-indented bytes is safe while the text before them can be rebuilt from `indented`
// (json::Unindent), which holds until white space between tokens or an error is met; from then
// on every byte from `raw_from` on is kept, in case the document has to be printed as received.
//
// With an early output, the worker writes `indented` out whenever enough has gathered; offsets
// into the re-indented text (`raw_indented`) count what was written out too (`written_early`).
struct JSONStream::State {
  enum class Stop { kNo, kFinish, kAbandon };

  explicit State(platform::UndoableOutput* early_output)
      : indent(indented, "", "  "),
        early(early_output),
        held_limit(early_output == nullptr ? platform::HeldReplyLimit() : kNever) {}

  void Work();
  // Waits for more bytes and moves to the window being filled; the size of the next step, or 0
  // when the work is over. `droppable` is where the worker's need for the text starts.
  size_t NextStep(uint64_t fed, uint64_t droppable);
  // Notes, before the text can no longer be rebuilt from `indented`, where that stops: at the
  // document's offset `from`, `indented_size` bytes into `indented`.
  void KeepRawFrom(uint64_t from, uint64_t indented_size);
  // Makes room in the window for `more` bytes; false when memory runs out.
  bool MakeRoom(size_t more);
  // Makes the scan positions of `indent` refer to the window being filled.
  void CatchUp();
  // Writes out the re-indented text gathered so far; false when the write failed.
  bool WriteEarly();
  // The length of the re-indented text so far, the part written out included.
  uint64_t indented_so_far() const { return written_early + indented.size(); }
  // The document as received, once it proved not to be JSON.
  Result<platform::HugePageString> Received(uint64_t from, uint64_t indented_size);
  // Readies the process for the threads of a large document (once); sets parted_step.
  void PrepareThreads();
  void Start();
  void Join(Stop how) noexcept;
  void GiveUp() noexcept;

  platform::HugePageString& window() { return windows[filling]; }
  uint64_t received_so_far() const { return bases[filling] + windows[filling].size(); }

  platform::HugePageString windows[2];
  uint64_t bases[2] = {0, 0};  // the offset in the document of each window's first byte
  int filling = 0;             // the window the receiving side appends to
  uint64_t indent_base = 0;    // the offset in the document that `indent`'s positions count from
  std::string indented;
  json::IndentStream indent;
  std::mutex feeding;
  uint64_t raw_from = kNever;       // the worker keeps the bytes from here on
  uint64_t raw_indented = 0;        // and the re-indented text up to here holds the ones before
  platform::UndoableOutput* early;  // where the worker writes the re-indented text; or nullptr
  // Writes the worker's text to a file while the worker goes on: a file's writes cost about as
  // much as the re-indenting. (The null device takes writes at no cost: the worker writes.)
  std::unique_ptr<BackgroundWriter> writer;
  // The long step of a worker that re-indents in parts, 0 when it cannot; asked only of a
  // large document, as the asking starts the helper threads.
  uint64_t parted_step = 0;
  bool threads_prepared = false;
  uint64_t held_limit;                 // the most received when all of it is printed at the end
  uint64_t written_early = 0;          // the re-indented bytes written there
  std::optional<Error> early_failure;  // why writing there failed (set before early_failed)
  bool completed = false;              // printed whole: nothing written is to be taken back

  std::mutex signal_mutex;
  std::condition_variable signal;  // to the worker: more bytes, or stop
  std::condition_variable moved;   // to the receiving side: the worker moved windows, or ended
  uint64_t published = 0;          // the bytes of the document the worker may read
  uint64_t wake_at = 0;      // the worker sleeps until `published` reaches this; 0: it is awake
  int current = 0;           // the window the worker is to read
  int worker_at = 0;         // the window the worker reads (changed by the worker only)
  uint64_t needed_from = 0;  // the worker needs the document from here on
  bool worker_ended = false;
  bool receiver_waiting = false;  // for the worker to move or to need less
  Stop stop = Stop::kNo;
  bool worker_out_of_memory = false;
  bool early_failed = false;

  std::thread worker;
  bool worker_tried = false;  // at most one worker, even if it could not start
  bool out_of_memory = false;
  uint64_t received = 0;
};

size_t JSONStream::State::NextStep(uint64_t fed, uint64_t droppable) {
  std::unique_lock lock(signal_mutex);
  needed_from = droppable;
  if (receiver_waiting) {
    moved.notify_one();  // it looks again once this side sleeps or works
  }
  if (stop == Stop::kNo && published < fed + kWakeStep) {
    wake_at = fed + kWakeStep;
    signal.wait(lock, [&] { return stop != Stop::kNo || published >= wake_at; });
    wake_at = 0;
  }
  if (current != worker_at) {
    // The bytes from where the scan resumes on are in the other window now, and so are all
    // of `published`.
    indent.Drop(bases[current] - indent_base);
    indent_base = bases[current];
    worker_at = current;
    moved.notify_one();
  }
  if (stop == Stop::kAbandon) {
    return 0;
  }
  // A worker that fell behind takes a long step, re-indented in parts; one that keeps up goes
  // on in short steps on its own.
  const uint64_t most = parted_step > 0 && published - fed >= parted_step ? parted_step
                        : early != nullptr                                ? kEarlyStep
                                                                          : kMostPerStep;
  return static_cast<size_t>(std::min<uint64_t>(published - fed, most));
}

void JSONStream::State::KeepRawFrom(uint64_t from, uint64_t indented_size) {
  if (raw_from == kNever) {
    raw_from = from;
    raw_indented = indented_size;
  }
}

void JSONStream::State::CatchUp() {
  indent.Drop(bases[filling] - indent_base);
  indent_base = bases[filling];
}

void JSONStream::State::Work() {
  uint64_t fed = 0;
  uint64_t droppable = 0;
  while (size_t step = NextStep(fed, droppable)) {
    std::lock_guard lock(feeding);
    try {
      // The room grows ahead of the re-indenting, so that a large buffer asks for huge pages.
      if (indented.capacity() - indented.size() < json::IndentedSizeGuess(step) &&
          !platform::ReserveLarge(
              indented,
              std::max(2 * indented.capacity(), indented.size() + json::IndentedSizeGuess(step)))) {
        throw std::bad_alloc();
      }
      const uint64_t from = indent_base + indent.needed_from();
      const uint64_t indented_size = indented_so_far();
      fed += step;
      indent.Feed(std::string_view(windows[worker_at].data(), fed - indent_base));
      if (indent.spaced() || indent.invalid()) {
        KeepRawFrom(from, indented_size);
      }
      droppable = std::min(indent_base + indent.needed_from(), raw_from);
    } catch (const std::bad_alloc&) {
      std::lock_guard signal_lock(signal_mutex);
      worker_out_of_memory = true;
      break;
    }
    if (indent.invalid()) {
      break;  // the document will be printed as received
    }
    if (early != nullptr && indented.size() >= kEarlyWrite && !WriteEarly()) {
      break;
    }
  }
  {
    std::lock_guard lock(signal_mutex);
    needed_from = droppable;
    worker_ended = true;
  }
  moved.notify_one();
}

bool JSONStream::State::WriteEarly() {
  const size_t size = indented.size();
  // Handed to the writer, `indented` is swapped for the buffer it wrote last; else it is
  // written here and emptied. Either way the buffer stays, to be filled again.
  Result<void> written = writer ? writer->Hand(indented) : early->Write(indented);
  if (!written) {
    std::lock_guard lock(signal_mutex);
    early_failure = written.error();
    early_failed = true;
    return false;
  }
  written_early += size;
  if (!writer) {
    indented.clear();
  }
  return true;
}

bool JSONStream::State::MakeRoom(size_t more) {
  platform::HugePageString& from = window();
  if (!worker.joinable()) {
    // Nobody reads the window: it grows as a string grows.
    return platform::ReserveLarge(from, std::max(from.size() + more, 2 * from.capacity()));
  }
  const int next = 1 - filling;
  // What the next window takes: the bytes from `needed` on, and `more`.
  auto load = [&](uint64_t needed) { return from.size() - (needed - bases[filling]) + more; };
  uint64_t drop_to = 0;
  {
    // The other window is free once the worker moved to this one, which it did long ago
    // unless it is a whole window behind. A worker asleep for want of bytes needs more before
    // it can go on (a long token, or text that cannot be rebuilt): the windows then grow.
    std::unique_lock lock(signal_mutex);
    receiver_waiting = true;
    moved.wait(lock, [&] {
      const bool worker_starved = wake_at != 0 && published < wake_at;
      return worker_ended ||
             (worker_at == filling && (worker_starved || 2 * load(needed_from) <= kLargestWindow));
    });
    receiver_waiting = false;
    drop_to = needed_from;
  }
  const size_t drop = drop_to - bases[filling];
  const size_t kept = from.size() - drop;
  platform::HugePageString& to = windows[next];
  // Half of the window at least is free after the move; a window too small is replaced by a
  // larger one (fresh pages), else it is used again.
  const size_t capacity = std::max(2 * load(drop_to), kWindow);
  if (to.capacity() < capacity) {
    to = platform::HugePageString();
    if (!platform::ReserveLarge(to, capacity)) {
      return false;
    }
  }
  to.assign(from, drop, kept);
  bases[next] = drop_to;
  filling = next;
  std::lock_guard lock(signal_mutex);
  current = next;
  return true;
}

Result<platform::HugePageString> JSONStream::State::Received(uint64_t from,
                                                             uint64_t indented_size) {
  KeepRawFrom(from, indented_size);
  if (raw_from == 0) {
    return std::move(window());  // nothing was dropped
  }
  // The bytes before `raw_from` are rebuilt from their re-indented form: the part written out
  // is read back (the null device keeps nothing, and needs no exact text), then the rest. Both
  // parts start and end between tokens.
  const uint64_t early_part = std::min(written_early, raw_indented);
  std::string written_out;
  if (early_part > 0 && !early->discards()) {
    written_out.resize(early_part);
    if (Result<void> read = early->ReadBack(0, written_out.data(), early_part); !read) {
      return Fail(read.error());
    }
  }
  const std::string_view here = std::string_view(indented).substr(0, raw_indented - early_part);
  platform::HugePageString text;
  text.reserve(written_out.size() + here.size() + (received_so_far() - raw_from) + 1);
  text.resize(written_out.size() + here.size());
  size_t size = json::Unindent(text.data(), written_out);
  size += json::Unindent(text.data() + size, here);
  text.resize(size);
  indented = std::string();
  text.append(window(), raw_from - bases[filling]);
  return text;
}

void JSONStream::State::PrepareThreads() {
  if (!threads_prepared) {
    threads_prepared = true;
    // The worker, its writer and the helpers take from the one heap: heaps of their own would
    // eat the room that a memory limit leaves for the reply.
    platform::ShareOneHeap();
    parted_step = json::IndentStream::PartedStep();
  }
}

void JSONStream::State::Start() {
  worker_tried = true;
  PrepareThreads();
  if (early != nullptr && !early->discards()) {
    writer = std::make_unique<BackgroundWriter>(*early);
  }
  published = received_so_far();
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
  if (writer) {
    if (Result<void> written = writer->Finish(); !written) {
      std::lock_guard lock(signal_mutex);
      if (!early_failed) {
        early_failure = written.error();
        early_failed = true;
      }
    }
  }
}

void JSONStream::State::GiveUp() noexcept {
  Join(Stop::kAbandon);
  out_of_memory = true;
  windows[0] = platform::HugePageString();
  windows[1] = platform::HugePageString();
  indented = std::string();
}

JSONStream::JSONStream(platform::UndoableOutput* early) : state_(std::make_unique<State>(early)) {}

JSONStream::~JSONStream() {
  State& s = *state_;
  s.Join(State::Stop::kAbandon);
  if (s.early != nullptr && !s.completed) {
    (void)s.early->Undo();  // nothing better to do: the failure itself is being reported
  }
}

Result<void> JSONStream::Write(std::string_view bytes) {
  State& s = *state_;
  if (bytes.size() > s.held_limit - s.received) {
    return Fail(ReplyTooLargeToHold(s.held_limit));
  }
  s.received += bytes.size();
  if (s.out_of_memory) {
    return {};
  }
  if (s.window().size() + bytes.size() > s.window().capacity() && !s.MakeRoom(bytes.size())) {
    s.GiveUp();
    return {};
  }
  s.window().append(bytes);  // within the capacity: the buffer stays where it is
  const uint64_t size = s.received_so_far();
  if (s.worker.joinable()) {
    bool worker_failed = false;
    bool early_failed = false;
    {
      std::lock_guard lock(s.signal_mutex);
      s.published = size;
      worker_failed = s.worker_out_of_memory;
      early_failed = s.early_failed;
      if (s.wake_at != 0 && size >= s.wake_at) {
        s.signal.notify_one();
      }
    }
    if (early_failed) {
      return Fail(*s.early_failure);  // no use receiving the rest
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
  // A document re-indented on the way needs only a window, not room for all of it.
  const uint64_t window = size >= kThreadedSize ? std::min<uint64_t>(size, kWindow) : size;
  if (!s.worker.joinable() && window > s.window().capacity() &&
      !platform::ReserveLarge(s.window(), window)) {
    s.GiveUp();
    return;
  }
  // Written while it is produced, the re-indented form needs room for a step only.
  if (size >= kThreadedSize) {
    s.PrepareThreads();
  }
  const uint64_t at_once = s.early != nullptr && size >= kThreadedSize
                               ? std::max<uint64_t>(kEarlyStep, s.parted_step)
                               : size;
  bool room = false;
  {
    std::lock_guard lock(s.feeding);
    room = platform::ReserveLarge(s.indented, json::IndentedSizeGuess(at_once));
  }
  if (!room) {
    s.GiveUp();
  } else if (!s.worker_tried && size >= kThreadedSize) {
    s.Start();
  }
}

Result<void> JSONStream::Print(Writer& out) {
  Result<bool> printed = print(out, NotJSON::kPrintAsReceived);
  if (!printed) {
    return Fail(printed.error());
  }
  return {};
}

Result<bool> JSONStream::PrintIfJSON(Writer& out) { return print(out, NotJSON::kRefuse); }

Result<bool> JSONStream::print(Writer& out, NotJSON not_json) {
  State& s = *state_;
  s.Join(State::Stop::kFinish);
  if (s.early_failed) {
    return Fail(*s.early_failure);
  }
  if (s.worker_out_of_memory) {
    s.GiveUp();
  }
  Writer& to = s.early != nullptr ? *s.early : out;
  try {
    if (!s.out_of_memory) {
      if (s.bases[s.filling] == 0 && unicode::TrimSpace(s.window()).empty()) {
        s.completed = true;
        return true;
      }
      s.CatchUp();
      const uint64_t from = s.bases[s.filling] + s.indent.needed_from();
      const uint64_t indented_size = s.indented_so_far();
      if (!s.indent.Finish(s.window())) {
        if (not_json == NotJSON::kRefuse) {
          if (s.early != nullptr) {
            if (Result<void> undone = s.early->Undo(); !undone) {
              return Fail(undone.error());
            }
          }
          s.completed = true;  // nothing is left to take back
          return false;
        }
        // Not one JSON value: printed as received, in place of what was written early.
        Result<platform::HugePageString> text = s.Received(from, indented_size);
        if (!text) {
          return Fail(text.error());
        }
        if (s.early != nullptr) {
          if (Result<void> undone = s.early->Undo(); !undone) {
            return Fail(undone.error());
          }
        }
        text->push_back('\n');
        Result<void> written = to.Write(*text);
        s.completed = written.has_value();
        if (!written) {
          return Fail(written.error());
        }
        return true;
      }
      s.indented.push_back('\n');
      Result<void> written = to.Write(s.indented);
      s.completed = written.has_value();
      if (!written) {
        return Fail(written.error());
      }
      return true;
    }
  } catch (const std::bad_alloc&) {
    s.GiveUp();
  }
  return Fail(NotEnoughMemoryToPrint(s.received));
}

}  // namespace corvane::output
