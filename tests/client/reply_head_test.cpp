// Reading reply heads line by line, as libcurl reads them: which line is which, and the fields
// the transport acts on.
#include "client/reply_head.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace corvane::client {
namespace {

// The kinds `lines` are read as, one reader for all of them.
std::vector<HeadLine> Kinds(const std::vector<std::string>& lines) {
  HeadReader reader;
  std::vector<HeadLine> kinds;
  for (const std::string& line : lines) kinds.push_back(reader.Read(line));
  return kinds;
}

TEST(HeadReaderTest, TellsStatusLinesEndsAndFieldsApart) {
  using enum HeadLine;
  struct Case {
    std::vector<std::string> lines;
    std::vector<HeadLine> kinds;
  };
  const Case cases[] = {
      {{"HTTP/1.1 200 OK\r\n", "Location: /x\r\n", "no colon\r\n", "\r\n"},
       {kStatus, kField, kField, kEnd}},
      {{"HTTP/2 301 \r\n", "\n"}, {kStatus, kEnd}},
      // A line of blanks continues the field before it (libcurl folds it), so the head goes on.
      {{"HTTP/1.1 302 Found\r\n", "X: a\r\n", " \t\r\n", "Location: /x\r\n", "\r\n"},
       {kStatus, kField, kField, kField, kEnd}},
      // Only the first line of a head is its status line.
      {{"HTTP/1.1 302 Found\r\n", "HTTP/1.1 200 OK\r\n", "HTTP/2: x\r\n"},
       {kStatus, kField, kField}},
      // A line that begins with CR ends the head, whatever follows the CR.
      {{"HTTP/1.1 200 OK\r\n", "\rX: y\r\n"}, {kStatus, kEnd}},
      // After a 1xx head the next line is the final reply's status line.
      {{"HTTP/1.1 103 Early Hints\r\n", "Link: </a>\r\n", "\r\n", "HTTP/1.1 200 OK\r\n"},
       {kStatus, kField, kEnd, kStatus}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Kinds(c.lines), c.kinds) << c.lines[1];
  }
}

// Feeds `lines` to one reader, as libcurl hands over the head of one reply.
ReplyHead Read(const std::vector<std::string>& lines) {
  HeadReader reader;
  reader.Read("HTTP/1.1 200 OK\r\n");
  for (const std::string& line : lines) reader.Read(line);
  return reader.head();
}

TEST(HeadReaderTest, KeepsTheFirstLocationWithoutBlanks) {
  ReplyHead head =
      Read({"location: \t /next?a=b \r\n", "LOCATION: /second\r\n", "X-Location: /third\r\n"});
  EXPECT_TRUE(head.has_location);
  EXPECT_EQ(head.location, "/next?a=b");

  ReplyHead empty = Read({"Location:\r\n"});
  EXPECT_TRUE(empty.has_location);  // present but empty: no redirect is followed
  EXPECT_EQ(empty.location, "");
}

TEST(HeadReaderTest, MarksCodedBodiesOnly) {
  EXPECT_TRUE(Read({"Content-Encoding: gzip\r\n"}).encoded);
  EXPECT_TRUE(Read({"content-encoding: br\r\n", "Content-Encoding: identity\r\n"}).encoded);
  EXPECT_FALSE(Read({"Content-Encoding: IDENTITY\r\n"}).encoded);
  EXPECT_FALSE(Read({"Content-Encoding: \r\n"}).encoded);
  EXPECT_FALSE(Read({"Content-Encodings: gzip\r\n"}).encoded);
}

TEST(HeadReaderTest, AStatusLineStartsAFreshHead) {
  HeadReader reader;
  for (const char* line : {"HTTP/1.1 103 Early Hints\r\n", "Location: /early\r\n",
                           "Content-Encoding: gzip\r\n", "\r\n", "HTTP/1.1 200 OK\r\n"}) {
    reader.Read(line);
  }
  EXPECT_FALSE(reader.head().has_location);
  EXPECT_FALSE(reader.head().encoded);
}

// The trailers of a chunked body come through the same callback; not even a line that looks
// like a status line opens a new head.
TEST(HeadReaderTest, AClosedHeadStaysAsItIs) {
  HeadReader reader;
  for (const char* line : {"HTTP/1.1 302 Found\r\n", "Transfer-Encoding: chunked\r\n", "\r\n"}) {
    reader.Read(line);
  }
  reader.Close();
  for (const char* line : {"HTTP/1.1 302 Found:\r\n", "Location: /trailer\r\n",
                           "Content-Encoding: gzip\r\n", "\r\n"}) {
    EXPECT_EQ(reader.Read(line), HeadLine::kTrailer) << line;
  }
  EXPECT_FALSE(reader.head().has_location);
  EXPECT_FALSE(reader.head().encoded);
}

}  // namespace
}  // namespace corvane::client
