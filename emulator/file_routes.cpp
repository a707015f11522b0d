// Files: the multipart upload that makes a file record, and the download of its bytes.
#include <unistd.h>

#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "emulator/gzip.h"
#include "emulator/http_reply.h"
#include "emulator/multipart_body.h"
#include "emulator/routes.h"

namespace corvane::emulator {

namespace {

constexpr size_t kFieldLimit = 1024;  // space_id and case_id are short identifiers
constexpr size_t kReadStep = size_t{64} * 1024;

// The names in a Content-Disposition header arrive as quoted strings whose backslashes escape
// the next character (a quote or a backslash).
std::string UnquoteName(std::string_view quoted) {
  std::string name;
  for (size_t i = 0; i < quoted.size(); ++i) {
    if (quoted[i] == '\\' && i + 1 < quoted.size()) {
      ++i;
    }
    name.push_back(quoted[i]);
  }
  return name;
}

// What an upload delivered, part by part.
struct Upload {
  std::optional<PendingBlob> blob;
  NewFile file;
  std::string* field = nullptr;  // the form field whose part is being read, if any
  std::string space_id;
  std::string case_id;
  uint64_t received = 0;
  std::optional<APIError> failure;  // the first problem met; the rest of the body is skipped
};

// Each part starts here. After the first failure the rest of the body is read and dropped.
bool StartPart(Context& context, Upload& upload, const httplib::MultipartFormData& part) {
  upload.field = nullptr;
  if (upload.failure) {
    return true;
  }
  if (part.name == "file") {
    if (upload.blob) {
      upload.failure = APIError{422, "validation_error", "file: given more than once", ""};
      return true;
    }
    auto blob = context.store.blobs().Begin();
    if (!blob) {
      upload.failure = APIError{500, "storage_error", blob.error().message(), ""};
      return true;
    }
    upload.blob.emplace(std::move(*blob));
    upload.file.name = part.filename.empty() ? "file" : UnquoteName(part.filename);
    upload.file.content_type =
        part.content_type.empty() ? "application/octet-stream" : part.content_type;
  } else if (part.name == "space_id" || part.name == "case_id") {
    upload.field = part.name == "space_id" ? &upload.space_id : &upload.case_id;
    upload.field->clear();
  } else {
    upload.failure = APIError{422, "validation_error", part.name + ": unknown form field", ""};
  }
  return true;
}

bool TakeBytes(Context& context, Upload& upload, const char* data, size_t size) {
  upload.received += size;
  if (upload.received > context.options.max_upload) {
    upload.failure = APIError{413, "payload_too_large", "the upload is too large", ""};
  }
  if (upload.failure) {
    return upload.received <= DrainLimit(context.options);
  }
  if (upload.field != nullptr) {
    if (upload.field->size() + size > kFieldLimit) {
      upload.failure = APIError{422, "validation_error", "form field is too long", ""};
    } else {
      upload.field->append(data, size);
    }
    return true;
  }
  if (upload.blob) {
    if (auto written = upload.blob->Write({data, size}); !written) {
      upload.failure = APIError{500, "storage_error", written.error().message(), ""};
    }
  }
  return true;
}

// A body read straight from the connection, with its length and boundary: one of known length,
// sent as it is and within the server's limit of a body (the library refuses larger ones
// itself). The library's own multipart reader takes bodies in 4 KiB steps and looks at every
// byte for the boundary, at a fraction of the speed of copying a file; chunked and compressed
// bodies still go its way.
struct DirectBody {
  uint64_t length;
  std::string boundary;
};

std::optional<DirectBody> DirectBodyOf(const Context& context, const httplib::Request& request,
                                       const Body& body) {
  if (body.connection == nullptr || !request.has_header("Content-Length") ||
      request.has_header("Transfer-Encoding") || request.has_header("Content-Encoding")) {
    return std::nullopt;
  }
  uint64_t length = request.get_header_value<uint64_t>("Content-Length");
  if (length > DrainLimit(context.options)) {
    return std::nullopt;
  }
  std::optional<std::string> boundary = MultipartBoundary(request.get_header_value("Content-Type"));
  if (!boundary) {
    return std::nullopt;
  }
  return DirectBody{length, std::move(*boundary)};
}

}  // namespace

void HandleUpload(Context& context, const httplib::Request& request, httplib::Response& response,
                  Body& body) {
  if (!request.is_multipart_form_data()) {
    return SendError(response, 415, "unsupported_media_type",
                     "upload a file as multipart/form-data with a part named \"file\"");
  }
  Upload upload;
  body.read = true;
  httplib::MultipartContentHeader on_part = [&](const httplib::MultipartFormData& part) {
    return StartPart(context, upload, part);
  };
  httplib::ContentReceiver on_bytes = [&](const char* data, size_t size) {
    return TakeBytes(context, upload, data, size);
  };
  std::optional<DirectBody> direct = DirectBodyOf(context, request, body);
  bool complete = direct ? ReadMultipartBody(*body.connection, direct->length, direct->boundary,
                                             on_part, on_bytes)
                         : (*body.reader)(on_part, on_bytes);
  if (!complete) {
    CloseAfterReply(response);
    if (response.status == 413) {
      upload.failure = APIError{413, "payload_too_large", "the upload is too large", ""};
    }
    if (!upload.failure) {
      upload.failure = APIError{400, "bad_request", "malformed multipart body", ""};
    }
  }
  if (!upload.failure && !upload.blob) {
    upload.failure = APIError{422, "validation_error", "file: is required", ""};
  }
  if (upload.failure) {
    if (upload.failure->StatusCode == 413) {
      upload.failure->Message =
          "the upload is larger than " + std::to_string(context.options.max_upload) + " bytes";
    }
    return SendError(response, *upload.failure);
  }
  if (!upload.space_id.empty()) {
    upload.file.space_id = upload.space_id;
  }
  if (!upload.case_id.empty()) {
    upload.file.case_id = upload.case_id;
  }
  auto record = context.store.AddFile(*upload.blob, upload.file);
  if (!record) {
    return SendError(response, record.error());
  }
  SendJson(request, response, 201, std::move(*record), context.options.gzip);
}

namespace {

// Download errors look like those of an object store: a small XML document.
void SendDownloadError(httplib::Response& response, int status, std::string_view code,
                       std::string_view message) {
  response.status = status;
  response.set_content("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Error><Code>" +
                           std::string(code) + "</Code><Message>" + std::string(message) +
                           "</Message></Error>\n",
                       "application/xml; charset=utf-8");
}

// The file's bytes as they are, read at the offsets the server asks for.
void ServePlain(httplib::Response& response, const std::shared_ptr<FileContent>& file) {
  auto buffer = std::make_shared<std::string>(kReadStep, '\0');
  response.set_content_provider(
      file->size, "application/octet-stream",
      [file, buffer](size_t offset, size_t length, httplib::DataSink& sink) {
        size_t want = std::min(length, buffer->size());
        ssize_t got = ::pread(file->fd.Get(), buffer->data(), want, static_cast<off_t>(offset));
        // A read error, or a file that shrank, ends the reply early.
        return got > 0 && sink.write(buffer->data(), static_cast<size_t>(got));
      });
}

// The file's bytes gzip-compressed as they are read, so that no copy of the whole is held.
void ServeGzip(httplib::Response& response, std::shared_ptr<FileContent> file) {
  struct Stream {
    std::shared_ptr<FileContent> file;
    GzipStream gzip{Incompressible::kStore};
    std::string input = std::string(kReadStep, '\0');
    std::string output;
  };
  auto stream = std::make_shared<Stream>();
  stream->file = std::move(file);
  response.set_header("Content-Encoding", "gzip");
  response.set_chunked_content_provider("application/octet-stream", [stream](
                                                                        size_t,
                                                                        httplib::DataSink& sink) {
    ssize_t got = ::read(stream->file->fd.Get(), stream->input.data(), stream->input.size());
    if (got < 0) {
      return false;
    }
    stream->output.clear();
    bool last = got == 0;
    if (!stream->gzip.Add({stream->input.data(), static_cast<size_t>(got)}, last, stream->output)) {
      return false;
    }
    // Writing nothing would tell the server that the body has ended.
    if (!stream->output.empty() && !sink.write(stream->output.data(), stream->output.size())) {
      return false;
    }
    if (last) {
      sink.done();
    }
    return true;
  });
}

// The file name for a Content-Disposition header: only bytes that need no quoting or escaping.
std::string SafeFileName(std::string_view name) {
  std::string safe;
  for (unsigned char c : name) {
    bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                 c == '.' || c == '-' || c == '_' || c == ' ';
    safe.push_back(plain ? static_cast<char>(c) : '_');
  }
  return safe.empty() ? "file" : safe;
}

}  // namespace

void HandleDownload(Context& context, const httplib::Request& request, httplib::Response& response,
                    const std::string& token) {
  DownloadSigner::Checked checked = context.signer.Check(token);
  if (checked.verdict == DownloadSigner::Verdict::kForged) {
    return SendDownloadError(response, 403, "AccessDenied", "Invalid download link");
  }
  if (checked.verdict == DownloadSigner::Verdict::kExpired) {
    return SendDownloadError(response, 403, "AccessDenied", "Request has expired");
  }
  auto content = context.store.OpenFile(checked.file_id);
  if (!content) {
    return SendDownloadError(response, 404, "NoSuchKey", "The specified file does not exist");
  }
  auto file = std::make_shared<FileContent>(std::move(*content));
  response.status = 200;
  response.set_header("Content-Disposition",
                      "attachment; filename=\"" + SafeFileName(file->name) + "\"");
  response.set_header("Cache-Control", "private, no-store");
  response.set_header("Vary", "Accept-Encoding");
  if (context.options.gzip && AcceptsGzip(request)) {
    return ServeGzip(response, std::move(file));
  }
  if (file->size == 0) {
    return response.set_content("", "application/octet-stream");
  }
  ServePlain(response, file);
}

}  // namespace corvane::emulator
