// The colour table loader: reads a text of OLDCOLOR=NEWCOLOR entries in
// hexadecimal (';' starts a comment to the end of the line) into the
// attribute map.
#pragma once

#include <cstdint>

#include "colour/attribute_map.h"
#include "dos/dos.h"
#include "dos/output.h"
#include "driver/run_state.h"

namespace hueshift::colour {

// Prints the line that opens every colour table's output: "\n" and
// "Processing color map file: %s\n" with the name in run.current_path.
void announce_color_table(dos::Output& out, const driver::RunState& run);

// Loads the colour table named in `run.current_path` into `map` (which the
// caller has reset), using `page` as the text buffer. Prints the
// "Processing color map file:" line first. Returns 0 on success, with
// current_path and page cleared, file_size 0 and the map printed when
// verbose; or a ConvertError code: 1, 2, 3, 4, 9, 10 (not printed, the file
// may still be open in run.work_handle), or 11, 12, 13 after printing the
// entry-error line itself (the file is then closed): the run must end with
// status 2 without a further message.
uint16_t load_color_table(dos::Dos& dos, dos::Output& out, driver::RunState& run,
                          driver::PageBuffer& page, AttributeMap& map);

}  // namespace hueshift::colour
