// Windows disk images and the drives of HUESHIFT_DRIVES on a Windows host:
// the sharing and locking that keep an emulator and hueshift off each
// other's image, and the mapping's folders, errors and the letters it
// leaves alone. (Images with FAT volumes in them are converted by the
// end-to-end tests, which make them with mkfs.fat and mtools.)
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <array>
#include <iterator>
#include <string>
#include <vector>

#include "dos/drives/host_drives.h"
#include "dos/win/win_image.h"
#include "dos/win/win_names.h"
#include "dos/wrap/routing_dos.h"
#include "testkit/scratch_dir.h"

namespace hueshift::dos {
namespace {

class WinImageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = scratch_.wide_root();
    ASSERT_FALSE(dir_.empty());
    CreateDirectoryW((dir_ + L"\\sub").c_str(), nullptr);
    CreateDirectoryW((dir_ + L"\\sub\\in").c_str(), nullptr);
    image_ = dir_ + L"\\a.img";
    HANDLE h = CreateFileW(image_.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    const std::vector<char> bytes(4096, 'x');
    DWORD n = 0;
    ASSERT_TRUE(WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &n, nullptr));
    CloseHandle(h);
    HANDLE m = CreateFileW((dir_ + L"\\sub\\m.men").c_str(), GENERIC_WRITE, 0, nullptr,
                           CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(m, INVALID_HANDLE_VALUE);
    CloseHandle(m);
    ASSERT_TRUE(utf8_from_wide(dir_, start_));
  }
  WinImage::OpenResult open(bool writable, std::unique_ptr<WinImage>& out) {
    DWORD error = 0;
    return WinImage::open(image_, writable, out, error);
  }
  // Another program's handle on the image.
  HANDLE other(DWORD access) {
    return CreateFileW(image_.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                       OPEN_EXISTING, 0, nullptr);
  }

  testkit::ScratchDir scratch_{"hi"};
  std::wstring dir_;
  std::wstring image_;
  std::string start_;
};

TEST_F(WinImageTest, ReadsAndWritesInsideTheImageOnly) {
  std::unique_ptr<WinImage> image;
  ASSERT_EQ(open(true, image), WinImage::OpenResult::kOpened);
  EXPECT_EQ(image->size(), 4096u);
  EXPECT_TRUE(image->write(4094, "ab", 2));
  EXPECT_FALSE(image->write(4095, "ab", 2));
  std::array<char, 3> back{};
  EXPECT_TRUE(image->read(4093, back.data(), 3));
  EXPECT_EQ(std::string(back.data(), 3), "xab");
  EXPECT_FALSE(image->read(4096, back.data(), 1));
  std::unique_ptr<WinImage> reader;
  image.reset();
  ASSERT_EQ(open(false, reader), WinImage::OpenResult::kOpened);
  EXPECT_FALSE(reader->writable());
  EXPECT_FALSE(reader->write(0, "a", 1));
}

TEST_F(WinImageTest, AnImageAnotherProgramWritesOrLocksIsRefused) {
  std::unique_ptr<WinImage> image;
  // Open for writing elsewhere (a running emulator): refused for writing
  // and for reading alike.
  HANDLE writer = other(GENERIC_READ | GENERIC_WRITE);
  ASSERT_NE(writer, INVALID_HANDLE_VALUE);
  EXPECT_EQ(open(true, image), WinImage::OpenResult::kInUse);
  EXPECT_EQ(open(false, image), WinImage::OpenResult::kInUse);
  CloseHandle(writer);
  // A reader that holds a lock on a few bytes: no writing under it, but
  // reading alongside it is no conflict.
  HANDLE locker = other(GENERIC_READ);
  ASSERT_NE(locker, INVALID_HANDLE_VALUE);
  OVERLAPPED at{};
  at.Offset = 100;
  ASSERT_TRUE(LockFileEx(locker, LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at));
  EXPECT_EQ(open(true, image), WinImage::OpenResult::kInUse);
  EXPECT_EQ(open(false, image), WinImage::OpenResult::kOpened);
  // hueview, which reads it, tells what hueshift would meet.
  EXPECT_EQ(image->write_refusal(), OpenRefusal::kImageInUse);
  image.reset();
  CloseHandle(locker);
  ASSERT_EQ(open(false, image), WinImage::OpenResult::kOpened);
  EXPECT_EQ(image->write_refusal(), OpenRefusal::kNone);
  image.reset();
}

// An image file with the read-only bit is read, and hueview tells that
// hueshift could not write it.
TEST_F(WinImageTest, AReadOnlyImageIsReadButNotWritten) {
  ASSERT_TRUE(SetFileAttributesW(image_.c_str(), FILE_ATTRIBUTE_READONLY));
  std::unique_ptr<WinImage> image;
  ASSERT_EQ(open(false, image), WinImage::OpenResult::kOpened);
  EXPECT_EQ(image->write_refusal(), OpenRefusal::kImageReadOnly);
}

TEST_F(WinImageTest, WhileHueshiftHoldsTheImageNobodyElseWritesOrLocksIt) {
  std::unique_ptr<WinImage> image;
  ASSERT_EQ(open(true, image), WinImage::OpenResult::kOpened);
  HANDLE writer = other(GENERIC_READ | GENERIC_WRITE);
  EXPECT_EQ(writer, INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
  if (writer != INVALID_HANDLE_VALUE) CloseHandle(writer);
  std::unique_ptr<WinImage> second;
  EXPECT_EQ(open(true, second), WinImage::OpenResult::kInUse);
  // A reader may open it but neither lock nor read the locked bytes.
  HANDLE reader = other(GENERIC_READ);
  ASSERT_NE(reader, INVALID_HANDLE_VALUE);
  OVERLAPPED at{};
  EXPECT_FALSE(LockFileEx(reader, LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at));
  CloseHandle(reader);
}

TEST_F(WinImageTest, MappedFoldersAndErrors) {
  HostDrives drives;
  std::string error;
  ASSERT_TRUE(open_host_drives("C=sub", start_, DriveAccess::kReadWrite, drives, error)) << error;
  ASSERT_TRUE(drives.mapped);
  Dos& dos = *drives.dos;
  std::array<char, 80> cwd{};
  EXPECT_EQ(dos.sys_current_directory(cwd.data(), 0), 0);
  EXPECT_STREQ(cwd.data(), "C:\\");
  EXPECT_EQ(dos.sys_get_attributes("C:\\M.MEN"), 0x20);
  EXPECT_EQ(dos.sys_get_attributes("M.MEN"), 0x20);
  EXPECT_EQ(dos.sys_get_attributes("C:\\..\\A.IMG"), -1);  // nothing above the folder
  FindRecord record;
  dos.sys_set_transfer_area(&record);
  EXPECT_EQ(dos.sys_find_first("C:\\*.*", kAttrVolumeLabel), kErrNoMoreFiles);
  // The letters the mapping leaves alone are Windows' own (Wine: Z: is /).
  EXPECT_EQ(dos.sys_get_attributes("Z:\\"), kAttrDirectory);
  EXPECT_EQ(dos.sys_current_directory(cwd.data(), 26), 0);
  EXPECT_EQ(cwd[0], 'Z');
  // A search there, one on the mapped C: in between, then the saved record
  // goes on where it was.
  ASSERT_EQ(dos.sys_find_first("Z:\\*.*", kAttrDirectory), 0);
  const FindRecord saved = record;
  ASSERT_EQ(dos.sys_find_next(), 0);
  const std::string second(record.name.data());
  ASSERT_EQ(dos.sys_find_first("C:\\*.MEN", 0), 0);
  EXPECT_STREQ(record.name.data(), "M.MEN");
  record = saved;
  ASSERT_EQ(dos.sys_find_next(), 0);
  EXPECT_EQ(std::string(record.name.data()), second);

  // The host folder of each letter: the mapped folder, and Windows' own
  // drives for the letters left alone.
  HostFolder* mapped = drives.folder('c');
  ASSERT_NE(mapped, nullptr);
  ASSERT_NE(drives.folder('Z'), nullptr);
  EXPECT_NE(drives.folder('Z'), mapped);
  EXPECT_EQ(drives.folder('A'), drives.folder('Z'));
  EXPECT_TRUE(mapped->root_within(start_));
  EXPECT_TRUE(mapped->root_within(start_ + "\\SUB"));
  EXPECT_FALSE(mapped->root_within(start_ + "\\sub\\deeper"));
  EXPECT_FALSE(drives.folder('Z')->root_within(start_));
  EXPECT_TRUE(mapped->hide_directory(start_ + "\\sub"));
  EXPECT_FALSE(mapped->hide_directory(start_ + "\\none"));

  // This build has no containers: one is told by its first bytes, or by
  // the format named, and refused.
  const std::wstring container = dir_ + L"\\vm.qcow2";
  HANDLE h = CreateFileW(container.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  std::vector<char> bytes(4096, '\0');
  const char magic[] = {'Q', 'F', 'I', '\xfb', 0, 0, 0, 3};
  std::copy(std::begin(magic), std::end(magic), bytes.begin());
  DWORD n = 0;
  ASSERT_TRUE(WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &n, nullptr));
  CloseHandle(h);

  struct Case {
    const char* mapping;
    const char* error;
  };
  const Case cases[] = {
      {"A=none.img", "A=none.img: No such file or directory"},
      {"A=a.img", "A=a.img: not a FAT volume"},
      {"C=sub@1", "C=sub@1: a folder has no partitions"},
      {"A=NUL", "A=NUL: neither a folder nor a disk image file"},
      {"C=.;Q", "Q: not a drive mapping (LETTER=FOLDER, LETTER=IMAGE or LETTER=IMAGE@N)"},
      // One host folder under two letters, or one inside another.
      {"C=sub;D=.", "D=.: holds the host folder of drive C:"},
      {"C=.;D=sub", "D=sub: lies inside the host folder of drive C:"},
      {"C=sub;D=SUB", "D=SUB: the same host folder as drive C:"},
      // Windows' names are the same in either case.
      {"C=sub;D=SUB\\in", "D=SUB\\in: lies inside the host folder of drive C:"},
      {"C=SUB\\IN;D=sub", "D=sub: holds the host folder of drive C:"},
      {"D=vm.qcow2@1",
       "D=vm.qcow2@1: a qcow2 container: the Windows build opens raw images only (qemu-img "
       "convert -O raw makes one)"},
      {"D=a.img:vdi",
       "D=a.img:vdi: a vdi container: the Windows build opens raw images only (qemu-img convert "
       "-O raw makes one)"},
      // QEMU's "vpc" is a VHD to the user.
      {"D=a.img:vhd",
       "D=a.img:vhd: a VHD container: the Windows build opens raw images only (qemu-img convert "
       "-O raw makes one)"},
      {"D=vm.qcow2:raw",
       "D=vm.qcow2:raw: a virtual disk container, not a raw image (qemu-img "
       "convert -O raw makes one)"},
  };
  for (const Case& c : cases) {
    HostDrives failed;
    EXPECT_FALSE(open_host_drives(c.mapping, start_, DriveAccess::kReadWrite, failed, error))
        << c.mapping;
    EXPECT_EQ(error, c.error);
    EXPECT_EQ(failed.dos, nullptr);
    EXPECT_TRUE(failed.images.empty());
    EXPECT_TRUE(failed.containers.empty());
  }
  DeleteFileW(container.c_str());
}

}  // namespace
}  // namespace hueshift::dos
