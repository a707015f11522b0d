// corvane against an emulator that misbehaves on purpose: what an agent sees when the service
// refuses with 429 or 503, or stalls in the middle of a reply.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/emulator_process.h"
#include "support/run.h"

namespace corvane::test {
namespace {

TEST(MisbehavingServiceTest, RefusalsAndStallsReachTheCallerAsFailures) {
  struct Case {
    std::vector<std::string> emulator_args;
    std::string timeout;
    std::string error;  // part of the failure document on stderr
  };
  const Case cases[] = {
      {{"--rate-limit", "1", "--retry-after", "9"}, "30s", R"("code": "rate_limited")"},
      {{"--unavailable", "1"}, "30s", R"("code": "unavailable")"},
      // The reply stops half-way for a minute: the time limit ends the request.
      {{"--stall", "1"}, "1s", "client timeout exceeded after 1s"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.emulator_args[0]);
    EmulatorProcess emulator(CORVANE_EMULATOR_BIN, c.emulator_args);
    ASSERT_TRUE(emulator.ready());
    Sandbox sandbox;
    RunResult run = RunCorvane(sandbox, {"users", "me"},
                               {{"CORVANE_BASE_URL", emulator.base_url()},
                                {"CORVANE_API_KEY", emulator.api_key()},
                                {"CORVANE_TIMEOUT", c.timeout}});
    EXPECT_EQ(run.exit, 1) << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_TRUE(nlohmann::json::accept(run.err)) << run.err;
    EXPECT_NE(run.err.find(c.error), std::string::npos) << run.err;
  }
}

}  // namespace
}  // namespace corvane::test
