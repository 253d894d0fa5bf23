#include "dos/posix/posix_fd.h"

#include <unistd.h>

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

}  // namespace hueshift::dos
