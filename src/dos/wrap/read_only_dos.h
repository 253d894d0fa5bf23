// Files that can only be read, seen through the DOS service operations.
//
// A `FileSource` is what a backend offers when all it does is read files:
// the attribute word, an open for reading, read, seek and close, with the
// results of the DOS operations of the same names. `ReadOnlyDos` makes any
// source a `Dos` for the readers that take one (the colour table loader, the
// record reader): it hands opens for reading and the four other operations
// to the source, and itself refuses every open for writing and every write,
// and shows one drive, C:, at its root, with no directory entries. Nothing
// can be changed through it, since a source has no way to write.
#pragma once

#include <cstdint>

#include "dos/dos.h"

namespace hueshift::dos {

class FileSource {
 public:
  FileSource() = default;
  FileSource(const FileSource&) = delete;
  FileSource& operator=(const FileSource&) = delete;
  virtual ~FileSource() = default;

  // Attribute word of the file at `path`, or -1.
  virtual int32_t sys_get_attributes(const char* path) = 0;
  // Opens the file at `path` for reading, at position 0. A handle >= 0, or -1.
  virtual int16_t sys_open_read(const char* path) = 0;
  // 0, or -1.
  virtual int16_t sys_close(int16_t handle) = 0;
  // The count moved (short only at the end of the file), 0 at the end, or -1.
  virtual int32_t sys_read(int16_t handle, void* buffer, uint32_t count) = 0;
  // The new position, or -1.
  virtual int32_t sys_seek(int16_t handle, int32_t offset, uint16_t origin) = 0;
};

// The files of any `Dos` as a source: opens go to it for reading only, and
// nothing else of it can be reached through a ReadOnlyDos over this. `dos`
// must outlive this object.
class DosFiles final : public FileSource {
 public:
  explicit DosFiles(Dos& dos) : dos_(dos) {}
  int32_t sys_get_attributes(const char* path) override { return dos_.sys_get_attributes(path); }
  int16_t sys_open_read(const char* path) override { return dos_.sys_open(path, kOpenRead); }
  int16_t sys_close(int16_t handle) override { return dos_.sys_close(handle); }
  int32_t sys_read(int16_t handle, void* buffer, uint32_t count) override {
    return dos_.sys_read(handle, buffer, count);
  }
  int32_t sys_seek(int16_t handle, int32_t offset, uint16_t origin) override {
    return dos_.sys_seek(handle, offset, origin);
  }

 private:
  Dos& dos_;
};

class ReadOnlyDos final : public Dos {
 public:
  // `source` must outlive this object.
  explicit ReadOnlyDos(FileSource& source) : source_(source) {}

  int32_t sys_get_attributes(const char* path) override;
  // Mode 0 goes to the source; every other mode fails with -1.
  int16_t sys_open(const char* path, uint16_t mode) override;
  int16_t sys_close(int16_t handle) override;
  int32_t sys_read(int16_t handle, void* buffer, uint32_t count) override;
  // Always -1.
  int32_t sys_write(int16_t handle, const void* buffer, uint32_t count) override;
  int32_t sys_seek(int16_t handle, int32_t offset, uint16_t origin) override;
  // "C:\" for drives 0 and 3; for any other "D:\" alone and 15.
  uint16_t sys_current_directory(char* buffer, uint16_t drive) override;
  uint16_t sys_set_transfer_area(FindRecord* record) override;
  // No entries: 2 and 18.
  uint16_t sys_find_first(const char* pattern, uint16_t mask) override;
  uint16_t sys_find_next() override;

 private:
  FileSource& source_;
};

}  // namespace hueshift::dos
