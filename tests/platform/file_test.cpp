// File helpers: whole reads, atomic replacement (permissions, links, failures), directories.
#include "platform/file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "support/process_limits.h"
#include "support/temp_dir.h"

namespace corvane::platform {
namespace {

using test::FileSizeLimit;
using test::NamesIn;
using test::ScopedUmask;
using test::TempDir;
using test::WriteTestFile;

TEST(ReadFileTest, ReadsBytesAndReportsSystemErrors) {
  TempDir tmp;
  // The length is given because the literal holds a NUL byte, which would otherwise end the string
  // after "a". The last byte, 0xff, is not valid UTF-8 and must come through unchanged.
  std::string bytes("a\0b\n\xff", 5);
  WriteTestFile(tmp.Path("f"), bytes);
  EXPECT_EQ(ReadFile(tmp.Path("f")).value(), bytes);

  Result<std::string> missing = ReadFile(tmp.Path("none"));
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message(), "open " + tmp.Path("none") + ": no such file or directory");

  // A directory can be opened for reading and fails only when read, hence "read" here and "open"
  // for the missing file.
  Result<std::string> dir = ReadFile(tmp.path());
  ASSERT_FALSE(dir);
  EXPECT_EQ(dir.error().message(), "read " + tmp.path() + ": is a directory");

  // A system call would see this name end at the NUL and open "a" instead, so it must be refused
  // whole.
  Result<std::string> nul = ReadFile(std::string("a\0b", 3));
  ASSERT_FALSE(nul);
  EXPECT_NE(nul.error().message().find("invalid argument"), std::string::npos);
}

TEST(WriteFileAtomicTest, CreatesFileWithPermissionsUnderMask) {
  ScopedUmask mask(022);
  TempDir tmp;
  ASSERT_TRUE(WriteFileAtomic(tmp.Path("new.json"), "content\n", 0600));
  EXPECT_EQ(ReadFile(tmp.Path("new.json")).value(), "content\n");
  EXPECT_EQ(test::FileMode(tmp.Path("new.json")), 0600u);

  // The mask applies to a new file: 0644 & ~0177 = 0600.
  ScopedUmask strict(0177);
  ASSERT_TRUE(WriteFileAtomic(tmp.Path("masked"), "x", 0644));
  EXPECT_EQ(test::FileMode(tmp.Path("masked")), 0600u);
  // The full listing also proves that no temporary file stays behind.
  EXPECT_EQ(NamesIn(tmp.path()), (std::vector<std::string>{"masked", "new.json"}));
}

TEST(WriteFileAtomicTest, ReplacesWholeAndKeepsExistingPermissions) {
  TempDir tmp;
  std::string path = tmp.Path("f");
  WriteTestFile(path, "a much longer old content\n");
  ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
  // The permissions passed are for a new file only: the existing 0640 wins over 0600. The shorter
  // content shows that no tail of the old text remains.
  ASSERT_TRUE(WriteFileAtomic(path, "new", 0600));
  EXPECT_EQ(ReadFile(path).value(), "new");
  EXPECT_EQ(test::FileMode(path), 0640u);
}

TEST(WriteFileAtomicTest, WritesThroughSymbolicLinks) {
  TempDir tmp;
  std::filesystem::create_directories(tmp.Path("dotfiles"));
  std::filesystem::create_directories(tmp.Path("cfg"));
  WriteTestFile(tmp.Path("dotfiles/dev.json"), "old");
  // A mode unlike the 0600 asked below, to show that permissions are kept from the file at the end
  // of the links and not from a link.
  ASSERT_EQ(::chmod(tmp.Path("dotfiles/dev.json").c_str(), 0604), 0);
  // A relative link, resolved against the link's own directory, through a second link.
  std::filesystem::create_symlink("../dotfiles/dev.json", tmp.Path("cfg/hop.json"));
  // The chain is cfg/dev.json to cfg/hop.json to dotfiles/dev.json. Taken from the working
  // directory instead of cfg, neither relative target would be found.
  std::filesystem::create_symlink("hop.json", tmp.Path("cfg/dev.json"));

  ASSERT_TRUE(WriteFileAtomic(tmp.Path("cfg/dev.json"), "new", 0600));
  // Renaming onto the given path would replace the link by a plain file, so both links are checked
  // as well as the content.
  EXPECT_TRUE(std::filesystem::is_symlink(tmp.Path("cfg/dev.json")));
  EXPECT_TRUE(std::filesystem::is_symlink(tmp.Path("cfg/hop.json")));
  EXPECT_EQ(ReadFile(tmp.Path("dotfiles/dev.json")).value(), "new");
  EXPECT_EQ(test::FileMode(tmp.Path("dotfiles/dev.json")), 0604u);
  EXPECT_EQ(NamesIn(tmp.Path("dotfiles")), std::vector<std::string>{"dev.json"});

  // A dangling link gets the file it names created.
  std::filesystem::create_symlink(tmp.Path("dotfiles/app.json"), tmp.Path("cfg/app.json"));
  ASSERT_TRUE(WriteFileAtomic(tmp.Path("cfg/app.json"), "app", 0600));
  EXPECT_TRUE(std::filesystem::is_symlink(tmp.Path("cfg/app.json")));
  EXPECT_EQ(ReadFile(tmp.Path("dotfiles/app.json")).value(), "app");

  // A link that names itself: following it must end with an error, not run forever.
  std::filesystem::create_symlink("loop", tmp.Path("cfg/loop"));
  Result<void> looped = WriteFileAtomic(tmp.Path("cfg/loop"), "x", 0600);
  ASSERT_FALSE(looped);
  EXPECT_EQ(looped.error().message(),
            "open " + tmp.Path("cfg/loop") + ": too many levels of symbolic links");
}

TEST(WriteFileAtomicTest, FailedWriteLeavesOldFileAndNoTemporary) {
  TempDir tmp;
  std::string path = tmp.Path("dev.json");
  WriteTestFile(path, "old content\n");
  // The lambda ends the limit before the checks, so that it covers the write alone and not what
  // the test itself may write.
  Result<void> written = [&] {
    FileSizeLimit limit(4);  // as if the disk filled up after four bytes
    return WriteFileAtomic(path, std::string(100, 'n'), 0600);
  }();
  ASSERT_FALSE(written);
  // The error names the file the caller asked for, not the temporary one that ran into the limit.
  EXPECT_EQ(written.error().message(), "write " + path + ": file too large");
  EXPECT_EQ(ReadFile(path).value(), "old content\n");
  // The partly written temporary file must be removed on failure, or each failed write would leave
  // one more.
  EXPECT_EQ(NamesIn(tmp.path()), std::vector<std::string>{"dev.json"});
}

TEST(WriteFileAtomicTest, ReportsTheTargetPathOnFailure) {
  TempDir tmp;
  // Missing parents are an error: the write does not create directories, which is the work of
  // MakeDirs.
  Result<void> missing_dir = WriteFileAtomic(tmp.Path("no/f.json"), "x", 0600);
  ASSERT_FALSE(missing_dir);
  EXPECT_EQ(missing_dir.error().message(),
            "open " + tmp.Path("no/f.json") + ": no such file or directory");

  // The directory has an entry, so the check after the failed write can show that its contents are
  // untouched.
  std::filesystem::create_directories(tmp.Path("d.json/inner"));
  Result<void> onto_dir = WriteFileAtomic(tmp.Path("d.json"), "x", 0600);
  ASSERT_FALSE(onto_dir);
  EXPECT_EQ(onto_dir.error().message(), "open " + tmp.Path("d.json") + ": is a directory");
  EXPECT_TRUE(std::filesystem::is_directory(tmp.Path("d.json/inner")));
  EXPECT_EQ(NamesIn(tmp.path()), std::vector<std::string>{"d.json"});
}

TEST(WriteFileAtomicTest, ReadOnlyDirectoryLeavesOldFile) {
  if (::geteuid() == 0) GTEST_SKIP() << "root ignores directory permissions";
  TempDir tmp;
  std::string path = tmp.Path("dev.json");
  WriteTestFile(path, "old");
  // Without write permission on the directory no temporary file can be created in it, so the write
  // fails although the target itself is writable.
  ASSERT_EQ(::chmod(tmp.path().c_str(), 0500), 0);
  Result<void> written = WriteFileAtomic(path, "new", 0600);
  ::chmod(tmp.path().c_str(), 0700);
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error().message(), "open " + path + ": permission denied");
  EXPECT_EQ(ReadFile(path).value(), "old");
}

TEST(MakeDirsTest, CreatesParentsAndKeepsExisting) {
  ScopedUmask mask(022);
  TempDir tmp;
  // The trailing slash is accepted, and the parents made on the way get the asked 0700 too, not a
  // default mode.
  ASSERT_TRUE(MakeDirs(tmp.Path("a/b/c/"), 0700));
  EXPECT_EQ(test::FileMode(tmp.Path("a")), 0700u);
  EXPECT_EQ(test::FileMode(tmp.Path("a/b/c")), 0700u);

  // An existing directory counts as success and keeps its mode: 0755 is not tightened to 0700.
  ASSERT_EQ(::chmod(tmp.Path("a").c_str(), 0755), 0);
  ASSERT_TRUE(MakeDirs(tmp.Path("a"), 0700));
  EXPECT_EQ(test::FileMode(tmp.Path("a")), 0755u);

  WriteTestFile(tmp.Path("file"), "");
  Result<void> blocked = MakeDirs(tmp.Path("file"), 0700);
  ASSERT_FALSE(blocked);
  EXPECT_EQ(blocked.error().message(), "mkdir " + tmp.Path("file") + ": not a directory");
  // The message names the component that blocks the way, "file", not the whole path asked for.
  Result<void> below = MakeDirs(tmp.Path("file/sub"), 0700);
  ASSERT_FALSE(below);
  EXPECT_EQ(below.error().message(), "mkdir " + tmp.Path("file") + ": not a directory");
}

TEST(ReadDirTest, ListsEntriesWithoutFollowingLinks) {
  TempDir tmp;
  WriteTestFile(tmp.Path("f.json"), "");
  std::filesystem::create_directories(tmp.Path("d.json"));
  // The link leads to a directory but is listed with is_dir false, so a caller descending by that
  // flag does not leave the tree through a link.
  std::filesystem::create_directory_symlink(tmp.Path("d.json"), tmp.Path("link.json"));
  Result<std::vector<DirEntry>> entries = ReadDir(tmp.path(), IfMissing::kFail);
  ASSERT_TRUE(entries);
  std::vector<std::pair<std::string, bool>> got;
  for (const DirEntry& e : *entries) got.emplace_back(e.name, e.is_dir);
  // The system returns entries in no fixed order, so they are sorted before comparing.
  std::sort(got.begin(), got.end());
  EXPECT_EQ(got, (std::vector<std::pair<std::string, bool>>{
                     {"d.json", true}, {"f.json", false}, {"link.json", false}}));
}

TEST(ReadDirTest, MissingDirectoryIsEmptyOnlyWhenAsked) {
  TempDir tmp;
  // The parent is missing as well, which counts as a missing directory too.
  std::string missing = tmp.Path("no/such");
  Result<std::vector<DirEntry>> empty = ReadDir(missing, IfMissing::kEmpty);
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->empty());
  Result<std::vector<DirEntry>> failed = ReadDir(missing, IfMissing::kFail);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message(), "open " + missing + ": no such file or directory");

  WriteTestFile(tmp.Path("file"), "");
  // kEmpty excuses only a missing directory: a path that exists but is a file still fails.
  Result<std::vector<DirEntry>> not_dir = ReadDir(tmp.Path("file"), IfMissing::kEmpty);
  ASSERT_FALSE(not_dir);
  EXPECT_EQ(not_dir.error().message(), "open " + tmp.Path("file") + ": not a directory");
}

TEST(RemoveFileTest, RemovesOrReports) {
  TempDir tmp;
  WriteTestFile(tmp.Path("f"), "");
  ASSERT_TRUE(RemoveFile(tmp.Path("f")));
  EXPECT_FALSE(std::filesystem::exists(tmp.Path("f")));
  // Removing a file that is already gone is an error, so a caller that does not mind must handle
  // it.
  Result<void> again = RemoveFile(tmp.Path("f"));
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().message(), "remove " + tmp.Path("f") + ": no such file or directory");
}

}  // namespace
}  // namespace corvane::platform
