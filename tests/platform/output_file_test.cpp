// OutputFile: created under the creation mask or emptied, whole writes, reported failures.
#include "platform/output_file.h"

#include <gtest/gtest.h>

#include "platform/file.h"
#include "support/process_limits.h"
#include "support/temp_dir.h"

namespace corvane::platform {
namespace {

using test::TempDir;

// Writes files through OutputFile in a temporary directory and reads them back by path, so that
// contents are judged apart from the object that wrote them. The failure cases stop at different
// stages: some in Create, one only in Write.
TEST(OutputFileTest, CreatesUnderTheMaskOrTruncates) {
  TempDir tmp;
  test::ScopedUmask mask(022);
  {
    Result<OutputFile> file = OutputFile::Create(tmp.Path("new"));
    ASSERT_TRUE(file) << file.error().message();
    // The explicit length keeps the NUL byte; a plain literal would end after "a".
    ASSERT_TRUE(file->Write(std::string("a\0b", 3)));
    ASSERT_TRUE(file->Close());
    EXPECT_TRUE(file->Close());  // a second close does nothing
  }
  // 0666 without the mask's 022 bits is 0644.
  EXPECT_EQ(test::FileMode(tmp.Path("new")), 0644U);
  EXPECT_EQ(ReadFile(tmp.Path("new")).value(), std::string("a\0b", 3));

  // Longer than "new", so bytes left over without truncation would show in the last comparison.
  test::WriteTestFile(tmp.Path("old"), "a longer old content");
  {
    Result<OutputFile> file = OutputFile::Create(tmp.Path("old"));
    ASSERT_TRUE(file);
    // Emptied at once, before anything is written; closed when it goes.
    EXPECT_EQ(ReadFile(tmp.Path("old")).value(), "");
    ASSERT_TRUE(file->Write("new"));
  }
  EXPECT_EQ(ReadFile(tmp.Path("old")).value(), "new");
}

TEST(OutputFileTest, FailuresNameTheSystemReason) {
  TempDir tmp;
  Result<OutputFile> missing = OutputFile::Create(tmp.Path("no/dir/f"));
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message(),
            "open " + tmp.Path("no/dir/f") + ": no such file or directory");
  Result<OutputFile> nul = OutputFile::Create(std::string("a\0b", 3));
  ASSERT_FALSE(nul);

  // This device opens normally but refuses writes with ENOSPC, so the error must come from Write
  // and not from Create.
  Result<OutputFile> full = OutputFile::Create("/dev/full");
  ASSERT_TRUE(full) << full.error().message();
  Result<void> written = full->Write("x");
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error().message(), "write /dev/full: no space left on device");
}

}  // namespace
}  // namespace corvane::platform
