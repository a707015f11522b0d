// Tool calls: the same client operations as the commands.
#include "mcp/call.h"

#include <fcntl.h>

#include <cerrno>

#include "base/quote.h"
#include "client/api_error.h"
#include "json/decode.h"
#include "json/json.h"
#include "mcp/budget.h"
#include "mcp/paged_list.h"
#include "platform/fd_writer.h"
#include "platform/system_error.h"

namespace corvane::mcp {
namespace {

// Whatever the service says on success (nothing, or the record), the confirmation is the same;
// a body that is not JSON is no success, as for `corvane <resource> delete`.
Result<std::string> Delete(const Tool& tool, const std::string& id, client::Client& api,
                           const client::Context& context) {
  long status = 0;
  client::Context with_status = context;
  with_status.status = &status;
  Result<std::string> reply = api.Delete(tool.resource, id, with_status);
  if (!reply) {
    return Fail(reply.error());
  }
  if (Result<void> json = client::CheckJSONReply(*reply, status); !json) {
    return Fail(json.error());
  }
  return "{\"id\":" + QuoteJSON(id) + ",\"deleted\":true}";
}

Result<std::string> Upload(const Arguments& args, client::Client& api, const FilesRoots& roots,
                           const client::Context& context) {
  Result<RootedFile> file = roots.OpenExisting(args.Text("path"));
  if (!file) {
    return Fail(file.error());
  }
  client::Fields fields = {{"space_id", args.Text("space_id")}, {"case_id", args.Text("case_id")}};
  // The file that was checked is the one sent: reopening the path would let a link swapped in
  // meanwhile lead outside the roots.
  int fd = ::fcntl(file->fd(), F_DUPFD_CLOEXEC, 0);
  if (fd < 0) {
    return Fail(platform::SystemError("open", file->path(), errno));
  }
  return api.UploadFrom("files", fd, file->path(), fields, context);
}

// The download_url of a file's record, as `corvane files download` reads it.
Result<std::string> DownloadURL(std::string_view record, const std::string& id) {
  Result<json::Object> object = json::DecodeObject(record);
  if (!object) {
    return Fail(object.error());
  }
  // A missing member is turned into empty text, so it meets the same failure below as a member
  // that is present but empty.
  const std::string_view* raw = object->Find("download_url");
  Result<std::string> url =
      raw == nullptr ? std::string() : json::DecodeString(*raw, "download_url");
  if (url && url->empty()) {
    return Fail("file " + id + " has no download_url");
  }
  return url;
}

Result<std::string> Download(const Arguments& args, client::Client& api, const FilesRoots& roots,
                             const client::Context& context) {
  const std::string& id = args.Text("id");
  Result<RootedFile> file = roots.Create(args.Text("path"));
  if (!file) {
    return Fail(file.error());
  }
  Result<std::string> record = api.Get("files", id, context);
  if (!record) {
    return Fail(record.error());
  }
  Result<std::string> url = DownloadURL(*record, id);
  if (!url) {
    return Fail(url.error());
  }
  platform::FdWriter writer(file->fd(), file->path());
  if (Result<void> fetched = api.FetchTo(*url, writer, context); !fetched) {
    return Fail(fetched.error());
  }
  if (Result<void> committed = file->Commit(); !committed) {
    return Fail(committed.error());
  }
  return "{\"id\":" + QuoteJSON(id) + ",\"path\":" + QuoteJSON(file->path()) +
         ",\"status\":\"downloaded\"}";
}

// The outcome of the client call behind `tool`.
Result<std::string> Call(const Tool& tool, const Arguments& args, client::Client& api,
                         const FilesRoots& roots, Budgeted& budget,
                         const client::Context& context) {
  switch (tool.kind) {
    case ToolKind::kList:
      return ListWithinBudget(tool, args, api, budget.bytes, budget.cut, context);
    case ToolKind::kGet:
      return api.Get(tool.resource, args.Text("id"), context);
    case ToolKind::kCreate:
      return api.Create(tool.resource, args.Text("data"), context);
    case ToolKind::kUpdate:
      return api.Update(tool.resource, args.Text("id"), args.Text("data"), context);
    case ToolKind::kDelete:
      return Delete(tool, args.Text("id"), api, context);
    case ToolKind::kMe:
      return api.Get("users", "me", context);
    case ToolKind::kUpload:
      return Upload(args, api, roots, context);
    case ToolKind::kDownload:
      return Download(args, api, roots, context);
  }
  return Fail("unknown tool kind");
}

}  // namespace

Result<std::string> RunTool(const Tool& tool, const Arguments& args, client::Client& api,
                            const FilesRoots& roots, Budgeted& budget,
                            const client::Context& context) {
  long status = 0;
  client::Context with_status = context;
  with_status.status = &status;
  Result<std::string> outcome = Call(tool, args, api, roots, budget, with_status);
  if (!outcome) {
    return outcome;
  }
  // The list tools check each page they read (see ListWithinBudget) and write their own.
  if (Result<void> json = client::CheckJSONReply(*outcome, status); !json) {
    return Fail(json.error());
  }
  if (tool.kind == ToolKind::kGet && !args.List("fields").empty()) {
    std::string compact;
    if (json::Compact(compact, *outcome, json::HTMLEscape::kNo)) {
      return Project(compact, args.List("fields"));
    }
  }
  return outcome;
}

}  // namespace corvane::mcp
