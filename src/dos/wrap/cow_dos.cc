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

CowDos::CowDos(Dos& inner) : DosWrapper(inner), query_(dynamic_cast<FileQuery*>(&inner)) {}

namespace {

// The key of a file known by its identity in the copies.
std::string identity_key(const FileIdentity& identity) {
  return "\\\\" + std::to_string(identity.device) + ":" + std::to_string(identity.inode) + ":" +
         std::to_string(identity.entry);
}

}  // namespace

std::string CowDos::file_key(const char* path, FileIdentity* identity, bool* identified) const {
  FileIdentity found;
  if (query_ != nullptr && query_->file_identity(path, found)) {
    if (identity != nullptr) *identity = found;
    if (identified != nullptr) *identified = true;
    return identity_key(found);
  }
  return cow_path_key(path);
}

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
  const auto it = copies_.find(file_key(path.c_str(), nullptr, nullptr));
  return it == copies_.end() ? nullptr : it->second.get();
}

const CowDos::Bytes* CowDos::changed_file(const WriteOpen& open) const {
  const auto it = copies_.find(open.identified ? identity_key(open.identity) : open.path);
  return it == copies_.end() ? nullptr : it->second.get();
}

int CowDos::open_handles() const {
  return static_cast<int>(
      std::count_if(files_.begin(), files_.end(), [](const OpenFile& f) { return f.open(); }));
}

int16_t CowDos::sys_open(const char* path, uint16_t mode) {
  const int access = mode & 0x07;
  if (path == nullptr || access > 2) return -1;
  WriteOpen noted;
  noted.path = cow_path_key(path);
  // Whether the file may be written is the other Dos's to say: asked,
  // where it answers a FileQuery (nothing is then written, and no lock
  // held), and its identity with the same look at the file; else by an
  // open for writing (below), whose handle is only ever read through.
  // The check hands its open over as the handle read through, where this
  // view has a handle to give (the other Dos then opens the file once).
  const bool asked = access != kOpenRead && query_ != nullptr;
  const int16_t handle = files_.free_handle();
  int16_t inner_handle = -1;
  std::string key;
  if (asked) {
    noted.refusal =
        query_->check_open_reading(path, mode, noted.refusal_detail, noted.identity,
                                   noted.identified, handle >= 0 ? &inner_handle : nullptr);
    noted.refused = noted.refusal != OpenRefusal::kNone;
    key = noted.identified ? identity_key(noted.identity) : noted.path;
  } else {
    key = file_key(path, &noted.identity, &noted.identified);
  }
  if (noted.identified && opened_set_.insert(noted.identity).second) {
    opened_.push_back(noted.identity);
  }
  if (access != kOpenRead) {
    if (!asked) {
      inner_handle = inner().sys_open(path, mode);
      noted.refused = inner_handle < 0;
    }
    if (noted.refused) {
      if (inner_handle >= 0) inner().sys_close(inner_handle);
      write_opens_.push_back(std::move(noted));
      return -1;
    }
    if (const auto it = copies_.find(key); it != copies_.end()) {
      noted.changed_contents = std::make_shared<const Bytes>(*it->second);
    }
    write_opens_.push_back(std::move(noted));
  }
  Bytes* const copy = copy_of(key);
  if (handle < 0 || copy != nullptr) {
    if (inner_handle >= 0) inner().sys_close(inner_handle);
    inner_handle = -1;
    if (handle < 0) return -1;
  } else if (inner_handle < 0) {
    inner_handle = inner().sys_open(path, kOpenRead);
    if (inner_handle < 0) return -1;
  }
  OpenFile& f = files_.at(handle);
  f = OpenFile{};
  f.path = std::move(key);
  f.inner_handle = inner_handle;
  f.copy = copy;
  f.for_writing = access != kOpenRead;
  f.used = true;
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

int32_t CowDos::sys_read(int16_t handle, void* buffer, uint32_t count) {
  OpenFile* f = files_.find(handle);
  if (f == nullptr || (buffer == nullptr && count > 0)) return -1;
  const Bytes* copy = f->copy;
  if (copy == nullptr) {
    const int32_t moved = inner().sys_read(f->inner_handle, buffer, count);
    if (f->for_writing && f->position == 0 && moved > 0) {
      const auto* bytes = static_cast<const uint8_t*>(buffer);
      f->head.assign(bytes,
                     bytes + std::min<std::size_t>(static_cast<std::size_t>(moved), kHeadBytes));
    }
    if (moved > 0) f->position += moved;
    return moved;
  }
  const auto size = static_cast<int64_t>(copy->size());
  const int64_t n = std::clamp<int64_t>(size - f->position, 0, count);
  if (n > 0) std::memcpy(buffer, copy->data() + f->position, static_cast<std::size_t>(n));
  f->position += n;
  return static_cast<int32_t>(n);
}

// Makes the copy of the file open as `f` as a write of `count` bytes from
// `data` at its position leaves it: the bytes of the other Dos's file
// around the write, read from there, with the write's own between them (so
// that what the write covers is neither read nor cleared first). Then lets
// the file's handles in the other Dos go. False when the rest of the file
// cannot be read (the handle then stands where it stood).
bool CowDos::make_copy(OpenFile& f, const uint8_t* data, uint32_t count) {
  Dos& in = inner();
  const auto give_up = [&] {
    in.sys_seek(f.inner_handle, static_cast<int32_t>(f.position), kSeekFromStart);
    return false;
  };
  const int32_t size = in.sys_seek(f.inner_handle, 0, kSeekFromEnd);
  if (size < 0 || in.sys_seek(f.inner_handle, 0, kSeekFromStart) != 0) return give_up();
  const auto start = static_cast<std::size_t>(f.position);
  const std::size_t end = start + count;
  auto copy = std::make_shared<Bytes>(ArenaAllocator<uint8_t>(&arena_));
  copy->reserve(std::max(end, static_cast<std::size_t>(size)));
  // Before the write: the file's bytes, and zeros where the write begins
  // past its end.
  copy->resize(start);
  const auto head =
      static_cast<uint32_t>(std::min<std::size_t>(start, static_cast<std::size_t>(size)));
  if (start > head) std::memset(copy->data() + head, 0, start - head);
  if (head <= f.head.size()) {
    if (head > 0) std::memcpy(copy->data(), f.head.data(), head);
  } else if (in.sys_read(f.inner_handle, copy->data(), head) != static_cast<int32_t>(head)) {
    return give_up();
  }
  copy->insert(copy->end(), data, data + count);
  // After it, what the file holds beyond its end.
  if (end < static_cast<std::size_t>(size)) {
    const auto tail = static_cast<uint32_t>(static_cast<std::size_t>(size) - end);
    copy->resize(static_cast<std::size_t>(size));
    if (static_cast<std::size_t>(size) <= f.head.size()) {
      std::memcpy(copy->data() + end, f.head.data() + end, tail);  // a small file read whole
    } else if (in.sys_seek(f.inner_handle, static_cast<int32_t>(end), kSeekFromStart) !=
                   static_cast<int32_t>(end) ||
               in.sys_read(f.inner_handle, copy->data() + end, tail) !=
                   static_cast<int32_t>(tail)) {
      return give_up();
    }
  }
  in.sys_close(f.inner_handle);
  f.inner_handle = -1;
  f.copy = copy.get();
  copies_[f.path] = std::move(copy);
  // Other handles of the same file read the copy from now on.
  for (OpenFile& other : files_) {
    if (other.open() && other.copy == nullptr && other.path == f.path) {
      if (other.inner_handle >= 0) in.sys_close(other.inner_handle);
      other.inner_handle = -1;
      other.copy = f.copy;
    }
  }
  return true;
}

int32_t CowDos::sys_write(int16_t handle, const void* buffer, uint32_t count) {
  OpenFile* f = files_.find(handle);
  if (f == nullptr || !f->for_writing || (buffer == nullptr && count > 0)) return -1;
  if (count == 0) {
    // Writes nothing, as the host backend does; the file is copied all the
    // same, as by any write.
    if (f->copy == nullptr && !make_copy(*f, nullptr, 0)) return -1;
    return 0;
  }
  if (f->copy == nullptr) {
    if (!make_copy(*f, static_cast<const uint8_t*>(buffer), count)) return -1;
  } else {
    Bytes& copy = *f->copy;
    const auto end = static_cast<std::size_t>(f->position) + count;
    if (end > copy.size()) {
      // Zeros between the copy's end and a write that begins past it.
      const std::size_t old_end = copy.size();
      copy.resize(end);
      if (static_cast<std::size_t>(f->position) > old_end) {
        std::memset(copy.data() + old_end, 0, static_cast<std::size_t>(f->position) - old_end);
      }
    }
    std::memcpy(copy.data() + f->position, buffer, count);
  }
  f->position += count;
  return static_cast<int32_t>(count);
}

int32_t CowDos::sys_seek(int16_t handle, int32_t offset, uint16_t origin) {
  OpenFile* f = files_.find(handle);
  if (f == nullptr) return -1;
  const Bytes* copy = f->copy;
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

void CowDos::note_search(const char* pattern, uint16_t mask) {
  if (pattern != nullptr && mask != kAttrVolumeLabel) {
    std::string directory = cow_path_key(pattern);
    const std::size_t cut = directory.find_last_of('\\');
    directory.resize(cut == std::string::npos ? 0 : cut + 1);
    if (searched_set_.insert(directory).second) searched_.push_back(std::move(directory));
  }
}

uint16_t CowDos::sys_set_transfer_area(FindRecord* record) {
  transfer_ = record;
  return inner().sys_set_transfer_area(record);
}

template <typename Begin>
uint16_t CowDos::begin_search(const char* pattern, SearchFilter filter, Begin begin) {
  note_search(pattern, filter.mask);
  constexpr uint16_t kPassedOverBits = kAttrHidden | kAttrSystem;
  if (transfer_ == nullptr || pattern == nullptr || filter.mask == kAttrVolumeLabel ||
      (filter.mask & kPassedOverBits) == kPassedOverBits) {
    const uint16_t found = begin(filter.mask);
    // A filter kept for an earlier search is none of this one's.
    if (transfer_ != nullptr) filters_.erase(transfer_->reserved);
    return found;
  }
  filter.directory = cow_path_key(pattern);
  const std::size_t cut = filter.directory.find_last_of('\\');
  filter.directory.resize(cut == std::string::npos ? 0 : cut + 1);
  return filtered(begin(static_cast<uint16_t>(filter.mask | kPassedOverBits)), filter);
}

uint16_t CowDos::filtered(uint16_t found, const SearchFilter& filter) {
  for (; found == 0; found = inner().sys_find_next()) {
    const auto bits =
        static_cast<uint16_t>(transfer_->attributes & (kAttrHidden | kAttrSystem) & ~filter.mask);
    if (bits == 0) {
      filters_[transfer_->reserved] = filter;
      return 0;
    }
    std::string name;
    for (const char c : transfer_->name) {
      if (c == '\0') break;
      name += c;
    }
    if (name == "." || name == "..") continue;
    FcbName fcb{};
    if (filter.hinted && (transfer_->attributes & kAttrDirectory) == 0 && to_fcb_name(name, fcb) &&
        !fcb_match(filter.files, fcb)) {
      continue;
    }
    if (passed_over_set_.insert(filter.directory + name).second) {
      passed_over_.push_back({filter.directory, std::move(name), bits});
    }
  }
  return found;
}

uint16_t CowDos::sys_find_first(const char* pattern, uint16_t mask) {
  SearchFilter filter;
  filter.mask = mask;
  return begin_search(pattern, filter,
                      [&](uint16_t widened) { return inner().sys_find_first(pattern, widened); });
}

uint16_t CowDos::sys_find_first_hinted(const char* pattern, uint16_t mask, const FcbName& files) {
  SearchFilter filter;
  filter.mask = mask;
  filter.hinted = true;
  filter.files = files;
  return begin_search(pattern, filter, [&](uint16_t widened) {
    return inner().sys_find_first_hinted(pattern, widened, files);
  });
}

uint16_t CowDos::sys_find_next() {
  if (transfer_ == nullptr) return inner().sys_find_next();
  const auto known = filters_.find(transfer_->reserved);
  if (known == filters_.end()) return inner().sys_find_next();
  const SearchFilter filter = std::move(known->second);
  filters_.erase(known);
  return filtered(inner().sys_find_next(), filter);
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

int32_t CowDos::file_attributes(int16_t handle) {
  OpenFile* f = files_.find(handle);
  return f != nullptr && f->inner_handle >= 0 ? inner().file_attributes(f->inner_handle) : -1;
}

}  // namespace hueshift::dos
