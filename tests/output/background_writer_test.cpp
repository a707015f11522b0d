// BackgroundWriter: what is handed over is written whole and in order, the caller gets an empty
// buffer back each time, and a failed write is reported to the next call, after which nothing
// more is written.
#include "output/background_writer.h"

#include <gtest/gtest.h>

#include <string>

#include "base/writer.h"

namespace corvane::output {
namespace {

// Takes writes until `fail_at` of them were taken, then fails each one.
class FailingWriter final : public Writer {
 public:
  explicit FailingWriter(int fail_at) : fail_at_(fail_at) {}
  Result<void> Write(std::string_view bytes) override {
    if (writes_ == fail_at_) {
      return Fail("no space left on device");
    }
    ++writes_;
    text_.append(bytes);
    return {};
  }
  const std::string& text() const { return text_; }

 private:
  int fail_at_;
  int writes_ = 0;
  std::string text_;
};

TEST(BackgroundWriterTest, WritesWhatItIsHandedInOrder) {
  StringWriter out;
  std::string expected;
  {
    BackgroundWriter writer(out);
    std::string buffer;
    for (int k = 0; k < 500; ++k) {
      buffer.assign(1 + k % 37, static_cast<char>('a' + k % 26));
      expected += buffer;
      ASSERT_TRUE(writer.Hand(buffer));
      EXPECT_TRUE(buffer.empty());
    }
    ASSERT_TRUE(writer.Finish());
    EXPECT_EQ(out.text(), expected);
  }
  EXPECT_EQ(out.text(), expected);
}

TEST(BackgroundWriterTest, AFailedWriteIsReportedAndEndsTheWriting) {
  FailingWriter out(2);
  BackgroundWriter writer(out);
  std::string buffer = "one";
  ASSERT_TRUE(writer.Hand(buffer));
  buffer = "two";
  ASSERT_TRUE(writer.Hand(buffer));
  buffer = "three";  // fails, reported by a later call
  (void)writer.Hand(buffer);
  Result<void> finished = writer.Finish();
  ASSERT_FALSE(finished);
  EXPECT_EQ(finished.error().message(), "no space left on device");
  buffer = "four";
  Result<void> handed = writer.Hand(buffer);
  ASSERT_FALSE(handed);
  EXPECT_EQ(buffer, "four");  // not taken
  EXPECT_EQ(out.text(), "onetwo");
}

}  // namespace
}  // namespace corvane::output
