// Instance and root files of a sandboxed configuration directory.
#include "support/instance_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "support/temp_dir.h"

namespace corvane::test {

namespace {

// Builds the JSON texts of configuration files, writes them into a sandbox's configuration
// directory and reads them back for comparison. WriteInstance and WriteRoot both go through
// WriteConfigFile, which creates the directory and sets the file's permissions. SnapshotDir turns
// a directory tree into a map that can be compared before and after a run, and EnvelopeMessage
// takes the message out of a JSON error.
std::string quoted(std::string_view text) { return nlohmann::json(std::string(text)).dump(); }

}  // namespace

std::string InstanceFileText(std::string_view api_key, std::string_view base_url) {
  return "{\n  \"api_key\": " + quoted(api_key) + ",\n  \"base_url\": " + quoted(base_url) +
         "\n}\n";
}

std::string RootFileText(std::string_view current) {
  return "{\n  \"current_instance\": " + quoted(current) + "\n}\n";
}

std::string ConfigDir(const Sandbox& sandbox) { return sandbox.config_home() + "/corvane"; }

void WriteConfigFile(const Sandbox& sandbox, std::string_view name, std::string_view content) {
  const std::string dir = ConfigDir(sandbox);
  // EEXIST is fine because several files go into the same directory. mkdir creates one level only,
  // so the parent must exist already.
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
    ADD_FAILURE() << "cannot create " << dir;
  }
  const std::string path = dir + "/" + std::string(name);
  // The mode is set after the write, so the file ends up 0600 whatever the umask was.
  WriteTestFile(path, content);
  ::chmod(path.c_str(), 0600);
}

void WriteInstance(const Sandbox& sandbox, std::string_view name, std::string_view api_key,
                   std::string_view base_url) {
  WriteConfigFile(sandbox, std::string(name) + ".json", InstanceFileText(api_key, base_url));
}

void WriteRoot(const Sandbox& sandbox, std::string_view current) {
  WriteConfigFile(sandbox, "config.json", RootFileText(current));
}

std::string ReadConfigFile(const Sandbox& sandbox, std::string_view name) {
  std::ifstream in(ConfigDir(sandbox) + "/" + std::string(name), std::ios::binary);
  // A file that exists but cannot be opened gives this text too, while an empty file gives "".
  if (!in) {
    return "<missing>";
  }
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

std::map<std::string, std::string> SnapshotDir(const std::string& dir) {
  namespace fs = std::filesystem;
  std::map<std::string, std::string> snapshot;
  std::error_code error;
  if (!fs::exists(dir, error)) {
    return snapshot;
  }
  // The directory's own mode is kept under ".", so a change to it shows even when no entry below
  // it changed.
  snapshot["."] = std::to_string(FileMode(dir));
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(dir, error)) {
    const std::string path = entry.path().string();
    // The mode is printed in decimal: 0600 appears as 384, and a file holding "hi" becomes
    // "384:hi".
    std::string state = std::to_string(FileMode(path));
    if (entry.is_regular_file()) {
      std::ifstream in(path, std::ios::binary);
      std::ostringstream content;
      content << in.rdbuf();
      state += ":" + content.str();
    }
    snapshot[fs::relative(entry.path(), dir).string()] = state;
  }
  return snapshot;
}

std::string EnvelopeMessage(std::string_view err) {
  nlohmann::json doc = nlohmann::json::parse(err, nullptr, false);
  // Text that is not JSON comes back as a discarded value without an exception, and the note then
  // quotes the input.
  if (doc.is_discarded() || !doc.contains("error") || !doc["error"].is_object()) {
    return "<no envelope: " + std::string(err) + ">";
  }
  return doc["error"].value("message", "<no message>");
}

}  // namespace corvane::test
