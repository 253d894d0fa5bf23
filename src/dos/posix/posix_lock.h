// Locks on host files, so that one file is written by one process at a
// time, as DOS's sharing rules would have it.
//
// A file is locked twice, because other programs use either kind and each
// sees only its own: an open file description lock over the whole file
// (fcntl F_OFD_SETLK, which POSIX record locks also meet) and a flock. A
// writer takes both exclusively, a reader both shared. Neither call waits
// for a holder: a lock another process holds is an answer, not a delay.
// Only a flock refused is asked again for some 30 milliseconds, so that a
// lock held for a moment (another hueview's check) is not taken for a
// holder. Both go with the descriptor when it is closed.
#pragma once

namespace hueshift::dos {

enum class HostLock {
  kLocked,  // both locks are held
  kInUse,   // another process holds a lock that conflicts
  kFailed,  // the host refused a lock for another reason (errno is left set)
};

// Locks the open file `fd`: exclusively when `exclusive`, else shared.
HostLock lock_host_file(int fd, bool exclusive);

// Whether an exclusive lock on the file open as `fd` would meet another's
// lock of either kind, a reader's shared one included (as hueshift's open
// for writing meets it), without holding one for longer than the call: a
// record-lock query (F_OFD_GETLK, which sees OFD and POSIX record locks),
// then a non-blocking exclusive flock, dropped at once (`fd` may be open
// for reading only). When `fd` holds shared locks of its own
// (`shared_held`), they are held again afterwards. kLocked when no other
// lock is there, kInUse when one is, kFailed when that cannot be told.
HostLock probe_host_file_lock(int fd, bool shared_held = false);

// Lets both locks of `fd` go (those lock_host_file took).
void unlock_host_file(int fd);

}  // namespace hueshift::dos
