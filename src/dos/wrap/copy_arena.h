// Where the copy-on-write view keeps the copies of the files it writes: large
// blocks of memory, handed out one after the other and given back only all
// together when the arena goes. On Linux the blocks ask for transparent huge
// pages, so that filling a copy costs a page fault per 2 MiB instead of one
// per 4 KiB; a copy of a file is then the only cost of keeping it.
// ArenaAllocator puts a std::vector's bytes there (or, made without an
// arena, in ordinary memory), so the copies stay plain vectors; a vector
// grown by resize() is not cleared first.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <utility>
#include <vector>

namespace hueshift::dos {

class CopyArena {
 public:
  CopyArena() = default;
  CopyArena(const CopyArena&) = delete;
  CopyArena& operator=(const CopyArena&) = delete;
  ~CopyArena();

  // `size` bytes aligned for any type, valid until the arena goes; null
  // when memory runs out.
  void* allocate(std::size_t size);

 private:
  struct Block {
    void* base = nullptr;
    std::size_t size = 0;
  };
  void* map_block(std::size_t size);

  std::vector<Block> blocks_;
  uint8_t* next_ = nullptr;  // the unused rest of the last block
  std::size_t left_ = 0;
};

template <typename T>
struct ArenaAllocator {
  using value_type = T;
  // Copies of a container take its arena along.
  using propagate_on_container_copy_assignment = std::true_type;
  using propagate_on_container_move_assignment = std::true_type;
  using propagate_on_container_swap = std::true_type;

  ArenaAllocator() = default;
  explicit ArenaAllocator(CopyArena* a) : arena(a) {}
  template <typename U>
  explicit ArenaAllocator(const ArenaAllocator<U>& other) : arena(other.arena) {}

  T* allocate(std::size_t n) {
    if (arena == nullptr) return std::allocator<T>().allocate(n);
    void* p = arena->allocate(n * sizeof(T));
    // No block to be had: ordinary memory, which (like the arena's) is
    // given back only at the end.
    if (p == nullptr) return std::allocator<T>().allocate(n);
    return static_cast<T*>(p);
  }
  // An element made without a value is left as the memory holds it: a
  // copy's bytes are all written before they are read (cow_dos.cc clears
  // the gaps itself), so growing a copy clears nothing it is about to fill.
  template <typename U>
  void construct(U* p) noexcept {
    ::new (static_cast<void*>(p)) U;
  }
  template <typename U, typename... Args>
  void construct(U* p, Args&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }
  void deallocate(T* p, std::size_t n) {
    if (arena == nullptr) std::allocator<T>().deallocate(p, n);
    // In an arena: given back when the arena goes.
  }
  bool operator==(const ArenaAllocator& other) const { return arena == other.arena; }

  CopyArena* arena = nullptr;
};

}  // namespace hueshift::dos
