// Upload and FetchTo: file bodies streamed out to the service, and downloads streamed in.
#include "client/api_error.h"
#include "client/client.h"
#include "client/transport.h"

#include <unistd.h>

namespace corvane::client {

Result<std::string> Client::Upload(std::string_view resource, const std::string& file_path,
                                   const Fields& fields) {
  auto boundary = NewBoundary();
  if (!boundary) return Fail(boundary.error());
  return sendUpload(resource, MultipartBody::Open(file_path, fields, std::move(*boundary)));
}

Result<std::string> Client::UploadFrom(std::string_view resource, int fd,
                                       const std::string& file_path, const Fields& fields) {
  auto boundary = NewBoundary();
  if (!boundary) {
    ::close(fd);
    return Fail(boundary.error());
  }
  return sendUpload(resource,
                    MultipartBody::FromDescriptor(fd, file_path, fields, std::move(*boundary)));
}

Result<std::string> Client::sendUpload(std::string_view resource,
                                       Result<std::unique_ptr<MultipartBody>> body) {
  if (!body) return Fail(body.error());
  return send("POST", "/" + std::string(resource), nullptr, body->get(), (*body)->ContentType(),
              Limit::kStallWhileBodyMoves, FileBody::kRequest);
}

Result<void> Client::FetchTo(const std::string& url, Writer& writer) {
  auto success = [](long status) { return status >= 200 && status <= 299; };
  Request request;
  request.method = "GET";
  request.url = url;  // no header at all: the download URL must work on its own
  request.limit = Limit::kStallWhileBodyMoves;
  request.observer = observer_;
  request.file_body = FileBody::kReply;
  auto reply =
      http_->Send(request, [&](long status) { return success(status) ? &writer : nullptr; });
  lastStatus_ = reply ? reply->status : 0;
  if (!reply) return Fail(reply.error());
  if (success(reply->status)) return reply->read;
  // Whatever of an error body arrived counts; a failure while reading it does not matter.
  return Fail(Error(parseAPIError(reply->status, std::move(reply->body))));
}

}  // namespace corvane::client
