// The command's observer of its client: trace lines and the progress line, both on standard
// error, the progress line erased before each trace line so that they never mix.
#include "cmd/watch.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>

#include "output/progress.h"
#include "output/trace.h"
#include "platform/env.h"
#include "platform/fd_writer.h"
#include "platform/signal_eraser.h"
#include "platform/terminal.h"

namespace corvane::cmd {
namespace {

// One per process: a command runs once, and a scope outlives none of its clients' calls.
class Reporter final : public client::Observer {
 public:
  void Trace(const client::Client& client) {
    trace_.reset();
    if (platform::Getenv("CORVANE_DEBUG") == "api") {
      trace_.emplace(platform::Stderr(), client.apiKey());
    }
  }

  void StartProgress(ProgressOf kind) {
    const std::string off = platform::Getenv("CORVANE_NO_PROGRESS");
    if (!platform::IsTerminal(STDERR_FILENO) || (!off.empty() && off != "0")) {
      return;
    }
    kind_ = kind;
    eraser_.emplace(STDERR_FILENO);
    progress_.emplace(output::ProgressTerminal{
        .out = &platform::Stderr(),
        .columns = [] { return platform::TerminalColumns(STDERR_FILENO); },
        .now = [] { return std::chrono::steady_clock::now(); },
        .shown =
            [this](size_t width, int columns) {
              eraser_->Shown(width, static_cast<size_t>(std::max(columns, 0)));
            },
    });
  }

  // The handlers go with the scope, not with the line: the scope ends after any SignalCleanup
  // made within it, so that each puts back the handlers it found.
  void EndScope() {
    EndProgress();
    eraser_.reset();
  }

  void EndProgress() {
    if (progress_) {
      progress_->Clear();
    }
    progress_.reset();
  }

  bool WantsProgress() const override { return progress_.has_value(); }
  bool WantsTrace() const override { return trace_.has_value(); }

  void Transferred(uint64_t done, int64_t total) override {
    if (progress_ && kind_ == ProgressOf::kBytes) {
      progress_->Bytes(done, total);
    }
  }
  void PageFetched(uint64_t pages, uint64_t items) override {
    if (progress_ && kind_ == ProgressOf::kPages) {
      progress_->Pages(pages, items);
    }
  }

  void ExchangeStarted(std::string_view method, std::string_view url) override {
    if (!trace_) {
      return;
    }
    clearLine();
    trace_->Started(method, url);
  }
  void RequestSent(std::string_view head, const TracedBody& body) override {
    if (!trace_) {
      return;
    }
    clearLine();
    trace_->Head(output::Direction::kSent, head);
    trace_->Body(output::Direction::kSent, body);
  }
  void ReplyHeaderReceived(std::string_view line) override {
    if (!trace_) {
      return;
    }
    clearLine();
    trace_->Head(output::Direction::kReceived, line);
  }
  void ExchangeEnded(const TracedBody& body, const client::ExchangeSummary& summary) override {
    if (!trace_) {
      return;
    }
    clearLine();
    trace_->Body(output::Direction::kReceived, body);
    trace_->Ended(summary.timings, summary.bytes_sent, summary.bytes_received, summary.failure);
  }

 private:
  // A trace line goes where the progress line stood; the progress line comes back at its next
  // update.
  void clearLine() {
    if (progress_) {
      progress_->Clear();
    }
  }

  std::optional<output::TraceWriter> trace_;
  std::optional<platform::SignalEraser> eraser_;  // Ctrl-C erases the line on the way out
  std::optional<output::ProgressLine> progress_;
  ProgressOf kind_ = ProgressOf::kBytes;
};

Reporter& reporter() {
  static Reporter instance;
  return instance;
}

}  // namespace

void watchClient(const client::Client& client) { reporter().Trace(client); }

client::Context callContext() { return {.observer = &reporter()}; }

ProgressScope::ProgressScope(ProgressOf kind) { reporter().StartProgress(kind); }

ProgressScope::~ProgressScope() { reporter().EndScope(); }

void endProgress() { reporter().EndProgress(); }

}  // namespace corvane::cmd
