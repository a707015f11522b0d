// The resource table: one row per resource of the service, read by the command tree and by
// corvane-mcp alike. Plain data; the command builders are defined with the command family
// (cmd/resource.cpp), so that reading the table pulls in no command framework.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::cli {
class Command;
}  // namespace corvane::cli

namespace corvane::cmd {

/// One optional query filter of a `list` command: the flag `--<name>` sets the query parameter
/// `<name>` (snake case, `space_id`).
struct filter {
  std::string name;
  std::string usage;  ///< the flag's help text
  /// The values a shell offers for the flag (advice only: any text is sent); empty: none.
  std::vector<std::string> values = {};
};

/// The descriptor of one resource. Plain and immutable once built; each builder and handler
/// keeps its own copy.
struct resource {
  std::string name;       ///< plural: the group's name and the first segment of its API paths
  std::string singular;   ///< the word in the help texts of get, create, update and delete
  bool readOnly = false;  ///< only list and get
  bool noCreate = false;
  bool noDelete = false;
  std::vector<filter> filters = {};  ///< one string flag each on `list`, in this order

  /// "list": one page (GET /<name> with --limit, --cursor and the filters), or every page
  /// with --all. Takes no arguments.
  std::unique_ptr<cli::Command> listCmd() const;
  /// "get <id>": GET /<name>/<id>. One id (idArgs).
  std::unique_ptr<cli::Command> getCmd() const;
  /// "create": POST /<name> with the body of readBody. No arguments.
  std::unique_ptr<cli::Command> createCmd() const;
  /// "update <id>": PATCH /<name>/<id> with the body of readBody. One id (idArgs).
  std::unique_ptr<cli::Command> updateCmd() const;
  /// "delete <id>": DELETE /<name>/<id>; an empty reply prints {"id":..,"deleted":true}.
  std::unique_ptr<cli::Command> deleteCmd() const;
};

/// The seven rows, in order: spaces, cases, notes, procedures, agents, files, users.
const std::vector<resource>& resourceTable();

/// The row of the table named `name`. The table is fixed, so asking for any other name is a
/// programming error and aborts the program.
const resource& resourceRow(std::string_view name);

}  // namespace corvane::cmd
