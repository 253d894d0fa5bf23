// A disk image held in memory, for tests and the fuzz target: the bytes of
// the image, and a count of the writes made to it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "dos/disk_image.h"

namespace hueshift::dos {

class MemoryImage final : public DiskImage {
 public:
  explicit MemoryImage(std::vector<uint8_t> bytes, bool writable = true)
      : bytes_(std::move(bytes)), writable_(writable) {}

  uint64_t size() const override { return bytes_.size(); }
  bool writable() const override { return writable_; }
  bool read(uint64_t offset, void* buffer, std::size_t count) override;
  bool write(uint64_t offset, const void* buffer, std::size_t count) override;

  const std::vector<uint8_t>& bytes() const { return bytes_; }
  std::vector<uint8_t>& bytes() { return bytes_; }
  // Writes carried out so far.
  int writes() const { return writes_; }

 private:
  std::vector<uint8_t> bytes_;
  bool writable_;
  int writes_ = 0;
};

}  // namespace hueshift::dos
