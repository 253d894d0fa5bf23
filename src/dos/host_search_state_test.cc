/*
 * Checks that a search state written into the 21 reserved bytes reads back unchanged at fixed
 * positions, and that blank, altered or serial-less records are refused.
 */
#include "dos/host_search_state.h"

#include <gtest/gtest.h>

namespace hueshift::dos {
namespace {

// The bytes within next_index and within serial all differ, so a wrong byte order cannot go
// unnoticed.
SearchState sample() {
  SearchState s;
  FcbName pattern{'M', 'A', 'I', 'N', '?', '?', '?', '?', 'M', 'E', 'N'};
  s.pattern = pattern;
  s.mask = 0x16;
  s.next_index = 0x01020304;
  s.serial = 0xA0B0C0;
  return s;
}

TEST(HostSearchState, RoundTripsAndPinsTheLayout) {
  ReservedBytes bytes{};
  encode_search_state(sample(), bytes);
  EXPECT_EQ(bytes[0], 0);  // the drive byte stays as it was
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes.data() + 1), 11), "MAIN????MEN");
  EXPECT_EQ(bytes[12], 0x16);
  EXPECT_EQ(bytes[13], 0x04);
  EXPECT_EQ(bytes[16], 0x01);
  EXPECT_EQ(bytes[17], 0xC0);
  EXPECT_EQ(bytes[19], 0xA0);
  SearchState back;
  ASSERT_TRUE(decode_search_state(bytes, back));
  EXPECT_EQ(back.pattern, sample().pattern);
  EXPECT_EQ(back.mask, 0x16);
  EXPECT_EQ(back.next_index, 0x01020304u);
  EXPECT_EQ(back.serial, 0xA0B0C0u);

  // The drive byte is no part of the host's state.
  bytes[0] = 4;
  ASSERT_TRUE(decode_search_state(bytes, back));
  EXPECT_EQ(back.serial, 0xA0B0C0u);
}

TEST(HostSearchState, RefusesBytesNoSearchWrote) {
  SearchState s;
  // Nineteen rotations turn the seed 0xA5 into 0x2D, which the zero in byte 20 does not match.
  ReservedBytes zero{};
  EXPECT_FALSE(decode_search_state(zero, s));

  ReservedBytes bytes{};
  encode_search_state(sample(), bytes);
  for (int i = 1; i < 21; ++i) {
    ReservedBytes changed = bytes;
    changed[i] ^= 0x01;
    EXPECT_FALSE(decode_search_state(changed, s)) << "byte " << i;
  }
  // Bytes 13 and 14 hold 0x04 and 0x03, so the exchange really changes the record.
  ReservedBytes swapped = bytes;
  std::swap(swapped[13], swapped[14]);
  EXPECT_FALSE(decode_search_state(swapped, s));

  // The check byte is right here, so the refusal comes from serial 0 alone.
  SearchState no_serial = sample();
  no_serial.serial = 0;
  encode_search_state(no_serial, bytes);
  EXPECT_FALSE(decode_search_state(bytes, s));
}

}  // namespace
}  // namespace hueshift::dos
