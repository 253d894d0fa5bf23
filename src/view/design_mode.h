// hueview --design: the colour table designer in the terminal. The pages
// of the files are drawn as the design leaves them, with the attributes in
// use and their cells; an attribute is chosen from the list or by pointing
// at a cell, and its new foreground, background and blink are picked from
// the 16 colours, every page redrawn at once. It jumps to the pages and
// cells that use an attribute, shows the original beside the result, undoes
// and redoes, warns (colour_warnings.h), and saves a table that hueshift
// loads. Quitting with changes not saved asks first. Drawn with libcaca
// (its ncurses driver unless CACA_DRIVER names another).
#pragma once

#include <string>

#include "colour/attribute_map.h"
#include "dos/output.h"
#include "view/view_environment.h"
#include "view/view_options.h"

namespace hueshift::view {

// The keys, as the status line names them.
inline constexpr const char* kDesignKeys =
    "Tab/arrows attribute  f/F fg  g/G bg  k blink  n/p page  j jump  o original  u undo  "
    "r redo  s save  q quit";

// Runs the designer over `options.files`, starting from `map` (the opened
// table's, or the identity) with `opened_text` its text ("" for none), and
// saving to `save_path`. Returns kViewClean, or kViewFailed when the
// terminal cannot be opened or the files hold no page.
int run_design_mode(const ViewOptions& options, const ViewEnvironment& environment,
                    const colour::AttributeMap& map, const std::string& opened_text,
                    const std::string& save_path, dos::Output& out, dos::Output& err);

}  // namespace hueshift::view
