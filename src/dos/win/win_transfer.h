// Reads and writes at a position of a Windows file handle (OVERLAPPED
// offsets, the handle's own position untouched), resumed after a partial
// transfer until the count is done, the file ends or the host fails: for
// WinDos's files and hueview's HostFile.
#pragma once

#include <windows.h>

#include <cstdint>

namespace hueshift::dos {

struct WinTransfer {
  uint32_t done = 0;    // the bytes moved
  bool failed = false;  // the host failed (not the file's end) after `done` bytes
};

WinTransfer win_read_at(HANDLE handle, void* data, uint32_t count, uint64_t offset);
WinTransfer win_write_at(HANDLE handle, const void* data, uint32_t count, uint64_t offset);

}  // namespace hueshift::dos
