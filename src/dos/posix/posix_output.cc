/*
 * Gathers bytes in a fixed buffer and writes them to a descriptor when it fills, on request, or at
 * a line end on a terminal.
 */
#include "dos/posix/posix_output.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace hueshift::dos {

FdOutput::FdOutput(int fd) : fd_(fd), line_buffered_(isatty(fd) == 1) {}

FdOutput::~FdOutput() { flush(); }

void FdOutput::write(const char* data, std::size_t size) {
  while (size > 0) {
    // flush leaves used_ at 0 even after a failure, so there is always room and the loop ends.
    if (used_ == buffer_.size()) flush();
    std::size_t n = buffer_.size() - used_;
    if (n > size) n = size;
    std::memcpy(buffer_.data() + used_, data, n);
    used_ += n;
    data += n;
    size -= n;
  }
  if (line_buffered_ && used_ > 0 && std::memchr(buffer_.data(), '\n', used_) != nullptr) flush();
}

void FdOutput::flush() {
  std::size_t done = 0;
  while (!failed_ && done < used_) {
    ssize_t n = ::write(fd_, buffer_.data() + done, used_ - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      failed_ = true;
      break;
    }
    done += static_cast<std::size_t>(n);
  }
  used_ = 0;
}

}  // namespace hueshift::dos
