/*
 * Releases the run's work file and stores path text for it.
 */
#include "driver/run_state.h"

#include <cstring>

namespace hueshift::driver {

void close_work_file(dos::Dos& dos, RunState& run) {
  if (run.work_handle >= 0) {
    dos.sys_close(run.work_handle);
    // A second call then finds no handle and closes nothing.
    run.work_handle = -1;
  }
}

void set_current_path(RunState& run, const char* text) {
  std::size_t n = std::strlen(text);
  if (n > kMaxPathText) n = kMaxPathText;
  std::memcpy(run.current_path.data(), text, n);
  run.current_path[n] = '\0';
}

}  // namespace hueshift::driver
