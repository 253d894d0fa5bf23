// The part of a disk image that one volume may use: reads and writes in
// [start, end) of the image, at the image's own offsets, and nothing
// outside it. The FAT backend reaches its image only through one, so that
// the volume of a partition never reads or writes the next partition,
// whatever its boot sector claims.
#pragma once

#include <cstdint>

#include "dos/disk_image.h"

namespace hueshift::dos {

class ImageWindow final : public DiskImage {
 public:
  // `image` must outlive the window.
  ImageWindow(DiskImage& image, uint64_t start, uint64_t end)
      : image_(image), start_(start), end_(end) {}

  // Where the window ends: `end`, or the image's end where that comes first.
  uint64_t size() const override { return image_.size() < end_ ? image_.size() : end_; }
  bool writable() const override { return image_.writable(); }
  bool read(uint64_t offset, void* buffer, std::size_t count) override;
  bool write(uint64_t offset, const void* buffer, std::size_t count) override;
  // The image's own answers: a window is no file of its own.
  OpenRefusal write_refusal() const override { return image_.write_refusal(); }
  bool sync() override { return image_.sync(); }
  uint64_t device() const override { return image_.device(); }
  uint64_t inode() const override { return image_.inode(); }

 private:
  bool inside(uint64_t offset, std::size_t count) const {
    return offset >= start_ && image_range_ok(size(), offset, count);
  }

  DiskImage& image_;
  uint64_t start_;
  uint64_t end_;
};

}  // namespace hueshift::dos
