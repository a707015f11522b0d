// Shared helpers of the emulator tests.
#include "emulator_fixture.h"

namespace corvane::emulator::testing {

// Starts an emulator inside the test process and talks to it over loopback HTTP, turning replies
// into JSON or test failures. Start must come before any request, since the clients take their
// port and key from emulator_. Create and Get build a new client for each call and hand the reply
// to BodyOf, which records a failure and returns null when there is no JSON to return.
Json BodyOf(const httplib::Result& result) {
  if (!result) {
    ADD_FAILURE() << "no reply: " << httplib::to_string(result.error());
    return nullptr;
  }
  // The false turns exceptions off: bad input gives a discarded value, which is tested next.
  Json body = Json::parse(result->body, nullptr, false);
  if (body.is_discarded()) {
    ADD_FAILURE() << "reply is not JSON: " << result->body.substr(0, 200);
    return nullptr;
  }
  return body;
}

void ExpectError(const httplib::Result& result, int status, const std::string& code) {
  // An ASSERT leaves only this function, so the calling test goes on after a fatal failure here.
  ASSERT_TRUE(result) << httplib::to_string(result.error());
  EXPECT_EQ(result->status, status) << result->body;
  EXPECT_EQ(result->get_header_value("Content-Type"), "application/json; charset=utf-8");
  Json body = BodyOf(result);
  ASSERT_TRUE(body.is_object()) << result->body;
  ASSERT_TRUE(body["error"].is_object()) << result->body;
  EXPECT_EQ(body["error"]["code"], code) << result->body;
  ASSERT_TRUE(body["error"]["message"].is_string()) << result->body;
  EXPECT_FALSE(body["error"]["message"].get<std::string>().empty());
}

void EmulatorTest::Start(const Options& options) {
  auto started = Emulator::Start(options);
  ASSERT_TRUE(started) << started.error().message();
  emulator_ = std::move(*started);
}

httplib::Client EmulatorTest::Client() const {
  httplib::Client client = Anonymous();
  client.set_bearer_token_auth(emulator_->api_key());
  return client;
}

httplib::Client EmulatorTest::Anonymous() const {
  httplib::Client client("127.0.0.1", emulator_->port());
  client.set_read_timeout(60);
  return client;
}

httplib::Result EmulatorTest::PostChunked(const std::string& path, const std::string& body,
                                          const std::string& type, size_t chunk) {
  return Client().Post(
      Api(path),
      [&](size_t offset, httplib::DataSink& sink) {
        // The library calls this again with the offset reached so far. A body of 1200 bytes in
        // chunks of 500 is written as 500, 500 and 200; the next call finds nothing left and ends
        // the body.
        if (offset < body.size()) {
          sink.write(body.data() + offset, std::min(chunk, body.size() - offset));
        } else {
          sink.done();
        }
        return true;
      },
      type);
}

Json EmulatorTest::Create(const std::string& path, const Json& body) {
  auto result = Client().Post(Api(path), body.dump(), "application/json");
  EXPECT_TRUE(result && result->status == 201)
      << (result ? result->body : httplib::to_string(result.error()));
  return BodyOf(result);
}

std::string EmulatorTest::NewSpace(const std::string& name) {
  return Create("/spaces", {{"name", name}}).value("id", "");
}

Json EmulatorTest::Get(const std::string& path) {
  auto result = Client().Get(Api(path));
  EXPECT_TRUE(result && result->status == 200)
      << (result ? result->body : httplib::to_string(result.error()));
  return BodyOf(result);
}

std::vector<Json> EmulatorTest::ListAll(const std::string& path) {
  std::vector<Json> items;
  // A path that already has a query gets the cursor as a further parameter.
  std::string separator = path.find('?') == std::string::npos ? "?" : "&";
  Json page = Get(path);
  for (int pages = 1;; ++pages) {
    // The cap on pages ends the walk if has_more never turns false.
    if (!page.is_object() || !page["data"].is_array() || pages > 100000) {
      ADD_FAILURE() << "not a page: " << page.dump().substr(0, 200);
      return items;
    }
    for (Json& item : page["data"]) {
      items.push_back(std::move(item));
    }
    if (!page["has_more"].get<bool>()) {
      EXPECT_TRUE(page["next_cursor"].is_null());
      return items;
    }
    // A page that promises more must hold at least one item, or the walk would make no progress.
    EXPECT_FALSE(page["data"].empty());
    page = Get(path + separator + "cursor=" + page["next_cursor"].get<std::string>());
  }
}

}  // namespace corvane::emulator::testing
