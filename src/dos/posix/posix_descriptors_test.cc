#include "dos/posix/posix_descriptors.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

namespace hueshift::dos {
namespace {

// The soft limit is raised towards the hard one as far as asked, never
// lowered, and never beyond the hard one.
TEST(DescriptorLimit, RaisesTheSoftLimitTowardsTheHardOne) {
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
  if (saved.rlim_max != RLIM_INFINITY && saved.rlim_max < 600) GTEST_SKIP() << "hard limit too low";
  rlimit soft = saved;
  soft.rlim_cur = 300;
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &soft), 0);
  EXPECT_EQ(descriptor_limit(500), 500u);
  EXPECT_EQ(descriptor_limit(400), 500u);  // not lowered
  rlimit now{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &now), 0);
  EXPECT_EQ(now.rlim_cur, 500u);
  if (saved.rlim_max != RLIM_INFINITY) {
    EXPECT_EQ(descriptor_limit(static_cast<std::size_t>(saved.rlim_max) + 100),
              static_cast<std::size_t>(saved.rlim_max));
  }
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &saved), 0);
}

}  // namespace
}  // namespace hueshift::dos
