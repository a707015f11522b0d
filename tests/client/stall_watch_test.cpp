// StallWatch on made-up clocks: the deadline before the body moves, the stall limit after.
#include "client/stall_watch.h"

#include <gtest/gtest.h>

namespace corvane::client {
namespace {

using std::chrono::milliseconds;
using Verdict = StallWatch::Verdict;

const StallWatch::Clock::time_point kStart{};

StallWatch::Clock::time_point At(int ms) { return kStart + milliseconds(ms); }

TEST(StallWatchTest, TheDeadlineHoldsUntilTheHeadArrives) {
  StallWatch watch(kStart, milliseconds(1000), milliseconds(1000));
  EXPECT_EQ(watch.Check(At(999), 0, 0, false), Verdict::kGoOn);
  EXPECT_EQ(watch.Check(At(1000), 0, 0, false), Verdict::kTimedOut);

  // A head just in time starts the stall clock afresh: the time spent waiting does not count.
  StallWatch in_time(kStart, milliseconds(1000), milliseconds(1000));
  EXPECT_EQ(in_time.Check(At(990), 0, 0, true), Verdict::kGoOn);
  EXPECT_EQ(in_time.Check(At(1989), 0, 0, true), Verdict::kGoOn);
  EXPECT_EQ(in_time.Check(At(1990), 0, 0, true), Verdict::kStalled);
}

TEST(StallWatchTest, BytesThatKeepMovingOutlastAnyDeadline) {
  StallWatch watch(kStart, milliseconds(1000), milliseconds(1000));
  ASSERT_EQ(watch.Check(At(100), 0, 0, true), Verdict::kGoOn);
  // Ten hours of a body arriving every 900 ms.
  int64_t received = 0;
  for (int ms = 1000; ms < 36'000'000; ms += 900) {
    received += 512;
    ASSERT_EQ(watch.Check(At(ms), received, 0, true), Verdict::kGoOn) << ms;
  }
}

TEST(StallWatchTest, AnUploadMovesFromItsFirstByteSent) {
  StallWatch watch(kStart, milliseconds(1000), milliseconds(500));
  ASSERT_EQ(watch.Check(At(800), 0, 4096, false), Verdict::kGoOn);
  EXPECT_EQ(watch.Check(At(1200), 0, 8192, false), Verdict::kGoOn);  // past the deadline: fine
  // The whole body is out; the wait for the reply head is a silence like any other.
  EXPECT_EQ(watch.Check(At(1699), 0, 8192, false), Verdict::kGoOn);
  EXPECT_EQ(watch.Check(At(1700), 0, 8192, false), Verdict::kStalled);
}

TEST(StallWatchTest, BytesHandedOnCountAsMovement) {
  // A slow disk: the bytes arrived long ago, but writing them took until now.
  StallWatch watch(kStart, milliseconds(1000), milliseconds(500));
  ASSERT_EQ(watch.Check(At(10), 100, 0, true), Verdict::kGoOn);
  watch.Moved(At(600));
  EXPECT_EQ(watch.Check(At(700), 100, 0, true), Verdict::kGoOn);
  EXPECT_EQ(watch.Check(At(1100), 100, 0, true), Verdict::kStalled);
}

TEST(StallWatchTest, ZeroLimitsNeverStrike) {
  StallWatch no_deadline(kStart, milliseconds(0), milliseconds(500));
  EXPECT_EQ(no_deadline.Check(At(86'400'000), 0, 0, false), Verdict::kGoOn);
  StallWatch no_stall(kStart, milliseconds(1000), milliseconds(0));
  ASSERT_EQ(no_stall.Check(At(10), 0, 0, true), Verdict::kGoOn);
  EXPECT_EQ(no_stall.Check(At(86'400'000), 0, 0, true), Verdict::kGoOn);
}

}  // namespace
}  // namespace corvane::client
