// The users group and `users me`, the identity behind the API key.
#include "cmd/users.h"

#include "cmd/client.h"
#include "cmd/io.h"
#include "cmd/resource.h"
#include "cmd/watch.h"

namespace corvane::cmd {
namespace {

// Builds the users group by taking the list and get commands generated from the read-only users
// row and then appending `me`. That command is an ordinary get with the fixed id "me", run through
// printReply. A failure to make the client ends it before any call.
std::unique_ptr<cli::Command> newUsersMeCmd() {
  return cli::Command::New({
      .use = "me",
      .short_desc = "Show the authenticated user",
      .args = cli::NoArgs(),
      .run = [](cli::Command&, const cli::Args&) -> Result<void> {
        Result<client::Client> api = newClient();
        if (!api) {
          return Fail(api.error());
        }
        return printReply(
            [&](const client::Context& context) { return api->Get("users", "me", context); });
      },
  });
}

}  // namespace

std::unique_ptr<cli::Command> newUsersCmd() {
  auto group = newResourceCmd(resourceRow("users"));
  group->AddCommand(newUsersMeCmd());
  return group;
}

}  // namespace corvane::cmd
