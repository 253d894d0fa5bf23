// The router with other drives behind the mapped ones (Windows' own drives
// beside those of HUESHIFT_DRIVES), over in-memory backends. (A search of
// the other drives resumed from a saved record is tested over WinDos, which
// keeps the drive byte free as the router needs; MemoryDos does not.)
#include "dos/wrap/routing_dos.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "dos/testing/memory_dos.h"

namespace hueshift::dos {
namespace {

TEST(RoutingDos, TheLettersNotMappedGoWholeToTheOtherDrives) {
  auto mapped = std::make_unique<MemoryDos>();
  mapped->add_file("C:\\X.MEN", {1});
  auto others = std::make_unique<MemoryDos>();
  others->add_file("C:\\SHADOWED.MEN", {2});
  others->add_file("D:\\Y.MEN", {3});
  others->add_file("D:\\Z.MEN", {4});
  others->set_current_directory('D', "\\SUB");
  RoutingDos router;
  ASSERT_TRUE(router.add_drive('C', std::move(mapped)));
  router.set_other_drives(std::move(others));
  FindRecord record;
  router.sys_set_transfer_area(&record);

  EXPECT_EQ(router.sys_get_attributes("C:\\X.MEN"), kAttrArchive);
  EXPECT_EQ(router.sys_get_attributes("C:\\SHADOWED.MEN"), -1);  // C: is the mapping's
  EXPECT_EQ(router.sys_get_attributes("d:\\Y.MEN"), kAttrArchive);
  EXPECT_EQ(router.sys_get_attributes("X.MEN"), kAttrArchive);  // the current drive, C:
  char cwd[80];
  EXPECT_EQ(router.sys_current_directory(cwd, 4), 0);
  EXPECT_STREQ(cwd, "D:\\SUB");
  EXPECT_EQ(router.sys_current_directory(cwd, 5), kErrInvalidDrive);

  const int16_t h = router.sys_open("D:\\Z.MEN", kOpenRead);
  ASSERT_GE(h, 0);
  uint8_t byte = 0;
  EXPECT_EQ(router.sys_read(h, &byte, 1), 1);
  EXPECT_EQ(byte, 4);
  EXPECT_EQ(router.sys_close(h), 0);

  ASSERT_EQ(router.sys_find_first("D:\\*.MEN", 0), 0);
  EXPECT_STREQ(record.name.data(), "Y.MEN");
  EXPECT_EQ(record.reserved[0], 4);  // the drive byte: D:
  EXPECT_EQ(router.sys_find_first("E:\\*.*", 0), kErrPathNotFound);
}

}  // namespace
}  // namespace hueshift::dos
