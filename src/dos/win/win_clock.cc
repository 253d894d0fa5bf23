// The host's clock on Windows: the system time in local time, as the
// backend gives the dates of files.
#include "dos/win/win_clock.h"

#include <windows.h>

#include "dos/win/win_snapshot.h"

namespace hueshift::dos {

DosDateTime WinClock::now() {
  FILETIME now{};
  GetSystemTimeAsFileTime(&now);
  const uint64_t ticks =
      (static_cast<uint64_t>(now.dwHighDateTime) << 32) | static_cast<uint64_t>(now.dwLowDateTime);
  DosDateTime when;
  win_stamp(ticks, when.date, when.time);
  return when;
}

}  // namespace hueshift::dos
