// hueview --report DIR [--] HUESHIFT-ARGS...: a review of a whole job as a
// page in a browser. The hueshift command is dry-run (dry_run.h) and, for
// every conversion of its plan, the pages as the file held them and as the
// conversion left them are drawn as PNGs side by side, under the file's
// attribute census (each attribute and what it becomes) and the colour
// warnings (colour_warnings.h); a summary of the whole job comes first
// (report_html.h). DIR gets index.html (and a page per folder for a large
// job) and images/, each page image drawn once; the page needs no server
// and no JavaScript.
#pragma once

#include <string>
#include <vector>

#include "dos/output.h"

namespace hueshift::view {

// The statuses: the dry run's (0 clean, 1 not), or 2 when DIR or one of its
// files cannot be written or the drives cannot be opened. `command` is
// hueview's whole command line, its words as the program got them; the
// report names it as it would be typed.
int run_report_mode(const std::string& dir, const std::vector<std::string>& hueshift_args,
                    const std::vector<std::string>& command, dos::Output& out, dos::Output& err);

// `words` as a command line typed at this host's prompt: a word that holds
// a blank or a character the shell would take is quoted (on POSIX hosts in
// single quotes, a quote in it as '\''; on Windows in double quotes).
std::string typed_command(const std::vector<std::string>& words);

}  // namespace hueshift::view
