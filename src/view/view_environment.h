// What every mode of hueview shares from its setting: the terminal's
// colours, drive C:, the drives of HUESHIFT_DRIVES, and the exit statuses.
#pragma once

#include <string>

#include "dos/dos.h"
#include "dos/drives/host_drives.h"
#include "view/page/page_output.h"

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
  // The same drives as they were opened, for hueshift's own selection of
  // the designer's file specifications: opened with DriveAccess::kDryRun
  // when --design is given one, read only otherwise. Null: no mapping.
  dos::HostDrives* host_drives = nullptr;
  // Windows: `drives` are the host's own drives (with those a mapping
  // gives), not only what HUESHIFT_DRIVES maps; every "D:..." name is read
  // through them.
  bool own_drives = false;
  // Where --show draws the pages when the program has a screen of its own
  // (the Windows console, win_console_output.h); null: terminal text on the
  // output (terminal_output.h).
  PageOutput* screen = nullptr;
};

// The exit statuses of run_view.
inline constexpr int kViewClean = 0;      // every file would convert cleanly
inline constexpr int kViewWouldStop = 1;  // one would not, or cannot be read
// No colour table, a PNG not written, a menu or page (-m, -p) missing, or a
// bad drive mapping.
inline constexpr int kViewFailed = 2;

}  // namespace hueshift::view
