// The request handlers of the emulator, one group per file, and what they share.
#pragma once

#include <algorithm>
#include <span>
#include <string>

#include <httplib.h>

#include "emulator/connection.h"
#include "emulator/downloads.h"
#include "emulator/options.h"
#include "emulator/store.h"

namespace corvane::emulator {

/// What every handler works with.
struct Context {
  const Options& options;
  Store& store;
  const DownloadSigner& signer;
};

/// A request body that a handler may read once; the dispatcher closes the connection after
/// the reply when it was left unread.
struct Body {
  const httplib::ContentReader* reader = nullptr;  ///< null for requests that take no body
  bool read = false;
  Connection* connection = nullptr;  ///< the request's connection, to read a body directly
};

/// How much of a refused body (too large, or broken) is still read and thrown away, so that the
/// client, which may still be sending, gets the error reply rather than a reset connection.
/// Past this the connection is closed.
inline uint64_t DrainLimit(const Options& options) {
  return std::max(options.max_upload, options.max_body);
}

/// The prefix of every API path, as segments.
inline constexpr std::string_view kApiPrefix[] = {"api", "v1", "public"};

/// Requests under /api/v1/public; `path` holds the segments after the prefix.
void HandleApi(Context& context, const httplib::Request& request, httplib::Response& response,
               Body& body, std::span<const std::string> path);

/// The user behind the request's bearer key; 401 `unauthorized` without a valid one.
Reply<std::string> Authenticate(const Store& store, const httplib::Request& request);

/// POST /api/v1/public/files: the multipart upload of a file (authenticated by the caller).
void HandleUpload(Context& context, const httplib::Request& request, httplib::Response& response,
                  Body& body);

/// GET /downloads/<token>: a file's bytes for a valid download URL, without API key.
void HandleDownload(Context& context, const httplib::Request& request, httplib::Response& response,
                    const std::string& token);

/// GET /personal-tokens: the page where a person makes an API key.
void HandleTokenPage(Context& context, const httplib::Request& request,
                     httplib::Response& response);

}  // namespace corvane::emulator
