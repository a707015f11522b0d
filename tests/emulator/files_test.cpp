// Files: multipart uploads, signed download URLs, gzip downloads and the upload limit.
#include <zlib.h>

#include <filesystem>

#include "emulator_fixture.h"
#include "support/temp_dir.h"

namespace corvane::emulator::testing {
namespace {

// Inflates a gzip stream; empty with a failure when it is not one.
std::string Gunzip(const std::string& packed) {
  // 15 is the largest window size, and adding 16 makes zlib accept only the gzip format, so a bare
  // zlib stream fails too.
  z_stream stream{};
  if (inflateInit2(&stream, 15 + 16) != Z_OK) {
    return "";
  }
  std::string out;
  // zlib declares its input pointer without const but doesn't write through it while inflating,
  // hence the const_cast.
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(packed.data()));
  stream.avail_in = static_cast<uInt>(packed.size());
  int status = Z_OK;
  // inflate gives Z_OK as long as it makes progress. A complete stream ends the loop with
  // Z_STREAM_END, a truncated one with Z_BUF_ERROR once input has run out, and the check after the
  // loop tells them apart.
  while (status == Z_OK) {
    char buffer[65536];
    stream.next_out = reinterpret_cast<Bytef*>(buffer);
    stream.avail_out = sizeof buffer;
    status = inflate(&stream, Z_NO_FLUSH);
    // avail_out counts the room left over, so the difference is what this round produced.
    out.append(buffer, sizeof buffer - stream.avail_out);
  }
  inflateEnd(&stream);
  EXPECT_EQ(status, Z_STREAM_END) << "not a complete gzip stream";
  return out;
}

// Bytes of every value, so that no byte is treated as text anywhere on the way.
std::string BinaryContent(size_t size) {
  std::string bytes(size, '\0');
  // The seed is fixed, so a given size yields the same bytes on every run and a failure can be
  // repeated.
  uint32_t state = 12345;
  for (char& byte : bytes) {
    // The unsigned state wraps around at 32 bits, as this kind of generator needs. The top byte is
    // taken because the low bits repeat after short periods.
    state = state * 1103515245 + 12345;
    byte = static_cast<char>(state >> 24);
  }
  return bytes;
}

// One part of a multipart body. Multipart adds the blank line between the headers and the content,
// so neither member may bring it.
struct Part {
  std::string headers;  // header lines, each ending in CRLF
  std::string content;
};

// The name goes between the quotes as it is: the caller has to escape quotes and backslashes, and
// can thereby test how the server undoes the escapes.
Part FilePart(const std::string& quoted_name, const std::string& content) {
  return {"Content-Disposition: form-data; name=\"file\"; filename=\"" + quoted_name +
              "\"\r\nContent-Type: application/octet-stream\r\n",
          content};
}

Part FieldPart(const std::string& name, const std::string& value) {
  return {"Content-Disposition: form-data; name=\"" + name + "\"\r\n", value};
}

// A multipart body laid out as the command line writes it.
std::string Multipart(const std::string& boundary, const std::vector<Part>& parts) {
  std::string body;
  // The CRLF before a delimiter belongs to the delimiter and not to the content, and the first
  // delimiter has none. With boundary b, two parts become --b, part, CRLF --b, part, CRLF --b--,
  // CRLF.
  for (size_t i = 0; i < parts.size(); ++i) {
    body += (i == 0 ? "--" : "\r\n--") + boundary + "\r\n" + parts[i].headers + "\r\n" +
            parts[i].content;
  }
  return body + "\r\n--" + boundary + "--\r\n";
}

// The file part first, then the field parts.
std::string MultipartBody(const std::string& boundary, const std::string& quoted_name,
                          const std::string& content,
                          const std::vector<std::pair<std::string, std::string>>& fields) {
  // With the file in front, a bad field is met only after the file's bytes, which gives the tests
  // for leftover bytes something to find.
  std::vector<Part> parts = {FilePart(quoted_name, content)};
  for (const auto& [name, value] : fields) {
    parts.push_back(FieldPart(name, value));
  }
  return Multipart(boundary, parts);
}

// `text` with the hex digit at `at` changed to another one.
std::string Flip(std::string text, size_t at) {
  // A '0' becomes '1' and anything else becomes '0', so the result differs from the input whatever
  // digit was there.
  text[at] = text[at] == '0' ? '1' : '0';
  return text;
}

// 60 characters stay within the 70 that multipart allows. The next constant is built from this one
// and must stay below it, as constants in a file are initialised in order.
const std::string kBoundary(60, 'a');
const std::string kMultipartType = "multipart/form-data; boundary=" + kBoundary;

class FilesTest : public EmulatorTest {
 protected:
  // With a state file, so that the stored bytes can be looked at: they live beside it.
  void SetUp() override {
    Options options;
    options.state_path = dir_.Path("state.json");
    Start(options);
  }

  // Counts the entries in the directory of stored bytes. The iterator throws when the directory is
  // missing, so a count of 0 means that it exists and is empty.
  size_t StoredBlobs() const {
    size_t count = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir_.Path("state.json.files"))) {
      (void)entry;
      ++count;
    }
    return count;
  }

  test::TempDir dir_;

  Json Upload(const std::string& quoted_name, const std::string& content,
              const std::vector<std::pair<std::string, std::string>>& fields = {}) {
    auto result = Client().Post(
        Api("/files"), MultipartBody(kBoundary, quoted_name, content, fields), kMultipartType);
    EXPECT_TRUE(result && result->status == 201) << (result ? result->body : "no reply");
    return BodyOf(result);
  }

  // The download URL split into a client for its host and its path.
  httplib::Result Fetch(const std::string& url, const httplib::Headers& headers = {},
                        bool decompress = true) {
    // Download URLs are absolute and must begin with the emulator's own address, which is cut off
    // because the client already has its host. The client sends no key: the link alone must be
    // enough. Pass false for `decompress` to get the bytes as they were sent.
    std::string prefix = emulator_->base_url();
    EXPECT_EQ(url.rfind(prefix, 0), 0u) << url;
    httplib::Client client = Anonymous();
    client.set_decompress(decompress);
    return client.Get(url.substr(prefix.size()), headers);
  }
};

TEST_F(FilesTest, UploadThenDownloadWithoutKey) {
  std::string space = NewSpace();
  std::string content = BinaryContent(300000);
  Json file = Upload("report.bin", content, {{"space_id", space}});
  EXPECT_EQ(file["id"].get<std::string>().rfind("fil_", 0), 0u);
  EXPECT_EQ(file["name"], "report.bin");
  EXPECT_EQ(file["size"], content.size());
  EXPECT_EQ(file["content_type"], "application/octet-stream");
  EXPECT_EQ(file["space_id"], space);
  EXPECT_TRUE(file["case_id"].is_null());
  std::string url = file["download_url"];
  EXPECT_EQ(url.find("/api/"), std::string::npos) << "downloads live outside the API";

  // Asking for identity rules out compression, so the body can be compared with the uploaded bytes
  // directly.
  auto plain = Fetch(url, {{"Accept-Encoding", "identity"}});
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->status, 200);
  EXPECT_FALSE(plain->has_header("Content-Encoding"));
  EXPECT_EQ(plain->body, content);

  // The record as listed and fetched carries a working URL as well.
  Json listed = Get("/files?space_id=" + space);
  ASSERT_EQ(listed["data"].size(), 1u);
  Json fetched = Get("/files/" + file["id"].get<std::string>());
  EXPECT_EQ(fetched["name"], "report.bin");
  // The fetched record may carry a different URL from the one in the upload reply, so its link is
  // followed as well.
  EXPECT_EQ(Fetch(fetched["download_url"])->body, content);
}

TEST_F(FilesTest, DownloadsAreGzippedForClientsThatAskForIt) {
  std::string text;
  for (int i = 0; i < 50000; ++i) {
    text += "line " + std::to_string(i) + "\n";
  }
  std::string random = BinaryContent(3 << 20);  // past the first megabyte, stored as is
  // The text shrinks well and the pseudo-random bytes hardly at all; both must arrive as gzip
  // streams that inflate to the original.
  for (const std::string* content : {&text, &random}) {
    Json file = Upload("data", *content);
    // Without decompression in the client, Gunzip gets the stream itself and also checks that it
    // is complete.
    auto packed = Fetch(file["download_url"], {{"Accept-Encoding", "gzip"}}, false);
    ASSERT_TRUE(packed);
    EXPECT_EQ(packed->status, 200);
    EXPECT_EQ(packed->get_header_value("Content-Encoding"), "gzip");
    EXPECT_EQ(Gunzip(packed->body), *content);
  }
  // Inflating correctly doesn't prove that anything was compressed, as gzip can carry stored
  // bytes. Repetitive text must come out below a third of its size.
  EXPECT_LT(
      Fetch(Upload("t", text)["download_url"], {{"Accept-Encoding", "gzip"}}, false)->body.size(),
      text.size() / 3);
}

TEST_F(FilesTest, EmptyFile) {
  Json file = Upload("empty.txt", "");
  EXPECT_EQ(file["size"], 0);
  // A gzip stream of no bytes still has a header and a trailer, so the client must end up with an
  // empty body in either encoding.
  for (const char* encoding : {"identity", "gzip"}) {
    auto fetched = Fetch(file["download_url"], {{"Accept-Encoding", encoding}});
    ASSERT_TRUE(fetched);
    EXPECT_EQ(fetched->status, 200);
    EXPECT_EQ(fetched->body, "");
  }
}

TEST_F(FilesTest, QuotedFileNamesAreUnescaped) {
  // The raw string sends the backslashes as part of the name; the stored name must have lost them.
  // In the next line two backslashes are sent and one is kept.
  EXPECT_EQ(Upload(R"(say \"hi\".txt)", "x")["name"], "say \"hi\".txt");
  EXPECT_EQ(Upload(R"(back\\slash)", "x")["name"], "back\\slash");
  // Line breaks arrive percent-encoded and are kept as written, never as line breaks.
  EXPECT_EQ(Upload("two%0Alines", "x")["name"], "two%0Alines");
  // \xc3\xa9 is an e with an acute accent in UTF-8. The escapes end where they should because
  // neither s nor a dot is a hex digit.
  EXPECT_EQ(Upload("r\xc3\xa9sum\xc3\xa9.pdf", "x")["name"], "r\xc3\xa9sum\xc3\xa9.pdf");
}

TEST_F(FilesTest, BadUploadsGetErrorBodies) {
  std::string space = NewSpace();
  struct Case {
    const char* what;
    std::string body;
    std::string type;
    int status;
    const char* code;
  };
  // In the "wrong boundary" row the body is divided by "b" while the header announces kBoundary,
  // so no delimiter is ever found. That and the missing boundary are framing errors (400); the 422
  // rows are framed well but have parts that can't be used.
  const Case cases[] = {
      {"no file part", Multipart(kBoundary, {FieldPart("space_id", space)}), kMultipartType, 422,
       "validation_error"},
      {"unknown field", MultipartBody(kBoundary, "a", "x", {{"colour", "red"}}), kMultipartType,
       422, "validation_error"},
      {"unknown space", MultipartBody(kBoundary, "a", "x", {{"space_id", "spc_nope"}}),
       kMultipartType, 422, "validation_error"},
      {"unknown case", MultipartBody(kBoundary, "a", "x", {{"case_id", "cas_nope"}}),
       kMultipartType, 422, "validation_error"},
      {"two files", Multipart(kBoundary, {FilePart("a", "x"), FilePart("b", "y")}), kMultipartType,
       422, "validation_error"},
      {"not multipart", R"({"name":"a"})", "application/json", 415, "unsupported_media_type"},
      {"wrong boundary", MultipartBody("b", "a", "x", {}), kMultipartType, 400, "bad_request"},
      {"no boundary", MultipartBody(kBoundary, "a", "x", {}), "multipart/form-data", 400,
       "bad_request"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ExpectError(Client().Post(Api("/files"), c.body, c.type), c.status, c.code);
  }
  // The list shows whether a record was made, the count below whether bytes stayed on disk; a
  // refusal has to leave neither.
  EXPECT_TRUE(Get("/files")["data"].empty());
  EXPECT_EQ(StoredBlobs(), 0u) << "a refused upload left its bytes behind";
}

// A body of known length is read straight from the connection; a chunked one goes through the
// HTTP library's own multipart reader. Both must frame every body alike.
TEST_F(FilesTest, BodiesWithAndWithoutLengthAreFramedAlike) {
  // A line end, two dashes and 59 of the boundary's 60 characters: a reader must compare up to the
  // last byte before it can tell that this is content.
  const std::string almost = "\r\n--" + kBoundary.substr(0, kBoundary.size() - 1);
  // Near-delimiters on both sides of the 1 MiB receives of a long body.
  std::string long_content = BinaryContent(size_t{3} << 20);
  // Each replacement swaps 64 bytes for 64, so the content stays 3 MiB long. The added "b" stands
  // where the boundary's last "a" would be and keeps the delimiter from becoming complete.
  for (size_t at : {(size_t{1} << 20) - 100, (size_t{1} << 20) + 10, (size_t{2} << 20) + 7}) {
    long_content.replace(at, almost.size() + 1, almost + "b");
  }
  const std::string file_headers =
      "Content-Disposition: form-data; name=\"file\"; filename=\"f\"\r\n";
  const std::string good = MultipartBody(kBoundary, "f", "x", {});
  // "X-Note: " takes 8 characters, so the line has exactly `length` of them without its CRLF. The
  // rows below use both sides of the limit: 8192 is accepted and 8193 refused. A length under 8
  // would wrap around.
  auto header_line = [](size_t length) { return "X-Note: " + std::string(length - 8, 'n'); };
  struct Case {
    const char* what;
    std::string body;
    std::string type;
    int status;
    const char* code;  // of a refusal
  };
  // Rows with 400 break the framing; the one with 422 is framed well, but its part has no name. A
  // boundary at the very start of the content is not a delimiter, since the line end before it
  // belongs to the headers. `good` ends in two dashes and a CRLF: cutting 4 bytes removes both,
  // cutting 2 only the line end.
  const Case cases[] = {
      {"content with a near-delimiter", MultipartBody(kBoundary, "f", "a" + almost + "b", {}),
       kMultipartType, 201, ""},
      {"content with the boundary but no line end before it",
       MultipartBody(kBoundary, "f", "--" + kBoundary + "\r\n", {}), kMultipartType, 201, ""},
      {"long content", MultipartBody(kBoundary, "f", long_content, {}), kMultipartType, 201, ""},
      {"quoted boundary", good, "multipart/form-data; boundary=\"" + kBoundary + "\"", 201, ""},
      {"lower-case part headers",
       Multipart(kBoundary, {{"content-disposition: form-data; name=\"file\"; filename=\"f\"\r\n"
                              "content-type:\ttext/plain \r\n",
                              "x"}}),
       kMultipartType, 201, ""},
      {"text before the first delimiter", "preamble --" + kBoundary + "x\r\n" + good,
       kMultipartType, 201, ""},
      {"text after the last delimiter", good + "\r\nepilogue", kMultipartType, 201, ""},
      {"unknown part header lines",
       Multipart(kBoundary, {{file_headers + header_line(8192) + "\r\nno colon\r\n", "x"}}),
       kMultipartType, 201, ""},
      {"part without headers", Multipart(kBoundary, {{"", "x"}}), kMultipartType, 422,
       "validation_error"},
      {"part header line too long", Multipart(kBoundary, {{file_headers + header_line(8193), "x"}}),
       kMultipartType, 400, "bad_request"},
      {"delimiter followed by other bytes",
       Multipart(kBoundary, {{file_headers, "x\r\n--" + kBoundary + "zz"}}), kMultipartType, 400,
       "bad_request"},
      {"delimiter followed by blanks",
       Multipart(kBoundary, {{file_headers, "x\r\n--" + kBoundary + "  \r\n" + file_headers}}),
       kMultipartType, 400, "bad_request"},
      {"no last delimiter", good.substr(0, good.size() - 4), kMultipartType, 400, "bad_request"},
      {"last delimiter without line end", good.substr(0, good.size() - 2), kMultipartType, 400,
       "bad_request"},
      {"only the last delimiter", "--" + kBoundary + "--\r\n", kMultipartType, 400, "bad_request"},
      {"empty body", "", kMultipartType, 400, "bad_request"},
  };
  size_t accepted = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto direct = Client().Post(Api("/files"), c.body, c.type);
    // The same body goes through the other reader. For a refusal only the status of this reply is
    // checked, while the direct one must have the full error body too.
    auto chunked = PostChunked("/files", c.body, c.type, 1000);
    ASSERT_TRUE(direct && chunked);
    EXPECT_EQ(chunked->status, c.status) << chunked->body;
    if (c.status != 201) {
      ExpectError(direct, c.status, c.code);
      continue;
    }
    ASSERT_EQ(direct->status, 201) << direct->body;
    // Each accepted row stores two files, one for each way of sending. Eight rows expect 201, so
    // 16 records and 16 stored blobs are left at the end, and the default page of the list must
    // hold them all.
    accepted += 2;
    Json ours = BodyOf(direct);
    Json theirs = BodyOf(chunked);
    // The records can't be compared whole, as each upload is a file with its own identifier and
    // link.
    EXPECT_EQ(ours["name"], theirs["name"]);
    EXPECT_EQ(ours["content_type"], theirs["content_type"]);
    EXPECT_EQ(ours["size"], theirs["size"]);
    EXPECT_EQ(Fetch(ours["download_url"])->body, Fetch(theirs["download_url"])->body);
  }
  EXPECT_EQ(Get("/files")["data"].size(), accepted);
  EXPECT_EQ(StoredBlobs(), accepted) << "a refused upload left its bytes behind";
}

// Requests after an upload on the same connection are read from where the upload ended.
TEST_F(FilesTest, ConnectionServesRequestsAfterAnUpload) {
  httplib::Client client = Client();
  // Without keep-alive each request would open a new connection, and bytes left over from an
  // upload would go unnoticed.
  client.set_keep_alive(true);
  std::string content = BinaryContent(2 << 20);
  // The second round also puts an upload behind another request on the same connection.
  for (int round = 0; round < 2; ++round) {
    auto uploaded =
        client.Post(Api("/files"), MultipartBody(kBoundary, "k", content, {}), kMultipartType);
    ASSERT_TRUE(uploaded);
    EXPECT_EQ(uploaded->status, 201);
    // Had the upload's reader taken too few or too many bytes, the server would start reading this
    // request at the wrong place.
    auto listed = client.Get(Api("/files"));
    ASSERT_TRUE(listed);
    EXPECT_EQ(listed->status, 200);
  }
  EXPECT_EQ(Get("/files")["data"].size(), 2u);
}

TEST_F(FilesTest, DeleteRemovesRecordAndBytes) {
  Json file = Upload("gone.bin", "bytes");
  std::string id = file["id"];
  // The count of 1 shows that the bytes were there, which gives the 0 after the delete its
  // meaning.
  EXPECT_EQ(StoredBlobs(), 1u);
  auto deleted = Client().Delete(Api("/files/" + id));
  ASSERT_TRUE(deleted);
  EXPECT_EQ(deleted->status, 204);
  ExpectError(Client().Get(Api("/files/" + id)), 404, "not_found");
  EXPECT_EQ(StoredBlobs(), 0u);
  // The URL handed out before is signed correctly, but there is nothing left behind it.
  auto fetched = Fetch(file["download_url"]);
  ASSERT_TRUE(fetched);
  EXPECT_EQ(fetched->status, 404);
  // Download errors come as XML, unlike the JSON errors of the API, so ExpectError can't be used
  // here.
  EXPECT_NE(fetched->body.find("<Code>NoSuchKey</Code>"), std::string::npos);
}

TEST_F(FilesTest, ForgedDownloadUrlsAreRefused) {
  // The word "secret" is in both the name and the content, so the last check in the loop catches a
  // refusal that gives away either.
  std::string url = Upload("secret.bin", "secret")["download_url"];
  // The end of the link reads fil_, identifier, dot, expiry, dot, signature. The search for the
  // dot starts at the identifier, so it passes over the dots in the host address. Both positions
  // are the first character of their part, for Flip to change.
  size_t id_at = url.find("fil_") + 4;
  size_t expiry_at = url.find('.', id_at) + 1;
  const std::string bad_urls[] = {
      Flip(url, url.size() - 1),  // the signature
      Flip(url, id_at),           // another file
      Flip(url, expiry_at),       // another expiry
      url.substr(0, url.rfind('.')),
      emulator_->base_url() + "/downloads/x",
  };
  // The altered identifier and expiry keep the old signature, so these links are refused only if
  // the signature covers both values.
  for (const std::string& bad : bad_urls) {
    SCOPED_TRACE(bad);
    auto fetched = Fetch(bad);
    ASSERT_TRUE(fetched);
    EXPECT_EQ(fetched->status, 403);
    EXPECT_NE(fetched->body.find("<Code>AccessDenied</Code>"), std::string::npos);
    EXPECT_EQ(fetched->body.find("secret"), std::string::npos);
  }
}

// There is no SetUp here: the test has to call Start itself before it makes a request.
class ExpiredLinkTest : public EmulatorTest {};

TEST_F(ExpiredLinkTest, ExpiredUrlsAreRefused) {
  Options options;
  options.download_ttl_seconds = 0;  // every link has expired when it is handed out
  Start(options);
  auto uploaded =
      Client().Post(Api("/files"), MultipartBody(kBoundary, "a", "x", {}), kMultipartType);
  ASSERT_TRUE(uploaded && uploaded->status == 201);
  std::string url = BodyOf(uploaded)["download_url"];
  auto fetched = Anonymous().Get(url.substr(emulator_->base_url().size()));
  ASSERT_TRUE(fetched);
  EXPECT_EQ(fetched->status, 403);
  EXPECT_EQ(fetched->get_header_value("Content-Type"), "application/xml; charset=utf-8");
  // Forged links give 403 as well, so the text is what shows that this one was refused for its
  // age.
  EXPECT_NE(fetched->body.find("expired"), std::string::npos);
}

// Starts the emulator with a small upload limit, so that a few kilobytes are enough to exceed it.
class UploadLimitTest : public EmulatorTest {
 protected:
  void SetUp() override {
    Options options;
    options.max_upload = 4096;
    Start(options);
  }
};

TEST_F(UploadLimitTest, UploadsAboveTheLimitGet413) {
  // The content alone is 10000 bytes against a limit of 4096. In chunks of 1000 the limit is
  // passed in the fifth, when part of the file has already arrived.
  std::string body = MultipartBody(kBoundary, "big.bin", BinaryContent(10000), {});
  ExpectError(Client().Post(Api("/files"), body, kMultipartType), 413, "payload_too_large");
  // Chunked, so that only the bytes themselves tell the size.
  ExpectError(PostChunked("/files", body, kMultipartType, 1000), 413, "payload_too_large");
  // A chunked upload is refused midway, so this checks that the part already received didn't
  // become a record.
  EXPECT_TRUE(Get("/files")["data"].empty());
  // Within the limit an upload works, also after refused ones.
  auto small =
      Client().Post(Api("/files"), MultipartBody(kBoundary, "s", "small", {}), kMultipartType);
  ASSERT_TRUE(small);
  EXPECT_EQ(small->status, 201);
}

}  // namespace
}  // namespace corvane::emulator::testing
