// TempDir: a fresh directory for one test, removed with everything in it afterwards.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace corvane::test {

/// Creates a new directory under $TMPDIR (or /tmp); the destructor removes it recursively.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  /// `path()` joined with `relative`.
  std::string Path(std::string_view relative) const;

 private:
  std::string path_;
};

/// Writes `content` to the file at `path` (created or truncated); aborts the test on failure.
void WriteTestFile(const std::string& path, std::string_view content);

/// The permission bits of the file at `path` (links not followed); fails the test when absent.
unsigned FileMode(const std::string& path);

/// The names of the entries of directory `dir`, hidden ones included, in byte order.
std::vector<std::string> NamesIn(const std::string& dir);

}  // namespace corvane::test
