#include "dos/host_search_state.h"

namespace hueshift::dos {
namespace {

// A rotating sum: unlike a plain XOR it notices swapped bytes, and an
// all-zero record does not pass (the seed is not zero).
uint8_t check_byte(const ReservedBytes& bytes) {
  unsigned sum = 0xA5;
  for (int i = 1; i < 20; ++i) {
    sum = ((sum << 1) | (sum >> 7)) & 0xFFu;
    sum = (sum + bytes[i]) & 0xFFu;
  }
  return static_cast<uint8_t>(sum);
}

void put(ReservedBytes& out, int at, int width, uint32_t v) {
  for (int i = 0; i < width; ++i) out[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

uint32_t get(const ReservedBytes& in, int at, int width) {
  uint32_t v = 0;
  for (int i = 0; i < width; ++i) v |= static_cast<uint32_t>(in[at + i]) << (8 * i);
  return v;
}

}  // namespace

void encode_search_state(const SearchState& state, ReservedBytes& out) {
  for (int i = 0; i < 11; ++i) out[1 + i] = static_cast<uint8_t>(state.pattern[i]);
  out[12] = state.mask;
  put(out, 13, 4, state.next_index);
  put(out, 17, 3, state.serial & kMaxSearchSerial);
  out[20] = check_byte(out);
}

bool decode_search_state(const ReservedBytes& bytes, SearchState& state) {
  if (bytes[20] != check_byte(bytes)) return false;
  for (int i = 0; i < 11; ++i) state.pattern[i] = static_cast<char>(bytes[1 + i]);
  state.mask = bytes[12];
  state.next_index = get(bytes, 13, 4);
  state.serial = get(bytes, 17, 3);
  return state.serial != 0;
}

}  // namespace hueshift::dos
