// A disk image in a Windows file, for the FAT backend.
//
// The image is opened once for the whole run with a sharing mode that lets
// others read it but denies every other writer, and locked with LockFileEx
// over its whole length: an exclusive lock when it is to be written, a
// shared one when it is only read. An emulator or virtual machine that has
// the image open for writing makes the open fail (a sharing violation), and
// one that holds a lock on it makes the lock fail; either way the image is
// refused instead of being changed under it. While hueshift holds it, no
// other program can open it for writing. A write never changes the file's
// length: one that would reach past its end fails, writing nothing.
#pragma once

#include <windows.h>

#include <cstdint>
#include <memory>
#include <string>

#include "dos/disk_image.h"

namespace hueshift::dos {

class WinImage final : public DiskImage {
 public:
  enum class OpenResult {
    kOpened,
    kHostError,   // the open or the status failed: see `error`
    kNotAFile,    // not a regular file
    kInUse,       // another program has it open for writing or holds a lock on it
    kLockFailed,  // the host refused the lock for another reason: `error`
  };

  // Opens and locks `path`, for writing too when `writable`. On kOpened
  // `out` holds the image; otherwise `error` holds the Windows error code,
  // if any.
  static OpenResult open(const std::wstring& path, bool writable, std::unique_ptr<WinImage>& out,
                         DWORD& error);

  WinImage(const WinImage&) = delete;
  WinImage& operator=(const WinImage&) = delete;
  ~WinImage() override;

  uint64_t size() const override { return size_; }
  bool writable() const override { return writable_; }
  // Opened for reading (hueview), what a writer would meet: the image
  // file's read-only bit, or another program's lock on it.
  OpenRefusal write_refusal() const override { return write_refusal_; }
  bool read(uint64_t offset, void* buffer, std::size_t count) override;
  bool write(uint64_t offset, const void* buffer, std::size_t count) override;
  // FlushFileBuffers of the image file, when it was written.
  bool sync() override;

 private:
  WinImage(HANDLE handle, uint64_t size, bool writable)
      : handle_(handle), size_(size), writable_(writable) {}

  HANDLE handle_;
  bool written_ = false;
  uint64_t size_;
  bool writable_;
  OpenRefusal write_refusal_ = OpenRefusal::kNone;
};

}  // namespace hueshift::dos
