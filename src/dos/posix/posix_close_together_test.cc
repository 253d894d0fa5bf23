#include "dos/posix/posix_close_together.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <cerrno>

namespace hueshift::dos {
namespace {

// Few on the calling thread, many on several: each closed once, the list
// emptied; a close that fails is told.
TEST(CloseTogether, ClosesEveryDescriptorOnce) {
  for (const std::size_t count : {0, 1, 31, 64, 300}) {
    std::vector<UniqueFd> fds;
    std::vector<int> numbers;
    for (std::size_t i = 0; i < count; ++i) {
      fds.emplace_back(::open("/dev/null", O_RDONLY | O_CLOEXEC));
      ASSERT_TRUE(fds.back().valid());
      numbers.push_back(fds.back().get());
    }
    EXPECT_TRUE(close_together(fds)) << count;
    EXPECT_TRUE(fds.empty());
    for (const int fd : numbers) {
      errno = 0;
      EXPECT_EQ(::fcntl(fd, F_GETFD), -1) << count;
      EXPECT_EQ(errno, EBADF);
    }
  }
  std::vector<UniqueFd> fds;
  fds.emplace_back(::open("/dev/null", O_RDONLY | O_CLOEXEC));
  fds.emplace_back(1 << 20);  // never open
  EXPECT_FALSE(close_together(fds));
  EXPECT_TRUE(fds.empty());
}

}  // namespace
}  // namespace hueshift::dos
