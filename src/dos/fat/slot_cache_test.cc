#include "dos/fat/slot_cache.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace hueshift::dos {
namespace {

struct Slot {
  int key = 0;
  uint64_t last_used = 0;
};

// Fills the slot that find names, as the FAT backend's caches do.
Slot& use(SlotCache<Slot>& cache, int key) {
  Slot* victim = nullptr;
  Slot* hit = cache.find([&](const Slot& s) { return s.key == key; }, victim);
  if (hit == nullptr) {
    hit = victim;
    hit->key = key;
  }
  cache.touch(*hit);
  return *hit;
}

TEST(SlotCache, FillsEmptySlotsFirstThenTheLeastRecentlyUsed) {
  SlotCache<Slot> cache(3);
  Slot& a = use(cache, 1);
  Slot& b = use(cache, 2);
  Slot& c = use(cache, 3);
  EXPECT_NE(&a, &b);
  EXPECT_NE(&b, &c);
  EXPECT_EQ(&use(cache, 1), &a);  // a hit: 2 is now the least recently used
  EXPECT_EQ(&use(cache, 4), &b);
  EXPECT_EQ(b.key, 4);
  c.last_used = 0;  // emptied by its owner: never found, and filled first
  Slot* victim = nullptr;
  EXPECT_EQ(cache.find([](const Slot& s) { return s.key == 3; }, victim), nullptr);
  EXPECT_EQ(victim, &c);
}

}  // namespace
}  // namespace hueshift::dos
