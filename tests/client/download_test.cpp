// FetchTo: download bytes streamed into a writer, with no header of ours, and its failures.
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

#include "client/client.h"
#include "client_fixture.h"

namespace corvane::client {
namespace {

using test::RecordedRequest;
using test::Reply;

// A writer that keeps what it gets and can be told to fail.
class RecordingWriter final : public Writer {
 public:
  // The failure check comes first, so a refused write leaves both the text and the count as they
  // were. The hook runs last, on the calling thread, when the bytes are already in text_.
  Result<void> Write(std::string_view bytes) override {
    if (fail_) return Fail("write /dev/full: no space left on device");
    text_.append(bytes);
    ++writes_;
    if (on_write_) on_write_();
    return {};
  }
  const std::string& text() const { return text_; }
  int writes() const { return writes_; }
  void FailFromNowOn() { fail_ = true; }
  void OnWrite(std::function<void()> hook) { on_write_ = std::move(hook); }

 private:
  std::string text_;
  int writes_ = 0;
  bool fail_ = false;
  std::function<void()> on_write_;
};

class DownloadTest : public ClientFixture {
 protected:
  // Built from server_, which the base class has set up before this initializer runs. The escaped
  // slash in the query shows whether the URL is sent on without being decoded or encoded again.
  std::string url_ = server_.url() + "/blobs/f1?sig=a%2Fb";
  RecordingWriter writer_;
};

TEST_F(DownloadTest, WritesTheBytesAndSendsNoHeaderOfOurs) {
  // The length is given because the data holds a NUL, where construction from a plain C string
  // would stop after 6 bytes. The 14 bytes are the 13 written out plus the literal's own
  // terminator.
  const std::string bytes("\x89PNG\r\n\0\xff rest", 14);
  server_.On("GET", "/blobs/f1",
             [&bytes](const RecordedRequest&) { return Reply::Plain(200, bytes); });
  auto fetched = client_.FetchTo(url_, writer_);
  ASSERT_TRUE(fetched) << fetched.error().message();
  EXPECT_EQ(writer_.text(), bytes);
  RecordedRequest request = server_.last();
  EXPECT_EQ(request.target, "/blobs/f1?sig=a%2Fb");
  EXPECT_FALSE(request.HasHeader("Authorization"));
  EXPECT_FALSE(request.HasHeader("Accept"));
  EXPECT_FALSE(request.HasHeader("User-Agent"));
}

TEST_F(DownloadTest, GzipIsUndoneAndEmptyBodiesWriteNothing) {
  const std::string text(100000, 'g');
  server_.On("GET", "/blobs/f1", [&text](const RecordedRequest&) {
    Reply reply = Reply::Plain(200, text);
    reply.gzip = true;
    return reply;
  });
  ASSERT_TRUE(client_.FetchTo(url_, writer_));
  EXPECT_EQ(writer_.text(), text);

  // A fresh writer is needed here, since writer_ already counts the writes of the first download.
  RecordingWriter empty;
  server_.On("GET", "/blobs/f1", [](const RecordedRequest&) { return Reply::Plain(200); });
  ASSERT_TRUE(client_.FetchTo(url_, empty));
  EXPECT_EQ(empty.writes(), 0);
}

TEST_F(DownloadTest, BytesReachTheWriterBeforeTheBodyEnds) {
  // The server sends its second chunk only once the writer has seen the first: a download that
  // waited for the whole body would run into the time limit instead.
  std::mutex mutex;
  std::condition_variable seen;
  bool first_written = false;
  // The flag is set under the mutex that the server's wait holds while testing it, so the wake-up
  // can't slip in between that test and the sleep.
  writer_.OnWrite([&] {
    std::lock_guard<std::mutex> lock(mutex);
    first_written = true;
    seen.notify_all();
  });
  server_.On("GET", "/blobs/f1", [&](const RecordedRequest&) {
    Reply reply = Reply::Plain(200, std::string(64 * 1024, 'a') + std::string(64 * 1024, 'b'));
    // This runs after the handler has returned, so it may refer only to the test's locals, which
    // outlive the download, and not to the handler's `reply`.
    reply.before_chunk = [&](uint64_t offset) {
      std::unique_lock<std::mutex> lock(mutex);
      // The chunk at offset 0 must go out without waiting, as nothing can be written before it.
      // The predicate covers a write that came before the wait began, and the 5 seconds keep the
      // server thread from hanging.
      if (offset > 0) seen.wait_for(lock, std::chrono::seconds(5), [&] { return first_written; });
    };
    return reply;
  });
  auto fetched = client_.FetchTo(url_, writer_);
  ASSERT_TRUE(fetched) << fetched.error().message();
  EXPECT_EQ(writer_.text().size(), 128u * 1024);
  EXPECT_EQ(writer_.text().back(), 'b');
}

TEST_F(DownloadTest, OtherStatusesAreAPIErrorsAndWriteNothing) {
  // The body isn't JSON, so Code and Message stay empty and the error text falls back to the
  // status, while Body keeps the raw bytes.
  const std::string xml = "<?xml version=\"1.0\"?><Error><Code>AccessDenied</Code></Error>";
  server_.On("GET", "/blobs/f1", [&xml](const RecordedRequest&) {
    Reply reply = Reply::Plain(403, xml);
    reply.headers = {{"Content-Type", "application/xml"}};
    return reply;
  });
  auto fetched = client_.FetchTo(url_, writer_);
  ASSERT_FALSE(fetched);
  EXPECT_EQ(fetched.error().message(), "request failed (HTTP 403)");
  const APIError* api = fetched.error().api();
  ASSERT_NE(api, nullptr);
  EXPECT_EQ(api->Code, "");
  EXPECT_EQ(api->Message, "");
  EXPECT_EQ(api->Body, xml);
  EXPECT_EQ(writer_.writes(), 0);

  server_.On("GET", "/blobs/f1", [](const RecordedRequest&) {
    Reply reply = Reply::Json(404, R"({"error":{"code":"gone","message":"expired link"}})");
    // The message can be found only if error bodies are decompressed before they are parsed.
    reply.gzip = true;
    return reply;
  });
  EXPECT_EQ(client_.FetchTo(url_, writer_).error().message(), "expired link (HTTP 404)");

  // An error body cut short still counts with what arrived.
  server_.On("GET", "/blobs/f1", [](const RecordedRequest&) {
    Reply reply = Reply::Plain(500, "partial error body");
    // Seven bytes are exactly "partial", the Body expected below.
    reply.close_after = 7;
    return reply;
  });
  auto cut = client_.FetchTo(url_, writer_);
  ASSERT_FALSE(cut);
  ASSERT_NE(cut.error().api(), nullptr);
  EXPECT_EQ(cut.error().api()->Body, "partial");
  EXPECT_EQ(writer_.writes(), 0);
}

TEST_F(DownloadTest, FailuresDuringTheCopyKeepWhatWasWritten) {
  server_.On("GET", "/blobs/f1", [](const RecordedRequest&) {
    Reply reply = Reply::Plain(200, std::string(1000, 'x'));
    // 400 of the 1000 announced bytes arrive, which leaves the 600 named in the error.
    reply.close_after = 400;
    return reply;
  });
  auto cut = client_.FetchTo(url_, writer_);
  ASSERT_FALSE(cut);
  EXPECT_EQ(cut.error().message(),
            "unexpected EOF: transfer closed with 600 bytes remaining to read");
  EXPECT_EQ(writer_.text(), std::string(400, 'x'));

  RecordingWriter full;
  full.FailFromNowOn();
  server_.On("GET", "/blobs/f1", [](const RecordedRequest&) { return Reply::Plain(200, "abc"); });
  // The writer's own error comes back unchanged, without the request's method and URL in front.
  EXPECT_EQ(client_.FetchTo(url_, full).error().message(),
            "write /dev/full: no space left on device");
}

TEST_F(DownloadTest, RedirectsAreFollowed) {
  server_.On("GET", "/blobs/f1", [this](const RecordedRequest&) {
    return Reply::Redirect(302, server_.UrlWithHost("localhost") + "/storage/f1");
  });
  server_.On("GET", "/storage/f1",
             [](const RecordedRequest&) { return Reply::Plain(200, "stored"); });
  ASSERT_TRUE(client_.FetchTo(url_, writer_));
  EXPECT_EQ(writer_.text(), "stored");
  // The last request is the one for the redirect's target, so this covers the second hop.
  EXPECT_FALSE(server_.last().HasHeader("Authorization"));
}

TEST_F(DownloadTest, UnusableURLs) {
  EXPECT_EQ(client_.FetchTo("not a url", writer_).error().message(),
            R"(parse "not a url": missing protocol scheme)");
  // This URL parses, unlike the one above, and is turned down for its scheme. libcurl itself can
  // read file URLs, so the unwritten writer matters here.
  EXPECT_EQ(client_.FetchTo("file:///etc/passwd", writer_).error().message(),
            R"(Get "file:///etc/passwd": unsupported protocol scheme "file")");
  EXPECT_EQ(writer_.writes(), 0);
}

}  // namespace
}  // namespace corvane::client
