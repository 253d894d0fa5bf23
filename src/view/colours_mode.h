// hueview --colours and --table-skeleton: the census of the attributes the
// chosen pages use, as a listing per file or as a colour table to edit.
#pragma once

#include "colour/attribute_map.h"
#include "dos/output.h"
#include "view/view_environment.h"
#include "view/view_options.h"

namespace hueshift::view {

// --colours lists each file's attributes on `out` (through `map` when it is
// not null); --table-skeleton writes the table alone to `out` and what
// would be said of a file to `err`. Returns kViewClean, kViewWouldStop or
// kViewFailed (a menu or page missing).
int run_colours_mode(const ViewOptions& options, const ViewEnvironment& environment,
                     const colour::AttributeMap* map, dos::Output& out, dos::Output& err);

}  // namespace hueshift::view
