// The `auth` group: login (verify a key and save the instance), status and logout.
#include "cmd/auth.h"

#include <new>
#include <string>

#include "base/build_info.h"
#include "base/quote.h"
#include "client/client.h"
#include "cmd/client.h"
#include "cmd/complete.h"
#include "cmd/io.h"
#include "cmd/root.h"
#include "cmd/version.h"
#include "cmd/watch.h"
#include "config/normalize.h"
#include "config/resolve.h"
#include "config/store.h"
#include "json/json.h"

namespace corvane::cmd {

namespace {

// The user request, which every key that the service accepts may make.
constexpr std::string_view kUsers = "users";
// Stands where other Get calls pass a record id, so login and status both ask for the user record
// that belongs to the key itself.
constexpr std::string_view kMe = "me";

// Built at run time rather than kept as a constant, because the default host comes from
// config::DefaultInstanceHost() and the example host from the build's home domain.
std::string loginLongDescription() {
  return "Store an API key for an instance.\n"
         "\n"
         "Defaults to " +
         config::DefaultInstanceHost() +
         ". To target another instance, pass it as an\n"
         "argument or via --instance: a short name (dev), a host (dev." +
         std::string(build::kHomeDomain) +
         "),\n"
         "or a local address (localhost:8080, always http).\n"
         "\n"
         "The API key is never read from a flag: pipe it via stdin, set CORVANE_API_KEY,\n"
         "or paste it when prompted. When prompting, the instance's personal-tokens page\n"
         "is opened in your browser so you can create a key.";
}

// Proves `api_key` against the instance. A refused key is reported on its own, without the
// service's reply; any other failure keeps its cause, so that an API error still decides the
// exit code.
Result<void> verifyKey(const std::string& base_url, std::string api_key,
                       std::chrono::milliseconds limit) {
  client::Client client = client::New(base_url, std::move(api_key), limit);
  client.SetUserAgent(userAgent("corvane"));
  watchClient(client);
  Result<std::string> user = client.Get(kUsers, kMe, callContext());
  if (user) {
    return {};
  }
  const APIError* api = FindAPIError(user.error());
  if (api != nullptr && (api->StatusCode == 401 || api->StatusCode == 403)) {
    return Fail("authentication failed for " + base_url + ": invalid API key");
  }
  return Fail(
      Error::Wrap("could not reach " + base_url + ": " + user.error().message(), user.error()));
}

Result<void> runAuthStatus(cli::Command&, const cli::Args&) {
  // As every data command resolves, but without the output-format check: the result is fixed.
  Result<Connection> connection = connectResolved();
  if (!connection) {
    return Fail(connection.error());
  }
  const config::Resolved& resolved = connection->resolved;
  Result<std::string> user = connection->client.Get(kUsers, kMe, callContext());
  if (!user) {
    return Fail(user.error());
  }
  std::string document = "{\"instance\":";
  json::EncodeString(document, resolved.instance);
  document += ",\"base_url\":";
  json::EncodeString(document, resolved.base_url);
  document += ",\"status\":\"ok\",\"user\":";
  try {
    if (Result<void> embedded = json::Compact(document, *user, json::HTMLEscape::kYes); !embedded) {
      return embedded;
    }
  } catch (const std::bad_alloc&) {
    return Fail("not enough memory to embed a user record of " + std::to_string(user->size()) +
                " bytes");
  }
  document += "}";
  return printResult(document);
}

Result<void> runAuthLogout(cli::Command&, const cli::Args& args) {
  std::string name = args.size() == 1 ? args[0] : flagInstance;
  if (name.empty()) {
    name = config::CurrentInstance();
  }
  if (name.empty()) {
    return Fail("no instance to log out: pass one as an argument");
  }
  if (Result<void> deleted = config::DeleteInstance(name); !deleted) {
    return deleted;
  }
  return printResult("{\"instance\":" + QuoteJSON(name) + ",\"status\":\"logged_out\"}");
}

}  // namespace

// Returns raw input, which may be a short name, a host or a local address. The caller has to
// normalise it before using it as an instance name.
std::string loginInstanceInput(const cli::Args& args) {
  if (args.size() == 1) {
    return args[0];
  }
  if (!flagInstance.empty()) {
    return flagInstance;
  }
  return config::DefaultInstanceHost();
}

Result<void> runAuthLogin(cli::Command&, const cli::Args& args) {
  Result<config::Normalized> instance = config::Normalize(loginInstanceInput(args));
  if (!instance) {
    return Fail(instance.error());
  }
  const std::string& name = instance->name;
  const std::string& base_url = instance->base_url;
  // Checked before the key is asked for: a person should not type it in vain.
  Result<std::chrono::milliseconds> limit = config::RequestLimit();
  if (!limit) {
    return Fail(limit.error());
  }
  // Refused before a key is asked for or sent anywhere, since it could not be saved.
  if (Result<void> valid = config::CheckInstanceName(name); !valid) {
    return valid;
  }
  if (Result<void> writable = config::CheckWritableDir(); !writable) {
    return writable;
  }
  Result<std::string> key = readAPIKey(base_url);
  if (!key) {
    return Fail(key.error());
  }
  useAPIKey(*key);
  if (Result<void> verified = verifyKey(base_url, *key, *limit); !verified) {
    return verified;
  }
  if (Result<void> saved = config::SaveInstance(name, *key, base_url); !saved) {
    return saved;
  }
  if (Result<void> current = config::SetCurrentInstance(name); !current) {
    return current;
  }
  (void)errorOutput().Write("Logged in to " + base_url + " (instance " + Quote(name) +
                            ") and set as current.\n");
  return printResult("{\"instance\":" + QuoteJSON(name) + ",\"base_url\":" + QuoteJSON(base_url) +
                     ",\"status\":\"authenticated\"}");
}

std::unique_ptr<cli::Command> newAuthLoginCmd() {
  return cli::Command::New({
      .use = "login [instance]",
      .short_desc = "Store an API key for an instance",
      .long_desc = loginLongDescription(),
      .args = cli::MaximumNArgs(1),
      // A saved name is no instance argument: login would read it as a host.
      .complete_args = cli::Completer::Nothing(),
      .run = runAuthLogin,
  });
}

std::unique_ptr<cli::Command> newAuthStatusCmd() {
  return cli::Command::New({
      .use = "status",
      .short_desc = "Verify the current credentials and show the authenticated user",
      .args = cli::NoArgs(),
      .run = runAuthStatus,
  });
}

std::unique_ptr<cli::Command> newAuthLogoutCmd() {
  return cli::Command::New({
      .use = "logout [instance]",
      .short_desc = "Remove a saved instance (defaults to the current one)",
      .args = cli::MaximumNArgs(1),
      .complete_args = instanceNames(),
      .run = runAuthLogout,
  });
}

// The group has no handler of its own; the work is done by the subcommands added here.
std::unique_ptr<cli::Command> newAuthCmd() {
  auto auth = cli::Command::New({
      .use = "auth",
      .short_desc = "Manage authentication and instances",
  });
  auth->AddCommand(newAuthLoginCmd());
  auth->AddCommand(newAuthStatusCmd());
  auth->AddCommand(newAuthLogoutCmd());
  return auth;
}

}  // namespace corvane::cmd
