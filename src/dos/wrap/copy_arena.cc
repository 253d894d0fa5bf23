#include "dos/wrap/copy_arena.h"

#include <algorithm>
#include <cstdlib>

#ifndef _WIN32
#include <sys/mman.h>
#endif

namespace hueshift::dos {
namespace {

constexpr std::size_t kHugePage = std::size_t{2} << 20;
constexpr std::size_t kBlockSize = std::size_t{64} << 20;
constexpr std::size_t kAlignment = 64;

}  // namespace

CopyArena::~CopyArena() {
  for (const Block& block : blocks_) {
#ifndef _WIN32
    ::munmap(block.base, block.size);
#else
    std::free(block.base);
#endif
  }
}

void* CopyArena::map_block(std::size_t size) {
#ifndef _WIN32
  // Over-allocated by a huge page, so that the block can start on one.
  void* raw =
      ::mmap(nullptr, size + kHugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (raw == MAP_FAILED) return nullptr;
  // How far the mapping is from the next huge-page boundary.
  const std::size_t skip = (kHugePage - reinterpret_cast<uintptr_t>(raw) % kHugePage) % kHugePage;
  auto* start = static_cast<uint8_t*>(raw);
  if (skip > 0) ::munmap(start, skip);
  if (kHugePage - skip > 0) ::munmap(start + skip + size, kHugePage - skip);
  void* base = start + skip;
  ::madvise(base, size, MADV_HUGEPAGE);  // a hint: without it, ordinary pages
#else
  void* base = std::malloc(size);
  if (base == nullptr) return nullptr;
#endif
  blocks_.push_back({base, size});
  return base;
}

void* CopyArena::allocate(std::size_t size) {
  size = (std::max<std::size_t>(size, 1) + kAlignment - 1) & ~(kAlignment - 1);
  if (size > left_) {
    // A copy larger than a block gets a block of its own (in whole huge
    // pages); the rest of the current block stays for the next copies.
    if (size > kBlockSize / 4) {
      return map_block((size + kHugePage - 1) & ~(kHugePage - 1));
    }
    auto* block = static_cast<uint8_t*>(map_block(kBlockSize));
    if (block == nullptr) return nullptr;
    next_ = block;
    left_ = kBlockSize;
  }
  void* p = next_;
  next_ += size;
  left_ -= size;
  return p;
}

}  // namespace hueshift::dos
