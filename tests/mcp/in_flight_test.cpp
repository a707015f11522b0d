// The table of calls in flight: what a cancellation finds, and what it no longer finds.
#include "mcp/in_flight.h"

#include <gtest/gtest.h>

namespace corvane::mcp {
namespace {

TEST(InFlightTest, ACancellationStopsTheCallItNamesAndNoOther) {
  InFlight calls;
  auto first = calls.Add("1");
  auto second = calls.Add(R"("1")");  // the string "1" is another id than the number 1
  EXPECT_TRUE(calls.Cancel("1"));
  EXPECT_TRUE(first->cancelled());
  EXPECT_FALSE(second->cancelled());
  EXPECT_FALSE(calls.Finish("1", *first)) << "a cancelled call is not answered";
  EXPECT_TRUE(calls.Finish(R"("1")", *second));
}

TEST(InFlightTest, UnknownAndFinishedCallsAreIgnored) {
  InFlight calls;
  EXPECT_FALSE(calls.Cancel("7"));
  auto call = calls.Add("7");
  EXPECT_TRUE(calls.Finish("7", *call));
  EXPECT_FALSE(calls.Cancel("7")) << "a call that ended is no longer in flight";
  EXPECT_FALSE(call->cancelled());
}

TEST(InFlightTest, AStringIDIsFoundWhateverItsEscapes) {
  InFlight calls;
  auto call = calls.Add(R"("ab")");
  EXPECT_TRUE(calls.Cancel(R"("\u0061b")"));
  EXPECT_TRUE(call->cancelled());
}

TEST(InFlightTest, CancelAllStopsEveryCall) {
  InFlight calls;
  auto a = calls.Add("1");
  auto b = calls.Add(R"("b")");
  calls.CancelAll();
  EXPECT_TRUE(a->cancelled());
  EXPECT_TRUE(b->cancelled());
}

}  // namespace
}  // namespace corvane::mcp
