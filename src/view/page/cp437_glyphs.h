// The PC's CP437 font, 8x16, as libansilove draws it: row by row, bit 7 the
// leftmost pixel. Drawn in 9-pixel cells, the ninth column is background,
// except for 0xC0 to 0xDF (the box characters that join their neighbours),
// where it repeats the eighth.
#pragma once

#include <cstdint>

namespace hueshift::view {

extern const uint8_t kCp437Glyphs[256][16];

}  // namespace hueshift::view
