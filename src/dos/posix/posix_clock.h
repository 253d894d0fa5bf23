// The host's clock, as the FAT backend's images on this host take it.
#pragma once

#include "dos/dos_clock.h"

namespace hueshift::dos {

// The host's clock in local time, clamped to 1980-01-01 .. 2107-12-31.
class HostClock final : public DosClock {
 public:
  DosDateTime now() override;
};

}  // namespace hueshift::dos
