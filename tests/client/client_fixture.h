// Shared by the client tests: no proxy variables, a fake server, and a client on that server.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <optional>

#include "client/client.h"
#include "support/fake_server.h"
#include "support/scoped_env.h"

namespace corvane::client {

class ClientFixture : public ::testing::Test {
 protected:
  static constexpr const char* kKey = "sk-test-4f1c9a77";
  static constexpr std::chrono::milliseconds kLimit{5000};

  test::ScopedEnv proxy_vars_[6] = {{"HTTP_PROXY", std::nullopt},  {"http_proxy", std::nullopt},
                                    {"HTTPS_PROXY", std::nullopt}, {"https_proxy", std::nullopt},
                                    {"NO_PROXY", std::nullopt},    {"no_proxy", std::nullopt}};
  // Declared before the client, so that the client (and its open connections) goes first.
  test::FakeServer server_;
  Client client_ = New(server_.url(), kKey, kLimit);
};

}  // namespace corvane::client
