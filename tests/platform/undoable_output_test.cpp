// UndoableOutput: which outputs can take writes back, and taking them back leaves a file as it
// was, whatever it held before the writes.
#include "platform/undoable_output.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

#include "support/temp_dir.h"

namespace corvane::platform {
namespace {

using test::TempDir;
using test::WriteTestFile;

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// A descriptor closed at the end of the scope.
struct Fd {
  explicit Fd(int value) : fd(value) { EXPECT_GE(fd, 0); }
  ~Fd() { ::close(fd); }
  int fd;
};

TEST(UndoableOutputTest, OnlyFilesWrittenAtTheirEndAndTheNullDeviceQualify) {
  TempDir tmp;
  // Each a file of its own: emptying one must not change what the others hold.
  auto file = [&](const char* name, int flags) {
    const std::string path = tmp.Path(name);
    WriteTestFile(path, "before\n");
    return ::open(path.c_str(), flags);
  };
  struct Case {
    const char* name;
    int fd;
    bool undoable;
    bool discards;
  };
  int pipe_fds[2];
  ASSERT_EQ(::pipe(pipe_fds), 0);
  Fd pipe_read(pipe_fds[0]), pipe_write(pipe_fds[1]);
  Fd emptied(file("emptied", O_WRONLY | O_TRUNC));
  Fd appended(file("appended", O_WRONLY | O_APPEND));
  Fd at_start(file("at_start", O_RDWR));  // "1<>file": the old bytes would be overwritten
  Fd read_only(file("read_only", O_RDONLY));
  Fd null(::open("/dev/null", O_WRONLY));
  Fd zero(::open("/dev/zero", O_WRONLY));
  const Case cases[] = {
      {"a file emptied (>)", emptied.fd, true, false},
      {"a file appended to (>>), maybe by others too", appended.fd, false, false},
      {"a file written from its start", at_start.fd, false, false},
      {"a file open for reading only", read_only.fd, false, false},
      {"a pipe", pipe_write.fd, false, false},
      {"the null device", null.fd, true, true},
      {"another device", zero.fd, false, false},
  };
  for (const Case& c : cases) {
    FdWriter writer(c.fd, "/dev/stdout");
    std::optional<UndoableOutput> out = UndoableOutput::Of(writer);
    EXPECT_EQ(out.has_value(), c.undoable) << c.name;
    if (out) {
      EXPECT_EQ(out->discards(), c.discards) << c.name;
    }
  }
  // Standard error on the same file ("> log 2>&1"), even through a descriptor of its own: its
  // lines would land inside the output, and an undo would take them too. Another file is fine.
  Fd same_file(::open(tmp.Path("emptied").c_str(), O_WRONLY));
  Fd other_file(file("other", O_WRONLY | O_APPEND));
  FdWriter writer(emptied.fd, "/dev/stdout");
  EXPECT_FALSE(UndoableOutput::Of(writer, emptied.fd));
  EXPECT_FALSE(UndoableOutput::Of(writer, same_file.fd));
  EXPECT_TRUE(UndoableOutput::Of(writer, other_file.fd));
  EXPECT_TRUE(UndoableOutput::Of(writer, pipe_write.fd));
}

TEST(UndoableOutputTest, WritesCanBeReadBackAndTakenBack) {
  {
    TempDir tmp;
    const std::string path = tmp.Path("out.json");
    WriteTestFile(path, "before\n");
    // As "{ echo before; corvane ...; } > out.json" leaves it for corvane.
    Fd fd(::open(path.c_str(), O_WRONLY));
    ASSERT_EQ(::lseek(fd.fd, 0, SEEK_END), 7);
    FdWriter writer(fd.fd, "/dev/stdout");
    std::optional<UndoableOutput> out = UndoableOutput::Of(writer);
    ASSERT_TRUE(out);
    EXPECT_EQ(out->start(), 7u);
    ASSERT_TRUE(out->Write("{\"a\":"));
    ASSERT_TRUE(out->Write("1}"));
    EXPECT_EQ(out->written(), 7u);
    std::string back(4, '?');
    ASSERT_TRUE(out->ReadBack(2, back.data(), back.size()));
    EXPECT_EQ(back, "a\":1");
    EXPECT_FALSE(out->ReadBack(5, back.data(), back.size())) << "past what was written";

    ASSERT_TRUE(out->Undo());
    EXPECT_EQ(ReadFile(path), "before\n");
    EXPECT_EQ(out->written(), 0u);
    // Written again from where it started, without a hole.
    ASSERT_TRUE(out->Write("[]\n"));
    EXPECT_EQ(ReadFile(path), "before\n[]\n");
  }
}

TEST(UndoableOutputTest, TheNullDeviceTakesEverythingAndGivesNothingBack) {
  Fd fd(::open("/dev/null", O_WRONLY));
  FdWriter writer(fd.fd, "/dev/stdout");
  std::optional<UndoableOutput> out = UndoableOutput::Of(writer);
  ASSERT_TRUE(out);
  ASSERT_TRUE(out->Write("text"));
  char byte = 0;
  EXPECT_FALSE(out->ReadBack(0, &byte, 1));
  EXPECT_TRUE(out->Undo());
}

}  // namespace
}  // namespace corvane::platform
