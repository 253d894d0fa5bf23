#include "dos/wrap/cow_dos.h"

#include <algorithm>
#include <cstring>

#include "dos/seek.h"

namespace hueshift::dos {

std::string cow_path_key(const char* path) {
  std::string key = path != nullptr ? path : "";
  for (char& c : key) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (c == '/') c = '\\';
  }
  return key;
}

CowDos::CowDos(Dos& inner) : DosWrapper(inner) {}

CowDos::~CowDos() {
  for (OpenFile& f : files_) {
    if (f.open() && f.inner_handle >= 0) inner().sys_close(f.inner_handle);
  }
}

CowDos::Bytes* CowDos::copy_of(const std::string& path) {
  const auto it = copies_.find(path);
  return it == copies_.end() ? nullptr : it->second.get();
}

const CowDos::Bytes* CowDos::changed_file(const std::string& path) const {
  const auto it = copies_.find(cow_path_key(path.c_str()));
  return it == copies_.end() ? nullptr : it->second.get();
}

int CowDos::open_handles() const {
  return static_cast<int>(
      std::count_if(files_.begin(), files_.end(), [](const OpenFile& f) { return f.open(); }));
}

int16_t CowDos::sys_open(const char* path, uint16_t mode) {
  const int access = mode & 0x07;
  if (path == nullptr || access > 2) return -1;
  const std::string key = cow_path_key(path);
  if (access != kOpenRead) {
    WriteOpen noted{key, false, nullptr};
    // Whether the file may be written is the other Dos's to say.
    const int16_t probe = inner().sys_open(path, mode);
    if (probe < 0) {
      noted.refused = true;
      write_opens_.push_back(std::move(noted));
      return -1;
    }
    inner().sys_close(probe);
    if (const auto it = copies_.find(key); it != copies_.end()) {
      noted.changed_contents = std::make_shared<const Bytes>(*it->second);
    }
    write_opens_.push_back(std::move(noted));
  }
  const int16_t handle = files_.free_handle();
  if (handle < 0) return -1;
  OpenFile& f = files_.at(handle);
  f = OpenFile{};
  f.path = key;
  if (copy_of(key) == nullptr) {
    f.inner_handle = inner().sys_open(path, kOpenRead);
    if (f.inner_handle < 0) return -1;
  }
  f.used = true;
  f.writable = access != kOpenRead;
  return handle;
}

int16_t CowDos::sys_close(int16_t handle) {
  OpenFile* f = files_.find(handle);
  if (f == nullptr) return -1;
  int16_t result = 0;
  if (f->inner_handle >= 0) result = inner().sys_close(f->inner_handle) == 0 ? 0 : -1;
  *f = OpenFile{};
  return result;
}

int32_t CowDos::sys_read(int16_t handle, void* buffer, uint16_t count) {
  OpenFile* f = files_.find(handle);
  if (f == nullptr || (buffer == nullptr && count > 0)) return -1;
  const Bytes* copy = copy_of(f->path);
  if (copy == nullptr) {
    const int32_t moved = inner().sys_read(f->inner_handle, buffer, count);
    if (moved > 0) f->position += moved;
    return moved;
  }
  const auto size = static_cast<int64_t>(copy->size());
  const int64_t n = std::clamp<int64_t>(size - f->position, 0, count);
  if (n > 0) std::memcpy(buffer, copy->data() + f->position, static_cast<std::size_t>(n));
  f->position += n;
  return static_cast<int32_t>(n);
}

// Copies the whole file open as `f` into memory and lets its handle in the
// other Dos go. False when it cannot be read whole (the handle then stands
// where it stood).
bool CowDos::make_copy(OpenFile& f) {
  Dos& in = inner();
  const auto give_up = [&] {
    in.sys_seek(f.inner_handle, static_cast<int32_t>(f.position), kSeekFromStart);
    return false;
  };
  const int32_t size = in.sys_seek(f.inner_handle, 0, kSeekFromEnd);
  if (size < 0 || in.sys_seek(f.inner_handle, 0, kSeekFromStart) != 0) return give_up();
  auto copy = std::make_shared<Bytes>(static_cast<std::size_t>(size));
  int64_t done = 0;
  while (done < size) {
    const auto want = static_cast<uint16_t>(std::min<int64_t>(size - done, 0xFFFF));
    if (in.sys_read(f.inner_handle, copy->data() + done, want) != want) return give_up();
    done += want;
  }
  in.sys_close(f.inner_handle);
  f.inner_handle = -1;
  copies_[f.path] = std::move(copy);
  // Other handles of the same file read the copy from now on.
  for (OpenFile& other : files_) {
    if (other.open() && other.path == f.path && other.inner_handle >= 0) {
      in.sys_close(other.inner_handle);
      other.inner_handle = -1;
    }
  }
  return true;
}

int32_t CowDos::sys_write(int16_t handle, const void* buffer, uint16_t count) {
  OpenFile* f = files_.find(handle);
  if (f == nullptr || !f->writable || (buffer == nullptr && count > 0)) return -1;
  if (copy_of(f->path) == nullptr && !make_copy(*f)) return -1;
  Bytes& copy = *copy_of(f->path);
  if (count == 0) return 0;  // writes nothing, as the host backend does
  const auto end = static_cast<std::size_t>(f->position) + count;
  if (end > copy.size()) copy.resize(end);
  std::memcpy(copy.data() + f->position, buffer, count);
  f->position += count;
  return count;
}

int32_t CowDos::sys_seek(int16_t handle, int32_t offset, uint16_t origin) {
  OpenFile* f = files_.find(handle);
  if (f == nullptr) return -1;
  const Bytes* copy = copy_of(f->path);
  if (copy == nullptr) {
    const int32_t result = inner().sys_seek(f->inner_handle, offset, origin);
    if (result >= 0) f->position = result;
    return result;
  }
  const int32_t target =
      seek_position(f->position, static_cast<int64_t>(copy->size()), offset, origin);
  if (target >= 0) f->position = target;
  return target;
}

uint16_t CowDos::sys_find_first(const char* pattern, uint16_t mask) {
  if (pattern != nullptr && mask != kAttrVolumeLabel) {
    std::string directory = cow_path_key(pattern);
    const std::size_t cut = directory.find_last_of('\\');
    directory.resize(cut == std::string::npos ? 0 : cut + 1);
    if (searched_set_.insert(directory).second) searched_.push_back(directory);
  }
  return inner().sys_find_first(pattern, mask);
}

int16_t CowDos::sys_set_attributes(const char* path, uint16_t /*attributes*/) {
  return inner().sys_get_attributes(path) >= 0 ? 0 : -1;
}

int16_t CowDos::sys_get_date_time(int16_t handle, uint16_t& date, uint16_t& time) {
  OpenFile* f = files_.find(handle);
  if (f == nullptr || f->inner_handle < 0) return -1;
  return inner().sys_get_date_time(f->inner_handle, date, time);
}

int16_t CowDos::sys_set_date_time(int16_t handle, uint16_t /*date*/, uint16_t /*time*/) {
  return files_.find(handle) != nullptr ? 0 : -1;
}

bool CowDos::file_location(int16_t handle, FileLocation& where) {
  OpenFile* f = files_.find(handle);
  return f != nullptr && f->inner_handle >= 0 && inner().file_location(f->inner_handle, where);
}

}  // namespace hueshift::dos
