// The command line of corvane-emulator.
#include "emulator/options.h"

#include <charconv>
#include <limits>

namespace corvane::emulator {

namespace {

// Turns the argument list into a CommandLine, one option and value at a time. ParseCommandLine
// handles the flags that take no value and splits the others into a name and a value; Apply checks
// the value and stores it in the Options it was handed. Numbers go through ParseCount, which wants
// the whole text to be decimal digits up to a given maximum, so an empty text, a sign, a blank or
// a trailing letter fails. ParseSize and AddSeed build on it. The first error ends the parsing and
// comes back as the message.
Result<uint64_t> ParseCount(std::string_view option, std::string_view text, uint64_t max) {
  uint64_t value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || value > max) {
    return Fail(std::string(option) + ": invalid number \"" + std::string(text) + "\"");
  }
  return value;
}

// A size in bytes with an optional binary suffix: 1024, 64K, 512M, 2G.
Result<uint64_t> ParseSize(std::string_view option, std::string_view text) {
  // A unit of 1 also marks that no suffix was found. 64K gives unit 1024 and count 64, so 65536
  // bytes.
  uint64_t unit = 1;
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
  // The suffix goes before the count is parsed, since ParseCount accepts digits only. A lone K
  // leaves an empty text, which fails there.
  if (unit != 1) {
    text.remove_suffix(1);
  }
  // Dividing the largest 64-bit value by the unit keeps the product below from overflowing: with G
  // the count may go up to 17179869183, and 17179869184G is refused.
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
  // Without an equals sign the resource becomes the whole text, so the test for npos must come
  // before the part after the sign is used.
  size_t equals = text.find('=');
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
  // Repeated seeds of one resource add up: cases=10 and then cases=5 ask for 15.
  plan.counts[resource] += *count;
  return {};
}

// Checks one value and stores it in its field. A refused value leaves the field as it was, and an
// option given twice keeps the later value, except --seed, which accumulates.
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
    // ParseCount has capped the value at 65535, so the cast to int can't change it.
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
    // Zero passes ParseCount, so it is refused here; either failure gets the one message with the
    // range.
    if (!limit || *limit == 0) {
      return Fail("--max-limit: must be a number from 1 to 100000000");
    }
    options.max_limit = *limit;
  } else if (option == "--download-ttl") {
    // The cap is ten years of 365 days, 315360000 seconds, which fits the signed field it is cast
    // to. Zero is accepted.
    auto seconds = ParseCount(option, value, 10LL * 365 * 24 * 3600);
    if (!seconds) {
      return Fail(seconds.error());
    }
    options.download_ttl_seconds = static_cast<int64_t>(*seconds);
  } else if (option == "--seed") {
    return AddSeed(value, options.seed);
  } else if (option == "--seed-text-bytes") {
    auto bytes = ParseCount(option, value, uint64_t{1} << 30);
    if (!bytes) {
      return Fail(bytes.error());
    }
    options.seed.text_bytes = *bytes;
  } else {
    return Fail("unknown option " + std::string(option) + " (see --help)");
  }
  return {};
}

}  // namespace

Result<CommandLine> ParseCommandLine(const std::vector<std::string>& args) {
  CommandLine line;
  for (size_t i = 0; i < args.size(); ++i) {
    std::string_view arg = args[i];
    if (arg == "--help" || arg == "-h") {
      // Parsing goes on after --help, so a bad argument later in the line still fails the whole
      // call.
      line.help = true;
      continue;
    }
    // Only the bare flag matches; --no-gzip=x goes on to Apply, which doesn't know it.
    if (arg == "--no-gzip") {
      line.options.gzip = false;
      continue;
    }
    if (arg.substr(0, 2) != "--") {
      return Fail("unexpected argument \"" + args[i] + "\"");
    }
    std::string_view option = arg;
    std::string value;
    // The split is at the first equals sign, so --seed=cases=10 gives the option --seed and the
    // value cases=10. An empty value, as in --host=, is passed on for Apply to judge.
    if (size_t equals = arg.find('='); equals != std::string_view::npos) {
      option = arg.substr(0, equals);
      value = std::string(arg.substr(equals + 1));
    } else if (i + 1 < args.size()) {
      // Advancing i uses up the value, so the loop doesn't read it again as an option.
      value = args[++i];
    } else {
      return Fail(std::string(option) + ": needs a value");
    }
    if (auto applied = Apply(option, value, line.options); !applied) {
      return Fail(applied.error());
    }
  }
  return line;
}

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
)";
}

}  // namespace corvane::emulator
