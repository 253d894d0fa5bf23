// Locks on host files, so that one file is written by one process at a
// time, as DOS's sharing rules would have it.
//
// A file is locked twice, because other programs use either kind and each
// sees only its own: an open file description lock over the whole file
// (fcntl F_OFD_SETLK, which POSIX record locks also meet) and a flock. A
// writer takes both exclusively, a reader both shared. Neither call waits:
// a lock another process holds is an answer, not a delay. Both go with the
// descriptor when it is closed.
#pragma once

namespace hueshift::dos {

enum class HostLock {
  kLocked,  // both locks are held
  kInUse,   // another process holds a lock that conflicts
  kFailed,  // the host refused a lock for another reason (errno is left set)
};

// Locks the open file `fd`: exclusively when `exclusive`, else shared.
HostLock lock_host_file(int fd, bool exclusive);

// Whether another process is writing the file open as `fd` (holds an
// exclusive lock of either kind), without taking a lock for longer than the
// call (at most a shared flock for a moment): kLocked when none does,
// kInUse when one does, kFailed when that cannot be told. Readers' shared
// locks do not count: they come and go (another hueview), and a verdict
// should not change with them.
HostLock probe_host_file_lock(int fd);

}  // namespace hueshift::dos
