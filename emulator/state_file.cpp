// Reading and atomically replacing the state file.
#include "emulator/state_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "emulator/os_error.h"
#include "emulator/unique_fd.h"

namespace corvane::emulator {

namespace fs = std::filesystem;

// Moves whole files between memory and disk with POSIX calls, repeating reads and writes that a
// signal interrupted. Reading keeps a missing file (nullopt) apart from an existing empty one (an
// empty string). Writing prepares a temporary file completely and makes the rename its last step
// that can fail, so every reported error leaves the target untouched.
Result<std::optional<std::string>> ReadStateFile(const fs::path& path) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) {
    if (errno == ENOENT) {
      return std::optional<std::string>();
    }
    return Fail(OsError("open", path.string()));
  }
  std::string content;
  char buffer[65536];
  for (;;) {
    ssize_t got = ::read(fd.get(), buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) {
      continue;
    }
    if (got < 0) {
      return Fail(OsError("read", path.string()));
    }
    if (got == 0) {
      break;
    }
    content.append(buffer, static_cast<size_t>(got));
  }
  return std::optional<std::string>(std::move(content));
}

namespace {

Result<void> WriteAll(int fd, std::string_view content, const std::string& name) {
  while (!content.empty()) {
    ssize_t written = ::write(fd, content.data(), content.size());
    if (written < 0 && errno == EINTR) {
      continue;
    }
    if (written < 0) {
      return Fail(OsError("write", name));
    }
    // A write may take only part of the data; the loop goes on with the rest.
    content.remove_prefix(static_cast<size_t>(written));
  }
  return {};
}

}  // namespace

Result<void> WriteStateFile(const fs::path& path, std::string_view content) {
  fs::path dir = path.parent_path().empty() ? fs::path(".") : path.parent_path();
  std::string temp = (dir / ("." + path.filename().string() + ".XXXXXX")).string();
  // mkostemp replaces the XXXXXX in `temp` itself, so the later rename and unlink use the real
  // name.
  UniqueFd fd(::mkostemp(temp.data(), O_CLOEXEC));
  if (fd.get() < 0) {
    return Fail(OsError("create", temp));
  }
  auto written = [&]() -> Result<void> {
    if (::fchmod(fd.get(), 0600) != 0) {
      return Fail(OsError("chmod", temp));
    }
    if (auto ok = WriteAll(fd.get(), content, temp); !ok) {
      return ok;
    }
    // The data must reach the disk before the rename, or a crash could leave the new name on
    // incomplete content.
    if (::fsync(fd.get()) != 0) {
      return Fail(OsError("fsync", temp));
    }
    if (::rename(temp.c_str(), path.c_str()) != 0) {
      return Fail(OsError("rename", temp));
    }
    return {};
  }();
  if (!written) {
    ::unlink(temp.c_str());
    return written;
  }
  // The rename itself is durable only once the directory is on disk too.
  UniqueFd dir_fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  // The new content is already in place, so a failure here is not reported: an error would wrongly
  // tell the caller that the old file remains.
  if (dir_fd.get() >= 0) {
    ::fsync(dir_fd.get());
  }
  return {};
}

}  // namespace corvane::emulator
