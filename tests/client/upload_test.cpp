// Upload: the multipart body byte for byte, fields, file names, and files that fail.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <regex>
#include <thread>

#include "client/client.h"
#include "client/multipart.h"
#include "client_fixture.h"
#include "support/temp_dir.h"

namespace corvane::client {
namespace {

using test::RecordedRequest;
using test::Reply;

class UploadTest : public ClientFixture {
 protected:
  void SetUp() override {
    server_.OnAny([](const RecordedRequest&) { return Reply::Json(201, R"({"id":"f1"})"); });
  }

  // The boundary of the last upload, after checking the Content-Type that announced it.
  std::string Boundary() {
    std::string type = server_.last().Header("Content-Type");
    std::smatch match;
    EXPECT_TRUE(
        std::regex_match(type, match, std::regex("multipart/form-data; boundary=([0-9a-f]{60})")))
        << type;
    return match.size() == 2 ? match[1].str() : "";
  }

  static std::string FilePart(const std::string& b, const std::string& name,
                              const std::string& bytes) {
    return "--" + b + "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"" + name +
           "\"\r\nContent-Type: application/octet-stream\r\n\r\n" + bytes;
  }
  static std::string FieldPart(const std::string& b, const std::string& name,
                               const std::string& value) {
    return "\r\n--" + b + "\r\nContent-Disposition: form-data; name=\"" + name + "\"\r\n\r\n" +
           value;
  }
  static std::string End(const std::string& b) { return "\r\n--" + b + "--\r\n"; }

  test::TempDir dir_;
};

TEST_F(UploadTest, SendsTheMultipartBodyByteForByte) {
  const std::string bytes("%PDF\0\r\n--not a boundary\xff", 24);
  test::WriteTestFile(dir_.Path("r.pdf"), bytes);
  auto reply = client_.Upload("files", dir_.Path("r.pdf"), {{"space_id", "S"}, {"case_id", ""}});
  ASSERT_TRUE(reply) << reply.error().message();
  EXPECT_EQ(*reply, R"({"id":"f1"})");

  RecordedRequest request = server_.last();
  EXPECT_EQ(request.method, "POST");
  EXPECT_EQ(request.target, "/api/v1/public/files");
  EXPECT_EQ(request.Header("Authorization"), std::string("Bearer ") + kKey);
  EXPECT_EQ(request.Header("Accept"), "application/json");
  std::string b = Boundary();
  std::string expected = FilePart(b, "r.pdf", bytes) + FieldPart(b, "space_id", "S") + End(b);
  EXPECT_EQ(request.body, expected);
  EXPECT_EQ(request.Header("Content-Length"), std::to_string(expected.size()));
  EXPECT_FALSE(request.HasHeader("Transfer-Encoding"));
}

TEST_F(UploadTest, FieldsInNameOrderAndOnlyWhenSet) {
  test::WriteTestFile(dir_.Path("a.txt"), "abc");
  ASSERT_TRUE(client_.Upload("files", dir_.Path("a.txt"), {{"space_id", "S"}, {"case_id", "C"}}));
  std::string b = Boundary();
  EXPECT_EQ(server_.last().body, FilePart(b, "a.txt", "abc") + FieldPart(b, "case_id", "C") +
                                     FieldPart(b, "space_id", "S") + End(b));

  test::WriteTestFile(dir_.Path("empty"), "");
  ASSERT_TRUE(client_.Upload("files", dir_.Path("empty"), {{"space_id", ""}, {"case_id", ""}}));
  std::string b2 = Boundary();
  EXPECT_EQ(server_.last().body, FilePart(b2, "empty", "") + End(b2));
  EXPECT_NE(b, b2);  // a fresh boundary for every upload
}

TEST_F(UploadTest, NamesAreEscapedInsideTheirQuotes) {
  const std::string name = "we\"ird\\na\nme\r.txt";
  test::WriteTestFile(dir_.Path(name), "x");
  ASSERT_TRUE(client_.Upload("files", dir_.Path(name), {{"odd\"field", "v\"al\n"}}));
  std::string b = Boundary();
  EXPECT_EQ(server_.last().body, FilePart(b, "we\\\"ird\\\\na%0Ame%0D.txt", "x") +
                                     FieldPart(b, "odd\\\"field", "v\"al\n") + End(b));
}

TEST_F(UploadTest, UnreadablePathsFailBeforeAnyRequest) {
  const std::string missing = dir_.Path("missing.pdf");
  EXPECT_EQ(client_.Upload("files", missing, {}).error().message(),
            "open " + missing + ": no such file or directory");
  EXPECT_EQ(client_.Upload("files", dir_.path(), {}).error().message(),
            "read " + dir_.path() + ": is a directory");
  EXPECT_TRUE(server_.requests().empty());
}

TEST_F(UploadTest, AnOpenedFileIsSentEvenWhenItsPathNowNamesAnother) {
  const std::string path = dir_.Path("checked.txt");
  test::WriteTestFile(path, "checked bytes");
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  // Another file takes the name between the caller's check and the upload.
  test::WriteTestFile(dir_.Path("other.txt"), "secret bytes");
  ASSERT_EQ(::rename(dir_.Path("other.txt").c_str(), path.c_str()), 0);

  auto reply = client_.UploadFrom("files", fd, path, {});
  ASSERT_TRUE(reply) << reply.error().message();
  std::string b = Boundary();
  EXPECT_EQ(server_.last().body, FilePart(b, "checked.txt", "checked bytes") + End(b));
  EXPECT_EQ(::fcntl(fd, F_GETFD), -1);  // taken over and closed
}

TEST_F(UploadTest, PipesAreReadWhole) {
  const std::string fifo = dir_.Path("pipe");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  std::thread writer([&fifo] { std::ofstream(fifo) << "piped bytes"; });
  auto reply = client_.Upload("files", fifo, {});
  writer.join();
  ASSERT_TRUE(reply) << reply.error().message();
  std::string b = Boundary();
  EXPECT_EQ(server_.last().body, FilePart(b, "pipe", "piped bytes") + End(b));
}

TEST_F(UploadTest, RedirectThatKeepsTheBodySendsItAgainWhole) {
  test::WriteTestFile(dir_.Path("big.bin"), std::string(3 << 20, 'z'));
  server_.On("POST", "/api/v1/public/files",
             [](const RecordedRequest&) { return Reply::Redirect(307, "/upload-here"); });
  ASSERT_TRUE(client_.Upload("files", dir_.Path("big.bin"), {{"space_id", "S"}}));
  auto requests = server_.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[1].target, "/upload-here");
  EXPECT_EQ(requests[1].body, requests[0].body);
  std::string b = Boundary();
  EXPECT_EQ(requests[0].body, FilePart(b, "big.bin", std::string(3 << 20, 'z')) +
                                  FieldPart(b, "space_id", "S") + End(b));
  EXPECT_EQ(requests[1].body, requests[0].body);
}

TEST(MultipartBodyTest, AFileThatChangesSizeFailsCleanly) {
  test::TempDir dir;
  const std::string path = dir.Path("changing");
  char buffer[256];
  for (bool grow : {false, true}) {
    test::WriteTestFile(path, std::string(100, 'a'));
    auto body = MultipartBody::Open(path, {}, std::string(60, '0'));
    ASSERT_TRUE(body);
    test::WriteTestFile(path, std::string(grow ? 101 : 99, 'b'));
    Result<size_t> read = size_t{0};
    for (uint64_t total = 0; read && total < (*body)->size(); total += *read) {
      read = (*body)->Read(buffer, sizeof buffer);
    }
    ASSERT_FALSE(read) << (grow ? "grown" : "shrunk");
    EXPECT_EQ(read.error().message(), "read " + path + ": file changed size during upload");
  }
}

}  // namespace
}  // namespace corvane::client
