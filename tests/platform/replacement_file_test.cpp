// ReplacementFile: the target stays as it was until a whole new file is renamed over it; targets
// that cannot be replaced fail before anything is created.
#include "platform/replacement_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/file.h"
#include "support/process_limits.h"
#include "support/temp_dir.h"

namespace corvane::platform {
namespace {

using test::FileSizeLimit;
using test::NamesIn;
using test::ScopedUmask;
using test::TempDir;
using test::WriteTestFile;

// Follows a ReplacementFile through its life: Create checks the target and opens a temporary file
// beside it, Write fills that file, and Commit renames it over the target, while Discard or
// destruction removes it. The tests compare the target's content and mode at these points and list
// the directory to show that no temporary name remains.
TEST(ReplacementFileTest, ANewFileAppearsWholeWithThePlainCreateMode) {
  ScopedUmask mask(027);
  TempDir tmp;
  const std::string path = tmp.Path("out.bin");
  Result<ReplacementFile> file = ReplacementFile::Create(path, 0666);
  ASSERT_TRUE(file) << file.error().message();
  ASSERT_TRUE(file->Write("first "));
  ASSERT_TRUE(file->Write("second"));
  // Until the commit only the private temporary file exists, beside the target.
  EXPECT_FALSE(std::filesystem::exists(path));
  const std::string temp = file->temporary_path();
  // The temporary file must share the target's directory, because a rename cannot cross file
  // systems.
  EXPECT_EQ(std::filesystem::path(temp).parent_path(), std::filesystem::path(tmp.path()));
  EXPECT_EQ(test::FileMode(temp), 0600u);

  ASSERT_TRUE(file->Commit());
  EXPECT_EQ(ReadFile(path).value(), "first second");
  // 0666 & ~027 is 0640: the requested mode is cut by the umask as for a plain create, and the
  // temporary file's 0600 does not survive the commit.
  EXPECT_EQ(test::FileMode(path), 0640u);
  EXPECT_EQ(NamesIn(tmp.path()), std::vector<std::string>{"out.bin"});
}

TEST(ReplacementFileTest, AnExistingFileKeepsItsContentUntilTheCommitAndItsModeAfter) {
  ScopedUmask mask(022);
  TempDir tmp;
  const std::string path = tmp.Path("report.pdf");
  WriteTestFile(path, "old report");
  // 0604 is neither the 0644 a new file would get under this umask nor the temporary file's 0600,
  // so only a mode taken over from the old file passes.
  ASSERT_EQ(::chmod(path.c_str(), 0604), 0);
  Result<ReplacementFile> file = ReplacementFile::Create(path, 0666);
  ASSERT_TRUE(file) << file.error().message();
  ASSERT_TRUE(file->Write("new"));
  EXPECT_EQ(ReadFile(path).value(), "old report");
  ASSERT_TRUE(file->Commit());
  EXPECT_EQ(ReadFile(path).value(), "new");
  EXPECT_EQ(test::FileMode(path), 0604u);
}

TEST(ReplacementFileTest, DiscardingLeavesTheTargetAndNoTemporaryFile) {
  TempDir tmp;
  const std::string path = tmp.Path("report.pdf");
  WriteTestFile(path, "old report");
  {
    Result<ReplacementFile> dropped = ReplacementFile::Create(path, 0666);
    ASSERT_TRUE(dropped);
    ASSERT_TRUE(dropped->Write("partial"));
  }  // gone without a commit
  Result<ReplacementFile> discarded = ReplacementFile::Create(path, 0666);
  ASSERT_TRUE(discarded);
  ASSERT_TRUE(discarded->Write("partial"));
  // The object is still alive when the directory is listed below, so the removal is the work of
  // Discard and not of the destructor.
  discarded->Discard();
  EXPECT_EQ(ReadFile(path).value(), "old report");
  EXPECT_EQ(NamesIn(tmp.path()), std::vector<std::string>{"report.pdf"});
}

TEST(ReplacementFileTest, AFailedWriteLeavesTheTarget) {
  TempDir tmp;
  const std::string path = tmp.Path("report.pdf");
  WriteTestFile(path, "old report");
  Result<ReplacementFile> file = ReplacementFile::Create(path, 0666);
  ASSERT_TRUE(file);
  // The lambda confines the limit to the one write, so that the discard and the checks after it
  // run without it.
  Result<void> written = [&] {
    FileSizeLimit limit(4);  // as if the disk filled up after four bytes
    return file->Write(std::string(100, 'n'));
  }();
  ASSERT_FALSE(written);
  // The message names the target the caller asked for, not the temporary file that was being
  // written.
  EXPECT_EQ(written.error().message(), "write " + path + ": file too large");
  file->Discard();
  EXPECT_EQ(ReadFile(path).value(), "old report");
  EXPECT_EQ(NamesIn(tmp.path()), std::vector<std::string>{"report.pdf"});
}

TEST(ReplacementFileTest, TargetsThatCannotBeReplacedFailBeforeAnythingIsCreated) {
  TempDir tmp;
  std::filesystem::create_directory(tmp.Path("dir"));
  ASSERT_EQ(::mkfifo(tmp.Path("fifo").c_str(), 0600), 0);
  // A relative link target resolves from the link's own directory, so this names the directory
  // created above.
  std::filesystem::create_symlink("dir", tmp.Path("link-to-dir"));
  const std::string not_regular =
      ": not a regular file, so it cannot be replaced by a rename (write to standard output and "
      "redirect it instead)";
  struct Case {
    std::string path, message;
  };
  // The last path holds a NUL byte, so both strings carry explicit lengths: 3 for the path and 26
  // for the message. Without them, the strings would end at the NUL and the case would test plain
  // "a".
  const Case cases[] = {
      {tmp.Path("no/such/dir/f"),
       "open " + tmp.Path("no/such/dir/f") + ": no such file or directory"},
      {tmp.Path("dir"), "open " + tmp.Path("dir") + ": is a directory"},
      {tmp.Path("link-to-dir"), "open " + tmp.Path("link-to-dir") + ": is a directory"},
      {tmp.Path("fifo"), "open " + tmp.Path("fifo") + not_regular},
      {"/dev/full", "open /dev/full" + not_regular},
      {"/dev/null", "open /dev/null" + not_regular},
      {std::string("a\0b", 3), std::string("open a\0b: invalid argument", 26)},
  };
  for (const Case& c : cases) {
    Result<ReplacementFile> file = ReplacementFile::Create(c.path, 0666);
    ASSERT_FALSE(file) << c.path;
    EXPECT_EQ(file.error().message(), c.message);
  }
  // The extra parentheses keep the macro from splitting its arguments at the commas in the braces.
  EXPECT_EQ(NamesIn(tmp.path()), (std::vector<std::string>{"dir", "fifo", "link-to-dir"}));
  // The listing above does not look inside "dir", where a temporary file for either directory case
  // could have landed.
  EXPECT_TRUE(std::filesystem::is_empty(tmp.Path("dir")));
}

TEST(ReplacementFileTest, AReadOnlyFileIsNotReplacedBehindItsBack) {
  if (::geteuid() == 0) GTEST_SKIP() << "root may write any file";
  TempDir tmp;
  const std::string path = tmp.Path("kept.txt");
  WriteTestFile(path, "kept");
  // A rename needs write permission on the directory only and would succeed here, so Create has to
  // check the file's own permission and refuse.
  ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
  Result<ReplacementFile> file = ReplacementFile::Create(path, 0666);
  ASSERT_FALSE(file);
  EXPECT_EQ(file.error().message(), "open " + path + ": permission denied");
  EXPECT_EQ(NamesIn(tmp.path()), std::vector<std::string>{"kept.txt"});
}

}  // namespace
}  // namespace corvane::platform
