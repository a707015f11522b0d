// A multipart/form-data request body read straight from the connection, part by part.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <httplib.h>

#include "emulator/connection.h"

namespace corvane::emulator {

/// The most bytes of a body taken in one receive: large receives keep the number of system
/// calls per gigabyte small.
inline constexpr size_t kLargestPiece = size_t{1} << 20;

/// The boundary named by a multipart Content-Type ("...; boundary=B", B possibly in double
/// quotes), read as the HTTP library reads it; nullopt when there is none.
std::optional<std::string> MultipartBoundary(std::string_view content_type);

/// Reads a multipart/form-data body of `length` bytes from `connection`: `on_part` is called
/// with the name, file name and content type of each part as it begins, `on_bytes` with its
/// content in pieces. The parts are framed as the HTTP library's own reader frames them (a
/// preamble skipped, unknown part headers ignored, part header lines up to 8 KiB). Returns false
/// when the body is malformed or ends early, the connection fails or times out, or a callback
/// returns false; the rest of the body may then be left unread. At most `piece` bytes are taken
/// in one receive.
bool ReadMultipartBody(Connection& connection, uint64_t length, const std::string& boundary,
                       const httplib::MultipartContentHeader& on_part,
                       const httplib::ContentReceiver& on_bytes, size_t piece = kLargestPiece);

}  // namespace corvane::emulator
