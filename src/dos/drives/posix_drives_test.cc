// The drive mapping: its syntax, the router, and the drives of a run.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "dos/container_format.h"
#include "dos/dos_clock.h"
#include "dos/drives/drive_mapping.h"
#include "dos/drives/host_drives.h"
#include "dos/drives/posix_drive_host.h"
#include "dos/fat/fat_dos.h"
#include "dos/fat/fat_volume.h"
#include "dos/file_query.h"
#include "dos/posix/nbd_image.h"
#include "dos/posix/posix_dos.h"
#include "dos/posix/posix_image.h"
#include "dos/wrap/routing_dos.h"
#include "testkit/fat_tools.h"

namespace hueshift::dos {
namespace {

using testkit::ImageDir;

// Works on text alone, so none of the files named here has to exist.
TEST(DriveMapping, ParsesItemsAndRefusesBadOnes) {
  std::vector<DriveItem> items;
  DriveMappingError error;
  // Five pieces give four items: the empty one between ";;" is dropped, and so are the blanks
  // around the others.
  ASSERT_TRUE(parse_drive_mapping(" A=disks/boot.img; c=. ;D=vm/hd.img@12;;E=a@b", items, error));
  ASSERT_EQ(items.size(), 4u);
  EXPECT_EQ(items[0].letter, 'A');
  EXPECT_EQ(items[0].path, "disks/boot.img");
  EXPECT_EQ(items[0].partition, 0);
  EXPECT_EQ(items[1].letter, 'C');
  // The text keeps the letter as typed, because error messages quote it, while `letter` is upper
  // case.
  EXPECT_EQ(items[1].text, "c=.");
  EXPECT_EQ(items[2].partition, 12);
  // Both readings are kept, with and without "@12", because open_drives looks for the whole name
  // first.
  EXPECT_EQ(items[2].path_before_partition, "vm/hd.img");
  EXPECT_EQ(items[2].path, "vm/hd.img@12");
  // "@b" is no number, so it remains part of the file name.
  EXPECT_EQ(items[3].partition, 0);

  // A format after ':' where it names one, before any "@N".
  ASSERT_TRUE(
      parse_drive_mapping("D=vm/disk.img:qcow2@2;E=vm/a.bin:vhd;F=c:/x.img;G=x:y", items, error));
  // Still four and not eight: a second parse replaces the list instead of adding to it.
  ASSERT_EQ(items.size(), 4u);
  EXPECT_STREQ(items[0].format, "qcow2");
  EXPECT_EQ(items[0].path_before_format, "vm/disk.img");
  EXPECT_EQ(items[0].partition, 2);
  // The mapping says "vhd", but the item carries "vpc", QEMU's name for that format;
  // container_name turns it back into the name shown to users.
  EXPECT_STREQ(items[1].format, "vpc");
  EXPECT_STREQ(container_name(items[1].format), "VHD");
  EXPECT_STREQ(container_name(items[0].format), "qcow2");
  EXPECT_EQ(items[1].path_before_format, "vm/a.bin");
  // Neither "/x.img" nor "y" names a format, so the ':' stays in the path and path_before_format
  // is the whole path.
  EXPECT_EQ(items[2].format, nullptr);
  EXPECT_EQ(items[2].path_before_format, "c:/x.img");
  EXPECT_EQ(items[3].format, nullptr);

  struct Case {
    const char* text;
    const char* item;
    const char* why;
  };
  // The expected item is the one at fault, not the whole mapping: for "C=.;c=x" that is "c=x" as
  // typed, though the clash is found without regard to case. "@0" is refused rather than taken as
  // no partition, which is what 0 means inside an item.
  const Case cases[] = {
      {"A", "A", "not a drive mapping (LETTER=FOLDER, LETTER=IMAGE or LETTER=IMAGE@N)"},
      {"A=", "A=", "not a drive mapping (LETTER=FOLDER, LETTER=IMAGE or LETTER=IMAGE@N)"},
      {"1=x", "1=x", "not a drive mapping (LETTER=FOLDER, LETTER=IMAGE or LETTER=IMAGE@N)"},
      {"AB=x", "AB=x", "not a drive mapping (LETTER=FOLDER, LETTER=IMAGE or LETTER=IMAGE@N)"},
      {"C=.;c=x", "c=x", "drive C: is mapped twice"},
      {"D=hd.img@0", "D=hd.img@0", "partitions are numbered from 1"},
  };
  for (const Case& c : cases) {
    EXPECT_FALSE(parse_drive_mapping(c.text, items, error)) << c.text;
    EXPECT_EQ(error.item, c.item);
    EXPECT_EQ(error.why, c.why);
  }
}

// An image made by mkfs.fat holding MENU.MEN (`size` bytes of `fill`).
std::string make_image(const ImageDir& dir, const std::string& name, uint8_t fill) {
  // Creates a bare volume of 1440 blocks of 1024 bytes, 1474560 bytes in all, with no partition
  // table. The lengths are fixed at 100 and 10 bytes; `fill` is what tells one image's files from
  // another's.
  testkit::run_tool("mkfs.fat -C " + dir.path(name) + " 1440");
  dir.put(name, "::MENU.MEN", std::vector<uint8_t>(100, fill));
  dir.put(name, "::SECOND.MEN", std::vector<uint8_t>(10, fill));
  return dir.path(name);
}

TEST(RoutingDos, RoutesByDriveLetterAndByTheFindRecord) {
  ImageDir dir;
  make_image(dir, "a.img", 0xAA);
  ASSERT_TRUE(testkit::write_host_file(dir.path("x.men"), std::vector<uint8_t>(5, 0xCC)));
  ASSERT_TRUE(testkit::write_host_file(dir.path("y.men"), std::vector<uint8_t>(5, 0xCC)));
  HostDrives drives;
  std::string error;
  // The folder on C: also holds a.img itself, which is allowed: the overlap check compares folders
  // with folders and image volumes with one another.
  ASSERT_TRUE(open_host_drives("A=a.img;C=.", dir.root(), DriveAccess::kReadWrite, drives, error))
      << error;
  Dos& dos = *drives.dos;
  FindRecord record;
  // Each search below writes its result into `record`, as DOS does with its transfer area.
  dos.sys_set_transfer_area(&record);

  char cwd[80];
  // Drive 0 means the current drive, 1 is A: and 2 is B:. C: is current although A: was mapped
  // first.
  EXPECT_EQ(dos.sys_current_directory(cwd, 0), 0);
  EXPECT_STREQ(cwd, "C:\\");
  EXPECT_EQ(dos.sys_current_directory(cwd, 1), 0);
  EXPECT_STREQ(cwd, "A:\\");
  // The call fails for an unmapped letter, yet the drive letter has been written to the buffer.
  EXPECT_EQ(dos.sys_current_directory(cwd, 2), kErrInvalidDrive);
  EXPECT_EQ(cwd[0], 'B');

  // 0x20 is the DOS archive attribute, and -1 means that the call failed.
  EXPECT_EQ(dos.sys_get_attributes("A:\\MENU.MEN"), 0x20);
  // Without a backslash the name is taken from A:'s current directory, which is its root; case
  // does not matter.
  EXPECT_EQ(dos.sys_get_attributes("a:menu.men"), 0x20);
  EXPECT_EQ(dos.sys_get_attributes("MENU.MEN"), -1);  // C: is the current drive
  EXPECT_EQ(dos.sys_get_attributes("X.MEN"), 0x20);
  EXPECT_EQ(dos.sys_get_attributes("B:\\X.MEN"), -1);

  const int16_t a = dos.sys_open("A:\\MENU.MEN", kOpenRead);
  const int16_t c = dos.sys_open("C:\\X.MEN", kOpenRead);
  ASSERT_GE(a, 0);
  ASSERT_GE(c, 0);
  // Two backends could each give out the same number, so the router has to number the handles
  // itself.
  EXPECT_NE(a, c);
  uint8_t byte = 0;
  EXPECT_EQ(dos.sys_read(a, &byte, 1), 1);
  // The fill byte shows which backend answered: 0xAA comes from the image, 0xCC from the folder.
  EXPECT_EQ(byte, 0xAA);
  EXPECT_EQ(dos.sys_read(c, &byte, 1), 1);
  EXPECT_EQ(byte, 0xCC);
  // The host file's attributes from its handle; an image's file asks by path.
  EXPECT_EQ(dos.file_attributes(c), 0x20);
  EXPECT_EQ(dos.file_attributes(a), -1);
  EXPECT_EQ(dos.sys_close(a), 0);
  // The first close freed the router's handle, so using the number again is an error and does not
  // reach another file.
  EXPECT_EQ(dos.sys_close(a), -1);
  EXPECT_EQ(dos.file_attributes(a), -1);
  // Kept by the backend that has the file; the router's handle is closed.
  EXPECT_EQ(dos.sys_close_keeping(c), 0);
  EXPECT_EQ(dos.sys_close(c), -1);
  const int16_t kept = dos.sys_open("C:\\X.MEN", kOpenRead);
  ASSERT_GE(kept, 0);
  EXPECT_EQ(dos.sys_read(kept, &byte, 1), 1);
  EXPECT_EQ(byte, 0xCC);
  EXPECT_EQ(dos.sys_close_keeping(kept), 0);
  dos.release_kept();
  // The handle was already closed by the keeping close above, so it stays invalid after the kept
  // file is released.
  EXPECT_EQ(dos.sys_close_keeping(kept), -1);

  // A search on A:, one on C: in between, then the saved A: record goes on.
  ASSERT_EQ(dos.sys_find_first("A:\\*.MEN", 0), 0);
  EXPECT_STREQ(record.name.data(), "MENU.MEN");
  const FindRecord saved = record;
  ASSERT_EQ(dos.sys_find_first("C:\\*.MEN", 0), 0);
  // The record itself carries the drive, counted from 1 for A:, so a search on C: leaves 3 there.
  // That is how the next call finds the right backend.
  EXPECT_EQ(record.reserved[0], 3);
  // Puts the A: search back although the latest one ran on C:. The next result is SECOND.MEN from
  // the image, which shows that the router goes by the record and not by the last drive used.
  record = saved;
  ASSERT_EQ(dos.sys_find_next(), 0);
  EXPECT_STREQ(record.name.data(), "SECOND.MEN");
  EXPECT_EQ(dos.sys_find_next(), kErrNoMoreFiles);
  // A failed first search leaves nothing to continue, so the next call reports the end instead of
  // resuming the search on A:.
  EXPECT_EQ(dos.sys_find_first("Q:\\*.*", 0), kErrPathNotFound);
  EXPECT_EQ(dos.sys_find_next(), kErrNoMoreFiles);
}

// The write check of the dry run hands its open over through the router,
// from an image and from a host folder, as one of the router's handles.
TEST(RoutingDos, HandsTheCheckedOpenOverAsItsOwnHandle) {
  ImageDir dir;
  make_image(dir, "a.img", 0xAA);
  ASSERT_TRUE(testkit::write_host_file(dir.path("x.men"), std::vector<uint8_t>(5, 0xCC)));
  HostDrives drives;
  HostDrives second;
  std::string error;
  ASSERT_TRUE(open_host_drives("A=a.img;C=.", dir.root(), DriveAccess::kReadWrite, drives, error))
      << error;
  // A second set of drives over the same folder plays another program, which later tries to open
  // the file for writing.
  ASSERT_TRUE(open_host_drives("C=.", dir.root(), DriveAccess::kReadWrite, second, error)) << error;
  Dos& dos = *drives.dos;
  // The cast throws if the router does not offer the query interface, which fails the test at this
  // point.
  auto& query = dynamic_cast<FileQuery&>(dos);
  std::string detail;
  FileIdentity identity;
  bool identified = false;
  struct Case {
    const char* path;
    OpenRefusal refusal;
    int byte;  // read through the handle; -1: none given
  };
  // One case for each way through the router: an image, a host folder, a missing file on a mapped
  // drive, and a letter that nothing is mapped to.
  const Case cases[] = {{"A:\\MENU.MEN", OpenRefusal::kNone, 0xAA},
                        {"C:\\X.MEN", OpenRefusal::kNone, 0xCC},
                        {"C:\\NONE.MEN", OpenRefusal::kNotFound, -1},
                        {"B:\\X.MEN", OpenRefusal::kDriveNotMapped, -1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    // Starts at a value that looks like a valid handle, so a refusal that left it untouched would
    // show up as a mismatch below.
    int16_t handle = 99;
    EXPECT_EQ(
        query.check_open_reading(c.path, kOpenReadWrite, detail, identity, identified, &handle),
        c.refusal);
    EXPECT_EQ(handle >= 0, c.byte >= 0);
    if (handle < 0) continue;
    uint8_t byte = 0;
    EXPECT_EQ(dos.sys_read(handle, &byte, 1), 1);
    EXPECT_EQ(byte, c.byte);
    EXPECT_EQ(dos.sys_close(handle), 0);
  }
  // The router's table full: answered, no handle, nothing held.
  std::vector<int16_t> taken;
  // Opens one file repeatedly until the router refuses. The image allows this because each open is
  // for reading.
  for (int16_t h = dos.sys_open("A:\\MENU.MEN", kOpenRead); h >= 0;
       h = dos.sys_open("A:\\MENU.MEN", kOpenRead)) {
    taken.push_back(h);
  }
  // The router has room for 20 handles, and all were free because each one from the loop above was
  // closed.
  EXPECT_EQ(taken.size(), 20U);
  int16_t handle = 99;
  // The answer about the file does not depend on a free handle: the check still says kNone, but
  // gives -1 in place of the 99.
  EXPECT_EQ(
      query.check_open_reading("C:\\X.MEN", kOpenReadWrite, detail, identity, identified, &handle),
      OpenRefusal::kNone);
  EXPECT_EQ(handle, -1);
  // x.men opens for writing from the other set, so the check that found no free handle has not
  // left the file held.
  const int16_t writer = second.dos->sys_open("C:\\X.MEN", kOpenReadWrite);
  EXPECT_GE(writer, 0);
  second.dos->sys_close(writer);
  for (const int16_t h : taken) EXPECT_EQ(dos.sys_close(h), 0);
}

TEST(HostDrives, WithoutAMappingDriveCIsTheStartingDirectory) {
  ImageDir dir;
  ASSERT_TRUE(testkit::write_host_file(dir.path("x.men"), {1}));
  // Null, empty and separators alone take the same path in open_drives, through blank().
  for (const char* mapping : {static_cast<const char*>(nullptr), "", " ; "}) {
    HostDrives drives;
    std::string error;
    ASSERT_TRUE(open_host_drives(mapping, dir.root(), DriveAccess::kReadWrite, drives, error));
    EXPECT_FALSE(drives.mapped);
    // The backend is the host's own and not a router with a single drive, so the cast to HostDos
    // succeeds.
    EXPECT_NE(dynamic_cast<HostDos*>(drives.dos.get()), nullptr);
    EXPECT_EQ(drives.dos->sys_get_attributes("C:\\X.MEN"), 0x20);
    // The entry for C: points at the very object that `dos` owns, not at a second view of the
    // directory.
    EXPECT_EQ(drives.folder('C'), dynamic_cast<HostDos*>(drives.dos.get()));
    EXPECT_EQ(drives.folder('A'), nullptr);
  }
}

TEST(HostDrives, EachHostFolderIsOfferedByItsLetterAndAnImageByNone) {
  ImageDir dir;
  make_image(dir, "a.img", 0xAA);
  HostDrives drives;
  std::string error;
  ASSERT_TRUE(open_host_drives("A=a.img;C=.", dir.root(), DriveAccess::kReadWrite, drives, error))
      << error;
  // A static cast is enough, since `dos` is a RoutingDos whenever a mapping was given.
  auto& router = static_cast<RoutingDos&>(*drives.dos);
  EXPECT_EQ(drives.folder('A'), nullptr);
  ASSERT_NE(drives.folder('c'), nullptr);
  // The pointer recorded for the folder must still be the router's own backend after the moves
  // inside open_drives.
  EXPECT_EQ(drives.folder('C'), dynamic_cast<HostDos*>(router.drive('C')));
  EXPECT_EQ(drives.folder('D'), nullptr);
  // '?' lies just below 'A' in ASCII, so it tests the range check that guards the index.
  EXPECT_EQ(drives.folder('?'), nullptr);
  EXPECT_TRUE(drives.folder('C')->root_within(dir.root()));
}

TEST(HostDrives, CurrentDriveIsCOrTheFirstGiven) {
  ImageDir dir;
  make_image(dir, "a.img", 1);
  make_image(dir, "d.img", 2);
  HostDrives drives;
  std::string error;
  // D: is given first and there is no C:, so D: becomes current even though A: comes earlier in
  // the alphabet.
  ASSERT_TRUE(
      open_host_drives("D=d.img;A=a.img", dir.root(), DriveAccess::kReadOnly, drives, error));
  char cwd[80];
  EXPECT_EQ(drives.dos->sys_current_directory(cwd, 0), 0);
  EXPECT_STREQ(cwd, "D:\\");
  // Read-only: no image is opened for writing.
  EXPECT_EQ(drives.dos->sys_open("A:\\MENU.MEN", kOpenReadWrite), -1);
  EXPECT_GE(drives.dos->sys_open("A:\\MENU.MEN", kOpenRead), 0);
}

TEST(HostDrives, ABadMappingIsReportedBeforeAnythingIsOpened) {
  ImageDir dir;
  make_image(dir, "a.img", 1);
  // The file exists and can be opened as a raw image, so the error has to come from the search for
  // a FAT volume.
  ASSERT_TRUE(testkit::write_host_file(dir.path("zero.img"), std::vector<uint8_t>(4096, 0)));
  ASSERT_EQ(::mkdir(dir.path("sub").c_str(), 0755), 0);
  // "sub" is a prefix of "subway", which a plain comparison of the two paths would mistake for
  // nesting.
  ASSERT_EQ(::mkdir(dir.path("subway").c_str(), 0755), 0);
  // The link shares the identity of "sub", so mapping both has to be refused although their names
  // differ.
  ASSERT_EQ(::symlink("sub", dir.path("link").c_str()), 0);
  struct Case {
    const char* mapping;
    const char* error;
  };
  // In "A=a.img@2" no file has the whole name, so a.img is opened and asked for partition 2, which
  // a bare volume lacks. In "A=a.img;B=a.img" and in the folder pairs the first item succeeds, so
  // the error names the second. /dev/null exists but is neither a regular file nor a folder.
  const Case cases[] = {
      {"A=none.img", "A=none.img: No such file or directory"},
      {"A=zero.img", "A=zero.img: not a FAT volume"},
      {"A=a.img;a=sub", "a=sub: drive A: is mapped twice"},
      {"A=a.img@2", "A=a.img@2: a bare volume with no partition table"},
      {"C=sub@1", "C=sub@1: a folder has no partitions"},
      {"A=a.img;B=a.img", "B=a.img: the same volume as drive A:"},
      {"C=.;Q", "Q: not a drive mapping (LETTER=FOLDER, LETTER=IMAGE or LETTER=IMAGE@N)"},
      {"A=/dev/null", "A=/dev/null: neither a folder nor a disk image file"},
      // One host folder under two letters, or a folder and one inside it:
      // the files there would be converted once under each path.
      {"C=.;D=sub", "D=sub: lies inside the host folder of drive C:"},
      {"C=sub;D=.", "D=.: holds the host folder of drive C:"},
      {"C=sub;D=./sub/", "D=./sub/: the same host folder as drive C:"},
      {"C=sub;D=link", "D=link: the same host folder as drive C:"},
  };
  for (const Case& c : cases) {
    HostDrives drives;
    std::string error;
    EXPECT_FALSE(open_host_drives(c.mapping, dir.root(), DriveAccess::kReadWrite, drives, error))
        << c.mapping;
    EXPECT_EQ(error, c.error);
    // Even when an earlier item had opened an image, nothing of it reaches the caller, because
    // `out` is filled after the last item.
    EXPECT_EQ(drives.dos, nullptr);
    EXPECT_TRUE(drives.images.empty());
  }
  // Folders side by side are two drives, however alike their names.
  HostDrives drives;
  std::string error;
  EXPECT_TRUE(
      open_host_drives("C=sub;D=subway", dir.root(), DriveAccess::kReadWrite, drives, error))
      << error;
}

TEST(HostDrives, AnImageHeldByFlockOrWithoutWritePermissionIsNotWritten) {
  ImageDir dir;
  make_image(dir, "a.img", 1);
  const int fd = ::open(dir.path("a.img").c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  // A shared lock is enough to refuse the writer, and taking it needs no more than a read-only
  // descriptor.
  ASSERT_EQ(::flock(fd, LOCK_SH), 0);
  HostDrives drives;
  std::string error;
  EXPECT_FALSE(open_host_drives("A=a.img", dir.root(), DriveAccess::kReadWrite, drives, error));
  EXPECT_EQ(error,
            "A=a.img: the image is in use: another program (an emulator?) holds a lock on it");
  ::close(fd);
  // Without the owner's write bit the image is refused for writing, even
  // where the host would let this user write it (root); reading is fine.
  ASSERT_EQ(::chmod(dir.path("a.img").c_str(), 0444), 0);
  EXPECT_FALSE(open_host_drives("A=a.img", dir.root(), DriveAccess::kReadWrite, drives, error));
  EXPECT_EQ(error, "A=a.img: the image is read-only: its owner's write permission is off");
  // The dry run opens it as the writer would, and is refused alike.
  EXPECT_FALSE(open_host_drives("A=a.img", dir.root(), DriveAccess::kDryRun, drives, error));
  EXPECT_EQ(error, "A=a.img: the image is read-only: its owner's write permission is off");
  // Both refusals above depend on the access asked for: the same read-only file opens at once when
  // nothing is to be written.
  ASSERT_TRUE(open_host_drives("A=a.img", dir.root(), DriveAccess::kReadOnly, drives, error));
  std::string detail;
  // Goes through RoutingDos because Dos and FileQuery are separate interfaces, so a static cast
  // straight from one to the other would not compile.
  EXPECT_EQ(static_cast<FileQuery&>(static_cast<RoutingDos&>(*drives.dos))
                .check_open("A:\\MENU.MEN", kOpenReadWrite, detail),
            OpenRefusal::kImageReadOnly);
}

TEST(HostDrives, AnImageThatAnotherProgramLocksIsRefused) {
  ImageDir dir;
  make_image(dir, "a.img", 1);
  // What an emulator does: an OFD lock on its image, here a read lock on
  // a few bytes, as QEMU takes them.
  const int fd = ::open(dir.path("a.img").c_str(), O_RDWR);
  ASSERT_GE(fd, 0);
  // Zeroed, since an OFD lock requires the process field to be 0.
  struct flock lock {};
  lock.l_type = F_RDLCK;
  lock.l_whence = SEEK_SET;
  lock.l_start = 100;
  lock.l_len = 1;
  // One locked byte at offset 100 is enough: the writer's lock has to cover the place where
  // another program puts its own.
  ASSERT_EQ(::fcntl(fd, F_OFD_SETLK, &lock), 0);
  HostDrives drives;
  std::string error;
  EXPECT_FALSE(open_host_drives("A=a.img", dir.root(), DriveAccess::kReadWrite, drives, error));
  EXPECT_EQ(error,
            "A=a.img: the image is in use: another program (an emulator?) holds a lock on it");
  // Reading alongside a reader is no conflict; but the dry run opens the
  // image as the writer would, and meets it as the writer would.
  EXPECT_TRUE(open_host_drives("A=a.img", dir.root(), DriveAccess::kReadOnly, drives, error));
  // Drops the read-only open, so the refusal below can come from `fd` and from nothing the test
  // itself still holds.
  drives = HostDrives{};
  EXPECT_FALSE(open_host_drives("A=a.img", dir.root(), DriveAccess::kDryRun, drives, error));
  EXPECT_EQ(error,
            "A=a.img: the image is in use: another program (an emulator?) holds a lock on it");
  ::close(fd);
  drives = HostDrives{};
  // And while hueshift holds the image, nobody else can lock it.
  HostDrives writer;
  ASSERT_TRUE(open_host_drives("A=a.img", dir.root(), DriveAccess::kReadWrite, writer, error));
  // An OFD lock belongs to the open file description, so a second open conflicts with the first
  // even within this one process.
  const int other = ::open(dir.path("a.img").c_str(), O_RDWR);
  // The lock asked for is still the shared one from above, so even a reader is kept out while the
  // image is open for writing.
  EXPECT_NE(::fcntl(other, F_OFD_SETLK, &lock), 0);
  ::close(other);
}

TEST(HostDrives, TwoPartitionsOfOneImageShareIt) {
  ImageDir dir;
  const std::string disk = dir.path("disk.img");
  ASSERT_EQ(testkit::run_tool("truncate -s 8M " + disk), 0);
  // The disk has 16384 sectors. Partition 1 covers 2048 to 6143, and partition 2 runs from 6144 to
  // the end.
  ASSERT_EQ(testkit::run_tool("printf 'start=2048, size=4096, type=1\\nstart=6144, type=1\\n' | "
                              "sfdisk -q " +
                              disk),
            0);
  // The offset counts sectors and the size blocks of 1024 bytes: 2048 blocks are 4096 sectors,
  // which fill partition 1 exactly.
  ASSERT_EQ(testkit::run_tool("mkfs.fat -F 12 --offset 2048 " + disk + " 2048"), 0);
  ASSERT_EQ(testkit::run_tool("mkfs.fat -F 12 --offset 6144 " + disk + " 2048"), 0);
  HostDrives drives;
  std::string error;
  ASSERT_TRUE(open_host_drives("C=disk.img@1;D=disk.img@2", dir.root(), DriveAccess::kReadWrite,
                               drives, error))
      << error;
  // The second item finds the disk by its identity in the list of open images, so there is one
  // image behind two letters.
  EXPECT_EQ(drives.images.size(), 1u);
  // 0x10 is the DOS directory attribute, so D: answers for its own root.
  EXPECT_EQ(drives.dos->sys_get_attributes("D:\\"), 0x10);
  // Reuses `drives`, which still holds the disk: open_drives empties it first, so the new open
  // does not meet the test's own lock.
  EXPECT_FALSE(open_host_drives("C=disk.img@1;D=disk.img@3", dir.root(), DriveAccess::kReadWrite,
                                drives, error));
  // C: was mapped successfully before this, so the error belongs to the second item.
  EXPECT_EQ(error, "D=disk.img@3: there is no partition 3");
}

bool have_qemu() { return testkit::run_tool("qemu-img --version") == 0; }

// A FAT12 image made by make_image, in `format` as `name`.
void make_container(const ImageDir& dir, const std::string& name, const std::string& format) {
  make_image(dir, "raw.img", 0xAB);
  ASSERT_EQ(testkit::run_tool("qemu-img convert -O " + format + " " + dir.path("raw.img") + " " +
                              dir.path(name)),
            0);
}

// Containers by their first bytes or by a format named in the mapping,
// shared between two partitions as a raw image is; and what refuses one.
TEST(HostDrives, ContainersAreServedThroughQemu) {
  if (!have_qemu()) GTEST_SKIP() << "qemu-img is not installed";
  ImageDir dir;
  // This one is recognised by its first bytes, while b.bin is mapped with its format named; its
  // file name gives no hint of qcow2.
  make_container(dir, "a.vdi", "vdi");
  make_container(dir, "b.bin", "qcow2");
  HostDrives drives;
  std::string error;
  ASSERT_TRUE(
      open_host_drives("A=a.vdi;B=b.bin:qcow2", dir.root(), DriveAccess::kReadWrite, drives, error))
      << error;
  EXPECT_EQ(drives.containers.size(), 2u);
  // Containers are kept apart from raw images because they have to be finished at the end of a
  // run.
  EXPECT_TRUE(drives.images.empty());
  uint8_t byte = 0;
  for (const char* path : {"A:\\MENU.MEN", "B:\\MENU.MEN"}) {
    // Opened for writing but just read, so what is tested is that a file in a served container
    // opens that way.
    const int16_t h = drives.dos->sys_open(path, kOpenReadWrite);
    ASSERT_GE(h, 0) << path;
    EXPECT_EQ(drives.dos->sys_read(h, &byte, 1), 1);
    EXPECT_EQ(byte, 0xAB);
    EXPECT_EQ(drives.dos->sys_close(h), 0);
  }
  // The backends are not used after this; the next open replaces `drives` as a whole.
  EXPECT_TRUE(finish_host_drives(drives, error)) << error;

  // Whatever its name, a container is known by its first bytes; named raw,
  // it is read as one, and is no FAT volume then.
  ASSERT_TRUE(open_host_drives("B=b.bin", dir.root(), DriveAccess::kReadOnly, drives, error))
      << error;
  EXPECT_EQ(drives.containers.size(), 1u);
  // Naming "raw" skips the detection, so the file is opened as a plain image. The message then
  // comes from the search for a volume, which recognises the container's start.
  EXPECT_FALSE(open_host_drives("B=b.bin:raw", dir.root(), DriveAccess::kReadWrite, drives, error));
  EXPECT_EQ(error,
            "B=b.bin:raw: a virtual disk container, not a raw image (qemu-img convert -O raw "
            "makes one)");
  struct Case {
    const char* mapping;
    NbdEngine engine;
    const char* error;
  };
  // Each engine sets one field and leaves the others at their defaults: the first has no server,
  // the second no library. The last case uses the normal engine with the wrong format and fails
  // earlier, while the chain of files is being read.
  const Case cases[] = {
      {"A=a.vdi",
       {.server = dir.path("none")},
       "A=a.vdi: a vdi container needs qemu-nbd, which is not installed (Debian package "
       "qemu-utils)"},
      {"A=a.vdi",
       {.library = "libnbd-not-here.so.0"},
       "A=a.vdi: a vdi container needs libnbd, which is not installed (Debian package libnbd0)"},
      {"A=a.vdi:vmdk", {}, "A=a.vdi:vmdk: qemu-img cannot read "},
  };
  for (const Case& c : cases) {
    HostDrives refused;
    const std::unique_ptr<DriveHost> host = make_posix_drive_host(c.engine);
    EXPECT_FALSE(
        open_drives(c.mapping, dir.root(), DriveAccess::kReadWrite, *host, refused, error));
    // Compares the start alone, because the vmdk message goes on with text that depends on the
    // file and the tool.
    EXPECT_EQ(error.substr(0, std::string(c.error).size()), c.error);
    EXPECT_EQ(refused.dos, nullptr);
  }

  // A container hueshift may not write is refused at once, as a raw image
  // is (root may write any file).
  if (::geteuid() != 0) {
    ASSERT_EQ(::chmod(dir.path("a.vdi").c_str(), 0444), 0);
    // The refusal comes from the permission check at the top of open_container, before a server is
    // started; read-only access skips that check.
    EXPECT_FALSE(open_host_drives("A=a.vdi", dir.root(), DriveAccess::kReadWrite, drives, error));
    EXPECT_EQ(error, "A=a.vdi: Permission denied");
    EXPECT_TRUE(open_host_drives("A=a.vdi", dir.root(), DriveAccess::kReadOnly, drives, error));
    // Restored because the server below has to write to this file.
    ASSERT_EQ(::chmod(dir.path("a.vdi").c_str(), 0644), 0);
  }

  // In use: a server that has written to it holds QEMU's write lock.
  std::unique_ptr<NbdImage> vm;
  ASSERT_EQ(NbdImage::open(dir.path("a.vdi"), "vdi", NbdAccess::kReadWrite, {}, vm, error),
            NbdImage::OpenResult::kOpened);
  // The write is what makes the server take the lock. It hits the first byte of the disk, which
  // does no harm here: the opens below are refused before a volume is read.
  ASSERT_TRUE(vm->write(0, &byte, 1));
  // Reading is refused too, unlike the raw image above, where a reader was let in beside another
  // program's read lock.
  for (const DriveAccess access : {DriveAccess::kReadWrite, DriveAccess::kReadOnly}) {
    EXPECT_FALSE(open_host_drives("A=a.vdi", dir.root(), access, drives, error));
    EXPECT_EQ(error,
              "A=a.vdi: the image is in use: another program (a running virtual machine?) holds a "
              "lock on it");
  }
}

// The dry run opens files for writing in a container as hueshift does, but
// the container is served read-only: nothing reaches it.
TEST(HostDrives, TheDryRunOpensContainersForWritingButNeverWritesThem) {
  if (!have_qemu()) GTEST_SKIP() << "qemu-img is not installed";
  ImageDir dir;
  make_container(dir, "a.vhdx", "vhdx");
  std::string before;
  // A checksum of the whole container also catches changes in its header or metadata, which
  // reading files through DOS would not show.
  testkit::run_tool("sha256sum < " + dir.path("a.vhdx"), &before);
  HostDrives drives;
  std::string error;
  ASSERT_TRUE(open_host_drives("A=a.vhdx", dir.root(), DriveAccess::kDryRun, drives, error))
      << error;
  const int16_t h = drives.dos->sys_open("A:\\MENU.MEN", kOpenReadWrite);
  // Opening for writing has to succeed, so the dry run can tell whether the real run could open
  // the file.
  ASSERT_GE(h, 0);
  const uint8_t byte = 1;
  // The refusal comes at the write itself, where the container's read-only mode takes effect.
  EXPECT_EQ(drives.dos->sys_write(h, &byte, 1), -1);
  drives.dos->sys_close(h);
  EXPECT_TRUE(finish_host_drives(drives, error)) << error;
  // Drops the backends and the container before the second checksum, so nothing is left that could
  // change the file after it.
  drives = HostDrives{};
  std::string after;
  testkit::run_tool("sha256sum < " + dir.path("a.vhdx"), &after);
  EXPECT_EQ(after, before);
}

}  // namespace
}  // namespace hueshift::dos

namespace hueshift::dos {
namespace {

// Partition 1 holds 300 sectors, but its boot sector claims 32768; FAT12
// partition 2 follows right after it.
struct OversizedPartition {
  // EXPECT is used throughout because ASSERT returns from the function it stands in, which a
  // constructor does not allow.
  OversizedPartition() {
    const std::string disk = dir.path("disk.img");
    EXPECT_EQ(testkit::run_tool("truncate -s 8M " + disk), 0);
    // Partition 1 ends at sector 2348 (2048 plus 300), exactly where partition 2 begins, so they
    // touch without overlapping.
    EXPECT_EQ(testkit::run_tool("printf 'start=2048, size=300, type=6\\nstart=2348, size=4096, "
                                "type=1\\n' | sfdisk -q " +
                                disk),
              0);
    // 16384 blocks of 1024 bytes are 32768 sectors, or 16777216 bytes: more than the 153600 bytes
    // of the partition, and more than the whole 8 MiB file.
    EXPECT_EQ(testkit::run_tool("mkfs.fat -F 16 -s 4 --offset 2048 " + disk + " 16384"), 0);
    // The number after "@@" is a byte offset, sector 2048 times 512. S.MEN is stored before the
    // large file so that its data lies near the start, inside the partition.
    EXPECT_TRUE(dir.put("disk.img@@1048576", "::S.MEN", std::vector<uint8_t>(100, 1)));
    // 200000 bytes cannot fit into a partition of 153600, so the end of this file lands in sectors
    // that belong to partition 2.
    EXPECT_TRUE(dir.put("disk.img@@1048576", "::A.MEN", std::vector<uint8_t>(200000, 2)));
    // Must come after A.MEN, whose data would otherwise overwrite the new volume. Sector 2348
    // times 512 is the byte offset 1202176 used below.
    EXPECT_EQ(testkit::run_tool("mkfs.fat -F 12 --offset 2348 " + disk + " 2048"), 0);
    EXPECT_TRUE(dir.put("disk.img@@1202176", "::E.MEN", std::vector<uint8_t>(100, 3)));
    // A copy of everything from partition 2 to the end of the disk, against which a later test
    // looks for stray writes.
    second = testkit::read_host_file(disk);
    second.erase(second.begin(), second.begin() + 1202176);
  }
  ImageDir dir;
  std::vector<uint8_t> second;  // partition 2 on
};

TEST(HostDrives, AVolumeLargerThanItsPartitionIsReadWithinItAndNeverWritten) {
  OversizedPartition disk;
  HostDrives drives;
  std::string error;
  // The whole mapping fails although E: on its own would be fine, because each item has to
  // succeed.
  EXPECT_FALSE(open_host_drives("D=disk.img@1;E=disk.img@2", disk.dir.root(),
                                DriveAccess::kReadWrite, drives, error));
  EXPECT_EQ(error,
            "D=disk.img@1: the volume (16777216 bytes) is larger than its partition (153600 "
            "bytes): it is not written");
  // The same mapping opens for reading. It also shows that neighbours that merely touch are no
  // overlap, though the boot sector of D: claims space far into E:.
  ASSERT_TRUE(open_host_drives("D=disk.img@1;E=disk.img@2", disk.dir.root(), DriveAccess::kReadOnly,
                               drives, error))
      << error;
  Dos& dos = *drives.dos;
  std::vector<uint8_t> buffer(200000);
  const int16_t s = dos.sys_open("D:\\S.MEN", kOpenRead);
  ASSERT_GE(s, 0);
  // 1000 bytes are asked for and 100 come back, the length of the file.
  EXPECT_EQ(dos.sys_read(s, buffer.data(), 1000), 100);
  dos.sys_close(s);
  // A.MEN runs on past the partition: a read stops at its end.
  const int16_t a = dos.sys_open("D:\\A.MEN", kOpenRead);
  ASSERT_GE(a, 0);
  const int32_t got = dos.sys_read(a, buffer.data(), 60000);
  EXPECT_GT(got, 0);
  EXPECT_LT(got, 153600);
  dos.sys_close(a);
  const int16_t e = dos.sys_open("E:\\E.MEN", kOpenRead);
  ASSERT_GE(e, 0);
  EXPECT_EQ(dos.sys_read(e, buffer.data(), 1000), 100);
  // The fill of E.MEN is 3 and that of A.MEN is 2, so this byte shows that E: reads its own
  // volume.
  EXPECT_EQ(buffer[0], 3);
  dos.sys_close(e);
}

// The FAT backend alone, over the same disk opened for writing: nothing of
// partition D: is written, nor anything of partition 2.
TEST(FatDos, AVolumeLargerThanItsPartitionIsNeverWritten) {
  OversizedPartition disk;
  std::unique_ptr<HostImage> image;
  int host_error = 0;
  // Opens the image directly, because open_drives refuses such a volume for writing and would hide
  // how the backend itself behaves.
  ASSERT_EQ(HostImage::open(disk.dir.path("disk.img"), true, image, host_error),
            HostImage::OpenResult::kOpened);
  FatLayout layout;
  ASSERT_EQ(locate_fat_volume(*image, 1, layout), VolumeError::kNone);
  EXPECT_TRUE(volume_exceeds_partition(layout));
  FixedClock clock(DosDateTime{});
  FatDos dos(*image, layout, clock, 'D');
  // S.MEN lies wholly inside the partition and is refused all the same: the rule holds for the
  // volume, not for each file.
  EXPECT_EQ(dos.sys_open("D:\\S.MEN", kOpenReadWrite), -1);
  EXPECT_EQ(dos.sys_open("D:\\A.MEN", kOpenReadWrite), -1);
  EXPECT_GE(dos.sys_open("D:\\S.MEN", kOpenRead), 0);
  // Closes the image before the file is read back. `dos` was built on it and must not be used from
  // here on.
  image.reset();
  std::vector<uint8_t> after = testkit::read_host_file(disk.dir.path("disk.img"));
  after.erase(after.begin(), after.begin() + 1202176);
  // Compared as a truth value, so a failure does not print two vectors of some seven million
  // bytes.
  EXPECT_TRUE(after == disk.second);
}

TEST(HostDrives, TwoLettersWhosePartitionsOverlapAreRefused) {
  ImageDir dir;
  const std::string disk = dir.path("disk.img");
  ASSERT_EQ(testkit::run_tool("truncate -s 8M " + disk), 0);
  // The partitions start out side by side, 2048 to 6143 and 6144 to 10239; the second is moved by
  // hand below.
  ASSERT_EQ(testkit::run_tool("printf 'start=2048, size=4096, type=1\\nstart=6144, size=4096, "
                              "type=1\\n' | sfdisk -q " +
                              disk),
            0);
  ASSERT_EQ(testkit::run_tool("mkfs.fat -F 12 --offset 2048 " + disk + " 1024"), 0);
  // Each volume is 1024 blocks, or 2048 sectors: the first ends before sector 4096 and the second
  // starts at 5120. The volumes therefore do not meet, and the refusal rests on the range of
  // partition 1, which runs to 6143.
  ASSERT_EQ(testkit::run_tool("mkfs.fat -F 12 --offset 5120 " + disk + " 1024"), 0);
  // Partition 2 starts at sector 5120, inside partition 1.
  std::vector<uint8_t> bytes = testkit::read_host_file(disk);
  // The partition table starts at byte 446 with 16 bytes per entry, and the start sector is at
  // offset 8 of an entry, lowest byte first. 5120 is 0x1400, so 0x00 and 0x14 are stored; the two
  // higher bytes are already 0, as the old start was 6144.
  bytes[446 + 16 + 8] = 5120 & 0xFF;
  bytes[446 + 16 + 9] = 5120 >> 8;
  ASSERT_TRUE(testkit::write_host_file(disk, bytes));
  HostDrives drives;
  std::string error;
  // The overlap is refused for reading as well, since that check does not depend on the access
  // asked for.
  for (DriveAccess access : {DriveAccess::kReadWrite, DriveAccess::kReadOnly}) {
    EXPECT_FALSE(open_host_drives("C=disk.img@1;D=disk.img@2", dir.root(), access, drives, error));
    EXPECT_EQ(error, "D=disk.img@2: its partition overlaps that of drive C:");
    // The same pair in the other order: the item that comes later is refused, and the message
    // names the drive that was there first.
    EXPECT_FALSE(open_host_drives("D=disk.img@2;C=disk.img@1", dir.root(), access, drives, error));
    EXPECT_EQ(error, "C=disk.img@1: its partition overlaps that of drive D:");
  }
}

}  // namespace
}  // namespace hueshift::dos
