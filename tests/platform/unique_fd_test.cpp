// UniqueFd closes the descriptor it owns exactly once: on destruction or when another replaces
// it, never after Release.
#include "platform/unique_fd.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <utility>

namespace corvane::platform {
namespace {

// F_GETFD fails on a number that is not open. The number may be handed out again by the next open,
// so a test must not open anything between the expected close and this check.
bool isOpen(int fd) { return ::fcntl(fd, F_GETFD) != -1; }

int openNull() { return ::open("/dev/null", O_RDONLY | O_CLOEXEC); }

TEST(UniqueFdTest, ClosesWhatItOwnsWhenItGoesAway) {
  int fd = openNull();
  ASSERT_GE(fd, 0);
  {
    UniqueFd owner(fd);
    EXPECT_EQ(owner.Get(), fd);
    EXPECT_TRUE(isOpen(fd));
  }
  EXPECT_FALSE(isOpen(fd));
}

TEST(UniqueFdTest, AMoveHandsOverWithoutClosing) {
  int fd = openNull();
  ASSERT_GE(fd, 0);
  UniqueFd first(fd);
  UniqueFd second(std::move(first));
  // The source must hold -1, or both destructors would close the same number.
  EXPECT_EQ(first.Get(), -1);  // NOLINT(bugprone-use-after-move): moved-from state is defined
  EXPECT_EQ(second.Get(), fd);
  EXPECT_TRUE(isOpen(fd));
}

TEST(UniqueFdTest, AssigningClosesTheOldDescriptorAndKeepsTheNew) {
  int old_fd = openNull();
  // Both are open before the assignment, so their numbers differ and each can be checked by
  // itself.
  int new_fd = openNull();
  ASSERT_GE(old_fd, 0);
  ASSERT_GE(new_fd, 0);
  UniqueFd owner(old_fd);
  // The temporary dies at the end of this statement; had it kept its number, new_fd would be
  // closed with it.
  owner = UniqueFd(new_fd);
  EXPECT_FALSE(isOpen(old_fd));
  EXPECT_TRUE(isOpen(new_fd));
  EXPECT_EQ(owner.Get(), new_fd);
}

TEST(UniqueFdTest, ReleaseGivesUpOwnership) {
  int fd = openNull();
  ASSERT_GE(fd, 0);
  {
    UniqueFd owner(fd);
    EXPECT_EQ(owner.Release(), fd);
    EXPECT_EQ(owner.Get(), -1);
  }
  EXPECT_TRUE(isOpen(fd));
  ::close(fd);
}

}  // namespace
}  // namespace corvane::platform
