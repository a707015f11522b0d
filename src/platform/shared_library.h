// Shared libraries opened at run time, for dependencies that only some commands need.
#pragma once

#include <string>

#include "base/result.h"

namespace corvane::platform {

/// A shared library opened with the dynamic loader. It stays loaded for the life of the
/// process: libraries such as libcurl and OpenSSL must not be unloaded once initialised.
class SharedLibrary {
 public:
  /// Opens `soname`, searched for as the dynamic linker searches for a program's libraries.
  /// Fails with the loader's message.
  static Result<SharedLibrary> Open(const std::string& soname);

  /// The address of `symbol`, or nullptr when the library does not define it.
  void* Symbol(const char* symbol) const;

  /// Sets `function` to `symbol` taken as a function of its type; false (and nullptr) when the
  /// library does not define it.
  template <typename Function>
  bool Bind(const char* symbol, Function& function) const {
    function = reinterpret_cast<Function>(Symbol(symbol));
    return function != nullptr;
  }

 private:
  explicit SharedLibrary(void* handle) : handle_(handle) {}
  void* handle_;
};

}  // namespace corvane::platform
