// A large reply, re-indented while it arrives: printed exactly as the whole document would be,
// announced or not, JSON or not; one that breaks off mid-way prints nothing. Redirected to a
// file, it is written there while it arrives, and a failure leaves the file as it was.
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "base/writer.h"
#include "data_fixture.h"
#include "output/output.h"
#include "support/temp_dir.h"

namespace corvane {
namespace {

using test::RecordedRequest;
using test::Reply;
using test::RunResult;

// About 3 MiB of records, far past the size at which a reply is re-indented on a second thread.
std::string LargeList() {
  std::string list = R"({"data":[)";
  for (int i = 0; i < 20000; ++i) {
    list += (i == 0 ? "" : ",") + std::string(R"({"id":"spc_)") + std::to_string(i) +
            R"(","name":"Space \"déjà\"\tvu","stats":{"cases":12,"ratio":0.25,"tags":[]},)" +
            R"("archived":false,"owner_id":null,"notes":"a line\nanother line of notes"})";
  }
  return list + R"(],"has_more":false,"next_cursor":null})";
}

std::string Pretty(const std::string& document) {
  StringWriter out;
  EXPECT_TRUE(output::JSON(out, document));
  return out.text();
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST_F(DataE2E, ALargeReplyPrintsAsTheWholeDocument) {
  const std::string list = LargeList();
  struct Case {
    const char* name;
    Reply reply;
    std::string out;
  };
  Reply compressed = Reply::Json(200, list);
  compressed.gzip = true;  // no length announced: the buffers grow while the reply arrives
  const Case cases[] = {
      {"announced", Reply::Json(200, list), Pretty(list)},
      {"unannounced", compressed, Pretty(list)},
  };
  test::TempDir tmp;
  const std::string path = tmp.Path("spaces.json");
  for (const Case& c : cases) {
    // The handler keeps its own copy: the server's threads outlive this loop's variables.
    server_.On("GET", Api("/spaces/s_1"),
               [reply = c.reply](const RecordedRequest&) { return reply; });
    RunResult result = Run({"spaces", "get", "s_1"});
    EXPECT_EQ(result.exit, 0) << c.name << ": " << result.err;
    EXPECT_TRUE(result.out == c.out) << c.name << ": " << result.out.size() << " bytes printed";

    // Redirected to a file (written while it arrives).
    result = RunRedirected(path, {"spaces", "get", "s_1"});
    EXPECT_EQ(result.exit, 0) << c.name << ": " << result.err;
    EXPECT_TRUE(ReadFile(path) == "before\n" + c.out) << c.name << ", to a file";
  }
}

TEST_F(DataE2E, ALargeReplyThatIsNotJSONPrintsNothing) {
  // Found not to be JSON at its very end, after megabytes were written to a file.
  const std::string not_json = LargeList() + " <!-- cached -->";
  server_.On("GET", Api("/spaces/s_1"),
             [&not_json](const RecordedRequest&) { return Reply::Json(200, not_json); });
  RunResult result = Run({"spaces", "get", "s_1"});
  EXPECT_EQ(result.exit, 1);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(EnvelopeMessage(result), "the reply is not JSON (HTTP 200)");

  test::TempDir tmp;
  const std::string path = tmp.Path("spaces.json");
  result = RunRedirected(path, {"spaces", "get", "s_1"});
  EXPECT_EQ(result.exit, 1);
  EXPECT_EQ(EnvelopeMessage(result), "the reply is not JSON (HTTP 200)");
  EXPECT_TRUE(ReadFile(path) == "before\n") << ReadFile(path).size() << " bytes";
}

TEST_F(DataE2E, ALargeReplyThatBreaksOffPrintsNothing) {
  const std::string list = LargeList();
  test::TempDir tmp;
  const std::string path = tmp.Path("spaces.json");
  for (uint64_t cut : {uint64_t{100} << 10, uint64_t{list.size() / 2}, uint64_t{list.size() - 1}}) {
    Reply reply = Reply::Json(200, list);
    reply.close_after = cut;
    server_.On("GET", Api("/spaces/s_1"), [reply](const RecordedRequest&) { return reply; });
    const std::string message = "unexpected EOF: transfer closed with " +
                                std::to_string(list.size() - cut) + " bytes remaining to read";
    RunResult result = Run({"spaces", "get", "s_1"});
    EXPECT_EQ(result.exit, 1) << cut;
    EXPECT_EQ(result.out, "") << cut;
    EXPECT_EQ(EnvelopeMessage(result), message) << cut;

    // Redirected to a file, what was written of it is taken back.
    result = RunRedirected(path, {"spaces", "get", "s_1"});
    EXPECT_EQ(result.exit, 1) << cut;
    EXPECT_EQ(EnvelopeMessage(result), message) << cut;
    EXPECT_TRUE(ReadFile(path) == "before\n") << cut << ": " << ReadFile(path).size() << " bytes";
  }
}

TEST_F(DataE2E, ALargeReplyIntoTheFileOfStandardErrorComesWholeAfterTheTrace) {
  // "> log 2>&1" with a trace: the trace's closing lines must not land inside the document.
  const std::string list = LargeList();
  server_.On("GET", Api("/spaces/s_1"),
             [list](const RecordedRequest&) { return Reply::Json(200, list); });
  test::TempDir tmp;
  const std::string path = tmp.Path("log");
  RunResult result =
      RunRedirected(path, {"spaces", "get", "s_1"}, "", "2>&1", {{"CORVANE_DEBUG", "api"}});
  EXPECT_EQ(result.exit, 0) << result.err;
  const std::string log = ReadFile(path);
  const std::string pretty = Pretty(list);
  ASSERT_GT(log.size(), pretty.size());
  EXPECT_TRUE(log.compare(log.size() - pretty.size(), pretty.size(), pretty) == 0)
      << "the document is not whole at the end of the log";
  EXPECT_NE(log.find("\n* bytes: "), std::string::npos);
}

TEST_F(DataE2E, ALargeReplyThatDoesNotFitInItsFileLeavesTheFileAsItWas) {
  // A file size limit of 1 MiB (a full disk fails the same way): the failed write is the error,
  // and what was written is taken back.
  server_.On("GET", Api("/spaces/s_1"),
             [](const RecordedRequest&) { return Reply::Json(200, LargeList()); });
  test::TempDir tmp;
  const std::string path = tmp.Path("spaces.json");
  RunResult result =
      RunRedirected(path, {"spaces", "get", "s_1"}, "trap '' XFSZ; ulimit -f 2048 || exit 99;");
  EXPECT_EQ(result.exit, 1) << result.err;
  EXPECT_EQ(EnvelopeMessage(result), "write /dev/stdout: file too large");
  EXPECT_TRUE(ReadFile(path) == "before\n") << ReadFile(path).size() << " bytes in the file";
}

}  // namespace
}  // namespace corvane
