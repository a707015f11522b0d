// Progress notifications: which tokens a request may carry, and the values sent for one call.
#include "mcp/progress.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace corvane::mcp {
namespace {

// Checks how a token is read from the params of a request, then what a ProgressReporter writes for
// it. The reporter keeps state for one call, the last value sent and the total, so the order of
// the calls in each test decides what is written. Its output goes to a StringWriter, and Lines
// turns that back into one JSON value for each notification.
TEST(ProgressTest, ATokenIsAStringOrAnInteger) {
  struct Case {
    const char* params;
    // The token as JSON text, quotes included for a string, which is the form ProgressReporter
    // takes; nullopt when there is no usable token.
    std::optional<std::string> token;
  };
  const Case cases[] = {
      {R"({"_meta":{"progressToken":"abc"}})", R"("abc")"},
      {R"({"_meta":{"progressToken":-12}})", "-12"},
      {R"({"_meta":{"progressToken":1.5}})", std::nullopt},
      {R"({"_meta":{"progressToken":{"a":1}}})", std::nullopt},
      {R"({"_meta":{"progressToken":null}})", std::nullopt},
      {R"({"_meta":{}})", std::nullopt},
      {R"({"name":"users_me"})", std::nullopt},
      {R"({"_meta":"progressToken"})", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ProgressToken(c.params), c.token) << c.params;
  }
}

// The notifications a reporter wrote, parsed.
std::vector<nlohmann::json> Lines(const StringWriter& out) {
  std::vector<nlohmann::json> lines;
  std::string_view text = out.text();
  // Each turn parses up to the next newline and drops that part from the view; the text in the
  // writer is not changed. What is left at the end had no newline.
  for (size_t newline; (newline = text.find('\n')) != std::string_view::npos;) {
    lines.push_back(nlohmann::json::parse(text.substr(0, newline)));
    text.remove_prefix(newline + 1);
  }
  EXPECT_TRUE(text.empty()) << "every notification ends its line";
  return lines;
}

TEST(ProgressTest, ABytesNotificationCarriesTheTokenAndTheTotal) {
  StringWriter out;
  ProgressReporter progress(R"("t")", out);
  progress.Transferred(10, 100);
  auto lines = Lines(out);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0]["jsonrpc"], "2.0");
  EXPECT_EQ(lines[0]["method"], "notifications/progress");
  EXPECT_EQ(lines[0]["params"],
            nlohmann::json::parse(
                R"({"progressToken":"t","progress":10,"total":100,"message":"10 bytes of 100"})"));
}

TEST(ProgressTest, NoValueIsSentThatIsNotMoreThanTheLast) {
  StringWriter out;
  ProgressReporter progress("5", out);
  // The page count is the progress value: 2 is sent, then the second 2 and the 1 are dropped, so
  // three calls leave one line.
  progress.PageFetched(2, 20);
  progress.PageFetched(2, 20);
  progress.PageFetched(1, 10);
  auto lines = Lines(out);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0]["params"]["progressToken"], 5);
  EXPECT_EQ(lines[0]["params"]["message"], "2 pages, 20 records");
  // The number of pages to come is not known, so the member is left out altogether.
  EXPECT_FALSE(lines[0]["params"].contains("total"));
}

TEST(ProgressTest, AWaitIsToldWithAValueBelowTheNextWholeOne) {
  StringWriter out;
  ProgressReporter progress("1", out);
  progress.PageFetched(1, 3);
  progress.RetryWaiting(1, std::chrono::milliseconds(500));
  progress.RetryWaiting(2, std::chrono::milliseconds(1000));
  auto lines = Lines(out);
  ASSERT_EQ(lines.size(), 3u);
  // Each wait goes half of the way that is left to the next whole number: 1, then 1.5, then 1.75.
  // However many waits there are, a second page with the value 2 is still more than the last value
  // and gets sent.
  EXPECT_EQ(lines[1]["params"]["progress"], 1.5);
  EXPECT_EQ(lines[1]["params"]["message"], "attempt 1 failed; trying again in 500 ms");
  EXPECT_EQ(lines[2]["params"]["progress"], 1.75);
  EXPECT_LT(lines[2]["params"]["progress"].get<double>(), 2);
}

TEST(ProgressTest, AWaitKeepsTheTotalOfATransfer) {
  StringWriter out;
  ProgressReporter progress("1", out);
  progress.Transferred(4096, 1 << 30);
  progress.RetryWaiting(1, std::chrono::milliseconds(250));
  auto lines = Lines(out);
  ASSERT_EQ(lines.size(), 2u);
  // RetryWaiting is given no total, so the 1073741824 checked below is the one remembered from
  // Transferred, and the half is added to its 4096 bytes.
  EXPECT_EQ(lines[1]["params"]["progress"], 4096.5);
  EXPECT_EQ(lines[1]["params"]["total"], 1 << 30);
}

}  // namespace
}  // namespace corvane::mcp
