// Where the FAT backend takes the date and time that it writes into the
// directory entry of a file it has changed, as MS-DOS does on close.
// Tests hand in a fixed clock; the program uses the host's local time
// (posix/posix_clock.h, win/win_clock.h).
#pragma once

#include <cstdint>

namespace hueshift::dos {

struct DosDateTime {
  uint16_t date = 0;  // PackedDate: (year - 1980) * 512 + month * 32 + day
  uint16_t time = 0;  // hour * 2048 + minute * 32 + second / 2
};

class DosClock {
 public:
  DosClock() = default;
  DosClock(const DosClock&) = delete;
  DosClock& operator=(const DosClock&) = delete;
  virtual ~DosClock() = default;
  // The current local date and time.
  virtual DosDateTime now() = 0;
};

// Always the same moment.
class FixedClock final : public DosClock {
 public:
  explicit FixedClock(DosDateTime when) : when_(when) {}
  DosDateTime now() override { return when_; }
  void set(DosDateTime when) { when_ = when; }

 private:
  DosDateTime when_;
};

}  // namespace hueshift::dos
