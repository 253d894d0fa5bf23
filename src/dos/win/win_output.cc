/*
 * Collects text in a buffer, expands line ends on the way in, and hands the bytes to the handle in
 * `flush`. A failure is remembered for good: later flushes just empty the buffer, so writers never
 * wait or overflow it.
 */
#include "dos/win/win_output.h"

#include <windows.h>

namespace hueshift::dos {
namespace {

bool is_console(HANDLE h) {
  DWORD mode = 0;
  return h != nullptr && h != INVALID_HANDLE_VALUE && GetConsoleMode(h, &mode) != 0;
}

}  // namespace

WinOutput::WinOutput(void* handle)
    : handle_(handle),
      line_buffered_(is_console(handle)),
      failed_(handle == nullptr || handle == INVALID_HANDLE_VALUE) {}

WinOutput::~WinOutput() { flush(); }

void WinOutput::put(char c) {
  if (used_ == buffer_.size()) flush();
  buffer_[used_++] = c;
}

void WinOutput::write(const char* data, std::size_t size) {
  for (std::size_t i = 0; i < size; ++i) {
    if (data[i] == '\n') {
      // CR and LF go out together, never split by a flush in between.
      if (buffer_.size() - used_ < 2) flush();
      put('\r');
      line_done_ = true;
    }
    put(data[i]);
  }
  // Checked once per call, so several lines in one write reach a console together.
  if (line_buffered_ && line_done_) flush();
}

void WinOutput::flush() {
  std::size_t done = 0;
  // WriteFile may take fewer bytes than offered, so the loop goes on from `done`.
  while (!failed_ && done < used_) {
    DWORD n = 0;
    if (!WriteFile(static_cast<HANDLE>(handle_), buffer_.data() + done,
                   static_cast<DWORD>(used_ - done), &n, nullptr) ||
        n == 0) {
      failed_ = true;
      break;
    }
    done += n;
  }
  used_ = 0;
  line_done_ = false;
}

}  // namespace hueshift::dos
