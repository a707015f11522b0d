// `<resource> list`: the query of every flag form, single pages printed as sent, and the
// paging walk of --all with its stop rules and failures, printed to a pipe or to a file while
// the pages arrive.
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "data_fixture.h"
#include "support/temp_dir.h"

namespace corvane {
namespace {

using test::RecordedRequest;
using test::Reply;
using test::RunResult;

// Adds nothing to DataE2E. It gives these tests a suite name of their own, while the server, the
// runners and the path helper come from the base fixture.
class ListE2E : public DataE2E {};

// Pins both ends of the plainest call: the printed text must match to the byte, and the recorded
// request must carry the right method, target and headers. Fields other than "data" stay in the
// output here, unlike with --all, which prints "data" alone.
TEST_F(ListE2E, OnePageIsRequestedAndPrintedIndented) {
  server_.On("GET", Api("/cases"), [](const RecordedRequest&) {
    return Reply::Json(200, R"({"data":[{"id":"c1","t":"a<b"}],"has_more":false})");
  });
  RunResult result = Run({"cases", "list"});
  EXPECT_EQ(result.exit, 0) << result.err;
  EXPECT_EQ(result.err, "");
  // A single page keeps the service's text: "<" stays as it was sent.
  EXPECT_EQ(result.out,
            "{\n  \"data\": [\n    {\n      \"id\": \"c1\",\n      \"t\": \"a<b\"\n    }\n  ],\n"
            "  \"has_more\": false\n}\n");
  RecordedRequest request = server_.last();
  EXPECT_EQ(request.method, "GET");
  EXPECT_EQ(request.target, Api("/cases"));  // no query string at all, not even "?"
  EXPECT_EQ(request.Header("Authorization"), std::string("Bearer ") + kKey);
  EXPECT_EQ(request.Header("Accept"), "application/json");
  // The GET has no body, so it must not announce a type for one.
  EXPECT_FALSE(request.HasHeader("Content-Type"));
}

// The parameters come out in alphabetical order whatever order the flags were typed in:
// --space_id, --sort, --direction, --limit becomes direction, limit, sort, space_id. Each target
// is written without the prefix that Api() adds.
TEST_F(ListE2E, FlagsBecomeOneSortedQuery) {
  struct Case {
    std::vector<std::string> args;
    std::string target;
  };
  // A limit is parsed as an integer by its prefix and sent in plain decimal, so 010 is octal and
  // goes out as 8, and 1_000 loses its underscore. Zero is still sent, unlike an empty string. The
  // two longest numbers are the ends of the signed 64-bit range. In text values a space becomes
  // "+", so a real "+" has to become %2B, and "é" is escaped as its two UTF-8 bytes.
  const Case cases[] = {
      {{"cases", "list", "--limit", "0"}, "/cases?limit=0"},
      {{"cases", "list", "--limit", "20"}, "/cases?limit=20"},
      {{"cases", "list", "--limit=-5"}, "/cases?limit=-5"},
      {{"cases", "list", "--limit", "+7"}, "/cases?limit=7"},
      {{"cases", "list", "--limit", "0x10"}, "/cases?limit=16"},
      {{"cases", "list", "--limit", "010"}, "/cases?limit=8"},
      {{"cases", "list", "--limit", "0o17"}, "/cases?limit=15"},
      {{"cases", "list", "--limit", "0b101"}, "/cases?limit=5"},
      {{"cases", "list", "--limit", "1_000"}, "/cases?limit=1000"},
      {{"cases", "list", "--limit", "9223372036854775807"}, "/cases?limit=9223372036854775807"},
      {{"cases", "list", "--limit", "-9223372036854775808"}, "/cases?limit=-9223372036854775808"},
      // Empty values send nothing.
      {{"cases", "list", "--cursor", "", "--space_id", "", "--sort="}, "/cases"},
      {{"cases", "list", "--space_id", "S", "--sort", "created_at", "--direction", "asc", "--limit",
        "20"},
       "/cases?direction=asc&limit=20&sort=created_at&space_id=S"},
      {{"cases", "list", "--assignee_id", "U", "--parent_case_id", "P"},
       "/cases?assignee_id=U&parent_case_id=P"},
      {{"cases", "list", "--sort", "priority"}, "/cases?sort=priority"},  // unchecked
      {{"cases", "list", "--space_id", "a b&c", "--limit", "20"},
       "/cases?limit=20&space_id=a+b%26c"},
      {{"cases", "list", "--cursor", "c/1=+%?#é"}, "/cases?cursor=c%2F1%3D%2B%25%3F%23%C3%A9"},
      {{"notes", "list", "--thread_id", "T", "--case_id", "C", "--space_id", "S"},
       "/notes?case_id=C&space_id=S&thread_id=T"},
      {{"procedures", "list", "--space_id", "S"}, "/procedures?space_id=S"},
      {{"files", "list", "--case_id", "C", "--direction", "desc"},
       "/files?case_id=C&direction=desc"},
      {{"spaces", "list", "--cursor", "n1"}, "/spaces?cursor=n1"},
      {{"agents", "list"}, "/agents"},
      {{"users", "list", "--limit", "2"}, "/users?limit=2"},
      // Global flags anywhere.
      {{"spaces", "-o", "json", "list", "--limit", "3"}, "/spaces?limit=3"},
  };
  // The same answer goes to every path, so a wrong target does not show in the exit code. Only the
  // comparison with the recorded target catches it.
  server_.OnAny([](const RecordedRequest&) { return Reply::Json(200, R"({"data":[]})"); });
  for (const Case& c : cases) {
    RunResult result = Run(c.args);
    EXPECT_EQ(result.exit, 0) << ::testing::PrintToString(c.args) << result.err;
    // Requests pile up over the loop and last() is the newest. No two neighbouring cases share a
    // target, so a run that sent nothing would be caught by the target left from the case before
    // it.
    EXPECT_EQ(server_.last().target, Api(c.target)) << ::testing::PrintToString(c.args);
  }
}

// Covers arguments that must be refused while the command line is still being read. The message
// quotes the argument as it was typed.
TEST_F(ListE2E, FlagErrorsComeBeforeAnyRequest) {
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  // 9223372036854775808 is one more than the largest limit accepted in the query test, so it is
  // out of range rather than bad syntax. The filter flags are spelled with an underscore, which
  // makes --space-id unknown, and "spaces list" does not take --space_id either.
  const Case cases[] = {
      {{"cases", "list", "--limit", "ten"},
       "invalid argument \"ten\" for \"--limit\" flag: parsing \"ten\": invalid syntax"},
      {{"cases", "list", "--limit", "9223372036854775808"},
       "invalid argument \"9223372036854775808\" for \"--limit\" flag: parsing "
       "\"9223372036854775808\": value out of range"},
      {{"cases", "list", "--limit", "1.5"},
       "invalid argument \"1.5\" for \"--limit\" flag: parsing \"1.5\": invalid syntax"},
      {{"cases", "list", "--limit"}, "flag needs an argument: --limit"},
      {{"cases", "list", "--space-id", "S"}, "unknown flag: --space-id"},
      {{"files", "list", "--space-id", "S"}, "unknown flag: --space-id"},
      {{"spaces", "list", "--space_id", "S"}, "unknown flag: --space_id"},
      {{"spaces", "list", "-x"}, "unknown shorthand flag: 'x' in -x"},
      {{"spaces", "list", "x"}, "unknown command \"x\" for \"corvane spaces list\""},
      {{"users", "list", "a", "b"}, "unknown command \"a\" for \"corvane users list\""},
      // A flag error is reported before the argument count.
      {{"spaces", "list", "x", "--bogus"}, "unknown flag: --bogus"},
  };
  for (const Case& c : cases) {
    RunResult result = Run(c.args);
    EXPECT_EQ(result.exit, 1) << ::testing::PrintToString(c.args);
    EXPECT_EQ(result.out, "") << ::testing::PrintToString(c.args);
    EXPECT_EQ(EnvelopeMessage(result), c.message) << ::testing::PrintToString(c.args);
  }
  // Checked once for the whole table: the server keeps its requests across runs, so one sent by
  // any case above would still be here.
  EXPECT_TRUE(server_.requests().empty());
}

// The exit code follows the HTTP status: 404 gives 4 and 500 gives 1. A JSON error body goes to
// standard error re-indented with its own fields, while a body that is not JSON is replaced by an
// envelope that names the status.
TEST_F(ListE2E, ServiceErrorsKeepTheirBodyAndExitCode) {
  server_.On("GET", Api("/cases"), [](const RecordedRequest& request) {
    // Compares the whole query, so this branch is taken only while --space_id is the one parameter
    // sent.
    if (request.query == "space_id=gone") {
      return Reply::Json(404, R"({"error":{"code":"not_found","message":"no such space"}})");
    }
    return Reply::Plain(500, "<html>oops</html>");
  });
  RunResult missing = Run({"cases", "list", "--space_id", "gone"});
  EXPECT_EQ(missing.exit, 4);
  EXPECT_EQ(missing.out, "");
  EXPECT_EQ(missing.err,
            "{\n  \"error\": {\n    \"code\": \"not_found\",\n    \"message\": \"no such space\"\n"
            "  }\n}\n");
  RunResult broken = Run({"cases", "list"});
  EXPECT_EQ(broken.exit, 1);
  EXPECT_EQ(broken.out, "");
  EXPECT_EQ(
      broken.err,
      "{\n  \"error\": {\n    \"status\": 500,\n    \"message\": \"request failed (HTTP 500)\"\n"
      "  }\n}\n");
}

// A service of `pages` pages of two items each, p<n>a and p<n>b, linked by the cursors
// "k<n>"; records nothing beyond what the fake server keeps.
void ServePages(test::FakeServer& server, const std::string& path, int pages) {
  // The page count is captured by value because the handler is called after this function has
  // returned.
  server.On("GET", path, [pages](const RecordedRequest& request) {
    int page = 1;
    // "cursor=k" is 8 characters long, so the digits start at at + 8, and stoi stops at the first
    // character that is not a digit: "cursor=k2&limit=50" gives 2. A query without such a cursor
    // is answered with page 1.
    if (size_t at = request.query.find("cursor=k"); at != std::string::npos) {
      page = std::stoi(request.query.substr(at + 8));
    }
    std::string n = std::to_string(page);
    std::string body = R"({"data":[{"id":"p)" + n + R"(a"},{"id":"p)" + n + R"(b"}],)";
    // With pages = 2, page 1 links to "k2" and page 2 ends the walk with has_more false and a null
    // cursor. A page number past the end is also answered as a last page.
    body += page < pages ? R"("has_more":true,"next_cursor":"k)" + std::to_string(page + 1) + "\"}"
                         : R"("has_more":false,"next_cursor":null})";
    return Reply::Json(200, body);
  });
}

// The items of all pages are joined in order under a single "data", and the paging fields of the
// pages are dropped from the output.
TEST_F(ListE2E, AllWalksEveryPageOnOneConnection) {
  ServePages(server_, Api("/cases"), 2);
  RunResult result = Run({"cases", "list", "--all", "--limit", "50", "--space_id", "S"});
  EXPECT_EQ(result.exit, 0) << result.err;
  EXPECT_EQ(result.out,
            "{\n  \"data\": [\n    {\n      \"id\": \"p1a\"\n    },\n    {\n      \"id\": \"p1b\"\n"
            "    },\n    {\n      \"id\": \"p2a\"\n    },\n    {\n      \"id\": \"p2b\"\n    }\n"
            "  ]\n}\n");
  // The other flags are repeated on every page. Only the cursor is added, and it takes its sorted
  // place in front of limit.
  EXPECT_EQ(Targets(), (std::vector<std::string>{
                           "GET " + Api("/cases?limit=50&space_id=S"),
                           "GET " + Api("/cases?cursor=k2&limit=50&space_id=S"),
                       }));

  // Many pages: each request reuses the first connection.
  ServePages(server_, Api("/notes"), 40);
  // The server still holds the 2 requests of the first walk, so the second walk is counted from
  // here.
  size_t before = server_.requests().size();
  RunResult many = Run({"notes", "list", "--all"});
  ASSERT_EQ(many.exit, 0) << many.err;
  EXPECT_NE(many.out.find("\"p40b\""), std::string::npos);
  std::vector<RecordedRequest> requests = server_.requests();
  // Must stop the test on a mismatch, since the loop below reads requests[before].
  ASSERT_EQ(requests.size(), before + 40);
  for (size_t i = before; i < requests.size(); ++i) {
    // Compared with the first request of this run, not of the earlier one: that was another
    // process with a connection of its own.
    EXPECT_EQ(requests[i].connection, requests[before].connection) << "request " << i - before;
  }
}

// The given cursor replaces only the starting point. Of the 3 pages, k2 and k3 are asked for and
// page 1 never is.
TEST_F(ListE2E, AllStartsAtTheGivenCursor) {
  ServePages(server_, Api("/spaces"), 3);
  RunResult result = Run({"spaces", "list", "--all", "--cursor", "k2"});
  EXPECT_EQ(result.exit, 0) << result.err;
  EXPECT_EQ(Targets(), (std::vector<std::string>{"GET " + Api("/spaces?cursor=k2"),
                                                 "GET " + Api("/spaces?cursor=k3")}));
  EXPECT_EQ(result.out.find("p1a"), std::string::npos);
  EXPECT_NE(result.out.find("p3b"), std::string::npos);
}

// The walk goes on only if has_more is true and next_cursor is a non-empty string. Each of the
// five pages breaks one half of that rule: has_more is false or absent, or the cursor is null,
// empty or absent.
TEST_F(ListE2E, AllStopsAtTheLastPage) {
  // Each first page ends the walk; the items show as compacted and HTML-escaped.
  const std::string last_pages[] = {
      R"({"data":[{"x":"<&>"}],"has_more":false,"next_cursor":"ignored"})",
      R"({"data":[{"x":"<&>"}],"has_more":true,"next_cursor":null})",
      R"({"data":[{"x":"<&>"}],"has_more":true,"next_cursor":""})",
      R"({"data":[{"x":"<&>"}],"has_more":true})",
      R"({"data":[{"x":"<&>"}],"next_cursor":"k2"})",
  };
  for (const std::string& page : last_pages) {
    server_.On("GET", Api("/agents"),
               [&page](const RecordedRequest&) { return Reply::Json(200, page); });
    size_t before = server_.requests().size();
    RunResult result = Run({"agents", "list", "--all"});
    EXPECT_EQ(result.exit, 0) << page << result.err;
    EXPECT_EQ(result.out,
              "{\n  \"data\": [\n    {\n      \"x\": \"\\u003c\\u0026\\u003e\"\n"
              "    }\n  ]\n}\n")
        << page;
    // Exactly one request: a page that offers a cursor without has_more being true must not be
    // followed.
    EXPECT_EQ(server_.requests().size(), before + 1) << page;
  }
  // A reply of null, or pages without items, give an empty list, never null.
  for (const char* empty : {"null", R"({"has_more":false})", R"({"data":null})"}) {
    server_.On("GET", Api("/agents"),
               [empty](const RecordedRequest&) { return Reply::Json(200, empty); });
    RunResult result = Run({"agents", "list", "--all"});
    EXPECT_EQ(result.exit, 0) << empty;
    EXPECT_EQ(result.out, "{\n  \"data\": []\n}\n") << empty;
  }
}

// The first page is always good and holds an item, so empty standard output proves that items
// already received are not printed once a later page fails.
TEST_F(ListE2E, AllFailsWholeWhenAPageFails) {
  struct Case {
    Reply second;
    int exit;
    std::string message;  // empty: the service's body is printed instead of an envelope
  };
  // The decoding cases each give one part the wrong type, such as has_more as the string "true".
  // In the last case the page asked for with k2 names k2 again as the next one. The walk must
  // notice that and fail, or it would ask for the same page for ever.
  const Case cases[] = {
      {Reply::Plain(200, "<!doctype html><p>login</p>"), 1,
       "decoding page: invalid character '<' looking for beginning of value"},
      {Reply::Json(200, R"({"data":[],"has_more":"true"})"), 1,
       "decoding page: cannot unmarshal string into field \"has_more\" of type bool"},
      {Reply::Json(200, R"([1,2])"), 1, "decoding page: cannot unmarshal array into an object"},
      {Reply::Json(200, R"({"data":{"id":1}})"), 1,
       "decoding page: cannot unmarshal object into field \"data\" of type array"},
      {Reply::Json(404, R"({"error":{"code":"gone","message":"cursor expired"}})"), 4, ""},
      {Reply::Json(200, R"({"data":[{"id":"again"}],"has_more":true,"next_cursor":"k2"})"), 1,
       "cursor \"k2\" repeated: the service is paging in a loop"},
  };
  for (const Case& c : cases) {
    server_.On("GET", Api("/spaces"), [&c](const RecordedRequest& request) {
      // --all adds no parameter of its own, so the first request has an empty query and any later
      // one carries the cursor.
      if (request.query.empty()) {
        return Reply::Json(200, R"({"data":[{"id":"p1"}],"has_more":true,"next_cursor":"k2"})");
      }
      return c.second;
    });
    RunResult result = Run({"spaces", "list", "--all"});
    EXPECT_EQ(result.exit, c.exit) << c.second.body;
    EXPECT_EQ(result.out, "") << c.second.body;  // no partial list
    // For an error status the service's own body is reported, so there is no envelope message to
    // compare.
    if (c.message.empty()) {
      EXPECT_EQ(result.err,
                "{\n  \"error\": {\n    \"code\": \"gone\",\n"
                "    \"message\": \"cursor expired\"\n  }\n}\n");
    } else {
      EXPECT_EQ(EnvelopeMessage(result), c.message) << c.second.body;
    }
  }
}

TEST_F(ListE2E, AllIntoAFileIsWrittenWhileThePagesArriveAndTakenBackOnFailure) {
  // 20 pages of 50 records of about 1 KB: far past the size at which the document is written
  // while it arrives, so part of it is in the file before the last page is asked for. The last
  // page fails in the last round.
  test::TempDir tmp;
  const std::string path = tmp.Path("cases.json");
  // Atomic because the handler runs on the server's side while the test body sets and reads the
  // same flags.
  std::atomic<bool> watch_file = false, written_early = false, last_fails = false;
  server_.On("GET", Api("/cases"), [&](const RecordedRequest& request) {
    // With --all as the only flag, the cursor is the whole query, so its number starts after the 8
    // characters of "cursor=k": "cursor=k12" gives page 12.
    const size_t page = request.query.empty() ? 1 : std::stoul(request.query.substr(8));
    if (page == 20 && watch_file) {
      // Holds the last page back until the command has written something to the file. The command
      // cannot have the whole document by then, so growth proves early writing. After 10 seconds
      // the page is sent anyway, and the test fails on written_early instead of hanging.
      const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
      while (!written_early && std::chrono::steady_clock::now() < give_up) {
        struct stat st {};
        // The file starts with the 7 bytes "before\n", so only a size above 7 means that output
        // has reached it.
        written_early = ::stat(path.c_str(), &st) == 0 && st.st_size > 7;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
    }
    // Comes after the wait, so by the time the failure is sent part of the document is in the file
    // and there is something to take back.
    if (page == 20 && last_fails) {
      return Reply::Json(404, R"({"error":{"code":"gone","message":"cursor expired"}})");
    }
    std::string body = R"({"data":[)";
    for (int i = 0; i < 50; ++i) {
      body += (i == 0 ? "" : ",") + std::string(R"({"id":"c)") + std::to_string(page) + "_" +
              std::to_string(i) + R"(","text":")" + std::string(1000, 'x') + R"("})";
    }
    body += page < 20 ? R"(],"has_more":true,"next_cursor":"k)" + std::to_string(page + 1) + "\"}"
                      : R"(],"has_more":false})";
    return Reply::Json(200, body);
  });
  auto read = [](const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  };

  // The piped run supplies the text expected in the file. It has to come before watch_file is set,
  // because nothing writes to the path during it and page 20 would wait out the full 10 seconds.
  RunResult piped = Run({"cases", "list", "--all"});
  ASSERT_EQ(piped.exit, 0) << piped.err;
  // The 1000 texts alone make 1,000,000 bytes, and the ids and indentation take the output past
  // 1,048,576.
  ASSERT_GT(piped.out.size(), size_t{1} << 20);
  watch_file = true;
  RunResult into_file = RunRedirected(path, {"cases", "list", "--all"});
  EXPECT_EQ(into_file.exit, 0) << into_file.err;
  EXPECT_TRUE(written_early) << "nothing was in the file before the last page";
  // The output is added after what the file already held and equals the piped text byte for byte.
  // Comparing inside EXPECT_TRUE keeps a failure message to a byte count instead of two strings of
  // a megabyte.
  EXPECT_TRUE(read(path) == "before\n" + piped.out) << read(path).size() << " bytes in the file";

  // Has to be cleared, or the value left from the round before would skip the wait and make the
  // check below pass without proof.
  written_early = false;
  last_fails = true;
  into_file = RunRedirected(path, {"cases", "list", "--all"});
  EXPECT_EQ(into_file.exit, 4);
  EXPECT_TRUE(written_early) << "nothing was in the file before the last page";
  EXPECT_TRUE(read(path) == "before\n") << read(path).size() << " bytes in the file";
}

}  // namespace
}  // namespace corvane
