/*
 * Packs calendar fields and file sizes into the fixed widths of a DOS directory entry, clamping
 * years and sizes that do not fit.
 */
#include "dos/dos_fields.h"

namespace hueshift::dos {

DosStamp pack_dos_stamp(int year, int month, int day, int hour, int minute, int second) {
  constexpr DosStamp kFirst{(0 << 9) | (1 << 5) | 1, 0};
  constexpr DosStamp kLast{(127 << 9) | (12 << 5) | 31, (23 << 11) | (59 << 5) | (58 / 2)};
  if (year < 1980) return kFirst;
  if (year > 2107) return kLast;
  if (second > 59) second = 59;  // a leap second
  DosStamp s;
  s.date = static_cast<uint16_t>(((year - 1980) << 9) | (month << 5) | day);
  // Five bits hold the seconds halved, so 59 is stored as 29, meaning 58.
  s.time = static_cast<uint16_t>((hour << 11) | (minute << 5) | (second / 2));
  return s;
}

uint32_t dos_size(uint64_t size) {
  return size > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(size);
}

}  // namespace hueshift::dos
