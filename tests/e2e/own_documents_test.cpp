// The documents corvane formats itself (a download's result, a delete's confirmation) are JSON
// whatever the name or id holds: control characters, bytes that are not UTF-8, characters past
// U+FFFF that are not printable.
#include <string>

#include <gtest/gtest.h>

#include "files_fixture.h"
#include "json/json.h"

namespace corvane {
namespace {

using test::RecordedRequest;
using test::Reply;
using test::RunResult;

struct Name {
  std::string raw;
  std::string quoted;  // as it appears in the document
};

const Name kNames[] = {
    {"caf\xE9.bin", R"("caf\ufffd.bin")"},
    {"bell\a-tab\v.bin", R"("bell\u0007-tab\u000b.bin")"},
    {"esc\x1b[2J.bin", R"("esc\u001b[2J.bin")"},
    {"tag\U000E0001.bin", R"("tag\udb40\udc01.bin")"},
    {"plain é <&>.bin", R"("plain é <&>.bin")"},  // as before, byte for byte
};

TEST_F(FilesE2E, ADownloadResultIsJSONForAnyPath) {
  ServeFile(Reply::Plain(200, kBlob));
  for (const Name& name : kNames) {
    SCOPED_TRACE(name.quoted);
    RunResult result =
        Run({"files", "download", "F1", "--out", name.raw}, std::nullopt, dir_.path());
    EXPECT_EQ(result.exit, 0) << result.err;
    EXPECT_EQ(result.out, "{\n  \"id\": \"F1\",\n  \"path\": " + name.quoted +
                              ",\n  \"status\": \"downloaded\"\n}\n");
    EXPECT_TRUE(json::Valid(result.out));
    EXPECT_EQ(ReadBack(dir_.Path(name.raw)), kBlob);
  }
}

TEST_F(DataE2E, ADeleteConfirmationIsJSONForAnyID) {
  server_.OnAny([](const RecordedRequest&) { return Reply::Plain(204); });
  for (const Name& name : kNames) {
    SCOPED_TRACE(name.quoted);
    RunResult result = Run({"cases", "delete", name.raw});
    EXPECT_EQ(result.exit, 0) << result.err;
    EXPECT_EQ(result.out, "{\n  \"id\": " + name.quoted + ",\n  \"deleted\": true\n}\n");
    EXPECT_TRUE(json::Valid(result.out));
  }
}

}  // namespace
}  // namespace corvane
