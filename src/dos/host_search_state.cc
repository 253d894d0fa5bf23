#include "dos/host_search_state.h"

namespace hueshift::dos {
namespace {

// A rotating sum: unlike a plain XOR it notices swapped bytes, and an
// all-zero record does not pass (the seed is not zero).
uint8_t check_byte(const ReservedBytes& bytes) {
  unsigned sum = 0xA5;
  for (int i = 0; i < 20; ++i) {
    sum = ((sum << 1) | (sum >> 7)) & 0xFFu;
    sum = (sum + bytes[i]) & 0xFFu;
  }
  return static_cast<uint8_t>(sum);
}

void put32(ReservedBytes& out, int at, uint32_t v) {
  for (int i = 0; i < 4; ++i) out[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

uint32_t get32(const ReservedBytes& in, int at) {
  uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(in[at + i]) << (8 * i);
  return v;
}

}  // namespace

void encode_search_state(const SearchState& state, ReservedBytes& out) {
  for (int i = 0; i < 11; ++i) out[i] = static_cast<uint8_t>(state.pattern[i]);
  out[11] = state.mask;
  put32(out, 12, state.next_index);
  put32(out, 16, state.serial);
  out[20] = check_byte(out);
}

bool decode_search_state(const ReservedBytes& bytes, SearchState& state) {
  if (bytes[20] != check_byte(bytes)) return false;
  for (int i = 0; i < 11; ++i) state.pattern[i] = static_cast<char>(bytes[i]);
  state.mask = bytes[11];
  state.next_index = get32(bytes, 12);
  state.serial = get32(bytes, 16);
  return state.serial != 0;
}

}  // namespace hueshift::dos
