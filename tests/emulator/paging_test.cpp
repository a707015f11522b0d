// Lists: cursors walk every record once, in the asked order, with the resource's filters.
#include <algorithm>
#include <set>

#include "emulator/paging.h"
#include "emulator_fixture.h"

namespace corvane::emulator::testing {
namespace {

// Walks the emulator's lists over HTTP and checks what cursors, sorting, filters and limits do to
// the records returned. Most tests start from one fixed seed, take the ids of a complete walk and
// compare them with a walk made another way. ParseListQuery is also called directly, to see the
// parsed fields and a cursor's round trip, which the HTTP answers do not show. The last test
// starts its own emulator with a raised page cap.
std::vector<std::string> Ids(const std::vector<Json>& items) {
  std::vector<std::string> ids;
  ids.reserve(items.size());
  for (const Json& item : items) {
    ids.push_back(item["id"]);
  }
  return ids;
}

class PagingTest : public EmulatorTest {
 protected:
  // The expected numbers below rest on these counts. The 57 cases leave a last page of 7 at ten
  // per page and divide into 19 for each of the 3 spaces.
  void SetUp() override {
    Options options;
    options.seed.counts = {{"spaces", 3}, {"cases", 57}, {"notes", 12}, {"users", 4}};
    Start(options);
  }
};

TEST_F(PagingTest, CursorsWalkEveryRecordExactlyOnce) {
  Json first = Get("/cases?limit=10");
  ASSERT_EQ(first["data"].size(), 10u);
  EXPECT_EQ(first["has_more"], true);
  ASSERT_TRUE(first["next_cursor"].is_string());

  std::vector<Json> all = ListAll("/cases?limit=10");
  ASSERT_EQ(all.size(), 57u);
  std::vector<std::string> ids = Ids(all);
  // The list already has 57 entries, so 57 distinct ids in the set mean that none was repeated.
  EXPECT_EQ(std::set<std::string>(ids.begin(), ids.end()).size(), 57u);
  // Oldest first by default, as created.
  for (size_t i = 1; i < all.size(); ++i) {
    // The stamps are compared as text, which works only while their text order is their time
    // order. The strict comparison also demands that no two neighbours share a stamp.
    EXPECT_LT(all[i - 1]["created_at"].get<std::string>(), all[i]["created_at"].get<std::string>());
  }
  EXPECT_EQ(all.front()["title"], "Case 1");
  EXPECT_EQ(all.back()["title"], "Case 57");

  // A page size that divides the total exactly still ends with has_more false.
  EXPECT_EQ(ListAll("/users?limit=5").size(), 5u);  // four seeded and the owner
  Json exact = Get("/users?limit=5");
  EXPECT_EQ(exact["has_more"], false);
  EXPECT_TRUE(exact["next_cursor"].is_null());
  // One full page, with nothing behind it, must end the walk; a limit of 1 instead puts a cursor
  // between every two records.
  EXPECT_EQ(ListAll("/cases?limit=57").size(), 57u);
  EXPECT_EQ(ListAll("/cases?limit=1").size(), 57u);
}

TEST_F(PagingTest, DefaultLimitIsTwenty) {
  EXPECT_EQ(Get("/cases")["data"].size(), 20u);
  // 100 is the largest limit accepted without a configured cap; the bad queries below show 101
  // being refused.
  EXPECT_EQ(Get("/cases?limit=100")["data"].size(), 57u);
}

TEST_F(PagingTest, SortAndDirection) {
  std::vector<std::string> ascending = Ids(ListAll("/cases?limit=7"));
  std::vector<std::string> descending = Ids(ListAll("/cases?limit=7&direction=desc"));
  // Reversing one walk must give the other exactly, so the two directions have to agree on the
  // place of every record, across different page boundaries too.
  std::reverse(descending.begin(), descending.end());
  EXPECT_EQ(descending, ascending);
  EXPECT_EQ(Ids(ListAll("/cases?limit=7&sort=created_at&direction=asc")), ascending);

  // Touch three cases: they move to the end of the updated_at order, in the order touched.
  const std::string touched[] = {ascending[40], ascending[3], ascending[20]};
  for (const std::string& id : touched) {
    auto result = Client().Patch(Api("/cases/" + id), R"({"title":"touched"})", "application/json");
    ASSERT_TRUE(result && result->status == 200);
  }
  std::vector<std::string> by_update = Ids(ListAll("/cases?limit=9&sort=updated_at"));
  ASSERT_EQ(by_update.size(), 57u);
  EXPECT_EQ(std::vector<std::string>(by_update.end() - 3, by_update.end()),
            std::vector<std::string>(std::begin(touched), std::end(touched)));
  std::vector<std::string> newest_first =
      Ids(ListAll("/cases?limit=9&sort=updated_at&direction=desc"));
  // In descending order the record touched last comes first, here the one that was at position 20.
  EXPECT_EQ(newest_first.front(), touched[2]);
}

TEST_F(PagingTest, FiltersNarrowTheList) {
  std::vector<Json> spaces = ListAll("/spaces");
  ASSERT_EQ(spaces.size(), 3u);
  size_t total = 0;
  for (const Json& space : spaces) {
    std::string id = space["id"];
    std::vector<Json> cases = ListAll("/cases?limit=4&space_id=" + id);
    for (const Json& item : cases) {
      EXPECT_EQ(item["space_id"], id);
    }
    // Every item was checked against its own space, so a sum of 57 over the three spaces means
    // that the filter lost no case.
    total += cases.size();
  }
  EXPECT_EQ(total, 57u);  // seeded round the spaces: 19 each

  Json me = Get("/users/me");
  // Every seeded case is assigned to the owner. No limit is given, so this walk also follows
  // cursors through default pages of 20.
  EXPECT_EQ(ListAll("/cases?assignee_id=" + me["id"].get<std::string>()).size(), 57u);
  // An id that matches nothing gives an empty list, not an error.
  EXPECT_TRUE(Get("/cases?assignee_id=usr_nobody")["data"].empty());

  // Notes by case, and cases by parent.
  std::string parent = ListAll("/cases?limit=100")[0]["id"];
  std::vector<Json> notes = ListAll("/notes?case_id=" + parent);
  // Without this the loop below would pass on an empty list and prove nothing.
  ASSERT_FALSE(notes.empty());
  for (const Json& note : notes) {
    EXPECT_EQ(note["case_id"], parent);
  }
  Json child = Create(
      "/cases", {{"space_id", spaces[0]["id"]}, {"title", "child"}, {"parent_case_id", parent}});
  std::vector<Json> children = ListAll("/cases?parent_case_id=" + parent);
  ASSERT_EQ(children.size(), 1u);
  EXPECT_EQ(children[0]["id"], child["id"]);

  // Filters combine with sorting and paging.
  std::vector<Json> newest =
      ListAll("/cases?limit=2&direction=desc&space_id=" + spaces[0]["id"].get<std::string>());
  // The child was created last and in this space, so it must lead the space's list in descending
  // order.
  EXPECT_EQ(newest.front()["id"], child["id"]);
}

TEST_F(PagingTest, RecordsMadeDuringAWalkAreNotSeenTwice) {
  std::set<std::string> seen;
  std::string space = ListAll("/spaces")[0]["id"];
  size_t made = 0;
  Json page = Get("/cases?limit=10");
  for (;;) {
    for (const Json& item : page["data"]) {
      EXPECT_TRUE(seen.insert(item["id"]).second);
    }
    // The record is added after the page was fetched, so the has_more tested below still describes
    // the list as it was before this addition.
    Create("/cases", {{"space_id", space}, {"title", "late"}});
    ++made;
    // Each turn reads up to ten records and adds one, so the walk catches up; the bound of 50
    // stops it if has_more should never turn false.
    if (!page["has_more"].get<bool>() || made > 50) {
      break;
    }
    page = Get("/cases?limit=10&cursor=" + page["next_cursor"].get<std::string>());
  }
  // New records join the end of the order, so the walk meets all of them but the one made
  // after its last page.
  EXPECT_EQ(seen.size(), 57 + made - 1);
}

TEST_F(PagingTest, BadListQueriesGet400) {
  // Taken from a list in the default order, created_at ascending, so the two queries below that
  // change direction or sort must refuse it.
  std::string cursor = Get("/cases?limit=5")["next_cursor"];
  const std::string queries[] = {
      "/cases?limit=0",
      "/cases?limit=-1",
      "/cases?limit=101",
      "/cases?limit=abc",
      "/cases?limit=10x",
      "/cases?limit=",
      "/cases?limit=1&limit=2",
      "/cases?sort=title",
      "/cases?direction=up",
      "/cases?cursor=garbage",
      "/cases?cursor=cur_zz",
      "/cases?direction=desc&cursor=" + cursor,  // made for ascending order
      "/cases?sort=updated_at&cursor=" + cursor,
      "/cases?foo=1",
      "/cases?case_id=x",         // a filter of notes, not of cases
      "/spaces?sort=created_at",  // spaces are not sortable
      "/spaces?space_id=x",
  };
  for (const std::string& query : queries) {
    SCOPED_TRACE(query);
    ExpectError(Client().Get(Api(query)), 400, "bad_request");
  }
}

TEST(ParseListQueryTest, ReadsEveryParameter) {
  const Resource& cases = *FindResource("cases");
  QueryParams params = {{"limit", "7"},
                        {"sort", "updated_at"},
                        {"direction", "desc"},
                        {"space_id", "spc_1"},
                        {"assignee_id", "usr_1"}};
  auto query = ParseListQuery(cases, params, 100);
  ASSERT_TRUE(query) << query.error().Message;
  EXPECT_EQ(query->limit, 7u);
  EXPECT_EQ(query->sort, SortField::kUpdatedAt);
  EXPECT_TRUE(query->descending);
  EXPECT_FALSE(query->after);
  // Only space_id and assignee_id count as filters; limit, sort and direction go to their own
  // fields.
  EXPECT_EQ(query->filters.size(), 2u);

  // A cursor comes back as the position it was made from.
  params.emplace("cursor", EncodeCursor(*query, {"2024-01-02T03:04:05.000006Z", 42}));
  auto next = ParseListQuery(cases, params, 100);
  ASSERT_TRUE(next) << next.error().Message;
  ASSERT_TRUE(next->after);
  EXPECT_EQ(next->after->stamp, "2024-01-02T03:04:05.000006Z");
  EXPECT_EQ(next->after->seq, 42u);

  // The largest page follows the configured cap.
  EXPECT_TRUE(ParseListQuery(cases, {{"limit", "5000"}}, 5000));
  EXPECT_FALSE(ParseListQuery(cases, {{"limit", "5001"}}, 5000));
}

// Has no SetUp of its own, unlike PagingTest, so the test can choose the options before the
// emulator starts.
class WideListTest : public EmulatorTest {};

TEST_F(WideListTest, MaxLimitRaisesTheCap) {
  Options options;
  options.max_limit = 5000;
  options.seed.counts = {{"agents", 3000}};
  Start(options);
  Json page = Get("/agents?limit=5000");
  // All 3000 records fit in one page, which the default cap of 100 would not allow, so nothing
  // remains for a cursor.
  EXPECT_EQ(page["data"].size(), 3000u);
  EXPECT_EQ(page["has_more"], false);
}

}  // namespace
}  // namespace corvane::emulator::testing
