/*
 * Checks that searches are found by serial, and that a long walk pushes out an unused search but
 * not those of its enclosing directories.
 */
#include "dos/search_memory.h"

#include <gtest/gtest.h>

#include <string>

namespace hueshift::dos {
namespace {

TEST(SearchMemoryTest, KnowsWhereEachRecentSearchRuns) {
  SearchMemory memory;
  memory.remember(1, DirIdentity{7, 100}, "\\");
  memory.remember(2, DirIdentity{7, 200}, "\\A");
  ASSERT_NE(memory.find(1), nullptr);
  EXPECT_EQ(memory.find(1)->path, "\\");
  EXPECT_EQ(memory.find(2)->identity, (DirIdentity{7, 200}));
  EXPECT_EQ(memory.find(3), nullptr);
}

TEST(SearchMemoryTest, ForgetsUnusedSearchesButNotThoseOfTheDirectoriesAboveTheWalk) {
  SearchMemory memory;
  uint32_t serial = 1;
  memory.remember(serial++, DirIdentity{1, 1}, "\\");
  memory.remember(serial++, DirIdentity{1, 2}, "\\TOP");
  memory.remember(serial++, DirIdentity{1, 3}, "\\OTHER");
  // A long walk below \TOP: every search there uses \TOP's and the root's.
  for (int i = 0; i < 3 * static_cast<int>(SearchMemory::kRememberedSearches); ++i) {
    // These 3072 starts share 50 paths but have their own serials, so the table outgrows its limit
    // and is swept.
    memory.remember(serial++, DirIdentity{1, 1000u + i}, "\\TOP\\D" + std::to_string(i % 50));
  }
  EXPECT_NE(memory.find(1), nullptr);
  EXPECT_NE(memory.find(2), nullptr);
  // \OTHER is not above the walk, so its search keeps the age it had from serial 3 and is swept
  // out.
  EXPECT_EQ(memory.find(3), nullptr);
  EXPECT_LE(memory.size(), std::size_t{2} * SearchMemory::kRememberedSearches + 1);
}

}  // namespace
}  // namespace hueshift::dos
