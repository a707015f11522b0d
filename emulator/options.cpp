// The command line of corvane-emulator.
#include "emulator/options.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <chrono>
#include <limits>

namespace corvane::emulator {

namespace {

// Turns the argument words into an Options. ParseCommandLine walks them once from left to right,
// splits each into option and value, and hands the pair to Apply, which picks the parser and
// stores the result; names Apply does not know go on to ApplyFault. A failure travels back as a
// Result whose message starts with the option, and the first one ends the parsing. Limits on a
// single value are checked as it is read, while the sum of the fault shares waits until every word
// is in.
Result<uint64_t> ParseCount(std::string_view option, std::string_view text, uint64_t max) {
  uint64_t value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // from_chars stops at the first character that does not fit, so the end check is what refuses
  // "10x". Empty text, a minus sign and a value beyond 64 bits come back as errors; `max` itself
  // is allowed.
  if (error != std::errc() || end != text.data() + text.size() || value > max) {
    return Fail(std::string(option) + ": invalid number \"" + std::string(text) + "\"");
  }
  return value;
}

// A share of requests: a number from 0 to 1, such as 0.25.
Result<double> ParseShare(std::string_view option, std::string_view text) {
  double value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The range is written as a negated "inside" test because from_chars also reads "nan": every
  // comparison with NaN is false, so it is refused here, while `value < 0 || value > 1` would let
  // it through.
  if (error != std::errc() || end != text.data() + text.size() || !(value >= 0 && value <= 1)) {
    return Fail(std::string(option) + ": expected a share from 0 to 1, such as 0.25; got \"" +
                std::string(text) + "\"");
  }
  return value;
}

Result<std::chrono::milliseconds> ParseMilliseconds(std::string_view option,
                                                    std::string_view text) {
  auto count = ParseCount(option, text, 3'600'000);
  if (!count) {
    return Fail(count.error());
  }
  return std::chrono::milliseconds(*count);
}

// The options that take a value; any other word starting with "--" is unknown.
constexpr std::array kValueOptions = {
    "--host",       "--port",       "--api-key",      "--state",       "--max-upload",
    "--max-body",   "--max-limit",  "--download-ttl", "--seed",        "--seed-text-bytes",
    "--fault-seed", "--rate-limit", "--retry-after",  "--unavailable", "--stall",
    "--stall-time", "--latency",
};

// Matches the whole name exactly. The list and the branches of Apply and ApplyFault must agree: an
// option missing from the list is refused before Apply sees it, and one listed without a branch
// ends as unknown there.
bool TakesValue(std::string_view option) {
  return std::find(kValueOptions.begin(), kValueOptions.end(), option) != kValueOptions.end();
}

// Reads the options of the fault plan; false when `option` is none of them.
Result<bool> ApplyFault(std::string_view option, const std::string& value, FaultPlan& plan) {
  // Three outcomes: an error for a bad value, true once the value is stored, and false for a
  // foreign option, which leaves `plan` untouched.
  if (option == "--rate-limit" || option == "--unavailable" || option == "--stall") {
    auto share = ParseShare(option, value);
    if (!share) {
      return Fail(share.error());
    }
    (option == "--rate-limit"    ? plan.rate_limited
     : option == "--unavailable" ? plan.unavailable
                                 : plan.stalled) = *share;
  } else if (option == "--stall-time" || option == "--latency") {
    auto time = ParseMilliseconds(option, value);
    if (!time) {
      return Fail(time.error());
    }
    (option == "--stall-time" ? plan.stall : plan.latency) = *time;
  } else if (option == "--retry-after") {
    auto seconds = ParseCount(option, value, 86'400);
    if (!seconds) {
      return Fail(seconds.error());
    }
    plan.retry_after_seconds = static_cast<int64_t>(*seconds);
  } else if (option == "--fault-seed") {
    auto seed = ParseCount(option, value, std::numeric_limits<uint64_t>::max());
    if (!seed) {
      return Fail(seed.error());
    }
    plan.seed = *seed;
  } else {
    return false;
  }
  return true;
}

// A size in bytes with an optional binary suffix: 1024, 64K, 512M, 2G.
Result<uint64_t> ParseSize(std::string_view option, std::string_view text) {
  uint64_t unit = 1;
  // back() must not be called on empty text; an empty value keeps unit 1 and is refused by
  // ParseCount.
  if (!text.empty()) {
    switch (text.back()) {
      case 'K':
      case 'k':
        unit = uint64_t{1} << 10;
        break;
      case 'M':
      case 'm':
        unit = uint64_t{1} << 20;
        break;
      case 'G':
      case 'g':
        unit = uint64_t{1} << 30;
        break;
      default:
        break;
    }
  }
  if (unit != 1) {
    // A lone "K" becomes empty here and so fails as a number.
    text.remove_suffix(1);
  }
  // Dividing the maximum by the unit keeps the product below from overflowing: with G the count
  // may be at most 17179869183. "64K" gives 64 * 1024 = 65536.
  auto count = ParseCount(option, text, std::numeric_limits<uint64_t>::max() / unit);
  if (!count) {
    return count;
  }
  if (*count == 0) {
    return Fail(std::string(option) + ": must be above zero");
  }
  return *count * unit;
}

// --seed RESOURCE=N
Result<void> AddSeed(std::string_view text, SeedPlan& plan) {
  size_t equals = text.find('=');
  // Without '=' the find gives npos and this takes the whole text; the npos test below then
  // refuses it.
  std::string resource(text.substr(0, equals));
  if (equals == std::string_view::npos || !IsSeedable(resource)) {
    return Fail(
        "--seed: expected RESOURCE=N with RESOURCE one of spaces, cases, notes, "
        "procedures, agents, users; got \"" +
        std::string(text) + "\"");
  }
  auto count = ParseCount("--seed", text.substr(equals + 1), 100'000'000);
  if (!count) {
    return Fail(count.error());
  }
  // A repeated resource adds up, starting from zero: cases=10 and then cases=5 make 15. Other
  // options overwrite, so their last value wins.
  plan.counts[resource] += *count;
  return {};
}

Result<void> Apply(std::string_view option, const std::string& value, Options& options) {
  if (option == "--host") {
    if (value.empty()) {
      return Fail("--host: must not be empty");
    }
    options.host = value;
  } else if (option == "--port") {
    auto port = ParseCount(option, value, 65535);
    if (!port) {
      return Fail(port.error());
    }
    options.port = static_cast<int>(*port);
  } else if (option == "--api-key") {
    if (value.empty() || value.find_first_of(" \t\r\n") != std::string::npos) {
      return Fail("--api-key: must be non-empty and without blanks");
    }
    options.api_key = value;
  } else if (option == "--state") {
    if (value.empty()) {
      return Fail("--state: must not be empty");
    }
    options.state_path = value;
  } else if (option == "--max-upload" || option == "--max-body") {
    auto size = ParseSize(option, value);
    if (!size) {
      return Fail(size.error());
    }
    (option == "--max-upload" ? options.max_upload : options.max_body) = *size;
  } else if (option == "--max-limit") {
    auto limit = ParseCount(option, value, 100'000'000);
    // Zero and unreadable text share one message; `*limit` is read only after the parse is known
    // to have succeeded.
    if (!limit || *limit == 0) {
      return Fail("--max-limit: must be a number from 1 to 100000000");
    }
    options.max_limit = *limit;
  } else if (option == "--download-ttl") {
    auto seconds = ParseCount(option, value, 10LL * 365 * 24 * 3600);
    if (!seconds) {
      return Fail(seconds.error());
    }
    options.download_ttl_seconds = static_cast<int64_t>(*seconds);
  } else if (option == "--seed") {
    return AddSeed(value, options.seed);
  } else if (option == "--seed-text-bytes") {
    // A plain count, unlike the upload and body sizes: "64K" is refused here.
    auto bytes = ParseCount(option, value, uint64_t{1} << 30);
    if (!bytes) {
      return Fail(bytes.error());
    }
    options.seed.text_bytes = *bytes;
  } else if (auto fault = ApplyFault(option, value, options.faults); !fault || !*fault) {
    // Reached in two ways: ApplyFault failed, and its own message is passed on, or it returned
    // false, and no branch knows the option.
    return Fail(fault ? Error("unknown option " + std::string(option)) : fault.error());
  }
  return {};
}

}  // namespace

Result<CommandLine> ParseCommandLine(const std::vector<std::string>& args) {
  CommandLine line;
  for (size_t i = 0; i < args.size(); ++i) {
    std::string_view arg = args[i];
    if (arg == "--help" || arg == "-h") {
      // Parsing goes on after --help, so a later bad argument still makes the whole call fail.
      line.help = true;
      continue;
    }
    if (arg == "--no-gzip") {
      line.options.gzip = false;
      continue;
    }
    if (arg.substr(0, 2) != "--") {
      return Fail("unexpected argument \"" + args[i] + "\"");
    }
    // Cuts at the first '=' only: "--seed=cases=5" gives the option "--seed" and the value
    // "cases=5". Without '=' it is the whole word.
    std::string_view option = arg.substr(0, arg.find('='));
    if (!TakesValue(option)) {
      return Fail("unknown option " + std::string(option));
    }
    std::string value;
    // The option is shorter than the word only when there was an '='. "--state=" therefore passes
    // an empty value to Apply instead of taking the next word.
    if (option.size() < arg.size()) {
      value = std::string(arg.substr(option.size() + 1));
    } else if (i + 1 < args.size()) {
      // Takes the next word whatever it looks like, even one starting with "--", and moves `i`
      // past it so that the loop does not read it as an option.
      value = args[++i];
    } else {
      return Fail(std::string(option) + ": needs a value");
    }
    if (auto applied = Apply(option, value, line.options); !applied) {
      return Fail(applied.error());
    }
  }
  const FaultPlan& faults = line.options.faults;
  // Checked after the loop, so the order of the options does not matter. Exactly 1 passes; 0.5,
  // 0.4 and 0.2 make 1.1 and fail.
  if (faults.rate_limited + faults.unavailable + faults.stalled > 1) {
    return Fail("--rate-limit, --unavailable and --stall: the shares add up to more than 1");
  }
  return line;
}

// The defaults and option names are typed out in this text, so a change to Options or to the
// parsing must be repeated here.
std::string UsageText() {
  return R"(Usage: corvane-emulator [options]

A local stand-in of the Corvane service: the REST API under /api/v1/public, file downloads
and the personal-tokens page. On start it prints one JSON line with its base URL and API key,
then serves until it gets SIGINT or SIGTERM.

Options:
  --host HOST             address to listen on (default 127.0.0.1)
  --port PORT             port to listen on; 0 picks a free one (default 0)
  --api-key KEY           accept this API key (default: a new random key)
  --state FILE            keep the data in FILE (and uploads in FILE.files/) across runs;
                          in memory only without it
  --max-upload SIZE       largest upload body, e.g. 512M or 2G (default 2G)
  --max-body SIZE         largest JSON request body (default 64M)
  --max-limit N           largest page size a list request may ask for (default 100)
  --download-ttl SECONDS  how long download URLs work (default 3600)
  --no-gzip               never compress replies
  --seed RESOURCE=N       make N records of spaces, cases, notes, procedures, agents or
                          users at start (repeatable)
  --seed-text-bytes N     length of the text in each seeded case description and note body
  -h, --help              show this help

Misbehaving on purpose:
  --rate-limit SHARE      answer this share of requests (0 to 1, e.g. 0.2) with 429 and
                          Retry-After
  --retry-after SECONDS   the Retry-After of those replies (default 1)
  --unavailable SHARE     answer this share of requests with 503
  --stall SHARE           stop this share of replies half-way through the body, for
                          --stall-time
  --stall-time MS         how long a stalled reply stops, in milliseconds (default 60000)
  --latency MS            wait this many milliseconds before every reply (default 0)
  --fault-seed N          which requests misbehave: they are numbered as they arrive, and
                          the same seed picks the same numbers in every run (default 1)
)";
}

}  // namespace corvane::emulator
