#include "dos/posix/posix_lock.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <ctime>
#include <string>

#include "testkit/lock_holder.h"
#include "testkit/scratch_dir.h"

namespace hueshift::dos {
namespace {

// A child that takes an exclusive flock on `path`, says so through a pipe,
// and lets it go after `hold_ns`: another hueview's check, as this host
// sees it.
pid_t flock_for_a_moment(const std::string& path, long hold_ns) {
  int ready[2];
  if (::pipe(ready) != 0) return -1;
  const pid_t child = ::fork();
  if (child == 0) {
    const int fd = ::open(path.c_str(), O_RDONLY);
    const char ok = fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0 ? 'y' : 'n';
    (void)::write(ready[1], &ok, 1);
    const struct timespec hold { 0, hold_ns };
    ::nanosleep(&hold, nullptr);
    ::_exit(0);
  }
  ::close(ready[1]);
  char ok = 'n';
  if (::read(ready[0], &ok, 1) != 1 || ok != 'y') {
    ::waitpid(child, nullptr, 0);
    ::close(ready[0]);
    return -1;
  }
  ::close(ready[0]);
  return child;
}

struct Open {
  explicit Open(const std::string& path, int flags) : fd(::open(path.c_str(), flags)) {}
  ~Open() {
    if (fd >= 0) ::close(fd);
  }
  int fd;
};

// A flock held for a moment by another process is waited out, by a
// reader's and a writer's lock and by the check; one held on is an answer.
TEST(HostLock, AFlockHeldForAMomentIsNoHolderButOneHeldOnIs) {
  testkit::ScratchDir dir;
  const std::string path = dir.make_file("MAIN.MEN", "menu");
  struct Case {
    const char* what;
    bool exclusive;
    bool probe;
  };
  const Case cases[] = {
      {"a reader's lock", false, false},
      {"a writer's lock", true, false},
      {"the check of a writer's open", false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    {
      const pid_t child = flock_for_a_moment(path, 1000000);  // 1 ms
      ASSERT_GT(child, 0);
      Open file(path, c.exclusive ? O_RDWR : O_RDONLY);
      ASSERT_GE(file.fd, 0);
      const HostLock got =
          c.probe ? probe_host_file_lock(file.fd) : lock_host_file(file.fd, c.exclusive);
      EXPECT_EQ(got, HostLock::kLocked);
      ::waitpid(child, nullptr, 0);
    }
    {
      testkit::LockHolder holder(path, testkit::LockKind::kFlock, true);
      ASSERT_TRUE(holder.locked());
      Open file(path, c.exclusive ? O_RDWR : O_RDONLY);
      ASSERT_GE(file.fd, 0);
      const HostLock got =
          c.probe ? probe_host_file_lock(file.fd) : lock_host_file(file.fd, c.exclusive);
      EXPECT_EQ(got, HostLock::kInUse);
    }
  }
}

}  // namespace
}  // namespace hueshift::dos
