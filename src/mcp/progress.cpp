// notifications/progress for the calls that ask for it.
#include "mcp/progress.h"

#include <charconv>

#include "json/decode.h"
#include "json/json.h"
#include "mcp/message.h"

namespace corvane::mcp {

std::optional<std::string> ProgressToken(std::string_view params) {
  Result<json::Object> object = json::DecodeObject(params);
  const std::string_view* meta = object ? Member(*object, "_meta") : nullptr;
  if (meta == nullptr) {
    return std::nullopt;
  }
  Result<json::Object> fields = json::DecodeObject(*meta);
  const std::string_view* token = fields ? Member(*fields, "progressToken") : nullptr;
  if (token == nullptr || token->empty()) {
    return std::nullopt;
  }
  bool integer = token->find_first_not_of("-0123456789") == std::string_view::npos;
  if (!token->starts_with('"') && !integer) {
    return std::nullopt;
  }
  return std::string(*token);
}

std::string ProgressNotification(std::string_view token, double done, int64_t total,
                                 std::string_view message) {
  std::string line =
      R"({"jsonrpc":"2.0","method":"notifications/progress","params":{"progressToken":)";
  line += token;
  // The shortest form that reads back as the same number: whole counts stay integers.
  char number[32];
  auto written = std::to_chars(number, number + sizeof number, done);
  line += R"(,"progress":)" + std::string(number, written.ptr);
  if (total >= 0) {
    line += R"(,"total":)" + std::to_string(total);
  }
  line += R"(,"message":)";
  json::EncodeString(line, message);
  return line + "}}\n";
}

void ProgressReporter::Transferred(uint64_t done, int64_t total) {
  std::string message = std::to_string(done) + " bytes";
  if (total >= 0) {
    message += " of " + std::to_string(total);
  }
  report(static_cast<double>(done), total, message);
}

void ProgressReporter::PageFetched(uint64_t pages, uint64_t items) {
  report(static_cast<double>(pages), -1,
         std::to_string(pages) + (pages == 1 ? " page, " : " pages, ") + std::to_string(items) +
             (items == 1 ? " record" : " records"));
}

void ProgressReporter::RetryWaiting(int attempt, std::chrono::milliseconds wait) {
  // Halfway to the next whole value, so that what comes after the wait still counts as more.
  double done = reported_ + (std::floor(reported_) + 1 - reported_) / 2;
  report(done, total_,
         "attempt " + std::to_string(attempt) + " failed; trying again in " +
             std::to_string(wait.count()) + " ms",
         true);
}

void ProgressReporter::report(double done, int64_t total, std::string_view message, bool always) {
  auto now = std::chrono::steady_clock::now();
  if (done <= reported_ || (!always && last_ && now - *last_ < kMinGap)) {
    return;
  }
  reported_ = done;
  total_ = total;
  last_ = now;
  // A client that went away shows in the answer's write as well; nothing to do here.
  (void)out_.Write(ProgressNotification(token_, done, total, message));
}

}  // namespace corvane::mcp
