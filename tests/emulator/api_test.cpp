// The resource API of the emulator: authentication, verbs, validation, errors and safety.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <set>
#include <thread>
#include <vector>

#include "emulator/clock.h"
#include "emulator_fixture.h"

namespace corvane::emulator::testing {
namespace {

// Drives a running emulator over real HTTP connections and checks status codes, headers, error
// bodies and what was stored. Each test has an emulator of its own, started in SetUp before the
// test body, so tests can count records and expect empty lists. Records are made through the
// fixture's Create and NewSpace, most refusals go through ExpectError, and a later GET shows what
// a request did or did not change. Where the HTTP client would hide the exchange, a plain socket
// is used instead.
class ApiTest : public EmulatorTest {
 protected:
  // Start reports a failed start as a fatal failure, and gtest then skips the test body, so no
  // test runs with a null emulator_.
  void SetUp() override { Start(); }
};

TEST_F(ApiTest, RequestsWithoutAValidKeyGet401) {
  struct Case {
    const char* what;
    httplib::Headers headers;
  };
  // The "other scheme" row carries the right key, so only the scheme can be the reason for its
  // refusal.
  const Case cases[] = {
      {"no header", {}},
      {"wrong key", {{"Authorization", "Bearer nope"}}},
      {"other scheme", {{"Authorization", "Basic " + emulator_->api_key()}}},
      {"scheme only", {{"Authorization", "Bearer"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // /nope and /cases/cas_x name nothing that exists, yet they must give 401 and not 404: the key
    // is checked before the route and the record, so a caller without one can't find out what is
    // there.
    for (const char* path : {"/cases", "/users/me", "/nope", "/cases/cas_x"}) {
      SCOPED_TRACE(path);
      auto result = Anonymous().Get(Api(path), c.headers);
      ExpectError(result, 401, "unauthorized");
      EXPECT_EQ(result->get_header_value("WWW-Authenticate"), "Bearer");
    }
    // The body would be accepted with a key, so the 401 can't come from its content.
    ExpectError(Anonymous().Post(Api("/spaces"), c.headers, R"({"name":"x"})", "application/json"),
                401, "unauthorized");
  }
  // The scheme is not case-sensitive.
  auto lower =
      Anonymous().Get(Api("/users/me"), {{"Authorization", "bearer " + emulator_->api_key()}});
  ASSERT_TRUE(lower);
  EXPECT_EQ(lower->status, 200);
}

TEST_F(ApiTest, CaseLifecycle) {
  std::string space = NewSpace();
  Json created = Create("/cases", {{"space_id", space}, {"title", "Printer on fire"}});
  std::string id = created["id"];
  // rfind with position 0 can match only at the very start, so a result of 0 means that the
  // identifier begins with the prefix.
  EXPECT_EQ(id.rfind("cas_", 0), 0u);
  EXPECT_EQ(created["space_id"], space);
  EXPECT_EQ(created["status"], "open");
  EXPECT_TRUE(created["parent_case_id"].is_null());
  EXPECT_TRUE(ParseTimestamp(created["created_at"].get<std::string>()));
  EXPECT_EQ(created["created_at"], created["updated_at"]);
  // The whole records are compared, so the reply to the POST must already show every member just
  // as a later GET does.
  EXPECT_EQ(Get("/cases/" + id), created);

  auto patched = Client().Patch(Api("/cases/" + id), R"({"status":"closed"})", "application/json");
  ASSERT_TRUE(patched);
  ASSERT_EQ(patched->status, 200) << patched->body;
  Json updated = BodyOf(patched);
  EXPECT_EQ(updated["status"], "closed");
  EXPECT_EQ(updated["title"], "Printer on fire");  // members not given are kept
  EXPECT_EQ(updated["created_at"], created["created_at"]);
  // Timestamps are compared as strings, which gives the order in time only while they all share
  // one fixed-width format. The PATCH must also get a later stamp than the creation, however soon
  // it follows.
  EXPECT_GT(updated["updated_at"].get<std::string>(), created["updated_at"].get<std::string>());
  EXPECT_EQ(Get("/cases/" + id), updated);

  auto deleted = Client().Delete(Api("/cases/" + id));
  ASSERT_TRUE(deleted);
  EXPECT_EQ(deleted->status, 204);
  EXPECT_EQ(deleted->body, "");
  ExpectError(Client().Get(Api("/cases/" + id)), 404, "not_found");
  ExpectError(Client().Delete(Api("/cases/" + id)), 404, "not_found");
  // An empty object asks for no change and breaks no rule, so the 404 can come only from the
  // missing record.
  ExpectError(Client().Patch(Api("/cases/" + id), "{}", "application/json"), 404, "not_found");
}

TEST_F(ApiTest, VerbsFollowTheResourceTable) {
  struct Case {
    const char* method;
    std::string path;
    int status;
    const char* allow;  // the Allow header of a 405
  };
  // The identifiers are made up, so a 405 instead of a 404 shows that the verb is judged before
  // the record is looked up. The Allow value is compared as a whole string: the order of the verbs
  // and the spacing count too.
  const Case cases[] = {
      {"POST", "/users", 405, "GET"},
      {"PATCH", "/users/me", 405, "GET"},
      {"DELETE", "/users/me", 405, "GET"},
      {"DELETE", "/agents/agt_x", 405, "GET, PATCH"},
      {"PUT", "/cases/cas_x", 405, "GET, PATCH, DELETE"},
      {"PATCH", "/cases", 405, "GET, POST"},
      {"DELETE", "/spaces", 405, "GET, POST"},
      {"POST", "/files/fil_x", 405, "GET, PATCH, DELETE"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.method) + " " + c.path);
    // The request is filled in by hand because the method comes from the table as a string; one
    // loop can then send any verb.
    httplib::Request request;
    request.method = c.method;
    request.path = Api(c.path);
    request.set_header("Authorization", "Bearer " + emulator_->api_key());
    auto result = Client().send(request);
    ExpectError(result, c.status, "method_not_allowed");
    EXPECT_EQ(result->get_header_value("Allow"), c.allow);
  }
  // Agents can be made and changed, just not removed.
  Json agent = Create("/agents", {{"name", "Triage bot"}});
  // The body gave only a name, so "active" is the default that the server fills in.
  EXPECT_EQ(agent["status"], "active");
  auto paused = Client().Patch(Api("/agents/" + agent["id"].get<std::string>()),
                               R"({"status":"paused"})", "application/json");
  ASSERT_TRUE(paused);
  EXPECT_EQ(BodyOf(paused)["status"], "paused");
  // Files are made by upload only: a JSON body is refused.
  ExpectError(Client().Post(Api("/files"), R"({"name":"x"})", "application/json"), 415,
              "unsupported_media_type");
}

TEST_F(ApiTest, BadBodiesGetErrorBodies) {
  std::string space = NewSpace();
  struct Case {
    const char* what;
    std::string body;
    int status;
    const char* code;
  };
  // 400 is for a body that can't be read as a JSON object, 422 for an object whose members break a
  // rule. The nesting row is 200,000 bytes of balanced brackets: it must come back as an ordinary
  // 400, where a parser that recurses without a bound could run out of stack. The UTF-8 row is no
  // raw string, because \xff has to become a real byte, one that UTF-8 never uses.
  const Case cases[] = {
      {"malformed", R"({"title":)", 400, "invalid_json"},
      {"empty", "", 400, "invalid_json"},
      {"not an object", R"(["title"])", 400, "invalid_json"},
      {"invalid UTF-8", "{\"title\":\"\xff\"}", 400, "invalid_json"},
      {"missing required", R"({"space_id":")" + space + R"("})", 422, "validation_error"},
      {"wrong type", R"({"space_id":")" + space + R"(","title":5})", 422, "validation_error"},
      {"unknown field", R"({"space_id":")" + space + R"(","title":"t","titel":"t"})", 422,
       "validation_error"},
      {"value outside choices", R"({"space_id":")" + space + R"(","title":"t","status":"x"})", 422,
       "validation_error"},
      {"null for required", R"({"space_id":null,"title":"t"})", 422, "validation_error"},
      {"unknown space", R"({"space_id":"spc_nope","title":"t"})", 422, "validation_error"},
      {"deep nesting", std::string(100000, '[') + std::string(100000, ']'), 400, "invalid_json"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ExpectError(Client().Post(Api("/cases"), c.body, "application/json"), c.status, c.code);
  }
  // One look after the loop is enough for all rows, since a record stored by any of them would
  // still be listed.
  auto listed = Get("/cases");
  EXPECT_TRUE(listed["data"].empty()) << "a refused body must store nothing";

  // Read-only members are ignored rather than taken.
  Json created = Create("/cases", {{"space_id", space}, {"title", "t"}, {"id", "cas_mine"}});
  EXPECT_NE(created["id"], "cas_mine");
  std::string path = Api("/cases/" + created["id"].get<std::string>());
  ExpectError(Client().Patch(path, R"({"title":null})", "application/json"), 422,
              "validation_error");
  ExpectError(Client().Patch(path, R"({"assignee_id":"usr_nope"})", "application/json"), 422,
              "validation_error");
  // Equality of the whole record includes updated_at, so a refused PATCH may not even move the
  // timestamp.
  EXPECT_EQ(Get("/cases/" + created["id"].get<std::string>()), created);
}

TEST_F(ApiTest, UsersMeIsTheKeyOwner) {
  Json me = Get("/users/me");
  EXPECT_EQ(me["id"].get<std::string>().rfind("usr_", 0), 0u);
  EXPECT_EQ(me["role"], "owner");
  EXPECT_EQ(Get("/users/" + me["id"].get<std::string>()), me);
  Json users = Get("/users");
  // A new emulator holds exactly one user, the one that the key belongs to.
  ASSERT_EQ(users["data"].size(), 1u);
  EXPECT_EQ(users["data"][0], me);
}

TEST_F(ApiTest, NotesStartOrJoinThreads) {
  std::string space = NewSpace();
  Json first = Create("/notes", {{"space_id", space}, {"body", "first"}});
  // A note sent without thread_id starts a thread that takes the note's own identifier; a reply
  // joins by naming it.
  EXPECT_EQ(first["thread_id"], first["id"]);
  Json reply =
      Create("/notes", {{"space_id", space}, {"body", "reply"}, {"thread_id", first["id"]}});
  EXPECT_EQ(reply["thread_id"], first["id"]);
  // This note starts a thread of its own, so the filter below has something to leave out: three
  // notes are stored and two are expected, the older one first.
  Create("/notes", {{"space_id", space}, {"body", "other"}});
  Json thread = Get("/notes?thread_id=" + first["id"].get<std::string>());
  ASSERT_EQ(thread["data"].size(), 2u);
  EXPECT_EQ(thread["data"][0]["id"], first["id"]);
  EXPECT_EQ(thread["data"][1]["id"], reply["id"]);
}

TEST_F(ApiTest, UnknownRoutesAndIdentifiersAre404) {
  // These requests carry the key, so they get past the 401 and reach the route lookup. The empty
  // path asks for the bare API prefix.
  for (const char* path : {"/nope", "/cases/cas_x/notes", "/", ""}) {
    SCOPED_TRACE(path);
    ExpectError(Client().Get(Api(path)), 404, "not_found");
  }
  // Outside the API prefix a missing key doesn't matter: /nope gives 404 here, while the same path
  // under the prefix gives 401 without a key.
  ExpectError(Anonymous().Get("/nope"), 404, "not_found");
  ExpectError(Anonymous().Get("/"), 404, "not_found");
  ExpectError(Client().Get(Api("/cases/")), 404, "not_found");  // an empty identifier
  // No case cas_x exists, so a 400 shows that the query is judged before the lookup. In the next
  // line %zz is no valid escape, as z is not a hex digit.
  ExpectError(Client().Get(Api("/cases/cas_x?expand=all")), 400, "bad_request");
  ExpectError(Client().Get(Api("/cases/%zz")), 400, "bad_request");
  // A method the server does not know at all.
  httplib::Request request;
  request.method = "BREW";
  request.path = Api("/cases");
  auto brewed = Client().send(request);
  ASSERT_TRUE(brewed);
  // A verb that is known but not allowed gives 405, an unknown one 400. The reply is checked by
  // hand, so the Content-Type that ExpectError demands is not required here.
  EXPECT_EQ(brewed->status, 400);
  EXPECT_EQ(BodyOf(brewed)["error"]["code"], "bad_request");
}

TEST_F(ApiTest, IdentifiersNeverReachTheFileSystem) {
  // Identifiers that a careless server could take for paths: each is just an unknown id, or a
  // route with too many segments.
  const char* ids[] = {"..%2F..%2Fetc%2Fpasswd",
                       "%2e%2e",
                       "..",
                       "%2F",
                       "fil_..%2F..%2Fpasswd",
                       "fil_%00",
                       "../../../../etc/passwd",
                       "%2e%2e%2f%2e%2e%2fetc%2fpasswd"};
  // %2F stands for a slash and %2e for a dot, so the last entry decodes to ../../etc/passwd. %00
  // decodes to a zero byte, which would end a C string right after "fil_".
  for (const char* id : ids) {
    SCOPED_TRACE(id);
    for (const char* resource : {"/files/", "/cases/", "/users/"}) {
      auto result = Client().Get(Api(std::string(resource) + id));
      ExpectError(result, 404, "not_found");
      // A Unix password file normally has a line starting with "root:", so this would catch its
      // content even inside an error reply.
      EXPECT_EQ(result->body.find("root:"), std::string::npos);
    }
    auto download = Anonymous().Get(std::string("/downloads/") + id);
    ASSERT_TRUE(download);
    // An identifier may be refused as a bad link (403) or match no route (404); which one depends
    // on how it splits into segments, and both count as a refusal.
    EXPECT_TRUE(download->status == 403 || download->status == 404) << download->status;
    EXPECT_EQ(download->body.find("root:"), std::string::npos);
  }
}

TEST_F(ApiTest, LargeRepliesAreCompressedForClientsThatAskForIt) {
  std::string space = NewSpace();
  // Thirty nearly equal records make a long, repetitive body that gzip shrinks well. The limit of
  // 30 below fetches them all in one page.
  for (int i = 0; i < 30; ++i) {
    Create("/cases", {{"space_id", space}, {"title", "case"}});
  }
  httplib::Client raw = Client();
  // With decompression on, the client would hand back the inflated bytes and the size comparison
  // below would say nothing.
  raw.set_decompress(false);
  auto plain = raw.Get(Api("/cases?limit=30"), {{"Accept-Encoding", "identity"}});
  ASSERT_TRUE(plain);
  EXPECT_FALSE(plain->has_header("Content-Encoding"));
  auto packed = raw.Get(Api("/cases?limit=30"), {{"Accept-Encoding", "gzip"}});
  ASSERT_TRUE(packed);
  EXPECT_EQ(packed->get_header_value("Content-Encoding"), "gzip");
  EXPECT_LT(packed->body.size(), plain->body.size());
  // The client library inflates it; the bytes are those of the plain reply.
  auto inflated = Client().Get(Api("/cases?limit=30"), {{"Accept-Encoding", "gzip"}});
  ASSERT_TRUE(inflated);
  EXPECT_EQ(inflated->body, plain->body);
}

TEST_F(ApiTest, ConcurrentClientsAllSucceed) {
  std::string space = NewSpace();
  constexpr int kThreads = 8;
  constexpr int kEach = 25;
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  threads.reserve(kThreads);
  for (int t = 0; t < kThreads; ++t) {
    // t is captured by value because the loop changes it while the threads run. The other captures
    // are references, which stay valid because the threads are joined before this function
    // returns.
    threads.emplace_back([&, t] {
      // Each thread has its own client, so that requests overlap at the server instead of queueing
      // for one shared connection.
      httplib::Client client = Client();
      for (int i = 0; i < kEach; ++i) {
        // Titles run from "0/0" to "7/24" and no two are alike, which lets the set below detect a
        // lost record.
        Json body = {{"space_id", space}, {"title", std::to_string(t) + "/" + std::to_string(i)}};
        auto created = client.Post(Api("/cases"), body.dump(), "application/json");
        auto listed = client.Get(Api("/cases?limit=5&sort=updated_at&direction=desc"));
        // The threads only count what went wrong; the single check after the joins reports it.
        if (!created || created->status != 201 || !listed || listed->status != 200) {
          ++failures;
        }
      }
    });
  }
  for (std::thread& thread : threads) {
    thread.join();
  }
  EXPECT_EQ(failures, 0);
  std::set<std::string> titles;
  // The set drops duplicates, so 8 * 25 = 200 different titles mean that no create was lost or
  // overwritten by another. At 100 items a page, ListAll has to follow a cursor to get them all.
  for (const Json& item : ListAll("/cases?limit=100")) {
    titles.insert(item["title"]);
  }
  EXPECT_EQ(titles.size(), size_t{kThreads} * kEach);
}

// Sends `head` (request line and headers) on a new connection and returns the reply, read up
// to the end of its body (or of its head, when it has no length); no request body is ever sent.
std::string ExchangeHeadOnly(int port, const std::string& head) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  std::string reply;
  // A failed connect or a short write skips the reading, and the empty reply then fails the
  // caller's check of the status line.
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      ::write(fd, head.data(), head.size()) == static_cast<ssize_t>(head.size())) {
    // Each wait is bounded to 60 seconds, so a server that holds out for the body can't hang the
    // test. The loop also ends when the server closes the connection and read gives 0.
    pollfd wait{fd, POLLIN, 0};
    char buffer[4096];
    for (ssize_t got;
         ::poll(&wait, 1, 60000) == 1 && (got = ::read(fd, buffer, sizeof buffer)) > 0;) {
      reply.append(buffer, static_cast<size_t>(got));
      // TCP may deliver the head in pieces, so reading goes on until the blank line that ends it
      // has arrived.
      size_t end = reply.find("\r\n\r\n");
      if (end == std::string::npos) {
        continue;
      }
      // A head without a length, such as that of 100 Continue, ends the reading at once; a match
      // behind `end` lies in the body and doesn't count. Otherwise the reply is whole at end + 4 +
      // length bytes, 4 being the blank line's CRLF CRLF: with `end` at 120 and a length of 50,
      // that is 174. The 16 skips "Content-Length: ", and stoul stops at the CR.
      size_t length = reply.find("Content-Length: ");
      if (length == std::string::npos || length > end ||
          reply.size() >= end + 4 + std::stoul(reply.substr(length + 16))) {
        break;
      }
    }
  }
  ::close(fd);
  return reply;
}

TEST_F(ApiTest, BodiesThatWaitForContinueAreRefusedUnsent) {
  // `auth` is either empty or a whole header line with its CRLF, so it fits between the others.
  // The Expect header says that the client holds its body back until asked, so the server must
  // decide from the head alone.
  auto head = [](const std::string& path, const std::string& auth, size_t length) {
    return "POST /api/v1/public" + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + auth +
           "Content-Type: application/json\r\nContent-Length: " + std::to_string(length) +
           "\r\nExpect: 100-continue\r\n\r\n";
  };
  std::string auth = "Authorization: Bearer " + emulator_->api_key() + "\r\n";
  // The refusal must come in place of 100 Continue; a server that asked for the body first would
  // start its reply with that line and fail the check.
  std::string unauthorized = ExchangeHeadOnly(emulator_->port(), head("/spaces", "", 10));
  EXPECT_EQ(unauthorized.rfind("HTTP/1.1 401", 0), 0u) << unauthorized;
  EXPECT_NE(unauthorized.find(R"({"error":{"code":"unauthorized")"), std::string::npos)
      << unauthorized;

  // The announced length is 1 TiB, far more than could be sent here. size_t{1} is needed because
  // shifting an int by 40 bits is undefined.
  std::string too_large =
      ExchangeHeadOnly(emulator_->port(), head("/spaces", auth, size_t{1} << 40));
  EXPECT_EQ(too_large.rfind("HTTP/1.1 413", 0), 0u) << too_large;
  EXPECT_NE(too_large.find(R"({"error":{"code":"payload_too_large")"), std::string::npos);

  // A body the server will take is asked for.
  std::string go_on = ExchangeHeadOnly(emulator_->port(), head("/spaces", auth, 10));
  EXPECT_EQ(go_on.rfind("HTTP/1.1 100 Continue", 0), 0u) << go_on;
}

// A class of its own, because SetUp starts the emulator before the test body runs, too late for a
// test to choose its options.
class SmallBodyTest : public EmulatorTest {
 protected:
  void SetUp() override {
    Options options;
    options.max_body = 1024;
    Start(options);
  }
};

TEST_F(SmallBodyTest, BodiesAboveTheLimitGet413) {
  // The body is 4011 bytes long, 4000 of them x, against a limit of 1024. Sent in chunks of 500,
  // it passes the limit with the third chunk, at 1500 bytes.
  std::string big = R"({"name":")" + std::string(4000, 'x') + R"("})";
  ExpectError(Client().Post(Api("/spaces"), big, "application/json"), 413, "payload_too_large");
  // Sent in chunks, without a length up front.
  ExpectError(PostChunked("/spaces", big, "application/json", 500), 413, "payload_too_large");
  EXPECT_TRUE(Get("/spaces")["data"].empty());
  // Below the limit all is well.
  Create("/spaces", {{"name", "small"}});
}

}  // namespace
}  // namespace corvane::emulator::testing
