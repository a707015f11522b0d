// The files group: upload from a local path, and download through the file's download_url to
// standard output or to a file.
#include "cmd/files.h"

#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <optional>
#include <string>

#include "base/quote.h"
#include "cmd/client.h"
#include "cmd/io.h"
#include "cmd/resource.h"
#include "cmd/watch.h"
#include "json/decode.h"
#include "output/text_gate.h"
#include "platform/fd_writer.h"
#include "platform/replacement_file.h"
#include "platform/signal_cleanup.h"
#include "platform/terminal.h"

namespace corvane::cmd {
namespace {

// The mode of a file that a download creates, under the creation mask.
constexpr unsigned kOutFilePerm = 0666;

// The download_url of a file's record; missing, null and "" all read as "". Fails with the JSON
// reader's error when the record is not an object (or null) or the member is not a string.
Result<std::string> downloadURL(std::string_view record) {
  Result<json::Object> object = json::DecodeObject(record);
  if (!object) {
    return Fail(object.error());
  }
  const std::string_view* raw = object->Find("download_url");
  if (raw == nullptr) {
    return std::string();
  }
  return json::DecodeString(*raw, "download_url");
}

// Streams the bytes to standard output. A reader that stops early (`| head -c 10`) ends the
// program the way it ends any Unix filter, by SIGPIPE: the copy runs while the client holds
// SIGPIPE off, so the write fails with EPIPE instead, and the signal is raised once the client
// is done. Where SIGPIPE is ignored, the broken pipe is reported like any other error.
Result<void> downloadToStdout(client::Client& api, const std::string& url) {
  platform::FdWriter& out = platform::Stdout();
  Result<void> fetched = api.FetchTo(url, out, callContext());
  if (!fetched && out.last_error() == EPIPE) {
    endProgress();
    std::raise(SIGPIPE);
  }
  return fetched;
}

// Writes the bytes onto the terminal that standard output is, if they are text: other bytes
// could steer it (escape sequences) or leave it unreadable. A file up to a megabyte is checked
// whole before anything of it is written; past that, the rest is checked piece by piece.
Result<void> downloadToTerminal(client::Client& api, const std::string& url,
                                const std::string& id) {
  output::TextOnlyWriter text(platform::Stdout(),
                              "file " + id +
                                  " is not text: save it with --out FILE, or use --out - to "
                                  "write it to the terminal anyway");
  if (Result<void> fetched = api.FetchTo(url, text, callContext()); !fetched) {
    return fetched;
  }
  return text.Finish();
}

// Streams the bytes into a temporary file beside `path`, renames it over `path` once the whole
// body has arrived, then prints the download result. On any failure, and on SIGINT, SIGTERM or
// SIGHUP, the temporary file goes and a file already at `path` keeps its content.
Result<void> downloadToFile(client::Client& api, const std::string& url, const std::string& id,
                            const std::string& path) {
  {
    platform::SignalCleanup cleanup;
    Result<platform::ReplacementFile> file = platform::ReplacementFile::Create(path, kOutFilePerm);
    if (!file) {
      return Fail(file.error());
    }
    cleanup.Watch(file->temporary_path());
    Result<void> done = api.FetchTo(url, *file, callContext());
    if (done) {
      done = file->Commit();
    } else {
      file->Discard();
    }
    cleanup.Watch("");
    if (!done) {
      return Fail(Error::Wrap(
          "nothing was written to " + Quote(path) + ": " + done.error().message(), done.error()));
    }
  }
  return printResult("{\"id\":" + QuoteJSON(id) + ",\"path\":" + QuoteJSON(path) +
                     ",\"status\":\"downloaded\"}");
}

}  // namespace

std::unique_ptr<cli::Command> newFilesUploadCmd() {
  auto command = cli::Command::New({
      .use = "upload <path>",
      .short_desc = "Upload a file (optionally attached to a Space or Case)",
      .args = cli::ExactArgs(1),
      .complete_args = cli::Completer::Files(),
      .run = [](cli::Command& self, const cli::Args& args) -> Result<void> {
        Result<client::Client> api = newClient();
        if (!api) {
          return Fail(api.error());
        }
        client::Fields fields = {{"space_id", self.GetString("space-id")},
                                 {"case_id", self.GetString("case-id")}};
        ProgressScope progress(ProgressOf::kBytes);
        return printReply([&](const client::Context& context) {
          return api->Upload("files", args[0], fields, context);
        });
      },
  });
  command->Flags()
      .String("space-id", '\0', "", "attach the file to a Space")
      .Complete(cli::Completer::Nothing());
  command->Flags()
      .String("case-id", '\0', "", "attach the file to a Case")
      .Complete(cli::Completer::Nothing());
  return command;
}

std::unique_ptr<cli::Command> newFilesDownloadCmd() {
  auto command = cli::Command::New({
      .use = "download <id>",
      .short_desc = "Download a file's bytes (to stdout, or --out)",
      .long_desc = "Download a file's bytes (to stdout, or --out).\n"
                   "Onto a terminal, without --out, only text is written (UTF-8 without control "
                   "characters but tab, newline, carriage return and form feed); other bytes are "
                   "refused before they are written: save them with --out FILE, or use --out - "
                   "to write them to the terminal anyway. A pipe or a file gets the bytes "
                   "whatever they are.",
      .args = idArgs(),
      .complete_args = cli::Completer::Nothing(),
      .run = [](cli::Command& self, const cli::Args& args) -> Result<void> {
        const std::string& id = args[0];
        Result<client::Client> api = newClient();
        if (!api) {
          return Fail(api.error());
        }
        Result<std::string> record = api->Get("files", id, callContext());
        if (!record) {
          return Fail(record.error());
        }
        Result<std::string> url = downloadURL(*record);
        if (!url) {
          return Fail(url.error());
        }
        if (url->empty()) {
          return Fail("file " + id + " has no download_url");
        }
        const std::string& out = self.GetString("out");
        if (out.empty() && platform::IsTerminal(STDOUT_FILENO)) {
          return downloadToTerminal(*api, *url, id);
        }
        if (out.empty() || out == "-") {
          // On a terminal the bytes themselves show, and a progress line would mix with them.
          std::optional<ProgressScope> progress;
          if (!platform::IsTerminal(STDOUT_FILENO)) {
            progress.emplace(ProgressOf::kBytes);
          }
          return downloadToStdout(*api, *url);
        }
        ProgressScope progress(ProgressOf::kBytes);
        return downloadToFile(*api, *url, id, out);
      },
  });
  command->Flags()
      .String("out", '\0', "", "write to this path instead of stdout")
      .Complete(cli::Completer::Files());
  return command;
}

std::unique_ptr<cli::Command> newFilesCmd() {
  auto group = newResourceCmd(resourceRow("files"));
  group->AddCommand(newFilesUploadCmd());
  group->AddCommand(newFilesDownloadCmd());
  return group;
}

}  // namespace corvane::cmd
