// The one drive of a backend that shows a single drive whose current
// directory is always its root (a host folder, a disk image, a file
// source): which drive numbers name it, and its sys_current_directory.
#pragma once

#include <cstdint>

namespace hueshift::dos {

class RootDrive {
 public:
  // `letter` is 'A' to 'Z'.
  explicit constexpr RootDrive(char letter) : letter_(letter) {}

  constexpr char letter() const { return letter_; }
  // True when `drive` (0: the current drive, 1: A) is this drive.
  constexpr bool named_by(uint16_t drive) const {
    return drive == 0 || drive == static_cast<uint16_t>(letter_ - 'A' + 1);
  }
  // "D:\" for `drive` into `buffer`, and the final NUL when it is this
  // drive: 0, or kErrInvalidDrive (the buffer then holds the three
  // characters only). A null buffer is an invalid drive.
  uint16_t current_directory(char* buffer, uint16_t drive) const;

 private:
  char letter_;
};

}  // namespace hueshift::dos
