// Durations as settings spell them: numbers with units, "0" alone, and the refusals.
#include "base/duration.h"

#include <gtest/gtest.h>

#include <string>

namespace corvane {
namespace {

using std::chrono::milliseconds;

// Parts with different units add up: "1h30m" is 3'600'000 + 1'800'000 = 5'400'000 ms. A fraction
// may lack its leading digit, so ".5m" is 30'000 ms, and leading zeros do not change the value.
TEST(ParseDurationTest, NumbersWithUnits) {
  struct Case {
    std::string text;
    int64_t ms;
  };
  const Case cases[] = {
      {"0", 0},
      {"0s", 0},
      {"250ms", 250},
      {"90s", 90'000},
      {"5m", 300'000},
      {"2h", 7'200'000},
      {"1h30m", 5'400'000},
      {"1m30s500ms", 90'500},
      {"1.5s", 1'500},
      {".5m", 30'000},
      {"0.25h", 900'000},
      {"007s", 7'000},
      // A fraction of a millisecond still asks for a limit: it rounds up, never to "none".
      {"0.5ms", 1},
      {"1.0001s", 1'001},
      {"1.0000s", 1'000},
  };
  for (const Case& c : cases) {
    Result<milliseconds> parsed = ParseDuration(c.text);
    // Stops the test at the first refused text, because the next line reads a value that a failed
    // result does not hold.
    ASSERT_TRUE(parsed) << c.text << ": " << parsed.error().message();
    EXPECT_EQ(parsed->count(), c.ms) << c.text;
  }
}

// The hint about a missing unit repeats the number as typed and is given for a bare number only:
// "1h30" ends without a unit too, but gets the general message. "00" is refused although "0" is
// accepted. The limit of a century is tested closely by "900000h", which is 37'500 days, or almost
// 103 years.
TEST(ParseDurationTest, RefusalsSayWhatIsWrong) {
  const std::string shape = "want a duration such as 90s, 5m or 1h30m, or 0 for no limit";
  struct Case {
    std::string text, reason;
  };
  const Case cases[] = {
      {"10",
       "a unit is missing: write 10s for seconds or 10m for minutes (0 alone means no "
       "limit)"},
      {"00",
       "a unit is missing: write 00s for seconds or 00m for minutes (0 alone means no "
       "limit)"},
      {"-1", "a duration has no sign (0 means no limit)"},
      {"-5s", "a duration has no sign (0 means no limit)"},
      {"+5s", "a duration has no sign (0 means no limit)"},
      {"", shape},
      {"abc", shape},
      {"s", shape},
      {"5S", shape},
      {"5 m", shape},
      {" 5m", shape},
      {"5m ", shape},
      {"1h30", shape},
      {"1.5",
       "a unit is missing: write 1.5s for seconds or 1.5m for minutes (0 alone means no "
       "limit)"},
      {"1..5", shape},
      {".s", shape},
      {"5d", shape},
      {"1e3s", shape},
      {"1000000000000s", "a duration cannot be longer than a century"},
      {"900000h", "a duration cannot be longer than a century"},
  };
  for (const Case& c : cases) {
    Result<milliseconds> parsed = ParseDuration(c.text);
    ASSERT_FALSE(parsed) << c.text << " gave " << parsed->count();
    // The whole message is compared, so rewording a refusal in the parser means changing this
    // table too.
    EXPECT_EQ(parsed.error().message(), c.reason) << c.text;
  }
}

// A unit is used only if it divides the duration exactly, and units are never combined: 90'000 ms
// is one and a half minutes, so it becomes "90s", and 5'400'000 ms becomes "90m", not "1h30m".
// Zero, which every unit divides, is written "0s".
TEST(FormatDurationTest, LargestUnitThatDivides) {
  const std::pair<int64_t, std::string> cases[] = {
      {0, "0s"},       {1, "1ms"},      {250, "250ms"},     {1'500, "1500ms"}, {30'000, "30s"},
      {90'000, "90s"}, {300'000, "5m"}, {5'400'000, "90m"}, {7'200'000, "2h"},
  };
  for (const auto& [ms, text] : cases) {
    EXPECT_EQ(FormatDuration(milliseconds(ms)), text) << ms;
    // What is written reads back as the same duration.
    EXPECT_EQ(ParseDuration(text).value().count(), ms) << text;
  }
}

}  // namespace
}  // namespace corvane
