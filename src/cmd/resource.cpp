// The generated subcommands of each resource: newClient, one client call, print.
#include "cmd/resource.h"

#include <string>
#include <utility>

#include "base/quote.h"
#include "client/query.h"
#include "cmd/client.h"
#include "cmd/io.h"
#include "cmd/watch.h"

namespace corvane::cmd {
namespace {

// Prints the reply of `send`, called with a fresh client and the command's request body. The
// client comes first, so that --output and the configuration are checked before the body is
// looked for.
template <typename Send>
Result<void> sendBody(const cli::Command& command, Send send) {
  Result<client::Client> api = newClient();
  if (!api) {
    return Fail(api.error());
  }
  // Reading may use up standard input, so it happens once, and only after the client is known to
  // be usable.
  Result<std::string> body = readBody(command);
  if (!body) {
    return Fail(body.error());
  }
  // Capturing by reference works because printReply makes the call before it returns, while api
  // and body are still alive.
  return printReply([&](const client::Context& context) { return send(*api, *body, context); });
}

}  // namespace

// Puts the id check on top of the argument count, for the commands that take one id. A bad id is
// then refused as a wrong argument, before a client is made or a body read.
cli::ArgRule idArgs() {
  cli::ArgRule exact = cli::ExactArgs(1);
  // The capture is initialised before the assignment takes place, so the new check holds the old
  // counting rule and not itself. Other settings of the rule stay as ExactArgs made them.
  exact.check = [count = std::move(exact.check)](const cli::Command& command,
                                                 const cli::Args& args) -> Result<void> {
    // The count has to come first: args[0] below exists only once it has passed.
    if (Result<void> counted = count(command, args); !counted) {
      return counted;
    }
    return client::CheckID(args[0]);
  };
  return exact;
}

std::unique_ptr<cli::Command> newResourceCmd(const resource& row) {
  auto group = cli::Command::New({.use = row.name, .short_desc = "Manage " + row.name});
  group->AddCommand(row.listCmd());
  group->AddCommand(row.getCmd());
  // readOnly outranks the two flags below, which are not looked at for such a row. For the rest
  // update is added without condition: with only noCreate set, the group gets list, get, update
  // and delete.
  if (row.readOnly) {
    return group;
  }
  if (!row.noCreate) {
    group->AddCommand(row.createCmd());
  }
  group->AddCommand(row.updateCmd());
  if (!row.noDelete) {
    group->AddCommand(row.deleteCmd());
  }
  return group;
}

// The handler takes a copy of the whole row, because it runs long after this method has returned
// and should not depend on the row still being there.
std::unique_ptr<cli::Command> resource::listCmd() const {
  auto command = cli::Command::New({
      .use = "list",
      .short_desc = "List " + name,
      .args = cli::NoArgs(),
      .run = [row = *this](cli::Command& self, const cli::Args&) -> Result<void> {
        Result<client::Client> api = newClient();
        if (!api) {
          return Fail(api.error());
        }
        client::Query query;
        // Asks whether the flag was given, not what it holds: 0 is also the default, so a test of
        // the value would drop an explicit --limit 0, which is sent as limit=0.
        if (self.Changed("limit")) {
          query.Set("limit", std::to_string(self.GetInt64("limit")));
        }
        if (const std::string& cursor = self.GetString("cursor"); !cursor.empty()) {
          query.Set("cursor", cursor);
        }
        // A filter's name is both its flag and its query parameter, so it must not be limit,
        // cursor or all, which this command already defines.
        for (const filter& f : row.filters) {
          if (const std::string& value = self.GetString(f.name); !value.empty()) {
            query.Set(f.name, value);
          }
        }
        if (self.GetBool("all")) {
          // The scope has to last for the whole call, as the pages are fetched inside
          // printStreamed, which ends the progress line itself before it prints the result.
          ProgressScope progress(ProgressOf::kPages);
          return printStreamed([&](Writer& document, const client::Context& context) {
            return api->ListAllInto(row.name, &query, document, context);
          });
        }
        return printStreamed([&](Writer& reply, const client::Context& context) {
          return api->ListInto(row.name, query, reply, context);
        });
      },
  });
  cli::FlagSet& flags = command->Flags();
  flags.Int64("limit", '\0', 0, "maximum number of items to return")
      .Complete(cli::Completer::Nothing());
  flags.String("cursor", '\0', "", "pagination cursor from a previous next_cursor")
      .Complete(cli::Completer::Nothing());
  flags.Bool("all", '\0', false, "fetch all pages and aggregate into a single list");
  for (const filter& f : filters) {
    // One by one: clang 14 cannot yet make an aggregate from parentheses, as the range
    // constructor would.
    std::vector<cli::Choice> values;
    for (const std::string& value : f.values) {
      values.push_back({value});
    }
    // The values serve completion only. The handler sends whatever was typed, so a value missing
    // from the list still reaches the service.
    flags.String(f.name, '\0', "", f.usage)
        .Complete(values.empty() ? cli::Completer::Nothing() : cli::Completer::Values(values));
  }
  return command;
}

std::unique_ptr<cli::Command> resource::getCmd() const {
  return cli::Command::New({
      .use = "get <id>",
      .short_desc = "Get a single " + singular + " by ID",
      .args = idArgs(),
      .complete_args = cli::Completer::Nothing(),
      .run = [name = name](cli::Command&, const cli::Args& args) -> Result<void> {
        Result<client::Client> api = newClient();
        if (!api) {
          return Fail(api.error());
        }
        return printStreamed([&](Writer& reply, const client::Context& context) {
          return api->GetInto(name, args[0], reply, context);
        });
      },
  });
}

std::unique_ptr<cli::Command> resource::createCmd() const {
  auto command = cli::Command::New({
      .use = "create",
      .short_desc = "Create a " + singular + " from a JSON body",
      .args = cli::NoArgs(),
      .run = [name = name](cli::Command& self, const cli::Args&) -> Result<void> {
        return sendBody(self, [&name](client::Client& api, const std::string& body,
                                      const client::Context& context) {
          return api.Create(name, body, context);
        });
      },
  });
  // Gives the command the flags that readBody looks at when sendBody runs; update needs them as
  // well.
  addBodyFlags(*command);
  return command;
}

std::unique_ptr<cli::Command> resource::updateCmd() const {
  auto command = cli::Command::New({
      .use = "update <id>",
      .short_desc = "Update a " + singular + " from a JSON body",
      .args = idArgs(),
      .complete_args = cli::Completer::Nothing(),
      .run = [name = name](cli::Command& self, const cli::Args& args) -> Result<void> {
        // Everything is captured by reference, the id included, which holds because sendBody
        // finishes the request before the handler returns.
        return sendBody(self, [&](client::Client& api, const std::string& body,
                                  const client::Context& context) {
          return api.Update(name, args[0], body, context);
        });
      },
  });
  addBodyFlags(*command);
  return command;
}

std::unique_ptr<cli::Command> resource::deleteCmd() const {
  return cli::Command::New({
      .use = "delete <id>",
      .short_desc = "Delete a " + singular + " by ID",
      .args = idArgs(),
      .complete_args = cli::Completer::Nothing(),
      .run = [name = name](cli::Command&, const cli::Args& args) -> Result<void> {
        Result<client::Client> api = newClient();
        if (!api) {
          return Fail(api.error());
        }
        long status = 0;
        // The reply is taken as a whole string, not streamed, because an empty one has to be told
        // apart before anything is printed. The call writes the reply's status through the context
        // into the local variable.
        Result<std::string> reply = api->Delete(name, args[0], replyContext(status));
        if (!reply) {
          return Fail(reply.error());
        }
        if (reply->empty()) {
          // QuoteJSON adds the quotes and escapes the id, so the confirmation stays valid JSON: id
          // 42 prints as the string "42", not as a number.
          return printResult("{\"id\":" + QuoteJSON(args[0]) + ",\"deleted\":true}");
        }
        return printReplyBody(*reply, status);
      },
  });
}

}  // namespace corvane::cmd
