// The job step over host files: a file its batch prepared is converted
// through the open the batch kept, and only while its path still names
// that file.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "dos/journal_file.h"
#include "dos/posix/posix_dos.h"
#include "dos/testing/memory_backup_store.h"
#include "job/job_dos.h"
#include "testkit/scratch_dir.h"

namespace hueshift::job {
namespace {

using Bytes = std::vector<uint8_t>;

// Whether another open file description could lock the host file now.
std::string lockable(const std::string& path) {
  // A flock belongs to the open file description, so this second open conflicts with a lock taken
  // through the step even within one process. Read access is enough for it, which keeps the probe
  // working on the file made 0444. A path that cannot be opened also comes out as "held".
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK);
  const bool locked = fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0;
  // Closing the only descriptor of this description drops the lock just taken, so probing leaves
  // nothing locked.
  if (fd >= 0) ::close(fd);
  return locked ? "free" : "held";
}

std::string text_of(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

TEST(JobDosOnAHost, ConvertsAPreparedFileThroughItsKeptOpenWhileItsPathStillNamesIt) {
  struct Case {
    const char* name;
    std::function<void(const testkit::ScratchDir&)> change;  // between the batch and B's turn
    const char* expected;  // B's open, then the contents of B and of B.OLD
  };
  const Case cases[] = {
      {"unchanged", [](const testkit::ScratchDir&) {}, "opened; b=bbbb old=-"},
      {"another file in its place",
       [](const testkit::ScratchDir& scratch) {
         // A rename keeps the inode: the open kept by the batch now belongs to B.OLD, while B.MEN
         // is free for a new file.
         ASSERT_EQ(
             std::rename(scratch.path("MENUS/B.MEN").c_str(), scratch.path("MENUS/B.OLD").c_str()),
             0);
         ASSERT_FALSE(scratch.make_file("MENUS/B.MEN", "other").empty());
       },
       "changed since; b=other old=bbbb"},
      {"another file of its size and date in its place",
       [](const testkit::ScratchDir& scratch) {
         // Taken before the rename, so that the replacement can be given the original's times.
         struct stat st {};
         ASSERT_EQ(::stat(scratch.path("MENUS/B.MEN").c_str(), &st), 0);
         ASSERT_EQ(
             std::rename(scratch.path("MENUS/B.MEN").c_str(), scratch.path("MENUS/B.OLD").c_str()),
             0);
         // Four bytes, like "bbbb": with the times copied below, size and date no longer tell the
         // two files apart, only which file the path names.
         ASSERT_FALSE(scratch.make_file("MENUS/B.MEN", "othr").empty());
         const timespec times[2] = {st.st_atim, st.st_mtim};
         ASSERT_EQ(::utimensat(AT_FDCWD, scratch.path("MENUS/B.MEN").c_str(), times, 0), 0);
       },
       "changed since; b=othr old=bbbb"},
      {"made read-only",
       [](const testkit::ScratchDir& scratch) {
         // A chmod does not touch descriptors already open, so the kept one could still write; the
         // refusal has to come from looking at the path again.
         ASSERT_EQ(::chmod(scratch.path("MENUS/B.MEN").c_str(), 0444), 0);
       },
       "refused; b=bbbb old=-"},
      {"a link to it put in its place",
       [](const testkit::ScratchDir& scratch) {
         ASSERT_EQ(
             std::rename(scratch.path("MENUS/B.MEN").c_str(), scratch.path("MENUS/B.OLD").c_str()),
             0);
         // The link's target is relative to MENUS, so B.MEN still leads to the very file the batch
         // read, and both names read "bbbb". It is refused all the same.
         ASSERT_EQ(::symlink("B.OLD", scratch.path("MENUS/B.MEN").c_str()), 0);
       },
       "refused; b=bbbb old=bbbb"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testkit::ScratchDir scratch;
    ASSERT_TRUE(scratch.make_dir("MENUS"));
    ASSERT_FALSE(scratch.make_file("MENUS/A.MEN", "aaaa").empty());
    ASSERT_FALSE(scratch.make_file("MENUS/B.MEN", "bbbb").empty());
    dos::HostDos host(scratch.root());
    dos::MemoryBackupStore store;
    dos::MemoryJournalFile file;
    Journal journal(file);
    std::string error;
    ASSERT_TRUE(journal.load(error)) << error;
    FixedJobClock clock("2026-12-24T20:59:10Z");
    JobDos step(host, store, journal, clock);
    step.expect({"C:\\MENUS\\A.MEN", "C:\\MENUS\\B.MEN"});
    // The first open runs the batch for both expected files, so B is already prepared when
    // `change` runs.
    const int16_t a = step.sys_open("C:\\MENUS\\A.MEN", dos::kOpenReadWrite);
    ASSERT_GE(a, 0);
    // The batch prepared both: B's copy is made and B is held for its turn.
    EXPECT_EQ(lockable(scratch.path("MENUS/B.MEN")), "held");
    EXPECT_EQ(step.sys_close(a), 0);
    EXPECT_TRUE(step.record_converted("C:\\MENUS\\A.MEN"));
    c.change(scratch);
    const int16_t b = step.sys_open("C:\\MENUS\\B.MEN", dos::kOpenReadWrite);
    // Only kChangedSince is named; a failed open with another verdict reads "refused".
    std::string line = b >= 0                                             ? "opened"
                       : step.verdict() == JobDos::Verdict::kChangedSince ? "changed since"
                                                                          : "refused";
    if (b >= 0) {
      EXPECT_EQ(step.sys_close(b), 0);
    }
    // A missing B.OLD reads as empty and is shown as "-". The test writes nothing through B's
    // handle, so an opened B still holds "bbbb".
    const Bytes old = scratch.read("MENUS/B.OLD");
    line += "; b=" + text_of(scratch.read("MENUS/B.MEN")) +
            " old=" + (old.empty() ? "-" : text_of(old));
    EXPECT_EQ(line, c.expected);
    // Nothing stays held once B's turn is over.
    EXPECT_EQ(lockable(scratch.path("MENUS/B.MEN")), "free");
    // After a rename the kept open is on B.OLD, so B.MEN alone would not show a lock left behind.
    // Without a B.OLD the probe would say "held", hence the condition.
    if (!old.empty()) {
      EXPECT_EQ(lockable(scratch.path("MENUS/B.OLD")), "free");
    }
  }
}

// A prepared file whose turn never comes is let go with the next list of
// files, and when the step ends.
TEST(JobDosOnAHost, LetsAPreparedFileGoWhenItsTurnNeverComes) {
  testkit::ScratchDir scratch;
  ASSERT_TRUE(scratch.make_dir("MENUS"));
  for (const char* name : {"A.MEN", "B.MEN", "C.MEN"}) {
    ASSERT_FALSE(scratch.make_file(std::string("MENUS/") + name, "menu").empty());
  }
  dos::HostDos host(scratch.root());
  dos::MemoryBackupStore store;
  dos::MemoryJournalFile file;
  Journal journal(file);
  std::string error;
  ASSERT_TRUE(journal.load(error)) << error;
  FixedJobClock clock("2026-12-24T20:59:10Z");
  std::string line;
  {
    JobDos step(host, store, journal, clock);
    for (const char* list : {"A B", "C"}) {
      std::vector<std::string> paths;
      // Each letter becomes a path: "A B" gives A.MEN and B.MEN, "C" only C.MEN.
      for (const char* c = list; *c != 0; ++c) {
        if (*c != ' ') paths.push_back(std::string("C:\\MENUS\\") + *c + ".MEN");
      }
      step.expect(paths);
      // Only the first path of a list is opened. B is prepared with A in the first round and let
      // go when C's batch replaces it.
      const int16_t handle = step.sys_open(paths[0].c_str(), dos::kOpenReadWrite);
      ASSERT_GE(handle, 0);
      EXPECT_EQ(step.sys_close(handle), 0);
      line += "B " + lockable(scratch.path("MENUS/B.MEN")) + ", ";
    }
    // Nothing was written to A or B, so both still hold their originals and can be prepared again;
    // B is then held as the step's scope ends.
    step.expect({"C:\\MENUS\\A.MEN", "C:\\MENUS\\B.MEN"});
    const int16_t handle = step.sys_open("C:\\MENUS\\A.MEN", dos::kOpenReadWrite);
    ASSERT_GE(handle, 0);
    EXPECT_EQ(step.sys_close(handle), 0);
    line += "B " + lockable(scratch.path("MENUS/B.MEN")) + ", ";
  }
  // The step is gone but `host` still lives, so it is the step's end that frees B.
  line += "B " + lockable(scratch.path("MENUS/B.MEN"));
  EXPECT_EQ(line, "B held, B free, B held, B free");
}

}  // namespace
}  // namespace hueshift::job
