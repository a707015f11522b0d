// ListAll: cursor walks, stop rules, the aggregated document and its failures.
#include <gtest/gtest.h>

#include <atomic>
#include <map>

#include "client/client.h"
#include "client_fixture.h"
#include "support/process_limits.h"

namespace corvane::client {
namespace {

using test::RecordedRequest;
using test::Reply;

class PagingTest : public ClientFixture {
 protected:
  // Answers GET /cases by the cursor the request carries ("" for none).
  void ServePages(std::map<std::string, std::string> pages) {
    server_.On("GET", "/api/v1/public/cases", [pages](const RecordedRequest& request) {
      std::string cursor;
      size_t at = request.query.find("cursor=");
      if (at != std::string::npos) {
        cursor = request.query.substr(at + 7, request.query.find('&', at) - at - 7);
      }
      auto page = pages.find(cursor);
      if (page == pages.end()) return Reply::Json(404, R"({"error":{"message":"no page"}})");
      return Reply::Json(200, page->second);
    });
  }
};

TEST_F(PagingTest, OnePageWhenNothingMore) {
  ServePages({{"", R"({"data":[{"id":1}],"has_more":false,"next_cursor":"c2"})"}});
  auto all = client_.ListAll("cases", nullptr);
  ASSERT_TRUE(all) << all.error().message();
  EXPECT_EQ(*all, R"({"data":[{"id":1}]})");
  EXPECT_EQ(server_.requests().size(), 1u);
}

TEST_F(PagingTest, StopsWithoutACursorToFollow) {
  for (const char* page : {R"({"data":[1],"has_more":true,"next_cursor":null})",
                           R"({"data":[1],"has_more":true,"next_cursor":""})",
                           R"({"data":[1],"has_more":true})", R"({"data":[1]})"}) {
    ServePages({{"", page}});
    auto all = client_.ListAll("cases", nullptr);
    ASSERT_TRUE(all) << page << ": " << all.error().message();
    EXPECT_EQ(*all, R"({"data":[1]})");
  }
  EXPECT_EQ(server_.requests().size(), 4u);
}

TEST_F(PagingTest, FollowsCursorsKeepingEveryOtherParameter) {
  ServePages({{"", R"({"data":[{"id":1},{"id":2}],"has_more":true,"next_cursor":"c/2"})"},
              {"c%2F2", R"({"data":[{"id":3},{"id":4}],"has_more":false,"next_cursor":"x"})"}});
  Query query;
  query.Set("limit", "2");
  query.Set("space_id", "s 1");
  auto all = client_.ListAll("cases", &query);
  ASSERT_TRUE(all) << all.error().message();
  EXPECT_EQ(*all, R"({"data":[{"id":1},{"id":2},{"id":3},{"id":4}]})");
  auto requests = server_.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].target, "/api/v1/public/cases?limit=2&space_id=s+1");
  EXPECT_EQ(requests[1].target, "/api/v1/public/cases?cursor=c%2F2&limit=2&space_id=s+1");
  EXPECT_EQ(requests[1].Header("Authorization"), std::string("Bearer ") + kKey);
  ASSERT_NE(query.Get("cursor"), nullptr);
  EXPECT_EQ(*query.Get("cursor"), "c/2");
}

TEST_F(PagingTest, StartsAtTheCallersCursor) {
  ServePages({{"mine", R"({"data":[7],"has_more":false})"}});
  Query query;
  query.Set("cursor", "mine");
  auto all = client_.ListAll("cases", &query);
  ASSERT_TRUE(all) << all.error().message();
  EXPECT_EQ(*all, R"({"data":[7]})");
  EXPECT_EQ(server_.last().target, "/api/v1/public/cases?cursor=mine");
}

TEST_F(PagingTest, EmptyResultsGiveAnEmptyArray) {
  for (const char* page : {R"({"has_more":false})", R"({"data":null})", R"({"data":[]})", "null",
                           R"({"other":{"data":[1]}})"}) {
    ServePages({{"", page}});
    auto all = client_.ListAll("cases", nullptr);
    ASSERT_TRUE(all) << page << ": " << all.error().message();
    EXPECT_EQ(*all, R"({"data":[]})") << page;
  }
  ServePages({{"", R"({"has_more":true,"next_cursor":"b"})"}, {"b", R"({"data":[2]})"}});
  EXPECT_EQ(*client_.ListAll("cases", nullptr), R"({"data":[2]})");
}

TEST_F(PagingTest, PagesWithoutItemsAmongOthersLeaveNoStraySeparator) {
  ServePages({{"", R"({"data":[ ],"has_more":true,"next_cursor":"b"})"},
              {"b", R"({"data":[ 1 ,
                 2 ],"has_more":true,"next_cursor":"c"})"},
              {"c", R"({"data":null,"has_more":true,"next_cursor":"d"})"},
              {"d", R"({"data":[[]],"has_more":true,"next_cursor":"e"})"},
              {"e", R"({"data":[],"has_more":true,"next_cursor":"f"})"},
              {"f", R"({"data":[{"a":[ ]}]})"}});
  auto all = client_.ListAll("cases", nullptr);
  ASSERT_TRUE(all) << all.error().message();
  EXPECT_EQ(*all, R"({"data":[1,2,[],{"a":[]}]})");
}

TEST_F(PagingTest, ItemsAreCompactedWithTheirEscapes) {
  ServePages({{"",
               "{\"data\":[{\n  \"name\" : \"a<b>&c\",\n  \"e\": \"\\u00e9 \xe2\x80\xa8\","
               "\n  \"n\": 1.50e3, \"z\":[ ] }\n]}"}});
  auto all = client_.ListAll("cases", nullptr);
  ASSERT_TRUE(all) << all.error().message();
  EXPECT_EQ(*all,
            R"({"data":[{"name":"a\u003cb\u003e\u0026c","e":"\u00e9 \u2028","n":1.50e3,"z":[]}]})");
}

TEST_F(PagingTest, RepliesThatAreNotPages) {
  struct Case {
    const char* body;
    const char* message;
  };
  const Case cases[] = {
      {R"({"data":[1],"has_more":"true","next_cursor":"b"})",
       R"(decoding page: cannot unmarshal string into field "has_more" of type bool)"},
      {R"({"data":{"id":1}})",
       R"(decoding page: cannot unmarshal object into field "data" of type array)"},
      {R"({"data":[],"has_more":true,"next_cursor":5})",
       R"(decoding page: cannot unmarshal number into field "next_cursor" of type string)"},
      {R"([{"id":1}])", "decoding page: cannot unmarshal array into an object"},
  };
  for (const Case& c : cases) {
    ServePages({{"", c.body}});
    auto all = client_.ListAll("cases", nullptr);
    ASSERT_FALSE(all) << c.body;
    EXPECT_EQ(all.error().message(), c.message);
  }
  ServePages({{"", "<html>"}});
  auto html = client_.ListAll("cases", nullptr);
  ASSERT_FALSE(html);
  EXPECT_EQ(html.error().message().rfind("decoding page: ", 0), 0u);
  ASSERT_NE(html.error().cause(), nullptr);
}

TEST_F(PagingTest, AFailedPageDropsEverything) {
  ServePages({{"", R"({"data":[1],"has_more":true,"next_cursor":"gone"})"}});
  auto all = client_.ListAll("cases", nullptr);
  ASSERT_FALSE(all);
  // The API error itself, not wrapped.
  ASSERT_NE(all.error().api(), nullptr);
  EXPECT_EQ(all.error().api()->StatusCode, 404);
  EXPECT_EQ(all.error().message(), "no page (HTTP 404)");
}

TEST_F(PagingTest, ARepeatedCursorEndsTheWalk) {
  ServePages({{"", R"({"data":[1],"has_more":true,"next_cursor":"a"})"},
              {"a", R"({"data":[2],"has_more":true,"next_cursor":"b"})"},
              {"b", R"({"data":[3],"has_more":true,"next_cursor":"a"})"}});
  Query query;
  auto all = client_.ListAll("cases", &query);
  ASSERT_FALSE(all);
  EXPECT_EQ(all.error().message(), R"(cursor "a" repeated: the service is paging in a loop)");
  EXPECT_EQ(server_.requests().size(), 3u);
  EXPECT_EQ(*query.Get("cursor"), "b");

  // A page pointing back at the cursor the caller started from loops as well.
  ServePages({{"s", R"({"data":[1],"has_more":true,"next_cursor":"s"})"}});
  Query start;
  start.Set("cursor", "s");
  EXPECT_EQ(client_.ListAll("cases", &start).error().message(),
            R"(cursor "s" repeated: the service is paging in a loop)");
}

TEST_F(PagingTest, FreshLongCursorsForeverCostLittleMemory) {
  if (test::kNoAddressSpaceLimit != nullptr) {
    GTEST_SKIP() << test::kNoAddressSpaceLimit;
  }
  // 12,000 fresh cursors of 6,000 bytes are 72 MB: kept whole they cannot fit in 32 MiB more.
  constexpr int kPages = 12000;
  const std::string padding(6000, 'c');
  std::atomic<int> served{0};
  server_.ForgetRequests();
  server_.On("GET", "/api/v1/public/cases", [&](const RecordedRequest&) {
    int page = ++served;
    return Reply::Json(200, R"({"data":[],"has_more":)" +
                                std::string(page < kPages ? "true" : "false") +
                                R"(,"next_cursor":")" + std::to_string(page) + padding + R"("})");
  });
  // One request served first: the fake server may still be starting its worker threads, which
  // the limit would refuse.
  server_.On("GET", "/api/v1/public/spaces",
             [](const RecordedRequest&) { return Reply::Json(200, R"({"data":[]})"); });
  ASSERT_TRUE(client_.List("spaces", Query()));
  StringWriter document;
  Result<void> all;
  {
    test::AddressSpaceLimit limit(size_t{32} << 20);
    all = client_.ListAllInto("cases", nullptr, document);
  }
  ASSERT_TRUE(all) << all.error().message();
  EXPECT_EQ(document.text(), R"({"data":[]})");
  EXPECT_EQ(served.load(), kPages);
}

}  // namespace
}  // namespace corvane::client
