// Causes of failed exchanges: libcurl's codes and texts turned into short lower-case reasons.
#include "client/exchange_failure.h"

#include <curl/curl.h>

#include <cctype>

#include "platform/system_error.h"

namespace corvane::client {
namespace {

// Lower-cases the first letter of a capitalised word ("Could" but not "SSL" or "OpenSSL").
std::string LowerFirst(std::string_view text) {
  std::string out(text);
  // Starting at 1 is harmless for empty text: the loop stops at once, and out[0] is touched only
  // after the emptiness check below.
  size_t word_end = 1;
  while (word_end < out.size() && std::isalpha(static_cast<unsigned char>(out[word_end]))) {
    ++word_end;
  }
  bool capitalised = !out.empty() && std::isupper(static_cast<unsigned char>(out[0]));
  // Each letter after the first must be lower-case. "Could" passes and becomes "could"; "OpenSSL"
  // fails at its first "S" and stays. A one-letter word such as "A" has nothing to check and is
  // lower-cased.
  for (size_t i = 1; i < word_end && capitalised; ++i) {
    capitalised = std::islower(static_cast<unsigned char>(out[i])) != 0;
  }
  if (capitalised) {
    out[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(out[0])));
  }
  return out;
}

// Returns a view into the caller's text, so that text must outlive the result. substr clamps to
// the length, so text shorter than the prefix does not match and comes back unchanged.
std::string_view WithoutPrefix(std::string_view text, std::string_view prefix) {
  if (text.substr(0, prefix.size()) == prefix) {
    text.remove_prefix(prefix.size());
  }
  return text;
}

// libcurl's own text, or the generic text of the code when the buffer is empty.
std::string Detail(std::string_view generic, std::string_view details) {
  return LowerFirst(details.empty() ? generic : details);
}

// A known errno wins over both libcurl texts; 0 means that none was recorded.
std::string SystemReason(int os_errno, std::string_view generic, std::string_view details) {
  return os_errno != 0 ? platform::ErrnoText(os_errno) : Detail(generic, details);
}

// A socket failure ("Recv failure: Connection reset by peer") as "<op>: <reason>"; any other
// text (a bad chunk, a refused tunnel) as it stands.
std::string SocketFailure(std::string_view op, std::string_view prefix, int os_errno,
                          std::string_view generic, std::string_view details) {
  if (details.empty() || details.substr(0, prefix.size()) == prefix) {
    // With os_errno 0, "Recv failure: Connection reset by peer" becomes "read: connection reset by
    // peer". When nothing follows the prefix, or the buffer was empty, Detail falls back to the
    // generic text.
    return std::string(op) + ": " + SystemReason(os_errno, generic, WithoutPrefix(details, prefix));
  }
  return LowerFirst(details);
}

}  // namespace

std::string DescribeFailure(int curl_code, std::string_view details, std::string_view generic,
                            int os_errno, bool via_proxy) {
  // `details` is a view held by value, so the cases below can trim it without touching the
  // caller's error buffer.
  switch (static_cast<CURLcode>(curl_code)) {
    case CURLE_COULDNT_CONNECT:
      return (via_proxy ? "proxy connect: " : "connect: ") +
             SystemReason(os_errno, generic, details);
    case CURLE_PEER_FAILED_VERIFICATION:
      // libcurl words these failures in two ways, and at most one prefix normally matches. "SSL
      // certificate problem: self-signed certificate" ends as "tls: certificate verification
      // failed: self-signed certificate".
      details = WithoutPrefix(details, "SSL certificate problem: ");
      details = WithoutPrefix(details, "SSL: ");
      return "tls: certificate verification failed: " + Detail(generic, details);
    case CURLE_SSL_CONNECT_ERROR:
      // "OpenSSL/3.0.19: error:0A00010B:SSL routines::wrong version number"
      if (details.substr(0, 8) == "OpenSSL/" && details.find(": ") != std::string_view::npos) {
        // Cuts through the first colon that a space follows, which drops the library's version.
        // The example above keeps "error:0A00010B:SSL routines::wrong version number", since its
        // later colons have no space after them.
        details.remove_prefix(details.find(": ") + 2);
      }
      return "tls handshake failed: " + Detail(generic, details);
    case CURLE_SSL_CACERT_BADFILE:
      return "tls: cannot load the trusted certificates: " + Detail(generic, details);
    case CURLE_GOT_NOTHING:
      return "the server closed the connection without replying";
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_UNSUPPORTED_PROTOCOL:  // libcurl's answer to a reply without a status line
      return "malformed HTTP response: " + Detail(generic, details);
    case CURLE_PARTIAL_FILE:
      return "unexpected EOF: " + Detail(generic, details);
    case CURLE_RECV_ERROR:
      return SocketFailure("read", "Recv failure: ", os_errno, generic, details);
    case CURLE_SEND_ERROR:
      return SocketFailure("write", "Send failure: ", os_errno, generic, details);
    case CURLE_BAD_CONTENT_ENCODING:
      details = WithoutPrefix(details, "Error while processing content unencoding: ");
      return "decompressing the reply body: " + Detail(generic, details);
    case CURLE_URL_MALFORMAT:
      return "malformed URL: " + Detail(generic, details);
    case CURLE_OUT_OF_MEMORY:
      return "out of memory";
    default:
      // No prefix is added here: the text has to explain itself, as "Could not resolve host: ..."
      // does once its first letter is lowered.
      return Detail(generic, details);
  }
}

FailureKind KindOfFailure(int curl_code) {
  switch (static_cast<CURLcode>(curl_code)) {
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_CONNECT:
      return FailureKind::kConnect;
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
      return FailureKind::kTls;
    // DescribeOutcome settles this code before it asks for a kind, so the case matters only to a
    // caller that passes the code directly.
    case CURLE_OPERATION_TIMEDOUT:
      return FailureKind::kTimeLimit;
    case CURLE_GOT_NOTHING:
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    // A body cut short counts as a reset too, so kReset alone does not say whether a reply head
    // had arrived; ExchangeOutcome::head does.
    case CURLE_PARTIAL_FILE:
      return FailureKind::kReset;
    // Memory shortage, malformed URLs and replies, and an abort by callback all end here.
    default:
      return FailureKind::kOther;
  }
}

}  // namespace corvane::client
