// Reading reply heads line by line: which line is which, and the fields the transport acts on.
#include "client/reply_head.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace corvane::client {
namespace {

TEST(ReadHeadLineTest, TellsStatusLinesBlankLinesAndFieldsApart) {
  struct Case {
    const char* line;
    HeadLine kind;
  };
  const Case cases[] = {
      {"HTTP/1.1 200 OK\r\n", HeadLine::kStatus},
      {"HTTP/2 301 \r\n", HeadLine::kStatus},
      {"\r\n", HeadLine::kEnd},
      {"\n", HeadLine::kEnd},
      {" \t\r\n", HeadLine::kEnd},
      {"", HeadLine::kEnd},
      {"Location: /x\r\n", HeadLine::kField},
      {"no colon\r\n", HeadLine::kField},
      {"http/1.1 200 OK\r\n", HeadLine::kField},  // the protocol name is upper case
  };
  for (const Case& c : cases) {
    ReplyHead head;
    EXPECT_EQ(ReadHeadLine(c.line, true, head), c.kind) << c.line;
  }
}

// Feeds `lines` to one head that stays open, as libcurl hands over the head of one reply.
ReplyHead Read(const std::vector<std::string>& lines) {
  ReplyHead head;
  for (const std::string& line : lines) ReadHeadLine(line, true, head);
  return head;
}

TEST(ReadHeadLineTest, KeepsTheFirstLocationWithoutBlanks) {
  ReplyHead head = Read({"HTTP/1.1 302 Found\r\n", "location: \t /next?a=b \r\n",
                         "LOCATION: /second\r\n", "X-Location: /third\r\n"});
  EXPECT_TRUE(head.has_location);
  EXPECT_EQ(head.location, "/next?a=b");

  ReplyHead empty = Read({"HTTP/1.1 302 Found\r\n", "Location:\r\n"});
  EXPECT_TRUE(empty.has_location);  // present but empty: no redirect is followed
  EXPECT_EQ(empty.location, "");
}

TEST(ReadHeadLineTest, MarksCodedBodiesOnly) {
  EXPECT_TRUE(Read({"Content-Encoding: gzip\r\n"}).encoded);
  EXPECT_TRUE(Read({"content-encoding: br\r\n", "Content-Encoding: identity\r\n"}).encoded);
  EXPECT_FALSE(Read({"Content-Encoding: IDENTITY\r\n"}).encoded);
  EXPECT_FALSE(Read({"Content-Encoding: \r\n"}).encoded);
  EXPECT_FALSE(Read({"Content-Encodings: gzip\r\n"}).encoded);
}

TEST(ReadHeadLineTest, AStatusLineStartsAFreshHeadAndAClosedHeadStaysAsItIs) {
  ReplyHead head = Read({"HTTP/1.1 103 Early Hints\r\n", "Location: /early\r\n",
                         "Content-Encoding: gzip\r\n", "\r\n", "HTTP/1.1 200 OK\r\n"});
  EXPECT_FALSE(head.has_location);
  EXPECT_FALSE(head.encoded);

  ReadHeadLine("Location: /trailer\r\n", false, head);
  ReadHeadLine("Content-Encoding: gzip\r\n", false, head);
  EXPECT_FALSE(head.has_location);
  EXPECT_FALSE(head.encoded);
}

}  // namespace
}  // namespace corvane::client
