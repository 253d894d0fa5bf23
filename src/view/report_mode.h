// hueview --report DIR [--] HUESHIFT-ARGS...: a review of a whole job as a
// page in a browser. The hueshift command is dry-run (dry_run.h) and, for
// every conversion of its plan, the pages as the file held them and as the
// conversion left them are drawn as PNGs side by side, under the file's
// attribute census (each attribute and what it becomes) and the colour
// warnings (colour_warnings.h). DIR gets index.html and images/; the page
// needs no server and no JavaScript.
#pragma once

#include <string>
#include <vector>

#include "dos/output.h"

namespace hueshift::view {

// The statuses: the dry run's (0 clean, 1 not), or 2 when DIR or one of its
// files cannot be written or the drives cannot be opened.
int run_report_mode(const std::string& dir, const std::vector<std::string>& hueshift_args,
                    dos::Output& out, dos::Output& err);

// `text` with &, <, > and " written as HTML character references.
std::string html_escaped(const std::string& text);

}  // namespace hueshift::view
