// HostDos::sys_replace_file and its batches (posix_replace.h): nothing
// reaches a new file before the sync, a stop before it leaves every old
// file and nothing else, and what cannot be replaced is refused or
// reported, the old file unchanged.
#include "dos/posix/posix_replace.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "dos/posix/posix_dos.h"
#include "testkit/lock_holder.h"
#include "testkit/scratch_dir.h"

namespace hueshift::dos {
namespace {

constexpr uint16_t kDate = (15 << 9) | (6 << 5) | 15;          // 1995-06-15
constexpr uint16_t kTime = (12 << 11) | (34 << 5) | (56 / 2);  // 12:34:56

class ReplaceTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_FALSE(scratch_.root().empty()); }

  std::string host(const std::string& name) const { return scratch_.path(name); }
  void make(const std::string& name, const std::string& bytes, mode_t mode = 0644) {
    ASSERT_TRUE(scratch_.write(name, bytes)) << name;
    ASSERT_EQ(::chmod(host(name).c_str(), mode), 0) << name;
  }
  std::string contents(const std::string& name) const {
    const std::vector<uint8_t> bytes = scratch_.read(name);
    return std::string(bytes.begin(), bytes.end());
  }
  struct stat status(const std::string& name) const {
    struct stat st {};
    EXPECT_EQ(::lstat(host(name).c_str(), &st), 0) << name;
    return st;
  }
  // The names in the folder `name` ("" for the root), sorted.
  std::string listing(const std::string& name = "") const {
    std::vector<std::string> names;
    for (const auto& entry :
         std::filesystem::directory_iterator(name.empty() ? scratch_.root() : host(name))) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    std::string text;
    for (const std::string& n : names) text += n + " ";
    return text;
  }
  static int16_t replace(Dos& dos, const char* path, const std::string& bytes,
                         uint16_t attributes = kAttrArchive, FileLocation* where = nullptr) {
    return dos.sys_replace_file(path, bytes.data(), static_cast<uint32_t>(bytes.size()), attributes,
                                kDate, kTime, where);
  }

  testkit::ScratchDir scratch_;
};

// A batch: the names reach the old files until the sync, then the new ones
// (new inodes, where `where` said), with the old rights, the DOS
// attributes and date given, and no other name left in the folders.
TEST_F(ReplaceTest, ABatchTakesEffectAtTheSyncWithItsAttributesAndDates) {
  ASSERT_TRUE(scratch_.make_dir("SUB"));
  make("ONE.MEN", "old one", 0640);
  make("TWO.MEN", "old two");
  make("SUB/THREE.MEN", "old three");
  const ino_t before = status("ONE.MEN").st_ino;
  HostDos dos(scratch_.root());
  FileLocation where;
  ASSERT_EQ(replace(dos, "C:\\ONE.MEN", "new one", kAttrArchive, &where), 0);
  ASSERT_EQ(replace(dos, "C:\\TWO.MEN", "new two", kAttrReadOnly), 0);
  ASSERT_EQ(replace(dos, "C:\\SUB\\THREE.MEN", "new three", kAttrHidden), 0);
  EXPECT_EQ(contents("ONE.MEN") + "," + contents("TWO.MEN") + "," + contents("SUB/THREE.MEN"),
            "old one,old two,old three");
  EXPECT_EQ(status("ONE.MEN").st_ino, before);
  EXPECT_EQ(listing() + "| " + listing("SUB"), "ONE.MEN SUB TWO.MEN | THREE.MEN ");
  EXPECT_EQ(where.host_path, host("ONE.MEN"));
  EXPECT_NE(where.inode, static_cast<uint64_t>(before));

  ASSERT_TRUE(dos.sync_writes());
  EXPECT_EQ(contents("ONE.MEN") + "," + contents("TWO.MEN") + "," + contents("SUB/THREE.MEN"),
            "new one,new two,new three");
  EXPECT_EQ(listing() + "| " + listing("SUB"), "ONE.MEN SUB TWO.MEN | THREE.MEN ");
  const struct stat one = status("ONE.MEN");
  EXPECT_EQ(one.st_ino, where.inode);
  EXPECT_EQ(static_cast<uint64_t>(one.st_dev), where.device);
  EXPECT_EQ(one.st_mode & 07777, 0640u);
  const int16_t handle = dos.sys_open("C:\\ONE.MEN", kOpenRead);
  uint16_t date = 0;
  uint16_t time = 0;
  EXPECT_EQ(dos.sys_get_date_time(handle, date, time), 0);
  EXPECT_EQ(date, kDate);
  EXPECT_EQ(time, kTime);
  dos.sys_close(handle);
  EXPECT_EQ(status("TWO.MEN").st_mode & 07777, 0444u);  // read-only: the owner's write bit
  EXPECT_EQ(dos.sys_get_attributes("C:\\TWO.MEN"), kAttrReadOnly);
  char value[16] = {};
  const ssize_t n =
      ::getxattr(host("SUB/THREE.MEN").c_str(), "user.DOSATTRIB", value, sizeof value - 1);
  if (n >= 0 || (errno != ENOTSUP && errno != EOPNOTSUPP)) {
    EXPECT_EQ(std::string(value, static_cast<std::size_t>(std::max<ssize_t>(n, 0))), "0x02");
    EXPECT_EQ(dos.sys_get_attributes("C:\\SUB\\THREE.MEN"), kAttrHidden);
  }
}

// Stopped before the sync, killed or by the backend going: every file is
// the old one, and the new files, never named, are gone.
TEST_F(ReplaceTest, AStopBeforeTheSyncLeavesEveryOldFileAndNothingElse) {
  for (const bool killed : {true, false}) {
    SCOPED_TRACE(killed ? "killed" : "the backend gone");
    make("ONE.MEN", "old one");
    make("TWO.MEN", "old two");
    if (killed) {
      const pid_t child = ::fork();
      ASSERT_GE(child, 0);
      if (child == 0) {
        HostDos dos(scratch_.root());
        replace(dos, "C:\\ONE.MEN", "new one");
        replace(dos, "C:\\TWO.MEN", "new two");
        ::raise(SIGKILL);
        ::_exit(1);
      }
      int status = 0;
      ASSERT_EQ(::waitpid(child, &status, 0), child);
      EXPECT_TRUE(WIFSIGNALED(status));
    } else {
      HostDos dos(scratch_.root());
      ASSERT_EQ(replace(dos, "C:\\ONE.MEN", "new one"), 0);
      ASSERT_EQ(replace(dos, "C:\\TWO.MEN", "new two"), 0);
    }
    EXPECT_EQ(contents("ONE.MEN") + "," + contents("TWO.MEN"), "old one,old two");
    EXPECT_EQ(listing(), "ONE.MEN TWO.MEN ");
  }
}

// A stop between a new file's link and its rename leaves its temporary
// name: the next replacement of that file (the same restore again, with
// the same bytes) takes it away.
TEST_F(ReplaceTest, TheNextReplacementTakesAStoppedOnesTemporaryNameAway) {
  make("ONE.MEN", "old one");
  make(".hueshift-restore-ONE.MEN.tmp", "new one");
  HostDos dos(scratch_.root());
  ASSERT_EQ(replace(dos, "C:\\ONE.MEN", "new one"), 0);
  EXPECT_TRUE(dos.sync_writes());
  EXPECT_EQ(contents("ONE.MEN"), "new one");
  EXPECT_EQ(listing(), "ONE.MEN ");
}

// A file of the temporary name that is no such leftover (other bytes, other
// links, no regular file) is the user's: it stays as it was, and the
// replacement fails, its old file unchanged.
TEST_F(ReplaceTest, AUsersFileOfTheTemporaryNameStaysAndTheReplacementFails) {
  make("ONE.MEN", "old one");
  make(".hueshift-restore-ONE.MEN.tmp", "the user's");
  make("TWO.MEN", "old two");
  make(".hueshift-restore-TWO.MEN.tmp", "new two");
  ASSERT_EQ(::link(host(".hueshift-restore-TWO.MEN.tmp").c_str(), host("KEEP").c_str()), 0);
  make("THREE.MEN", "old three");
  ASSERT_EQ(::symlink("THREE.MEN", host(".hueshift-restore-THREE.MEN.tmp").c_str()), 0);
  HostDos dos(scratch_.root());
  ASSERT_EQ(replace(dos, "C:\\ONE.MEN", "new one"), 0);
  ASSERT_EQ(replace(dos, "C:\\TWO.MEN", "new two"), 0);
  ASSERT_EQ(replace(dos, "C:\\THREE.MEN", "new three"), 0);
  EXPECT_FALSE(dos.sync_writes());
  EXPECT_EQ(contents("ONE.MEN") + "," + contents(".hueshift-restore-ONE.MEN.tmp") + "," +
                contents("TWO.MEN") + "," + contents("KEEP") + "," + contents("THREE.MEN"),
            "old one,the user's,old two,new two,old three");
  EXPECT_EQ(status(".hueshift-restore-TWO.MEN.tmp").st_nlink, 2u);
  EXPECT_TRUE(S_ISLNK(status(".hueshift-restore-THREE.MEN.tmp").st_mode));
  EXPECT_EQ(listing(),
            ".hueshift-restore-ONE.MEN.tmp .hueshift-restore-THREE.MEN.tmp "
            ".hueshift-restore-TWO.MEN.tmp KEEP ONE.MEN THREE.MEN TWO.MEN ");
}

// What cannot be replaced is refused at once, the file unchanged: another
// link (written in place instead), read-only, held by another process.
// While staged, the old file stays locked as an open for writing would.
TEST_F(ReplaceTest, RefusesAFileWithOtherLinksReadOnlyOrInUseAndHoldsItsLock) {
  make("LINKED.MEN", "linked");
  ASSERT_EQ(::link(host("LINKED.MEN").c_str(), host("OTHER.MEN").c_str()), 0);
  make("RO.MEN", "read-only", 0444);
  make("HELD.MEN", "held");
  make("MINE.MEN", "mine");
  HostDos dos(scratch_.root());
  EXPECT_EQ(replace(dos, "C:\\LINKED.MEN", "new"), -1);
  EXPECT_EQ(replace(dos, "C:\\RO.MEN", "new"), -1);
  EXPECT_EQ(replace(dos, "C:\\NONE.MEN", "new"), -1);
  {
    testkit::LockHolder holder(host("HELD.MEN"), testkit::LockKind::kFlock, false);
    ASSERT_TRUE(holder.locked());
    EXPECT_EQ(replace(dos, "C:\\HELD.MEN", "new"), -1);
  }
  ASSERT_EQ(replace(dos, "C:\\MINE.MEN", "new mine"), 0);
  {
    testkit::LockHolder other(host("MINE.MEN"), testkit::LockKind::kFlock, false);
    EXPECT_FALSE(other.locked());
  }
  EXPECT_TRUE(dos.sync_writes());
  EXPECT_EQ(contents("LINKED.MEN") + "," + contents("OTHER.MEN") + "," + contents("RO.MEN") + "," +
                contents("HELD.MEN") + "," + contents("MINE.MEN"),
            "linked,linked,read-only,held,new mine");
}

// A file put under the name between the staging and the sync (a user's)
// is never overwritten: the sync reports the failure, and the rest of the
// batch takes effect.
TEST_F(ReplaceTest, AFilePutUnderTheNameMeanwhileStaysAndTheSyncSaysSo) {
  make("ONE.MEN", "old one");
  make("TWO.MEN", "old two");
  make("USER.TMP", "the user's");
  HostDos dos(scratch_.root());
  ASSERT_EQ(replace(dos, "C:\\ONE.MEN", "new one"), 0);
  ASSERT_EQ(replace(dos, "C:\\TWO.MEN", "new two"), 0);
  ASSERT_EQ(::rename(host("USER.TMP").c_str(), host("ONE.MEN").c_str()), 0);
  EXPECT_FALSE(dos.sync_writes());
  EXPECT_EQ(contents("ONE.MEN") + "," + contents("TWO.MEN"), "the user's,new two");
  EXPECT_EQ(listing(), "ONE.MEN TWO.MEN ");
  EXPECT_TRUE(dos.sync_writes());  // a failure is told once
}

// The batch is bounded by the descriptors the process may hold: a full
// one goes in place before the next is staged. (In a process of its own,
// whose limits are lowered for good.)
TEST_F(ReplaceTest, AFullBatchGoesInPlaceBeforeTheNext) {
  constexpr int kFiles = 30;
  auto name = [](int i) {
    char text[16];
    std::snprintf(text, sizeof text, "F%d.MEN", i);
    return std::string(text);
  };
  for (int i = 0; i < kFiles; ++i) make(name(i), "old");
  auto first_letters = [&] {
    std::string now;
    for (int i = 0; i < kFiles; ++i) now += contents(name(i))[0];
    return now;
  };
  const auto lowered_run = [&] {
    const struct rlimit lowered = {300, 300};  // 256 kept for the rest: 14 at once
    if (::setrlimit(RLIMIT_NOFILE, &lowered) != 0) std::_Exit(2);
    HostDos dos(scratch_.root());
    for (int i = 0; i < kFiles; ++i) {
      if (replace(dos, ("C:\\" + name(i)).c_str(), "new") != 0) {
        std::_Exit(3);
      }
    }
    std::fprintf(stderr, "%s ", first_letters().c_str());
    const bool synced = dos.sync_writes();
    std::fprintf(stderr, "%s %s\n", first_letters().c_str(), synced ? "synced" : "failed");
    std::_Exit(0);
  };
  EXPECT_EXIT(lowered_run(), ::testing::ExitedWithCode(0), "^n{28}o{2} n{30} synced\n$");
}

// Each file in a folder of its own: the batch's bound counts the folders'
// descriptors too, so that none of the replacements runs out of them, and
// the file whose staging put the full batch in place keeps a folder of its
// own (the batch's went with it).
TEST_F(ReplaceTest, ABatchOfFilesInFoldersOfTheirOwnStaysWithinTheDescriptors) {
  constexpr int kFiles = 400;
  auto name = [](int i) {
    char text[24];
    std::snprintf(text, sizeof text, "D%d/F.MEN", i);
    return std::string(text);
  };
  for (int i = 0; i < kFiles; ++i) {
    ASSERT_TRUE(scratch_.make_dir(name(i).substr(0, name(i).find('/'))));
    make(name(i), "old");
  }
  auto first_letters = [&] {
    std::string now;
    for (int i = 0; i < kFiles; ++i) now += contents(name(i))[0];
    return now;
  };
  const auto lowered_run = [&] {
    const struct rlimit lowered = {1000, 1000};  // 256 kept for the rest: 248 at once
    if (::setrlimit(RLIMIT_NOFILE, &lowered) != 0) std::_Exit(2);
    HostDos dos(scratch_.root());
    for (int i = 0; i < kFiles; ++i) {
      std::string path = "C:\\" + name(i);
      std::replace(path.begin(), path.end(), '/', '\\');
      if (replace(dos, path.c_str(), "new") != 0) std::_Exit(3);
    }
    std::fprintf(stderr, "%s ", first_letters().c_str());
    const bool synced = dos.sync_writes();
    std::fprintf(stderr, "%s %s\n", first_letters().c_str(), synced ? "synced" : "failed");
    std::_Exit(0);
  };
  EXPECT_EXIT(lowered_run(), ::testing::ExitedWithCode(0), "^n{248}o{152} n{400} synced\n$");
}

}  // namespace
}  // namespace hueshift::dos
