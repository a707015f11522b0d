// What the page of a generated data command says, told from its row of the resource table: the
// request it sends, what it prints, its filters, --all, and its exit codes.
#include <string>
#include <string_view>

#include "cmd/manual.h"
#include "cmd/resource.h"

namespace corvane::cmd {
namespace {

// Ends in a slash so that a row's name can follow directly: "cases" gives /api/v1/public/cases. It
// serves only the page texts here and sends nothing itself, so it has to agree with the paths the
// client requests.
constexpr std::string_view kPrefix = "/api/v1/public/";

// The match is exact, and null means that no row has the name. The pointer outlives the loop, so
// resourceTable() has to hand out lasting rows and not a temporary copy.
const resource* rowNamed(std::string_view name) {
  for (const resource& row : resourceTable()) {
    if (row.name == name) {
      return &row;
    }
  }
  return nullptr;
}

std::string filterText(const resource& row) {
  if (row.filters.empty()) {
    return row.name + " has no filters.";
  }
  std::string text =
      "Each filter sets the query parameter of its own name when its value is not empty:";
  for (size_t i = 0; i < row.filters.size(); ++i) {
    // The first filter follows the colon after a space, later ones follow a semicolon: filters a
    // and b with usages x and y give ": a (x); b (y)", and the return below adds the full stop.
    text += (i == 0 ? " " : "; ") + row.filters[i].name + " (" + row.filters[i].usage + ")";
  }
  return text + ". Values are sent as typed: the service decides what they match.";
}

// Retells the run handler of resource::listCmd: limit goes out whenever the flag was given, cursor
// and filters only when not empty, and --all switches to ListAllInto. A change there needs the
// same change here.
std::string listText(const resource& row) {
  const std::string path = std::string(kPrefix) + row.name;
  return "Lists " + row.name + ": sends GET " + path +
         " to the instance's base URL, with the query parameters below, and prints on standard "
         "output the page that the service returns, re-indented: its data array of " +
         row.name +
         ", has_more, and next_cursor, the cursor of the next page.\n\n"
         "--limit sets limit when it is given (0 included); --cursor sets cursor, to go on "
         "from an earlier page. " +
         filterText(row) +
         "\n\n"
         "With --all, corvane asks for every page in turn: the first request carries the query as "
         "given (a --cursor included), each later one only a new cursor, the next_cursor of the "
         "page before, while has_more is true. It prints one document, {\"data\":[...]}, with "
         "the " +
         row.name +
         " of every page in order; when a page fails, nothing of the pages before it is printed.";
}

// One text serves create and update because both read their body through sendBody. The order of
// the sources matters to users: a non-empty --data wins over --file and standard input.
std::string bodyText() {
  return "The body comes from --data when it is not empty; else from standard input, with --file "
         "- or when --file is not given and standard input is not a terminal; else from the "
         "file named by --file. It is sent as it was read, labelled as JSON and not checked: the "
         "service's reply tells whether it was right.";
}

std::string descriptionOf(const resource& row, std::string_view verb) {
  const std::string one = std::string(kPrefix) + row.name + "/<id>";
  if (verb == "list") {
    return listText(row);
  }
  if (verb == "get") {
    return "Gets one " + row.singular + ": sends GET " + one +
           " to the instance's base URL, the id escaped as one path segment, and prints on "
           "standard output the " +
           row.singular + " that the service returns, re-indented.";
  }
  if (verb == "create") {
    return "Creates a " + row.singular + ": sends POST " + std::string(kPrefix) + row.name +
           " to the instance's base URL with a JSON body, and prints on standard output the "
           "service's reply, re-indented: the new " +
           row.singular + ".\n\n" + bodyText();
  }
  if (verb == "update") {
    return "Updates a " + row.singular + ": sends PATCH " + one +
           " to the instance's base URL with a JSON body holding the fields to change, and "
           "prints on standard output the service's reply, re-indented: the " +
           row.singular + " as it now stands.\n\n" + bodyText();
  }
  // Reached by elimination, so any verb not handled above would be described as a delete.
  // resourceManual prevents that by letting only the five known verbs through.
  return "Deletes a " + row.singular + ": sends DELETE " + one +
         " to the instance's base URL and prints on standard output the service's reply, "
         "re-indented, or {\"id\":\"<id>\",\"deleted\":true} when the reply is empty.";
}

cli::ManSection exitStatusOf(const resource& row, std::string_view verb) {
  bool has_body = verb == "create" || verb == "update";
  // Worked out by exclusion as well: of the five verbs, get, update and delete take an id. It
  // decides whether code 4 speaks of a missing id or only of "Not found".
  bool has_id = verb != "list" && verb != "create";
  // The entries follow exitStatus(), narrowed to this command: body errors appear under 1 and 5
  // only for create and update, and 130 is left out.
  return {
      .title = "Exit status",
      .text =
          "A failure prints one JSON document on standard error: the service's own error "
          "body as it came, or {\"error\":{\"status\":..,\"code\":..,\"message\":..}}.",
      .entries =
          {
              {"0", "The service accepted the request (a 2xx reply)."},
              {"1", std::string("Usage errors, no base URL or API key, ") +
                        (has_body ? "no body, a body file that cannot be read, " : "") +
                        "a network failure, or a reply with a status not listed here."},
              {"3", "The service refused the API key (HTTP 401 or 403)."},
              {"4", has_id ? "No " + row.singular + " has that id (HTTP 404)."
                           : std::string("Not found (HTTP 404).")},
              {"5", has_body ? "The service rejected the body as invalid (HTTP 400 or 422)."
                             : "The service rejected the request as invalid (HTTP 400 or 422)."},
          },
  };
}

}  // namespace

std::optional<ResourceManual> resourceManual(const cli::Command& command) {
  const cli::Command* group = command.parent();
  // Only commands exactly two levels below the root pass. For `cases list` the group is cases, its
  // parent is the root, and the root has no parent. The root itself stops at the first test,
  // `cases` at the second and anything deeper at the third; the order also keeps a null parent
  // from being followed.
  if (group == nullptr || group->parent() == nullptr || group->parent()->parent() != nullptr) {
    return std::nullopt;
  }
  const resource* row = rowNamed(group->Name());
  std::string verb = command.Name();
  // Both tests are needed: files has a row, yet `files upload` is written by hand and is turned
  // away by its verb. A handwritten command named like one of the five verbs under a row's group
  // would be taken for a generated one.
  if (row == nullptr || (verb != "list" && verb != "get" && verb != "create" && verb != "update" &&
                         verb != "delete")) {
    return std::nullopt;
  }
  return ResourceManual{descriptionOf(*row, verb), exitStatusOf(*row, verb)};
}

}  // namespace corvane::cmd
