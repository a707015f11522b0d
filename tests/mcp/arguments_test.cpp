// Checking tool-call arguments against a tool's parameters.
#include "mcp/arguments.h"

#include <gtest/gtest.h>

namespace corvane::mcp {
namespace {

// Looks tools up in one catalogue, passes raw JSON argument text through Arguments::Check, and
// compares either the values read back or the exact error message. The catalogue is built once, on
// first use, with filesRoot set, and lives until the program ends, so the references handed out
// stay valid. An unknown name records a failure and yields the first tool: the caller still gets a
// real object, and the test fails anyway.
const Tool& FindTool(const std::string& name) {
  static const std::vector<Tool> tools = Catalogue({.filesRoot = true});
  for (const Tool& tool : tools) {
    if (tool.name == name) {
      return tool;
    }
  }
  ADD_FAILURE() << "no tool " << name;
  return tools.front();
}

TEST(ArgumentsTest, GoodArgumentsAreRead) {
  Result<Arguments> list = Arguments::Check(
      FindTool("cases_list"), R"({"limit":5,"all":true,"sort":"updated_at","space_id":"spc_1"})");
  ASSERT_TRUE(list) << list.error().message();
  EXPECT_EQ(list->Integer("limit"), 5);
  EXPECT_TRUE(list->Flag("all"));
  EXPECT_EQ(list->Text("sort"), "updated_at");
  EXPECT_EQ(list->Text("space_id"), "spc_1");
  // An argument that was not given reads as empty text, while Integer gives a value that tests
  // false; neither lookup is an error.
  EXPECT_EQ(list->Text("cursor"), "");
  EXPECT_FALSE(list->Integer("missing"));

  Result<Arguments> update =
      Arguments::Check(FindTool("spaces_update"), R"({"id":"s\u0031","data":{ "name" : "x\"y" }})");
  ASSERT_TRUE(update) << update.error().message();
  EXPECT_EQ(update->Text("id"), "s1");
  EXPECT_EQ(update->Text("data"), R"({"name":"x\"y"})");

  EXPECT_TRUE(Arguments::Check(FindTool("users_me"), "{}"));
  // 20.0 has a fraction part but a whole value, so it passes as an integer; 2.5 is refused in the
  // next test.
  EXPECT_TRUE(Arguments::Check(FindTool("spaces_list"), R"({"limit":20.0})"));
}

TEST(ArgumentsTest, BadArgumentsNameTheMember) {
  struct Case {
    const char* tool;
    const char* args;
    const char* message;
  };
  // A null is refused even for an optional argument such as cursor, so null is not a way to leave
  // one out. 1e400 is beyond the range of a double and gets the same message as 2.5.
  const Case cases[] = {
      {"spaces_get", "{}", "missing required argument \"id\" for tool spaces_get"},
      {"spaces_get", R"({"id":null})", "argument \"id\" must be a string, not null"},
      {"cases_list", R"({"cursor":null})", "argument \"cursor\" must be a string, not null"},
      {"spaces_list", R"({"limit":null})", "argument \"limit\" must be an integer, not null"},
      {"spaces_list", R"({"all":null})", "argument \"all\" must be a boolean, not null"},
      {"spaces_create", R"({"data":null})", "argument \"data\" must be an object, not null"},
      {"spaces_get", R"({"id":""})", "argument \"id\" must not be empty"},
      {"spaces_get", R"({"id":12})", "argument \"id\" must be a string, not a number"},
      {"spaces_get", R"({"id":"a","extra":1})",
       "unknown argument \"extra\" for tool spaces_get (it takes id, fields, max_bytes)"},
      {"users_me", R"({"id":"a"})",
       "unknown argument \"id\" for tool users_me (it takes no arguments)"},
      {"spaces_list", R"({"limit":"5"})", "argument \"limit\" must be an integer, not a string"},
      {"spaces_list", R"({"limit":2.5})", "argument \"limit\" must be an integer, not a number"},
      {"spaces_list", R"({"limit":1e400})", "argument \"limit\" must be an integer, not a number"},
      {"spaces_list", R"({"limit":0})", "argument \"limit\" must be at least 1"},
      {"spaces_list", R"({"all":"yes"})", "argument \"all\" must be a boolean, not a string"},
      {"cases_list", R"({"direction":"up"})", "argument \"direction\" must be one of asc, desc"},
      {"spaces_create", R"({"data":[1]})", "argument \"data\" must be an object, not an array"},
      {"spaces_create", R"({"data":"{}"})", "argument \"data\" must be an object, not a string"},
      {"spaces_create", "[]", "\"arguments\" must be an object"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.tool) + " " + c.args);
    Result<Arguments> args = Arguments::Check(FindTool(c.tool), c.args);
    ASSERT_FALSE(args);
    EXPECT_EQ(args.error().message(), c.message);
  }
}

}  // namespace
}  // namespace corvane::mcp
