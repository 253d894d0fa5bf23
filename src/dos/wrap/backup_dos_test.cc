/*
 * Runs BackupDos over an in-memory Dos that holds the files and an in-memory store that receives
 * the copies. Each test opens a file through the wrapper, then checks what the store holds. Two
 * also count the handles left open below, since making a copy takes a handle of its own.
 */
#include "dos/wrap/backup_dos.h"

#include <gtest/gtest.h>

#include <vector>

#include "dos/testing/memory_backup_store.h"
#include "dos/testing/memory_dos.h"

namespace hueshift::dos {
namespace {

using Bytes = std::vector<uint8_t>;

TEST(BackupDos, CopiesBeforeTheFirstOpenForWritingOnly) {
  MemoryDos under;
  // With the 32768-byte buffer the copy takes three reads: 32768, 32768 and 4464 bytes.
  under.add_file("C:\\MENUS\\A.MEN", Bytes(70000, 7));  // more than one read's worth
  under.add_file("C:\\B.TAB", Bytes{1});
  MemoryBackupStore store;
  BackupDos dos(under, store);

  int16_t h = dos.sys_open("C:\\B.TAB", kOpenRead);
  ASSERT_GE(h, 0);
  dos.sys_close(h);
  EXPECT_TRUE(store.copies().empty()) << "reading needs no copy";

  h = dos.sys_open("C:\\MENUS\\A.MEN", kOpenReadWrite);
  ASSERT_GE(h, 0);
  EXPECT_FALSE(dos.copy_refused());
  ASSERT_EQ(store.copies().count("C:\\MENUS\\A.MEN"), 1u);
  EXPECT_EQ(store.copies().at("C:\\MENUS\\A.MEN"), Bytes(70000, 7));
  // The copy was read through another handle, so this one has not moved.
  EXPECT_EQ(dos.sys_seek(h, 0, kSeekFromCurrent), 0) << "the handle starts at 0";
  EXPECT_EQ(dos.sys_write(h, "\x01", 1), 1);
  dos.sys_close(h);

  // Opened again in the same run: no second copy of the changed file.
  h = dos.sys_open("C:\\MENUS\\A.MEN", kOpenReadWrite);
  dos.sys_close(h);
  EXPECT_EQ(store.copies().at("C:\\MENUS\\A.MEN"), Bytes(70000, 7));
  EXPECT_EQ(under.open_handles(), 0);
}

TEST(BackupDos, ACopyAlreadyThereIsKept) {
  MemoryDos under;
  under.add_file("C:\\A.MEN", Bytes{2});
  MemoryBackupStore store;
  store.add_copy("C:\\A.MEN", Bytes{1});
  BackupDos dos(under, store);
  const int16_t h = dos.sys_open("C:\\A.MEN", kOpenReadWrite);
  ASSERT_GE(h, 0);
  dos.sys_close(h);
  // The file holds 2 and the store 1, so a replaced copy would show.
  EXPECT_EQ(store.copies().at("C:\\A.MEN"), Bytes{1});
}

TEST(BackupDos, ARefusedCopyClosesTheFileAgain) {
  MemoryDos under;
  under.add_file("C:\\A.MEN", Bytes(10, 3));
  MemoryBackupStore store;
  store.fail_step(MemoryBackupStore::Step::kAppend, 1, 4);
  BackupDos dos(under, store);
  EXPECT_EQ(dos.sys_open("C:\\A.MEN", kOpenReadWrite), -1);
  EXPECT_TRUE(dos.copy_refused());
  EXPECT_TRUE(store.copies().empty());
  // The copy had begun before the append failed, so it must be abandoned, not finished.
  EXPECT_EQ(store.abandoned(), 1);
  EXPECT_EQ(under.open_handles(), 0);
  // A read-only file fails as it would without the backup step.
  under.add_file("C:\\RO.MEN", Bytes{1}, kAttrReadOnly);
  EXPECT_EQ(dos.sys_open("C:\\RO.MEN", kOpenReadWrite), -1);
  // Each open for writing clears the flag first, so the refusal above does not linger.
  EXPECT_FALSE(dos.copy_refused());
}

}  // namespace
}  // namespace hueshift::dos
