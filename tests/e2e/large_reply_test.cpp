// A large reply, re-indented while it arrives: printed exactly as the whole document would be,
// announced or not, JSON or not; one that breaks off mid-way prints nothing.
#include <string>

#include <gtest/gtest.h>

#include "base/writer.h"
#include "data_fixture.h"
#include "output/output.h"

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

TEST_F(DataE2E, ALargeReplyPrintsAsTheWholeDocument) {
  const std::string list = LargeList();
  const std::string not_json = list + " <!-- cached -->";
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
      {"not JSON", Reply::Json(200, not_json), not_json + "\n"},
  };
  for (const Case& c : cases) {
    // The handler keeps its own copy: the server's threads outlive this loop's variables.
    server_.On("GET", Api("/spaces/s_1"),
               [reply = c.reply](const RecordedRequest&) { return reply; });
    RunResult result = Run({"spaces", "get", "s_1"});
    EXPECT_EQ(result.exit, 0) << c.name << ": " << result.err;
    EXPECT_TRUE(result.out == c.out) << c.name << ": " << result.out.size() << " bytes printed";
  }
}

TEST_F(DataE2E, ALargeReplyThatBreaksOffPrintsNothing) {
  const std::string list = LargeList();
  for (uint64_t cut : {uint64_t{100} << 10, uint64_t{list.size() - 1}}) {
    Reply reply = Reply::Json(200, list);
    reply.close_after = cut;
    server_.On("GET", Api("/spaces/s_1"), [reply](const RecordedRequest&) { return reply; });
    RunResult result = Run({"spaces", "get", "s_1"});
    EXPECT_EQ(result.exit, 1) << cut;
    EXPECT_EQ(result.out, "") << cut;
    EXPECT_EQ(EnvelopeMessage(result), "unexpected EOF: transfer closed with " +
                                           std::to_string(list.size() - cut) +
                                           " bytes remaining to read")
        << cut;
  }
}

}  // namespace
}  // namespace corvane
