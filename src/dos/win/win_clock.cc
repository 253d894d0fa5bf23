// The host's clock on Windows: the system time in local time, as the
// backend gives the dates of files.
#include <windows.h>

#include "dos/dos_clock.h"
#include "dos/win/win_snapshot.h"

namespace hueshift::dos {

DosDateTime HostClock::now() {
  FILETIME now{};
  GetSystemTimeAsFileTime(&now);
  const uint64_t ticks =
      (static_cast<uint64_t>(now.dwHighDateTime) << 32) | static_cast<uint64_t>(now.dwLowDateTime);
  DosDateTime when;
  win_stamp(ticks, when.date, when.time);
  return when;
}

}  // namespace hueshift::dos
