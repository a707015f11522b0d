// Completion of the saved instance names, from the configuration directory alone.
#include "cmd/complete.h"

#include <string>
#include <vector>

#include "config/store.h"

namespace corvane::cmd {

cli::Completer instanceNames() {
  return cli::Completer::From([](const cli::Command&, const std::vector<std::string>&) {
    std::vector<cli::Choice> choices;
    Result<std::vector<std::string>> names = config::ListInstances();
    if (!names) {
      return choices;
    }
    std::string current = config::CurrentInstance();
    for (const std::string& name : *names) {
      std::string description = config::LoadInstance(name).instance.BaseURL;
      if (name == current) {
        description += description.empty() ? "the current instance" : ", the current instance";
      }
      choices.push_back({name, description});
    }
    return choices;
  });
}

}  // namespace corvane::cmd
