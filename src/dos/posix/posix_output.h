// Buffered output to a host file descriptor (standard output).
//
// Text is held in one fixed buffer for the whole run and reaches the kernel
// when the buffer fills, on `flush`, and when the object is destroyed. When
// the descriptor is a terminal every completed line is handed on at once.
// A failed write (a closed pipe, a full disk) is not retried and does not
// stop the caller: the output is then dropped, and `failed()` says so.
#pragma once

#include <array>
#include <cstddef>

#include "dos/output.h"

namespace hueshift::dos {

class FdOutput final : public Output {
 public:
  explicit FdOutput(int fd);
  ~FdOutput() override;

  void write(const char* data, std::size_t size) override;
  void flush() override;
  bool failed() const { return failed_; }

 private:
  int fd_;
  bool line_buffered_;
  bool failed_ = false;
  std::size_t used_ = 0;
  std::array<char, 65536> buffer_;
};

}  // namespace hueshift::dos
