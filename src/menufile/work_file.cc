/*
 * Takes the file's size from the offset that a seek to its end returns, then rewinds; the first
 * failing step ends the function.
 */
#include "menufile/work_file.h"

namespace hueshift::menufile {

uint16_t open_work_file(dos::Dos& dos, driver::RunState& run, uint16_t mode) {
  run.work_handle = dos.sys_open(run.current_path.data(), mode);
  if (run.work_handle < 0) {
    run.work_handle = -1;
    return 1;
  }
  run.file_size = dos.sys_seek(run.work_handle, 0, dos::kSeekFromEnd);
  if (run.file_size < 0) return 2;
  if (dos.sys_seek(run.work_handle, 0, dos::kSeekFromStart) != 0) return 3;
  return 0;
}

}  // namespace hueshift::menufile
