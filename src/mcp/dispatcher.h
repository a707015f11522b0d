// Dispatcher: where each line read goes. Answers to what needs no service (initialize, ping,
// tools/list, server/discover) go out at once; tool calls run on the pool and are answered as
// each ends; notifications/cancelled stops the call it names.
#pragma once

#include <string_view>

#include "base/writer.h"
#include "mcp/call_pool.h"
#include "mcp/in_flight.h"
#include "mcp/line_writer.h"
#include "mcp/server.h"

namespace corvane::mcp {

class Dispatcher {
 public:
  /// Serves `server`'s answers on `out` and its log lines on `log`, each line whole.
  Dispatcher(Server& server, Writer& out, Writer& log, size_t workers = kCallWorkers);
  /// Finish, if it has not been called.
  ~Dispatcher();
  Dispatcher(const Dispatcher&) = delete;
  Dispatcher& operator=(const Dispatcher&) = delete;

  /// Acts on one complete line (without its newline). A cancelled call gets no answer.
  void Dispatch(std::string_view line);
  /// Writes `line` (with its newline) on the output, between the answers.
  void Send(std::string_view line) { (void)out_.Write(line); }
  /// Stops every call accepted so far, as notifications/cancelled would.
  void CancelAll() { inFlight_.CancelAll(); }
  /// Waits for the calls accepted so far to end and be answered.
  void Finish() { pool_.Finish(); }
  /// Whether a line could not be written to the output.
  bool failed() const { return out_.failed(); }

 private:
  void cancel(std::string_view params);
  void call(std::string line, std::string id);

  Server& server_;
  LineWriter out_;
  LineWriter log_;
  InFlight inFlight_;
  CallPool pool_;  // last: its threads end before what they use
};

}  // namespace corvane::mcp
