// What a conversion cut short can have left in a file (journal.h says why
// this tells the job's leavings from a user's work): at each offset, a byte
// that some of the job's conversions since the original, applied in order,
// make of the original's byte there. The re-run checks this before it puts
// the copy back over a file whose conversion was cut short, and huerestore
// before it restores one, or finishes a restore cut short.
#pragma once

#include <array>
#include <bitset>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace hueshift::job {

class CutShortCheck {
 public:
  // `maps`: the map_bytes of the conversions begun since the original was
  // last in the file, in order. A conversion whose map is not known (an
  // older journal's begin, whose map the re-run cannot supply as its own)
  // makes the check known() false: nothing but the original itself passes
  // then.
  explicit CutShortCheck(const std::vector<std::string>& maps);

  bool known() const { return known_; }
  // True when every one of `size` bytes of `now` could have been left by
  // the conversions from the same bytes of `original`.
  bool allows(const uint8_t* original, const uint8_t* now, std::size_t size) const;

 private:
  // reach_[b]: the values the conversions can make of the byte b.
  std::array<std::bitset<256>, 256> reach_{};
  bool known_ = true;
};

}  // namespace hueshift::job
