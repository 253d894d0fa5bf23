/*
 * Reads the host's current time and packs it into DOS form through dos_stamp.
 */
#include "dos/posix/posix_clock.h"

#include <ctime>

#include "dos/posix/posix_attributes.h"

namespace hueshift::dos {

DosDateTime HostClock::now() {
  const DosStamp stamp = dos_stamp(static_cast<int64_t>(std::time(nullptr)));
  return DosDateTime{stamp.date, stamp.time};
}

}  // namespace hueshift::dos
