// The host file of a disk image: a write never changes its length, even
// when another process cuts the file short during the run.
#include "dos/posix/posix_image.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "testkit/fat_tools.h"

namespace hueshift::dos {
namespace {

constexpr uint64_t kKiB = 1024;

TEST(HostImage, AWriteNeverMakesATruncatedImageLongAgain) {
  testkit::ImageDir dir;
  const std::string path = dir.path("v.img");
  ASSERT_TRUE(testkit::write_host_file(path, std::vector<uint8_t>(300 * kKiB, 9)));
  std::unique_ptr<HostImage> image;
  int error = 0;
  ASSERT_EQ(HostImage::open(path, true, image, error), HostImage::OpenResult::kOpened);
  const std::vector<uint8_t> twos(5000, 2);
  EXPECT_TRUE(image->write(250 * kKiB, twos.data(), twos.size()));
  // Another process cuts the image to 200 KiB: what lies past that is
  // never written again, and the file stays 200 KiB long.
  ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(200 * kKiB)), 0);
  EXPECT_FALSE(image->write(250 * kKiB, twos.data(), twos.size()));
  EXPECT_FALSE(image->write(200 * kKiB - 1, twos.data(), 2));
  EXPECT_FALSE(image->write(200 * kKiB, twos.data(), 1));
  EXPECT_TRUE(image->write(1000, twos.data(), twos.size()));
  EXPECT_TRUE(image->write(200 * kKiB - 1, twos.data(), 1));
  const std::vector<uint8_t> bytes = testkit::read_host_file(path);
  ASSERT_EQ(bytes.size(), 200 * kKiB);
  EXPECT_EQ(bytes[999], 9);
  EXPECT_EQ(bytes[1000], 2);
  EXPECT_EQ(bytes[200 * kKiB - 1], 2);
}

}  // namespace
}  // namespace hueshift::dos
