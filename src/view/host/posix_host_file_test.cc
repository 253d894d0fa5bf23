/*
 * Exercises HostFile on POSIX against real scratch files: each test pairs a host path with the DOS
 * name C:\FILE and expects calls under that name alone to succeed. Attributes are checked against
 * mode bits and the DOS extended attribute, and open verdicts against locks held through testkit.
 * Two tests go through ReadOnlyDos instead, to see that writes and directory searches are refused.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <string>

#include "testkit/lock_holder.h"
#include "testkit/scratch_dir.h"
#include "view/host/host_file.h"

namespace hueshift::view {
namespace {

TEST(HostFile, ReadsTheOneFileUnderItsName) {
  testkit::ScratchDir dir;
  const std::string path = dir.make_file("some long name.men", "hello");
  HostFile file(path, "C:\\FILE");
  EXPECT_EQ(file.sys_get_attributes("C:\\FILE"), dos::kAttrArchive);
  EXPECT_EQ(file.sys_get_attributes("C:\\OTHER"), -1);
  EXPECT_EQ(file.sys_open_read("C:\\OTHER"), -1);
  const int16_t h = file.sys_open_read("C:\\FILE");
  ASSERT_GE(h, 0);
  EXPECT_EQ(file.sys_seek(h, 0, dos::kSeekFromEnd), 5);
  EXPECT_EQ(file.sys_seek(h, 1, dos::kSeekFromStart), 1);
  // Zero-filled and longer than the text: reading from offset 1 of the 5 bytes moves 4, and the
  // zeros left over end the string for EXPECT_STREQ.
  std::array<char, 8> buffer{};
  EXPECT_EQ(file.sys_read(h, buffer.data(), 8), 4);
  EXPECT_STREQ(buffer.data(), "ello");
  // The position is now 5, the end of the file, which gives a count of 0 and not the error value
  // -1.
  EXPECT_EQ(file.sys_read(h, buffer.data(), 8), 0);
  EXPECT_EQ(file.sys_close(h), 0);
  EXPECT_EQ(file.sys_close(h), -1);
}

TEST(HostFile, NeverWrites) {
  testkit::ScratchDir dir;
  const std::string path = dir.make_file("a.men", "abc");
  HostFile source(path, "C:\\FILE");
  dos::ReadOnlyDos dos(source);
  EXPECT_EQ(dos.sys_open("C:\\FILE", dos::kOpenReadWrite), -1);
  const int16_t h = dos.sys_open("C:\\FILE", dos::kOpenRead);
  ASSERT_GE(h, 0);
  EXPECT_EQ(dos.sys_write(h, "xyz", 3), -1);
  dos.sys_close(h);
  std::ifstream in(path);
  std::string text;
  std::getline(in, text);
  EXPECT_EQ(text, "abc");
}

TEST(HostFile, ReadOnlyWhenTheOwnerMayNotWrite) {
  testkit::ScratchDir dir;
  const std::string path = dir.make_file("a.men", "abc");
  // For a user whom the mode stops, the faccessat check finds the file unwritable as well; the
  // bits are or-ed, so the result is the same.
  ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
  HostFile file(path, "C:\\FILE");
  EXPECT_EQ(file.sys_get_attributes("C:\\FILE"), dos::kAttrArchive | dos::kAttrReadOnly);
  const int16_t h = file.sys_open_read("C:\\FILE");
  EXPECT_GE(h, 0);
  file.sys_close(h);
}

// hueshift refuses to open for writing a file that its DOS attribute marks
// read-only; the viewer's verdict follows it.
TEST(HostFile, ReadOnlyWhenTheDosAttributeSaysSo) {
  testkit::ScratchDir dir;
  const std::string path = dir.make_file("a.men", "abc");
  // The size 4 leaves out the terminating null. 0x21 is archive (0x20) with read-only (0x01); the
  // 0x22 below swaps read-only for hidden (0x02).
  if (::setxattr(path.c_str(), "user.DOSATTRIB", "0x21", 4, 0) != 0) {
    GTEST_SKIP() << "no user extended attributes here";
  }
  HostFile file(path, "C:\\FILE");
  EXPECT_EQ(file.sys_get_attributes("C:\\FILE"), dos::kAttrArchive | dos::kAttrReadOnly);
  ASSERT_EQ(::setxattr(path.c_str(), "user.DOSATTRIB", "0x22", 4, 0), 0);
  // The same HostFile sees the new value because each call opens the file and reads the attribute
  // afresh.
  EXPECT_EQ(file.sys_get_attributes("C:\\FILE"), dos::kAttrArchive | dos::kAttrHidden);
}

// Another process's lock of any kind keeps hueshift's open for writing out,
// a reader's too, and the verdict says so; a writer's keeps reading out.
// The file's own open here is no other holder.
TEST(HostFile, InUseWhereAnyOtherLockWouldStopTheWriter) {
  testkit::ScratchDir dir;
  const std::string path = dir.make_file("a.men", "abc");
  HostFile file(path, "C:\\FILE");
  std::string detail;
  for (const testkit::LockKind kind : testkit::kLockKinds) {
    for (const bool exclusive : {false, true}) {
      SCOPED_TRACE(std::string(testkit::lock_kind_name(kind)) +
                   (exclusive ? " writer" : " reader"));
      testkit::LockHolder other(path, kind, exclusive);
      ASSERT_TRUE(other.locked());
      EXPECT_EQ(file.check_open("C:\\FILE", dos::kOpenReadWrite, detail), dos::OpenRefusal::kInUse);
      const int16_t h = file.sys_open_read("C:\\FILE");
      // Only a reader's lock can stand beside the shared lock that sys_open_read takes, so the
      // open succeeds exactly when the other holder is not exclusive.
      EXPECT_EQ(h >= 0, !exclusive);
      if (h >= 0) {
        // Asked again with the file open, where the probe goes through the held descriptor: the
        // other reader must still be noticed.
        EXPECT_EQ(file.check_open("C:\\FILE", dos::kOpenReadWrite, detail),
                  dos::OpenRefusal::kInUse);
        file.sys_close(h);
      }
    }
  }
  // Each holder ended with its pass of the loop, so from here the only locks are this object's
  // own.
  const int16_t h = file.sys_open_read("C:\\FILE");
  ASSERT_GE(h, 0);
  EXPECT_EQ(file.check_open("C:\\FILE", dos::kOpenReadWrite, detail), dos::OpenRefusal::kNone);
  // Its shared locks are held still: a writer is kept out.
  testkit::LockHolder writer(path, testkit::LockKind::kFlock, true);
  EXPECT_FALSE(writer.locked());
  file.sys_close(h);
  EXPECT_EQ(file.check_open("C:\\FILE", dos::kOpenReadWrite, detail), dos::OpenRefusal::kNone);
}

TEST(HostFile, MissingFilesAndDirectoriesDoNotOpen) {
  testkit::ScratchDir dir;
  HostFile missing(dir.path("none.men"), "C:\\FILE");
  EXPECT_EQ(missing.sys_open_read("C:\\FILE"), -1);
  EXPECT_EQ(missing.open_error(), ENOENT);
  HostFile directory(dir.root(), "C:\\FILE");
  // A directory can be opened read-only on POSIX, so it is the fstat check after the open that
  // turns it away, here and in sys_open_read.
  EXPECT_EQ(directory.sys_get_attributes("C:\\FILE"), -1);
  EXPECT_EQ(directory.sys_open_read("C:\\FILE"), -1);
  EXPECT_EQ(directory.open_error(), EISDIR);
}

TEST(HostFile, HasNoDirectoryEntries) {
  // The host path need not exist: none of the calls below depends on opening it.
  HostFile source("/nonexistent", "C:\\FILE");
  dos::ReadOnlyDos dos(source);
  std::array<char, 67> cwd{};
  EXPECT_EQ(dos.sys_current_directory(cwd.data(), 0), 0);
  EXPECT_STREQ(cwd.data(), "C:\\");
  EXPECT_EQ(dos.sys_current_directory(cwd.data(), 1), dos::kErrInvalidDrive);
  EXPECT_EQ(dos.sys_find_first("C:\\*.*", 0x16), dos::kErrFileNotFound);
  EXPECT_EQ(dos.sys_find_next(), dos::kErrNoMoreFiles);
}

}  // namespace
}  // namespace hueshift::view
