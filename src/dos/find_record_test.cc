/*
 * Checks the find record from both sides: values set through the accessors are read back as raw
 * bytes, and raw bytes are read back through the accessors. A last case covers filling in a whole
 * entry over old contents.
 */
#include "dos/find_record.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>

namespace hueshift::dos {
namespace {

// The fields land at their MS-DOS offsets, little-endian.
TEST(FindRecordTest, FieldsAtTheirOffsets) {
  FindRecord record;
  record.attributes = 0x21;
  record.set_packed_time(0x6A5B);
  record.set_packed_date(0x1C2D);
  record.set_file_size(0x11223344);
  // Nine bytes are the eight characters and their NUL.
  std::memcpy(record.name.data(), "MAIN.MEN", 9);

  std::array<uint8_t, sizeof(FindRecord)> raw;
  std::memcpy(raw.data(), &record, raw.size());
  EXPECT_EQ(raw[21], 0x21);
  EXPECT_EQ(raw[22], 0x5B);
  EXPECT_EQ(raw[23], 0x6A);
  EXPECT_EQ(raw[24], 0x2D);
  EXPECT_EQ(raw[25], 0x1C);
  EXPECT_EQ(raw[26], 0x44);
  EXPECT_EQ(raw[27], 0x33);
  EXPECT_EQ(raw[28], 0x22);
  EXPECT_EQ(raw[29], 0x11);
  EXPECT_EQ(std::memcmp(raw.data() + 30, "MAIN.MEN\0", 9), 0);
}

TEST(FindRecordTest, AccessorsReadTheBytes) {
  std::array<uint8_t, sizeof(FindRecord)> raw{};
  raw[22] = 0x01;
  raw[23] = 0x80;
  raw[24] = 0xFF;
  raw[25] = 0xFE;
  raw[26] = 0xFF;
  raw[27] = 0xFF;
  raw[28] = 0xFF;
  // With the top byte at 0xFF, the size comes out right only because each byte is widened to 32
  // unsigned bits before its shift.
  raw[29] = 0xFF;
  FindRecord record;
  std::memcpy(&record, raw.data(), raw.size());
  EXPECT_EQ(record.packed_time(), 0x8001);
  EXPECT_EQ(record.packed_date(), 0xFEFF);
  EXPECT_EQ(record.file_size(), 0xFFFFFFFFu);
}

// An entry found replaces every field but the search state; a name is cut
// to 12 bytes so that the field always ends in a NUL.
TEST(FindRecordTest, SetEntryFillsTheEntryFieldsAndKeepsTheState) {
  FindRecord record;
  record.reserved.fill(0x5A);
  // Filler in the whole field shows that a shorter name leaves nothing of the old one behind it.
  record.name.fill('X');
  record.set_entry(0x10, 0x6A5B, 0x1C2D, 7, "SUB");
  // The last of the 21 state bytes, right before the attribute byte.
  EXPECT_EQ(record.reserved[20], 0x5A);
  EXPECT_EQ(record.attributes, 0x10);
  EXPECT_EQ(record.packed_time(), 0x6A5B);
  EXPECT_EQ(record.packed_date(), 0x1C2D);
  EXPECT_EQ(record.file_size(), 7u);
  EXPECT_EQ(std::string(record.name.data()), "SUB");
  EXPECT_EQ(record.name[12], '\0');
  // Of 14 characters the copy stops after index 11, which leaves name[12] as NUL.
  record.set_entry(0x08, 0, 0, 0, "ABCDEFGHIJKLMN");
  EXPECT_EQ(std::string(record.name.data()), "ABCDEFGHIJKL");
}

}  // namespace
}  // namespace hueshift::dos
