// `files upload`, `files download` and the ways a download can end: to standard output or a
// file, service errors, bad records, unusable paths, full disks and readers that leave early.
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "base/quote.h"
#include "cmd/version.h"
#include "files_fixture.h"
#include "platform/file.h"
#include "support/process_limits.h"
#include "support/temp_dir.h"

namespace corvane {
namespace {

using test::RecordedRequest;
using test::Reply;
using test::RunResult;

// Every run makes two requests, first the record of F1 and then the blob it points at, so the
// three runs leave 3 x 2 = 6 requests and the first two in the list belong to the first run.
TEST_F(FilesE2E, DownloadWritesOnlyTheBytesToStandardOutput) {
  ServeFile(Reply::Plain(200, kBlob));
  // No --out, "--out -" and "--out=-" must all mean standard output; the last form also puts the
  // option before the file id.
  for (const std::vector<std::string>& args : {std::vector<std::string>{"files", "download", "F1"},
                                               {"files", "download", "F1", "--out", "-"},
                                               {"files", "download", "--out=-", "F1"}}) {
    RunResult result = Run(args);
    EXPECT_EQ(result.exit, 0) << result.err;
    EXPECT_EQ(result.out, kBlob);  // no document, no added newline
    EXPECT_EQ(result.err, "");
  }
  // The list covers all runs so far. The count is an ASSERT because the indexing below would read
  // past the end of a shorter list.
  std::vector<RecordedRequest> requests = server_.requests();
  ASSERT_EQ(requests.size(), 6U);
  EXPECT_EQ(requests[0].target, Api("/files/F1"));
  EXPECT_EQ(requests[0].Header("Authorization"), std::string("Bearer ") + kKey);
  // The download URL is used as given, and never sees the API key.
  EXPECT_EQ(requests[1].target, "/blob/F1?sig=a%2Fb");
  EXPECT_FALSE(requests[1].HasHeader("Authorization"));
  EXPECT_FALSE(requests[1].HasHeader("Accept"));
  // Both tell the servers which program asks.
  EXPECT_EQ(requests[0].Header("User-Agent"), "corvane/" + cmd::cliVersion());
  EXPECT_EQ(requests[1].Header("User-Agent"), "corvane/" + cmd::cliVersion());
}

TEST_F(FilesE2E, DownloadUndoesGzipAndAcceptsEmptyFiles) {
  // The expected output is 26 + 100000 = 100026 bytes. Passing on the compressed bytes, or
  // stopping early, would both fail the comparison.
  Reply gzipped = Reply::Plain(200, kBlob + std::string(100000, 'z'));
  gzipped.gzip = true;
  ServeFile(gzipped);
  RunResult result = Run({"files", "download", "F1"});
  EXPECT_EQ(result.exit, 0) << result.err;
  EXPECT_EQ(result.out, kBlob + std::string(100000, 'z'));

  // Registering the same two routes again has to take over from the gzipped reply, which the rest
  // of this test relies on.
  ServeFile(Reply::Plain(200));
  RunResult empty = Run({"files", "download", "F1", "--out", dir_.Path("empty.bin")});
  EXPECT_EQ(empty.exit, 0) << empty.err;
  // An empty body must still create its file: code that opened the target only when a first byte
  // came would leave nothing here.
  EXPECT_TRUE(std::filesystem::exists(dir_.Path("empty.bin")));
  EXPECT_EQ(std::filesystem::file_size(dir_.Path("empty.bin")), 0U);
}

TEST_F(FilesE2E, DownloadToAPathFillsTheFileAndReportsIt) {
  ServeFile(Reply::Plain(200, kBlob));
  // The mask has to be set before Run, because the child process inherits it. Applied to 0666, a
  // mask of 027 clears the group's write bit and all bits for others, which gives 0640.
  test::ScopedUmask umask(027);
  RunResult result =
      Run({"files", "download", "F1", "--out", "data.bin"}, std::nullopt, dir_.path());
  EXPECT_EQ(result.exit, 0) << result.err;
  // The report repeats the path as it was typed, relative to the working directory, and not the
  // absolute path the file ends up at.
  EXPECT_EQ(result.out,
            "{\n  \"id\": \"F1\",\n  \"path\": \"data.bin\",\n  \"status\": \"downloaded\"\n}\n");
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(ReadBack(dir_.Path("data.bin")), kBlob);
  EXPECT_EQ(test::FileMode(dir_.Path("data.bin")), 0640U);  // 0666 under the creation mask

  // An existing, longer file is replaced, keeping its permissions.
  test::WriteTestFile(dir_.Path("old.bin"), std::string(100000, 'o'));
  ::chmod(dir_.Path("old.bin").c_str(), 0600);
  RunResult again = Run({"files", "download", "F1", "--out", dir_.Path("old.bin")});
  EXPECT_EQ(again.exit, 0) << again.err;
  // The old content was 100000 bytes and the new is 26, so equality also proves that no tail of
  // the old file remains.
  EXPECT_EQ(ReadBack(dir_.Path("old.bin")), kBlob);
  // 0600 differs from the 0640 a new file gets under the mask still in force, so this tells kept
  // permissions from fresh ones.
  EXPECT_EQ(test::FileMode(dir_.Path("old.bin")), 0600U);
  EXPECT_NE(again.out.find("\"path\": " + Quote(dir_.Path("old.bin"))), std::string::npos);
}

// Eight answers for the record are each tried with standard output and with a file, 16 runs in
// all. The check for a blob request comes once at the end, because the server's list keeps the
// requests of every run.
TEST_F(FilesE2E, DownloadFailuresOfTheRecordCreateNoFile) {
  struct Case {
    Reply record;
    int exit;
    std::string message;  // empty: the service's body is printed
  };
  // A missing, null or empty download_url and a record that is itself null all count as having
  // none. A value of the wrong type or a body that is not JSON gets the decoder's message instead,
  // and a service error keeps its own body and exit status.
  const Case cases[] = {
      {Reply::Json(200, R"({"id":"F1"})"), 1, "file F1 has no download_url"},
      {Reply::Json(200, R"({"download_url":null})"), 1, "file F1 has no download_url"},
      {Reply::Json(200, R"({"download_url":""})"), 1, "file F1 has no download_url"},
      {Reply::Json(200, "null"), 1, "file F1 has no download_url"},
      {Reply::Json(200, R"({"download_url":42})"), 1,
       "cannot unmarshal number into field \"download_url\" of type string"},
      {Reply::Plain(200, "<html>signed out</html>"), 1,
       "invalid character '<' looking for beginning of value"},
      {Reply::Json(200, R"(["http://x/"])"), 1, "cannot unmarshal array into an object"},
      {Reply::Json(404, R"({"error":{"code":"not_found","message":"no such file"}})"), 4, ""},
  };
  const std::string out = dir_.Path("never.bin");
  for (const Case& c : cases) {
    // The handler keeps a reference to the case, which stays valid for both runs because the cases
    // array lives until the test ends. Each round replaces the handler of the round before.
    server_.On("GET", Api("/files/F1"), [&c](const RecordedRequest&) { return c.record; });
    for (bool to_file : {false, true}) {
      std::vector<std::string> args = {"files", "download", "F1"};
      if (to_file) {
        args.insert(args.end(), {"--out", out});
      }
      RunResult result = Run(args);
      EXPECT_EQ(result.exit, c.exit) << c.record.body;
      EXPECT_EQ(result.out, "") << c.record.body;
      // Only the 404 case has an empty message. Its JSON body must come out whole but indented, so
      // the text is compared exactly and not through EnvelopeMessage.
      if (c.message.empty()) {
        EXPECT_EQ(result.err,
                  "{\n  \"error\": {\n    \"code\": \"not_found\",\n"
                  "    \"message\": \"no such file\"\n  }\n}\n");
      } else {
        EXPECT_EQ(EnvelopeMessage(result), c.message) << c.record.body;
      }
      EXPECT_FALSE(std::filesystem::exists(out)) << c.record.body;
    }
  }
  EXPECT_FALSE(BlobWasFetched());
}

TEST_F(FilesE2E, FailedFetchLeavesTheExistingFileUntouched) {
  // The download URL answers with an error: the service's answer decides the report.
  Reply denied = Reply::Plain(403, "<?xml version=\"1.0\"?><Error>AccessDenied</Error>");
  ServeFile(denied);
  const std::string out = dir_.Path("out.bin");
  test::WriteTestFile(out, "previous content");
  RunResult result = Run({"files", "download", "F1", "--out", out});
  // The exit status follows the HTTP status: 403 gives 3 here, 404 gives 4 for the record and 422
  // gives 5 for an upload. Broken transfers and local file errors give 1.
  EXPECT_EQ(result.exit, 3);
  EXPECT_EQ(result.out, "");
  // The XML body is not shown to the user; the report holds the status and a general message made
  // from it.
  EXPECT_EQ(result.err,
            "{\n  \"error\": {\n    \"status\": 403,\n"
            "    \"message\": \"request failed (HTTP 403)\"\n  }\n}\n");
  EXPECT_EQ(ReadBack(out), "previous content");
  EXPECT_EQ(test::NamesIn(dir_.path()), std::vector<std::string>{"out.bin"});
  RunResult to_stdout = Run({"files", "download", "F1"});
  EXPECT_EQ(to_stdout.exit, 3);
  EXPECT_EQ(to_stdout.out, "");

  // The connection breaks part-way: the old file stays byte for byte, and the report says so.
  Reply cut = Reply::Plain(200);
  // The body is meant to be 1 MiB, 1048576 bytes, and breaks off after 100000. Some content has
  // therefore already arrived when the failure comes, unlike in the 403 case.
  cut.filler = 1 << 20;
  cut.chunk_size = 4096;
  cut.close_after = 100000;
  ServeFile(cut);
  RunResult broken = Run({"files", "download", "F1", "--out", out});
  EXPECT_EQ(broken.exit, 1);
  EXPECT_EQ(broken.out, "");
  // rfind with position 0 can match only at the start, so this is a prefix test. The text after
  // "unexpected EOF: " is left open.
  EXPECT_EQ(EnvelopeMessage(broken).rfind(
                "nothing was written to " + Quote(out) + ": unexpected EOF: ", 0),
            0U)
      << broken.err;
  EXPECT_EQ(ReadBack(out), "previous content");
  EXPECT_EQ(test::NamesIn(dir_.path()), std::vector<std::string>{"out.bin"});
}

// A bad target must be found before the blob is requested, so that no transfer is started in vain.
// Looking up the record first is allowed: only the blob request is checked.
TEST_F(FilesE2E, UnusableOutputPathsFailBeforeTheFetch) {
  ServeFile(Reply::Plain(200, kBlob));
  const std::string missing_dir = dir_.Path("no/such/dir/out.bin");
  RunResult missing = Run({"files", "download", "F1", "--out", missing_dir});
  EXPECT_EQ(missing.exit, 1);
  EXPECT_EQ(missing.out, "");
  EXPECT_EQ(EnvelopeMessage(missing), "open " + missing_dir + ": no such file or directory");
  RunResult directory = Run({"files", "download", "F1", "--out", dir_.path()});
  EXPECT_EQ(directory.exit, 1);
  EXPECT_EQ(EnvelopeMessage(directory), "open " + dir_.path() + ": is a directory");
  EXPECT_FALSE(BlobWasFetched());
}

TEST_F(FilesE2E, ReadOnlyFileSystemIsAnOpenError) {
  // A read-only mount needs a mount namespace of our own; machines that refuse one skip.
  RunResult probe = Shell("exec unshare -m true");
  if (probe.exit != 0) {
    GTEST_SKIP() << "no mount namespace: " << probe.err;
  }
  ServeFile(Reply::Plain(200, kBlob));
  const std::string mount_point = dir_.Path("ro");
  std::filesystem::create_directory(mount_point);
  // The outer shell has corvane as $0 and the mount point as $1. It hands them to the inner shell,
  // after a plain "sh" for its $0, so there corvane is $1 and the mount point $2. Status 77 is
  // kept for a failed mount, to tell it from a result of corvane. The mount lives only in the new
  // namespace, so the test's own view of the directory does not change.
  RunResult ro = Shell(
      "exec unshare -m sh -c 'mount -t tmpfs -o ro tmpfs \"$2\" || exit 77; "
      "exec \"$1\" files download F1 --out \"$2/out.bin\"' sh \"$0\" \"$1\"",
      {mount_point});
  if (ro.exit == 77) {
    GTEST_SKIP() << "cannot mount: " << ro.err;
  }
  EXPECT_EQ(ro.exit, 1);
  EXPECT_EQ(ro.out, "");
  EXPECT_EQ(EnvelopeMessage(ro), "open " + mount_point + "/out.bin: read-only file system");
  EXPECT_FALSE(BlobWasFetched());
}

TEST_F(FilesE2E, FullDiskIsAWriteError) {
  Reply big = Reply::Plain(200);
  big.filler = 1 << 20;
  ServeFile(big);
  // A device cannot take the rename that puts a whole download in place.
  RunResult to_device = Run({"files", "download", "F1", "--out", "/dev/full"});
  EXPECT_EQ(to_device.exit, 1);
  EXPECT_EQ(to_device.out, "");
  EXPECT_EQ(EnvelopeMessage(to_device),
            "open /dev/full: not a regular file, so it cannot be replaced by a rename (write to "
            "standard output and redirect it instead)");
  // This check must stay ahead of the runs below: they do fetch the blob, and their requests stay
  // in the server's list.
  EXPECT_FALSE(BlobWasFetched());

  // A disk that fills up (a file size limit stands in for it) leaves the old file.
  const std::string out = dir_.Path("out.bin");
  test::WriteTestFile(out, "previous content");
  // Going over a file size limit raises SIGXFSZ, which would kill the process. The shell ignores
  // it, an ignored signal stays ignored across exec, and the write then fails with "file too
  // large". The limit of 64 counts blocks of 512 or 1024 bytes depending on the shell, so 32 or 64
  // KiB, far below the 1 MiB body either way.
  RunResult to_file =
      Shell("trap '' XFSZ; ulimit -f 64; exec \"$0\" files download F1 --out \"$1\"", {out});
  EXPECT_EQ(to_file.exit, 1);
  EXPECT_EQ(to_file.out, "");
  EXPECT_EQ(EnvelopeMessage(to_file),
            "nothing was written to " + Quote(out) + ": write " + out + ": file too large");
  EXPECT_EQ(ReadBack(out), "previous content");
  EXPECT_EQ(test::NamesIn(dir_.path()), std::vector<std::string>{"out.bin"});

  // Here the shell opens the device and corvane only inherits the descriptor, so the check for a
  // regular file does not apply. Each write to /dev/full fails for lack of space, and the message
  // names /dev/stdout, not the device.
  RunResult to_stdout = Shell("exec \"$0\" files download F1 >/dev/full");
  EXPECT_EQ(to_stdout.exit, 1);
  EXPECT_EQ(EnvelopeMessage(to_stdout), "write /dev/stdout: no space left on device");

  // The same for a document printed by any other command.
  server_.On("GET", Api("/users/me"),
             [](const RecordedRequest&) { return Reply::Json(200, R"({"id":"U1"})"); });
  RunResult document = Shell("exec \"$0\" users me >/dev/full");
  // A document of a few bytes must not end in success either when its write fails.
  EXPECT_EQ(document.exit, 1);
  EXPECT_EQ(EnvelopeMessage(document), "write /dev/stdout: no space left on device");
}

TEST_F(FilesE2E, ReaderLeavingEarlyEndsTheDownloadQuietly) {
  Reply big = Reply::Plain(200);
  big.filler = 8 << 20;  // far more than a pipe holds
  ServeFile(big);
  // As for any filter, a closed pipe ends corvane by SIGPIPE: no report, status 141.
  RunResult piped = Shell("{ \"$0\" files download F1; echo \"exit=$?\" >&2; } | head -c 10");
  // head passes on ten bytes and leaves. The shell in the braces outlives corvane and prints its
  // status to standard error, because its standard output is the pipe. Death by signal 13,
  // SIGPIPE, shows as 128 + 13 = 141.
  EXPECT_EQ(piped.out, "abcdefghij");
  EXPECT_EQ(piped.err, "exit=141\n");

  // Where SIGPIPE is ignored, the broken pipe is an ordinary write error.
  RunResult ignored =
      Shell("trap '' PIPE; { \"$0\" files download F1; echo \"exit=$?\" >&2; } | head -c 10");
  // The ignored signal carries over to corvane, so its write returns an error that it can report.
  // Standard error then holds both that report and the shell's exit line, hence the searches and
  // not one exact comparison.
  EXPECT_EQ(ignored.out, "abcdefghij");
  EXPECT_NE(ignored.err.find("\"message\": \"write /dev/stdout: broken pipe\""), std::string::npos)
      << ignored.err;
  EXPECT_NE(ignored.err.find("exit=1\n"), std::string::npos) << ignored.err;
}

TEST_F(FilesE2E, DownloadStreamsToTheFileAsBytesArrive) {
  // The server holds back the second half until the first bytes are on disk, in the temporary
  // file beside the target: a command that kept the body in memory until the end would leave
  // it empty. The target itself appears only once the whole body is there.
  const std::string out = dir_.Path("streamed.bin");
  // The hook sets these flags while the test's own thread is blocked in Run, so they are shared
  // between threads and must be atomic.
  std::atomic<bool> seen_early{false};
  std::atomic<bool> target_early{false};
  Reply slow = Reply::Plain(200);
  slow.filler = 4 << 20;
  slow.chunk_size = 64 << 10;
  slow.before_chunk = [this, &out, &seen_early, &target_early](uint64_t offset) {
    // Chunks of 64 KiB reach the 2 MiB mark exactly, since 32 x 65536 = 2097152. A chunk size that
    // does not divide 2 MiB would never hit this offset, and seen_early would stay false.
    if (offset != 2U << 20) {
      return;
    }
    // If no bytes reach the disk in ten seconds, the hook gives up and lets the body go on, so the
    // test fails on seen_early and does not hang.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
      for (const std::string& name : test::NamesIn(dir_.path())) {
        std::error_code error;
        // The file can disappear between the listing and the size call. In that case file_size
        // returns the largest value, which is above 0, so the error must be tested as well, and
        // after the call that sets it.
        if (name.rfind(".streamed.bin.tmp-", 0) == 0 &&
            std::filesystem::file_size(dir_.Path(name), error) > 0 && !error) {
          seen_early = true;
          target_early = std::filesystem::exists(out);
          return;
        }
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  };
  ServeFile(slow);
  RunResult result = Run({"files", "download", "F1", "--out", out});
  EXPECT_EQ(result.exit, 0) << result.err;
  EXPECT_TRUE(seen_early);
  EXPECT_FALSE(target_early);
  EXPECT_EQ(std::filesystem::file_size(out), 4U << 20);
  // The temporary file must be gone, having become the target.
  EXPECT_EQ(test::NamesIn(dir_.path()), std::vector<std::string>{"streamed.bin"});
}

TEST_F(FilesE2E, LargeTransfersHoldLittleMemory) {
#ifdef __SANITIZE_ADDRESS__
  // The sanitizer keeps freed memory in quarantine and slows the transfer past the time limit:
  // what would be measured is the sanitizer, not the program.
  GTEST_SKIP() << "peak memory is measured in the plain build";
#endif
  // Holding the whole 128 MiB would take at least 131072 KiB, twice the ceiling of 65536 KiB, so a
  // program that buffers the body cannot pass by a small margin.
  constexpr uint64_t kSize = uint64_t{128} << 20;
  constexpr long kCeilingKiB = 64 << 10;  // half the file
  Reply big = Reply::Plain(200);
  big.filler = kSize;
  big.chunk_size = 1 << 20;
  ServeFile(big);
  RunResult download = Run({"files", "download", "F1", "--out", dir_.Path("big.out")});
  EXPECT_EQ(download.exit, 0) << download.err;
  EXPECT_LT(download.peak_rss_kib, kCeilingKiB);
  EXPECT_EQ(std::filesystem::file_size(dir_.Path("big.out")), kSize);
  // Unlike the sparse file below, this one takes up real disk space, so it is removed before the
  // upload.
  std::filesystem::remove(dir_.Path("big.out"));

  // A sparse file: large on paper, cheap on disk.
  const std::string path = dir_.Path("big.bin");
  // resize_file works only on a file that exists, so an empty one is written first.
  test::WriteTestFile(path, "");
  std::filesystem::resize_file(path, kSize);
  // The upload is judged by its size alone, so its 128 MiB need not be kept in this process.
  server_.RecordBodiesUpTo(0);
  server_.On("POST", Api("/files"),
             [](const RecordedRequest&) { return Reply::Json(201, R"({"id":"F2"})"); });
  RunResult upload = Run({"files", "upload", path});
  EXPECT_EQ(upload.exit, 0) << upload.err;
  // The count is strictly greater than the file because the multipart headers and boundaries come
  // on top of its content.
  EXPECT_GT(server_.last().body_size, kSize);
  EXPECT_LT(upload.peak_rss_kib, kCeilingKiB);
}

// The multipart body as the service must see it, around the boundary the client chose.
std::string Multipart(const std::string& boundary, const std::string& filename,
                      const std::string& content,
                      const std::vector<std::pair<std::string, std::string>>& fields) {
  // The caller passes the filename already escaped. The line break before a boundary belongs to
  // the boundary and not to the content, so an empty file gives the blank line after the headers
  // followed directly by "\r\n--" and the boundary.
  std::string body = "--" + boundary +
                     "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"" + filename +
                     "\"\r\nContent-Type: application/octet-stream\r\n\r\n" + content;
  // Fields follow the file in the order given, without a Content-Type, and their values go in as
  // raw bytes: "C 1&é" is not percent-encoded.
  for (const auto& [name, value] : fields) {
    body.append("\r\n--").append(boundary);
    body.append("\r\nContent-Disposition: form-data; name=\"").append(name);
    body.append("\"\r\n\r\n").append(value);
  }
  return body + "\r\n--" + boundary + "--\r\n";
}

TEST_F(FilesE2E, UploadSendsTheExactMultipartBody) {
  server_.On("POST", Api("/files"), [](const RecordedRequest&) {
    return Reply::Json(201, R"({"id":"F9","name":"r.pdf"})");
  });
  test::WriteTestFile(dir_.Path("r.pdf"), kBlob);
  test::WriteTestFile(dir_.Path("empty.txt"), "");
  test::WriteTestFile(dir_.Path("a\"b\nc.txt"), "x");
  struct Case {
    std::vector<std::string> args;
    std::string filename;
    std::string content;
    std::vector<std::pair<std::string, std::string>> fields;
  };
  // Only the last component of the path is sent as the filename. An option with an empty value
  // adds no part at all. In the filename a quote becomes a backslash and a quote, and a newline
  // becomes %0A, since either would otherwise break the header line.
  const Case cases[] = {
      {{"./r.pdf", "--space-id", "S"}, "r.pdf", kBlob, {{"space_id", "S"}}},
      {{dir_.Path("r.pdf"), "--case-id", "C 1&é"}, "r.pdf", kBlob, {{"case_id", "C 1&é"}}},
      {{"r.pdf", "--space-id", "", "--case-id", ""}, "r.pdf", kBlob, {}},
      {{"empty.txt"}, "empty.txt", "", {}},
      {{"a\"b\nc.txt"}, "a\\\"b%0Ac.txt", "x", {}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"files", "upload"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    RunResult result = Run(args, std::nullopt, dir_.path());
    EXPECT_EQ(result.exit, 0) << result.err;
    EXPECT_EQ(result.out, "{\n  \"id\": \"F9\",\n  \"name\": \"r.pdf\"\n}\n");
    RecordedRequest request = server_.last();
    std::string type = request.Header("Content-Type");
    const std::string prefix = "multipart/form-data; boundary=";
    // This must be an ASSERT: substr below throws when the header is shorter than the prefix.
    ASSERT_EQ(type.rfind(prefix, 0), 0U) << type;
    std::string boundary = type.substr(prefix.size());
    EXPECT_EQ(boundary.size(), 60U);
    EXPECT_EQ(boundary.find_first_not_of("0123456789abcdef"), std::string::npos) << boundary;
    // The boundary is not known beforehand, so the expected body is built around the one read from
    // the header, and the rest must match byte for byte.
    EXPECT_EQ(request.body, Multipart(boundary, c.filename, c.content, c.fields))
        << ::testing::PrintToString(c.args);
    // A length equal to the body means that the size, framing included, was worked out before
    // sending.
    EXPECT_EQ(request.Header("Content-Length"), std::to_string(request.body.size()));
    EXPECT_EQ(request.Header("Authorization"), std::string("Bearer ") + kKey);
  }

  // Both fields: one part each, in either order.
  Run({"files", "upload", "r.pdf", "--space-id", "S", "--case-id", "C"}, std::nullopt, dir_.path());
  std::string body = server_.last().body;
  // The line break after the value shows that the value ends there.
  EXPECT_NE(body.find("name=\"space_id\"\r\n\r\nS\r\n"), std::string::npos);
  EXPECT_NE(body.find("name=\"case_id\"\r\n\r\nC\r\n"), std::string::npos);
}

TEST_F(FilesE2E, UploadOfAnUnreadablePathSendsNothing) {
  const std::string missing = dir_.Path("missing.pdf");
  RunResult result = Run({"files", "upload", missing});
  EXPECT_EQ(result.exit, 1);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(EnvelopeMessage(result), "open " + missing + ": no such file or directory");
  RunResult directory = Run({"files", "upload", dir_.path()});
  EXPECT_EQ(directory.exit, 1);
  // A directory can be opened for reading and fails only at the first read, so the message says
  // "read" where the missing file says "open".
  EXPECT_EQ(EnvelopeMessage(directory), "read " + dir_.path() + ": is a directory");
  // Both failures come before any contact with the service.
  EXPECT_TRUE(server_.requests().empty());
  // The instance is resolved first.
  RunResult unconfigured = RunUnconfigured({"files", "upload", missing});
  // The path is missing as well, so this message shows which of the two errors is reported first.
  EXPECT_EQ(EnvelopeMessage(unconfigured),
            "no base URL: run `corvane auth login` or set CORVANE_BASE_URL");
}

TEST_F(FilesE2E, UploadRejectedByTheServiceKeepsItsExitCode) {
  server_.On("POST", Api("/files"), [](const RecordedRequest&) {
    return Reply::Json(422, R"({"error":{"code":"too_large","message":"file too large"}})");
  });
  test::WriteTestFile(dir_.Path("r.pdf"), kBlob);
  RunResult result = Run({"files", "upload", dir_.Path("r.pdf")});
  // A 422 gives exit status 5, and the service's code and message reach standard error unchanged
  // apart from the indentation.
  EXPECT_EQ(result.exit, 5);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err,
            "{\n  \"error\": {\n    \"code\": \"too_large\",\n"
            "    \"message\": \"file too large\"\n  }\n}\n");
}

}  // namespace
}  // namespace corvane
