// The multipart reader on its own, fed over a socket pair in pieces of every size.
#include "emulator/multipart_body.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "platform/unique_fd.h"

namespace corvane::emulator {
namespace {

// Feeds multipart bodies to the reader through a socket pair and compares what its two callbacks
// report with the parts expected. ReadBody does this for the tests of whole bodies: it writes
// everything, lets the reader take receives of limited size, and gathers the parts, the verdict
// and the bytes left on the connection in an Outcome. The same body is read with several piece
// sizes, since where a receive ends must not change the result. The boundary's own parsing from a
// content type is checked separately, without a connection.
struct ReadPart {
  std::string name;
  std::string filename;
  std::string content_type;
  std::string content;
  bool operator==(const ReadPart&) const = default;
};

struct Outcome {
  bool complete = false;
  std::vector<ReadPart> parts;
  std::string after;  // what the connection still held afterwards
};

// Reads `body` (sent whole, followed by `after`) in receives of at most `piece` bytes.
Outcome ReadBody(const std::string& body, const std::string& boundary, size_t piece,
                 const std::string& after = "") {
  int ends[2];
  EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, ends), 0);
  platform::UniqueFd ours(ends[0]);
  platform::UniqueFd theirs(ends[1]);
  std::string sent = body + after;
  // Nothing reads yet, so the whole text has to fit in the socket's buffer or this write would
  // block. The largest body here is about 9 KB.
  EXPECT_EQ(::write(theirs.Get(), sent.data(), sent.size()), static_cast<ssize_t>(sent.size()));
  Connection connection(ours.Get(), std::chrono::seconds(5), std::chrono::seconds(5));
  Outcome outcome;
  // The length passed is that of the body alone; `after` lies beyond it and must stay unread.
  outcome.complete = ReadMultipartBody(
      connection, body.size(), boundary,
      [&](const httplib::MultipartFormData& part) {
        // The first callback opens a part with empty content; the second appends to the latest
        // one, possibly in many calls.
        outcome.parts.push_back({part.name, part.filename, part.content_type, ""});
        return true;
      },
      [&](const char* data, size_t size) {
        EXPECT_FALSE(outcome.parts.empty());
        outcome.parts.back().content.append(data, size);
        return true;
      },
      piece);
  // After a failure the connection may stand anywhere in the body, so what follows is read only
  // after success.
  if (outcome.complete && !after.empty()) {
    std::string held(after.size(), '\0');
    EXPECT_EQ(connection.read(held.data(), held.size()), static_cast<ssize_t>(held.size()));
    outcome.after = held;
  }
  return outcome;
}

TEST(MultipartBodyTest, PartsAreFramedWhereverTheReceivesEnd) {
  const std::string boundary = "b0undary";
  // The delimiter without its last letter: the reader cannot tell it from a real one until the
  // next byte arrives.
  const std::string near = "\r\n--b0undar";
  // The boundary in the preamble does not start a line and must not count. The first part's
  // content ends in a near delimiter directly followed by the real one.
  const std::string body =
      "preamble --b0undary\r\n"
      "--b0undary\r\n"
      "Content-Disposition: form-data; name=\"file\"; filename=\"a \\\"b\\\".bin\"\r\n"
      "X-Ignored: yes\r\n"
      "content-type:  text/plain \r\n"
      "\r\n" +
      near + "x" + near + "\r\r\n-" + near + "\r\n--b0undary\r\n" +
      "Content-Disposition: form-data; name=\"space_id\"\r\n"
      "\r\n"
      "spc_1\r\n--b0undary\r\n"
      "Content-Disposition: form-data; name=\"empty\"\r\n"
      "\r\n"
      "\r\n--b0undary--\r\n"
      "epilogue";
  // The backslashes of the file name are kept, the spaces around the type are dropped, and a
  // missing file name or type reads as empty. A part without content is still reported.
  const std::vector<ReadPart> expected = {
      {"file", "a \\\"b\\\".bin", "text/plain", near + "x" + near + "\r\r\n-" + near},
      {"space_id", "", "", "spc_1"},
      {"empty", "", "", ""},
  };
  // Size 1 puts a break between every two bytes; body.size() lets the whole body come in one
  // receive.
  for (size_t piece : {size_t{1}, size_t{2}, size_t{3}, size_t{7}, size_t{13}, body.size()}) {
    SCOPED_TRACE("pieces of " + std::to_string(piece));
    Outcome outcome = ReadBody(body, boundary, piece, "GET / HTTP/1.1\r\n");
    EXPECT_TRUE(outcome.complete);
    EXPECT_EQ(outcome.parts, expected);
    EXPECT_EQ(outcome.after, "GET / HTTP/1.1\r\n") << "the next request was read as body";
  }
}

TEST(MultipartBodyTest, BrokenBodiesFailInAnyPieces) {
  const std::string part =
      "--b\r\nContent-Disposition: form-data; name=\"file\"\r\n\r\ncontent\r\n--b";
  const std::string cases[] = {
      part,                                   // ends after a delimiter
      part + "--",                            // no line end after the last delimiter
      part + "x\r\n--b--\r\n",                // a delimiter followed by other bytes
      "--b--\r\n",                            // no part at all
      "--b\r\nX: " + std::string(9000, 'x'),  // a part header line without end
      "",
  };
  for (const std::string& body : cases) {
    for (size_t piece : {size_t{1}, size_t{5}, kLargestPiece}) {
      // Cut to 60 bytes because one of the bodies has a header of 9000.
      SCOPED_TRACE(body.substr(0, 60) + " in pieces of " + std::to_string(piece));
      EXPECT_FALSE(ReadBody(body, "b", piece).complete);
    }
  }
}

TEST(MultipartBodyTest, BoundaryIsReadFromTheContentType) {
  // nullptr stands for no boundary. Quotes are removed only as a pair, so a lone one stays part of
  // the value, and the value runs to the end of the text, a further parameter included.
  const std::pair<const char*, const char*> cases[] = {
      {"multipart/form-data; boundary=abc", "abc"},
      {"multipart/form-data; boundary=\"a b\"", "a b"},
      {"multipart/form-data; boundary=\"abc", "\"abc"},
      {"multipart/form-data; boundary=\"", "\""},
      {"multipart/form-data; boundary=abc; charset=x", "abc; charset=x"},
      {"multipart/form-data; boundary=", nullptr},
      {"multipart/form-data; boundary=\"\"", nullptr},
      {"multipart/form-data; BOUNDARY=abc", nullptr},
      {"multipart/form-data", nullptr},
  };
  for (const auto& [type, boundary] : cases) {
    SCOPED_TRACE(type);
    auto read = MultipartBoundary(type);
    // Fatal, so that the optional is not read below when it is empty.
    ASSERT_EQ(read.has_value(), boundary != nullptr);
    if (boundary != nullptr) {
      EXPECT_EQ(*read, boundary);
    }
  }
}

}  // namespace
}  // namespace corvane::emulator
