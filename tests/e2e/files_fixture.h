// Shared by the end-to-end tests of `files`: a fake service that serves file F1, shell runs with
// corvane as "$0", and a temporary directory for output files.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "data_fixture.h"
#include "platform/file.h"
#include "support/temp_dir.h"

namespace corvane {

// Bytes no text handling survives: NUL, CR LF, invalid UTF-8, a JSON-looking tail.
inline const std::string kBlob("\x89PNG\r\n\x1a\n\0\0\xff\xfe{\"not\":\"json\"}", 26);

// The content of the file at `path`, or a note that it cannot be read.
inline std::string ReadBack(const std::string& path) {
  Result<std::string> content = platform::ReadFile(path);
  return content ? *content : "<" + content.error().message() + ">";
}

class FilesE2E : public DataE2E {
 protected:
  // The record of file F1 points at /blob/F1 on the same server, which serves `blob`.
  void ServeFile(const test::Reply& blob) {
    server_.On("GET", Api("/files/F1"), [this](const test::RecordedRequest&) {
      return test::Reply::Json(200, R"({"id":"F1","name":"r.png","download_url":")" +
                                        server_.url() + R"(/blob/F1?sig=a%2Fb"})");
    });
    server_.On("GET", "/blob/F1", [blob](const test::RecordedRequest&) { return blob; });
  }

  // Runs corvane with the service configured and `extra_env` added to its environment.
  test::RunResult RunWithEnv(std::vector<std::string> args,
                             const std::map<std::string, std::string>& extra_env) const {
    test::RunOptions options;
    options.args = std::move(args);
    options.env = sandbox_.Env(Merged(extra_env));
    return test::RunProgram(CORVANE_BIN, options);
  }

  // Runs a shell script with corvane as "$0", the service configured and `extra_env` added.
  test::RunResult Shell(const std::string& script, const std::vector<std::string>& more = {},
                        const std::map<std::string, std::string>& extra_env = {}) const {
    test::RunOptions options;
    options.args = {"-c", script, CORVANE_BIN};
    options.args.insert(options.args.end(), more.begin(), more.end());
    options.env = sandbox_.Env(Merged(extra_env));
    return test::RunProgram("/bin/sh", options);
  }

  bool BlobWasFetched() const {
    for (const test::RecordedRequest& request : server_.requests()) {
      if (request.path == "/blob/F1") {
        return true;
      }
    }
    return false;
  }

  test::TempDir dir_;

 private:
  std::map<std::string, std::string> Merged(const std::map<std::string, std::string>& extra) const {
    std::map<std::string, std::string> env = ServiceEnv();
    for (const auto& [name, value] : extra) env[name] = value;
    return env;
  }
};

}  // namespace corvane
