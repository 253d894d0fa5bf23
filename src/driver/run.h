// One run of hueshift, from the banner to the exit status.
//
// `run` is the whole program but for the process itself: it reads the
// command line, loads the colour table, hands every file specification to
// the file-selection module with the converter in its on_file slot, and
// reports the first failure once. It returns the exit status instead of
// ending the process: 0 (at least one file selected, nothing failed),
// 1 (usage shown), 2 (an error ended the run), or 128 + the signal's number
// when dos.stop_requested() stopped the run between two pages (or before a
// file argument); nothing is printed for such a stop.
#pragma once

#include "dos/dos.h"
#include "dos/output.h"

namespace hueshift::driver {

// Runs hueshift with `argc`/`argv` (argv[0] is not used) against `dos`,
// printing to `out`. Returns the exit status. The work file is closed on
// every way out.
int run(int argc, const char* const* argv, dos::Dos& dos, dos::Output& out);

}  // namespace hueshift::driver
