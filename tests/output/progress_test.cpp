// The progress line: its text at every width, when it is drawn, and that erasing it leaves the
// screen as it was.
#include "output/progress.h"

#include <gtest/gtest.h>

#include <string>

#include "support/screen.h"

namespace corvane::output {
namespace {

using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;

constexpr uint64_t kMiB = uint64_t{1} << 20;
constexpr uint64_t kGiB = uint64_t{1} << 30;

TEST(FormatSizeTest, KeepsThreeOrFourFiguresInTheLargestUnit) {
  struct Case {
    uint64_t bytes;
    const char* text;
  };
  // The unit changes at exactly 1024, so 1023 keeps four figures as bytes. Decimals shrink as the
  // number grows: 1.50, 20.0, 450. The largest 64-bit value is one byte short of 16 EiB and rounds
  // up to it.
  for (const Case& c :
       {Case{0, "0 B"}, Case{1023, "1023 B"}, Case{1024, "1.00 KiB"}, Case{1536, "1.50 KiB"},
        Case{20 * kMiB, "20.0 MiB"}, Case{450 * kMiB, "450 MiB"}, Case{kGiB, "1.00 GiB"},
        Case{UINT64_MAX, "16.0 EiB"}}) {
    EXPECT_EQ(FormatSize(c.bytes), c.text) << c.bytes;
  }
}

TEST(FormatDurationTest, MinutesAndSecondsThenHours) {
  struct Case {
    uint64_t seconds;
    const char* text;
  };
  // Minutes are padded only behind an hour: 3723 is 3600 + 2 * 60 + 3, giving `1:02:03`, while 7
  // gives `0:07`.
  for (const Case& c : {Case{0, "0:00"}, Case{7, "0:07"}, Case{754, "12:34"}, Case{3599, "59:59"},
                        Case{3723, "1:02:03"}}) {
    EXPECT_EQ(FormatDuration(c.seconds), c.text) << c.seconds;
  }
}

TEST(FormatBytesLineTest, ShowsWhatFitsAndDropsTheBarFirst) {
  struct Case {
    uint64_t done;
    // A negative total means the size is unknown, which leaves no percentage, bar or time left; a
    // negative rate likewise shows as `--/s`.
    int64_t total;
    double rate;
    int columns;
    const char* text;
  };
  const int64_t all = static_cast<int64_t>(kGiB);
  // With 768 MiB to go at 16 MiB/s, 48 seconds are left. A quarter of 30 bar cells is 7.5 and of
  // 10 cells 2.5, both rounded down. The short-bar line has 59 characters, so it fits in 60
  // columns but not in 59. A total of 0, or more done than the total, counts as 100%.
  for (const Case& c : {
           Case{kGiB / 4, all, 16.0 * kMiB, 120,
                " 25% [#######-----------------------] 256 MiB / 1.00 GiB  16.0 MiB/s  0:48 left"},
           Case{kGiB / 4, all, 16.0 * kMiB, 80,
                " 25% [#######-----------------------] 256 MiB / 1.00 GiB  16.0 MiB/s  0:48 left"},
           Case{kGiB / 4, all, 16.0 * kMiB, 60,
                " 25% [##--------] 256 MiB / 1.00 GiB  16.0 MiB/s  0:48 left"},
           Case{kGiB / 4, all, 16.0 * kMiB, 59, " 25% 256 MiB / 1.00 GiB  16.0 MiB/s  0:48 left"},
           // The time left is rounded to the nearest second: 47.4 and 47.6 seconds.
           Case{kGiB / 4, all, 768.0 / 47.4 * kMiB, 59,
                " 25% 256 MiB / 1.00 GiB  16.2 MiB/s  0:47 left"},
           Case{kGiB / 4, all, 768.0 / 47.6 * kMiB, 59,
                " 25% 256 MiB / 1.00 GiB  16.1 MiB/s  0:48 left"},
           Case{kGiB / 4, all, 16.0 * kMiB, 40, " 25% 256 MiB / 1.00 GiB  16.0 MiB/s"},
           Case{kGiB / 4, all, 16.0 * kMiB, 25, " 25% 256 MiB / 1.00 GiB"},
           Case{kGiB / 4, all, 16.0 * kMiB, 8, " 25%"},
           Case{kGiB / 4, all, 16.0 * kMiB, 4, " 25"},
           Case{kGiB / 4, all, -1, 45, " 25% 256 MiB / 1.00 GiB  --/s  --:-- left"},
           Case{kGiB / 4, all, 0, 45, " 25% 256 MiB / 1.00 GiB  0 B/s  --:-- left"},
           Case{kGiB / 4, all, 1, 45, " 25% 256 MiB / 1.00 GiB  1 B/s  --:-- left"},
           Case{5 * kMiB, -1, 2.0 * kMiB, 80, "5.00 MiB  2.00 MiB/s"},
           Case{5 * kMiB, -1, 2.0 * kMiB, 12, "5.00 MiB"},
           Case{7, 0, -1, 40, "100% 7 B / 0 B  --/s  --:-- left"},
           Case{0, 0, 5, 40, "100% 0 B / 0 B  5 B/s  0:00 left"},
           Case{2 * kMiB, static_cast<int64_t>(kMiB), 1.0 * kMiB, 60,
                "100% 2.00 MiB / 1.00 MiB  1.00 MiB/s  0:00 left"},
       }) {
    EXPECT_EQ(FormatBytesLine(c.done, c.total, c.rate, c.columns), c.text)
        << c.done << " of " << c.total << " at " << c.rate << " in " << c.columns;
  }
}

TEST(FormatBytesLineTest, NeverFillsTheLastColumn) {
  // Widths of 1 and below, even negative ones, must give an empty line. The expected bound is
  // clamped to 0 before the cast, since a negative number would turn into a huge `size_t`.
  for (int columns = -1; columns <= 200; ++columns) {
    for (int64_t total : {int64_t{-1}, int64_t{0}, static_cast<int64_t>(kGiB)}) {
      std::string line = FormatBytesLine(kGiB / 3, total, 12345.0, columns);
      EXPECT_LE(line.size(), static_cast<size_t>(std::max(columns - 1, 0)))
          << columns << ": " << line;
    }
    EXPECT_LE(FormatPagesLine(12, 1200, columns).size(),
              static_cast<size_t>(std::max(columns - 1, 0)));
  }
}

TEST(FormatPagesLineTest, CountsPagesAndItems) {
  // Only a count of exactly 1 takes the singular, so 0 is "0 items". At 10 columns, 9 characters
  // may be used, which is just the length of "12 pages,".
  EXPECT_EQ(FormatPagesLine(1, 1, 80), "1 page, 1 item");
  EXPECT_EQ(FormatPagesLine(12, 1200, 80), "12 pages, 1200 items");
  EXPECT_EQ(FormatPagesLine(12, 0, 80), "12 pages, 0 items");
  EXPECT_EQ(FormatPagesLine(12, 1200, 10), "12 pages,");
}

// A progress line on a recording terminal with a clock the test moves.
class ProgressLineTest : public ::testing::Test {
 protected:
  // The lambdas read the fixture's members on each call, so a test can change the width or the
  // time after the line exists. The line must not outlive the fixture.
  ProgressLine Line() {
    return ProgressLine(ProgressTerminal{
        .out = &screen_,
        .columns = [this] { return columns_; },
        .now = [this] { return now_; },
    });
  }
  void Advance(milliseconds step) { now_ += step; }

  StringWriter screen_;
  int columns_ = 80;
  // Moves only through `Advance`, which makes every delay and rate in these tests exact.
  Clock::time_point now_{};
};

TEST_F(ProgressLineTest, WaitsHalfASecondBeforeItAppears) {
  ProgressLine line = Line();
  line.Bytes(0, 1000);
  Advance(milliseconds(300));
  line.Bytes(300, 1000);
  Advance(milliseconds(199));
  line.Bytes(499, 1000);
  EXPECT_EQ(screen_.text(), "");  // a short command never flashes a line
  Advance(milliseconds(1));
  line.Bytes(500, 1000);
  // 500 bytes in half a second is 1000 B/s; the remaining 500 bytes need 0.5 s, which rounds up to
  // one second.
  EXPECT_EQ(test::ScreenText(screen_.text()),
            " 50% [###############---------------] 500 B / 1000 B  1000 B/s  0:01 left");
}

TEST_F(ProgressLineTest, RedrawsAtMostTenTimesASecond) {
  ProgressLine line = Line();
  // The half-second wait runs from construction, not from the first update, so the first call in
  // the loop draws at once.
  Advance(milliseconds(500));
  int draws = 0;
  size_t seen = 0;
  for (int tick = 0; tick < 100; ++tick) {  // updates every 10 ms for one second
    line.Pages(static_cast<uint64_t>(tick + 1), 10);
    // Recorded output only grows, so a longer text after an update means that this update drew
    // something.
    if (screen_.text().size() > seen) ++draws;
    seen = screen_.text().size();
    Advance(milliseconds(10));
  }
  // Draws fall on ticks 0, 10 and so on up to 90. The last one shows 91 pages, and the nine
  // updates after it stay undrawn.
  EXPECT_EQ(draws, 10);
  EXPECT_EQ(test::ScreenText(screen_.text()), "91 pages, 10 items");
}

TEST_F(ProgressLineTest, ClearLeavesTheScreenAsItWas) {
  ASSERT_TRUE(screen_.Write("earlier output\r\n"));
  ProgressLine line = Line();
  line.Clear();  // nothing shown: nothing written
  EXPECT_EQ(screen_.text(), "earlier output\r\n");
  Advance(milliseconds(600));
  line.Bytes(12345, -1);
  // Compared as a rendered screen, because the raw recording keeps all the bytes of a line that
  // has since been erased.
  ASSERT_NE(test::ScreenText(screen_.text()), "earlier output");
  line.Clear();
  EXPECT_EQ(test::ScreenText(screen_.text()), "earlier output");
  ASSERT_TRUE(screen_.Write("{\r\n  \"id\": \"F1\"\r\n}\r\n"));
  EXPECT_EQ(test::ScreenText(screen_.text()), "earlier output\n{\n  \"id\": \"F1\"\n}");
}

// Whoever erases the line from a signal handler learns its width before each write (so that a
// signal during the write still finds all of it) and after, and 0 once it is erased.
TEST_F(ProgressLineTest, TellsTheWidthOnTheScreenAroundEachWrite) {
  std::vector<std::pair<size_t, std::string>> told;  // width, and the screen at that moment
  ProgressLine line(ProgressTerminal{
      .out = &screen_,
      .columns = [this] { return columns_; },
      .now = [this] { return now_; },
      .shown =
          [&](size_t width, int columns) {
            EXPECT_EQ(columns, columns_);
            told.emplace_back(width, std::string(screen_.text()));
          },
  });
  Advance(milliseconds(500));
  line.Pages(10, 1000);
  // The guard keeps `back()` off an empty vector, so a missing callback fails at the size check
  // below instead of being undefined behaviour.
  const size_t long_width = told.empty() ? 0 : told.back().first;
  Advance(milliseconds(100));
  line.Pages(1, 1);
  line.Clear();
  // Two calls surround each of the two draws, and `Clear` adds one more with width 0.
  ASSERT_EQ(told.size(), 5u);
  EXPECT_EQ(told[0], std::make_pair(long_width, std::string()));  // before anything was written
  EXPECT_EQ(long_width, FormatPagesLine(10, 1000, 80).size());
  // "1 page, 1 item" has 14 characters, but until it is written the 20 of the earlier line are
  // still on screen, so the larger width is told first.
  EXPECT_EQ(told[2].first, long_width);  // the shorter line comes over the longer one
  EXPECT_EQ(told[3].first, FormatPagesLine(1, 1, 80).size());
  EXPECT_EQ(told[4].first, 0u);
}

TEST_F(ProgressLineTest, AShorterLineBlanksTheRestOfTheLongerOne) {
  ProgressLine line = Line();
  Advance(milliseconds(500));
  line.Pages(100, 100000);
  // Without this step the second update would come within the redraw interval and be skipped.
  Advance(milliseconds(100));
  columns_ = 12;  // the terminal narrowed: the new line is cut to fit
  line.Pages(101, 100100);
  // The old line had 23 characters. Nothing of it may remain behind the 10 shown now, even though
  // the terminal has become narrower than the old line.
  EXPECT_EQ(test::ScreenText(screen_.text()), "101 pages,");
  line.Clear();
  EXPECT_EQ(test::ScreenText(screen_.text()), "");
}

TEST_F(ProgressLineTest, RateFollowsTheLastSecondsAndFallsInAStall) {
  ProgressLine line = Line();
  const int64_t total = 100 * kMiB;
  uint64_t done = 0;
  for (int tick = 0; tick < 50; ++tick) {  // 5 s at 4 MiB/s
    line.Bytes(done, total);
    Advance(milliseconds(100));
    // Each tick adds a tenth of 4 MiB, rounded down to a whole byte. After 50 ticks about 20 of
    // the 100 MiB are done, and the other 80 take 20 seconds at this rate.
    done += 4 * kMiB / 10;
  }
  line.Bytes(done, total);
  EXPECT_NE(test::ScreenText(screen_.text()).find("4.00 MiB/s  0:20 left"), std::string::npos)
      << test::ScreenText(screen_.text());
  // An average over the whole run would still show over 2 MiB/s after these 4 seconds. Expecting 0
  // means that the samples from before the stall no longer count, and with no rate there is no
  // time left to show.
  for (int tick = 0; tick < 4; ++tick) {  // then nothing moves for 4 s
    Advance(milliseconds(1000));
    line.Bytes(done, total);
  }
  EXPECT_NE(test::ScreenText(screen_.text()).find("0 B/s  --:-- left"), std::string::npos)
      << test::ScreenText(screen_.text());
}

}  // namespace
}  // namespace corvane::output
