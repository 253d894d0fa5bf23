#include "job/cut_short.h"

#include "job/journal.h"

namespace hueshift::job {

CutShortCheck::CutShortCheck(const std::vector<std::string>& maps) {
  for (std::size_t b = 0; b < reach_.size(); ++b) reach_[b].set(b);
  for (const std::string& hex : maps) {
    std::array<uint8_t, 256> map{};
    if (!map_from_hex(hex, map)) {
      known_ = false;
      continue;
    }
    // Each conversion may have rewritten a byte or not (cut short before
    // it, or not an attribute byte).
    for (auto& values : reach_) {
      const std::bitset<256> before = values;
      for (std::size_t v = 0; v < 256; ++v) {
        if (before.test(v)) values.set(map[v]);
      }
    }
  }
}

bool CutShortCheck::allows(const uint8_t* original, const uint8_t* now, std::size_t size) const {
  for (std::size_t i = 0; i < size; ++i) {
    if (original[i] == now[i]) continue;
    if (!known_ || !reach_[original[i]].test(now[i])) return false;
  }
  return true;
}

}  // namespace hueshift::job
