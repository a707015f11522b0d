// Requests under /api/v1/public: authentication, then list, get, create, update and delete of
// every resource as the resource table allows.
#include <string>

#include "base/ascii.h"
#include "emulator/http_reply.h"
#include "emulator/routes.h"
#include "emulator/text.h"

namespace corvane::emulator {

namespace {

// Serves collections and single items of the resource table to callers with a known API key.
// HandleApi authenticates first, looks up the first path segment, and lets the number of segments
// choose between HandleCollection and HandleItem. Both settle the method and the query parameters
// before a body is read or a record is touched. Failures come back as error values from the
// helpers and the store, and are turned into a response by SendError at the point where they are
// noticed.
bool IsRead(const httplib::Request& request) {
  return request.method == "GET" || request.method == "HEAD";
}

// The given status applies to success alone; a failed reply carries its own, so callers can pass
// the store's result on unchecked.
void SendReply(Context& context, const httplib::Request& request, httplib::Response& response,
               int status, Reply<std::string> reply) {
  if (!reply) {
    return SendError(response, reply.error());
  }
  SendJson(request, response, status, std::move(*reply), context.options.gzip);
}

void SendMethodNotAllowed(const httplib::Request& request, httplib::Response& response,
                          const std::string& allowed) {
  response.set_header("Allow", allowed);
  SendError(response, 405, "method_not_allowed",
            request.method + " is not allowed here (allowed: " + allowed + ")");
}

// Only list requests take query parameters.
Reply<void> RefuseQuery(const httplib::Request& request) {
  // One parameter is enough to refuse the request, so the message names just the first in the
  // container's order.
  if (request.params.empty()) {
    return {};
  }
  return Refuse(400, "bad_request",
                "unknown query parameter \"" + request.params.begin()->first + "\"");
}

Reply<Json> ReadJsonBody(Context& context, const httplib::Request& request,
                         httplib::Response& response, Body& body) {
  if (request.is_multipart_form_data()) {
    return Refuse(415, "unsupported_media_type", "the request body must be a JSON object");
  }
  std::string text;
  uint64_t received = 0;
  // Set before the first byte arrives, so the body counts as read even when receiving fails
  // halfway.
  body.read = true;
  bool complete = (*body.reader)([&](const char* data, size_t size) {
    received += size;
    // Past max_body the bytes are still counted but no longer kept, which bounds the memory. With
    // a limit of 1000 and two pieces of 600, the second brings received to 1200 and text stays at
    // 600. Receiving goes on until the drain limit is passed, where returning false stops the
    // reader.
    if (received <= context.options.max_body) {
      text.append(data, size);
    }
    return received <= DrainLimit(context.options);
  });
  // Tested before the general read failure, because a body cut off at the drain limit is also
  // incomplete and would otherwise be answered with 400. The status is already 413 when the reader
  // itself refused the size.
  if (received > context.options.max_body || response.status == 413) {
    if (!complete) {
      CloseAfterReply(response);
    }
    return Refuse(
        413, "payload_too_large",
        "the request body is larger than " + std::to_string(context.options.max_body) + " bytes");
  }
  if (!complete) {
    // Unread body bytes may still be on the connection, where they would be taken for the start of
    // the next request.
    CloseAfterReply(response);
    return Refuse(400, "bad_request", "the request body could not be read");
  }
  // With exceptions turned off, a syntax error yields a discarded value, which has to be tested
  // before the document is used.
  Json doc = Json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (doc.is_discarded()) {
    return Refuse(400, "invalid_json", "the request body is not valid JSON");
  }
  if (!doc.is_object()) {
    return Refuse(400, "invalid_json", "the request body must be a JSON object");
  }
  return doc;
}

void HandleCollection(Context& context, const httplib::Request& request,
                      httplib::Response& response, Body& body, const Resource& resource) {
  bool uploads = resource.name == "files";
  if (IsRead(request)) {
    auto query = ParseListQuery(resource, request.params, context.options.max_limit);
    if (!query) {
      return SendError(response, query.error());
    }
    return SendJson(request, response, 200, context.store.List(resource, *query),
                    context.options.gzip);
  }
  // Files are created by upload, so POST is accepted for them whatever their creatable flag says.
  if (request.method == "POST" && (resource.creatable || uploads)) {
    if (auto clean = RefuseQuery(request); !clean) {
      return SendError(response, clean.error());
    }
    if (uploads) {
      return HandleUpload(context, request, response, body);
    }
    auto doc = ReadJsonBody(context, request, response, body);
    if (!doc) {
      return SendError(response, doc.error());
    }
    return SendReply(context, request, response, 201, context.store.Create(resource, *doc));
  }
  SendMethodNotAllowed(request, response, resource.creatable || uploads ? "GET, POST" : "GET");
}

void HandleItem(Context& context, const httplib::Request& request, httplib::Response& response,
                Body& body, const Resource& resource, std::string id, const std::string& user) {
  std::string allowed = "GET";
  if (resource.updatable) {
    allowed += ", PATCH";
  }
  if (resource.deletable) {
    allowed += ", DELETE";
  }
  bool patch = request.method == "PATCH" && resource.updatable;
  bool remove = request.method == "DELETE" && resource.deletable;
  // Methods the resource does not allow end here, so past this point a request is a read, a
  // permitted PATCH or a permitted DELETE.
  if (!IsRead(request) && !patch && !remove) {
    return SendMethodNotAllowed(request, response, allowed);
  }
  if (auto clean = RefuseQuery(request); !clean) {
    return SendError(response, clean.error());
  }
  // Resolved before the branches below, so "me" stands for the caller in reads, updates and
  // deletions alike.
  if (resource.name == "users" && id == "me") {
    id = user;
  }

  if (IsRead(request)) {
    return SendReply(context, request, response, 200, context.store.Get(resource, id));
  }
  if (patch) {
    auto doc = ReadJsonBody(context, request, response, body);
    if (!doc) {
      return SendError(response, doc.error());
    }
    return SendReply(context, request, response, 200, context.store.Update(resource, id, *doc));
  }
  if (auto removed = context.store.Delete(resource, id); !removed) {
    return SendError(response, removed.error());
  }
  response.status = 204;
}

}  // namespace

Reply<std::string> Authenticate(const Store& store, const httplib::Request& request) {
  std::string header = request.get_header_value("Authorization");
  std::string_view value = TrimBlanks(header);
  // Splits at the first blank and compares the scheme without regard to case: "BEARER  abc" gives
  // the scheme "bearer" and, after trimming, the key "abc". A value without a blank, such as a
  // lone "Bearer", is refused.
  size_t space = value.find(' ');
  if (space != std::string_view::npos && AsciiLower(value.substr(0, space)) == "bearer") {
    if (auto user = store.UserOfKey(TrimBlanks(value.substr(space + 1)))) {
      return *user;
    }
  }
  return Refuse(401, "unauthorized",
                header.empty() ? "missing API key: send it as \"Authorization: Bearer <key>\""
                               : "invalid API key");
}

void HandleApi(Context& context, const httplib::Request& request, httplib::Response& response,
               Body& body, std::span<const std::string> path) {
  // Comes before the route lookup, so a caller without a valid key gets 401 for unknown paths too.
  auto user = Authenticate(context.store, request);
  if (!user) {
    response.set_header("WWW-Authenticate", "Bearer");
    return SendError(response, user.error());
  }
  // An empty path has no first segment to look up and shares the 404 with unknown resources and
  // paths of more than two segments.
  const Resource* resource = path.empty() ? nullptr : FindResource(path[0]);
  if (resource == nullptr || path.size() > 2) {
    return SendError(response, 404, "not_found",
                     "no route for " + request.method + " " + request.target.substr(0, 200));
  }
  if (path.size() == 1) {
    return HandleCollection(context, request, response, body, *resource);
  }
  HandleItem(context, request, response, body, *resource, path[1], *user);
}

}  // namespace corvane::emulator
