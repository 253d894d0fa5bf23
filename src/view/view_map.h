// The attribute map that hueview shows pages through: hueshift's built-in
// monochrome map, or the map that hueshift's own colour table loader builds
// from a colour table named by a host path.
#pragma once

#include <string>

#include "colour/attribute_map.h"
#include "dos/output.h"

namespace hueshift::view {

// Resets `map` to the identity and loads the colour table at host path
// `table` into it with colour::load_color_table, reading the file through a
// read-only HostFile. Returns true on success (nothing printed). On a
// failure writes to `err` what hueshift prints for it (the "Processing color
// map file:" line, then the entry-error line, or "\n%s: %s\n" with the name
// and the message) and returns false; `map` is then not to be used.
bool load_view_map(const std::string& table, colour::AttributeMap& map, dos::Output& err);

}  // namespace hueshift::view
