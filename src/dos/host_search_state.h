// The state of a host directory search, as it lives in the 21 reserved bytes
// of the find record.
//
// Layout (multi-byte fields little-endian):
//   0      not used here: the drive byte of the find record (dos.h), which
//          a router of drive letters fills
//   1..11  the name pattern in its 11-byte form ('?' for wild positions)
//   12     the attribute mask (low byte; every bit a search uses is there)
//   13..16 the index, in the snapshot's directory order, of the next entry
//          to look at
//   17..19 the snapshot's serial number (24 bits): it names both the
//          snapshot and its generation (a dropped and retaken snapshot
//          keeps its serial); 0 is never used. Serials wrap after 2^24 - 1
//          searches, long after any search they named has been forgotten
//   20     a check byte over bytes 1..19, so that a record no search has
//          filled (all zero, or stale garbage) is not taken for a search
// Nothing else is needed: a copy of the record resumes the search.
#pragma once

#include <array>
#include <cstdint>

#include "dos/dos_name.h"

namespace hueshift::dos {

struct SearchState {
  FcbName pattern{};
  uint8_t mask = 0;
  uint32_t next_index = 0;
  uint32_t serial = 0;
};

using ReservedBytes = std::array<uint8_t, 21>;

// The largest serial; the one after it is 1.
inline constexpr uint32_t kMaxSearchSerial = 0xFFFFFF;

// Writes bytes 1 to 20; byte 0 is left as it is.
void encode_search_state(const SearchState& state, ReservedBytes& out);

// Returns false (leaving `state` unspecified) when the bytes hold no search:
// a wrong check byte or serial 0.
bool decode_search_state(const ReservedBytes& bytes, SearchState& state);

}  // namespace hueshift::dos
