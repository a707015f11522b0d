// The examples of corvane's manual pages, by command path.
#include <map>
#include <string>

#include "cmd/manual.h"
#include "cmd/resource.h"

namespace corvane::cmd {
namespace {

// An identifier of the resource's form, as the service hands them out.
std::string sampleID(const resource& row) {
  // Keyed by the plural name of the row. A resource added to the table without an entry here still
  // gets examples, with the literal word ID in place of an identifier.
  static const std::map<std::string, std::string> ids = {
      {"spaces", "spc_123"}, {"cases", "cas_123"}, {"notes", "not_42"}, {"procedures", "prc_7"},
      {"agents", "agt_5"},   {"files", "fil_7"},   {"users", "usr_9"},
  };
  auto found = ids.find(row.name);
  return found == ids.end() ? "ID" : found->second;
}

// Matches the exact parameter name; a row without filters, such as agents, gives false.
bool hasFilter(const resource& row, std::string_view name) {
  for (const filter& f : row.filters) {
    if (f.name == name) {
      return true;
    }
  }
  return false;
}

// The examples of one resource's group and generated subcommands.
void addResourceExamples(const resource& row, std::map<std::string, std::string>& examples) {
  // For cases, group is "corvane cases" and id is "cas_123", so the get example reads "corvane
  // cases get cas_123".
  const std::string group = "corvane " + row.name;
  const std::string id = sampleID(row);
  std::string all = group + " list --all";
  // list declares a flag only for the filters of its row, so the example may show --space_id only
  // where the row has it. For cases the line becomes "corvane cases list --all --space_id spc_123
  // > cases.json"; for users the filter is left out.
  if (hasFilter(row, "space_id")) {
    all += " --space_id spc_123";
  }
  examples[row.name] = group + " list --limit 20\n" + group + " get " + id + "\n";
  examples[row.name + " list"] = group + " list --limit 20\n" + all + " > " + row.name + ".json\n";
  examples[row.name + " get"] = group + " get " + id + "\n";
  // Written for every row, even one that omits the subcommand, such as create for files. The extra
  // entries do no harm, since the lookup starts from the path of an existing command.
  examples[row.name + " create"] = group + " create --file " + row.singular + ".json\n" + "cat " +
                                   row.singular + ".json | " + group + " create\n";
  examples[row.name + " update"] = group + " update " + id + " --file patch.json\n";
  examples[row.name + " delete"] = group + " delete " + id + "\n";
}

const std::map<std::string, std::string>& examples() {
  // Built once, on the first call, and constant afterwards, so references to its entries stay
  // valid.
  static const std::map<std::string, std::string> table = [] {
    std::map<std::string, std::string> t = {
        {"",
         "# log in once: the key is read from standard input, then saved\n"
         "echo \"$KEY\" | corvane auth login dev\n"
         "corvane spaces list --limit 5\n"
         "corvane cases list --space_id spc_123 --sort created_at --direction desc --all\n"
         "corvane files upload ./report.pdf --space-id spc_123\n"
         "corvane files download fil_7 --out report.pdf\n"},
        {"auth", "echo \"$KEY\" | corvane auth login dev\ncorvane auth status\n"},
        {"auth login",
         "echo \"$KEY\" | corvane auth login dev\n"
         "CORVANE_API_KEY=\"$KEY\" corvane auth login localhost:8080\n"},
        {"auth status", "corvane auth status\ncorvane auth status --instance dev\n"},
        {"auth logout", "corvane auth logout\ncorvane auth logout dev\n"},
        {"config", "corvane config list\ncorvane config use localhost-8080\n"},
        {"config list", "corvane config list\n"},
        {"config use", "corvane config use localhost-8080\n"},
        {"config current", "corvane config current\n"},
        {"files upload",
         "corvane files upload ./report.pdf\n"
         "corvane files upload ./report.pdf --space-id spc_123 --case-id cas_123\n"},
        {"files download",
         "corvane files download fil_7 --out report.pdf\n"
         "corvane files download fil_7 > report.pdf\n"},
        {"users me", "corvane users me\n"},
        {"version", "corvane version\n"},
        {"help", "corvane help cases list\n"},
        {"completion", "source <(corvane completion bash)\n"},
        {"completion bash",
         "source <(corvane completion bash)\n"
         "corvane completion bash > ~/.local/share/bash-completion/completions/corvane\n"},
        {"completion zsh", "source <(corvane completion zsh)\n"},
        {"completion fish", "corvane completion fish | source\n"},
        {"completion powershell",
         "corvane completion powershell | Out-String | Invoke-Expression\n"},
    };
    // Runs after the literal entries and assigns by key, so a handwritten entry for a key like
    // "files list" would be replaced. The handwritten keys under a resource, such as "files
    // upload" and "users me", are ones the generator does not produce.
    for (const resource& row : resourceTable()) {
      addResourceExamples(row, t);
    }
    return t;
  }();
  return table;
}

}  // namespace

std::string manualExample(const cli::Command& command) {
  std::string path = command.CommandPath();
  size_t blank = path.find(' ');
  // Drops the program name: in "corvane cases list" the first blank is at index 7, so the key is
  // "cases list". The root's path has no blank and maps to the empty key, under which its own
  // example is stored.
  std::string key = blank == std::string::npos ? "" : path.substr(blank + 1);
  auto found = examples().find(key);
  // A command without an entry yields an empty string rather than an error, so a missing example
  // does not stop the pages from being generated.
  return found == examples().end() ? "" : found->second;
}

}  // namespace corvane::cmd
