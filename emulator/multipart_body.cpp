// A multipart/form-data request body read straight from the connection, part by part.
#include "emulator/multipart_body.h"

#include <string.h>

#include <algorithm>
#include <regex>

#include "base/ascii.h"
#include "emulator/text.h"

namespace corvane::emulator {

namespace {

constexpr size_t kHeaderLineLimit = CPPHTTPLIB_HEADER_MAX_LENGTH;
constexpr std::string_view kLineEnd = "\r\n";
constexpr std::string_view kContentType = "content-type:";

// Applies one header line of a part: its content type or its form-data disposition. Other
// lines are ignored, as the HTTP library's reader ignores them.
void TakePartHeader(std::string_view line, httplib::MultipartFormData& part) {
  if (line.size() >= kContentType.size() &&
      AsciiLower(line.substr(0, kContentType.size())) == kContentType) {
    part.content_type = std::string(TrimBlanks(line.substr(kContentType.size())));
    return;
  }
  static const std::regex kDisposition(
      R"~(^Content-Disposition:\s*form-data;\s*name="(.*?)"(?:;\s*filename="(.*?)")?(?:;\s*filename\*=\S+)?\s*$)~",
      std::regex_constants::icase);
  std::match_results<std::string_view::const_iterator> match;
  if (std::regex_match(line.begin(), line.end(), match, kDisposition)) {
    part.name = match[1].str();
    part.filename = match[2].str();
  }
}

// The body as a sequence of states; each step works on the bytes received so far.
class MultipartReader {
 public:
  MultipartReader(Connection& connection, uint64_t length, const std::string& boundary,
                  const httplib::MultipartContentHeader& on_part,
                  const httplib::ContentReceiver& on_bytes, size_t piece)
      : connection_(connection),
        left_(length),
        piece_(piece),
        first_("--" + boundary + "\r\n"),
        delimiter_("\r\n--" + boundary),
        on_part_(on_part),
        on_bytes_(on_bytes) {}

  bool Read() {
    while (true) {
      Step step = Advance(Available());
      if (step == Step::kFail) {
        return false;
      }
      if (step == Step::kNeedMore && !Receive()) {
        return left_ == 0 && state_ == State::kEnded;
      }
    }
  }

 private:
  enum class State { kFirstBoundary, kHeaders, kContent, kAfterDelimiter, kEnded, kBroken };
  enum class Step { kAgain, kNeedMore, kFail };

  // The received bytes that belong to this body.
  std::string_view Available() const {
    std::string_view buffered = connection_.Buffered();
    return buffered.substr(0, std::min<uint64_t>(buffered.size(), left_));
  }

  void Consume(size_t count) {
    connection_.Consume(count);
    left_ -= count;
  }

  // False at the end of the body, or when the connection ends, fails or times out.
  bool Receive() {
    uint64_t unreceived = left_ - Available().size();
    if (unreceived == 0) {
      return false;
    }
    return connection_.Fill(static_cast<size_t>(std::min<uint64_t>(unreceived, piece_)),
                            std::max(piece_, kLargestPiece));
  }

  Step Advance(std::string_view bytes) {
    switch (state_) {
      case State::kFirstBoundary:
        return FirstBoundary(bytes);
      case State::kHeaders:
        return Headers(bytes);
      case State::kContent:
        return Content(bytes);
      case State::kAfterDelimiter:
        if (bytes.size() < kLineEnd.size()) {
          return Step::kNeedMore;
        }
        if (bytes.starts_with(kLineEnd)) {
          Consume(kLineEnd.size());
          part_ = {};
          state_ = State::kHeaders;
          return Step::kAgain;
        }
        if (bytes.size() < 4) {
          return Step::kNeedMore;
        }
        // The library's reader, too, reads on to the end of a body whose delimiter is
        // followed by neither a line end nor "--", and then finds it malformed.
        state_ = bytes.starts_with("--\r\n") ? State::kEnded : State::kBroken;
        Consume(state_ == State::kEnded ? 4 : 0);
        return Step::kAgain;
      case State::kEnded:
      case State::kBroken:
        // Whatever follows the last part is read and dropped.
        Consume(bytes.size());
        return Step::kNeedMore;
    }
    return Step::kFail;
  }

  // Anything before the first boundary line is a preamble, read and dropped.
  Step FirstBoundary(std::string_view bytes) {
    size_t at = bytes.find(first_);
    if (at == std::string_view::npos) {
      // The last bytes may be the start of the boundary line: they wait for what follows.
      Consume(bytes.size() - std::min(bytes.size(), first_.size() - 1));
      return Step::kNeedMore;
    }
    Consume(at + first_.size());
    part_ = {};
    state_ = State::kHeaders;
    return Step::kAgain;
  }

  Step Headers(std::string_view bytes) {
    size_t end = bytes.find(kLineEnd);
    if (end == std::string_view::npos) {
      // The last byte may be the carriage return of a line of the largest length.
      return bytes.size() > kHeaderLineLimit + 1 ? Step::kFail : Step::kNeedMore;
    }
    if (end > kHeaderLineLimit) {
      return Step::kFail;
    }
    if (end == 0) {
      if (!on_part_(part_)) {
        return Step::kFail;
      }
      state_ = State::kContent;
    } else {
      TakePartHeader(bytes.substr(0, end), part_);
    }
    Consume(end + kLineEnd.size());
    return Step::kAgain;
  }

  Step Content(std::string_view bytes) {
    if (bytes.size() < delimiter_.size()) {
      return Step::kNeedMore;
    }
    const void* found = ::memmem(bytes.data(), bytes.size(), delimiter_.data(), delimiter_.size());
    size_t content = found == nullptr
                         ? bytes.size() - delimiter_.size() + 1
                         : static_cast<size_t>(static_cast<const char*>(found) - bytes.data());
    if (content > 0 && !on_bytes_(bytes.data(), content)) {
      return Step::kFail;
    }
    if (found == nullptr) {
      // The last bytes may be the start of a delimiter: they wait for what follows.
      Consume(content);
      return Step::kNeedMore;
    }
    Consume(content + delimiter_.size());
    state_ = State::kAfterDelimiter;
    return Step::kAgain;
  }

  Connection& connection_;
  uint64_t left_;  // bytes of the body not consumed yet
  size_t piece_;
  const std::string first_;
  const std::string delimiter_;
  const httplib::MultipartContentHeader& on_part_;
  const httplib::ContentReceiver& on_bytes_;
  State state_ = State::kFirstBoundary;
  httplib::MultipartFormData part_;
};

}  // namespace

std::optional<std::string> MultipartBoundary(std::string_view content_type) {
  constexpr std::string_view kParameter = "boundary=";
  size_t at = content_type.find(kParameter);
  if (at == std::string_view::npos) {
    return std::nullopt;
  }
  std::string_view boundary = content_type.substr(at + kParameter.size());
  if (boundary.size() >= 2 && boundary.front() == '"' && boundary.back() == '"') {
    boundary = boundary.substr(1, boundary.size() - 2);
  }
  if (boundary.empty()) {
    return std::nullopt;
  }
  return std::string(boundary);
}

bool ReadMultipartBody(Connection& connection, uint64_t length, const std::string& boundary,
                       const httplib::MultipartContentHeader& on_part,
                       const httplib::ContentReceiver& on_bytes, size_t piece) {
  return MultipartReader(connection, length, boundary, on_part, on_bytes,
                         std::max<size_t>(piece, 1))
      .Read();
}

}  // namespace corvane::emulator
