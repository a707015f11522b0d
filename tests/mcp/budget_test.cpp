// Measuring a result, projecting records to fields, and cutting strings to a budget.
#include "mcp/budget.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace corvane::mcp {
namespace {

// Runs DocumentCost, Project and FitStrings on small hand-built JSON and on texts well over the
// limit. FitStrings shortens string values inside the text it is given and returns the names of
// the members it cut, or an error when cutting strings cannot reach the limit. The tests therefore
// check both the returned names and the changed text.
TEST(BudgetTest, DocumentCostCountsBothCopies) {
  // The text is 7 bytes. As a JSON string it gains two backslashes and two enclosing quotes, which
  // makes 11.
  EXPECT_EQ(DocumentCost(R"({"a":1})"), 7u + 11u);  // the text copy escapes the quotes
}

TEST(BudgetTest, ProjectKeepsTheFieldsAndTheID) {
  struct Case {
    const char* record;
    std::vector<std::string> fields;
    const char* kept;
  };
  // The id is kept without being asked for, an empty field list keeps the whole record, a field
  // the record lacks is passed over, and a value that is not an object comes back as it was.
  const Case cases[] = {
      {R"({"id":"a","x":1,"y":{"z":2},"w":"s"})", {"y", "w"}, R"({"id":"a","y":{"z":2},"w":"s"})"},
      {R"({"id":"a","x":1})", {}, R"({"id":"a","x":1})"},
      {R"({"id":"a","x":1})", {"missing"}, R"({"id":"a"})"},
      {R"([1,2])", {"x"}, R"([1,2])"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.record);
    EXPECT_EQ(Project(c.record, c.fields), c.kept);
  }
}

TEST(BudgetTest, FitStringsCutsTheLongestAndNamesThem) {
  std::string body(20000, 'b');
  std::string json = R"({"id":"n1","title":"short","body":")" + body + R"(","tags":["x"]})";
  Result<std::vector<std::string>> cut = FitStrings(json, 4096, Holds::kRecord);
  ASSERT_TRUE(cut) << cut.error().message();
  EXPECT_EQ(*cut, std::vector<std::string>{"body"});
  EXPECT_LE(DocumentCost(json) + kResultFrame, 4096u);
  auto record = nlohmann::json::parse(json);
  EXPECT_EQ(record["title"], "short");
  EXPECT_EQ(record["tags"], nlohmann::json({"x"}));
  std::string kept = record["body"];
  EXPECT_TRUE(kept.ends_with(kCutMark));
  // Both copies count, so one copy must stay under 2048 of the 4096 bytes; more than 1000 kept
  // shows that the cut is not far deeper than needed.
  EXPECT_GT(kept.size(), 1000u) << "as much as fits stays";
}

TEST(BudgetTest, FitStringsNeverSplitsACharacterOrAnEscape) {
  std::string json = R"({"t":")";
  for (int i = 0; i < 3000; ++i) {
    // Two-byte characters alternate with eight bytes of escapes, so a cut at an arbitrary byte
    // would often land inside one of them.
    json += i % 2 == 0 ? "\xC3\xA9" : "\\u00e9\\n";
  }
  json += "\"}";
  ASSERT_TRUE(FitStrings(json, 4096, Holds::kRecord));
  EXPECT_TRUE(nlohmann::json::accept(json)) << json.substr(json.size() - 40);
}

TEST(BudgetTest, ACursorIsNeverCut) {
  // The cursor costs at least 6000 of the 8192 bytes, as it is counted twice, so b has to give up
  // nearly everything over the limit.
  std::string cursor(3000, 'c');
  std::string json = R"({"data":[{"id":"a","b":")" + std::string(9000, 'b') +
                     R"("}],"has_more":true,"next_cursor":")" + cursor + "\"}";
  Result<std::vector<std::string>> cut = FitStrings(json, 8192, Holds::kPage);
  ASSERT_TRUE(cut) << cut.error().message();
  EXPECT_EQ(*cut, std::vector<std::string>{"b"});
  EXPECT_EQ(nlohmann::json::parse(json)["next_cursor"], cursor);
}

TEST(BudgetTest, ARecordOfManyShortMembersCannotBeCut) {
  // The values are numbers, so there is no string to shorten, however far the record is over the
  // limit.
  std::string json = "{";
  for (int i = 0; i < 2000; ++i) {
    json += (i > 0 ? "," : "") + std::string("\"k") + std::to_string(i) + "\":" + std::to_string(i);
  }
  json += "}";
  Result<std::vector<std::string>> cut = FitStrings(json, 4096, Holds::kRecord);
  ASSERT_FALSE(cut);
  EXPECT_NE(cut.error().message().find("ask for fewer fields"), std::string::npos);
}

}  // namespace
}  // namespace corvane::mcp
