// A disk image as the FAT backend sees it: bytes read and written at
// offsets, nothing more.
//
// Two kinds exist: `MemoryImage` (bytes held in memory, for tests and the
// fuzz target, testing/memory_image.h) and `HostImage` (a host file,
// posix/posix_image.h). Neither ever
// changes the image's length: a read or write that does not lie wholly
// inside the image fails and moves nothing.
#pragma once

#include <cstddef>
#include <cstdint>

#include "dos/file_query.h"

namespace hueshift::dos {

class DiskImage {
 public:
  DiskImage() = default;
  DiskImage(const DiskImage&) = delete;
  DiskImage& operator=(const DiskImage&) = delete;
  virtual ~DiskImage() = default;

  // The image's length in bytes.
  virtual uint64_t size() const = 0;
  // True when writes may succeed.
  virtual bool writable() const = 0;
  // Reads exactly `count` bytes at `offset`. False (with `buffer` in any
  // state) when they do not all lie in the image or the host fails.
  virtual bool read(uint64_t offset, void* buffer, std::size_t count) = 0;
  // Writes exactly `count` bytes at `offset`. False when the image is not
  // writable, the bytes do not all lie in it, or the host fails (some may
  // then have been written).
  virtual bool write(uint64_t offset, const void* buffer, std::size_t count) = 0;

  // Why this run could not write the image, kNone when it could: for an
  // image opened for reading only, whether an open for writing would have
  // been allowed and found no other process's lock (kImageReadOnly,
  // kImageInUse), so that a reader can tell what a writer would meet.
  virtual OpenRefusal write_refusal() const {
    return writable() ? OpenRefusal::kNone : OpenRefusal::kImageReadOnly;
  }
  // Makes every write so far durable. False when the host reports a
  // failure. The default has nothing to sync.
  virtual bool sync() { return true; }
  // The host file's device and inode; 0 and 0 where there is none.
  virtual uint64_t device() const { return 0; }
  virtual uint64_t inode() const { return 0; }
};

// True when [offset, offset + count) lies inside an image of `size` bytes.
inline bool image_range_ok(uint64_t size, uint64_t offset, std::size_t count) {
  return offset <= size && count <= size - offset;
}

}  // namespace hueshift::dos
