/*
 * Handles the run's one open file through WorkFile: the path is set first, opening reads it from
 * there, and closing resets the handle, so a second close does nothing.
 */
#include "work/work_file.h"

#include <cstring>

namespace hueshift::work {

void set_current_path(WorkFile& work, const char* text) {
  std::size_t n = std::strlen(text);
  if (n > kMaxPathText) n = kMaxPathText;
  std::memcpy(work.current_path.data(), text, n);
  work.current_path[n] = '\0';
}

ConvertError open_work_file(dos::Dos& dos, WorkFile& work, uint16_t mode) {
  work.work_handle = dos.sys_open(work.current_path.data(), mode);
  if (work.work_handle < 0) {
    work.work_handle = kNoHandle;
    return kCannotOpen;
  }
  // The offset that the seek to the end returns is the size: 300 for a file of 300 bytes.
  work.file_size = dos.sys_seek(work.work_handle, 0, dos::kSeekFromEnd);
  if (work.file_size < 0) return kCannotSeekToEof;
  if (dos.sys_seek(work.work_handle, 0, dos::kSeekFromStart) != 0) return kCannotSeekToBof;
  return kOk;
}

void close_work_file(dos::Dos& dos, WorkFile& work) {
  if (work.work_handle >= 0) {
    dos.sys_close(work.work_handle);
    work.work_handle = kNoHandle;
  }
}

}  // namespace hueshift::work
