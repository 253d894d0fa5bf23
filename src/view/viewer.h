// One run of hueview over its files: the colour table it is asked to show
// them through, then the mode the options choose (list_mode.h,
// colours_mode.h; --check-table in view_map.h), each in its own file and
// each reading its files into the outputs it wants (page_output.h).
#pragma once

#include "dos/output.h"
#include "view/view_environment.h"
#include "view/view_options.h"

namespace hueshift::view {

// Runs hueview with parsed `options`, writing the listing, colours or
// drawings to `out` and problems to `err` (with --table-skeleton the table
// alone goes to `out`, the rest to `err`). Files are opened for reading
// only. Returns the exit status: kViewClean, kViewWouldStop, or kViewFailed
// when the colour table cannot be loaded (nothing else is done then), a PNG
// cannot be written, or a file lacks the menu or page that -m/-p ask for.
// With --check-table, the status of check_view_table.
int run_view(const ViewOptions& options, const ViewEnvironment& environment, dos::Output& out,
             dos::Output& err);

}  // namespace hueshift::view
