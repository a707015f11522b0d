// Upload and FetchTo: file bodies streamed out to the service, and downloads streamed in.
#include "client/api_error.h"
#include "client/client.h"
#include "client/transport.h"

#include <unistd.h>

namespace corvane::client {

// Moves whole files through the client. Upload and UploadFrom each make a boundary, wrap the file
// in a MultipartBody and meet in sendUpload, which posts it; FetchTo sends a GET through
// sendRetrying and streams a success reply into the caller's writer. Both directions ask for
// kStallWhileBodyMoves, so a long transfer may outlast the client's limit while bytes keep moving.
Result<std::string> Client::Upload(std::string_view resource, const std::string& file_path,
                                   const Fields& fields, const Context& context) {
  auto boundary = NewBoundary();
  if (!boundary) {
    return Fail(boundary.error());
  }
  return sendUpload(resource, MultipartBody::Open(file_path, fields, std::move(*boundary)),
                    context);
}

// When no boundary can be made, `fd` is closed here, as no MultipartBody has received it yet.
Result<std::string> Client::UploadFrom(std::string_view resource, int fd,
                                       const std::string& file_path, const Fields& fields,
                                       const Context& context) {
  auto boundary = NewBoundary();
  if (!boundary) {
    ::close(fd);
    return Fail(boundary.error());
  }
  return sendUpload(resource,
                    MultipartBody::FromDescriptor(fd, file_path, fields, std::move(*boundary)),
                    context);
}

Result<std::string> Client::sendUpload(std::string_view resource,
                                       Result<std::unique_ptr<MultipartBody>> body,
                                       const Context& context) {
  // A failure to open the file surfaces here, before any request is made.
  if (!body) {
    return Fail(body.error());
  }
  const std::string path = "/" + std::string(resource);
  // `send` gets a bare pointer; `body` keeps the ownership until it returns.
  return send({"POST", path, nullptr, body->get(), (*body)->ContentType()},
              Limit::kStallWhileBodyMoves, FileBody::kRequest, context);
}

Result<void> Client::FetchTo(const std::string& url, Writer& writer, const Context& context) {
  Request request;
  request.method = "GET";
  request.url = url;  // no key and no Accept: the download URL must work on its own
  if (!userAgent_.empty()) {
    request.headers.emplace_back("User-Agent", userAgent_);
  }
  request.limit = Limit::kStallWhileBodyMoves;
  request.observer = context.observer;
  request.cancellation = context.cancellation;
  request.deadline = context.deadline;
  request.file_body = FileBody::kReply;
  // A retry cannot write the file twice: a 503 gets nullptr, so its body lands in `reply->body`,
  // and a success that broke off is not tried again.
  auto reply = sendRetrying(
      request, [&](long status) { return IsSuccess(status) ? &writer : nullptr; }, context);
  if (!reply) {
    return Fail(reply.error().error);
  }
  if (IsSuccess(reply->status)) {
    // The status alone is not enough: a 200 may break off midway, with part of the file already
    // written.
    if (!reply->read) {
      return Fail(reply->read.error().error);
    }
    return {};
  }
  // Whatever of an error body arrived counts; a failure while reading it does not matter.
  return Fail(StatusError(reply->status, std::move(reply->body)));
}

}  // namespace corvane::client
