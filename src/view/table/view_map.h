// The colour table of hueview's --map and --check-table, found as hueshift
// finds the table of its -COLORTAB argument: by the name exactly as typed,
// through the drives hueshift sees (`drives`, the backend the program
// chose: drive C: is the host directory `drive_root`, hueshift's starting
// directory; for hueview, its current directory). A host path that hueshift
// could not open (an absolute host path, a link, a name that is not 8.3)
// fails here too, and hueview says why. The table is read by hueshift's own
// loader, and only read.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "colour/attribute_map.h"
#include "dos/dos.h"
#include "dos/output.h"

namespace hueshift::view {

// Loads the colour table `table` (as hueshift names it) from `drives` into
// `map` over the identity. Returns true on
// success, nothing written. On a failure writes to `said` what hueshift
// prints for it (the "Processing color map file:" line, then the
// entry-error line, or "\n%s: %s\n" with the name and the message), then,
// when hueshift could not open the table, a line saying why; returns false
// and `map` is not to be used.
// With `mapped` (drives is what HUESHIFT_DRIVES maps), the line saying why
// names those drives rather than the host directory.
bool load_view_map(dos::Dos& drives, const std::string& drive_root, const std::string& table,
                   colour::AttributeMap& map, dos::Output& said, bool mapped = false);

// The text of the colour table `table` (as hueshift names it) on `drives`,
// read whole: false when it cannot be opened or read, or is empty or
// longer than hueshift takes.
bool read_view_table_text(dos::Dos& drives, const std::string& table, std::string& text);

// The exit statuses of check_view_table.
inline constexpr int kTableSound = 0;     // it loads, without warnings
inline constexpr int kTableWarnings = 1;  // it loads, with warnings
inline constexpr int kTableRefused = 2;   // hueshift would stop at it

// The screens a table is checked against: the warnings (whole lines,
// without line ends) that a map gives on them.
using ScreenCheck = std::function<std::vector<std::string>(const colour::AttributeMap&)>;

// hueview --check-table: loads `table` as load_view_map does, writing to
// `out` what hueshift prints; then, for a table that loads, the warnings of
// view::read_color_table_text ("NAME:LINE: TEXT"), those of `screens` on
// the map it loads ("NAME: TEXT"; screens may be null), the attributes it
// changes and a count of warnings; for a bad entry, the line on which the
// entry begins. Returns kTableSound, kTableWarnings or kTableRefused.
int check_view_table(dos::Dos& drives, const std::string& drive_root, const std::string& table,
                     dos::Output& out, bool mapped = false, const ScreenCheck* screens = nullptr);

}  // namespace hueshift::view
