// The certificates an exchange trusts: the platform's bundle and directory, or those that
// SSL_CERT_FILE and SSL_CERT_DIR name, and the cheaper lookup in the directory when it may
// stand in for the bundle.
#pragma once

#include "client/exchange.h"
#include "client/libcurl.h"
#include "client/transfer_state.h"

namespace corvane::client {

/// Sets the trust options of the transfer `t` for `request` on `o`. Verification by lookup is
/// used when `t.verification` is set and the lookup may serve; otherwise `t.verification` is
/// cleared.
void SetTrust(Options& o, const ExchangeRequest& request, Transfer& t);

}  // namespace corvane::client
