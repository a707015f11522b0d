// File helpers against hostile conditions: input that does not fit in memory, bounded reads,
// directories others may write to, exact permissions, and temporary files of killed writers.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <string>

#include "platform/file.h"
#include "support/process_limits.h"
#include "support/temp_dir.h"

namespace corvane::platform {
namespace {

using test::TempDir;
using test::WriteTestFile;

// Puts the file helpers in front of real kernel objects, such as endless devices, FIFOs, links,
// loosened directories and a child process killed while it holds a temporary file, and compares
// results and exact error texts. Tests that create files do so in a TempDir of their own, so none
// depends on what another left. The cleanup tests rest on flock: a living writer keeps its
// temporary file locked, and the kernel drops that lock when the writer dies.
TEST(ReadAllTest, InputThatDoesNotFitInMemoryIsAnError) {
  if (test::kNoAddressSpaceLimit != nullptr) {
    GTEST_SKIP() << test::kNoAddressSpaceLimit;
  }
  // Both results live outside the limited block, so the assertions and any failure text they build
  // run with the limit lifted.
  Result<std::string> file;
  Result<std::string> piped;
  {
    // 64 << 20 is 67,108,864 bytes. /dev/zero never reports end of file, so a reader that collects
    // everything must run into this cap.
    test::AddressSpaceLimit limit(size_t{64} << 20);
    file = ReadFile("/dev/zero");
    int fd = ::open("/dev/zero", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    // The name serves the message alone: the descriptor is /dev/zero, yet the error must say
    // /dev/stdin.
    piped = ReadAll(fd, "/dev/stdin");
    ::close(fd);
  }
  ASSERT_FALSE(file);
  EXPECT_EQ(file.error().message(), "read /dev/zero: cannot allocate memory");
  ASSERT_FALSE(piped);
  EXPECT_EQ(piped.error().message(), "read /dev/stdin: cannot allocate memory");
}

TEST(ReadRegularFileTest, RefusesWhatIsNotARegularFile) {
  TempDir tmp;
  WriteTestFile(tmp.Path("f"), "content");
  EXPECT_EQ(ReadRegularFile(tmp.Path("f")).value(), "content");
  // Nobody writes to this FIFO, so a plain blocking open for reading would hang here; the helper
  // has to return with an error instead.
  ASSERT_EQ(::mkfifo(tmp.Path("fifo").c_str(), 0600), 0);
  // The link itself is harmless to name but leads to an endless device, so the check must look at
  // what the link resolves to, while the message keeps the link's path.
  std::filesystem::create_symlink("/dev/zero", tmp.Path("zero"));
  const std::pair<std::string, std::string> cases[] = {
      {tmp.Path("fifo"), "read " + tmp.Path("fifo") + ": not a regular file"},
      {tmp.Path("zero"), "read " + tmp.Path("zero") + ": not a regular file"},
      {tmp.path(), "read " + tmp.path() + ": is a directory"},
      {tmp.Path("none"), "open " + tmp.Path("none") + ": no such file or directory"},
  };
  for (const auto& [path, message] : cases) {
    Result<std::string> read = ReadRegularFile(path);
    ASSERT_FALSE(read) << path;
    EXPECT_EQ(read.error().message(), message);
  }
}

TEST(ReadUpToTest, StopsAtTheLimit) {
  TempDir tmp;
  struct Case {
    size_t size, limit, want;
  };
  // The wanted size is the smaller of size and limit: 9, 10 and 11 bytes straddle a limit of 10,
  // and 65537 is one more than 64 KiB. A limit of 0 gives an empty string, not an error.
  const Case cases[] = {
      {0, 10, 0}, {9, 10, 9}, {10, 10, 10}, {11, 10, 10}, {200000, 65537, 65537}, {5, 0, 0},
  };
  for (const Case& c : cases) {
    WriteTestFile(tmp.Path("f"), std::string(c.size, 'k'));
    int fd = ::open(tmp.Path("f").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    Result<std::string> read = ReadUpTo(fd, "f", c.limit);
    ::close(fd);
    ASSERT_TRUE(read) << read.error().message();
    EXPECT_EQ(read->size(), c.want) << c.size << " bytes, limit " << c.limit;
  }
  // An endless input ends at the limit too.
  int fd = ::open("/dev/zero", O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(ReadUpTo(fd, "/dev/zero", 100001).value().size(), 100001u);
  ::close(fd);
}

TEST(CheckPrivateDirTest, RefusesDirectoriesOthersMayWriteTo) {
  TempDir tmp;
  const std::string dir = tmp.Path("d");
  EXPECT_TRUE(CheckPrivateDir(dir)) << "a missing directory is made private later";
  std::filesystem::create_directories(dir);
  const std::string loose =
      "unsafe directory " + dir + ": writable by group or others: run `chmod 700 " + dir + "`";
  // Only the write bits of group and others count: 0755 & 022 is 0 and passes, 0730 & 022 is 020
  // and fails. The sticky bit in 01777 is no excuse.
  const std::pair<unsigned, std::string> cases[] = {
      {0700, ""},    {0755, ""},    {0500, ""},     {0770, loose},
      {0730, loose}, {0703, loose}, {01777, loose},
  };
  for (const auto& [mode, want] : cases) {
    ASSERT_EQ(::chmod(dir.c_str(), mode), 0);
    Result<void> checked = CheckPrivateDir(dir);
    // Success maps to the empty string, so one comparison covers both accepted and refused modes.
    EXPECT_EQ(checked ? "" : checked.error().message(), want) << std::oct << mode;
  }
  ::chmod(dir.c_str(), 0700);

  // Through a link the directory it names is checked.
  std::filesystem::create_directories(tmp.Path("open"));
  // Creation is subject to the umask, chmod is not, so this makes the mode exactly 0777.
  ASSERT_EQ(::chmod(tmp.Path("open").c_str(), 0777), 0);
  std::filesystem::create_directory_symlink(tmp.Path("open"), tmp.Path("link"));
  EXPECT_FALSE(CheckPrivateDir(tmp.Path("link")));

  if (::geteuid() == 0) {
    // Giving a directory away needs root, hence the check above. A group of -1 leaves the group
    // alone, and the mode is back at 0700, so the owner is the only reason to refuse.
    ASSERT_EQ(::chown(dir.c_str(), 65534, static_cast<gid_t>(-1)), 0);
    Result<void> other = CheckPrivateDir(dir);
    ASSERT_FALSE(other);
    EXPECT_EQ(other.error().message(), "unsafe directory " + dir +
                                           ": owned by another user (uid 65534): run `sudo chown "
                                           "0 " +
                                           dir + "` and `chmod 700 " + dir + "`");
  }
}

TEST(WriteFileAtomicTest, ResetGivesExactlyThePermissionsAsked) {
  test::ScopedUmask mask(077);
  TempDir tmp;
  const std::string path = tmp.Path("dev.json");
  // 0400 shows that a target its owner may not write is still replaced. Each round ends at 0600,
  // which lets the next WriteTestFile open the path again.
  for (unsigned before : {0644u, 0400u, 0666u, 0604u}) {
    WriteTestFile(path, "old");
    ASSERT_EQ(::chmod(path.c_str(), before), 0);
    ASSERT_TRUE(WriteFileAtomic(path, "new", 0600, ExistingPerm::kReset));
    EXPECT_EQ(test::FileMode(path), 0600u) << std::oct << before;
    EXPECT_EQ(ReadFile(path).value(), "new");
  }
  // Under a mask that takes the owner's bits, kReset still gives what was asked.
  test::ScopedUmask strict(0277);
  // 0600 & ~0277 is 0400, so a mode passed only at creation would lose the owner's write bit.
  ASSERT_TRUE(WriteFileAtomic(tmp.Path("fresh"), "x", 0600, ExistingPerm::kReset));
  EXPECT_EQ(test::FileMode(tmp.Path("fresh")), 0600u);
}

// Starts a child that holds a temporary file of `dir` open and locked, as a writer between
// creating and renaming it does, until it is killed.
pid_t startWriter(const std::string& temp) {
  // The child sends one byte once the file is locked and partly written, so the caller never sees
  // an earlier state.
  int ready[2];
  if (::pipe(ready) != 0) return -1;
  pid_t pid = ::fork();
  if (pid == 0) {
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
    if (fd < 0 || ::flock(fd, LOCK_EX) != 0 || ::write(fd, "{\"api_key\":\"se", 14) != 14) {
      ::_exit(1);
    }
    (void)::write(ready[1], "r", 1);
    for (;;) ::pause();
  }
  ::close(ready[1]);
  char byte = 0;
  // If the child fails, its exit closes the last write end and this read returns 0 instead of
  // blocking, which turns the result into -1.
  if (::read(ready[0], &byte, 1) != 1) pid = -1;
  ::close(ready[0]);
  return pid;
}

TEST(RemoveAbandonedTemporariesTest, RemovesOnlyWhatAKilledWriterLeft) {
  TempDir tmp;
  const std::string temp = tmp.Path(".dev.json.tmp-0a1b2c3d");
  pid_t writer = startWriter(temp);
  ASSERT_GT(writer, 0);
  WriteTestFile(tmp.Path("dev.json"), "{}");
  WriteTestFile(tmp.Path(".dev.json.tmp-"), "not ours: no suffix");

  // While the writer lives, its file stays.
  EXPECT_EQ(RemoveAbandonedTemporaries(tmp.path()), 0u);
  EXPECT_TRUE(std::filesystem::exists(temp));

  ASSERT_EQ(::kill(writer, SIGKILL), 0);
  int status = 0;
  // Waiting is needed before the next cleanup: once the child can be reaped, its descriptors are
  // closed and its lock is gone.
  ASSERT_EQ(::waitpid(writer, &status, 0), writer);
  EXPECT_EQ(RemoveAbandonedTemporaries(tmp.path()), 1u);
  EXPECT_FALSE(std::filesystem::exists(temp));
  EXPECT_TRUE(std::filesystem::exists(tmp.Path("dev.json")));
  EXPECT_TRUE(std::filesystem::exists(tmp.Path(".dev.json.tmp-")));

  // A link or a FIFO under such a name is not a file of ours: left alone, never opened.
  std::filesystem::create_symlink(tmp.Path("dev.json"), tmp.Path(".a.json.tmp-aaaaaaaa"));
  ASSERT_EQ(::mkfifo(tmp.Path(".b.json.tmp-bbbbbbbb").c_str(), 0600), 0);
  EXPECT_EQ(RemoveAbandonedTemporaries(tmp.path()), 0u);
  EXPECT_TRUE(std::filesystem::is_symlink(tmp.Path(".a.json.tmp-aaaaaaaa")));
  EXPECT_TRUE(std::filesystem::is_fifo(tmp.Path(".b.json.tmp-bbbbbbbb")));
  // A missing directory counts as nothing removed.
  EXPECT_EQ(RemoveAbandonedTemporaries(tmp.Path("missing")), 0u);
}

TEST(RemoveAbandonedTemporariesTest, NeverTakesTheFileOfAWriteInProgress) {
  // WriteFileAtomic's own temporary file is locked from its creation to its rename: a cleaner
  // running at the same moment leaves it, and the write lands whole.
  TempDir tmp;
  const std::string path = tmp.Path("dev.json");
  pid_t cleaner = ::fork();
  if (cleaner == 0) {
    // The bound lets the child end by itself if a failed assertion makes the parent return before
    // the kill.
    for (int i = 0; i < 20000; ++i) RemoveAbandonedTemporaries(tmp.path());
    ::_exit(0);
  }
  ASSERT_GT(cleaner, 0);
  for (int i = 0; i < 100; ++i) {
    // Content differs in each round, so a file left from the previous round would not pass for the
    // new one.
    std::string content = "content " + std::to_string(i);
    Result<void> written = WriteFileAtomic(path, content, 0600);
    ASSERT_TRUE(written) << written.error().message();
    ASSERT_EQ(ReadFile(path).value(), content);
  }
  ::kill(cleaner, SIGKILL);
  ::waitpid(cleaner, nullptr, 0);
}

}  // namespace
}  // namespace corvane::platform
