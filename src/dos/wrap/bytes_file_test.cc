/*
 * Reads a four-byte file through ReadOnlyDos over BytesFile, with two handles open at once to show
 * that their positions are separate. The steps build on each other: each read starts where the
 * last seek or read on that handle ended.
 */
#include "dos/wrap/bytes_file.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "dos/dos.h"
#include "dos/wrap/read_only_dos.h"

namespace hueshift::dos {
namespace {

TEST(BytesFile, ReadsItsOneFileThroughAReadOnlyDos) {
  const std::vector<uint8_t> bytes = {'a', 'b', 'c', 'd'};
  BytesFile file("C:\\FILE", bytes);
  ReadOnlyDos dos(file);
  EXPECT_EQ(dos.sys_get_attributes("C:\\FILE"), kAttrArchive);
  EXPECT_EQ(dos.sys_get_attributes("C:\\OTHER"), -1);
  EXPECT_EQ(dos.sys_open("C:\\OTHER", kOpenRead), -1);
  EXPECT_EQ(dos.sys_open("C:\\FILE", kOpenReadWrite), -1);
  const int16_t a = dos.sys_open("C:\\FILE", kOpenRead);
  const int16_t b = dos.sys_open("C:\\FILE", kOpenRead);
  ASSERT_GE(a, 5);
  ASSERT_EQ(b, a + 1);
  EXPECT_EQ(dos.sys_seek(a, 0, kSeekFromEnd), 4);
  // 4 - 3 = 1, so three bytes are left for the read of 8 below.
  EXPECT_EQ(dos.sys_seek(a, -3, kSeekFromEnd), 1);
  uint8_t buffer[8] = {};
  EXPECT_EQ(dos.sys_read(a, buffer, 8), 3);
  EXPECT_EQ(buffer[0], 'b');
  EXPECT_EQ(dos.sys_read(a, buffer, 8), 0);
  EXPECT_EQ(dos.sys_read(b, buffer, 2), 2);  // its own position
  EXPECT_EQ(buffer[0], 'a');
  EXPECT_EQ(dos.sys_seek(b, -3, kSeekFromCurrent), -1);
  // From 2, going back 3 would land at -1; the refused seek left the position at 2.
  EXPECT_EQ(dos.sys_seek(b, 0, kSeekFromCurrent), 2);
  EXPECT_EQ(dos.sys_write(b, buffer, 1), -1);
  EXPECT_EQ(dos.sys_close(a), 0);
  // The first close freed the entry, so the handle is no longer known.
  EXPECT_EQ(dos.sys_close(a), -1);
  EXPECT_EQ(dos.sys_read(a, buffer, 1), -1);
  EXPECT_EQ(dos.sys_close(b), 0);
  EXPECT_EQ(bytes, (std::vector<uint8_t>{'a', 'b', 'c', 'd'}));
}

}  // namespace
}  // namespace hueshift::dos
