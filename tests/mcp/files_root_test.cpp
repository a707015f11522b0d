// Files roots: paths inside are opened, paths that leave through "..", a link or an absolute
// name are refused, and a new file replaces the old one only when committed.
#include "mcp/files_root.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <filesystem>

#include "platform/file.h"
#include "support/temp_dir.h"

namespace corvane::mcp {
namespace {

namespace fs = std::filesystem;

// Opens and creates files through FilesRoots in a small tree, then checks the results, the error
// texts and what is left on disk. The tree has a root, a directory beside it, and links that stay
// inside or lead out. OpenExisting gives a file with its real path, while bytes written through
// Create reach the named file only after Commit. SetUp builds the tree and registers the root
// before each test; tests about other roots make their own FilesRoots.
class FilesRootTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(dir_.Path("root/sub"));
    fs::create_directories(dir_.Path("outside"));
    test::WriteTestFile(dir_.Path("root/in.txt"), "in");
    test::WriteTestFile(dir_.Path("root/sub/deep.txt"), "deep");
    test::WriteTestFile(dir_.Path("outside/secret.txt"), "secret");
    fs::create_symlink(dir_.Path("outside/secret.txt"), dir_.Path("root/link-out"));
    fs::create_symlink(dir_.Path("outside"), dir_.Path("root/dir-out"));
    // The target is relative and resolves from the link's own directory, root, to
    // root/sub/deep.txt, so this link stays inside.
    fs::create_symlink("sub/deep.txt", dir_.Path("root/link-in"));
    // Added after the directories are made, since Add refuses a path that is not a directory.
    ASSERT_TRUE(roots_.Add(dir_.Path("root")));
  }

  // Declared before roots_, so it is destroyed after it: the tree is still there when the roots
  // are released.
  test::TempDir dir_;
  FilesRoots roots_;
};

TEST_F(FilesRootTest, PathsInsideAreOpened) {
  struct Case {
    std::string path;
    std::string real;
  };
  // path() reports the path with links resolved, and the temporary directory may itself be reached
  // through a link, so the expected prefix has to be canonical too.
  const std::string root = fs::canonical(dir_.Path("root"));
  const Case cases[] = {
      {"in.txt", root + "/in.txt"},
      {"sub/deep.txt", root + "/sub/deep.txt"},
      {"sub/../in.txt", root + "/in.txt"},
      {"./sub//deep.txt", root + "/sub/deep.txt"},
      {dir_.Path("root/in.txt"), root + "/in.txt"},
      {"link-in", root + "/sub/deep.txt"},  // a link that stays inside is followed
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    Result<RootedFile> file = roots_.OpenExisting(c.path);
    ASSERT_TRUE(file) << file.error().message();
    EXPECT_EQ(file->path(), c.real);
    EXPECT_GE(file->fd(), 0);
  }
}

TEST_F(FilesRootTest, PathsThatLeaveAreRefused) {
  // One path for each way out: "..", a step down followed by two up, an absolute name, a link to a
  // file, and a directory link with no ".." in the path at all.
  const std::string paths[] = {
      "../outside/secret.txt",
      "sub/../../outside/secret.txt",
      dir_.Path("outside/secret.txt"),
      "link-out",
      "dir-out/secret.txt",
      "/etc/passwd",
  };
  for (const std::string& path : paths) {
    SCOPED_TRACE(path);
    Result<RootedFile> read = roots_.OpenExisting(path);
    ASSERT_FALSE(read);
    EXPECT_NE(read.error().message().find("is outside the files roots"), std::string::npos)
        << read.error().message();
    // The targets exist, so a Create that followed the path could overwrite them; the last check
    // of the test reads secret.txt to show that it did not change.
    Result<RootedFile> write = roots_.Create(path);
    ASSERT_FALSE(write);
    EXPECT_NE(write.error().message().find("is outside the files roots"), std::string::npos)
        << write.error().message();
  }
  // These names do not exist yet, so the refusal has to come from the directory they would be made
  // in. The checks after them show that nothing was created there.
  EXPECT_FALSE(roots_.Create("dir-out/new.txt"));
  EXPECT_FALSE(roots_.Create("../new.txt"));
  EXPECT_FALSE(fs::exists(dir_.Path("outside/new.txt")));
  EXPECT_FALSE(fs::exists(dir_.Path("new.txt")));
  EXPECT_EQ(platform::ReadFile(dir_.Path("outside/secret.txt")).value_or(""), "secret");
}

TEST_F(FilesRootTest, OtherFailuresKeepTheSystemsWords) {
  struct Case {
    std::string path;
    std::string message;
  };
  // Messages repeat the path as the caller gave it, not the resolved one.
  const Case cases[] = {
      {"missing.txt", "open missing.txt: no such file or directory"},
      {"sub", "read sub: is a directory"},
      {"", "empty path"},
  };
  for (const Case& c : cases) {
    Result<RootedFile> file = roots_.OpenExisting(c.path);
    ASSERT_FALSE(file) << c.path;
    EXPECT_EQ(file.error().message(), c.message);
  }
  EXPECT_EQ(roots_.Create("sub").error().message(), "open sub: is a directory");
  EXPECT_EQ(roots_.Create("nodir/new.txt").error().message(),
            "open nodir/new.txt: no such file or directory");
  // With no root added, even a plain relative name fails, and the message says how to start the
  // server with one.
  FilesRoots none;
  EXPECT_EQ(none.OpenExisting("in.txt").error().message(),
            "no files root: start corvane-mcp with --files-root DIR");
  EXPECT_EQ(none.Add(dir_.Path("root/in.txt")).error().message(),
            "files root " + dir_.Path("root/in.txt") + ": not a directory");
}

TEST_F(FilesRootTest, ANewFileReplacesTheOldOnlyWhenCommitted) {
  {
    Result<RootedFile> file = roots_.Create("in.txt");
    ASSERT_TRUE(file) << file.error().message();
    ASSERT_EQ(::write(file->fd(), "half", 4), 4);
  }  // dropped without Commit: a failed download
  EXPECT_EQ(platform::ReadFile(dir_.Path("root/in.txt")).value_or(""), "in");
  // The five entries are in.txt, sub, link-out, dir-out and link-in; a temporary file left behind
  // would make six.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_.Path("root")), fs::directory_iterator()), 5)
      << "no temporary file is left";

  Result<RootedFile> file = roots_.Create("sub/new.txt");
  ASSERT_TRUE(file) << file.error().message();
  ASSERT_EQ(::write(file->fd(), "bytes", 5), 5);
  ASSERT_TRUE(file->Commit());
  EXPECT_EQ(platform::ReadFile(dir_.Path("root/sub/new.txt")).value_or(""), "bytes");
  // The temporary file was private while written; the download has a new file's mode.
  mode_t mask = ::umask(0);
  ::umask(mask);
  // The mask can be read only by setting it, so it is cleared and put back at once. With a mask of
  // 022 the expected mode is 0644.
  EXPECT_EQ(test::FileMode(dir_.Path("root/sub/new.txt")), 0666U & ~mask);
}

// The system reads a path only up to a NUL byte: such a path is refused, never cut.
TEST_F(FilesRootTest, APathWithANulByteIsRefused) {
  // The length is given because a plain literal would end at the NUL: 6 bytes of in.txt, the NUL
  // and 25 more make 32. Cut at the NUL, the path would name in.txt, which exists inside the root.
  const std::string path("in.txt\0/../../outside/secret.txt", 32);
  Result<RootedFile> read = roots_.OpenExisting(path);
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error().message(),
            "path \"in.txt\\x00/../../outside/secret.txt\" holds a NUL byte");
  Result<RootedFile> write = roots_.Create(std::string("new.txt\0x", 9));
  ASSERT_FALSE(write);
  EXPECT_NE(write.error().message().find("holds a NUL byte"), std::string::npos);
  EXPECT_FALSE(fs::exists(dir_.Path("root/new.txt")));
}

// Every name the file system takes can be written: the temporary name beside it is cut to fit,
// at a character boundary. One byte more fails before anything is created.
TEST_F(FilesRootTest, NamesUpToTheLongestTheSystemTakesCanBeWritten) {
  std::string two_bytes;  // 127 "é" and one "x": 255 bytes
  for (int i = 0; i < 127; ++i) two_bytes += "\xc3\xa9";
  // The 255-byte names leave no room for the leading dot and the .tmp- suffix, so the temporary
  // name must be shortened while the final name stays whole.
  for (const std::string& name : {std::string(240, 'a'), std::string(255, 'b'), two_bytes + "x"}) {
    SCOPED_TRACE(name.size());
    Result<RootedFile> file = roots_.Create("sub/" + name);
    ASSERT_TRUE(file) << file.error().message();
    int temporaries = 0;
    for (const fs::directory_entry& entry : fs::directory_iterator(dir_.Path("root/sub"))) {
      std::string temp = entry.path().filename().string();
      if (temp.find(".tmp-") == std::string::npos) continue;
      ++temporaries;
      EXPECT_LE(temp.size(), 255u);
      // The temporary name still starts with the first 200 bytes of the real one. In the two-byte
      // name, 200 bytes are exactly 100 characters.
      EXPECT_TRUE(temp.starts_with("." + name.substr(0, 200))) << temp;
      if (name.starts_with("\xc3")) {
        // What stands before the suffix must end in a whole "é", so neither the final x nor half a
        // character may be left there.
        EXPECT_TRUE(temp.substr(0, temp.rfind(".tmp-")).ends_with("\xc3\xa9"))
            << "a character is never split";
      }
    }
    // Exactly one, also in later rounds, because each Commit leaves no temporary file of its own
    // behind.
    EXPECT_EQ(temporaries, 1);
    ASSERT_EQ(::write(file->fd(), "bytes", 5), 5);
    ASSERT_TRUE(file->Commit());
    EXPECT_EQ(platform::ReadFile(dir_.Path("root/sub/" + name)).value_or(""), "bytes");
  }
  EXPECT_EQ(roots_.Create(std::string(256, 'c')).error().message(),
            "open " + std::string(256, 'c') + ": file name too long");
}

// A killed server leaves its temporary file; the next server, or the next download into that
// directory, removes it. One a live writer holds stays.
TEST_F(FilesRootTest, TemporaryFilesOfAKilledServerAreRemoved) {
  // No process holds these two files open, unlike the one that live keeps below. The third name
  // has nothing after .tmp-, so it does not match and has to survive.
  test::WriteTestFile(dir_.Path("root/.in.txt.tmp-0a1b2c3d"), "half of it");
  test::WriteTestFile(dir_.Path("root/sub/.deep.txt.tmp-4e5f6a7b"), "half of it");
  test::WriteTestFile(dir_.Path("root/.notes.tmp-"), "not a temporary file: no suffix");
  Result<RootedFile> live = roots_.Create("live.txt");
  ASSERT_TRUE(live) << live.error().message();

  // A second FilesRoots on the same directory plays the next server, while roots_ still has its
  // download open.
  FilesRoots next;
  ASSERT_TRUE(next.Add(dir_.Path("root")));
  EXPECT_FALSE(fs::exists(dir_.Path("root/.in.txt.tmp-0a1b2c3d")));
  EXPECT_TRUE(fs::exists(dir_.Path("root/.notes.tmp-")));
  // Add clears only the root directory itself; leftovers in sub stay until a Create into sub,
  // which the next lines show.
  EXPECT_TRUE(fs::exists(dir_.Path("root/sub/.deep.txt.tmp-4e5f6a7b")));
  ASSERT_TRUE(next.Create("sub/other.txt"));
  EXPECT_FALSE(fs::exists(dir_.Path("root/sub/.deep.txt.tmp-4e5f6a7b")));

  // Written and committed only after both clean-ups, so a live file that had been removed by
  // mistake would show here.
  ASSERT_EQ(::write(live->fd(), "live", 4), 4);
  ASSERT_TRUE(live->Commit()) << "the live download's file was left alone";
  EXPECT_EQ(platform::ReadFile(dir_.Path("root/live.txt")).value_or(""), "live");
}

}  // namespace
}  // namespace corvane::mcp
