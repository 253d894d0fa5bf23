/*
 * Runs HostBackupStore on a fresh temporary folder and compares what its calls return with what
 * then stands on disk. A copy passes through begin_copy, append_copy and then finish_copy or
 * abandon_copy, and the folder is inspected between these steps. The other tests cover paths and
 * entries that must be refused, and a query that must leave the folder untouched.
 */
#include "dos/posix/posix_backup_store.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace hueshift::dos {
namespace {

class HostBackupStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // An array, not a pointer to a literal, because mkdtemp writes the final name into it.
    char name[] = "/tmp/hueshift-backup-XXXXXX";
    ASSERT_NE(mkdtemp(name), nullptr);
    root_ = name;
  }
  void TearDown() override {
    // With an error code given, a failed removal is passed over instead of throwing.
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
  }
  // A file that cannot be opened reads as an empty string.
  std::string read(const std::string& relative) const {
    std::ifstream in(root_ + "/" + relative, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  // Names beginning with a dot count too, so a temporary file left behind is noticed.
  int entries(const std::string& relative) const {
    int n = 0;
    for (const auto& e : std::filesystem::directory_iterator(root_ + "/" + relative)) {
      (void)e;
      ++n;
    }
    return n;
  }
  std::string root_;
};

TEST_F(HostBackupStoreTest, MakesACopyUnderItsDosPath) {
  HostBackupStore store(root_);
  // Not even the drive's folder exists yet, and that also counts as absent, not as a failure.
  EXPECT_EQ(store.find_copy("C:\\MENUS\\MAIN.MEN"), BackupStore::Lookup::kAbsent);
  ASSERT_TRUE(store.begin_copy("c:\\menus\\main.men"));
  EXPECT_TRUE(store.append_copy("ab", 2));
  EXPECT_TRUE(store.append_copy("c", 1));
  EXPECT_EQ(entries("C/MENUS"), 1) << "only the temporary file so far";
  EXPECT_EQ(store.find_copy("C:\\MENUS\\MAIN.MEN"), BackupStore::Lookup::kAbsent);
  ASSERT_TRUE(store.finish_copy());
  EXPECT_EQ(read("C/MENUS/MAIN.MEN"), "abc");
  EXPECT_EQ(entries("C/MENUS"), 1);
  struct stat st {};
  ASSERT_EQ(stat((root_ + "/C/MENUS/MAIN.MEN").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u) << "for the owner alone";
  EXPECT_EQ(store.find_copy("C:\\MENUS\\MAIN.MEN"), BackupStore::Lookup::kPresent);

  // A copy there is never replaced.
  ASSERT_TRUE(store.begin_copy("C:\\MENUS\\MAIN.MEN"));
  EXPECT_TRUE(store.append_copy("new", 3));
  // True although the new bytes are dropped: finishing succeeds when an older copy holds the name,
  // and the temporary file is removed.
  EXPECT_TRUE(store.finish_copy());
  EXPECT_EQ(read("C/MENUS/MAIN.MEN"), "abc");
  EXPECT_EQ(entries("C/MENUS"), 1);
}

TEST_F(HostBackupStoreTest, AnAbandonedCopyLeavesNothing) {
  HostBackupStore store(root_);
  ASSERT_TRUE(store.begin_copy("C:\\A.MEN"));
  EXPECT_TRUE(store.append_copy("ab", 2));
  store.abandon_copy();
  // The folder made by begin_copy stays; only the temporary file goes.
  EXPECT_EQ(entries("C"), 0);
  EXPECT_FALSE(store.append_copy("x", 1));
  EXPECT_FALSE(store.finish_copy());
}

TEST_F(HostBackupStoreTest, RefusesWhatIsNoCopy) {
  HostBackupStore missing(root_ + "/NOWHERE");
  // Only folders below the top may be absent; a missing top is a failure.
  EXPECT_EQ(missing.find_copy("C:\\A.MEN"), BackupStore::Lookup::kFailed);
  EXPECT_FALSE(missing.begin_copy("C:\\A.MEN"));
  EXPECT_FALSE(std::filesystem::exists(root_ + "/NOWHERE"));

  HostBackupStore store(root_);
  ASSERT_EQ(mkdir((root_ + "/C").c_str(), 0755), 0);
  ASSERT_EQ(mkdir((root_ + "/C/DIR.MEN").c_str(), 0755), 0);
  // The name is taken by something that is no copy, so kAbsent would be wrong.
  EXPECT_EQ(store.find_copy("C:\\DIR.MEN"), BackupStore::Lookup::kFailed);
  ASSERT_EQ(symlink("/etc/passwd", (root_ + "/C/LINK.MEN").c_str()), 0);
  EXPECT_EQ(store.find_copy("C:\\LINK.MEN"), BackupStore::Lookup::kFailed);
  ASSERT_EQ(symlink("/tmp", (root_ + "/C/LINKDIR").c_str()), 0);
  // mkdirat reports EEXIST for the link, which is passed over; opening it with O_NOFOLLOW then
  // fails.
  EXPECT_FALSE(store.begin_copy("C:\\LINKDIR\\A.MEN")) << "no folder through a link";
  // In turn: empty, no drive, no root, no name, a parent step, an empty step.
  for (const char* bad : {"", "A.MEN", "C:A.MEN", "C:\\", "C:\\..\\A.MEN", "C:\\A\\\\B"}) {
    EXPECT_EQ(store.find_copy(bad), BackupStore::Lookup::kFailed) << bad;
    EXPECT_FALSE(store.begin_copy(bad)) << bad;
  }
}

TEST_F(HostBackupStoreTest, TellsWhetherACopyCouldBeBegunWithoutMakingAnything) {
  HostBackupStore store(root_);
  // The walk stops at the first missing folder and asks whether the one reached, here the top, can
  // be written.
  EXPECT_TRUE(store.can_begin_copy("C:\\MENUS\\MAIN.MEN"));
  EXPECT_EQ(entries(""), 0) << "nothing made";
  HostBackupStore missing(root_ + "/NOWHERE");
  EXPECT_FALSE(missing.can_begin_copy("C:\\A.MEN"));
  ASSERT_EQ(mkdir((root_ + "/C").c_str(), 0755), 0);
  std::ofstream(root_ + "/C/FILE") << "x";
  // Opening the file as a directory fails with an error other than ENOENT, so it is not mistaken
  // for a folder still to be made.
  EXPECT_FALSE(store.can_begin_copy("C:\\FILE\\A.MEN")) << "a file where a folder must go";
}

}  // namespace
}  // namespace hueshift::dos
