#include "dos/posix/posix_fd.h"

#include <sys/utsname.h>
#include <unistd.h>

#include <cstdio>

namespace hueshift::dos {

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
  if (this != &other) {
    reset();
    fd_ = other.release();
  }
  return *this;
}

UniqueFd::~UniqueFd() { reset(); }

int UniqueFd::release() {
  int fd = fd_;
  fd_ = -1;
  return fd;
}

int UniqueFd::reset() {
  if (fd_ < 0) return 0;
  // The descriptor is gone after close whatever it reports (also on EINTR
  // on Linux), so it is never closed twice.
  int result = ::close(fd_);
  fd_ = -1;
  return result;
}

bool syncfs_reports_errors() {
  static const bool reported = [] {
    struct utsname name {};
    if (::uname(&name) != 0) return false;
    unsigned major = 0;
    unsigned minor = 0;
    if (std::sscanf(name.release, "%u.%u", &major, &minor) != 2) return false;
    return major > 5 || (major == 5 && minor >= 8);
  }();
  return reported;
}

}  // namespace hueshift::dos
