/*
 * Reads go straight to `source_`, with its handles and results, while writes, the current
 * directory and searches are answered here without asking it. A handle from sys_open is thus the
 * source's own.
 */
#include "dos/wrap/read_only_dos.h"

#include "dos/root_drive.h"

namespace hueshift::dos {

int32_t ReadOnlyDos::sys_get_attributes(const char* path) {
  return source_.sys_get_attributes(path);
}

int16_t ReadOnlyDos::sys_open(const char* path, uint16_t mode) {
  // The low byte alone decides: 0x0100 still opens, while 0x40 (reading, with sharing bits) gives
  // -1 before the source is asked.
  if ((mode & 0xFF) != kOpenRead) return -1;
  return source_.sys_open_read(path);
}

int16_t ReadOnlyDos::sys_close(int16_t handle) { return source_.sys_close(handle); }

int32_t ReadOnlyDos::sys_read(int16_t handle, void* buffer, uint32_t count) {
  return source_.sys_read(handle, buffer, count);
}

int32_t ReadOnlyDos::sys_write(int16_t, const void*, uint32_t) { return -1; }

int32_t ReadOnlyDos::sys_seek(int16_t handle, int32_t offset, uint16_t origin) {
  return source_.sys_seek(handle, offset, origin);
}

uint16_t ReadOnlyDos::sys_current_directory(char* buffer, uint16_t drive) {
  return RootDrive('C').current_directory(buffer, drive);
}

uint16_t ReadOnlyDos::sys_set_transfer_area(FindRecord*) { return 0; }

uint16_t ReadOnlyDos::sys_find_first(const char*, uint16_t) { return kErrFileNotFound; }

uint16_t ReadOnlyDos::sys_find_next() { return kErrNoMoreFiles; }

}  // namespace hueshift::dos
