/*
 * Checks the backup folder's room on real Windows volumes, for an existing folder and a missing
 * one.
 */
#include <gtest/gtest.h>
#include <windows.h>

#include <array>
#include <string>

#include "driver/backup_folder_check.h"

namespace hueshift::driver {
namespace {

TEST(WinBackupRoom, TheFreeBytesAndClusterOfTheFoldersVolume) {
  std::array<char, MAX_PATH + 1> temp{};
  ASSERT_GT(GetTempPathA(static_cast<DWORD>(temp.size()), temp.data()), 0u);
  BackupRoom room;
  ASSERT_TRUE(backup_folder_room(temp.data(), room));
  EXPECT_GT(room.free_bytes, 0u);
  EXPECT_GE(room.block_size, 512u);
  // A power of two shares no bit with the number below it: 4096 and 4095 give 0, 4608 and 4607 do
  // not.
  EXPECT_EQ(room.block_size & (room.block_size - 1), 0u) << room.block_size;
}

TEST(WinBackupRoom, NotToldForAFolderThatIsNotThere) {
  BackupRoom room;
  EXPECT_FALSE(backup_folder_room("Q:\\no\\such\\folder", room));
}

}  // namespace
}  // namespace hueshift::driver
