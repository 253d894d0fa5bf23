// A disk image in a host file, for the FAT backend.
//
// The image is opened once for the whole run and locked (posix_lock.h) with
// an open file description lock over its whole length and a flock:
// exclusively when it is to be written, shared when it is only read.
// Emulators and virtual machine monitors lock their images one way or the
// other, so an image one of them has open is refused instead of being
// changed under it; and while hueshift holds the locks, none of them can
// open the image. An image without the owner's write bit is not written,
// whoever runs the program (root included), as with host files.
//
// A write never changes the file's length: each one first checks the
// length the file has now (another process may have cut it, the locks being
// advisory) and fails, writing nothing, when it would reach past it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "dos/disk_image.h"
#include "dos/posix/posix_fd.h"

namespace hueshift::dos {

class HostImage final : public DiskImage {
 public:
  enum class OpenResult {
    kOpened,
    kHostError,   // the open or the status failed: see `error`
    kNotAFile,    // not a regular file
    kInUse,       // another process holds a lock that conflicts with ours
    kReadOnly,    // to be written, but the owner's write bit is clear
    kLockFailed,  // the host refused the lock for another reason: `error`
  };

  // Opens and locks `path`, for writing too when `writable`. On kOpened
  // `out` holds the image; otherwise `error` holds the errno value, if any.
  static OpenResult open(const std::string& path, bool writable, std::unique_ptr<HostImage>& out,
                         int& error);

  uint64_t size() const override { return size_; }
  bool writable() const override { return writable_; }
  bool read(uint64_t offset, void* buffer, std::size_t count) override;
  bool write(uint64_t offset, const void* buffer, std::size_t count) override;
  // fsync of the image file, when it was written.
  bool sync() override;
  OpenRefusal write_refusal() const override { return write_refusal_; }

  // The host file's identity, so that two mappings of one file share it.
  uint64_t device() const override { return device_; }
  uint64_t inode() const override { return inode_; }

 private:
  HostImage(UniqueFd fd, uint64_t size, bool writable, uint64_t device, uint64_t inode)
      : fd_(std::move(fd)), size_(size), writable_(writable), device_(device), inode_(inode) {}

  OpenRefusal write_refusal_ = OpenRefusal::kNone;
  UniqueFd fd_;
  bool written_ = false;
  uint64_t size_;
  bool writable_;
  uint64_t device_;
  uint64_t inode_;
};

}  // namespace hueshift::dos
