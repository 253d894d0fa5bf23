/*
 * Runs a ReadOnlyDos over a source that reads a MemoryDos, so a test can set up files in the
 * drive, act through the ReadOnlyDos, then look at the drive itself for open handles or changed
 * bytes. The tests declare the drive first, then the source, then the ReadOnlyDos, since each
 * holds a reference to the one before.
 */
#include "dos/wrap/read_only_dos.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "dos/testing/memory_dos.h"

namespace hueshift::dos {
namespace {

// A source that reads the files of an in-memory drive.
class MemorySource final : public FileSource {
 public:
  explicit MemorySource(MemoryDos& dos) : dos_(dos) {}
  int32_t sys_get_attributes(const char* path) override { return dos_.sys_get_attributes(path); }
  int16_t sys_open_read(const char* path) override { return dos_.sys_open(path, kOpenRead); }
  int16_t sys_close(int16_t handle) override { return dos_.sys_close(handle); }
  int32_t sys_read(int16_t handle, void* buffer, uint32_t count) override {
    return dos_.sys_read(handle, buffer, count);
  }
  int32_t sys_seek(int16_t handle, int32_t offset, uint16_t origin) override {
    return dos_.sys_seek(handle, offset, origin);
  }

 private:
  MemoryDos& dos_;
};

TEST(ReadOnlyDos, ReadsThroughTheSource) {
  MemoryDos memory;
  memory.add_file("C:\\F", {'a', 'b', 'c'}, kAttrArchive | kAttrReadOnly);
  MemorySource source(memory);
  ReadOnlyDos dos(source);
  EXPECT_EQ(dos.sys_get_attributes("C:\\F"), kAttrArchive | kAttrReadOnly);
  EXPECT_EQ(dos.sys_get_attributes("C:\\G"), -1);
  const int16_t h = dos.sys_open("C:\\F", kOpenRead);
  ASSERT_GE(h, 0);
  // The end is at 3, the file's length. From position 1 only 'b' and 'c' are left, so the read of
  // 4 below returns 2.
  EXPECT_EQ(dos.sys_seek(h, 0, kSeekFromEnd), 3);
  EXPECT_EQ(dos.sys_seek(h, 1, kSeekFromStart), 1);
  // Zero-filled, so that the two bytes read are followed by a NUL and compare as a string.
  std::array<char, 4> buffer{};
  EXPECT_EQ(dos.sys_read(h, buffer.data(), 4), 2);
  EXPECT_STREQ(buffer.data(), "bc");
  EXPECT_EQ(dos.sys_close(h), 0);
  EXPECT_EQ(memory.open_handles(), 0);
}

TEST(ReadOnlyDos, NeverWrites) {
  MemoryDos memory;
  memory.add_file("C:\\F", {'a', 'b', 'c'});
  MemorySource source(memory);
  ReadOnlyDos dos(source);
  EXPECT_EQ(dos.sys_open("C:\\F", kOpenReadWrite), -1);
  EXPECT_EQ(dos.sys_open("C:\\F", 1), -1);
  EXPECT_EQ(memory.open_handles(), 0) << "an open for writing never reaches the source";
  const int16_t h = dos.sys_open("C:\\F", kOpenRead);
  ASSERT_GE(h, 0);
  // The handle is open and valid, so the -1 comes from the write being refused, not from a bad
  // handle.
  EXPECT_EQ(dos.sys_write(h, "xyz", 3), -1);
  dos.sys_close(h);
  EXPECT_EQ(*memory.file("C:\\F"), (std::vector<uint8_t>{'a', 'b', 'c'}));
}

TEST(ReadOnlyDos, HasNoDirectoryEntries) {
  MemoryDos memory;
  memory.add_file("C:\\F", {});
  MemorySource source(memory);
  ReadOnlyDos dos(source);
  std::array<char, 67> cwd{};
  EXPECT_EQ(dos.sys_current_directory(cwd.data(), 0), 0);
  EXPECT_STREQ(cwd.data(), "C:\\");
  EXPECT_EQ(dos.sys_current_directory(cwd.data(), 3), 0);
  // Drive numbers count from 1 for A:, with 0 for the current drive.
  EXPECT_EQ(dos.sys_current_directory(cwd.data(), 1), kErrInvalidDrive);
  FindRecord record;
  EXPECT_EQ(dos.sys_set_transfer_area(&record), 0);
  // C:\F exists in the drive, yet the search does not look there.
  EXPECT_EQ(dos.sys_find_first("C:\\*.*", 0x16), kErrFileNotFound);
  EXPECT_EQ(dos.sys_find_next(), kErrNoMoreFiles);
}

}  // namespace
}  // namespace hueshift::dos
