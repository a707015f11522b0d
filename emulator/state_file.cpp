// Reading and atomically replacing the state file.
#include "emulator/state_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/system_error.h"
#include "platform/unique_fd.h"

namespace corvane::emulator {

namespace fs = std::filesystem;

// Loads the state file in one piece and replaces it through a temporary file. Reading treats a
// missing file as an empty optional, which differs from a file that exists but is empty, and turns
// other failures into errors. Writing fills and flushes the temporary file before the rename, and
// a failed step removes it again.
Result<std::optional<std::string>> ReadStateFile(const fs::path& path) {
  platform::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.Get() < 0) {
    if (errno == ENOENT) {
      return std::optional<std::string>();
    }
    return Fail(platform::SystemError("open", path.string(), errno));
  }
  std::string content;
  char buffer[65536];
  for (;;) {
    ssize_t got = ::read(fd.Get(), buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) {
      continue;
    }
    if (got < 0) {
      return Fail(platform::SystemError("read", path.string(), errno));
    }
    if (got == 0) {
      break;
    }
    content.append(buffer, static_cast<size_t>(got));
  }
  return std::optional<std::string>(std::move(content));
}

namespace {

// One write may take only part of the content, so the view shrinks by what was written until
// nothing is left.
Result<void> WriteAll(int fd, std::string_view content, const std::string& name) {
  while (!content.empty()) {
    ssize_t written = ::write(fd, content.data(), content.size());
    if (written < 0 && errno == EINTR) {
      continue;
    }
    if (written < 0) {
      return Fail(platform::SystemError("write", name, errno));
    }
    content.remove_prefix(static_cast<size_t>(written));
  }
  return {};
}

}  // namespace

Result<void> WriteStateFile(const fs::path& path, std::string_view content) {
  // A bare name such as "state.json" has no parent path, so the current directory stands in.
  fs::path dir = path.parent_path().empty() ? fs::path(".") : path.parent_path();
  std::string temp = (dir / ("." + path.filename().string() + ".XXXXXX")).string();
  // mkostemp overwrites the X's in temp, so later steps and messages use the real name.
  platform::UniqueFd fd(::mkostemp(temp.data(), O_CLOEXEC));
  if (fd.Get() < 0) {
    return Fail(platform::SystemError("create", temp, errno));
  }
  auto written = [&]() -> Result<void> {
    if (::fchmod(fd.Get(), 0600) != 0) {
      return Fail(platform::SystemError("chmod", temp, errno));
    }
    if (auto ok = WriteAll(fd.Get(), content, temp); !ok) {
      return ok;
    }
    // Flushed before the rename, or a crash could leave the new name on incomplete data.
    if (::fsync(fd.Get()) != 0) {
      return Fail(platform::SystemError("fsync", temp, errno));
    }
    if (::rename(temp.c_str(), path.c_str()) != 0) {
      return Fail(platform::SystemError("rename", temp, errno));
    }
    return {};
  }();
  if (!written) {
    ::unlink(temp.c_str());
    return written;
  }
  // The rename itself is durable only once the directory is on disk too.
  platform::UniqueFd dir_fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  // Best effort: the new file is already in place, so a failure here is not reported.
  if (dir_fd.Get() >= 0) {
    ::fsync(dir_fd.Get());
  }
  return {};
}

}  // namespace corvane::emulator
