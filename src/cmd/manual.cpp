// corvane(1)'s exit codes, environment and files, and the pages of the whole command tree.
#include "cmd/manual.h"

#include <utility>

#include "cli/execute.h"
#include "cmd/root.h"

namespace corvane::cmd {
namespace {

// These codes are told again, in the words of one command, by exitStatusOf for the pages of
// generated commands, so a change of meaning has to be made in both places. Code 1 is the
// catch-all: HTTP 500 is in no other entry and so falls under it, while HTTP 422 falls under 5.
// Code 130 stands only here, as it belongs to the API-key prompt and not to a resource command.
cli::ManSection exitStatus() {
  return {
      .title = "Exit status",
      .text =
          "A failure prints one JSON document on standard error: the service's own error body, "
          "or\n"
          "{\"error\":{\"status\":..,\"code\":..,\"message\":..}}. The exit code classifies "
          "it:",
      .entries =
          {
              {"0", "Success, help included."},
              {"1",
               "Any other failure: usage errors (unknown command or flag, wrong arguments), "
               "configuration, file and network failures, and service replies with a status "
               "not listed below."},
              {"3",
               "The service refused the API key (HTTP 401 or 403). auth login exits 1 "
               "instead: the key it was given is not saved."},
              {"4", "Not found (HTTP 404)."},
              {"5", "The service rejected the request as invalid (HTTP 400 or 422)."},
              {"130", "The API-key prompt was interrupted."},
          },
  };
}

// The split between replies held in memory and replies written while they arrive follows
// printStreamed: with an undoable output the bytes go out early and are taken back on failure,
// without one they wait for a single write at the end. Whoever changes that choice, or
// platform::HeldReplyLimit(), has to change this wording too, since the sizes are plain text here.
cli::ManSection output() {
  // Adjacent literals are joined with nothing between them, so each piece ends with its own space;
  // a dropped one would run two words together on the page.
  return {
      .title = "Output",
      .text =
          "A success prints one JSON document on standard output (files download without "
          "--out prints the file's bytes). A reply of the service that is not exactly one JSON "
          "value is a failure (exit 1, the envelope naming the HTTP status), and an empty "
          "reply prints nothing (delete: a confirmation). A result printed to a terminal, a "
          "pipe or a file opened for appending (>>) is held in memory until it is whole, up "
          "to 1 GiB (less on a machine with little memory: a quarter of its memory, or half "
          "the address-space limit), counted after decompression; a larger one fails, naming "
          "the way out. Redirected to a file with > or to /dev/null, a reply is written while "
          "it arrives, with no limit, and so is a download with --out.",
  };
}

// The first part describes two writers of io.cpp: resultOutput escapes C1 characters only when
// standard output is a terminal, errorOutput does so wherever standard error goes. That is why the
// text names standard error without a condition but standard output only as a terminal.
cli::ManSection terminals() {
  return {
      .title = "Terminals",
      .text =
          "A terminal shows text, never orders. C1 control characters (U+0080 to U+009F, and "
          "bytes 0x80 to 0x9F that are not UTF-8), which terminals obey as they obey ESC [ and "
          "ESC ], reach standard error (error envelopes, a service's error body, notices) and a "
          "terminal on standard output only as the JSON escapes \\u0080 to \\u009f: they "
          "stand only inside JSON strings, where the document means the same. A pipe or a file "
          "on standard output gets the bytes as they came. The trace of CORVANE_DEBUG=api shows "
          "control characters, C1 included, as \\xNN.\n"
          "\n"
          "Without --out, files download writes onto a terminal only text (UTF-8 without control "
          "characters but tab, newline, carriage return and form feed) and refuses other bytes "
          "before writing them; --out - writes them to the terminal anyway. A pipe or a file gets "
          "the bytes whatever they are.",
  };
}

// An entry is a pair of name and explanation, and one entry may hold two spellings of a variable,
// as the proxy entries do. The opening sentence about empty values covers all of them, so an entry
// need not repeat it. The retry figures work together with CORVANE_TIMEOUT: five retries wait at
// most 0.5 + 1 + 2 + 4 + 8 = 15.5 seconds unless Retry-After asks for other waits, but ten could
// wait 55.5, more than the default limit of 30 seconds.
cli::ManSection environment() {
  return {
      .title = "Environment",
      .text = "A variable set to an empty value counts as unset.",
      .entries =
          {
              {"CORVANE_INSTANCE",
               "The saved instance to use when --instance is not given, instead of the current "
               "instance."},
              {"CORVANE_BASE_URL",
               "The base URL of the service when --base-url is not given, instead of the one "
               "saved for the instance. A key saved for an instance goes only to the origin "
               "(scheme, host and port) of that instance's saved base URL: a base URL of another "
               "origin, from this variable or --base-url, fails before any request unless "
               "CORVANE_API_KEY is set."},
              {"CORVANE_API_KEY",
               "The API key, instead of the one saved for the instance; it goes to whatever base "
               "URL is resolved. auth login stores it without prompting."},
              {"CORVANE_TIMEOUT",
               "The time limit, as a duration with a unit such as 250ms, 90s, 5m or 1h30m; 0 "
               "sets no limit, and a bare number is refused. An API request must end within it "
               "(30 seconds without it). File uploads and downloads must start within it, then "
               "fail only when no byte has moved for that long. An invalid value fails before "
               "any request."},
              {"CORVANE_RETRIES",
               "Set to a count from 1 to 10, a request that changes nothing (a list page, a get, "
               "users me, the bytes of files download) is tried again up to that many times when "
               "the service answers 429, 502, 503 or 504, or when the connection is refused or "
               "reset before any byte of a reply: after a random wait of up to 0.5 seconds, then "
               "up to 1, 2, 4 and at most 8 seconds, or the wait the reply's Retry-After asks for "
               "(up to 20 seconds; a reply that asks for longer is not retried). The waits count "
               "against CORVANE_TIMEOUT. A create, update, delete or upload is never sent twice. "
               "Unset or 0, every request is made once; an invalid value fails before any "
               "request."},
              {"CORVANE_NO_PROGRESS",
               "Set to anything but 0, transfers and list --all show no progress line on a "
               "terminal."},
              {"CORVANE_DEBUG",
               "Set to api, every HTTP exchange is traced on standard error, the API key "
               "masked."},
              {"XDG_CONFIG_HOME",
               "The configuration directory is $XDG_CONFIG_HOME/corvane when this is set to an "
               "absolute path; a relative path is ignored."},
              {"HOME", "Otherwise the configuration directory is $HOME/.config/corvane."},
              {"HTTPS_PROXY, https_proxy",
               "The proxy for https requests: a URL with the scheme http, https, socks5 or "
               "socks5h, or host:port for an HTTP proxy. The upper-case name is read first."},
              {"HTTP_PROXY, http_proxy", "The proxy for http requests, in the same form."},
              {"NO_PROXY, no_proxy",
               "Comma-separated hosts, domains (with their subdomains), IP addresses and CIDR "
               "ranges, each with an optional :port, that are reached without a proxy; * for "
               "all. Loopback addresses never use a proxy."},
              {"SSL_CERT_FILE",
               "A file of trusted certificates (PEM) to verify servers with, instead of the "
               "system's."},
              {"SSL_CERT_DIR", "A directory of trusted certificates, instead of the system's."},
              {"OPENSSL_CONF",
               "OpenSSL's configuration file, instead of the system's: its settings (cipher "
               "suites, providers) apply to https connections."},
              {"PATH", "Searched for xdg-open, which auth login uses to open the browser."},
          },
  };
}

// VERSION is a placeholder that stays in the printed text; the section sends the reader to corvane
// version instead of filling in a number, so it reads the same in every build.
cli::ManSection requests() {
  return {
      .title = "Requests",
      .text =
          "Every request, the download of files download included, carries the header "
          "User-Agent: corvane/VERSION, with VERSION as corvane version prints it, so that "
          "the operators of a service can tell corvane's requests from other clients'.",
  };
}

// These are the files that corvane keeps on disk, not the files command group. DIR and NAME are
// placeholders: the introductory text defines DIR once, in line with the XDG_CONFIG_HOME and HOME
// entries of environment(), and the entries build on it.
cli::ManSection files() {
  return {
      .title = "Files",
      .text =
          "DIR is $XDG_CONFIG_HOME/corvane, or ~/.config/corvane when XDG_CONFIG_HOME is "
          "not set.",
      .entries =
          {
              {"DIR/",
               "The configuration directory, created with mode 0700 (parents too) by the first "
               "auth login."},
              {"DIR/NAME.json",
               "The instance file of the saved instance NAME: its API key and base URL, as "
               "JSON. Mode 0600: it holds a secret."},
              {"DIR/config.json",
               "The root file: the name of the current instance, as JSON. Mode 0600."},
          },
  };
}

}  // namespace

// The order here is the order in which the sections are handed to corvane(1). They hold what
// applies to the program as a whole, so manualPages gives them to the root's page alone.
std::vector<cli::ManSection> manualSections() {
  return {exitStatus(), output(), terminals(), environment(), requests(), files()};
}

std::vector<ManualPage> manualPages(const cli::ManPageInfo& info) {
  std::unique_ptr<cli::Command> root = newRootCmd();
  // The built-in commands have to join the tree before it is walked, or they would get no page.
  cli::AddBuiltIns(*root);
  std::vector<ManualPage> pages;
  // The pointers lead into the tree that root owns, so root has to live until the last page is
  // made.
  for (const cli::Command* command : cli::ManPageCommands(*root)) {
    cli::ManPageExtras extras{.example = manualExample(*command)};
    // Only commands made from the resource table have this data; any other page keeps just its
    // example, which may be empty.
    if (std::optional<ResourceManual> data = resourceManual(*command)) {
      extras.description = std::move(data->description);
      extras.sections = {std::move(data->exit_status)};
    }
    // This assignment cannot overwrite the sections set above: the root has no parent, and
    // resourceManual returns nullopt for such a command.
    if (command == root.get()) {
      extras.sections = manualSections();
      extras.see_also = {"corvane-emulator", "corvane-mcp"};
    }
    pages.push_back({cli::ManPageName(*command), cli::ManPage(*command, info, extras)});
  }
  return pages;
}

}  // namespace corvane::cmd
