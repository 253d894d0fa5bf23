/*
 * Moves a block of bytes at a given file offset. Reading and writing share one loop and differ
 * only in the system call they hand it. After a short transfer the loop asks for the rest.
 */
#include "dos/win/win_transfer.h"

namespace hueshift::dos {
namespace {

template <typename Buffer, typename Io>
WinTransfer transfer(HANDLE handle, Buffer* data, uint32_t count, uint64_t offset, Io io) {
  WinTransfer moved;
  while (moved.done < count) {
    OVERLAPPED at{};
    const uint64_t where = offset + moved.done;
    // The 64-bit position goes in as two halves: 0x100000010 gives Offset 0x10 and OffsetHigh 1.
    at.Offset = static_cast<DWORD>(where);
    at.OffsetHigh = static_cast<DWORD>(where >> 32);
    DWORD n = 0;
    if (!io(handle, data + moved.done, static_cast<DWORD>(count - moved.done), &n, &at)) {
      // With an OVERLAPPED, a read starting at the end fails with this code, so it is no failure.
      if (GetLastError() != ERROR_HANDLE_EOF) moved.failed = true;
      break;
    }
    // Without this, a success that moves nothing would repeat forever.
    if (n == 0) break;
    moved.done += n;
  }
  return moved;
}

}  // namespace

WinTransfer win_read_at(HANDLE handle, void* data, uint32_t count, uint64_t offset) {
  return transfer(handle, static_cast<char*>(data), count, offset,
                  [](HANDLE h, char* p, DWORD n, DWORD* got, OVERLAPPED* at) {
                    return ReadFile(h, p, n, got, at) != 0;
                  });
}

WinTransfer win_write_at(HANDLE handle, const void* data, uint32_t count, uint64_t offset) {
  return transfer(handle, static_cast<const char*>(data), count, offset,
                  [](HANDLE h, const char* p, DWORD n, DWORD* put, OVERLAPPED* at) {
                    return WriteFile(h, p, n, put, at) != 0;
                  });
}

}  // namespace hueshift::dos
