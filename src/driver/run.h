// One run of hueshift, from the banner to the exit status.
//
// `run` is the whole program but for the process itself: it reads the
// command line, loads the colour table, hands every file specification to
// the file-selection module with the converter in its on_file slot, and
// reports the first failure once. It returns the exit status instead of
// ending the process: kStatusOk (at least one file selected, nothing
// failed), kStatusUsage (usage shown), kStatusError (an error ended the
// run), or kStatusSignalBase + the signal's number when dos.stop_requested()
// stopped the run between two pages (or before a file argument); nothing is
// printed for such a stop.
#pragma once

#include "dos/dos.h"
#include "dos/output.h"

namespace hueshift::driver {

// The exit statuses of a run.
inline constexpr int kStatusOk = 0;
inline constexpr int kStatusUsage = 1;
inline constexpr int kStatusError = 2;
// A run stopped by a signal ends with the status a shell gives a process
// that the signal ended: 128 plus its number.
inline constexpr int kStatusSignalBase = 128;

// Runs hueshift with `argc`/`argv` (argv[0] is not used) against `dos`,
// printing to `out`. Returns the exit status. The work file is closed on
// every way out.
int run(int argc, const char* const* argv, dos::Dos& dos, dos::Output& out);

}  // namespace hueshift::driver
