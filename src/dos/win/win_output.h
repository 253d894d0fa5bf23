// Buffered output to a Windows handle (standard output), with each "\n"
// written as CR LF, as the DOS program's output and that of every Windows
// console program reads: in the console, in a file it is redirected to, and
// in a pipe.
//
// Text is held in one fixed buffer for the whole run and reaches the handle
// when the buffer fills, on `flush`, and when the object is destroyed. When
// the handle is a console every completed line is handed on at once. A
// failed write (a closed pipe, a full disk, no standard output at all) is
// not retried and does not stop the caller: the output is then dropped, and
// `failed()` says so.
#pragma once

#include <array>
#include <cstddef>

#include "dos/output.h"

namespace hueshift::dos {

class WinOutput final : public Output {
 public:
  // `handle` is a HANDLE, such as GetStdHandle(STD_OUTPUT_HANDLE) gives.
  explicit WinOutput(void* handle);
  ~WinOutput() override;

  void write(const char* data, std::size_t size) override;
  void flush() override;
  bool failed() const { return failed_; }

 private:
  void put(char c);

  void* handle_;
  bool line_buffered_;
  bool failed_ = false;
  bool line_done_ = false;
  std::size_t used_ = 0;
  std::array<char, 65536> buffer_;
};

}  // namespace hueshift::dos
