/*
 * Fills the table to its limit, then frees one slot in the middle to show that its handle is given
 * out again first.
 */
#include "dos/handle_table.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace hueshift::dos {
namespace {

struct Slot {
  bool used = false;
  bool open() const { return used; }
};

TEST(HandleTable, GivesTheLowestFreeHandleFromFiveAndNamesOnlyOpenOnes) {
  HandleTable<Slot> table;
  EXPECT_EQ(table.find(5), nullptr);
  // Twenty slots from handle 5 on end at 24, so 25 is the first handle past the table.
  for (int16_t expected = 5; expected < 25; ++expected) {
    const int16_t handle = table.free_handle();
    ASSERT_EQ(handle, expected);
    table.at(handle).used = true;
    EXPECT_EQ(table.find(handle), &table.at(handle));
  }
  EXPECT_EQ(table.free_handle(), -1);
  for (int16_t outside : {-1, 0, 4, 25, 1000}) EXPECT_EQ(table.find(outside), nullptr) << outside;
  table.at(7).used = false;
  EXPECT_EQ(table.find(7), nullptr);
  EXPECT_EQ(table.free_handle(), 7);
  int open = 0;
  for (const Slot& slot : table) open += slot.open() ? 1 : 0;
  // Twenty taken, less handle 7.
  EXPECT_EQ(open, 19);
}

}  // namespace
}  // namespace hueshift::dos
