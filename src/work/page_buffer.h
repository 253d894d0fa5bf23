// The run's one work buffer: a page (or a piece of one) during conversion,
// the whole colour table text while it is parsed. Beside it is the
// converter's run buffer (run_buffer.h).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace hueshift::work {

inline constexpr std::size_t kPageBufferSize = 11616;
using PageBuffer = std::array<uint8_t, kPageBufferSize>;

}  // namespace hueshift::work
