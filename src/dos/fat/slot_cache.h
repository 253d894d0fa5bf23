// A few slots kept by how recently they were used, as the FAT backend keeps
// image blocks, directory chains and name indices: a lookup finds the
// filled slot that holds what it wants, or else names the slot to fill, the
// least recently used (an empty one before any other).
//
// A slot type has `uint64_t last_used`, 0 while the slot is empty; the
// cache sets it (touch) and the owner empties a slot by setting it to 0.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace hueshift::dos {

template <typename Slot>
class SlotCache {
 public:
  explicit SlotCache(std::size_t count) : slots_(count) {}

  // The filled slot that `holds(slot)` accepts, or null; `victim` is then
  // the slot to fill.
  template <typename Holds>
  Slot* find(Holds holds, Slot*& victim) {
    victim = &slots_[0];
    for (Slot& slot : slots_) {
      if (slot.last_used != 0 && holds(slot)) return &slot;
      if (slot.last_used < victim->last_used) victim = &slot;
    }
    return nullptr;
  }

  // Marks `slot` as the one used last.
  void touch(Slot& slot) { slot.last_used = ++tick_; }

  std::vector<Slot>& slots() { return slots_; }

 private:
  std::vector<Slot> slots_;
  uint64_t tick_ = 0;
};

}  // namespace hueshift::dos
