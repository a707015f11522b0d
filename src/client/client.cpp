// The request core: URL, headers and status handling shared by every API call.
#include "client/client.h"

#include <utility>

#include "client/api_error.h"
#include "client/transport.h"

namespace corvane::client {

Client::Client(std::string base_url, std::string api_key, std::chrono::milliseconds limit)
    : baseURL_(std::move(base_url)),
      apiKey_(std::move(api_key)),
      http_(std::make_unique<Transport>(limit)) {}

Client::Client(Client&&) noexcept = default;
Client& Client::operator=(Client&&) noexcept = default;
Client::~Client() = default;

Client New(std::string_view base_url, std::string api_key, std::chrono::milliseconds limit) {
  while (!base_url.empty() && base_url.back() == '/') base_url.remove_suffix(1);
  return Client(std::string(base_url), std::move(api_key), limit);
}

Request Client::MakeRequest(std::string_view method, std::string_view path, const Query* query,
                            BodySource* body, std::string_view content_type, Limit limit) const {
  Request request;
  request.method = std::string(method);
  request.url = baseURL_ + std::string(kAPIPrefix) + std::string(path);
  if (query != nullptr && !query->empty()) request.url += "?" + query->Encode();
  request.headers = {{"Authorization", "Bearer " + apiKey_}, {"Accept", "application/json"}};
  if (!content_type.empty()) request.headers.emplace_back("Content-Type", content_type);
  request.body = body;
  request.limit = limit;
  request.observer = observer_;
  return request;
}

Result<std::string> Client::Do(std::string_view method, std::string_view path, const Query* query,
                               BodySource* body, std::string_view content_type) {
  return send(method, path, query, body, content_type, Limit::kWholeRequest, FileBody::kNone);
}

Result<std::string> Client::send(std::string_view method, std::string_view path, const Query* query,
                                 BodySource* body, std::string_view content_type, Limit limit,
                                 FileBody file_body) {
  Request request = MakeRequest(method, path, query, body, content_type, limit);
  request.file_body = file_body;
  auto reply = http_->Send(request);
  lastStatus_ = reply ? reply->status : 0;
  if (!reply) return Fail(reply.error());
  if (!reply->read) return Fail(reply->read.error());
  if (reply->status < 200 || reply->status > 299) {
    return Fail(Error(parseAPIError(reply->status, std::move(reply->body))));
  }
  return std::move(reply->body);
}

Result<void> Client::DoInto(std::string_view method, std::string_view path, const Query* query,
                            BodySource* body, std::string_view content_type, Writer& reply_body) {
  auto success = [](long status) { return status >= 200 && status <= 299; };
  auto reply =
      http_->Send(MakeRequest(method, path, query, body, content_type, Limit::kWholeRequest),
                  [&](long status) { return success(status) ? &reply_body : nullptr; });
  lastStatus_ = reply ? reply->status : 0;
  if (!reply) return Fail(reply.error());
  if (!reply->read) return Fail(reply->read.error());
  if (!success(reply->status)) {
    return Fail(Error(parseAPIError(reply->status, std::move(reply->body))));
  }
  return {};
}

Result<std::string> Client::List(std::string_view resource, const Query& query) {
  return Do("GET", "/" + std::string(resource), &query, nullptr, "");
}

Result<void> Client::ListInto(std::string_view resource, const Query& query, Writer& reply) {
  return DoInto("GET", "/" + std::string(resource), &query, nullptr, "", reply);
}

Result<std::string> Client::Get(std::string_view resource, std::string_view id) {
  if (Result<void> valid = CheckID(id); !valid) return Fail(valid.error());
  return Do("GET", "/" + std::string(resource) + "/" + EscapeID(id), nullptr, nullptr, "");
}

Result<void> Client::GetInto(std::string_view resource, std::string_view id, Writer& reply) {
  if (Result<void> valid = CheckID(id); !valid) return Fail(valid.error());
  return DoInto("GET", "/" + std::string(resource) + "/" + EscapeID(id), nullptr, nullptr, "",
                reply);
}

Result<std::string> Client::Create(std::string_view resource, std::string_view body) {
  StringSource source(body);
  return Do("POST", "/" + std::string(resource), nullptr, &source, "application/json");
}

Result<std::string> Client::Update(std::string_view resource, std::string_view id,
                                   std::string_view body) {
  if (Result<void> valid = CheckID(id); !valid) return Fail(valid.error());
  StringSource source(body);
  return Do("PATCH", "/" + std::string(resource) + "/" + EscapeID(id), nullptr, &source,
            "application/json");
}

Result<std::string> Client::Delete(std::string_view resource, std::string_view id) {
  if (Result<void> valid = CheckID(id); !valid) return Fail(valid.error());
  return Do("DELETE", "/" + std::string(resource) + "/" + EscapeID(id), nullptr, nullptr, "");
}

}  // namespace corvane::client
