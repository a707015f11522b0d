// Temporary files: "." + name + ".tmp-" + 8 random characters, locked with flock while written.
#include "platform/temporary_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <vector>

#include "platform/system_error.h"

namespace corvane::platform {
namespace {

constexpr std::string_view kTemporaryMark = ".tmp-";
constexpr size_t kSuffixLength = 8;
// What the name adds to the target's: the leading dot, the mark and the suffix.
constexpr size_t kAddedLength = 1 + kTemporaryMark.size() + kSuffixLength;
// The longest name when the file system does not say (NAME_MAX on Linux and macOS).
constexpr long kUsualNameMax = 255;

// The longest name the directory open as `dir` accepts.
size_t NameMax(int dir) {
  long max = dir == AT_FDCWD ? ::pathconf(".", _PC_NAME_MAX) : ::fpathconf(dir, _PC_NAME_MAX);
  return static_cast<size_t>(max > 0 ? max : kUsualNameMax);
}

// `name` cut to at most `size` bytes, without splitting a UTF-8 sequence.
std::string_view CutAtCharacter(std::string_view name, size_t size) {
  if (name.size() <= size) {
    return name;
  }
  while (size > 0 && (static_cast<unsigned char>(name[size]) & 0xC0) == 0x80) {
    --size;
  }
  return name.substr(0, size);
}

// A fresh name for the temporary file of `name`, at most `name_max` bytes long.
std::string TemporaryName(std::string_view name, size_t name_max, unsigned attempt) {
  static constexpr char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
  auto seed =
      static_cast<unsigned long long>(std::chrono::steady_clock::now().time_since_epoch().count());
  seed ^= (static_cast<unsigned long long>(::getpid()) << 32) + attempt * 0x9e3779b97f4a7c15ULL;
  std::string suffix;
  for (size_t i = 0; i < kSuffixLength; ++i, seed /= 36) {
    suffix += kDigits[seed % 36];
  }
  size_t room = name_max > kAddedLength ? name_max - kAddedLength : 1;
  return "." + std::string(CutAtCharacter(name, room)) + std::string(kTemporaryMark) + suffix;
}

// Whether `name` is one that TemporaryName makes.
bool IsTemporaryName(std::string_view name) {
  if (name.size() < 1 + kAddedLength || name[0] != '.') {
    return false;
  }
  std::string_view suffix = name.substr(name.size() - kSuffixLength);
  std::string_view mark = name.substr(name.size() - kSuffixLength - kTemporaryMark.size());
  if (!mark.starts_with(kTemporaryMark)) {
    return false;
  }
  for (char c : suffix) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z'))) {
      return false;
    }
  }
  return true;
}

// Whether `fd` is still the file named `name` in `dir`: a cleaner may have removed a temporary
// file between its creation and the writer's lock on it.
bool IsStillAt(int fd, int dir, const std::string& name) {
  struct stat open_file {};
  struct stat named {};
  return ::fstat(fd, &open_file) == 0 &&
         ::fstatat(dir, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
         open_file.st_dev == named.st_dev && open_file.st_ino == named.st_ino;
}

// The names in the directory open as `dir` (which stays open).
std::vector<std::string> Names(int dir) {
  std::vector<std::string> names;
  int copy = ::openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (copy < 0) {
    return names;
  }
  DIR* listing = ::fdopendir(copy);
  if (listing == nullptr) {
    ::close(copy);
    return names;
  }
  while (const dirent* entry = ::readdir(listing)) {
    names.emplace_back(entry->d_name);
  }
  ::closedir(listing);
  return names;
}

}  // namespace

Result<TemporaryFile> CreateTemporaryAt(int dir, std::string_view name,
                                        const std::string& reported) {
  size_t name_max = NameMax(dir);
  if (name.size() > name_max) {
    return Fail(SystemError("open", reported, ENAMETOOLONG));
  }
  for (unsigned attempt = 0; attempt < 100; ++attempt) {
    TemporaryFile temp{.name = TemporaryName(name, name_max, attempt)};
    temp.fd = ::openat(dir, temp.name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW,
                       0600);
    if (temp.fd < 0) {
      if (errno != EEXIST) {
        return Fail(SystemError("open", reported, errno));
      }
      continue;
    }
    int locked = ::flock(temp.fd, LOCK_EX | LOCK_NB);
    // A file system without locks still gets its file written, just without the protection.
    bool unsupported = locked != 0 && (errno == ENOLCK || errno == EOPNOTSUPP || errno == EINVAL);
    if ((locked == 0 || unsupported) && IsStillAt(temp.fd, dir, temp.name)) {
      return temp;
    }
    ::close(temp.fd);  // taken by a cleaner in the instant before the lock: start afresh
  }
  return Fail(SystemError("open", reported, EEXIST));
}

size_t RemoveAbandonedTemporariesAt(int dir) {
  size_t removed = 0;
  for (const std::string& name : Names(dir)) {
    if (!IsTemporaryName(name)) {
      continue;
    }
    int fd = ::openat(dir, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
      continue;
    }
    struct stat st {};
    // Only a regular file whose writer is gone: a live writer holds the lock until its rename.
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
        IsStillAt(fd, dir, name) && ::unlinkat(dir, name.c_str(), 0) == 0) {
      ++removed;
    }
    ::close(fd);
  }
  return removed;
}

}  // namespace corvane::platform
