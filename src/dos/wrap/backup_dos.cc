#include "dos/wrap/backup_dos.h"

namespace hueshift::dos {

BackupDos::BackupDos(Dos& inner, BackupStore& store) : DosWrapper(inner), store_(store) {}

int16_t BackupDos::sys_open(const char* path, uint16_t mode) {
  if ((mode & 0x07) == kOpenRead) return inner().sys_open(path, mode);
  copy_refused_ = false;
  // The file is opened first: one that cannot be written (read-only, say)
  // fails as it would without the backup step, and is not copied.
  const int16_t handle = inner().sys_open(path, mode);
  if (handle < 0) return handle;
  if (!keep_original(path)) {
    inner().sys_close(handle);
    copy_refused_ = true;
    return -1;
  }
  return handle;
}

bool BackupDos::keep_original(const char* path) {
  if (kept_.count(path) != 0) return true;
  switch (store_.find_copy(path)) {
    case BackupStore::Lookup::kPresent:
      break;
    case BackupStore::Lookup::kFailed:
      return false;
    case BackupStore::Lookup::kAbsent:
      if (!copy_into_store(path)) return false;
      break;
  }
  kept_.insert(path);
  return true;
}

bool BackupDos::copy_into_store(const char* path) {
  const int16_t source = inner().sys_open(path, kOpenRead);
  if (source < 0) return false;
  bool ok = store_.begin_copy(path);
  const bool begun = ok;
  // The whole file, as large as it is when the copy starts.
  const int32_t size = ok ? inner().sys_seek(source, 0, kSeekFromEnd) : -1;
  ok = size >= 0 && inner().sys_seek(source, 0, kSeekFromStart) == 0;
  int64_t left = size;
  while (ok && left > 0) {
    const auto want = static_cast<uint16_t>(
        left < static_cast<int64_t>(buffer_.size()) ? left : static_cast<int64_t>(buffer_.size()));
    const int32_t got = inner().sys_read(source, buffer_.data(), want);
    ok = got == want && store_.append_copy(buffer_.data(), static_cast<std::size_t>(got));
    left -= want;
  }
  if (inner().sys_close(source) != 0) ok = false;
  if (ok) return store_.finish_copy();
  if (begun) store_.abandon_copy();
  return false;
}

}  // namespace hueshift::dos
