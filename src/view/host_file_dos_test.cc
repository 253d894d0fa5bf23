/*
 * Tests the one-file DOS backend through its own calls. Most cases put a small file in a scratch
 * directory, wrap it under the name C:\FILE and compare attributes, handles, bytes and error codes
 * with what the host file should give. The handle from an open is passed to the later calls, so
 * cases that use one check it first or close it at the end.
 */
#include "view/host_file_dos.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>

#include <array>
#include <cerrno>
#include <cstring>

#include "view/test_dir.h"

namespace hueshift::view {
namespace {

TEST(HostFileDos, ReadsTheOneFileUnderItsName) {
  TestDir dir;
  const std::string path = dir.write("some long name.men", "hello");
  HostFileDos dos(path, "C:\\FILE");
  EXPECT_EQ(dos.sys_get_attributes("C:\\FILE"), dos::kAttrArchive);
  EXPECT_EQ(dos.sys_get_attributes("C:\\OTHER"), -1);
  EXPECT_EQ(dos.sys_open("C:\\OTHER", dos::kOpenRead), -1);
  const int16_t h = dos.sys_open("C:\\FILE", dos::kOpenRead);
  ASSERT_GE(h, 0);
  // Seeking to the end returns the size, 5 for "hello". From position 1 four bytes remain, so a
  // request for 8 returns 4.
  EXPECT_EQ(dos.sys_seek(h, 0, dos::kSeekFromEnd), 5);
  EXPECT_EQ(dos.sys_seek(h, 1, dos::kSeekFromStart), 1);
  std::array<char, 8> buffer{};
  EXPECT_EQ(dos.sys_read(h, buffer.data(), 8), 4);
  // The array was zero-filled and only four bytes were read, so the fifth byte ends the string for
  // this comparison.
  EXPECT_STREQ(buffer.data(), "ello");
  // End of file is a count of 0, not an error.
  EXPECT_EQ(dos.sys_read(h, buffer.data(), 8), 0);
  EXPECT_EQ(dos.sys_close(h), 0);
  EXPECT_EQ(dos.sys_close(h), -1);
}

TEST(HostFileDos, NeverWrites) {
  TestDir dir;
  const std::string path = dir.write("a.men", "abc");
  HostFileDos dos(path, "C:\\FILE");
  // The refused read-write open must not use up the single handle, or the read-only open after it
  // would fail.
  EXPECT_EQ(dos.sys_open("C:\\FILE", dos::kOpenReadWrite), -1);
  const int16_t h = dos.sys_open("C:\\FILE", dos::kOpenRead);
  ASSERT_GE(h, 0);
  EXPECT_EQ(dos.sys_write(h, "xyz", 3), -1);
  dos.sys_close(h);
  // Read back through the host, so the check does not rest on the backend's own word.
  std::ifstream in(path);
  std::string text;
  std::getline(in, text);
  EXPECT_EQ(text, "abc");
}

TEST(HostFileDos, ReadOnlyWhenTheOwnerMayNotWrite) {
  TestDir dir;
  const std::string path = dir.write("a.men", "abc");
  ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
  HostFileDos dos(path, "C:\\FILE");
  EXPECT_EQ(dos.sys_get_attributes("C:\\FILE"), dos::kAttrArchive | dos::kAttrReadOnly);
  // The read-only attribute bars writing alone; reading still works.
  const int16_t h = dos.sys_open("C:\\FILE", dos::kOpenRead);
  EXPECT_GE(h, 0);
  dos.sys_close(h);
}

// hueshift refuses to open for writing a file that its DOS attribute marks
// read-only; the viewer's verdict follows it.
TEST(HostFileDos, ReadOnlyWhenTheDosAttributeSaysSo) {
  TestDir dir;
  const std::string path = dir.write("a.men", "abc");
  if (::setxattr(path.c_str(), "user.DOSATTRIB", "0x21", 4, 0) != 0) {
    GTEST_SKIP() << "no user extended attributes here";
  }
  HostFileDos dos(path, "C:\\FILE");
  EXPECT_EQ(dos.sys_get_attributes("C:\\FILE"), dos::kAttrArchive | dos::kAttrReadOnly);
  // 0x22 is archive (0x20) plus hidden (0x02), so the read-only bit of 0x21 must be gone. The same
  // object is asked again, which shows that the attribute is not kept from the first call.
  ASSERT_EQ(::setxattr(path.c_str(), "user.DOSATTRIB", "0x22", 4, 0), 0);
  EXPECT_EQ(dos.sys_get_attributes("C:\\FILE"), dos::kAttrArchive | dos::kAttrHidden);
}

TEST(HostFileDos, MissingFilesAndDirectoriesDoNotOpen) {
  TestDir dir;
  HostFileDos missing(dir.file("none.men"), "C:\\FILE");
  EXPECT_EQ(missing.sys_open("C:\\FILE", dos::kOpenRead), -1);
  EXPECT_EQ(missing.open_error(), ENOENT);
  // POSIX lets a directory be opened for reading, so EISDIR has to come from a check of the file
  // type.
  HostFileDos directory(dir.path(), "C:\\FILE");
  EXPECT_EQ(directory.sys_get_attributes("C:\\FILE"), -1);
  EXPECT_EQ(directory.sys_open("C:\\FILE", dos::kOpenRead), -1);
  EXPECT_EQ(directory.open_error(), EISDIR);
}

TEST(HostFileDos, HasNoDirectoryEntries) {
  // The host file need not exist: the directory and search answers do not depend on it.
  HostFileDos dos("/nonexistent", "C:\\FILE");
  std::array<char, 67> cwd{};
  EXPECT_EQ(dos.sys_current_directory(cwd.data(), 0), 0);
  EXPECT_STREQ(cwd.data(), "C:\\");
  EXPECT_EQ(dos.sys_current_directory(cwd.data(), 1), dos::kErrInvalidDrive);
  EXPECT_EQ(dos.sys_find_first("C:\\*.*", 0x16), dos::kErrFileNotFound);
  EXPECT_EQ(dos.sys_find_next(), dos::kErrNoMoreFiles);
}

}  // namespace
}  // namespace hueshift::view
