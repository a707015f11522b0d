// Running tools against a scripted service: what a call returns whatever the service's reply.
#include "mcp/call.h"

#include <gtest/gtest.h>

#include <chrono>

#include "support/fake_server.h"

namespace corvane::mcp {
namespace {

const Tool& FindTool(const std::vector<Tool>& tools, std::string_view name) {
  for (const Tool& tool : tools) {
    if (tool.name == name) {
      return tool;
    }
  }
  ADD_FAILURE() << "no tool " << name;
  return tools.front();
}

TEST(RunToolTest, DeleteConfirmsTheSameWayWhateverTheServiceReplies) {
  // The outputSchema of a delete promises {"id","deleted"}: a reply with a body keeps to it too.
  for (const test::Reply& reply : {test::Reply::Plain(204), test::Reply::Json(200, R"({"x":1})")}) {
    test::FakeServer server;
    server.On("DELETE", "/api/v1/public/spaces/spc_1",
              [&](const test::RecordedRequest&) { return reply; });
    client::Client api = client::New(server.url(), "k", std::chrono::seconds(30));
    std::vector<Tool> tools = Catalogue({});
    const Tool& tool = FindTool(tools, "spaces_delete");
    Result<Arguments> args = Arguments::Check(tool, R"({"id":"spc_1"})");
    ASSERT_TRUE(args);
    Budgeted budget{.bytes = 65536};
    Result<std::string> outcome = RunTool(tool, *args, api, FilesRoots(), budget);
    ASSERT_TRUE(outcome) << outcome.error().message();
    EXPECT_EQ(*outcome, R"({"id":"spc_1","deleted":true})");
  }
}

}  // namespace
}  // namespace corvane::mcp
