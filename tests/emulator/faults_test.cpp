// The emulator misbehaving on purpose: refusals with 429 and 503, the stalled reply, latency,
// and the same requests picked again from the same seed.
#include "emulator/faults.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "emulator/options.h"
#include "emulator_fixture.h"

namespace corvane::emulator::testing {
namespace {

// Checks the choice of faults first by itself, as a function of a plan and a request number and as
// options read from a command line, then in a running emulator. The server tests fill in Options,
// pass them to Start and send requests with the API key; emulator_ holds the server, and a test
// that needs other options drops it before starting again. Most replies come through the HTTP
// client, while the stalled one is read from a raw socket, so that a reply cut in the middle can
// be measured.
TEST(FaultPlanTest, FatesFollowTheSharesAndTheSeedAlone) {
  FaultPlan plan{.seed = 7, .rate_limited = 0.2, .unavailable = 0.1, .stalled = 0.05};
  int counts[4] = {0, 0, 0, 0};
  std::vector<Fate> first;
  for (uint64_t n = 0; n < 10'000; ++n) {
    Fate fate = FateOf(plan, n);
    // The enum value is the index, so the four slots hold only while Fate's values stay within 0
    // to 3.
    ++counts[static_cast<int>(fate)];
    if (n < 64) first.push_back(fate);
    EXPECT_EQ(FateOf(plan, n), fate) << n;
  }
  // Of 10,000 requests, 0.2 makes 2000, 0.1 makes 1000 and 0.05 makes 500. The tolerances are over
  // four standard deviations wide (about 40, 30 and 22).
  EXPECT_NEAR(counts[static_cast<int>(Fate::kRateLimited)], 2000, 200);
  EXPECT_NEAR(counts[static_cast<int>(Fate::kUnavailable)], 1000, 150);
  EXPECT_NEAR(counts[static_cast<int>(Fate::kStalled)], 500, 100);

  // The shares stay as they are, so a difference within the first 64 fates can come only from the
  // seed.
  plan.seed = 8;
  std::vector<Fate> other;
  for (uint64_t n = 0; n < 64; ++n) other.push_back(FateOf(plan, n));
  EXPECT_NE(other, first) << "another seed picks other requests";

  EXPECT_EQ(FateOf(FaultPlan{}, 0), Fate::kServed);
  EXPECT_EQ(FateOf(FaultPlan{.unavailable = 1}, 12345), Fate::kUnavailable);
}

TEST(FaultPlanTest, OptionsReadTheSharesAndTimes) {
  // Mixes the "--name value" and "--name=value" forms. The shares add up to exactly 1 (0.25 + 0.5
  // + 0.25), which must still be accepted.
  auto line = ParseCommandLine({"--rate-limit", "0.25", "--retry-after=7", "--unavailable", "0.5",
                                "--stall", "0.25", "--stall-time", "1500", "--latency=20",
                                "--fault-seed", "99"});
  ASSERT_TRUE(line) << line.error().message();
  const FaultPlan& plan = line->options.faults;
  EXPECT_EQ(plan.rate_limited, 0.25);
  EXPECT_EQ(plan.retry_after_seconds, 7);
  EXPECT_EQ(plan.unavailable, 0.5);
  EXPECT_EQ(plan.stalled, 0.25);
  EXPECT_EQ(plan.stall, std::chrono::milliseconds(1500));
  EXPECT_EQ(plan.latency, std::chrono::milliseconds(20));
  EXPECT_EQ(plan.seed, 99u);

  // In the last row each share is valid alone, but together they make 1.2, more than all requests.
  const std::vector<std::string> bad[] = {
      {"--rate-limit", "1.5"}, {"--unavailable", "-0.1"},  {"--stall", "half"},
      {"--latency", "1s"},     {"--retry-after", "86401"}, {"--rate-limit=0.6", "--stall=0.6"},
  };
  for (const auto& args : bad) {
    EXPECT_FALSE(ParseCommandLine(args)) << args[0];
  }
  // --help, and the manual page made from it, list them under their own heading.
  const std::string usage = UsageText();
  EXPECT_NE(usage.find("\nMisbehaving on purpose:\n"), std::string::npos);
  for (const char* option :
       {"--rate-limit SHARE", "--retry-after SECONDS", "--unavailable SHARE", "--stall SHARE",
        "--stall-time MS", "--latency MS", "--fault-seed N"}) {
    EXPECT_NE(usage.find(option), std::string::npos) << option;
  }
}

class FaultsTest : public EmulatorTest {};

TEST_F(FaultsTest, RefusalsCarryTheirStatusAndRetryAfter) {
  Options options;
  options.faults.rate_limited = 1;
  options.faults.retry_after_seconds = 3;
  Start(options);
  auto limited = Client().Get(Api("/users/me"));
  ExpectError(limited, 429, "rate_limited");
  EXPECT_EQ(limited->get_header_value("Retry-After"), "3");
  emulator_.reset();

  // Replaces the whole plan: the rate_limited share of 1 would otherwise remain and bring the sum
  // to 2.
  options.faults = FaultPlan{.unavailable = 1};
  Start(options);
  ExpectError(Client().Get(Api("/users/me")), 503, "unavailable");
}

TEST_F(FaultsTest, TheSameSeedRefusesTheSameRequests) {
  // Each run gets a fresh emulator and sends its forty requests one after another, so request n
  // means the same in every run.
  auto statuses = [this](uint64_t seed) {
    Options options;
    options.faults = FaultPlan{.seed = seed, .rate_limited = 0.3, .unavailable = 0.2};
    Start(options);
    std::string seen;
    httplib::Client client = Client();
    for (int i = 0; i < 40; ++i) {
      auto reply = client.Get(Api("/users/me"));
      // A lost reply leaves a word of its own, so it shows up when two runs are compared.
      seen += reply ? std::to_string(reply->status) + " " : "none ";
    }
    emulator_.reset();
    return seen;
  };
  std::string first = statuses(5);
  // Without these three checks, forty equal replies would pass the comparison of the two runs with
  // seed 5.
  EXPECT_NE(first.find("200"), std::string::npos) << first;
  EXPECT_NE(first.find("429"), std::string::npos) << first;
  EXPECT_NE(first.find("503"), std::string::npos) << first;
  EXPECT_EQ(statuses(5), first);
  EXPECT_NE(statuses(6), first);
}

TEST_F(FaultsTest, LatencyComesBeforeTheReply) {
  Options options;
  options.faults.latency = std::chrono::milliseconds(200);
  Start(options);
  // Taken after Start, so that the time to start the emulator does not count towards the 200 ms.
  auto start = std::chrono::steady_clock::now();
  auto reply = Client().Get(Api("/users/me"));
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->status, 200);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(200));
}

// Reads from `fd` until `text` holds `size` bytes or the peer stops sending for a second.
void ReadUpTo(int fd, std::string& text, size_t size) {
  // The timeout holds for one recv, not for the whole loop: each arriving piece starts a new
  // second.
  timeval wait{.tv_sec = 1, .tv_usec = 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
  char buffer[4096];
  while (text.size() < size) {
    ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    // Zero is a closed connection, a negative value the timeout or an error. Either way the caller
    // judges by what is in `text`.
    if (n <= 0) return;
    text.append(buffer, static_cast<size_t>(n));
  }
}

TEST_F(FaultsTest, AStalledReplyStopsHalfWayUntilTheEmulatorStops) {
  Options options;
  options.faults.stalled = 1;  // the stall lasts its default minute: far past this test
  Start(options);
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(emulator_->port()));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  std::string request = "GET " + Api("/users/me") + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" +
                        "Authorization: Bearer " + emulator_->api_key() + "\r\n\r\n";
  ASSERT_EQ(::send(fd, request.data(), request.size(), 0), static_cast<ssize_t>(request.size()));

  std::string reply;
  // The size is far above the expected reply, so the silence of the stall ends this read.
  ReadUpTo(fd, reply, 1 << 20);
  size_t head_end = reply.find("\r\n\r\n");
  ASSERT_NE(head_end, std::string::npos) << reply;
  const std::string head = reply.substr(0, head_end);
  size_t length_at = head.find("Content-Length: ");
  ASSERT_NE(length_at, std::string::npos) << head;
  // 16 is the length of "Content-Length: "; stoul stops at the line end after the digits.
  const size_t length = std::stoul(head.substr(length_at + 16));
  ASSERT_GE(length, 2u);
  // The 4 bytes are the blank line after the head. The division rounds down: a body of 101 bytes
  // stops after 50.
  EXPECT_EQ(reply.size() - head_end - 4, length / 2) << "half of the body, then nothing";

  emulator_->Stop();  // ends the stall: the rest follows, or the connection closes
  ReadUpTo(fd, reply, head_end + 4 + length);
  ::close(fd);
  // Both endings are allowed, so the body is looked at only when all of it came.
  if (reply.size() == head_end + 4 + length) {
    EXPECT_NE(reply.find("\"id\""), std::string::npos) << reply;
  }
}

}  // namespace
}  // namespace corvane::emulator::testing
