/*
 * Holds a file lock in a forked child, so that the calling process meets it as another program's
 * lock. One pipe reports whether the lock was taken; closing the other ends the child and with it
 * the lock.
 */
#include "testkit/lock_holder.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

namespace hueshift::testkit {

namespace {

// Never waits: a conflicting lock makes it return false at once.
bool take_lock(int fd, LockKind kind, bool exclusive) {
  if (kind == LockKind::kFlock) return ::flock(fd, (exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB) == 0;
  // Zeroed because F_OFD_SETLK requires l_pid to be 0.
  struct flock lock {};
  lock.l_type = exclusive ? F_WRLCK : F_RDLCK;
  lock.l_whence = SEEK_SET;
  lock.l_start = 0;
  lock.l_len = 1;  // a part of the file is enough
  return ::fcntl(fd, kind == LockKind::kOfd ? F_OFD_SETLK : F_SETLK, &lock) == 0;
}

}  // namespace

const char* lock_kind_name(LockKind kind) {
  switch (kind) {
    case LockKind::kFlock:
      return "flock";
    case LockKind::kOfd:
      return "OFD lock";
    case LockKind::kRecord:
      return "POSIX record lock";
  }
  return "";
}

LockHolder::LockHolder(const std::string& path, LockKind kind, bool exclusive) {
  int report[2];
  int release[2];
  if (::pipe(report) != 0) return;
  if (::pipe(release) != 0) {
    ::close(report[0]);
    ::close(report[1]);
    return;
  }
  child_ = ::fork();
  if (child_ == 0) {
    // The descriptors it inherits would hold this process's locks as long
    // as it lives: all but its pipes are closed.
    for (int other = 3; other < 1024; ++other) {
      // This also closes the child's copy of release[1]; with it open, the read below would never
      // see end of file.
      if (other != report[1] && other != release[0]) ::close(other);
    }
    const int fd = ::open(path.c_str(), exclusive ? O_RDWR : O_RDONLY);
    const char taken = fd >= 0 && take_lock(fd, kind, exclusive) ? 'y' : 'n';
    if (::write(report[1], &taken, 1) != 1) ::_exit(1);
    char byte = 0;
    // Blocks until the parent closes its end, when read returns 0.
    while (::read(release[0], &byte, 1) > 0) {
    }
    ::_exit(0);
  }
  ::close(report[1]);
  ::close(release[0]);
  release_ = release[1];
  char taken = 'n';
  // Waits for the child's answer, so the lock is already settled when the constructor returns.
  if (child_ > 0 && ::read(report[0], &taken, 1) == 1) locked_ = taken == 'y';
  ::close(report[0]);
}

// The pipe must be closed before the wait, or both processes would wait for each other.
LockHolder::~LockHolder() {
  if (release_ >= 0) ::close(release_);
  if (child_ > 0) ::waitpid(child_, nullptr, 0);
}

}  // namespace hueshift::testkit
