// The emulator as a whole: options, data and HTTP server, started and stopped as one.
#pragma once

#include <memory>
#include <string>

#include "base/result.h"
#include "emulator/options.h"

namespace corvane::emulator {

/// A running emulator. Tests start one in their own process; the executable starts one and
/// waits for a signal.
class Emulator {
 public:
  /// Opens the data (state file or memory), seeds, registers the API key, binds the address and
  /// starts serving on a background thread. Fails when the state cannot be read or written or
  /// the address cannot be bound.
  static Result<std::unique_ptr<Emulator>> Start(const Options& options);
  /// Stops serving and waits for the server thread.
  ~Emulator();
  Emulator(const Emulator&) = delete;
  Emulator& operator=(const Emulator&) = delete;

  /// Stops serving: the open requests end, no new ones are taken. Safe to call more than once.
  void Stop();

  /// "http://HOST:PORT", the address clients use.
  const std::string& base_url() const;
  /// The API key given with --api-key, or the one made at start.
  const std::string& api_key() const;
  /// The port the server listens on.
  int port() const;

 private:
  struct Impl;
  explicit Emulator(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace corvane::emulator
