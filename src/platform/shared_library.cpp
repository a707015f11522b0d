// Shared libraries opened at run time through the dynamic loader (dlopen).
#include "platform/shared_library.h"

#include <dlfcn.h>

namespace corvane::platform {

Result<SharedLibrary> SharedLibrary::Open(const std::string& soname) {
  // Lazy binding, as for the libraries a program is linked with: binding every symbol of the
  // library and its dependencies up front would cost more than the program ever calls.
  void* handle = dlopen(soname.c_str(), RTLD_LAZY | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* reason = dlerror();  // NOLINT(concurrency-mt-unsafe): loads happen on one thread
    return Fail("load " + soname + ": " + (reason != nullptr ? reason : "unknown error"));
  }
  return SharedLibrary(handle);
}

void* SharedLibrary::Symbol(const char* symbol) const { return dlsym(handle_, symbol); }

}  // namespace corvane::platform
