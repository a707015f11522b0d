// The instance store: paths, the exact file layout, and the read and write operations.
#include "config/store.h"

#include <algorithm>
#include <initializer_list>
#include <utility>

#include "base/quote.h"
#include "base/unicode.h"
#include "json/decode.h"
#include "json/json.h"
#include "platform/env.h"
#include "platform/file.h"
#include "platform/path.h"

namespace corvane::config {

namespace {

constexpr std::string_view kRootStem = "config";
constexpr std::string_view kRootFile = "config.json";
constexpr std::string_view kSuffix = ".json";
constexpr unsigned kDirPerm = 0700;
constexpr unsigned kFilePerm = 0600;

struct Field {
  std::string_view key;
  std::string* value;
};

// The file layout: one field per line, two-space indentation, every line ending in "\n".
std::string encodeRecord(
    std::initializer_list<std::pair<std::string_view, std::string_view>> fields) {
  std::string out = "{\n";
  size_t index = 0;
  for (const auto& [key, value] : fields) {
    out += "  ";
    json::EncodeString(out, key);
    out += ": ";
    json::EncodeString(out, value);
    out += ++index < fields.size() ? ",\n" : "\n";
  }
  out += "}\n";
  return out;
}

// Fills the string fields found in `text`; returns the first error. A mistyped field does not
// stop the others from being read; text that is not a JSON object fills nothing.
std::optional<Error> decodeRecord(std::string_view text, std::initializer_list<Field> fields) {
  Result<json::Object> object = json::DecodeObject(text);
  if (!object) {
    return object.error();
  }
  std::optional<Error> first_error;
  for (const Field& field : fields) {
    const std::string_view* raw = object->Find(field.key);
    if (raw == nullptr) {
      continue;
    }
    Result<std::string> decoded = json::DecodeString(*raw, field.key);
    if (decoded) {
      *field.value = std::move(*decoded);
    } else if (!first_error) {
      first_error = decoded.error();
    }
  }
  return first_error;
}

// The instance file of `name` in `dir`.
Result<std::string> instancePathIn(const std::string& dir, std::string_view name) {
  if (Result<void> valid = CheckInstanceName(name); !valid) {
    return Fail(valid.error());
  }
  return platform::JoinPath({dir, std::string(name) + std::string(kSuffix)});
}

// Makes sure that nobody else can write to `dir` (the corvane directory) or its parent, as a
// write is about to put a key there or change which one is used.
Result<void> checkDirs(const std::string& dir) {
  for (const std::string& checked : {platform::JoinPath({dir, ".."}), dir}) {
    if (auto safe = platform::CheckPrivateDir(checked); !safe) {
      return safe;
    }
  }
  return {};
}

// Checks the directories, then removes the temporary files that interrupted writes left
// behind (some hold a key).
Result<void> prepareWrite(const std::string& dir) {
  if (auto safe = checkDirs(dir); !safe) {
    return safe;
  }
  platform::RemoveAbandonedTemporaries(dir);
  return {};
}

// Creates the directory if needed and replaces the file at `path` in it with `bytes`.
Result<void> writeInDir(const std::string& dir, const std::string& path, std::string_view bytes,
                        platform::ExistingPerm existing) {
  if (auto prepared = prepareWrite(dir); !prepared) {
    return prepared;
  }
  if (auto made = platform::MakeDirs(dir, kDirPerm); !made) {
    return made;
  }
  return platform::WriteFileAtomic(path, bytes, kFilePerm, existing);
}

}  // namespace

Result<std::string> Dir() {
  // A relative value ("~/.config" quoted, so the tilde stays) would put the key under whatever
  // directory the user stands in; the XDG rules say to ignore it.
  std::string config_home = platform::Getenv("XDG_CONFIG_HOME");
  if (!config_home.empty() && config_home.front() == '/') {
    return platform::JoinPath({config_home, "corvane"});
  }
  std::string home = platform::Getenv("HOME");
  if (home.empty()) {
    return Fail("$HOME is not defined");
  }
  return platform::JoinPath({home, ".config", "corvane"});
}

Result<void> CheckInstanceName(std::string_view name) {
  // The name comes from flags, the environment or arguments: a separator could reach a file
  // outside the directory, and "config" would be the root file. Letter case is ignored for the
  // latter, because on a case-insensitive file system Config.json is the root file too.
  if (name.find('/') != std::string_view::npos) {
    return Fail("invalid instance name " + Quote(name) + ": contains a path separator");
  }
  if (unicode::ToLower(name) == kRootStem) {
    return Fail("invalid instance name " + Quote(name) + ": the name of the root file " +
                std::string(kRootFile));
  }
  return {};
}

Result<void> CheckWritableDir() {
  Result<std::string> dir = Dir();
  if (!dir) {
    return Fail(dir.error());
  }
  return checkDirs(*dir);
}

Result<std::string> instancePath(std::string_view name) {
  Result<std::string> dir = Dir();
  if (!dir) {
    return dir;
  }
  return instancePathIn(*dir, name);
}

Result<void> SaveInstance(std::string_view name, std::string_view api_key,
                          std::string_view base_url) {
  Result<std::string> dir = Dir();
  if (!dir) {
    return Fail(dir.error());
  }
  Result<std::string> path = instancePathIn(*dir, name);
  if (!path) {
    return Fail(path.error());
  }
  std::string bytes = encodeRecord({{"api_key", api_key}, {"base_url", base_url}});
  // The file holds a key: 0600 whatever mode an earlier file had.
  return writeInDir(*dir, *path, bytes, platform::ExistingPerm::kReset);
}

LoadedInstance LoadInstance(std::string_view name) {
  LoadedInstance loaded;
  Result<std::string> path = instancePath(name);
  if (!path) {
    loaded.error = path.error();
    return loaded;
  }
  Result<std::string> content = platform::ReadRegularFile(*path);
  if (!content) {
    loaded.error = content.error();
    return loaded;
  }
  loaded.error = decodeRecord(
      *content, {{"api_key", &loaded.instance.APIKey}, {"base_url", &loaded.instance.BaseURL}});
  return loaded;
}

Result<std::vector<std::string>> ListInstances() {
  Result<std::string> dir = Dir();
  if (!dir) {
    return Fail(dir.error());
  }
  auto entries = platform::ReadDir(*dir, platform::IfMissing::kEmpty);
  if (!entries) {
    return Fail(entries.error());
  }
  std::vector<std::string> names;
  for (const platform::DirEntry& entry : *entries) {
    if (entry.is_dir || entry.name == kRootFile || !entry.name.ends_with(kSuffix)) {
      continue;
    }
    names.push_back(entry.name.substr(0, entry.name.size() - kSuffix.size()));
  }
  std::sort(names.begin(), names.end());
  return names;
}

Result<void> DeleteInstance(std::string_view name) {
  Result<std::string> dir = Dir();
  if (!dir) {
    return Fail(dir.error());
  }
  Result<std::string> path = instancePathIn(*dir, name);
  if (!path) {
    return Fail(path.error());
  }
  if (auto prepared = prepareWrite(*dir); !prepared) {
    return prepared;
  }
  if (auto removed = platform::RemoveFile(*path); !removed) {
    return removed;
  }
  if (CurrentInstance() == name) {
    return SetCurrentInstance("");
  }
  return {};
}

std::string CurrentInstance() {
  Result<std::string> dir = Dir();
  if (!dir) {
    return "";
  }
  Result<std::string> content = platform::ReadRegularFile(platform::JoinPath({*dir, kRootFile}));
  if (!content) {
    return "";
  }
  std::string current;
  if (decodeRecord(*content, {{"current_instance", &current}})) {
    return "";
  }
  return current;
}

Result<void> SetCurrentInstance(std::string_view name) {
  Result<std::string> dir = Dir();
  if (!dir) {
    return Fail(dir.error());
  }
  std::string bytes = encodeRecord({{"current_instance", name}});
  return writeInDir(*dir, platform::JoinPath({*dir, kRootFile}), bytes,
                    platform::ExistingPerm::kKeep);
}

}  // namespace corvane::config
