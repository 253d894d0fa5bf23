// The host's clock on Windows, as the FAT backend's images take it.
#pragma once

#include "dos/dos_clock.h"

namespace hueshift::dos {

// The system time in local time, clamped to 1980-01-01 .. 2107-12-31.
class WinClock final : public DosClock {
 public:
  DosDateTime now() override;
};

}  // namespace hueshift::dos
