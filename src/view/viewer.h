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

// Runs hueview with parsed `options`, writing the listing and drawings to
// `out` and problems to `err`. Files are opened for reading only. Returns
// the exit status: 0 when every file would convert cleanly, 1 when one
// would not (or cannot be read), 2 when the colour table cannot be loaded
// (nothing else is done then) or a PNG cannot be written.
int run_view(const ViewOptions& options, const ViewEnvironment& environment, dos::Output& out,
             dos::Output& err);

}  // namespace hueshift::view
