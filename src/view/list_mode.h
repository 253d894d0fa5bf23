// hueview's plain mode: for each file, its name, a line per record, the
// pages drawn in the terminal (--show) and as PNGs (--png), and the
// verdict.
#pragma once

#include "colour/attribute_map.h"
#include "dos/output.h"
#include "view/view_environment.h"
#include "view/view_options.h"

namespace hueshift::view {

// `map` is the colour map the pages are shown through, or null. Returns
// kViewClean, kViewWouldStop or kViewFailed (a PNG not written, a menu or
// page missing).
int run_list_mode(const ViewOptions& options, const ViewEnvironment& environment,
                  const colour::AttributeMap* map, dos::Output& out, dos::Output& err);

}  // namespace hueshift::view
