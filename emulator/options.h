// The command line of corvane-emulator: its options and their parsing.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "emulator/faults.h"
#include "emulator/seed.h"

namespace corvane::emulator {

/// How the emulator runs.
struct Options {
  std::string host = "127.0.0.1";
  int port = 0;         ///< 0 picks a free port
  std::string api_key;  ///< empty: a new random key
  /// Where the data are kept across runs; in memory only when not set.
  std::optional<std::filesystem::path> state_path;
  uint64_t max_upload = uint64_t{2} << 30;  ///< largest upload body, in bytes
  uint64_t max_body = uint64_t{64} << 20;   ///< largest JSON request body, in bytes
  size_t max_limit = 100;                   ///< largest `limit` of a list request
  int64_t download_ttl_seconds = 3600;      ///< how long a download URL works
  bool gzip = true;                         ///< compress replies for clients that accept gzip
  SeedPlan seed;
  FaultPlan faults;  ///< none by default
};

/// The outcome of reading the command line.
struct CommandLine {
  Options options;
  bool help = false;  ///< --help was given: print UsageText and exit 0
};

/// Reads the arguments after the program name. Fails with a message naming the offending
/// option for an unknown option, a missing value, or a value out of range, and for fault shares
/// that add up to more than 1.
Result<CommandLine> ParseCommandLine(const std::vector<std::string>& args);

/// The text that --help prints.
std::string UsageText();

}  // namespace corvane::emulator
