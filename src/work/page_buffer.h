// The run's one work buffer: a page (or a piece of one) during conversion,
// the whole colour table text while it is parsed. Beside it, the
// converter's run buffer: as many whole pages of a record as it holds move
// in one read and one write, and a file that fits in it is read whole.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace hueshift::work {

inline constexpr std::size_t kPageBufferSize = 11616;
using PageBuffer = std::array<uint8_t, kPageBufferSize>;

// The most that one 16-bit read or write moves, made even: it holds the
// largest page that a header can describe (page sizes are even).
inline constexpr std::size_t kRunBufferSize = 65534;
using RunBuffer = std::array<uint8_t, kRunBufferSize>;

}  // namespace hueshift::work
