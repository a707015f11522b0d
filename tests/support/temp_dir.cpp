// TempDir: per-test scratch directories.
#include "support/temp_dir.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace corvane::test {

// Gives a test a directory of its own and small helpers to fill and inspect it. The constructor
// picks a unique path that Path() extends, and the destructor deletes the tree without reporting
// errors.
TempDir::TempDir() {
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp");
  pattern += "/corvane-test-XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) {
    ADD_FAILURE() << "mkdtemp " << pattern << " failed";
  }
  // mkdtemp has replaced the X characters in place, so the pattern now holds the real name.
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

std::string TempDir::Path(std::string_view relative) const {
  return path_ + "/" + std::string(relative);
}

void WriteTestFile(const std::string& path, std::string_view content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
  // Closing flushes the buffer, so the check below also sees errors that appear only then.
  out.close();
  if (!out) ADD_FAILURE() << "cannot write test file " << path;
}

unsigned FileMode(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
  // Drops the file type bits: 0100644 becomes 0644.
  return st.st_mode & 07777;
}

std::vector<std::string> NamesIn(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    names.push_back(entry.path().filename().string());
  }
  // Directory iteration has no defined order.
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace corvane::test
