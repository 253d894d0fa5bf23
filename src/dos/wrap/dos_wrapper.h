// A Dos that hands every operation on to another one. Wrappers that change
// a few operations (a copy-on-write view, the backup step) derive from it
// and override only those.
#pragma once

#include "dos/dos.h"

namespace hueshift::dos {

// Each override passes its arguments to `inner_` unchanged and returns the result as it comes, so
// handles, error codes and find records are those of the inner Dos, and the reference is the only
// state here. A derived class that gives out handle numbers of its own has to override the handle
// operations together, or its numbers would reach the inner Dos untranslated.
class DosWrapper : public Dos {
 public:
  // `inner` must outlive the wrapper.
  explicit DosWrapper(Dos& inner) : inner_(inner) {}

  int32_t sys_get_attributes(const char* path) override { return inner_.sys_get_attributes(path); }
  int16_t sys_open(const char* path, uint16_t mode) override { return inner_.sys_open(path, mode); }
  int16_t sys_close(int16_t handle) override { return inner_.sys_close(handle); }
  int32_t sys_read(int16_t handle, void* buffer, uint32_t count) override {
    return inner_.sys_read(handle, buffer, count);
  }
  int32_t sys_write(int16_t handle, const void* buffer, uint32_t count) override {
    return inner_.sys_write(handle, buffer, count);
  }
  int32_t sys_seek(int16_t handle, int32_t offset, uint16_t origin) override {
    return inner_.sys_seek(handle, offset, origin);
  }
  int16_t sys_set_attributes(const char* path, uint16_t attributes) override {
    return inner_.sys_set_attributes(path, attributes);
  }
  // Reaches the inner Dos as one call and does not pass through this object's sys_open or
  // sys_write, so a wrapper that changes how files are written has to override this as well.
  int16_t sys_replace_file(const char* path, const void* data, uint32_t size, uint16_t attributes,
                           uint16_t date, uint16_t time, FileLocation* where) override {
    return inner_.sys_replace_file(path, data, size, attributes, date, time, where);
  }
  int16_t sys_get_date_time(int16_t handle, uint16_t& date, uint16_t& time) override {
    return inner_.sys_get_date_time(handle, date, time);
  }
  int16_t sys_set_date_time(int16_t handle, uint16_t date, uint16_t time) override {
    return inner_.sys_set_date_time(handle, date, time);
  }
  bool file_location(int16_t handle, FileLocation& where) override {
    return inner_.file_location(handle, where);
  }
  uint16_t sys_current_directory(char* buffer, uint16_t drive) override {
    return inner_.sys_current_directory(buffer, drive);
  }
  // The inner Dos gets the caller's own pointer. The two search calls below carry no record, so a
  // wrapper that substitutes its own has to do it here.
  uint16_t sys_set_transfer_area(FindRecord* record) override {
    return inner_.sys_set_transfer_area(record);
  }
  uint16_t sys_find_first(const char* pattern, uint16_t mask) override {
    return inner_.sys_find_first(pattern, mask);
  }
  uint16_t sys_find_next() override { return inner_.sys_find_next(); }
  int stop_requested() override { return inner_.stop_requested(); }
  bool sync_writes() override { return inner_.sync_writes(); }

 protected:
  // Lets an override reach the wrapped operation; the reference is bound once, in the constructor.
  Dos& inner() { return inner_; }

 private:
  Dos& inner_;
};

}  // namespace hueshift::dos
