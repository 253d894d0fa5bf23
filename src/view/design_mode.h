// hueview --design: the colour table designer in the terminal. The pages
// of the files are drawn as the design leaves them, with the attributes in
// use and their cells; an attribute is chosen from the list or by pointing
// at a cell, and its new foreground, background and blink are picked from
// the 16 colours (by keys, or by clicking the palette), every page redrawn
// at once. It jumps to the pages and
// cells that use an attribute, shows the original beside the result, undoes
// and redoes, warns (colour_warnings.h), and saves a table that hueshift
// loads. Quitting with changes not saved asks first. Drawn with libcaca
// (its ncurses driver unless CACA_DRIVER names another).
#pragma once

#include <string>

#include "dos/dos.h"
#include "dos/output.h"
#include "view/view_environment.h"
#include "view/view_options.h"

namespace hueshift::view {

// The keys, as the status line names them.
inline constexpr const char* kDesignKeys =
    "Tab/arrows attribute  f/F fg  g/G bg  k blink  n/p page  j jump  o original  "
    "w warnings  u undo  r redo  s save  q quit";

// Runs the designer over `options.files` (file names, and hueshift's file
// specifications: every file a specification selects, see
// selected_files.h), starting from the table of
// --map (found on `table_drives`, which may be null without --map) or from
// the identity, and saving to --save: by default the --map name when it is
// a plain file name, else DESIGN.TAB. Returns kViewClean, or kViewFailed
// when the table cannot be loaded, the drives of a specification cannot be
// opened, the terminal cannot be opened or the files hold no page with
// cells.
int run_design_mode(const ViewOptions& options, const ViewEnvironment& environment,
                    dos::Dos* table_drives, dos::Output& out, dos::Output& err);

}  // namespace hueshift::view
