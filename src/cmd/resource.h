// The resource command family: one descriptor per resource yields its group command with the
// generated list, get, create, update and delete subcommands.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "cli/command.h"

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

/// The group "Manage <name>" with list and get, and unless read-only: create (unless noCreate),
/// update, delete (unless noDelete). Run without a subcommand it shows its help.
std::unique_ptr<cli::Command> newResourceCmd(const resource& row);

/// The argument rule of a command on one record: exactly one argument (cli::ExactArgs), an id
/// that client::CheckID accepts. Fails with the count's message, then with "invalid id %q".
cli::ArgRule idArgs();

/// Adds --file/-f and --data/-d, the two sources of a request body, to `command`.
void addBodyFlags(cli::Command& command);

/// The request body, from the first source that applies: --data when not empty; standard input
/// for --file "-", or when --file is empty and standard input is not a terminal; the file named
/// by --file. Fails with "no request body: pass --data, --file, or pipe JSON via stdin" when
/// none applies, or with the read error of the file or standard input.
Result<std::string> readBody(const cli::Command& command);

}  // namespace corvane::cmd
