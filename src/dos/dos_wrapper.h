// A `Dos` that forwards every call to another `Dos`, its target.
//
// The base of decorators: a subclass overrides the operations it wants to
// watch or change and leaves the rest to the target, whatever backend that
// is (the host, memory, another decorator). The target must outlive the
// wrapper.
#pragma once

#include <cstdint>

#include "dos/dos.h"

namespace hueshift::dos {

class DosWrapper : public Dos {
 public:
  explicit DosWrapper(Dos& target) : target_(target) {}

  Dos& target() const { return target_; }

  int32_t sys_get_attributes(const char* path) override { return target_.sys_get_attributes(path); }
  int16_t sys_open(const char* path, uint16_t mode) override {
    return target_.sys_open(path, mode);
  }
  int16_t sys_close(int16_t handle) override { return target_.sys_close(handle); }
  int32_t sys_read(int16_t handle, void* buffer, uint16_t count) override {
    return target_.sys_read(handle, buffer, count);
  }
  int32_t sys_write(int16_t handle, const void* buffer, uint16_t count) override {
    return target_.sys_write(handle, buffer, count);
  }
  int32_t sys_seek(int16_t handle, int32_t offset, uint16_t origin) override {
    return target_.sys_seek(handle, offset, origin);
  }
  uint16_t sys_current_directory(char* buffer, uint16_t drive) override {
    return target_.sys_current_directory(buffer, drive);
  }
  uint16_t sys_set_transfer_area(FindRecord* record) override {
    return target_.sys_set_transfer_area(record);
  }
  uint16_t sys_find_first(const char* pattern, uint16_t mask) override {
    return target_.sys_find_first(pattern, mask);
  }
  uint16_t sys_find_next() override { return target_.sys_find_next(); }
  int stop_requested() override { return target_.stop_requested(); }

 private:
  Dos& target_;
};

}  // namespace hueshift::dos
