// The date, time and size fields of a DOS directory entry, as every host
// backend fills them from its own file times and sizes.
#pragma once

#include <cstdint>

namespace hueshift::dos {

struct DosStamp {
  uint16_t date = 0;  // PackedDate: (year - 1980) * 512 + month * 32 + day
  uint16_t time = 0;  // hour * 2048 + minute * 32 + second / 2
};

// The stamp of a local date and time (month and day from 1, a second of 60
// counts as 59), clamped to 1980-01-01 00:00:00 .. 2107-12-31 23:59:58.
DosStamp pack_dos_stamp(int year, int month, int day, int hour, int minute, int second);

// A size as the 32-bit size field holds it: 0xFFFFFFFF when larger.
uint32_t dos_size(uint64_t size);

}  // namespace hueshift::dos
