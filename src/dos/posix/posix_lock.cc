#include "dos/posix/posix_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>

namespace hueshift::dos {
namespace {

bool conflict(int error) { return error == EAGAIN || error == EACCES || error == EWOULDBLOCK; }

struct flock whole_file(short type) {
  struct flock lock {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = 0;
  lock.l_len = 0;  // the whole file, however long
  return lock;
}

// A flock without waiting, asked again for some 30 milliseconds while it
// meets another's: a conflict that lasts no longer than that is another
// program's look (hueview's probe holds an exclusive flock for a moment),
// not a holder, and must not turn a run's open into "cannot open".
int flock_now(int fd, int operation) {
  long pause_ns = 250000;  // 0.25 ms, doubled: some 32 ms in all
  for (int tries = 0;; ++tries) {
    int done = 0;
    do {
      done = ::flock(fd, operation | LOCK_NB);
    } while (done != 0 && errno == EINTR);
    if (done == 0 || !conflict(errno) || tries == 7) return done;
    const int error = errno;
    const struct timespec pause { 0, pause_ns };
    ::nanosleep(&pause, nullptr);
    pause_ns *= 2;
    errno = error;
  }
}

// Where the host emulates flock with record locks (NFS), the flock just
// taken is a record lock of this process, which the OFD lock meets. Such a
// lock is our own, not another process's.
bool held_by_this_process(int fd, short type) {
  struct flock probe = whole_file(type);
  return ::fcntl(fd, F_OFD_GETLK, &probe) == 0 && probe.l_type != F_UNLCK &&
         probe.l_pid == ::getpid();
}

}  // namespace

HostLock lock_host_file(int fd, bool exclusive) {
  const int done = flock_now(fd, exclusive ? LOCK_EX : LOCK_SH);
  if (done != 0) return conflict(errno) ? HostLock::kInUse : HostLock::kFailed;
  const short type = exclusive ? F_WRLCK : F_RDLCK;
  struct flock lock = whole_file(type);
  if (::fcntl(fd, F_OFD_SETLK, &lock) == 0) return HostLock::kLocked;
  const int error = errno;
  if (conflict(error) && held_by_this_process(fd, type)) return HostLock::kLocked;
  ::flock(fd, LOCK_UN);
  errno = error;
  return conflict(error) ? HostLock::kInUse : HostLock::kFailed;
}

HostLock probe_host_file_lock(int fd, bool shared_held) {
  struct flock probe = whole_file(F_WRLCK);  // meets every lock but this description's
  if (::fcntl(fd, F_OFD_GETLK, &probe) != 0) return HostLock::kFailed;
  if (probe.l_type != F_UNLCK) return HostLock::kInUse;
  const int done = flock_now(fd, LOCK_EX);
  const int error = errno;
  // A failed conversion drops the shared flock too: it is taken again.
  if (shared_held) {
    ::flock(fd, LOCK_SH | LOCK_NB);
  } else if (done == 0) {
    ::flock(fd, LOCK_UN);
  }
  if (done != 0) return conflict(error) ? HostLock::kInUse : HostLock::kFailed;
  return HostLock::kLocked;
}

void unlock_host_file(int fd) {
  struct flock lock = whole_file(F_UNLCK);
  ::fcntl(fd, F_OFD_SETLK, &lock);
  ::flock(fd, LOCK_UN);
}

}  // namespace hueshift::dos
