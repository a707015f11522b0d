// The list tools within a budget against a scripted service: cursors followed to the end lose
// and repeat no record, all=true ends at the budget, one record too large comes cut.
#include "mcp/paged_list.h"

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <nlohmann/json.hpp>

#include "mcp/tool_result.h"
#include "support/fake_server.h"

namespace corvane::mcp {
namespace {

// The value of `name` in the query string `query` ("" when absent); values here need no
// decoding.
std::string QueryValue(const std::string& query, const std::string& name) {
  size_t at = ("&" + query).find("&" + name + "=");
  if (at == std::string::npos) {
    return "";
  }
  size_t begin = at + name.size() + 1;
  return query.substr(begin, query.find('&', begin) - begin);
}

// The service's page size when no limit is asked for.
constexpr size_t kServicePage = 20;

// A service of `count` spaces whose names are `name_size` bytes; cursors are "c<index>".
// With `endless`, every page has more and a fresh cursor, however far it goes.
class FakeSpaces {
 public:
  FakeSpaces(int count, size_t name_size, bool endless = false) {
    server_.On("GET", "/api/v1/public/spaces", [=](const test::RecordedRequest& request) {
      std::string cursor = QueryValue(request.query, "cursor");
      std::string limit = QueryValue(request.query, "limit");
      int start = cursor.empty() ? 0 : std::stoi(cursor.substr(1));
      int size = limit.empty() ? static_cast<int>(kServicePage) : std::stoi(limit);
      int end = endless ? start + size : std::min(count, start + size);
      nlohmann::json page = {{"data", nlohmann::json::array()}};
      for (int i = start; i < end; ++i) {
        page["data"].push_back({{"id", "spc_" + std::to_string(i)},
                                {"name", std::string(name_size, 'n')},
                                {"visibility", "private"}});
      }
      page["has_more"] = endless || end < count;
      page["next_cursor"] =
          page["has_more"] ? nlohmann::json("c" + std::to_string(end)) : nlohmann::json(nullptr);
      return test::Reply::Json(200, page.dump());
    });
  }

  // One call of spaces_list with `args`; the document and the members cut.
  nlohmann::json List(const std::string& args, size_t budget,
                      std::vector<std::string>* cut = nullptr) {
    std::vector<Tool> tools = Catalogue({.toolsets = {"spaces"}});
    Result<Arguments> checked = Arguments::Check(tools[0], args);
    EXPECT_TRUE(checked) << checked.error().message();
    std::vector<std::string> cut_here;
    size_t before = server_.requests().size();
    Result<std::string> document = ListWithinBudget(tools[0], *checked, api_, budget, cut_here);
    requests_ = server_.requests().size() - before;
    EXPECT_TRUE(document) << document.error().message();
    // The whole result, as the agent gets it, keeps to the budget.
    std::string result = ToolResult(document, kRevisions[0], {.budget = budget});
    EXPECT_LE(result.size(), budget);
    if (cut != nullptr) {
      *cut = cut_here;
    }
    return nlohmann::json::parse(document.value_or("null"));
  }

  size_t requests() const { return requests_; }

 private:
  test::FakeServer server_;
  client::Client api_ = client::New(server_.url(), "k", std::chrono::seconds(30));
  size_t requests_ = 0;
};

// Follows next_cursor from the first page to the last; returns how many times each id came.
std::map<std::string, int> FollowToTheEnd(FakeSpaces& spaces, const std::string& more_args,
                                          size_t budget) {
  std::map<std::string, int> seen;
  std::string cursor;
  for (int calls = 0; calls < 1000; ++calls) {
    std::string args = "{" + more_args;
    if (!cursor.empty()) {
      args += std::string(more_args.empty() ? "" : ",") + R"("cursor":")" + cursor + "\"";
    }
    nlohmann::json page = spaces.List(args + "}", budget);
    // A page cut by the budget costs one more request than its pages.
    size_t pages = (page["data"].size() + kServicePage - 1) / kServicePage;
    EXPECT_LE(spaces.requests(), std::max<size_t>(pages, 1) + 1);
    EXPECT_FALSE(page["data"].empty()) << "every call makes progress";
    for (const auto& record : page["data"]) {
      ++seen[record["id"]];
    }
    if (!page["has_more"].get<bool>()) {
      EXPECT_TRUE(page["next_cursor"].is_null());
      return seen;
    }
    cursor = page["next_cursor"];
  }
  ADD_FAILURE() << "the cursors never ended";
  return seen;
}

TEST(PagedListTest, CursorsFollowedToTheEndGiveEveryRecordOnce) {
  struct Case {
    const char* name;
    std::string args;
    size_t budget;
  };
  const Case cases[] = {
      {"pages of 20 that do not fit", "", 4096},
      {"a limit the budget cuts further", R"("limit":50)", 3000},
      {"all pages until the budget", R"("all":true)", 8192},
      {"all pages at the default budget", R"("all":true)", kDefaultBudget},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeSpaces spaces(137, 200);
    std::map<std::string, int> seen = FollowToTheEnd(spaces, c.args, c.budget);
    EXPECT_EQ(seen.size(), 137u);
    for (const auto& [id, times] : seen) {
      EXPECT_EQ(times, 1) << id;
    }
  }
}

TEST(PagedListTest, APageThatFitsIsOneRequestAndUntouched) {
  FakeSpaces spaces(5, 10);
  nlohmann::json page = spaces.List("{}", kDefaultBudget);
  EXPECT_EQ(spaces.requests(), 1u);
  EXPECT_EQ(page["data"].size(), 5u);
  EXPECT_EQ(page["has_more"], false);
  EXPECT_EQ(page["data"][0]["name"], "nnnnnnnnnn");
}

TEST(PagedListTest, AllEndsAtTheBudgetWhenTheServiceNeverDoes) {
  FakeSpaces endless(0, 100, /*endless=*/true);
  nlohmann::json page = endless.List(R"({"all":true})", 16384);
  EXPECT_EQ(page["has_more"], true);
  EXPECT_FALSE(page["data"].empty());
  std::string last = page["data"].back()["id"];
  EXPECT_EQ(page["next_cursor"], "c" + std::to_string(std::stoi(last.substr(4)) + 1))
      << "the cursor goes on right after the last record";
}

TEST(PagedListTest, OneRecordLargerThanTheBudgetComesCut) {
  FakeSpaces spaces(3, 50000);
  std::vector<std::string> cut;
  nlohmann::json page = spaces.List("{}", 8192, &cut);
  ASSERT_EQ(page["data"].size(), 1u);
  EXPECT_EQ(page["data"][0]["id"], "spc_0");
  std::string name = page["data"][0]["name"];
  EXPECT_TRUE(name.ends_with(std::string(kCutMark))) << name.size();
  EXPECT_EQ(page["data"][0]["visibility"], "private") << "short strings stay whole";
  EXPECT_EQ(cut, std::vector<std::string>{"name"});
  EXPECT_EQ(page["next_cursor"], "c1");
}

TEST(PagedListTest, FieldsKeepOnlyTheMembersAskedForAndTheID) {
  FakeSpaces spaces(2, 10);
  nlohmann::json page = spaces.List(R"({"fields":["visibility"]})", kDefaultBudget);
  ASSERT_EQ(page["data"].size(), 2u);
  EXPECT_EQ(page["data"][0], nlohmann::json({{"id", "spc_0"}, {"visibility", "private"}}));
}

}  // namespace
}  // namespace corvane::mcp
