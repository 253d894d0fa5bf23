// A disk image of any length of which only the written blocks are held,
// for tests and the fuzz target: volumes of many gigabytes (FAT32 with tens
// of millions of clusters) in a few megabytes of memory. Unwritten blocks
// read as zeros. Like every DiskImage, it never changes its length.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>

#include "dos/disk_image.h"

namespace hueshift::dos {

class SparseImage final : public DiskImage {
 public:
  static constexpr std::size_t kBlockBytes = 4096;
  using Block = std::array<uint8_t, kBlockBytes>;

  explicit SparseImage(uint64_t size, bool writable = true) : size_(size), writable_(writable) {}

  uint64_t size() const override { return size_; }
  bool writable() const override { return writable_; }
  bool read(uint64_t offset, void* buffer, std::size_t count) override;
  bool write(uint64_t offset, const void* buffer, std::size_t count) override;

  // Stores bytes as a write would, whether or not the image is writable,
  // and without counting as a write: for building an image.
  bool put(uint64_t offset, const void* buffer, std::size_t count);
  // The byte at `offset` (0 beyond the end).
  uint8_t at(uint64_t offset) const;

  // The blocks held, by block number (offset / kBlockBytes).
  const std::map<uint64_t, Block>& blocks() const { return blocks_; }
  // Writes carried out so far.
  int writes() const { return writes_; }

 private:
  uint64_t size_;
  bool writable_;
  int writes_ = 0;
  std::map<uint64_t, Block> blocks_;
};

}  // namespace hueshift::dos
