// The host file of a disk image: a write never changes its length, even
// when another process cuts the file short during the run.
#include "dos/host_image.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "dos/dos_clock.h"
#include "dos/fat_dos.h"
#include "dos/fat_volume.h"
#include "testkit/fat_tools.h"

namespace hueshift::dos {
namespace {

using testkit::ImageDir;

TEST(HostImage, AWriteNeverMakesATruncatedImageLongAgain) {
  ImageDir dir;
  const std::string path = dir.path("v.img");
  ASSERT_EQ(testkit::run_tool("mkfs.fat -C " + path + " 1440"), 0);
  // MAIN.MEN lies well past the first 200 KiB.
  ASSERT_TRUE(dir.put("v.img", "::FILL.BIN", std::vector<uint8_t>(300000, 9)));
  ASSERT_TRUE(dir.put("v.img", "::MAIN.MEN", std::vector<uint8_t>(5000, 1)));
  std::unique_ptr<HostImage> image;
  int error = 0;
  ASSERT_EQ(HostImage::open(path, true, image, error), HostImage::OpenResult::kOpened);
  FatLayout layout;
  ASSERT_EQ(locate_fat_volume(*image, 0, layout), VolumeError::kNone);
  FixedClock clock(DosDateTime{});
  FatDos dos(*image, layout, clock, 'C');
  const int16_t h = dos.sys_open("C:\\MAIN.MEN", kOpenReadWrite);
  ASSERT_GE(h, 0);
  // Another process cuts the image to 200 KiB.
  ASSERT_EQ(::truncate(path.c_str(), 200 * 1024), 0);
  const std::vector<uint8_t> twos(5000, 2);
  EXPECT_EQ(dos.sys_write(h, twos.data(), 5000), -1);
  dos.sys_close(h);
  EXPECT_EQ(testkit::read_host_file(path).size(), 200u * 1024);

  // Bytes inside what is left can still be written; none past it.
  const uint8_t byte = 7;
  EXPECT_TRUE(image->write(1000, &byte, 1));
  EXPECT_FALSE(image->write(200 * 1024 - 1, twos.data(), 2));
  EXPECT_FALSE(image->write(300 * 1024, &byte, 1));
  EXPECT_EQ(testkit::read_host_file(path).size(), 200u * 1024);
}

}  // namespace
}  // namespace hueshift::dos
