// Result printing, the error envelope and the mapping from failures to exit codes.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "base/error.h"
#include "base/result.h"
#include "base/writer.h"

namespace corvane::platform {
class UndoableOutput;
}  // namespace corvane::platform

namespace corvane::output {

/// Pretty-prints `document` (two-space indentation) followed by "\n" in a single write. A
/// document of only white space prints nothing; one that is not exactly one JSON value is
/// written unchanged followed by "\n". Returns the write's error.
Result<void> JSON(Writer& out, std::string_view document);

/// Receives a document while it arrives (as a Writer) and prints it as JSON prints the whole:
/// the re-indenting of a large document keeps pace with the arrival on a thread of its own, so
/// that only the final write remains, and a compact document is held only in its re-indented
/// form.
class JSONStream final : public Writer {
 public:
  /// With `early` (not nullptr), a large document's re-indented form is written to it while it
  /// arrives, so that its memory stays a few megabytes whatever the document's size. Print must
  /// then be given the writer `early` writes through; whatever keeps the document from being
  /// printed whole (a transfer that breaks off, a failed write) takes back all that was written.
  explicit JSONStream(platform::UndoableOutput* early = nullptr);
  /// Stops re-indenting (a document never printed is dropped, and what was written taken back).
  ~JSONStream() override;
  JSONStream(const JSONStream&) = delete;
  JSONStream& operator=(const JSONStream&) = delete;

  /// Appends `bytes` to the document. Fails when writing to the early output failed (no use
  /// receiving the rest), and, without an early output, once the document outgrows
  /// platform::HeldReplyLimit() (ReplyTooLargeToHold). Once memory runs out, the rest is only
  /// counted, and Print reports it.
  Result<void> Write(std::string_view bytes) override;
  /// Makes room for a document of `size` bytes and its re-indented form.
  void Expect(uint64_t size) override;
  /// Prints the document received, exactly as JSON(out, document) would, and returns the
  /// write's error, or JSON's "not enough memory to pretty-print a document of N bytes".
  Result<void> Print(Writer& out);
  /// Print, for a document that must be JSON: returns false, printing nothing and taking back
  /// what was written early, when it is not exactly one JSON value (nor only white space).
  Result<bool> PrintIfJSON(Writer& out);

 private:
  struct State;
  enum class NotJSON { kPrintAsReceived, kRefuse };
  Result<bool> print(Writer& out, NotJSON not_json);
  std::unique_ptr<State> state_;
};

/// Writes the failure to `out` (the service's JSON error body, or the envelope) and returns the
/// exit code: 3 for 401/403, 4 for 404, 5 for 400/422, 1 otherwise. Write errors are ignored.
int EmitError(Writer& out, const Error& error);

/// Writes {"error":{"status":..,"code":..,"message":..}} indented, leaving out a zero status and
/// an empty code. Write errors are ignored.
void writeEnvelope(Writer& out, int64_t status, std::string_view code, std::string_view message);

/// The exit code for an API error's HTTP status.
int exitForStatus(int64_t status);

}  // namespace corvane::output
