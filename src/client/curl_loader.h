// Opening libcurl at a lower cost to the dynamic loader.
#pragma once

#include <span>
#include <string>

#include "base/result.h"
#include "platform/shared_library.h"

namespace corvane::client {

/// Opens libcurl (`soname`) as SharedLibrary::Open does, with the same result, but cheaper:
/// OpenSSL's libraries are opened first, and GnuTLS, when libcurl's dependencies bring it in,
/// does not initialise itself while loading. See curl_loader.cpp for why each helps.
Result<platform::SharedLibrary> OpenCurl(const std::string& soname);

/// The libraries opened before libcurl, in that order.
std::span<const char* const> LibrariesOpenedFirst();

}  // namespace corvane::client
