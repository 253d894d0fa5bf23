// One file's bytes held in memory, as a source of one file to read
// (read_only_dos.h): hueview's dry run reads a file as a conversion left
// it through a ReadOnlyDos over this. Any number of handles may be open,
// each with its own position.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "dos/handle_table.h"
#include "dos/wrap/read_only_dos.h"

namespace hueshift::dos {

class BytesFile final : public FileSource {
 public:
  // `path` is the one path that names the file (compared byte for byte);
  // `bytes` must outlive this object.
  BytesFile(std::string path, std::span<const uint8_t> bytes);

  // The archive bit, as a file written by a run has it; -1 for another path.
  int32_t sys_get_attributes(const char* path) override;
  int16_t sys_open_read(const char* path) override;
  int16_t sys_close(int16_t handle) override;
  int32_t sys_read(int16_t handle, void* buffer, uint32_t count) override;
  int32_t sys_seek(int16_t handle, int32_t offset, uint16_t origin) override;

 private:
  struct OpenFile {
    bool used = false;
    int64_t position = 0;
    bool open() const { return used; }
  };

  std::string path_;
  std::span<const uint8_t> bytes_;
  HandleTable<OpenFile> files_;
};

}  // namespace hueshift::dos
