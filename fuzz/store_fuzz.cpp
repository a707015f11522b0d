// libFuzzer target for the files of the instance store: an instance file and the root file
// holding arbitrary bytes, read through the store's own functions in a scratch configuration
// directory, and what the store writes read back. The input is the file's content; for the
// round trip it is cut at the first NUL into API key and base URL.
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "base/quote.h"
#include "config/store.h"
#include "fuzz_support.h"
#include "json/json.h"

namespace {

using namespace corvane;
using fuzz::Check;

// Holds the scratch root that LLVMFuzzerInitialize assigns through the returned reference. It is
// empty until then, so the helpers below must not run earlier.
std::string& Directory() {
  static std::string directory;
  return directory;
}

// rmdir removes only empty directories, so the files go first, then the inner directory, then the
// root. A check that stores under a new name must add its file to this list, or both directories
// stay behind. Results are ignored because a file may never have been written.
void RemoveDirectory() {
  const std::string corvane = Directory() + "/corvane";
  for (const char* name : {"fuzzed.json", "saved.json", "config.json"}) {
    std::remove((corvane + "/" + name).c_str());
  }
  ::rmdir(corvane.c_str());
  ::rmdir(Directory().c_str());
}

// Mode "wb" truncates, so nothing of the previous input's file remains.
void WriteRaw(const std::string& name, std::string_view bytes) {
  const std::string path = Directory() + "/corvane/" + name;
  FILE* file = std::fopen(path.c_str(), "wb");
  Check(file != nullptr, "the scratch directory is writable");
  std::fwrite(bytes.data(), 1, bytes.size(), file);
  std::fclose(file);
}

void CheckInstanceFile(std::string_view content) {
  WriteRaw("fuzzed.json", content);
  config::LoadedInstance loaded = config::LoadInstance("fuzzed");
  const config::Instance& instance = loaded.instance;
  fuzz::DiffLine("instance",
                 {content, loaded.error ? "1" : "0", instance.APIKey, instance.BaseURL});
  // The implication runs one way: valid JSON may still fail to load, and that case is left
  // unasserted.
  if (!json::Valid(content)) {
    Check(loaded.error.has_value(), "a file that is not JSON fails");
    Check(instance.APIKey.empty() && instance.BaseURL.empty(), "and fills nothing");
  }
  Check(fuzz::IsValidUTF8(instance.APIKey) && fuzz::IsValidUTF8(instance.BaseURL),
        "read fields are valid UTF-8");
}

void CheckRootFile(std::string_view content) {
  WriteRaw("config.json", content);
  std::string current = config::CurrentInstance();
  fuzz::DiffLine("root", {content, current});
  Check(json::Valid(content) || current.empty(), "a root file that is not JSON names nothing");
  Check(fuzz::IsValidUTF8(current), "the current name is valid UTF-8");
}

// Only the first NUL cuts: "k\0u\0v" gives key "k" and URL "u\0v", while an input without a NUL is
// all key with an empty URL.
void CheckRoundTrip(std::string_view input) {
  size_t cut = input.find('\0');
  std::string_view key = input.substr(0, cut);
  std::string_view url = cut == std::string_view::npos ? "" : input.substr(cut + 1);
  Check(config::SaveInstance("saved", key, url).has_value(), "an instance saves");
  config::LoadedInstance loaded = config::LoadInstance("saved");
  Check(!loaded.error, "a saved instance loads");
  // JSON text cannot carry invalid UTF-8, so a key byte 0xFF is expected back as U+FFFD, not as
  // itself.
  Check(loaded.instance.APIKey == fuzz::WithInvalidBytesReplaced(key) &&
            loaded.instance.BaseURL == fuzz::WithInvalidBytesReplaced(url),
        "a saved instance reads back");

  // The root file still holds the raw bytes CheckRootFile wrote, so this write must succeed even
  // over content that is not JSON.
  Check(config::SetCurrentInstance(key).has_value(), "the current instance is written");
  Check(config::CurrentInstance() == fuzz::WithInvalidBytesReplaced(key),
        "the current instance reads back");

  if (key.find('/') != std::string_view::npos) {
    config::LoadedInstance outside = config::LoadInstance(key);
    Check(outside.error && outside.error->message() == "invalid instance name " + Quote(key) +
                                                           ": contains a path separator",
          "a name with a separator never reaches a file");
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  const char* base = ::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
  // mkdtemp overwrites the six X characters in place, so afterwards `pattern` is the real path.
  std::string pattern = std::string(base) + "/corvane-store-fuzz-XXXXXX";
  Check(::mkdtemp(pattern.data()) != nullptr, "a scratch directory can be made");
  Directory() = pattern;
  // Registered after the first call to Directory(), so at exit the handler runs before that static
  // string is destroyed.
  std::atexit(RemoveDirectory);
  ::setenv("XDG_CONFIG_HOME", pattern.c_str(), 1);
  Check(::mkdir((pattern + "/corvane").c_str(), 0700) == 0, "the configuration directory exists");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  CheckInstanceFile(input);
  CheckRootFile(input);
  CheckRoundTrip(input);
  return 0;
}
