// hueview --check-table COLORTAB [FILE...]: the table loaded as hueshift
// loads it and checked as text (view_map.h), and, with files, the colour
// warnings (colour_warnings.h) of its map on their pages.
#pragma once

#include "dos/dos.h"
#include "dos/output.h"
#include "view/view_environment.h"
#include "view/view_options.h"

namespace hueshift::view {

// `table_drives` are those the table is found on. Files that hueshift
// would stop at are named on `err`; their pages read so far still count.
// Returns the status of check_view_table.
int run_check_mode(const ViewOptions& options, const ViewEnvironment& environment,
                   dos::Dos& table_drives, dos::Output& out, dos::Output& err);

}  // namespace hueshift::view
