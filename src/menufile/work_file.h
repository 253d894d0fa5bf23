// Opening the run's work file: the one way in which the converter and the
// colour table loader open, size and rewind their file.
#pragma once

#include <cstdint>

#include "dos/dos.h"
#include "driver/run_state.h"

namespace hueshift::menufile {

// Opens the file named in run.current_path with `mode`, stores its handle in
// run.work_handle and its size in run.file_size, and leaves it at offset 0.
// Returns 0, 1 (cannot open; no file is then open), 2 (the seek to the end
// failed) or 3 (the seek back did not give 0); after 2 or 3 the file stays
// open in run.work_handle.
uint16_t open_work_file(dos::Dos& dos, driver::RunState& run, uint16_t mode);

}  // namespace hueshift::menufile
