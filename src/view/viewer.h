// One run of hueview over its files: the dry-run listing and verdict of
// each file, and, as asked, its pages drawn in the terminal and as PNGs,
// as they are or as hueshift would leave them.
#pragma once

#include <string>

#include "dos/dos.h"
#include "dos/output.h"
#include "view/view_options.h"

namespace hueshift::view {

// Where the run's decisions about the terminal come from, and the drives.
struct ViewEnvironment {
  bool colour = false;  // draw in colour (see use_colour)
  // The host directory that is drive C: for the colour table's name, as
  // hueshift started here would see it: the current directory.
  std::string drive_root = ".";
  // The drives that HUESHIFT_DRIVES maps (dos/host_drives.h), read only, or
  // nullptr without a mapping. A file named "D:..." on a drive that it
  // maps is read through it; every other name is a host path. The colour
  // table of --map and --check-table is then found on these drives.
  dos::Dos* drives = nullptr;
};

// The exit statuses of run_view.
inline constexpr int kViewClean = 0;      // every file would convert cleanly
inline constexpr int kViewWouldStop = 1;  // one would not, or cannot be read
// No colour table, a PNG not written, a menu or page (-m, -p) missing, or a
// bad drive mapping.
inline constexpr int kViewFailed = 2;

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
