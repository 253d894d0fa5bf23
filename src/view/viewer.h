// One run of hueview over its files: the dry-run listing and verdict of
// each file, and, as asked, its pages drawn in the terminal and as PNGs,
// as they are or as hueshift would leave them.
#pragma once

#include "dos/output.h"
#include "view/view_options.h"

namespace hueshift::view {

// Where the run's decisions about the terminal come from.
struct ViewEnvironment {
  bool colour = false;  // draw in colour (see use_colour)
};

// The exit statuses of run_view.
inline constexpr int kViewClean = 0;      // every file would convert cleanly
inline constexpr int kViewWouldStop = 1;  // one would not, or cannot be read
inline constexpr int kViewFailed = 2;     // no colour table, or a PNG not written

// Runs hueview with parsed `options`, writing the listing and drawings to
// `out` and problems to `err`. Files are opened for reading only. Returns
// the exit status: kViewClean, kViewWouldStop, or kViewFailed when the
// colour table cannot be loaded (nothing else is done then) or a PNG cannot
// be written.
int run_view(const ViewOptions& options, const ViewEnvironment& environment, dos::Output& out,
             dos::Output& err);

}  // namespace hueshift::view
