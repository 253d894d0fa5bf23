#include "work/run_buffer.h"

#include <gtest/gtest.h>

#include <cstddef>

namespace hueshift::work {
namespace {

TEST(RunBuffer, GrowsInPowersOfTwoToItsLimitAndKeepsWhatItHas) {
  RunBuffer run(std::size_t{1} << 20);
  EXPECT_EQ(run.size(), 0u);
  EXPECT_EQ(run.data(), nullptr);
  struct Case {
    std::size_t wanted;
    std::size_t size;
  };
  const Case cases[] = {
      {0, 0},              // nothing asked, nothing made
      {1, 65536},          // at least the largest page
      {65536, 65536},      // already there
      {65537, 131072},     // the next power of two
      {4000, 131072},      // never shrinks
      {600000, 1048576},   // up to the limit
      {5000000, 1048576},  // and no further
  };
  for (const Case& c : cases) {
    EXPECT_EQ(run.make_room(c.wanted), c.size) << c.wanted;
    EXPECT_EQ(run.size(), c.size) << c.wanted;
  }
  run.data()[run.size() - 1] = 7;  // the room is there
}

TEST(RunBuffer, ALimitIsEvenAndHoldsTheLargestPage) {
  EXPECT_EQ(RunBuffer(10).limit(), kRunBufferMinimum);
  EXPECT_EQ(RunBuffer(100001).limit(), 100000u);
  RunBuffer small(kRunBufferMinimum);
  EXPECT_EQ(small.make_room(70000), kRunBufferMinimum);
  EXPECT_EQ(RunBuffer().limit(), kRunBufferLimit);
}

}  // namespace
}  // namespace hueshift::work
