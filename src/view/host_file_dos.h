// One host file, seen through the DOS service operations, for reading only.
//
// hueview names its files by host paths (any name, any directory), while the
// readers it shares with hueshift (the colour table loader) and its own
// record reader work through a `dos::Dos`. A `HostFileDos` shows exactly one
// host file under one name: it opens it for reading only, reports its
// attribute word the way the host backend would (read-only when the owner's
// write bit is clear) and refuses every write, every read-write open and
// every directory search. The file is never changed through it.
#pragma once

#include <cstdint>
#include <string>

#include "dos/dos.h"

namespace hueshift::view {

class HostFileDos final : public dos::Dos {
 public:
  // `host_path` is the file on the host; `name` is the one path under which
  // the operations find it (compared byte for byte).
  HostFileDos(std::string host_path, std::string name);
  ~HostFileDos() override;

  // 0x20, plus 0x01 when the owner may not write the file; -1 for any other
  // name, or when the host file is not a regular file.
  int32_t sys_get_attributes(const char* path) override;
  // Mode 0 only; one handle at a time. Returns the handle (5) or -1.
  int16_t sys_open(const char* path, uint16_t mode) override;
  int16_t sys_close(int16_t handle) override;
  int32_t sys_read(int16_t handle, void* buffer, uint16_t count) override;
  // Always -1: nothing is written through this backend.
  int32_t sys_write(int16_t handle, const void* buffer, uint16_t count) override;
  int32_t sys_seek(int16_t handle, int32_t offset, uint16_t origin) override;
  // "C:\" for drives 0 and 3, 15 for any other.
  uint16_t sys_current_directory(char* buffer, uint16_t drive) override;
  uint16_t sys_set_transfer_area(dos::FindRecord* record) override;
  // No entries: 2 and 18.
  uint16_t sys_find_first(const char* pattern, uint16_t mask) override;
  uint16_t sys_find_next() override;

  // Why the last open failed (an errno value), 0 when it did not.
  int open_error() const { return open_error_; }

 private:
  static constexpr int16_t kHandle = 5;
  std::string host_path_;
  std::string name_;
  int fd_ = -1;
  int open_error_ = 0;
};

}  // namespace hueshift::view
