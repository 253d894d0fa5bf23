// hueshift on DOS disk images, checked with the tools everyone uses for
// them: images made by mkfs.fat (FAT12, FAT16, FAT32; bare and
// partitioned), filled with mtools, converted through HUESHIFT_DRIVES, then
// checked with fsck.fat -n, mcopy, mdir and mattrib, and against the same
// files converted in a host folder.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

#include "dos/dos_clock.h"
#include "dos/fat/fat_dos.h"
#include "dos/fat/fat_volume.h"
#include "dos/testing/memory_image.h"
#include "select/file_spec.h"
#include "select/selection_state.h"
#include "testkit/expected_text.h"
#include "testkit/fat_tools.h"
#include "testkit/fixture_menus.h"
#include "testkit/programs.h"
#include "testkit/scratch_dir.h"

namespace hueshift::e2e {
namespace {

using testkit::ImageDir;
using testkit::kBanner;
using testkit::ProgramResult;
using testkit::run_hueshift;
using testkit::run_tool;
using testkit::ScratchDir;
using testkit::shell_quoted;
using testkit::small_menu;
using testkit::small_menu_mono;

// HUESHIFT_DRIVES for the runs of one test.
class DrivesVariable {
 public:
  explicit DrivesVariable(const std::string& value) {
    ::setenv("HUESHIFT_DRIVES", value.c_str(), 1);
  }
  ~DrivesVariable() { ::unsetenv("HUESHIFT_DRIVES"); }
  DrivesVariable(const DrivesVariable&) = delete;
  DrivesVariable& operator=(const DrivesVariable&) = delete;
};

// One of the formats, and the mtools image name of its volume.
struct Format {
  const char* name;
  const char* make;    // shell command; IMG stands for the image's path
  const char* mtools;  // "disk.img" or "disk.img@@OFFSET"
  const char* drive;   // HUESHIFT_DRIVES item's path
  int volume_sector;   // where the volume starts, 0 for a bare one
};

const Format kFormats[] = {
    {"FAT12", "mkfs.fat -C -F 12 IMG 1440", "disk.img", "disk.img", 0},
    {"FAT16", "mkfs.fat -C -F 16 IMG 20000", "disk.img", "disk.img", 0},
    {"FAT32", "mkfs.fat -C -F 32 IMG 40000", "disk.img", "disk.img", 0},
    {"FAT16 in a logical partition",
     "truncate -s 32M IMG && printf 'start=2048, size=4096, type=1\\nstart=8192, type=5\\n"
     "start=10240, type=6\\n' | sfdisk -q IMG && mkfs.fat -F 16 --offset 10240 IMG 20000",
     "disk.img@@5242880", "disk.img@5", 10240},
};

std::string replace_all(std::string text, const std::string& from, const std::string& to) {
  for (std::size_t at = text.find(from); at != std::string::npos;
       at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

// The files of a menu tree, in the order they are made.
struct TreeFile {
  const char* dos_path;    // in the image, under ::
  const char* host_path;   // in the host folder
  const char* attributes;  // for mattrib, "" for none
  const char* mtime;
};
const TreeFile kTree[] = {
    {"MENUS/A.MEN", "menus/a.men", "", "1999-03-04 10:20:30"},
    {"MENUS/Long menu name.men", "menus/longme~1.men", "", "1999-03-04 10:20:30"},
    {"MENUS/OLD.MEN", "menus/old.men", "-a", "1985-06-07 08:09:10"},
    {"MENUS/SUB/DEEP.HLP", "menus/sub/deep.hlp", "", "1999-03-04 10:20:30"},
    {"MENUS/HID.MEN", nullptr, "+h", "1999-03-04 10:20:30"},
    {"MENUS/SYS.MEN", nullptr, "+s", "1999-03-04 10:20:30"},
    {"RO.HLP", nullptr, "+r", "1999-03-04 10:20:30"},
};

// Makes the image in `dir` as `format` says, with the tree, a deleted
// file and the label DISK1.
void make_image(const ImageDir& dir, const Format& format) {
  ASSERT_EQ(run_tool(replace_all(format.make, "IMG", shell_quoted(dir.path("disk.img")))), 0)
      << format.name;
  ASSERT_TRUE(dir.mtools("mmd", format.mtools, "::MENUS"));
  ASSERT_TRUE(dir.mtools("mmd", format.mtools, "::MENUS/SUB"));
  ASSERT_TRUE(dir.put(format.mtools, "::MENUS/GONE.MEN", small_menu()));
  for (const TreeFile& f : kTree) {
    ASSERT_TRUE(dir.put(format.mtools, std::string("::") + f.dos_path, small_menu(), f.mtime));
    if (f.attributes[0] != '\0') {
      ASSERT_TRUE(dir.mtools(
          "mattrib", format.mtools,
          std::string(f.attributes) + " " + shell_quoted(std::string("::") + f.dos_path)));
    }
  }
  ASSERT_TRUE(dir.mtools("mdel", format.mtools, "::MENUS/GONE.MEN"));
  ASSERT_TRUE(dir.mtools("mlabel", format.mtools, "::DISK1"));
}

// The "File:" lines of a run's output, joined by blanks.
std::string files_of(const std::string& out) {
  std::string names;
  const std::string tag = "File: ";
  for (std::size_t at = out.find(tag); at != std::string::npos; at = out.find(tag, at)) {
    at += tag.size();
    const std::size_t end = out.find('\n', at);
    if (!names.empty()) names += ' ';
    names += out.substr(at, end - at);
  }
  return names;
}

// mattrib's letters for `dos_path` ("A", "AH", "" ...).
std::string attributes_of(const ImageDir& dir, const char* image, const std::string& dos_path) {
  std::string out;
  dir.mtools("mattrib", image, shell_quoted("::" + dos_path), &out);
  const std::size_t colons = out.find("::");
  std::string letters;
  for (std::size_t i = 0; i < colons && i < out.size(); ++i) {
    if (out[i] != ' ') letters += out[i];
  }
  return letters;
}

// mdir's date of `dos_path` ("1999-03-04").
std::string date_of(const ImageDir& dir, const char* image, const std::string& dos_path) {
  std::string out;
  dir.mtools("mdir", image, "-a " + shell_quoted("::" + dos_path), &out);
  for (std::size_t at = out.find('-'); at != std::string::npos; at = out.find('-', at + 1)) {
    if (at >= 4 && at + 6 <= out.size() && out[at + 3] == '-' && std::isdigit(out[at - 1]) != 0) {
      return out.substr(at - 4, 10);
    }
  }
  return "";
}

std::string today() {
  const std::time_t now = std::time(nullptr);
  char text[16];
  std::strftime(text, sizeof text, "%Y-%m-%d", std::localtime(&now));
  return text;
}

TEST(FatImage, ConvertsAsInAHostFolderAndLeavesACleanVolume) {
  for (const Format& format : kFormats) {
    ImageDir dir;
    make_image(dir, format);
    const std::vector<uint8_t> before = testkit::read_host_file(dir.path("disk.img"));

    // The same files in a host folder, made in the same order (one clock
    // tick apart, so that their birth times tell the order).
    ScratchDir host;
    const auto tick = [] { std::this_thread::sleep_for(std::chrono::milliseconds(20)); };
    ASSERT_TRUE(host.make_dir("menus"));
    tick();
    ASSERT_TRUE(host.make_dir("menus/sub"));
    tick();
    for (const TreeFile& f : kTree) {
      if (f.host_path != nullptr) {
        ASSERT_TRUE(host.write(f.host_path, small_menu()));
        tick();
      }
    }
    const ProgramResult on_host = run_hueshift(host.root(), {"C:\\MENUS\\*.*/S"});
    ASSERT_EQ(on_host.exit_status, 0) << on_host.out;

    ProgramResult on_image;
    {
      DrivesVariable drives(std::string("D=") + format.drive);
      on_image = run_hueshift(dir.root(), {"D:\\MENUS\\*.*/S"});
    }
    EXPECT_EQ(on_image.exit_status, 0) << format.name << on_image.out;
    EXPECT_EQ(
        files_of(on_image.out),
        "D:\\MENUS\\A.MEN D:\\MENUS\\LONGME~1.MEN D:\\MENUS\\OLD.MEN D:\\MENUS\\SUB\\DEEP.HLP")
        << format.name;
    EXPECT_EQ(replace_all(on_host.out, "C:\\", "D:\\"), on_image.out) << format.name;

    // fsck.fat -n on the volume (a partition copied out first).
    std::string volume = dir.path("disk.img");
    if (format.volume_sector != 0) {
      volume = dir.path("volume.img");
      ASSERT_EQ(
          run_tool("dd if=" + shell_quoted(dir.path("disk.img")) + " of=" + shell_quoted(volume) +
                   " bs=512 skip=" + std::to_string(format.volume_sector) + " status=none"),
          0);
    }
    std::string fsck;
    EXPECT_EQ(run_tool("fsck.fat -n " + shell_quoted(volume), &fsck), 0) << fsck;
    EXPECT_EQ(fsck.find("differ"), std::string::npos) << fsck;

    for (const TreeFile& f : kTree) {
      if (f.host_path == nullptr) continue;
      ASSERT_TRUE(dir.mtools("mcopy", format.mtools,
                             "-n " + shell_quoted(std::string("::") + f.dos_path) + " " +
                                 shell_quoted(dir.path("out.tmp"))));
      const std::vector<uint8_t> out = testkit::read_host_file(dir.path("out.tmp"));
      EXPECT_EQ(out, host.read(f.host_path)) << format.name << " " << f.dos_path;
      EXPECT_EQ(out, small_menu_mono()) << format.name << " " << f.dos_path;
    }
    // Archive bit and the run's date on exactly the converted files.
    const std::string now = today();
    for (const char* converted : {"MENUS/A.MEN", "MENUS/OLD.MEN", "MENUS/SUB/DEEP.HLP"}) {
      EXPECT_EQ(attributes_of(dir, format.mtools, converted), "A") << format.name << converted;
      EXPECT_EQ(date_of(dir, format.mtools, converted), now) << format.name << converted;
    }
    EXPECT_EQ(attributes_of(dir, format.mtools, "MENUS/HID.MEN"), "AH");
    EXPECT_EQ(date_of(dir, format.mtools, "MENUS/HID.MEN"), "1999-03-04");
    // A read-only file cannot be opened for writing: the run ends there,
    // as on DOS, and the file stays as it was.
    {
      DrivesVariable drives(std::string("D=") + format.drive);
      const ProgramResult r = run_hueshift(dir.root(), {"D:\\RO.HLP"});
      EXPECT_EQ(r.exit_status, 2);
      EXPECT_EQ(r.out, kBanner + "\nFile: D:\\RO.HLP\n\nD:\\RO.HLP: cannot open\n");
    }
    EXPECT_EQ(attributes_of(dir, format.mtools, "RO.HLP"), "AR");
    EXPECT_EQ(date_of(dir, format.mtools, "RO.HLP"), "1999-03-04");
    EXPECT_EQ(date_of(dir, format.mtools, "MENUS/SYS.MEN"), "1999-03-04");
    EXPECT_EQ(testkit::read_host_file(dir.path("disk.img")).size(), before.size());
  }
}

TEST(FatImage, SelectionFollowsTheAttributesMtoolsSet) {
  struct Case {
    const char* spec;
    const char* files;
  };
  const Case cases[] = {
      {"D:\\MENUS\\*.MEN", "D:\\MENUS\\A.MEN D:\\MENUS\\LONGME~1.MEN D:\\MENUS\\OLD.MEN"},
      {"D:\\MENUS\\*.MEN/H",
       "D:\\MENUS\\A.MEN D:\\MENUS\\LONGME~1.MEN D:\\MENUS\\OLD.MEN "
       "D:\\MENUS\\HID.MEN"},
      {"D:\\MENUS\\*.MEN/Y",
       "D:\\MENUS\\A.MEN D:\\MENUS\\LONGME~1.MEN D:\\MENUS\\OLD.MEN "
       "D:\\MENUS\\SYS.MEN"},
      {"D:\\MENUS\\*.MEN/M", "D:\\MENUS\\A.MEN D:\\MENUS\\LONGME~1.MEN"},
      {"D:\\MENUS\\*.MEN/B:12-31-89", "D:\\MENUS\\OLD.MEN"},
      {"D:\\MENUS\\*.MEN/D:01-01-90", "D:\\MENUS\\A.MEN D:\\MENUS\\LONGME~1.MEN"},
      {"D:\\MENUS\\*.*/S/H/Y/O",
       "D:\\MENUS\\SUB\\DEEP.HLP D:\\MENUS\\A.MEN D:\\MENUS\\LONGME~1.MEN D:\\MENUS\\OLD.MEN "
       "D:\\MENUS\\HID.MEN D:\\MENUS\\SYS.MEN"},
      {"D:\\MENUS\\*.*/S/H/Y",
       "D:\\MENUS\\A.MEN D:\\MENUS\\LONGME~1.MEN D:\\MENUS\\OLD.MEN D:\\MENUS\\HID.MEN "
       "D:\\MENUS\\SYS.MEN D:\\MENUS\\SUB\\DEEP.HLP"},
      {"MENUS\\LONGME~1.MEN", "D:\\MENUS\\LONGME~1.MEN"},
  };
  const Format& format = kFormats[0];
  for (const Case& c : cases) {
    ImageDir dir;
    make_image(dir, format);
    DrivesVariable drives("D=disk.img");
    const ProgramResult r = run_hueshift(dir.root(), {c.spec});
    EXPECT_EQ(files_of(r.out), c.files) << c.spec << r.out;
  }
  // /M again after a run: the archive bits that the run set select again,
  // and a file that mattrib cleared is passed over.
  ImageDir dir;
  make_image(dir, format);
  DrivesVariable drives("D=disk.img");
  ASSERT_TRUE(dir.mtools("mattrib", format.mtools, "-a ::MENUS/A.MEN"));
  const ProgramResult first = run_hueshift(dir.root(), {"D:\\MENUS\\*.MEN/M"});
  EXPECT_EQ(files_of(first.out), "D:\\MENUS\\LONGME~1.MEN");
  ASSERT_TRUE(dir.mtools("mattrib", format.mtools, "-a ::MENUS/LONGME~1.MEN"));
  EXPECT_EQ(files_of(run_hueshift(dir.root(), {"D:\\MENUS\\*.MEN/M"}).out), "");
}

TEST(FatImage, TheParserReadsTheLabelMlabelWrote) {
  ImageDir dir;
  make_image(dir, kFormats[1]);
  dos::MemoryImage image(testkit::read_host_file(dir.path("disk.img")));
  dos::FatLayout layout;
  ASSERT_EQ(dos::locate_fat_volume(image, 0, layout), dos::VolumeError::kNone);
  dos::FixedClock clock({});
  dos::FatDos dos(image, layout, clock, 'C');
  dos::FindRecord record;
  select::SelectionState selection;
  ASSERT_EQ(select::parse_file_spec(dos, record, 1, "MENUS\\*.MEN/H", selection), 0);
  EXPECT_STREQ(selection.volume_label.data(), "DISK1");
  EXPECT_STREQ(selection.full_path.data(), "C:\\MENUS\\????????.MEN");
}

TEST(FatImage, AnImageInUseOrABadMappingStopsTheRunBeforeAnyFile) {
  ImageDir dir;
  make_image(dir, kFormats[0]);
  const std::vector<uint8_t> before = testkit::read_host_file(dir.path("disk.img"));
  struct Case {
    const char* mapping;
    const char* line;
  };
  const Case cases[] = {
      {"D=disk.img@2", "D=disk.img@2: a bare volume with no partition table"},
      {"D=nothing.img", "D=nothing.img: No such file or directory"},
      {"D=disk.img;d=.", "d=.: drive D: is mapped twice"},
  };
  for (const Case& c : cases) {
    DrivesVariable drives(c.mapping);
    const ProgramResult r = run_hueshift(dir.root(), {"D:\\MENUS\\*.*"});
    EXPECT_EQ(r.exit_status, 2) << c.mapping;
    EXPECT_EQ(r.out, kBanner + "\n" + c.line + "\n") << c.mapping;
  }
  // Another program holding the image, as an emulator does: an OFD lock
  // (here this test's own, on a description of its own).
  const int fd = ::open(dir.path("disk.img").c_str(), O_RDWR);
  ASSERT_GE(fd, 0);
  struct flock lock {};
  lock.l_type = F_RDLCK;
  lock.l_whence = SEEK_SET;
  lock.l_start = 100;
  lock.l_len = 1;
  ASSERT_EQ(::fcntl(fd, F_OFD_SETLK, &lock), 0);
  DrivesVariable drives("D=disk.img");
  const ProgramResult r = run_hueshift(dir.root(), {"D:\\MENUS\\*.*"});
  ::close(fd);
  EXPECT_EQ(r.exit_status, 2);
  EXPECT_EQ(r.out, kBanner +
                       "\nD=disk.img: the image is in use: another program (an emulator?) holds a "
                       "lock on it\n");
  EXPECT_EQ(testkit::read_host_file(dir.path("disk.img")), before);
}

// The root entry's first cluster of `name` (11 bytes, "B       MEN") on a
// 1440 KB floppy as mkfs.fat makes it, and the FAT12 links of both FATs.
struct Floppy {
  static constexpr std::size_t kRoot = std::size_t{1 + 2 * 9} * 512;
  std::vector<uint8_t> bytes;

  uint16_t first_cluster(const char* name) const {
    for (std::size_t at = kRoot; at < kRoot + std::size_t{224} * 32; at += 32) {
      if (std::equal(name, name + 11, bytes.begin() + static_cast<std::ptrdiff_t>(at))) {
        return static_cast<uint16_t>(bytes[at + 26] | (bytes[at + 27] << 8));
      }
    }
    return 0;
  }
  void link(uint16_t cluster, uint16_t next) {
    for (std::size_t fat = 512; fat < kRoot; fat += std::size_t{9} * 512) {
      const std::size_t at = fat + std::size_t{cluster} * 3 / 2;
      uint16_t pair = static_cast<uint16_t>(bytes[at] | (bytes[at + 1] << 8));
      pair = (cluster & 1) != 0 ? static_cast<uint16_t>((pair & 0x000F) | (next << 4))
                                : static_cast<uint16_t>((pair & 0xF000) | (next & 0x0FFF));
      bytes[at] = static_cast<uint8_t>(pair);
      bytes[at + 1] = static_cast<uint8_t>(pair >> 8);
    }
  }
};

// hueview's verdict opens as hueshift does: a file whose chain is damaged
// is "cannot open" with the reason, where hueshift says "cannot open"; the
// dry run gives the reason too; a drive not mapped is said to be so.
TEST(FatImage, VerdictsSayCannotOpenWhereHueshiftWouldAndWhy) {
  ImageDir dir;
  ASSERT_EQ(run_tool("mkfs.fat -C " + shell_quoted(dir.path("disk.img")) + " 1440"), 0);
  const std::vector<uint8_t> big = testkit::many_pages_menu(2);
  ASSERT_GT(big.size(), 1024u);
  ASSERT_TRUE(dir.put("disk.img", "::GOOD.MEN", small_menu()));
  ASSERT_TRUE(dir.put("disk.img", "::B.MEN", big));
  ASSERT_TRUE(dir.put("disk.img", "::Long name.men", small_menu()));
  ASSERT_TRUE(dir.mtools("mattrib", "disk.img", "+r '::Long name.men'"));
  std::string listing;
  ASSERT_TRUE(dir.mtools("mdir", "disk.img", "-/ ::", &listing));
  ASSERT_NE(listing.find("LONGNA~1 MEN"), std::string::npos) << listing;
  Floppy floppy{testkit::read_host_file(dir.path("disk.img"))};
  const uint16_t b = floppy.first_cluster("B       MEN");
  ASSERT_NE(b, 0);
  floppy.link(b, 0xFFF);  // the chain ends after its first cluster
  ASSERT_TRUE(testkit::write_host_file(dir.path("disk.img"), floppy.bytes));

  DrivesVariable drives("A=disk.img");
  const ProgramResult real = run_hueshift(dir.root(), {"A:\\B.MEN"});
  EXPECT_EQ(real.exit_status, 2);
  EXPECT_EQ(real.out, kBanner + "\nFile: A:\\B.MEN\n\nA:\\B.MEN: cannot open\n");
  const std::string reason =
      "\"cannot open\": its cluster chain is damaged (broken, looped or shared): it is never "
      "written";
  const ProgramResult view =
      testkit::run_program(testkit::hueview_path(), dir.root(),
                           {"A:\\B.MEN", "A:\\GOOD.MEN", "G:\\X.MEN", "A:\\LONGNA~1.MEN"});
  EXPECT_NE(view.out.find("A:\\LONGNA~1.MEN\n  menu 1: rows 3-3, columns 4-5, 1 x 2, 1 field, 2 "
                          "pages, offset 0\n  \"cannot open\": the file is read-only (long name "
                          "\"Long name.men\", DOS name LONGNA~1.MEN)\n"),
            std::string::npos)
      << view.out;
  EXPECT_EQ(view.exit_status, 1);
  EXPECT_NE(view.out.find("A:\\B.MEN\n"), std::string::npos) << view.out;
  EXPECT_NE(view.out.find("  " + reason + "\n"), std::string::npos) << view.out;
  EXPECT_NE(view.out.find("  ok: hueshift would convert 1 menu, 2 pages\n"), std::string::npos)
      << view.out;
  EXPECT_NE(view.out.find("G:\\X.MEN\n  \"cannot open\": drive G: is not mapped\n"),
            std::string::npos)
      << view.out;
  const ProgramResult dry =
      testkit::run_program(testkit::hueview_path(), dir.root(), {"--dry-run", "A:\\B.MEN"});
  EXPECT_EQ(dry.exit_status, 1);
  EXPECT_NE(dry.out.find("       " + reason + "\n"), std::string::npos) << dry.out;
  // One dry run names both files in the way on the image, in order, each
  // with what to do; the run stops at the first.
  const ProgramResult all =
      testkit::run_program(testkit::hueview_path(), dir.root(),
                           {"--dry-run", "A:\\GOOD.MEN", "A:\\B.MEN", "A:\\LONGNA~1.MEN"});
  EXPECT_EQ(all.exit_status, 1);
  const std::string repair =
      "    next: repair the disk image (fsck.fat, or CHKDSK in the machine), or leave the file out "
      "of the specification\n";
  const std::string read_only =
      "  A:\\LONGNA~1.MEN: \"cannot open\": the file is read-only (long name \"Long name.men\", "
      "DOS name LONGNA~1.MEN)\n";
  EXPECT_NE(all.out.find("Files that would stop a run, in order (hueshift stops at the first):\n"
                         "  A:\\B.MEN: " +
                         reason + "\n" + repair + read_only +
                         "    next: clear its read-only bit (chmod u+w on a host folder, attrib -r "
                         "on DOS and Windows, mattrib -r in an image), then run again\n"
                         "Selected more than once:\n"),
            std::string::npos)
      << all.out;
  EXPECT_EQ(testkit::read_host_file(dir.path("disk.img")), floppy.bytes);
}

}  // namespace
}  // namespace hueshift::e2e
