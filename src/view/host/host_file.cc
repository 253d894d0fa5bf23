// What HostFile does alike on both hosts, over each host's part.
#include "view/host/host_file.h"

#include <utility>

#include "dos/seek.h"

namespace hueshift::view {

HostFile::HostFile(std::string host_path, std::string name)
    : host_path_(std::move(host_path)), name_(std::move(name)) {}

dos::OpenRefusal HostFile::check_open(const char* path, uint16_t mode, std::string& detail) {
  detail.clear();
  const int32_t attributes = sys_get_attributes(path);
  if (attributes < 0) return dos::OpenRefusal::kNotFound;
  // The low three bits of a DOS open mode are the access, those above them the sharing: 0x42 is a
  // write, 0x40 still a read.
  const bool writing = (mode & 0x07) != dos::kOpenRead;
  if (writing && (attributes & dos::kAttrReadOnly) != 0) return dos::OpenRefusal::kReadOnly;
  return host_open_refusal(writing);
}

// A seek that fails, a negative target included, leaves position_ as it was. The size is looked up
// for seeks from the end alone, and stays 0 for the others.
int32_t HostFile::sys_seek(int16_t handle, int32_t offset, uint16_t origin) {
  if (handle != kHandle || !is_open()) return -1;
  int64_t size = 0;
  if (origin == dos::kSeekFromEnd && !open_file_size(size)) return -1;
  const int32_t target = dos::seek_position(position_, size, offset, origin);
  if (target >= 0) position_ = target;
  return target;
}

}  // namespace hueshift::view
