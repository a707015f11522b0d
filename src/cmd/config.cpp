// The `config` group: saved instances from the instance store, without the service or a key.
#include "cmd/config.h"

#include "base/quote.h"
#include "cmd/complete.h"
#include "cmd/io.h"
#include "config/store.h"
#include "json/json.h"

namespace corvane::cmd {

namespace {

// A failure to list the names ends the command, but a failure to load one instance only affects
// its own row.
Result<void> runConfigList(cli::Command&, const cli::Args&) {
  Result<std::vector<std::string>> names = config::ListInstances();
  if (!names) {
    return Fail(names.error());
  }
  // Read once and compared with each name. If the current name matches no saved instance, the
  // document still shows it at the top and no row is marked current.
  std::string current = config::CurrentInstance();
  std::vector<item> instances;
  instances.reserve(names->size());
  for (std::string& name : *names) {
    // An unreadable or malformed file still lists its name, with whatever base URL came back.
    std::string base_url = config::LoadInstance(name).instance.BaseURL;
    // Compared before the push_back below, which moves `name` away; after the move the comparison
    // would read an emptied or unspecified string.
    bool is_current = name == current;
    instances.push_back({std::move(name), std::move(base_url), is_current});
  }
  return printResult(encodeInstanceList(current, instances));
}

Result<void> runConfigUse(cli::Command&, const cli::Args& args) {
  const std::string& name = args[0];
  config::LoadedInstance loaded = config::LoadInstance(name);
  if (loaded.error) {
    return Fail("instance " + Quote(name) + " not found: run `corvane auth login " + name + "`");
  }
  if (Result<void> current = config::SetCurrentInstance(name); !current) {
    return current;
  }
  return printResult("{\"instance\":" + QuoteJSON(name) + ",\"base_url\":" +
                     QuoteJSON(loaded.instance.BaseURL) + ",\"status\":\"current\"}");
}

Result<void> runConfigCurrent(cli::Command&, const cli::Args&) {
  std::string name = config::CurrentInstance();
  if (name.empty()) {
    return Fail("no current instance: run `corvane auth login` or `corvane config use <instance>`");
  }
  std::string base_url = config::LoadInstance(name).instance.BaseURL;
  return printResult("{\"instance\":" + QuoteJSON(name) + ",\"base_url\":" + QuoteJSON(base_url) +
                     "}");
}

}  // namespace

std::string encodeInstanceList(const std::string& current, const std::vector<item>& instances) {
  std::string document = "{\"current\":";
  json::EncodeString(document, current);
  document += ",\"instances\":[";
  for (size_t i = 0; i < instances.size(); ++i) {
    const item& row = instances[i];
    // The comma belongs to the start of every row but the first, so two rows give {..},{..} with
    // no trailing comma, and an empty list stays [].
    document += i == 0 ? "{\"name\":" : ",{\"name\":";
    json::EncodeString(document, row.Name);
    document += ",\"base_url\":";
    json::EncodeString(document, row.BaseURL);
    // This literal also closes the row's object, so a field added to a row must go before it or
    // take over the brace.
    document += row.Current ? ",\"current\":true}" : ",\"current\":false}";
  }
  document += "]}";
  return document;
}

std::unique_ptr<cli::Command> newConfigListCmd() {
  return cli::Command::New({
      .use = "list",
      .short_desc = "List saved instances",
      .args = cli::NoArgs(),
      .run = runConfigList,
  });
}

std::unique_ptr<cli::Command> newConfigUseCmd() {
  return cli::Command::New({
      .use = "use <instance>",
      .short_desc = "Set the current instance (no API key needed)",
      .args = cli::ExactArgs(1),
      .complete_args = instanceNames(),
      .run = runConfigUse,
  });
}

std::unique_ptr<cli::Command> newConfigCurrentCmd() {
  return cli::Command::New({
      .use = "current",
      .short_desc = "Print the current instance",
      .args = cli::NoArgs(),
      .run = runConfigCurrent,
  });
}

// Like `auth`, the group only holds its subcommands and sets no handler.
std::unique_ptr<cli::Command> newConfigCmd() {
  auto group = cli::Command::New({
      .use = "config",
      .short_desc = "Manage saved instances",
  });
  group->AddCommand(newConfigListCmd());
  group->AddCommand(newConfigUseCmd());
  group->AddCommand(newConfigCurrentCmd());
  return group;
}

}  // namespace corvane::cmd
