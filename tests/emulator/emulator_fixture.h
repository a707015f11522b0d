// Shared helpers of the emulator tests: an emulator in the test's own process and clients.
#pragma once

#include <gtest/gtest.h>
#include <httplib.h>

#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "emulator/server.h"

namespace corvane::emulator::testing {

using Json = nlohmann::json;

/// "/api/v1/public" followed by `path`.
inline std::string Api(const std::string& path) { return "/api/v1/public" + path; }

/// The body of `result` parsed as JSON; a failed test (and null) when there is no reply or the
/// body is not JSON.
Json BodyOf(const httplib::Result& result);

/// Checks that `result` has `status` and the error body {"error":{"code":code,"message":...}}
/// with a message that is not empty.
void ExpectError(const httplib::Result& result, int status, const std::string& code);

/// A base for tests that talk to an emulator running in their process.
class EmulatorTest : public ::testing::Test {
 protected:
  /// Starts the emulator with `options` (a fatal failure when it cannot start).
  void Start(const Options& options = {});
  /// A client that sends the emulator's API key.
  httplib::Client Client() const;
  /// A client that sends no API key.
  httplib::Client Anonymous() const;

  /// POSTs `body` to the API path with the key, in chunks of `chunk` bytes and without a length
  /// up front.
  httplib::Result PostChunked(const std::string& path, const std::string& body,
                              const std::string& type, size_t chunk);
  /// POSTs `body` to the API path and returns the created record (expects 201).
  Json Create(const std::string& path, const Json& body);
  /// A new space's identifier.
  std::string NewSpace(const std::string& name = "Space");
  /// GETs the API path with the key and returns the parsed body (expects 200).
  Json Get(const std::string& path);
  /// Every item of the list at `path` (which may hold a query), walking the cursors page by
  /// page; checks on the way that has_more and next_cursor agree.
  std::vector<Json> ListAll(const std::string& path);

  std::unique_ptr<Emulator> emulator_;
};

}  // namespace corvane::emulator::testing
