/*
 * Exercises HostFile on Windows, where share modes take the place of the POSIX locks. Handles
 * opened directly with CreateFileA play the other program, and check_open and sys_open_read are
 * asked for their answers while those handles are open and after they close.
 */
#include <gtest/gtest.h>
#include <windows.h>

#include <array>
#include <cerrno>
#include <string>

#include "testkit/scratch_dir.h"
#include "view/host/host_file.h"

namespace hueshift::view {
namespace {

TEST(WinHostFile, ReadsTheOneFileUnderItsName) {
  testkit::ScratchDir dir("hv");
  const std::string path = dir.make_file("some long name.men", "hello");
  HostFile file(path, "C:\\FILE");
  // Masked to the one bit, since sys_get_attributes may also return the hidden, system and archive
  // bits.
  EXPECT_EQ(file.sys_get_attributes("C:\\FILE") & dos::kAttrReadOnly, 0);
  EXPECT_EQ(file.sys_get_attributes("C:\\OTHER"), -1);
  const int16_t h = file.sys_open_read("C:\\FILE");
  ASSERT_GE(h, 0);
  EXPECT_EQ(file.sys_seek(h, 0, dos::kSeekFromEnd), 5);
  EXPECT_EQ(file.sys_seek(h, 1, dos::kSeekFromStart), 1);
  std::array<char, 8> buffer{};
  EXPECT_EQ(file.sys_read(h, buffer.data(), 8), 4);
  EXPECT_STREQ(buffer.data(), "ello");
  EXPECT_EQ(file.sys_read(h, buffer.data(), 8), 0);
  EXPECT_EQ(file.sys_close(h), 0);
  EXPECT_EQ(file.sys_close(h), -1);
}

TEST(WinHostFile, TheReadOnlyBitRefusesWritingAndNotReading) {
  testkit::ScratchDir dir("hv");
  const std::string path = dir.make_file("a.men", "abc");
  ASSERT_NE(SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_READONLY), 0);
  HostFile file(path, "C:\\FILE");
  EXPECT_NE(file.sys_get_attributes("C:\\FILE") & dos::kAttrReadOnly, 0);
  std::string detail;
  EXPECT_EQ(file.check_open("C:\\FILE", dos::kOpenReadWrite, detail), dos::OpenRefusal::kReadOnly);
  EXPECT_EQ(file.check_open("C:\\FILE", dos::kOpenRead, detail), dos::OpenRefusal::kNone);
  const int16_t h = file.sys_open_read("C:\\FILE");
  EXPECT_GE(h, 0);
  file.sys_close(h);
}

// A file another program has open for writing: hueshift.exe, which shares
// what it writes with readers alone, could not open it, and it is not read.
TEST(WinHostFile, AFileAnotherProgramWritesIsInUse) {
  testkit::ScratchDir dir("hv");
  const std::string path = dir.make_file("a.men", "abc");
  // This handle lets others write too, so its share mode is not what stops the viewer:
  // sys_open_read shares with readers alone, which conflicts with the write access already granted
  // here. The sharing violation comes back as EBUSY.
  HANDLE writer = CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(writer, INVALID_HANDLE_VALUE);
  HostFile file(path, "C:\\FILE");
  std::string detail;
  EXPECT_EQ(file.check_open("C:\\FILE", dos::kOpenReadWrite, detail), dos::OpenRefusal::kInUse);
  EXPECT_EQ(file.sys_open_read("C:\\FILE"), -1);
  EXPECT_EQ(file.open_error(), EBUSY);
  CloseHandle(writer);
  EXPECT_EQ(file.check_open("C:\\FILE", dos::kOpenReadWrite, detail), dos::OpenRefusal::kNone);
  // A reader that shares the file with readers alone: hueshift.exe's open
  // for writing would fail, and the verdict says so; reading is fine.
  HANDLE reader = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(reader, INVALID_HANDLE_VALUE);
  // The read-only open in host_open_refusal succeeds beside this reader; it is the second open,
  // with append access, that meets the reader's share mode. A check for reading stops before that
  // one.
  EXPECT_EQ(file.check_open("C:\\FILE", dos::kOpenReadWrite, detail), dos::OpenRefusal::kInUse);
  EXPECT_EQ(file.check_open("C:\\FILE", dos::kOpenRead, detail), dos::OpenRefusal::kNone);
  CloseHandle(reader);
}

TEST(WinHostFile, MissingFilesAndFoldersDoNotOpen) {
  testkit::ScratchDir dir("hv");
  HostFile missing(dir.root() + "\\none.men", "C:\\FILE");
  EXPECT_EQ(missing.sys_open_read("C:\\FILE"), -1);
  EXPECT_EQ(missing.open_error(), ENOENT);
  std::string detail;
  // host_open_refusal has no answer of its own for a missing file and would say kHostError, so
  // kNotFound has to be settled elsewhere in check_open.
  EXPECT_EQ(missing.check_open("C:\\FILE", dos::kOpenReadWrite, detail),
            dos::OpenRefusal::kNotFound);
  HostFile folder(dir.root(), "C:\\FILE");
  EXPECT_EQ(folder.sys_get_attributes("C:\\FILE"), -1);
  EXPECT_EQ(folder.sys_open_read("C:\\FILE"), -1);
  // The folder is recognised by its attributes before CreateFileW is tried, so the error is EISDIR
  // and not one translated from a failed open.
  EXPECT_EQ(folder.open_error(), EISDIR);
}

}  // namespace
}  // namespace hueshift::view
