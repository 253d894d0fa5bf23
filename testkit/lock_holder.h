// Another process holding a lock on a host file, for the tests of who may
// write a file: a child that opens the file, takes one lock of one kind
// and keeps it until the holder is destroyed. A child of its own, so that
// a POSIX record lock is another process's (this process's own would go
// with the first close of any descriptor of the file).
#pragma once

#include <sys/types.h>

#include <array>
#include <string>

namespace hueshift::testkit {

enum class LockKind {
  kFlock,   // flock(2)
  kOfd,     // an open file description lock (F_OFD_SETLK) on one byte
  kRecord,  // a POSIX record lock (F_SETLK) on one byte
};

// Every kind, for the tests that try each.
inline constexpr std::array<LockKind, 3> kLockKinds = {LockKind::kFlock, LockKind::kOfd,
                                                       LockKind::kRecord};

const char* lock_kind_name(LockKind kind);

class LockHolder {
 public:
  // Holds a shared lock of `kind` on `path`, or an exclusive one.
  LockHolder(const std::string& path, LockKind kind, bool exclusive);
  ~LockHolder();
  LockHolder(const LockHolder&) = delete;
  LockHolder& operator=(const LockHolder&) = delete;

  // Whether the child took its lock.
  bool locked() const { return locked_; }

 private:
  pid_t child_ = -1;
  int release_ = -1;  // closed to let the child go
  bool locked_ = false;
};

}  // namespace hueshift::testkit
