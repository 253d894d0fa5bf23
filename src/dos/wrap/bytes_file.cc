/*
 * Serves one file's bytes from memory through a table of handles. Opening claims a free entry at
 * position 0, reading and seeking move that entry's position alone, and closing resets it for
 * reuse. The bytes are only viewed, never copied whole or changed.
 */
#include "dos/wrap/bytes_file.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "dos/dos.h"
#include "dos/seek.h"

namespace hueshift::dos {

BytesFile::BytesFile(std::string path, std::span<const uint8_t> bytes)
    : path_(std::move(path)), bytes_(bytes) {}

int32_t BytesFile::sys_get_attributes(const char* path) {
  // The null test comes first, as a std::string must not be compared with a null pointer.
  return path != nullptr && path_ == path ? kAttrArchive : -1;
}

int16_t BytesFile::sys_open_read(const char* path) {
  const int16_t handle = files_.free_handle();
  if (handle < 0 || path == nullptr || path_ != path) return -1;
  files_.at(handle) = OpenFile{true, 0};
  return handle;
}

int16_t BytesFile::sys_close(int16_t handle) {
  OpenFile* f = files_.find(handle);
  if (f == nullptr) return -1;
  *f = OpenFile{};
  return 0;
}

int32_t BytesFile::sys_read(int16_t handle, void* buffer, uint32_t count) {
  OpenFile* f = files_.find(handle);
  if (f == nullptr || (buffer == nullptr && count > 0)) return -1;
  const auto size = static_cast<int64_t>(bytes_.size());
  // With 4 bytes, position 1 and count 8 this gives 3; at or past the end it gives 0.
  const int64_t n = std::clamp<int64_t>(size - f->position, 0, int64_t{count});
  if (n > 0) std::memcpy(buffer, bytes_.data() + f->position, static_cast<std::size_t>(n));
  f->position += n;
  return static_cast<int32_t>(n);
}

int32_t BytesFile::sys_seek(int16_t handle, int32_t offset, uint16_t origin) {
  OpenFile* f = files_.find(handle);
  if (f == nullptr) return -1;
  const int32_t target =
      seek_position(f->position, static_cast<int64_t>(bytes_.size()), offset, origin);
  // A refused seek leaves the position where it was.
  if (target >= 0) f->position = target;
  return target;
}

}  // namespace hueshift::dos
